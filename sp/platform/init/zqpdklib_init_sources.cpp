// Decoding of the start-up error sources (see StartupSources.h).

#include "platform/init/StartupSources.h"

#include "common/CommaSeparatedValues.h"

#include <algorithm>
#include <cstring>

namespace sp::platinit {

namespace {
constexpr size_t FILE_SIZE = 1024;
constexpr size_t COUNT_OFFSET = 84;
constexpr size_t ENTRY_OFFSET = 88;
constexpr size_t ENTRY_SIZE = 32;
constexpr uint32_t MAX_ENTRIES = (FILE_SIZE - ENTRY_OFFSET) / ENTRY_SIZE;
constexpr size_t RAS_MAX = 15;
} // namespace

int ubootErrors(const unsigned char* file, size_t size, UbootError out[29])
{
    if (!file || size != FILE_SIZE)
        return -1;
    uint32_t count = 0;
    std::memcpy(&count, file + COUNT_OFFSET, sizeof count);
    count = std::min(count, MAX_ENTRIES);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = file + ENTRY_OFFSET + ENTRY_SIZE * i;
        std::memset(out[i].ras, 0, sizeof out[i].ras);
        std::memcpy(out[i].ras, e, RAS_MAX);
        std::memcpy(&out[i].seconds, e + 16, sizeof out[i].seconds);
    }
    return static_cast<int>(count);
}

bool scriptResult(std::istream& in, std::string& unit, std::string& ras)
{
    sp::util::config::CommaSeparatedValues csv;
    csv.load(in);
    if (csv.rowCount() < 1 || csv.columnCount(0) < 2)
        return false;
    unit = (*csv[0])[0];
    ras = (*csv[0])[1];
    return !ras.empty() && ras.size() <= RAS_MAX;
}

} // namespace sp::platinit
