// Writing side of the trace library: one record per call, appended with a
// single write(2) to the trace file under the root.

#include "sptrace/sptrace.h"

#include "platform/RootPath.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr uint64_t kDefaultMaxBytes = 16u * 1024 * 1024;
constexpr unsigned kRotateCheckEvery = 64;

// Process-wide state of the writer. The mutex covers opening, rotating and
// writing, so a descriptor is never closed under another thread's write.
struct Writer {
    std::mutex mutex;
    int fd = -1;
    std::string path;
    unsigned writes = 0;
};

Writer& writer()
{
    static Writer* w = new Writer; // never destroyed: tracing may run in exit handlers
    return *w;
}

// A fork from one thread while another holds the writer's mutex would leave
// the child's copy locked for ever.
void atforkPrepare() { writer().mutex.lock(); }
void atforkRelease() { writer().mutex.unlock(); }

void installAtfork()
{
    static std::once_flag once;
    std::call_once(once, [] {
        writer();
        ::pthread_atfork(atforkPrepare, atforkRelease, atforkRelease);
    });
}

uint64_t maxBytes()
{
    const char* v = std::getenv("SP_TRACE_MAX_BYTES");
    if (v == nullptr || *v == '\0') {
        return kDefaultMaxBytes;
    }
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 0);
    if (end == v || n < 4096) {
        return kDefaultMaxBytes;
    }
    return n;
}

void closeLocked(Writer& w)
{
    if (w.fd >= 0) {
        ::close(w.fd);
    }
    w.fd = -1;
    w.path.clear();
}

