#include "sptrace/TraceRing.h"

#include "platform/RootPath.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace sp::trace {

namespace {

// 64-bit atomics in a mapping shared between processes must not fall back
// to a lock of the process.
static_assert(__atomic_always_lock_free(sizeof(uint64_t), nullptr), "64-bit atomics are lock-free");

std::string dirOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

void setError(std::string* error, const std::string& path, const char* what)
{
    if (error != nullptr) {
        *error = path + ": " + what;
    }
}

bool headerValidImpl(const sp_trace_ring_hdr& h, uint64_t fileSize)
{
    return std::memcmp(h.magic, SP_TRACE_RING_MAGIC, 8) == 0 && h.version == SP_TRACE_RING_VERSION &&
           h.header_size == SP_TRACE_RING_HDR_SIZE && h.capacity >= SP_TRACE_RING_MIN &&
           h.capacity <= SP_TRACE_RING_MAX && (h.capacity & (h.capacity - 1)) == 0 &&
           fileSize == SP_TRACE_RING_HDR_SIZE + h.capacity;
}

// The whole of n bytes at `at`, or false.
template <typename Buf, typename Op>
bool transferAll(Buf* buf, size_t n, off_t at, Op op)
{
    auto* p = reinterpret_cast<std::conditional_t<std::is_const_v<Buf>, const uint8_t*, uint8_t*>>(buf);
    while (n > 0) {
        ssize_t r = op(p, n, at);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
        at += r;
    }
    return true;
}

bool pwriteAll(int fd, const void* buf, size_t n, off_t at)
{
    return transferAll(buf, n, at, [fd](const uint8_t* p, size_t k, off_t o) { return ::pwrite(fd, p, k, o); });
}

// Reserves every block of the first `length` bytes of the file (extending
// it): a page of a shared mapping that has no block behind it faults when
// the file system is full. False with errno set when the room is not there.
bool reserveBlocks(int fd, off_t length)
{
    int rc = ::posix_fallocate(fd, 0, length);
    if (rc == EINTR) {
        rc = ::posix_fallocate(fd, 0, length);
    }
    if (rc != 0) {
        errno = rc;
        return false;
    }
    return true;
}

// Under the file's lock: makes an empty file a ring of `capacity` bytes.
// The magic goes last, so a file cut short while being made is never taken
// for a ring. A file that could not be given its blocks is left empty.
bool initialiseRing(int fd, uint64_t capacity)
{
    if (!reserveBlocks(fd, static_cast<off_t>(SP_TRACE_RING_HDR_SIZE + capacity))) {
        const int err = errno;
        (void)::ftruncate(fd, 0);
        errno = err;
        return false;
    }
    sp_trace_ring_hdr h {};
    h.version = SP_TRACE_RING_VERSION;
    h.header_size = SP_TRACE_RING_HDR_SIZE;
    h.capacity = capacity;
    if (!pwriteAll(fd, &h, sizeof h, 0)) {
        return false;
    }
    return pwriteAll(fd, SP_TRACE_RING_MAGIC, 8, 0);
}

// Opens the ring file and leaves it locked, ready and valid; -1 on failure.
int openLockedRing(const std::string& path, std::string* error, uint64_t& capacity)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            setError(error, path, std::strerror(errno));
            return -1;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            setError(error, path, "not a regular file");
            return -1;
        }
        if (::flock(fd, LOCK_EX) != 0) {
            setError(error, path, std::strerror(errno));
            ::close(fd);
            return -1;
        }
        // Another process may have moved the file aside meanwhile.
        struct stat now {};
        if (::fstat(fd, &st) != 0 || ::lstat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino ||
            now.st_dev != st.st_dev) {
            ::close(fd);
            continue;
        }
        if (st.st_size == 0) {
            uint64_t cap = configuredCapacity();
            if (!initialiseRing(fd, cap)) {
                setError(error, path, std::strerror(errno));
                ::close(fd);
                return -1;
            }
            capacity = cap;
            return fd;
        }
        sp_trace_ring_hdr h {};
        if (static_cast<uint64_t>(st.st_size) >= sizeof h && preadAll(fd, &h, sizeof h, 0) &&
            headerValidImpl(h, static_cast<uint64_t>(st.st_size))) {
            // A ring made without its blocks (sparse) gets them now, or is
            // not mapped at all.
            if (!reserveBlocks(fd, st.st_size)) {
                setError(error, path, (std::string("no room for the ring's blocks: ") + std::strerror(errno)).c_str());
                ::close(fd);
                return -1;
            }
            capacity = h.capacity;
            return fd;
        }
        // Not a ring (an older trace file, or damaged): keep it beside, as
        // the older file the readers read first, and start a new ring.
        // (The detail ring's older file is kept beside it, unread.)
        std::string old = path + ".1";
        if (::rename(path.c_str(), old.c_str()) != 0) {
            setError(error, path, std::strerror(errno));
            ::close(fd);
            return -1;
        }
        ::close(fd);
    }
    setError(error, path, "trace file keeps changing");
    return -1;
}

