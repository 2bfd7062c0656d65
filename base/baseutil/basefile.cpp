#include "baseutil/basefile.h"
#include "platform/FdIo.h"

#include "platform/RootPath.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Descriptor that closes itself.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

using sp::platform::writeAll;

} // namespace

extern "C" int touch(const char* path)
{
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    Fd f(open(sp::platform::rootPath(path).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    return f.fd < 0 ? -1 : 0;
}

extern "C" int copyFile(const char* from, const char* to)
{
    if (!from || !to || !*from || !*to) {
        errno = EINVAL;
        return -1;
    }
    const std::string dst = sp::platform::rootPath(to);
    Fd in(open(sp::platform::rootPath(from).c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return -1;
    std::string tmp = dst + ".XXXXXX";
    Fd out(mkostemp(&tmp[0], O_CLOEXEC)); // 0600, created exclusively
    if (out.fd < 0)
        return -1;
    char buf[8192];
    for (;;) {
        const ssize_t n = read(in.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(out.fd, buf, static_cast<size_t>(n)))) {
            unlink(tmp.c_str());
            return -1;
        }
        if (n == 0)
            break;
    }
    if (rename(tmp.c_str(), dst.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

extern "C" int replaceFile(const char* path, const void* data, unsigned long len)
{
    if (!path || !*path || (!data && len != 0)) {
        errno = EINVAL;
        return -1;
    }
    const std::string dst = sp::platform::rootPath(path);
    std::string tmp = dst + ".XXXXXX";
    Fd out(mkostemp(&tmp[0], O_CLOEXEC)); // 0600, created exclusively
    if (out.fd < 0)
        return -1;
    if (!writeAll(out.fd, data, static_cast<size_t>(len)) || rename(tmp.c_str(), dst.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}
