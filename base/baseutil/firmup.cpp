#include "baseutil/firmup.h"

#include "platform/RegularFile.h"
#include "platform/RootPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

extern "C" int zqlib_read_firmup_info_file(firmup_ver_control_t* info)
{
    if (!info)
        return -1;
    std::memset(info, 0, sizeof *info);
    // A regular file of the record's size; a FIFO, folder or file of another
    // size (damaged) in its place is refused with its path (nothing there is
    // no error of its own: the caller says what it misses).
    const std::string path = sp::platform::rootPath(FIRMUP_INFO_FILE);
    std::string data, error;
    bool openFailed = false;
    if (sp::platform::readRegularFile(path, data, sp::platform::kSettingsFileMax, &error, &openFailed) != 0 ||
        data.size() != sizeof *info) {
        if (!openFailed)
            std::fprintf(stderr, "zqlib_read_firmup_info_file: %s\n",
                         error.empty() ? ("cannot read " + path + ": " + std::to_string(data.size()) +
                                          " bytes, not the record's " + std::to_string(sizeof *info))
                                             .c_str()
                                       : error.c_str());
        return -1;
    }
    std::memcpy(info, data.data(), sizeof *info);
    return 0;
}