// --- the bus-error guard -----------------------------------------------------
// A ring file cut short (or whose pages cannot be written) under a shared
// mapping turns the next write into it into SIGBUS. The guard knows every
// ring this process maps; a bus error inside one puts private zero pages in
// the whole mapping's place (the faulting write is then repeated into them)
// and marks the ring lost. A bus error anywhere else goes on to the handler
// that was there before, or ends the process as it would have.

constexpr int kGuardSlots = 16;

struct GuardSlot {
    std::atomic<uintptr_t> base {0};
    std::atomic<size_t> length {0};
    std::atomic<int> lost {0};
};

GuardSlot g_guard[kGuardSlots];
struct sigaction g_previousBus {};
std::atomic<bool> g_guardInstalled {false};

void onBusError(int sig, siginfo_t* info, void* context)
{
    const auto addr = reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr);
    for (GuardSlot& slot : g_guard) {
        const uintptr_t base = slot.base.load(std::memory_order_acquire);
        const size_t length = slot.length.load(std::memory_order_acquire);
        if (base != 0 && addr >= base && addr - base < length) {
            void* p = ::mmap(reinterpret_cast<void*>(base), length, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (p != MAP_FAILED) {
                slot.lost.store(1, std::memory_order_release);
                return;
            }
            break;
        }
    }
    if ((g_previousBus.sa_flags & SA_SIGINFO) != 0 && g_previousBus.sa_sigaction != nullptr) {
        g_previousBus.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN &&
        g_previousBus.sa_handler != nullptr) {
        g_previousBus.sa_handler(sig);
        return;
    }
    // Not a ring's fault: the process ends as it would have without the guard
    // (the faulting access is repeated under the default action).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGBUS, &dfl, nullptr);
}

void installGuard()
{
    if (g_guardInstalled.exchange(true)) {
        return;
    }
    struct sigaction sa {};
    sa.sa_sigaction = onBusError;
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previousBus);
}

int guardMapping(void* base, size_t length)
{
    installGuard();
    for (int i = 0; i < kGuardSlots; ++i) {
        uintptr_t expected = 0;
        if (g_guard[i].base.load(std::memory_order_relaxed) == 0 && g_guard[i].length.load() == 0) {
            g_guard[i].lost.store(0, std::memory_order_relaxed);
            g_guard[i].length.store(length, std::memory_order_release);
            if (g_guard[i].base.compare_exchange_strong(expected, reinterpret_cast<uintptr_t>(base))) {
                return i;
            }
            g_guard[i].length.store(0, std::memory_order_release);
        }
    }
    return -1;
}

void unguardMapping(int slot)
{
    if (slot >= 0 && slot < kGuardSlots) {
        g_guard[slot].base.store(0, std::memory_order_release);
        g_guard[slot].length.store(0, std::memory_order_release);
    }
}

} // namespace

bool ringLost(const RingMap& map)
{
    return map.guard >= 0 && g_guard[map.guard].lost.load(std::memory_order_acquire) != 0;
}

