/*
 * Writes a buffer whole to a descriptor, and builds on that the replacement of a file by side
 * file, sync and rename. The order matters: the bytes are synced before the rename makes them
 * visible under the real name. The first error is kept aside, since the clean-up calls may change
 * errno.
 */
#include "platform/FdIo.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace sp::platform {

bool writeAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A write of 0 bytes sets no errno, so the caller would otherwise see a stale one.
            if (w == 0)
                errno = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool replaceDurably(const std::string& path, const void* data, size_t n)
{
    const std::string side = path + ".new";
    ::unlink(side.c_str());
    const int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, data, n) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(side.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(side.c_str());
        errno = err;
        return false;
    }
    // The rename itself lasts only once the folder is on disk.
    const auto slash = path.rfind('/');
    // "a/b" gives "a", "/b" gives "/" and "b" gives ".".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace sp::platform
