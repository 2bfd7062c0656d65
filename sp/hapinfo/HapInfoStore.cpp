/*
 * Keeps one HAP record per unit in a file named after the unit's tree path. Storing replaces the
 * file by rename, so a reader opens either the old record or the complete new one. Both entry
 * points turn exceptions into -1.
 */
#include "hapinfo/HapInfoStore.h"
#include "platform/FdIo.h"

#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "platform/RootPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

constexpr int PROP_CURRENT_HAP_INFO = 265;

std::string fileOf(sp::sysobj::Component* unit)
{
    sp::sysobj::TreePath tp;
    unit->getTreePath(tp);
    std::string name = tp.toString();
    // Flattens the path into one file name: "/a/b" would become "_a_b".
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return sp::platform::rootPath("/var/nvrdisk/hapinfo/" + name + ".bin");
}

using sp::platform::writeAll;

} // namespace

extern "C" int zqlib_hapinfo_store(sp::sysobj::Component* unit, unsigned char* record)
{
    if (unit == nullptr || record == nullptr) {
        return -1;
    }
    try {
        // No length is passed in, so record must hold at least this many bytes.
        unsigned size = unit->getPropertySize(PROP_CURRENT_HAP_INFO);
        if (size == 0) {
            return -1;
        }
        std::string path = fileOf(unit);
        if (!sp::platform::makeDirs(sp::platform::rootPath("/var/nvrdisk/hapinfo"))) {
            return -1;
        }
        std::string tmp = path + ".tmp";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return -1;
        }
        // The data is synced before the rename, so the final name never refers to unwritten
        // content after a crash.
        bool ok = writeAll(fd, record, size) && ::fsync(fd) == 0;
        // close stands first so that it runs even when the write failed.
        ok = ::close(fd) == 0 && ok;
        if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
            ::unlink(tmp.c_str());
            return -1;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" int zqlib_hapinfo_load(sp::sysobj::Component* unit, unsigned char* buf, unsigned int size)
{
    if (unit == nullptr || buf == nullptr) {
        return -1;
    }
    try {
        int fd = ::open(fileOf(unit).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
        size_t got = 0;
        while (got < size) {
            ssize_t r = ::read(fd, buf + got, size - got);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                break;
            }
            got += static_cast<size_t>(r);
        }
        ::close(fd);
        // May be less than size: a 40-byte file read with size 64 returns 40 and leaves the rest
        // of buf untouched.
        return static_cast<int>(got);
    } catch (...) {
        return -1;
    }
}
