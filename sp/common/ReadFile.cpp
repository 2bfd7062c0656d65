#include "common/ReadFile.h"

#include "platform/RegularFile.h"

namespace sp::util::detail {

ReadResult readWholeFile(const std::string& path, std::string& data, std::string& error, size_t maxBytes)
{
    bool openFailed = false;
    if (sp::platform::readRegularFile(path, data, maxBytes, &error, &openFailed) == 0) {
        error.clear();
        return ReadResult::Ok;
    }
    return openFailed ? ReadResult::OpenFailed : ReadResult::ReadFailed;
}

} // namespace sp::util::detail