bool ringFileIntact(const RingMap& map)
{
    struct stat st {};
    return ::lstat(map.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == map.inode &&
           st.st_dev == map.device && static_cast<uint64_t>(st.st_size) >= map.length;
}

bool preadAll(int fd, void* buf, size_t n, off_t at)
{
    return transferAll(buf, n, at, [fd](uint8_t* p, size_t k, off_t o) { return ::pread(fd, p, k, o); });
}

bool ringHeaderValid(const sp_trace_ring_hdr& hdr, uint64_t fileSize)
{
    return headerValidImpl(hdr, fileSize);
}

uint64_t configuredCapacity()
{
    uint64_t want = SP_TRACE_RING_DEFAULT;
    const char* v = std::getenv("SP_TRACE_MAX_BYTES");
    if (v != nullptr && *v != '\0') {
        char* end = nullptr;
        unsigned long long n = std::strtoull(v, &end, 0);
        if (end != v && *end == '\0') {
            want = n;
        }
    }
    if (want < SP_TRACE_RING_MIN) {
        want = SP_TRACE_RING_MIN;
    }
    if (want > SP_TRACE_RING_MAX) {
        want = SP_TRACE_RING_MAX;
    }
    uint64_t cap = SP_TRACE_RING_MIN;
    while (cap * 2 <= want) {
        cap *= 2;
    }
    return cap;
}

RingMap* mapRing(const std::string& path, std::string* error)
{
    if (!sp::platform::makeDirs(dirOf(path), 0755)) {
        setError(error, dirOf(path), std::strerror(errno));
        return nullptr;
    }
    uint64_t capacity = 0;
    int fd = openLockedRing(path, error, capacity);
    if (fd < 0) {
        return nullptr;
    }
    size_t length = static_cast<size_t>(SP_TRACE_RING_HDR_SIZE + capacity);
    struct stat st {};
    ::fstat(fd, &st);
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int err = errno;
    ::flock(fd, LOCK_UN);
    ::close(fd); // the mapping keeps the file
    if (base == MAP_FAILED) {
        setError(error, path, std::strerror(err));
        return nullptr;
    }
    auto* m = new RingMap;
    m->path = path;
    m->base = base;
    m->length = length;
    m->hdr = static_cast<sp_trace_ring_hdr*>(base);
    m->data = static_cast<uint8_t*>(base) + SP_TRACE_RING_HDR_SIZE;
    m->capacity = capacity;
    m->device = st.st_dev;
    m->inode = st.st_ino;
    m->guard = guardMapping(base, length);
    return m;
}

void unmapRing(RingMap* map)
{
    if (map != nullptr) {
        unguardMapping(map->guard);
        ::munmap(map->base, map->length);
        delete map;
    }
}

RingWriter::RingWriter(RingMap& map, size_t recordSize) : map_(map), mask_(map.capacity - 1)
{
    const uint64_t units = 1 + recordSize / 8; // the stamp and the record
    const uint64_t old = __atomic_fetch_add(&map.hdr->reserve, (uint64_t {1} << 32) + units, __ATOMIC_RELAXED);
    const uint32_t pos = static_cast<uint32_t>(old);
    stamp_ = (old & ~uint64_t {0xffffffff}) | pos;
    const uint64_t first = uint64_t {pos} * 8;
    if ((first + units * 8) > map.capacity && __atomic_load_n(&map.hdr->full, __ATOMIC_RELAXED) == 0) {
        __atomic_store_n(&map.hdr->full, 1u, __ATOMIC_RELAXED);
    }
    stampAt_ = first;
    at_ = first + 8;
    end_ = first + units * 8;
}

void RingWriter::put(const void* bytes, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
        uint64_t off = at_ & mask_;
        size_t room = static_cast<size_t>(map_.capacity - off);
        size_t k = n < room ? n : room;
        std::memcpy(map_.data + off, p, k);
        p += k;
        n -= k;
        at_ += k;
    }
}

void RingWriter::pad()
{
    static const uint8_t zeros[8] = {};
    while (at_ < end_) {
        size_t k = static_cast<size_t>(end_ - at_);
        put(zeros, k < sizeof zeros ? k : sizeof zeros);
    }
}

void RingWriter::commit()
{
    auto* stamp = reinterpret_cast<uint64_t*>(map_.data + (stampAt_ & mask_));
    __atomic_store_n(stamp, stamp_, __ATOMIC_RELEASE);
}