bool openLocked(Writer& w, const std::string& path)
{
    closeLocked(w);
    std::string dir = sp::platform::rootPath(SP_TRACE_DIR);
    if (!sp::platform::makeDirs(dir, 0755)) {
        return false;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    w.fd = fd;
    w.path = path;
    w.writes = 0;
    return true;
}

// Makes sure this process appends to the current trace file of the current
// root (tests change SP_ROOT between cases).
bool ensureOpenLocked(Writer& w)
{
    std::string path = sp::platform::rootPath(SP_TRACE_FILE);
    if (w.fd >= 0 && w.path == path) {
        return true;
    }
    return openLocked(w, path);
}

// Every few writes: when the file has grown past the limit, one process
// renames it to ".1" (under an exclusive flock on the file, so two
// processes never rotate twice); every process whose descriptor no longer
// names the current file opens the new one.
void maybeRotateLocked(Writer& w)
{
    if (++w.writes % kRotateCheckEvery != 0) {
        return;
    }
    struct stat own {};
    if (::fstat(w.fd, &own) != 0) {
        return;
    }
    struct stat cur {};
    bool same = ::stat(w.path.c_str(), &cur) == 0 && cur.st_ino == own.st_ino && cur.st_dev == own.st_dev;
    if (same && static_cast<uint64_t>(own.st_size) <= maxBytes()) {
        return;
    }
    if (same) {
        if (::flock(w.fd, LOCK_EX) == 0) {
            struct stat again {};
            if (::stat(w.path.c_str(), &again) == 0 && again.st_ino == own.st_ino && again.st_dev == own.st_dev) {
                std::string old = sp::platform::rootPath(SP_TRACE_FILE_OLD);
                ::rename(w.path.c_str(), old.c_str());
            }
            ::flock(w.fd, LOCK_UN);
        }
    }
    std::string path = w.path;
    openLocked(w, path);
}

int appendRecord(int region, unsigned level, unsigned short module, unsigned long id, uint8_t kind,
                 const void* head, size_t headLen, const void* data, size_t len) noexcept
{
    try {
        installAtfork();
        uint8_t flags = 0;
        size_t total = headLen + len;
        if (total > SP_TRACE_PAYLOAD_MAX) {
            flags |= SP_TRACE_FLAG_TRUNCATED;
            total = SP_TRACE_PAYLOAD_MAX;
        }
        // Header, payload and padding built on the stack, written in one go.
        alignas(8) unsigned char buf[sizeof(sp_trace_record_hdr) + SP_TRACE_PAYLOAD_MAX + 8];
        size_t size = (sizeof(sp_trace_record_hdr) + total + 7) & ~static_cast<size_t>(7);
        std::memset(buf, 0, size);
        sp_trace_record_hdr hdr {};
        hdr.magic = SP_TRACE_MAGIC;
        hdr.size = static_cast<uint16_t>(size);
        hdr.kind = kind;
        hdr.flags = flags;
        hdr.region = region;
        hdr.level = level;
        hdr.module = module;
        hdr.id = static_cast<uint32_t>(id);
        hdr.pid = static_cast<uint32_t>(::getpid());
        hdr.tid = static_cast<uint32_t>(::syscall(SYS_gettid));
        struct timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts); // wall clock: records carry real time
        hdr.sec = ts.tv_sec;
        hdr.nsec = static_cast<uint32_t>(ts.tv_nsec);
        hdr.length = static_cast<uint32_t>(total);
        std::memcpy(buf, &hdr, sizeof hdr);
        unsigned char* p = buf + sizeof hdr;
        size_t h = headLen < total ? headLen : total;
        if (h > 0) {
            std::memcpy(p, head, h);
        }
        if (total > h) {
            std::memcpy(p + h, data, total - h);
        }
        if (flags & SP_TRACE_FLAG_TRUNCATED) {
            // A cut text still ends in NUL, so readers see where it stops.
            if (kind != SP_TRACE_KIND_DATA) {
                p[total - 1] = '\0';
            }
        }

        Writer& w = writer();
        std::lock_guard<std::mutex> lock(w.mutex);
        if (!ensureOpenLocked(w)) {
            return -1;
        }
        ssize_t n;
        do {
            n = ::write(w.fd, buf, size);
        } while (n < 0 && errno == EINTR);
        maybeRotateLocked(w);
        return n == static_cast<ssize_t>(size) ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

int textRecord(unsigned level, int region, unsigned short module, unsigned long id, const char* format,
               const char* str, const unsigned long* args, int count) noexcept
{
    try {
        uint32_t words[8] = {};
        for (int i = 0; i < count && i < 8; ++i) {
            words[i] = static_cast<uint32_t>(args[i]);
        }
        std::string text = sp::trace::formatText(format, str, words, count);
        return appendRecord(region, level, module, id, SP_TRACE_KIND_TEXT, nullptr, 0, text.c_str(),
                            text.size() + 1);
    } catch (...) {
        return -1;
    }
}

} // namespace

extern "C" {

int sp_trace_start(void)
{
    try {
        installAtfork();
        Writer& w = writer();
        std::lock_guard<std::mutex> lock(w.mutex);
        return ensureOpenLocked(w) ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

int sp_trace_end(void)
{
    try {
        installAtfork();
        Writer& w = writer();
        std::lock_guard<std::mutex> lock(w.mutex);
        closeLocked(w);
    } catch (...) {
    }
    return 0;
}

int sp_trace_write(int region, unsigned int level, unsigned short module, unsigned long id, const void* data,
                   int length)
{
    size_t len = (data == nullptr || length <= 0) ? 0 : static_cast<size_t>(length);
    return appendRecord(region, level, module, id, SP_TRACE_KIND_DATA, nullptr, 0, data, len);
}

int sp_trace1(unsigned int level, int region, unsigned short module, unsigned long id, const char* text,
              unsigned long a, unsigned long b, unsigned long c, unsigned long d)
{
    uint32_t words[4] = {static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c),
                         static_cast<uint32_t>(d)};
    if (text == nullptr) {
        text = "";
    }
    size_t len = ::strnlen(text, SP_TRACE_TEXT_MAX - 1);
    // Copy so the stored text always ends in NUL, also when cut.
    char buf[SP_TRACE_TEXT_MAX];
    std::memcpy(buf, text, len);
    buf[len] = '\0';
    return appendRecord(region, level, module, id, SP_TRACE_KIND_TEXT_WORDS, words, sizeof words, buf, len + 1);
}

int sp_trace2(unsigned int level, int region, unsigned short module, unsigned long id, const char* format,
              unsigned long a, unsigned long b, unsigned long c, unsigned long d)
{
    const unsigned long args[] = {a, b, c, d};
    return textRecord(level, region, module, id, format, nullptr, args, 4);
}

int sp_trace4(unsigned int level, int region, unsigned short module, unsigned long id, const char* format,
              const char* str, unsigned long a, unsigned long b, unsigned long c, unsigned long d)
{
    const unsigned long args[] = {a, b, c, d};
    return textRecord(level, region, module, id, format, str == nullptr ? "(null)" : str, args, 4);
}

int sp_trace25(unsigned int level, int region, unsigned short module, unsigned long id, const char* format,
               unsigned long a, unsigned long b, unsigned long c, unsigned long d, unsigned long e)
{
    const unsigned long args[] = {a, b, c, d, e};
    return textRecord(level, region, module, id, format, nullptr, args, 5);
}

int sp_trace26(unsigned int level, int region, unsigned short module, unsigned long id, const char* format,
               unsigned long a, unsigned long b, unsigned long c, unsigned long d, unsigned long e,
               unsigned long f)
{
    const unsigned long args[] = {a, b, c, d, e, f};
    return textRecord(level, region, module, id, format, nullptr, args, 6);
}

int sp_trace27(unsigned int level, int region, unsigned short module, unsigned long id, const char* format,
               unsigned long a, unsigned long b, unsigned long c, unsigned long d, unsigned long e,
               unsigned long f, unsigned long g)
{
    const unsigned long args[] = {a, b, c, d, e, f, g};
    return textRecord(level, region, module, id, format, nullptr, args, 7);
}

int sp_trace28(unsigned int level, int region, unsigned short module, unsigned long id, const char* format,
               unsigned long a, unsigned long b, unsigned long c, unsigned long d, unsigned long e,
               unsigned long f, unsigned long g, unsigned long h)
{
    const unsigned long args[] = {a, b, c, d, e, f, g, h};
    return textRecord(level, region, module, id, format, nullptr, args, 8);
}

} // extern "C"
