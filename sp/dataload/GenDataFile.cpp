#include "dataload/GenDataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace sp::dataload {

namespace {

[[noreturn]] void tooLarge(const std::string& what, size_t limit)
{
    throw GenDataFileError(kErrFileRead, "cannot read " + what + ": larger than " + std::to_string(limit) + " bytes");
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::unique_ptr<GenDataFile> GenDataFile::parse(const std::string& text, const std::string& name,
                                                const GenDataFileLimits& limits)
{
    if (text.size() > limits.maxFileBytes)
        tooLarge(name, limits.maxFileBytes);
    std::unique_ptr<GenDataFile> f(new GenDataFile());
    f->name_ = name;
    std::istringstream in(text);
    f->props_.read(in);
    return f;
}

std::unique_ptr<GenDataFile> GenDataFile::load(const std::string& path, const GenDataFileLimits& limits)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        throw GenDataFileError(kErrFileOpen, "cannot open " + path + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        throw GenDataFileError(kErrFileRead, "cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw GenDataFileError(kErrFileRead, "cannot read " + path + ": not a regular file");
    if (static_cast<uint64_t>(st.st_size) > limits.maxFileBytes)
        tooLarge(path, limits.maxFileBytes);
    std::string text;
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd.get(), &text[got], text.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw GenDataFileError(kErrFileRead, "cannot read " + path + ": " + std::strerror(errno));
        }
        if (n == 0)
            break;  // shrank while reading: parse what is there
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    // A file still being written (longer than its size at fstat) is refused
    // rather than parsed half-way.
    char extra;
    if (::read(fd.get(), &extra, 1) > 0)
        throw GenDataFileError(kErrFileRead, "cannot read " + path + ": changed while being read");
    std::string base = path;
    size_t slash = base.rfind('/');
    if (slash != std::string::npos)
        base = base.substr(slash + 1);
    return parse(text, base, limits);
}

bool GenDataFile::exist(const std::string& key) const
{
    return props_.exist(key);
}

std::string GenDataFile::getProperty(const std::string& key) const
{
    return props_.getProperty(key);
}

bool GenDataFile::getNumber(const std::string& key, uint64_t& value) const
{
    if (!props_.exist(key))
        return false;
    // c_str(): a NUL inside the value ends the number, as in the C library.
    const std::string text = props_.getProperty(key);
    if (key == kGenNumKey)
        value = static_cast<uint64_t>(std::strtoll(text.c_str(), nullptr, 10));
    else
        value = std::strtoull(text.c_str(), nullptr, 16);
    return true;
}

size_t GenDataFile::size() const
{
    std::vector<std::string> keys;
    props_.getKeys(keys);
    size_t n = 0;
    for (const auto& k : keys)
        n += props_.exist(k) ? 1 : 0;
    return n;
}

} // namespace sp::dataload
