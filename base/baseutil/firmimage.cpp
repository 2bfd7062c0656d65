// Packed firmware images: unpacking and finding the unpacked copy.

#include "baseutil/basefile.h"
#include "baseutil/firmup.h"

#include "platform/RootPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The largest image the hardware takes is far below this; a packed file
// that grows past it is refused rather than filling the memory.
constexpr size_t kMaxImage = 64u << 20;

bool plainName(const char* name)
{
    if (name == nullptr || *name == '\0' || std::strlen(name) > 64)
        return false;
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

// A packed image is gzip (one member or several, back to back); anything
// else, a damaged or truncated member, an image that unpacks to nothing or
// one past kMaxImage fails.
bool unpack(const std::string& packed, std::vector<char>& out)
{
    // Never waiting on a FIFO in the file's place: only a regular file.
    const int fd = ::open(packed.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "zqlib_gunzip_firm_image: cannot read %s: not a regular file\n", packed.c_str());
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    unsigned char magic[2] = {};
    if (::pread(fd, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) || magic[0] != 0x1f ||
        magic[1] != 0x8b) {
        std::fprintf(stderr, "zqlib_gunzip_firm_image: %s: not a packed image\n", packed.c_str());
        ::close(fd);
        return false;
    }
    gzFile gz = gzdopen(fd, "rb");
    if (gz == nullptr) {
        ::close(fd);
        return false;
    }
    bool ok = gzbuffer(gz, 16384) == 0;
    char buf[16384];
    while (ok) {
        const int n = gzread(gz, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0 || out.size() + static_cast<size_t>(n) > kMaxImage) {
            ok = false;
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    ok = gzclose(gz) == Z_OK && ok && !out.empty();
    if (!ok)
        std::fprintf(stderr, "zqlib_gunzip_firm_image: %s: damaged, empty or larger than %zu bytes unpacked\n",
                     packed.c_str(), kMaxImage);
    return ok;
}

} // namespace

extern "C" int zqlib_gunzip_firm_image(const char* name)
{
    if (!plainName(name))
        return -1;
    const std::string target = std::string(FIRMUP_UNPACK_DIR) + "/" + name;
    std::vector<char> image;
    if (!unpack(sp::platform::rootPath(std::string(FIRMUP_IMAGE_DIR) + "/" + name + ".gz"), image))
        return -1;
    if (!sp::platform::makeDirs(sp::platform::rootPath(FIRMUP_UNPACK_DIR), 0700))
        return -1;
    return replaceFile(target.c_str(), image.data(), image.size()) == 0 ? 0 : -1;
}

extern "C" int zqlib_firmup_check_firm_exist(const char* name, char* path)
{
    if (!plainName(name) || path == nullptr)
        return -1;
    const std::string p = sp::platform::rootPath(std::string(FIRMUP_UNPACK_DIR) + "/" + name);
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || p.size() >= FIRMUP_PATH_SIZE)
        return -1;
    std::snprintf(path, FIRMUP_PATH_SIZE, "%s", p.c_str());
    return 0;
}
