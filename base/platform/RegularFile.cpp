/*
 * Reads a whole regular file into a string, up to a cap given by the caller. The file is opened
 * first and then judged through its descriptor, so type and size belong to what is read. Every
 * failure leaves through one helper, which empties the data, words the message and sets errno.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace sp::platform {

namespace {

// A given reason takes the place of the system's text for err. The code comes by value and is put
// into errno last, because building the message may change errno.
int fail(const std::string& path, int err, const char* reason, std::string& data, std::string* error,
         const char* verb = "read")
{
    data.clear();
    if (error)
        *error = std::string("cannot ") + verb + " " + path + ": " + (reason ? reason : std::strerror(err));
    errno = err;
    return -1;
}

} // namespace

int readRegularFile(const std::string& path, std::string& data, size_t maxBytes, std::string* error,
                    bool* openFailed)
{
    data.clear();
    if (openFailed)
        *openFailed = false;
    // O_NONBLOCK: a FIFO in the file's place must not hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (openFailed)
            *openFailed = true;
        return fail(path, errno, nullptr, data, error, "open");
    }
    // Closes the descriptor on every way out, an exception included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(path, errno, nullptr, data, error);
    if (S_ISDIR(st.st_mode))
        return fail(path, EISDIR, nullptr, data, error);
    if (!S_ISREG(st.st_mode))
        return fail(path, EINVAL, "not a regular file", data, error);
    // A file of exactly maxBytes passes. The size is only a first check; the loop counts the bytes
    // really read.
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return fail(path, EFBIG, "file too large", data, error);
    try {
        data.reserve(static_cast<size_t>(st.st_size));
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(path, errno, nullptr, data, error);
            if (n == 0)
                break;
            // The file may grow while it is read.
            if (data.size() + static_cast<size_t>(n) > maxBytes)
                return fail(path, EFBIG, "file too large", data, error);
            data.append(buf, static_cast<size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        // clear() may keep the memory held; the swap gives it back before the message needs some.
        std::string().swap(data);
        return fail(path, ENOMEM, nullptr, data, error);
    }
    return 0;
}

} // namespace sp::platform
