#include "common/File.h"
#include "platform/FdIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace sp::util {

namespace {

constexpr size_t kChunk = 1024;

ssize_t readSome(int fd, char* buf, size_t n)
{
    ssize_t r;
    do {
        r = ::read(fd, buf, n);
    } while (r < 0 && errno == EINTR);
    return r;
}

using sp::platform::writeAll;

void flushStandardStreams()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

// Opens a file whose bytes are copied or compared: only a regular file. A
// FIFO, device or directory in its place is refused (-1, errno EINVAL)
// without a blocking open or an endless read.
int openRegular(const std::string& path, int flags, mode_t mode = 0)
{
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Opens for reading and writing as the file's users expect, or for reading
// alone when the file may not be written (a read-only source can still be
// copied and compared).
int openReadWrite(const std::string& path)
{
    int fd = openRegular(path, O_RDWR);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = openRegular(path, O_RDONLY);
    }
    return fd;
}

} // namespace

File& File::operator=(const File& other)
{
    if (this != &other) {
        closeOwn();
        path_ = other.path_;
    }
    return *this;
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        closeOwn();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

File::~File()
{
    if (fd_ >= 0) {
        try {
            flushStandardStreams();
        } catch (...) {
        }
        ::close(fd_);
        fd_ = -1;
    }
}

void File::closeOwn()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool File::canRead() const { return ::access(path_.c_str(), R_OK) == 0; }
bool File::canWrite() const { return ::access(path_.c_str(), W_OK) == 0; }
bool File::canExecute() const { return ::access(path_.c_str(), X_OK) == 0; }

bool File::exists() const
{
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0;
}

int File::length() const
{
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        throw FileException(path_ + "not found");
    }
    return st.st_size > INT_MAX ? INT_MAX : static_cast<int>(st.st_size);
}

bool File::isDirectory() const
{
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        throw FileException(path_ + "not found");
    }
    return S_ISDIR(st.st_mode);
}

bool File::isFile() const
{
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        throw FileException(path_ + "not found");
    }
    return S_ISREG(st.st_mode);
}

bool File::changeMode(unsigned bits, bool on)
{
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        throw FileException(path_ + "not found");
    }
    mode_t mode = st.st_mode & 07777;
    mode = on ? (mode | bits) : (mode & ~static_cast<mode_t>(bits));
    return ::chmod(path_.c_str(), mode) == 0;
}

bool File::setReadable(bool on) { return changeMode(0400, on); }
bool File::setWritable(bool on) { return changeMode(0200, on); }
bool File::setExecutable(bool on) { return changeMode(0100, on); }
bool File::setReadableAll(bool on) { return changeMode(0444, on); }
bool File::setWritableAll(bool on) { return changeMode(0222, on); }
bool File::setExecutableAll(bool on) { return changeMode(0111, on); }

int File::touch()
{
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw FileException("touch failed, " + path_);
    }
    ::close(fd);
    return 0;
}

int File::mkdir()
{
    if (::mkdir(path_.c_str(), 0770) != 0) {
        throw FileException("mkdir failed, " + path_);
    }
    return 0;
}

int File::deleteThis()
{
    closeOwn();
    if (::remove(path_.c_str()) != 0) {
        throw FileException("unlink failed");
    }
    return 0;
}

void File::renameTo(File& dest)
{
    if (dest.fd_ >= 0) {
        flushStandardStreams();
        dest.closeOwn();
    }
    if (::rename(path_.c_str(), dest.path_.c_str()) != 0) {
        throw FileException("rename failed");
    }
    path_ = dest.path_;
}

