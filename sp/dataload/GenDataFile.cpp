#include "dataload/GenDataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sp::dataload {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

void trim(const char*& b, const char*& e)
{
    while (b < e && isBlank(*b))
        ++b;
    while (e > b && isBlank(e[-1]))
        --e;
}

bool isKeyChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "0x" optional, then 1 to 16 hexadecimal digits and nothing else.
bool parseHex(const char* b, const char* e, uint64_t& out)
{
    if (e - b >= 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X'))
        b += 2;
    if (b == e || e - b > 16)
        return false;
    uint64_t v = 0;
    for (; b < e; ++b) {
        int d = hexDigit(*b);
        if (d < 0)
            return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    out = v;
    return true;
}

// An optional sign and 1 to 18 decimal digits (no overflow possible).
bool parseDec(const char* b, const char* e, uint64_t& out)
{
    bool neg = false;
    if (b < e && (*b == '+' || *b == '-')) {
        neg = *b == '-';
        ++b;
    }
    if (b == e || e - b > 18)
        return false;
    int64_t v = 0;
    for (; b < e; ++b) {
        if (*b < '0' || *b > '9')
            return false;
        v = v * 10 + (*b - '0');
    }
    out = static_cast<uint64_t>(neg ? -v : v);
    return true;
}

[[noreturn]] void fail(const std::string& name, size_t line, const std::string& problem)
{
    std::string text = "generation data file " + name;
    if (line != 0)
        text += " line " + std::to_string(line);
    text += ": " + problem;
    throw GenDataFileError(kErrFileFormat, text);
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
    std::unique_ptr<GenDataFile> f(new GenDataFile());
    f->name_ = name;
    if (text.size() > limits.maxFileBytes)
        fail(name, 0, "larger than " + std::to_string(limits.maxFileBytes) + " bytes");
    if (std::memchr(text.data(), '\0', text.size()) != nullptr)
        fail(name, 0, "contains a NUL byte (not a text file)");
    if (!text.empty() && text.back() != '\n')
        fail(name, 0, "the last line has no end of line (file cut short?)");

    const char* p = text.data();
    const char* end = p + text.size();
    size_t lineNo = 0;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* lineEnd = nl ? nl : end;
        ++lineNo;
        if (static_cast<size_t>(lineEnd - p) > limits.maxLineLength)
            fail(name, lineNo, "longer than " + std::to_string(limits.maxLineLength) + " characters");
        const char* b = p;
        const char* e = lineEnd;
        p = nl ? nl + 1 : end;

        const char* hash = static_cast<const char*>(std::memchr(b, '#', static_cast<size_t>(e - b)));
        if (hash)
            e = hash;
        trim(b, e);
        if (b == e)
            continue;
        const char* eq = static_cast<const char*>(std::memchr(b, '=', static_cast<size_t>(e - b)));
        if (!eq)
            fail(name, lineNo, "no '=' (a line must be key=value)");
        const char* kb = b;
        const char* ke = eq;
        const char* vb = eq + 1;
        const char* ve = e;
        trim(kb, ke);
        trim(vb, ve);
        if (kb == ke)
            fail(name, lineNo, "empty key");
        if (static_cast<size_t>(ke - kb) > limits.maxKeyLength)
            fail(name, lineNo, "key longer than " + std::to_string(limits.maxKeyLength) + " characters");
        for (const char* c = kb; c < ke; ++c) {
            if (!isKeyChar(*c))
                fail(name, lineNo, "key with a character other than letters, digits, '_', '.', '-'");
        }
        std::string key(kb, ke);
        Entry entry;
        entry.line = static_cast<uint32_t>(lineNo);
        if (vb != ve) {
            bool ok = key == kGenNumKey ? parseDec(vb, ve, entry.number) : parseHex(vb, ve, entry.number);
            if (!ok) {
                fail(name, lineNo,
                     "value of key " + key +
                         (key == kGenNumKey ? " is not a decimal number"
                                            : " is not a hexadecimal number of at most 16 digits"));
            }
            entry.text.assign(vb, ve);
        }
        auto found = f->map_.find(key);
        if (found != f->map_.end())
            fail(name, lineNo, "key " + key + " repeats line " + std::to_string(found->second.line));
        if (f->map_.size() >= limits.maxKeys)
            fail(name, lineNo, "more than " + std::to_string(limits.maxKeys) + " keys");
        if (!entry.text.empty())
            ++f->nonEmpty_;
        f->map_.emplace(std::move(key), std::move(entry));
    }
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
    if (static_cast<uint64_t>(st.st_size) > limits.maxFileBytes) {
        throw GenDataFileError(kErrFileRead, "cannot read " + path + ": larger than " +
                                                 std::to_string(limits.maxFileBytes) + " bytes");
    }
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
    auto it = map_.find(key);
    return it != map_.end() && !it->second.text.empty();
}

std::string GenDataFile::getProperty(const std::string& key) const
{
    auto it = map_.find(key);
    return it == map_.end() ? std::string() : it->second.text;
}

bool GenDataFile::getNumber(const std::string& key, uint64_t& value) const
{
    auto it = map_.find(key);
    if (it == map_.end() || it->second.text.empty())
        return false;
    value = it->second.number;
    return true;
}

} // namespace sp::dataload