uint32_t ringWindowStart(const sp_trace_ring_hdr& hdr)
{
    const uint32_t head = static_cast<uint32_t>(hdr.reserve);
    return hdr.full ? head - static_cast<uint32_t>(hdr.capacity / 8) : 0;
}

uint64_t walkRing(const sp_trace_ring_hdr& hdr, const uint8_t* area, uint64_t reserveAfter,
                  std::list<std::vector<uint8_t>>& wrapped, const std::function<void(const uint8_t*)>& each)
{
    bool seenFirst = false;
    uint64_t overwritten = hdr.reserve >> 32;
    walkRingFrom(hdr, area, reserveAfter, ringWindowStart(hdr), false, wrapped, [&](const RingEntry& e) {
        if (!seenFirst) {
            seenFirst = true;
            overwritten = e.number;
        }
        each(e.stored);
    });
    return overwritten;
}

uint32_t walkRingFrom(const sp_trace_ring_hdr& hdr, const uint8_t* area, uint64_t reserveAfter, uint32_t from,
                      bool atEntry, std::list<std::vector<uint8_t>>& wrapped,
                      const std::function<void(const RingEntry&)>& each)
{
    const uint64_t cap = hdr.capacity;
    const uint64_t mask = cap - 1;
    const uint32_t capUnits = static_cast<uint32_t>(cap / 8);
    const uint32_t head = static_cast<uint32_t>(hdr.reserve);
    const uint32_t start = ringWindowStart(hdr);
    const uint32_t span = head - start;
    // Writers that went on while the area was copied may have overwritten
    // its oldest part.
    const uint32_t moved = static_cast<uint32_t>(reserveAfter) - head;
    const uint32_t firstIntact = moved < capUnits ? moved : capUnits;

    auto copyOut = [&](uint64_t at, void* to, size_t n) {
        auto* q = static_cast<uint8_t*>(to);
        while (n > 0) {
            uint64_t off = at & mask;
            size_t room = static_cast<size_t>(cap - off);
            size_t k = n < room ? n : room;
            std::memcpy(q, area + off, k);
            q += k;
            n -= k;
            at += k;
        }
    };

    // In step: the walk is at the start of an entry. It is from the first
    // record on, and at `from` when an earlier walk left off there.
    bool inStep = atEntry;
    uint32_t resume = head;
    uint32_t d = from - start; // units from the start of the window
    while (d < span) {
        const uint32_t p = start + d;
        uint64_t stamp = 0;
        std::memcpy(&stamp, area + ((uint64_t {p} * 8) & mask), 8);
        if (static_cast<uint32_t>(stamp) == p && d >= firstIntact && span - d >= 1 + 48 / 8) {
            sp_trace_record_hdr h {};
            copyOut(uint64_t {p} * 8 + 8, &h, sizeof h);
            const uint32_t units = 1 + h.size / 8u;
            if (h.magic == SP_TRACE_MAGIC && h.size >= sizeof h && h.size % 8 == 0 &&
                h.length <= h.size - sizeof h && units <= span - d && h.kind >= SP_TRACE_KIND_DATA &&
                h.kind <= SP_TRACE_KIND_TEXT_WORDS) {
                const uint64_t off = (uint64_t {p} * 8 + 8) & mask;
                const size_t first = static_cast<size_t>(std::min<uint64_t>(h.size, cap - off));
                const uint32_t number = static_cast<uint32_t>(stamp >> 32);
                if (first == h.size) {
                    each(RingEntry {p, number, area + off});
                } else {
                    // The one record of a lap that runs over the area's end.
                    std::vector<uint8_t>& whole = wrapped.emplace_back(h.size);
                    std::memcpy(whole.data(), area + off, first);
                    std::memcpy(whole.data() + first, area, h.size - first);
                    each(RingEntry {p, number, whole.data()});
                }
                inStep = true;
                d += units;
                continue;
            }
        }
        // Not a finished record: the rest of one cut by the wrap, one
        // overwritten while copied, or one never stamped (yet).
        if (inStep && d >= firstIntact && resume == head) {
            resume = p;
        }
        ++d;
    }
    // Never in step: nothing here is known to start an entry.
    return inStep ? resume : from;
}

} // namespace sp::trace