int File::copyTo(File& dest)
{
    if (fd_ < 0) {
        fd_ = openReadWrite(path_);
    }
    bool destOpenedHere = false;
    if (dest.fd_ < 0) {
        if (!dest.exists()) {
            dest.fd_ = openRegular(dest.path_, O_WRONLY | O_CREAT, 0666);
        } else {
            dest.fd_ = openRegular(dest.path_, O_RDWR);
        }
        destOpenedHere = true;
    }
    if (fd_ < 0 || dest.fd_ < 0) {
        return -1;
    }
    char buf[kChunk];
    int total = 0;
    for (;;) {
        ssize_t n = readSome(fd_, buf, sizeof buf);
        if (n < 0) {
            throw FileException("copy: read error");
        }
        if (n == 0) {
            break;
        }
        if (!writeAll(dest.fd_, buf, static_cast<size_t>(n))) {
            throw FileException("copy: write error");
        }
        total += static_cast<int>(n);
    }
    if (destOpenedHere) {
        // An older, longer destination must not keep its tail behind the copy.
        off_t end = ::lseek(dest.fd_, 0, SEEK_CUR);
        if (end >= 0) {
            struct stat st {};
            if (::fstat(dest.fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > end) {
                if (::ftruncate(dest.fd_, end) != 0) {
                    throw FileException("copy: write error");
                }
            }
        }
    }
    return total;
}

int File::compareTo(File& other)
{
    if (fd_ < 0) {
        fd_ = openReadWrite(path_);
    }
    if (other.fd_ < 0) {
        other.fd_ = openReadWrite(other.path_);
    }
    if (fd_ < 0 || other.fd_ < 0) {
        return -1;
    }
    struct stat a {};
    struct stat b {};
    if (::fstat(fd_, &a) != 0 || ::fstat(other.fd_, &b) != 0) {
        throw FileException("copy: read error");
    }
    if (a.st_size != b.st_size) {
        long long diff = static_cast<long long>(a.st_size) - static_cast<long long>(b.st_size);
        return diff > INT_MAX ? INT_MAX : (diff < INT_MIN ? INT_MIN : static_cast<int>(diff));
    }
    char x[kChunk];
    char y[kChunk];
    for (;;) {
        ssize_t n = readSome(fd_, x, sizeof x);
        if (n < 0) {
            throw FileException("copy: read error");
        }
        ssize_t m = readSome(other.fd_, y, sizeof y);
        if (m < 0) {
            throw FileException("copy: read error");
        }
        if (n == 0 || m == 0) {
            return 0;
        }
        if (n != m) {
            return static_cast<int>(n - m);
        }
        int c = std::memcmp(x, y, static_cast<size_t>(n));
        if (c != 0) {
            return c;
        }
    }
}

std::string File::getAbsolutePath() const
{
    char buf[PATH_MAX];
    if (::realpath(path_.c_str(), buf) == nullptr) {
        throw FileException("E: getAbsPath of " + path_);
    }
    return buf;
}

File File::getParent() const
{
    std::string abs = getAbsolutePath();
    if (isDirectory()) {
        if (abs == "/") {
            throw FileException("no parent");
        }
        size_t slash = abs.rfind('/');
        if (slash == std::string::npos) {
            throw FileException("no parent");
        }
        return File(slash == 0 ? std::string("/") : abs.substr(0, slash));
    }
    size_t slash = path_.rfind('/');
    std::string last = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    if (last.size() > abs.size()) {
        throw FileException("no parent");
    }
    return File(abs.substr(0, abs.size() - last.size()));
}

int File::listFiles(std::vector<File>& out) const
{
    if (!isDirectory()) {
        throw FileException("illegal operation, listFiles");
    }
    DIR* dir = ::opendir(path_.c_str());
    if (dir == nullptr) {
        throw FileException("dir open failed");
    }
    struct Closer {
        DIR* d;
        ~Closer() { ::closedir(d); }
    } closer {dir};
    for (;;) {
        errno = 0;
        struct dirent* e = ::readdir(dir);
        if (e == nullptr) {
            if (errno != 0) {
                throw FileException("dir read failed");
            }
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        out.emplace_back(std::string(e->d_name));
    }
    return 0;
}

} // namespace sp::util
