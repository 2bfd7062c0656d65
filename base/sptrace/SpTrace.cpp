// Writing side of the trace library: one record per call, copied into the
// trace ring mapped from the file under the root. The path of a record makes
// no system call once the ring is mapped, but for a look at the file once a
// second: a ring cut short, removed or replaced, or one a write into which
// met a bus error, is left and made again (see leaveRing).

#include "sptrace/sptrace.h"

#include "sptrace/TraceRing.h"

#include "platform/RootPath.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Levels below this are dropped before anything else is done.
std::atomic<unsigned> g_minLevel {0};

unsigned parseLevel(const char* v)
{
    if (v == nullptr || *v == '\0') {
        return 0;
    }
    struct {
        const char* name;
        unsigned level;
    } const names[] = {{"error", SP_TRACE_LEVEL_ERROR},
                       {"info", SP_TRACE_LEVEL_INFO},
                       {"debug", SP_TRACE_LEVEL_DEBUG},
                       {"debug2", SP_TRACE_LEVEL_DEBUG2}};
    for (const auto& n : names) {
        if (std::strcmp(v, n.name) == 0) {
            return n.level;
        }
    }
    char* end = nullptr;
    unsigned long n = std::strtoul(v, &end, 0);
    return (end != v && *end == '\0') ? static_cast<unsigned>(n) : 0;
}

// The process identifier, renewed in the child of a fork; the thread
// identifier, taken once per thread (0: not yet taken).
std::atomic<uint32_t> g_pid {0};
thread_local uint32_t t_tid = 0;

void afterForkInChild()
{
    g_pid.store(static_cast<uint32_t>(::getpid()), std::memory_order_relaxed);
    t_tid = 0; // the child's only thread is this one, with a new identifier
}

__attribute__((constructor)) void startLibrary()
{
    g_minLevel.store(parseLevel(std::getenv("SP_TRACE_LEVEL")), std::memory_order_relaxed);
    ::pthread_atfork(nullptr, nullptr, afterForkInChild);
}

uint32_t processId()
{
    uint32_t p = g_pid.load(std::memory_order_relaxed);
    if (p == 0) {
        p = static_cast<uint32_t>(::getpid());
        g_pid.store(p, std::memory_order_relaxed);
    }
    return p;
}

uint32_t threadId()
{
    if (t_tid == 0) {
        t_tid = static_cast<uint32_t>(::syscall(SYS_gettid));
    }
    return t_tid;
}

// One mapping of the ring under one root. The root is read from the
// environment when the ring is mapped, never per record (another thread may
// be changing the environment); a program that changes its root says so
// through sp::platform::changeRoot, whose count the view keeps. The current
// view is published through an atomic pointer; views and mappings that were
// replaced are kept (mappings up to a few) because another thread may still
// be copying a record into them.
struct View {
    sp::trace::RingMap* map = nullptr;
    unsigned rootChanges = 0;
};

struct Retired {
    std::vector<View*> views;
    std::vector<sp::trace::RingMap*> maps;
};

// One ring file and this process's mapping of it. There are two: the
// history ring, which keeps what the product did, and the detail ring, which
// takes the chatty records (every detailed-debug record, and what the
// simulated chassis writes for its driver) so that they do not wrap the
// history over in seconds.
struct Channel {
    const char* file;
    std::atomic<View*> view {nullptr};
    std::mutex openMutex;
    Retired* retired = nullptr; // made under openMutex, never destroyed: tracing may run in exit handlers
    // A ring that could not be mapped is tried again by records at most once
    // a second (a full file system is not asked on every record); a start, an
    // end or a new root tries at once. `failedUnder` is the root count of the
    // failed attempt plus one (0: none failed).
    std::atomic<int64_t> retryAfter {0};
    std::atomic<unsigned> failedUnder {0};
    // Said once (until a ring is mapped again): tracing stopped for want of a ring.
    std::atomic<bool> saidStopped {false};
    // Records check once a second that the file mapped is still the ring in
    // its place.
    std::atomic<int64_t> nextFileCheck {0};

    constexpr explicit Channel(const char* f) : file(f) {}
};

Channel g_history {SP_TRACE_FILE};
Channel g_detail {SP_TRACE_DETAIL_FILE};

// The ring a record goes to.
Channel& channelFor(unsigned level, bool detail)
{
    return detail || level < SP_TRACE_LEVEL_DEBUG ? g_detail : g_history;
}

constexpr size_t kKeepRetiredMaps = 8;

