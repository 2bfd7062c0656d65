#include "baseutil/firmup.h"

#include "platform/RootPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

extern "C" int zqlib_read_firmup_info_file(firmup_ver_control_t* info)
{
    if (!info)
        return -1;
    std::memset(info, 0, sizeof *info);
    const int fd = open(sp::platform::rootPath(FIRMUP_INFO_FILE).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t got = 0;
    char* p = reinterpret_cast<char*>(info);
    while (got < sizeof *info) {
        const ssize_t n = read(fd, p + got, sizeof *info - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != sizeof *info) {
        std::memset(info, 0, sizeof *info);
        return -1;
    }
    return 0;
}
