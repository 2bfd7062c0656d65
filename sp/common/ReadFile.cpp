#include "common/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sp::util::detail {

ReadResult readWholeFile(const std::string& path, std::string& data, std::string& error, size_t maxBytes)
{
    data.clear();
    // O_NONBLOCK: a FIFO in the file's place must not hold the open; it is
    // refused below like any other file that is not a regular one.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return ReadResult::OpenFailed;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return ReadResult::ReadFailed;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "cannot read " + path + ": " + std::strerror(EISDIR);
        return ReadResult::ReadFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "cannot read " + path + ": not a regular file";
        return ReadResult::ReadFailed;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        error = "cannot read " + path + ": file too large";
        return ReadResult::ReadFailed;
    }
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return ReadResult::ReadFailed;
        }
        if (n == 0) {
            break;
        }
        if (data.size() + static_cast<size_t>(n) > maxBytes) {
            error = "cannot read " + path + ": file too large";
            return ReadResult::ReadFailed;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    error.clear();
    return ReadResult::Ok;
}

} // namespace sp::util::detail