// Under the channel's openMutex: drops the current view (its mapping is retired).
void retireCurrentLocked(Channel& ch, bool retireMap)
{
    View* v = ch.view.exchange(nullptr, std::memory_order_acq_rel);
    if (v == nullptr) {
        return;
    }
    if (ch.retired == nullptr) {
        ch.retired = new Retired;
    }
    Retired& r = *ch.retired;
    if (retireMap && v->map != nullptr) {
        r.maps.push_back(v->map);
        while (r.maps.size() > kKeepRetiredMaps) {
            sp::trace::unmapRing(r.maps.front());
            r.maps.erase(r.maps.begin());
        }
        for (View* old : r.views) {
            if (old->map == v->map) {
                old->map = nullptr;
            }
        }
    }
    r.views.push_back(v);
    // Views are a few words each; forget the oldest ones that no longer
    // name a mapping.
    if (r.views.size() > 64) {
        std::vector<View*> keep;
        for (View* old : r.views) {
            if (old->map == nullptr && keep.size() + 32 < r.views.size()) {
                delete old;
            } else {
                keep.push_back(old);
            }
        }
        r.views.swap(keep);
    }
}

int64_t coarseSeconds()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return ts.tv_sec;
}

// The view for the current root: the published one when the root was not
// changed since, otherwise (re)mapped under the open mutex. Null when the ring
// cannot be opened (*error, when given, then says why, naming the file).
View* currentView(Channel& ch, std::string* error = nullptr)
{
    View* v = ch.view.load(std::memory_order_acquire);
    if (v != nullptr && v->rootChanges == sp::platform::rootChanges()) {
        return v;
    }
    std::lock_guard<std::mutex> lock(ch.openMutex);
    v = ch.view.load(std::memory_order_acquire);
    const unsigned changes = sp::platform::rootChanges();
    if (v != nullptr && v->rootChanges == changes) {
        return v;  // another thread mapped it meanwhile
    }
    if (v != nullptr && sp::platform::simulatorBuild() && !sp::platform::rootGiven()) {
        // The root this process traced under was taken away (a test's end, a
        // program's exit path): the record has no ring to go to and is
        // dropped; the machine's own paths are never touched, and the process
        // is not ended for a trace. (A process that never had a root still
        // stops at its first record, below.) The old view stays until a root
        // is given again.
        if (error != nullptr) {
            *error = "no root is set";
        }
        return nullptr;
    }
    if (error == nullptr && v == nullptr && ch.failedUnder.load(std::memory_order_relaxed) == changes + 1 &&
        coarseSeconds() < ch.retryAfter.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    std::string path = sp::platform::rootPath(ch.file);
    if (v != nullptr && v->map != nullptr && v->map->path == path) {
        // The root was set again to the same folder: only the count is new.
        auto* nv = new View {v->map, changes};
        retireCurrentLocked(ch, false);
        ch.view.store(nv, std::memory_order_release);
        return nv;
    }
    std::string why;
    sp::trace::RingMap* map = sp::trace::mapRing(path, &why);
    retireCurrentLocked(ch, true);
    if (map == nullptr) {
        ch.failedUnder.store(changes + 1, std::memory_order_relaxed);
        ch.retryAfter.store(coarseSeconds() + 1, std::memory_order_relaxed);
        if (error != nullptr) {
            *error = why;
        } else if (!ch.saidStopped.exchange(true)) {
            fprintf(stderr, "sptrace: %s; tracing stops until the ring can be made\n", why.c_str());
        }
        return nullptr;
    }
    ch.failedUnder.store(0, std::memory_order_relaxed);
    ch.saidStopped.store(false, std::memory_order_relaxed);
    auto* nv = new View {map, changes};
    ch.view.store(nv, std::memory_order_release);
    return nv;
}

// The ring behind `v` was lost (cut short, removed, replaced, or a write
// into it failed): it is left, said once, and a new ring is mapped (made
// when the file in its place is not a whole ring) for the records to come.
void leaveRing(Channel& ch, View* v, const char* why)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(ch.openMutex);
        if (ch.view.load(std::memory_order_acquire) != v) {
            return;  // another thread left it already
        }
        path = v->map->path;
        retireCurrentLocked(ch, true);
    }
    fprintf(stderr, "sptrace: %s: the trace ring %s; tracing goes on in a new ring\n", path.c_str(), why);
    currentView(ch);
}

// After a record: leaves the ring when it was lost.
void checkRing(Channel& ch, View* v)
{
    if (sp::trace::ringLost(*v->map)) {
        leaveRing(ch, v, "could not be written (cut short or no room)");
        return;
    }
    const int64_t now = coarseSeconds();
    int64_t due = ch.nextFileCheck.load(std::memory_order_relaxed);
    if (now < due || !ch.nextFileCheck.compare_exchange_strong(due, now + 1, std::memory_order_relaxed)) {
        return;
    }
    if (!sp::trace::ringFileIntact(*v->map)) {
        leaveRing(ch, v, "was cut short, removed or replaced");
    }
}

int appendRecord(int region, unsigned level, unsigned short module, unsigned long id, uint8_t kind,
                 const void* head, size_t headLen, const void* data, size_t len, bool detail = false) noexcept
{
    try {
        Channel& ch = channelFor(level, detail);
        View* v = currentView(ch);
        if (v == nullptr) {
            return -1;
        }
        uint8_t flags = 0;
        size_t total = headLen + len;
        if (total > SP_TRACE_PAYLOAD_MAX) {
            flags |= SP_TRACE_FLAG_TRUNCATED;
            total = SP_TRACE_PAYLOAD_MAX;
        }
        size_t size = (sizeof(sp_trace_record_hdr) + total + 7) & ~static_cast<size_t>(7);
        sp_trace_record_hdr hdr {};
        hdr.magic = SP_TRACE_MAGIC;
        hdr.size = static_cast<uint16_t>(size);
        hdr.kind = kind;
        hdr.flags = flags;
        hdr.region = region;
        hdr.level = level;
        hdr.module = module;
        hdr.id = static_cast<uint32_t>(id);
        hdr.pid = processId();
        hdr.tid = threadId();
        struct timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts); // wall clock: records carry real time
        hdr.sec = ts.tv_sec;
        hdr.nsec = static_cast<uint32_t>(ts.tv_nsec);
        hdr.length = static_cast<uint32_t>(total);

        size_t h = headLen < total ? headLen : total;
        // A cut text still ends in NUL, so readers see where it stops.
        bool cutText = (flags & SP_TRACE_FLAG_TRUNCATED) != 0 && kind != SP_TRACE_KIND_DATA;
        sp::trace::RingWriter w(*v->map, size);
        w.put(&hdr, sizeof hdr);
        if (h > 0) {
            w.put(head, h);
        }
        if (total > h) {
            w.put(data, total - h - (cutText ? 1 : 0));
            if (cutText) {
                w.put("", 1);
            }
        }
        w.pad();
        w.commit();
        checkRing(ch, v);
        return 0;
    } catch (...) {
        return -1;
    }
}

int textRecord(unsigned level, int region, unsigned short module, unsigned long id, const char* format,
               const char* str, const unsigned long* args, int count) noexcept
{
    if (level < g_minLevel.load(std::memory_order_relaxed)) {
        return 0;
    }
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

int sp_trace_pid(void)
{
    return static_cast<int>(processId());
}

int sp_trace_tid(void)
{
    return static_cast<int>(threadId());
}

void sp_trace_set_level(unsigned int level)
{
    g_minLevel.store(level, std::memory_order_relaxed);
}

unsigned int sp_trace_get_level(void)
{
    return g_minLevel.load(std::memory_order_relaxed);
}

int sp_trace_start(void)
{
    try {
        // The detail ring is mapped by its first record.
        std::string error;
        if (currentView(g_history, &error) != nullptr)
            return 0;
        // The caller reports only the result: the reason, with the file,
        // goes to the error output.
        if (!error.empty())
            fprintf(stderr, "sp_trace_start: %s\n", error.c_str());
        return -1;
    } catch (...) {
        return -1;
    }
}

int sp_trace_end(void)
{
    try {
        for (Channel* ch : {&g_history, &g_detail}) {
            std::lock_guard<std::mutex> lock(ch->openMutex);
            retireCurrentLocked(*ch, true);
            ch->failedUnder.store(0, std::memory_order_relaxed);
        }
    } catch (...) {
    }
    return 0;
}

int sp_trace_write(int region, unsigned int level, unsigned short module, unsigned long id, const void* data,
                   int length)
{
    if (level < g_minLevel.load(std::memory_order_relaxed)) {
        return 0;
    }
    size_t len = (data == nullptr || length <= 0) ? 0 : static_cast<size_t>(length);
    return appendRecord(region, level, module, id, SP_TRACE_KIND_DATA, nullptr, 0, data, len);
}

int sp_trace_write_detail(int region, unsigned int level, unsigned short module, unsigned long id,
                          const void* data, int length)
{
    if (level < g_minLevel.load(std::memory_order_relaxed)) {
        return 0;
    }
    size_t len = (data == nullptr || length <= 0) ? 0 : static_cast<size_t>(length);
    return appendRecord(region, level, module, id, SP_TRACE_KIND_DATA, nullptr, 0, data, len, true);
}

int sp_trace1(unsigned int level, int region, unsigned short module, unsigned long id, const char* text,
              unsigned long a, unsigned long b, unsigned long c, unsigned long d)
{
    if (level < g_minLevel.load(std::memory_order_relaxed)) {
        return 0;
    }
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
