#include "objtree/BMCRelationalDB.h"
#include "platform/FdIo.h"

#include "objtree/SysobjException.h"
#include "objtree/TreeTrace.h"
#include "platform/RootPath.h"
#include "platform/SharedName.h"
#include "semhelp/SemaphoreLock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace sp::sysobj {

const DbTableEntry BMCRelationalDB::TABLE[3] = {
    {"/var/nvrdisk/current/db/current.db", 3145728u, "/dblock_current", 100u, 0u},
    {"/conf/sp/db/setup.db", 32768u, "/dblock_setup", 5u, 1u},
    {"/conf/sp/db/fru.db", 786432u, "/dblock_fru", 2u, 1u},
};

namespace {

constexpr uint32_t BLOCK = 16384;
// How long a failed look-up of the sync process stands at most (ms of real
// time).
constexpr uint64_t SYNC_MISS_MS = 1000;

// The process id the kernel gave out last (the last field of
// /proc/loadavg, in this process's pid namespace); 0 when unknown.
long lastProcessId()
{
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    const char* last = strrchr(text, ' ');
    return last ? strtol(last + 1, nullptr, 10) : 0;
}
constexpr uint32_t TAIL_RESERVE = 256;  // no record may end within the last 256 bytes
constexpr size_t JOURNAL_FLAG = 8;      // header byte set while a journal is copied in
const char DEAD_MARKER[4] = {'Y', 'E', 'K', 'D'};

void (*g_stepHook)(int) = nullptr;
inline void step(int n)
{
    if (g_stepHook)
        g_stepHook(n);
}

uint32_t getLE(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void putLE(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Header fields in file byte order.
// A damaged file is refused, and kept under another name beside it (a
// second name of the same file) so that whatever makes the file again
// cannot lose it: "; kept as <name>", or "" when no name could be made.
std::string keptAside(const std::string& path, int fd)
{
    struct stat self {};
    fstat(fd, &self);
    for (int n = 0; n < 10; ++n) {
        const std::string aside = path + ".damaged" + (n ? "." + std::to_string(n) : std::string());
        struct stat there {};
        const bool kept = link(path.c_str(), aside.c_str()) == 0 ||
                          (errno == EEXIST && lstat(aside.c_str(), &there) == 0 && there.st_dev == self.st_dev &&
                           there.st_ino == self.st_ino);
        if (kept)
            return "; kept as " + aside;
        if (errno != EEXIST)
            break;
    }
    return "";
}

DbRecordHeader loadHeader(const uint8_t* p)
{
    DbRecordHeader h;
    memcpy(h.key, p, 32);
    h.keyLength = getLE(p + 32);
    h.offset = getLE(p + 36);
    h.valueLength = getLE(p + 40);
    h.marker = getLE(p + 44);
    return h;
}
void storeHeader(uint8_t* p, const DbRecordHeader& h)
{
    memcpy(p, h.key, 32);
    putLE(p + 32, h.keyLength);
    putLE(p + 36, h.offset);
    putLE(p + 40, h.valueLength);
    putLE(p + 44, h.marker);
}

std::string keyText(const char* key32)
{
    return std::string(key32, strnlen(key32, 32));
}

// Journal of a compaction: magic, image length, checksum, then the image
// (the first `image length` bytes of the compacted file). A patch journal
// has the same head (its own magic, the body's length and checksum).
struct JournalHeader {
    char magic[8];
    uint32_t imageLength;
    uint32_t checksum;
};
static_assert(sizeof(JournalHeader) == 16, "journal header");
const char JOURNAL_MAGIC[8] = {'d', 'b', 'g', 'c', 'j', 'n', 'l', '1'};

// Whether the n bytes at p are all zero (a word at a time where it can).
bool allZero(const uint8_t* p, size_t n)
{
    size_t i = 0;
    for (; i < n && (reinterpret_cast<uintptr_t>(p + i) & 7u) != 0; ++i)
        if (p[i] != 0)
            return false;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        if (w != 0)
            return false;
    }
    for (; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

uint32_t fnv1a(const uint8_t* p, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

// Journal of a same-length rewrite: the journal head, then the body: the
// record's key (32 bytes), offset and value length, the number of ranges
// and a zero word, then each range as its offset in the value, its length
// and its new bytes.
const char PATCH_MAGIC[8] = {'d', 'b', 'p', 'a', 't', 'c', 'h', '1'};
constexpr uint8_t COMPACTION_FLAG = 1;
constexpr uint8_t PATCH_FLAG = 2;
constexpr uint32_t PATCH_BODY_HEAD = 48;
// Runs of changed bytes fewer than this many bytes apart are one range (a
// range's own head is 8 bytes).
constexpr uint32_t PATCH_GAP = 32;

// The runs in which `now` differs from `was` (n bytes each), as offset and
// length pairs.
std::vector<std::pair<uint32_t, uint32_t>> changedRanges(const uint8_t* was, const uint8_t* now, uint32_t n)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t i = 0;
    while (i < n) {
        // Equal stretches a word at a time.
        while (i + 8 <= n && memcmp(was + i, now + i, 8) == 0)
            i += 8;
        while (i < n && was[i] == now[i])
            ++i;
        if (i >= n)
            break;
        uint32_t end = i + 1;
        for (uint32_t same = 0; end < n && same < PATCH_GAP; ++end)
            same = was[end] == now[end] ? same + 1 : 0;
        while (end > i + 1 && was[end - 1] == now[end - 1])
            --end;
        out.emplace_back(i, end - i);
        i = end;
    }
    return out;
}

// The patch journal for writing, owner-only and regular: one another user
// made first (or anything but a regular file) is replaced.
int openPatchJournal(const std::string& path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (attempt ? O_EXCL : 0);
        const int fd = open(path.c_str(), flags, 0600);
        if (fd >= 0) {
            struct stat st {};
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0)
                return fd;
            close(fd);
        } else if (errno != ELOOP && errno != EEXIST && errno != EACCES && errno != EPERM) {
            return -1;
        }
        unlink(path.c_str());
    }
    return -1;
}

using sp::platform::writeAll;

// The body of the journal at `path` (regular, opened without following a
// link) whose head carries `magic` and a length within [minLength,
// maxLength], when it is all there and its checksum holds.
bool readJournal(const std::string& path, const char* magic, uint32_t minLength, uint64_t maxLength,
                 std::vector<uint8_t>& body)
{
    const int jfd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (jfd < 0)
        return false;
    JournalHeader jh{};
    struct stat st {};
    bool valid = false;
    if (fstat(jfd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::read(jfd, &jh, sizeof(jh)) == static_cast<ssize_t>(sizeof(jh)) && memcmp(jh.magic, magic, 8) == 0 &&
        jh.imageLength >= minLength && jh.imageLength <= maxLength &&
        static_cast<uint64_t>(st.st_size) >= sizeof(jh) + uint64_t(jh.imageLength)) {
        body.resize(jh.imageLength);
        size_t got = 0;
        while (got < body.size()) {
            const ssize_t r = ::read(jfd, body.data() + got, body.size() - got);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        valid = got == body.size() && fnv1a(body.data(), body.size()) == jh.checksum;
    }
    close(jfd);
    return valid;
}

// The database lock, or an error naming its object (one another user made
// under the name is never waited on).
void requireLocked(const SemaphoreLock& lock)
{
    if (!lock.isLocked())
        SYSOBJ_THROW("BMCRelationalDB", "database lock failed: " + lock.error());
}

} // namespace

// Bumps the shared write count when it leaves its scope (inside the file lock).
class BMCRelationalDB::ChangeCount {
public:
    explicit ChangeCount(uint64_t* c) : c_(c) {}
    ~ChangeCount()
    {
        if (c_)
            __atomic_add_fetch(c_, 1, __ATOMIC_RELEASE);
    }
    ChangeCount(const ChangeCount&) = delete;
    ChangeCount& operator=(const ChangeCount&) = delete;

private:
    uint64_t* c_;
};

void BMCRelationalDB::setStepHook(void (*hook)(int))
{
    g_stepHook = hook;
}

BMCRelationalDB::BMCRelationalDB() = default;

BMCRelationalDB::~BMCRelationalDB()
{
    trace::debug(0xa0100);
    if (changes_)
        munmap(changes_, sizeof *changes_);
    if (map_ != MAP_FAILED)
        munmap(map_, entry_.maxSize);
    if (fd_ >= 0)
        close(fd_);
    keyIndex_.clear();
    trace::debug(0xa010f);
}

std::string BMCRelationalDB::filePath() const
{
    return sp::platform::rootPath(entry_.path);
}

std::string BMCRelationalDB::journalPath() const
{
    return filePath() + ".gc";
}

std::string BMCRelationalDB::patchPath() const
{
    return filePath() + ".patch";
}

uint32_t BMCRelationalDB::fileEnd() const
{
    return getLE(map_ + 12);
}

void BMCRelationalDB::initialize(const std::string& name)
{
    trace::debugText(0xa0200, name);
    const long ps = sysconf(_SC_PAGESIZE);
    pageSize_ = ps > 0 ? static_cast<uint32_t>(ps) : 4096u;
    index_ = name == "FRU" ? 2 : (name == "SETUP" ? 1 : 0);
    trace::debug(0xa0201, index_, 0);
    entry_ = TABLE[index_];
    SemaphoreLock lock(entry_.lockName, 0);
    requireLocked(lock);
    fd_ = dbfile_open();
    if (fd_ < 0)
        SYSOBJ_THROW("BMCRelationalDB", "dbfile open failed: " + filePath() + (openError_.empty() ? "" : ": " + openError_));
    if (map_[JOURNAL_FLAG] != 0) {
        extendToMaximum();
        replayJournal();
    } else {
        unlink(journalPath().c_str());  // left by a compaction that had finished its copy
    }
    dbfile_load();
    extendToMaximum();
    signal_ = index_ == 1 ? 10 : (index_ == 2 ? 12 : 0);
    struct stat st{};
    if (fstat(fd_, &st) == 0)
        identity_ = (uint64_t(st.st_dev) << 32) ^ uint64_t(st.st_ino);
    // The write count: one shared word per database name, owner-only. Any
    // write of any process bumps it, so readers that keep a copy of a value
    // know when to read again without taking the file lock.
    const std::string countName = std::string(entry_.lockName) + ".changes";
    std::string note;
    const int cfd = sp::platform::shmOpenOwn(countName[0] == '/' ? countName : "/" + countName, nullptr, &note);
    if (!note.empty())
        trace::errorText(0xa0210, note);
    if (cfd >= 0) {
        struct stat cst{};
        if (fstat(cfd, &cst) == 0 &&
            (cst.st_size >= static_cast<off_t>(sizeof *changes_) || ftruncate(cfd, sizeof *changes_) == 0)) {
            void* p = mmap(nullptr, sizeof *changes_, PROT_READ | PROT_WRITE, MAP_SHARED, cfd, 0);
            if (p != MAP_FAILED)
                changes_ = static_cast<uint64_t*>(p);
        }
        close(cfd);
    }
    trace::info(0xa020f, index_, 0);
}

bool BMCRelationalDB::changeMark(uint64_t& identity, uint64_t& count)
{
    if (!changes_ || identity_ == 0)
        return false;
    identity = identity_;
    count = __atomic_load_n(changes_, __ATOMIC_ACQUIRE);
    return true;
}

int BMCRelationalDB::dbfile_open()
{
    const std::string path = filePath();
    openError_.clear();
    // Never through a link, and only a regular file: a FIFO or device in
    // the file's place is neither waited on nor written into.
    auto regular = [this](int fd) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            openError_ = "not a regular file";
            return false;
        }
        sizeAtOpen_ = st.st_size < static_cast<off_t>(entry_.maxSize) ? static_cast<uint32_t>(st.st_size)
                                                                        : entry_.maxSize;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return true;
    };
    int fd = -1;
    if (access(path.c_str(), R_OK | W_OK) != 0) {
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0)
            sp::platform::makeDirs(path.substr(0, slash));
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            openError_ = strerror(errno);
            trace::error(0xa0501, index_, errno);
            return -1;
        }
        if (!regular(fd)) {
            trace::error(0xa0501, index_, EINVAL);
            close(fd);
            return -1;
        }
        sizeAtOpen_ = entry_.maxSize;
        std::vector<uint8_t> block(BLOCK, 0);
        memcpy(block.data(), "dbfile", 7);
        putLE(block.data() + 12, 16);
        for (uint32_t done = 0; done < entry_.maxSize; done += BLOCK) {
            const uint32_t n = std::min(BLOCK, entry_.maxSize - done);
            if (!writeAll(fd, block.data(), n)) {
                trace::error(0xa0503, index_, errno);
                close(fd);
                unlink(path.c_str());
                return -1;
            }
            if (done == 0)
                memset(block.data(), 0, 16);
        }
    } else {
        fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            openError_ = errno == ELOOP ? "a symbolic link" : strerror(errno);
            trace::error(0xa0504, index_, errno);
            return -1;
        }
        if (!regular(fd)) {
            trace::error(0xa0504, index_, EINVAL);
            close(fd);
            return -1;
        }
        // A short file is extended only after its records were checked
        // against its real end (initialize). One without even a whole
        // header (emptied, cut short) is damage, not a database without
        // records: read as empty it would lose every value silently. It is
        // refused, and a copy of it is kept aside under another name so
        // that whatever makes the file again cannot lose it.
        if (sizeAtOpen_ < 16) {
            openError_ = "dbfile damaged: header incomplete (" + std::to_string(sizeAtOpen_) + " bytes)" +
                         keptAside(path, fd);
            trace::error(0xa0504, index_, EINVAL);
            close(fd);
            return -1;
        }
    }
    void* m = mmap(nullptr, entry_.maxSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        openError_ = strerror(errno);
        trace::error(0xa0505, index_, errno);
        close(fd);
        return -1;
    }
    map_ = static_cast<uint8_t*>(m);
    return fd;
}

void BMCRelationalDB::extendToMaximum()
{
    if (sizeAtOpen_ < entry_.maxSize) {
        size_adjust(fd_, entry_.maxSize);
        sizeAtOpen_ = entry_.maxSize;
    }
}

void BMCRelationalDB::size_adjust(int fd, uint32_t size)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        trace::error(0xa0a01, index_, errno);
        SYSOBJ_THROW("BMCRelationalDB", "File Info Get failed.");
    }
    if (st.st_size >= static_cast<off_t>(size)) {
        trace::debug(0xa0a02, static_cast<int>(st.st_size), static_cast<int>(size));
        return;
    }
    std::vector<uint8_t> zero(BLOCK, 0);
    const off_t pos = lseek(fd, 0, SEEK_END);
    if (pos != st.st_size) {
        trace::words(SP_TRACE_LEVEL_ERROR, 0xa0a04, index_, errno, static_cast<int>(pos),
                     static_cast<int>(st.st_size));
        SYSOBJ_THROW("BMCRelationalDB", "File Seek failed.");
    }
    uint32_t have = static_cast<uint32_t>(st.st_size);
    while (have < size) {
        const uint32_t n = std::min(BLOCK, size - have);
        if (!writeAll(fd, zero.data(), n)) {
            trace::error(0xa0a05, index_, errno);
            SYSOBJ_THROW("BMCRelationalDB", "File Extend Write failed.");
        }
        have += n;
    }
    trace::words(SP_TRACE_LEVEL_INFO, 0xa0a0f, index_, static_cast<int>(st.st_size), static_cast<int>(size), 0);
}

void BMCRelationalDB::dbfile_load()
{
    keyIndex_.clear();
    deadCount_ = 0;
    uint32_t pos = 16;
    const uint32_t max = entry_.maxSize;
    // What the file holds (a short file is extended after this first load):
    // its end ends the records, and a record running past it was cut off.
    const uint32_t written = sizeAtOpen_;
    // Damage is reported with the file, which is kept aside, and nothing is
    // written over it.
    const auto damaged = [this, &pos](const std::string& what) {
        keyIndex_.clear();
        trace::error(0xa0601, index_, static_cast<int>(pos));
        SYSOBJ_THROW("BMCRelationalDB", "dbfile damaged: " + filePath() + ": " + what + keptAside(filePath(), fd_));
    };
    // The end the header records: records before it were all written (a
    // writer that died may have left a last record past it).
    const uint32_t recorded = fileEnd();
    while (pos + 48 <= max && pos < written) {
        const uint8_t first = map_[pos];
        if (first == 0x00 || first == 0xFF) {
            if (pos < recorded && recorded <= written)
                damaged("no record at offset " + std::to_string(pos) + ", before the recorded end " +
                        std::to_string(recorded));
            break;
        }
        if (pos + 48 > written)
            damaged("record header at offset " + std::to_string(pos) + " runs past the end of the file");
        DbRecordHeader h = loadHeader(map_ + pos);
        // A record that claims to run past the file is damage, not a value
        // never written.
        if (h.valueLength > max - pos - 48 || uint64_t(pos) + 48 + h.valueLength > written) {
            char where[96];
            snprintf(where, sizeof where, "record at offset %u (value length %u) runs past the end of the file",
                     pos, h.valueLength);
            damaged(where);
        }
        // Only the two markers and keys of at most 32 bytes are ever written
        // (a record past the recorded end may be one a writer that died had
        // not finished: dead).
        if (pos < recorded && ((h.marker != LIVE_MARKER && memcmp(map_ + pos + 44, DEAD_MARKER, 4) != 0) ||
                               h.keyLength > 32))
            damaged("record at offset " + std::to_string(pos) + " has no record marker or key length");
        h.offset = pos;
        if (h.marker != LIVE_MARKER)
            ++deadCount_;
        else
            keyIndex_[keyText(h.key)] = h;
        pos += recordSize(h.valueLength);
    }
    end_ = pos;
    // A writer that died between making its record visible and moving the
    // end field leaves the field behind: the scan is what counts.
    if (fileEnd() != end_) {
        putLE(map_ + 12, end_);
        flush(0, 16);
    }
    trace::words(SP_TRACE_LEVEL_INFO, 0xa060f, index_, static_cast<int>(keyIndex_.size()), deadCount_, 0);
}

void BMCRelationalDB::flush(uint32_t offset, uint32_t length)
{
    const uint32_t start = offset & ~(pageSize_ - 1);
    uint64_t stop = (uint64_t(offset) + length + pageSize_ - 1) & ~uint64_t(pageSize_ - 1);
    if (stop > entry_.maxSize)
        stop = entry_.maxSize;
    if (stop > start)
        msync(map_ + start, static_cast<size_t>(stop - start), MS_SYNC);
}

void BMCRelationalDB::datasync(uint32_t offset, uint32_t length)
{
    trace::debug(0xa0700);
    flush(offset, length);
    if (entry_.notify == 1 && signal_ != 0)
        notifySync();
    trace::debug(0xa070f);
}

void BMCRelationalDB::dbbackup_sync()
{
    if (signal_ != 0)
        notifySync();
}

void BMCRelationalDB::notifySync()
{
    trace::debug(0xa0800, index_, 0);
    if (syncPid_ == 0) {
        // The look-up walks the whole process table; with no sync process
        // running, every write would walk it again. After a miss, only the
        // processes made since (ids above the last one the kernel had given
        // out) are looked at, and none when no process was made; the whole
        // table again after a second of real time (a process that took the
        // name later than its fork is found a second later at most).
        const uint64_t nowMs = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        const long lastPid = lastProcessId();
        const bool recentMiss = syncMissed_ && lastPid > 0 && lastPid >= syncMissLastPid_ &&
                                nowMs - syncMissMs_ < SYNC_MISS_MS;
        int pid = 0;
        int rc = -1;
        if (!recentMiss)
            rc = get_pid_by_name("sysobj_syncd", &pid);
        else if (lastPid != syncMissLastPid_)
            rc = get_pid_by_name_made_after("sysobj_syncd", syncMissLastPid_, lastPid, &pid);
        if (rc != 0) {
            if (!recentMiss) {
                syncMissed_ = true;
                syncMissMs_ = nowMs;
            }
            syncMissLastPid_ = lastPid;
            trace::info(0xa0801);
            return;
        }
        syncMissed_ = false;
        syncPid_ = pid;
        trace::info(0xa0803, pid, 0);
    }
    if (syncPid_ == 0) {
        trace::error(0xa0805);
        return;
    }
    if (kill(syncPid_, signal_) != 0) {
        trace::error(0xa0804, errno, 0);
        syncPid_ = 0;
    }
    trace::debug(0xa080f);
}

bool BMCRelationalDB::recordIsCurrent(const DbRecordHeader& h) const
{
    if (h.offset < 16 || uint64_t(h.offset) + 48 + h.valueLength > entry_.maxSize)
        return false;
    const DbRecordHeader f = loadHeader(map_ + h.offset);
    return f.marker == LIVE_MARKER && memcmp(f.key, h.key, 32) == 0 && f.valueLength == h.valueLength &&
           f.offset == h.offset;
}

void BMCRelationalDB::getValue(const std::string& key, std::string& value)
{
    trace::debugText(0xa0300, key);
    SemaphoreLock lock(entry_.lockName, 0);
    requireLocked(lock);
    if (map_[JOURNAL_FLAG] != 0)
        replayJournal();
    // A due compaction is left to the next write: a process that only
    // reads (and counts, after a load, every dead record the file holds)
    // would otherwise copy the whole file on behalf of the writers.
    if (fileEnd() != end_) {
        trace::words(SP_TRACE_LEVEL_INFO, 0xa0302, index_, static_cast<int>(fileEnd()), static_cast<int>(end_), 0);
        dbfile_load();
    }
    getValue_internal(key, value);
    trace::debug(0xa030f);
}

void BMCRelationalDB::setValue(const std::string& key, const std::string& value)
{
    trace::debugText(0xa0400, key);
    SemaphoreLock lock(entry_.lockName, 0);
    requireLocked(lock);
    // Counted also when the write fails half-way: the file may have changed.
    ChangeCount counted(changes_);
    if (map_[JOURNAL_FLAG] != 0)
        replayJournal();
    if (deadCount_ >= static_cast<int>(entry_.threshold)) {
        trace::info(0xa0401, index_, deadCount_);
        try {
            garbage_collect();
        } catch (const SysobjException&) {
            // The old records stay readable; the next write tries again.
        }
    }
    if (fileEnd() != end_) {
        trace::words(SP_TRACE_LEVEL_INFO, 0xa0402, index_, static_cast<int>(fileEnd()), static_cast<int>(end_), 0);
        dbfile_load();
    }
    setValue_internal(key, value);
    trace::debug(0xa040f);
}

void BMCRelationalDB::clearValue(const std::string&)
{
    // Records are never removed by key.
}

void BMCRelationalDB::getValue_internal(const std::string& key, std::string& value)
{
    trace::debug(0xa0310);
    auto it = keyIndex_.find(key);
    if (it == keyIndex_.end()) {
        trace::debug(0xa0313);
        return;
    }
    if (!recordIsCurrent(it->second)) {
        trace::debug(0xa0311);
        dbfile_load();
        it = keyIndex_.find(key);
        if (it == keyIndex_.end()) {
            trace::debug(0xa0312);
            return;
        }
    }
    value.assign(reinterpret_cast<const char*>(map_ + it->second.offset + 48), it->second.valueLength);
}

void BMCRelationalDB::appendRecord(const std::string& key, const std::string& value, uint32_t at)
{
    DbRecordHeader h{};
    memcpy(h.key, key.data(), key.size());
    h.keyLength = static_cast<uint32_t>(key.size());
    h.offset = at;
    h.valueLength = static_cast<uint32_t>(value.size());
    h.marker = LIVE_MARKER;
    const uint32_t size = recordSize(h.valueLength);
    uint8_t* rec = map_ + at;
    // Everything but the key's first byte: until that byte is set the scan
    // ends here, so a writer that dies now leaves no half record behind.
    uint8_t head[48];
    storeHeader(head, h);
    memcpy(rec + 1, head + 1, 47);
    if (!value.empty())
        memcpy(rec + 48, value.data(), value.size());
    memset(rec + 48 + value.size(), 0, size - 48 - value.size());
    if (at + size < entry_.maxSize)
        rec[size] = 0;  // the scan must stop behind the new record
    flush(at, size + 1);
    step(2);
    __atomic_store_n(rec, head[0], __ATOMIC_RELEASE);
    flush(at, 1);
}

void BMCRelationalDB::setValue_internal(const std::string& key, const std::string& value)
{
    trace::debug(0xa0410);
    if (key.empty() || key.size() >= 32 || static_cast<uint8_t>(key[0]) == 0xFF || key.find('\0') != std::string::npos)
        SYSOBJ_THROW("BMCRelationalDB", "Invalid key.");
    auto it = keyIndex_.find(key);
    if (it != keyIndex_.end() && !recordIsCurrent(it->second)) {
        trace::debug(0xa0411);
        dbfile_load();
        it = keyIndex_.find(key);
        if (it == keyIndex_.end())
            trace::debug(0xa0412);
    }
    // An unchanged value is not written at all. One of the same length is
    // patched in place through the patch journal (a plain copy over the old
    // bytes, killed half-way, would leave a value part old, part new). Any
    // other is appended whole and made visible by its first byte; only then
    // is the old record marked dead.
    if (it != keyIndex_.end() && it->second.valueLength == value.size()) {
        if (value.empty() || memcmp(map_ + it->second.offset + 48, value.data(), value.size()) == 0) {
            trace::infoText(0xa041f, key);
            return;
        }
        if (patchInPlace(it->second, value)) {
            if (entry_.notify == 1 && signal_ != 0)
                notifySync();
            trace::infoText(0xa041f, key);
            return;
        }
    }
    // The scan stops at the first zero byte; a writer that died after making
    // its record visible but before moving the end field left one here.
    if (end_ < entry_.maxSize && map_[end_] != 0) {
        dbfile_load();
        it = keyIndex_.find(key);
    }
    const uint64_t newEnd = uint64_t(end_) + recordSize(static_cast<uint32_t>(std::min<size_t>(value.size(), entry_.maxSize)));
    if (value.size() >= entry_.maxSize || newEnd >= entry_.maxSize - TAIL_RESERVE) {
        // Dead records (or the key's own old record) may free the room:
        // compact, storing the new value in the same commit, and refuse
        // only when the live data do not fit.
        if (deadCount_ > 0 || it != keyIndex_.end()) {
            compact(&key, &value);
            trace::infoText(0xa041f, key);
            return;
        }
        trace::info(0xa0416, static_cast<int>(newEnd), 0);
        SYSOBJ_THROW("BMCRelationalDB", "Dbfile overflow.");
    }
    trace::debug(0xa0415);
    const uint32_t at = end_;
    step(1);
    appendRecord(key, value, at);
    step(3);
    end_ = static_cast<uint32_t>(newEnd);
    // The new record is on the disk (appendRecord). The end field and the
    // old record's dead marker follow with the page cache's own write-back:
    // a file that lost them reads the same (the scan sets the end, and of
    // two live records of a key the later one counts).
    putLE(map_ + 12, end_);
    step(4);
    if (it != keyIndex_.end()) {
        trace::debugText(0xa0413, key);
        trace::debug(0xa0414, static_cast<int>(it->second.valueLength), static_cast<int>(value.size()));
        memcpy(map_ + it->second.offset + 44, DEAD_MARKER, 4);
        ++deadCount_;
        step(5);
    }
    DbRecordHeader h = loadHeader(map_ + at);
    keyIndex_[key] = h;
    if (entry_.notify == 1 && signal_ != 0)
        notifySync();
    trace::infoText(0xa041f, key);
}

void BMCRelationalDB::garbage_collect()
{
    trace::info(0xa0900);
    compact(nullptr, nullptr);
    trace::info(0xa090f);
}

void BMCRelationalDB::compact(const std::string* key, const std::string* value)
{
    // The compacted image: header, then every live record in file order.
    std::vector<const DbRecordHeader*> live;
    live.reserve(keyIndex_.size());
    for (const auto& kv : keyIndex_) {
        if (key && kv.first == *key)
            continue;
        live.push_back(&kv.second);
    }
    std::sort(live.begin(), live.end(),
              [](const DbRecordHeader* a, const DbRecordHeader* b) { return a->offset < b->offset; });
    uint64_t need = 16;
    for (const DbRecordHeader* h : live)
        need += recordSize(h->valueLength);
    if (value)
        need += recordSize(static_cast<uint32_t>(std::min<size_t>(value->size(), entry_.maxSize)));
    if (need >= uint64_t(entry_.maxSize) - TAIL_RESERVE) {
        trace::info(0xa0416, static_cast<int>(std::min<uint64_t>(need, 0x7fffffff)), 0);
        SYSOBJ_THROW("BMCRelationalDB", "Dbfile overflow.");
    }
    std::vector<uint8_t> image;
    try {
        image.assign(static_cast<size_t>(need), 0);
    } catch (const std::bad_alloc&) {
        trace::error(0xa0901, index_, ENOMEM);
        SYSOBJ_THROW("BMCRelationalDB", "Buffer Allocation failed.");
    }
    uint32_t pos = 16;
    for (const DbRecordHeader* h : live) {
        if (!recordIsCurrent(*h))
            SYSOBJ_THROW("BMCRelationalDB", "dbfile changed during compaction");
        DbRecordHeader n = *h;
        n.offset = pos;
        storeHeader(image.data() + pos, n);
        memcpy(image.data() + pos + 48, map_ + h->offset + 48, h->valueLength);
        pos += recordSize(h->valueLength);
    }
    if (key && value) {
        DbRecordHeader n{};
        memcpy(n.key, key->data(), key->size());
        n.keyLength = static_cast<uint32_t>(key->size());
        n.offset = pos;
        n.valueLength = static_cast<uint32_t>(value->size());
        n.marker = LIVE_MARKER;
        storeHeader(image.data() + pos, n);
        memcpy(image.data() + pos + 48, value->data(), value->size());
        pos += recordSize(n.valueLength);
    }
    putLE(image.data() + 12, pos);

    // 1. The journal, complete and on disk before the live file is touched.
    const std::string jpath = journalPath();
    const int jfd = open(jpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (jfd < 0) {
        trace::error(0xa0901, index_, errno);
        SYSOBJ_THROW("BMCRelationalDB", "dbfile journal open failed");
    }
    JournalHeader jh{};
    memcpy(jh.magic, JOURNAL_MAGIC, 8);
    jh.imageLength = pos;
    jh.checksum = fnv1a(image.data(), pos);
    bool ok = writeAll(jfd, &jh, sizeof(jh));
    step(10);
    ok = ok && writeAll(jfd, image.data(), pos) && fsync(jfd) == 0;
    close(jfd);
    if (!ok) {
        trace::error(0xa0901, index_, errno);
        unlink(jpath.c_str());
        SYSOBJ_THROW("BMCRelationalDB", "dbfile journal write failed");
    }
    step(11);
    // 2. Mark the copy-in; from here on every opener finishes it.
    map_[JOURNAL_FLAG] = COMPACTION_FLAG;
    flush(0, 16);
    step(12);
    image.resize(pos);
    replayJournal(&image);
}

void BMCRelationalDB::replayJournal(std::vector<uint8_t>* written)
{
    if (!written && map_[JOURNAL_FLAG] == PATCH_FLAG) {
        replayPatch();
        return;
    }
    ChangeCount counted(changes_);
    const std::string jpath = journalPath();
    std::vector<uint8_t> image;
    bool valid = false;
    // The compaction that has just written the journal copies in the image
    // it holds (the very bytes on disk): reading them back and checking them
    // again would add nothing.
    if (written) {
        image.swap(*written);
        valid = true;
    } else {
        valid = readJournal(jpath, JOURNAL_MAGIC, 16, entry_.maxSize - TAIL_RESERVE - 1, image);
    }
    if (!valid) {
        // The flag is only set after the journal is on disk; without a
        // readable journal the file was never touched.
        trace::error(0xa0901, index_, EINVAL);
        map_[JOURNAL_FLAG] = 0;
        flush(0, 16);
        unlink(jpath.c_str());
        dbfile_load();
        return;
    }
    const uint32_t len = static_cast<uint32_t>(image.size());
    // 3. Records first, then clear what lies behind them, header last.
    const uint32_t half = 16 + (len - 16) / 2;
    memcpy(map_ + 16, image.data() + 16, half - 16);
    step(13);
    memcpy(map_ + half, image.data() + half, len - half);
    for (uint32_t p = len; p < entry_.maxSize;) {
        const uint32_t pageEnd = std::min<uint32_t>((p / pageSize_ + 1) * pageSize_, entry_.maxSize);
        if (!allZero(map_ + p, pageEnd - p))
            memset(map_ + p, 0, pageEnd - p);
        p = pageEnd;
    }
    memcpy(map_, image.data(), JOURNAL_FLAG);
    memcpy(map_ + JOURNAL_FLAG + 1, image.data() + JOURNAL_FLAG + 1, 16 - JOURNAL_FLAG - 1);
    flush(0, entry_.maxSize);
    step(14);
    map_[JOURNAL_FLAG] = 0;
    flush(0, 16);
    step(15);
    unlink(jpath.c_str());
    dbfile_load();
    deadCount_ = 0;
    if (entry_.notify == 1 && signal_ != 0)
        notifySync();
}

} // namespace sp::sysobj

namespace sp::sysobj {

bool BMCRelationalDB::patchInPlace(const DbRecordHeader& h, const std::string& value)
{
    const uint32_t valueAt = h.offset + 48;
    const auto* now = reinterpret_cast<const uint8_t*>(value.data());
    const auto ranges = changedRanges(map_ + valueAt, now, h.valueLength);
    if (ranges.empty())
        return true;
    std::vector<uint8_t> journal(sizeof(JournalHeader) + PATCH_BODY_HEAD);
    for (const auto& r : ranges) {
        const size_t at = journal.size();
        journal.resize(at + 8 + r.second);
        putLE(journal.data() + at, r.first);
        putLE(journal.data() + at + 4, r.second);
        memcpy(journal.data() + at + 8, now + r.first, r.second);
    }
    uint8_t* body = journal.data() + sizeof(JournalHeader);
    const uint32_t bodyLength = static_cast<uint32_t>(journal.size() - sizeof(JournalHeader));
    memcpy(body, h.key, 32);
    putLE(body + 32, h.offset);
    putLE(body + 36, h.valueLength);
    putLE(body + 40, static_cast<uint32_t>(ranges.size()));
    JournalHeader jh{};
    memcpy(jh.magic, PATCH_MAGIC, 8);
    jh.imageLength = bodyLength;
    jh.checksum = fnv1a(body, bodyLength);
    memcpy(journal.data(), &jh, sizeof jh);
    trace::debug(0xa0417, static_cast<int>(ranges.size()), static_cast<int>(bodyLength));

    // 1. The journal, whole and on disk before the file is touched. It is
    // kept between patches (no truncation, no removal: after the first one
    // its write touches no metadata).
    step(20);
    const int jfd = openPatchJournal(patchPath());
    bool ok = jfd >= 0;
    for (size_t done = 0; ok && done < journal.size();) {
        const ssize_t n = pwrite(jfd, journal.data() + done, journal.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ok && fdatasync(jfd) == 0;
    if (jfd >= 0)
        close(jfd);
    if (!ok) {
        // A full disk, say: the database's own room is allocated already,
        // so the value goes there as an appended record instead.
        trace::error(0xa0418, index_, errno);
        return false;
    }
    step(21);
    // 2. Mark the copy-in: from here on every holder of the lock finishes it.
    map_[JOURNAL_FLAG] = PATCH_FLAG;
    flush(0, 16);
    step(22);
    // 3. The changed bytes, then their pages to the disk.
    uint64_t total = 0;
    for (const auto& r : ranges)
        total += r.second;
    const uint64_t half = total / 2;
    uint64_t copied = 0;
    for (const auto& r : ranges) {
        // Step 23 falls half-way through the bytes.
        const bool split = copied <= half && half < copied + r.second;
        const uint32_t first = split ? static_cast<uint32_t>(half - copied) : r.second;
        memcpy(map_ + valueAt + r.first, now + r.first, first);
        if (split)
            step(23);
        memcpy(map_ + valueAt + r.first + first, now + r.first + first, r.second - first);
        copied += r.second;
    }
    const uint32_t from = ranges.front().first;
    flush(valueAt + from, ranges.back().first + ranges.back().second - from);
    step(24);
    // 4. Done. The cleared flag goes to the disk with the header's page
    // whenever that is written: until then a restart copies the same bytes
    // in again, which changes nothing (any later change of those bytes
    // writes a journal of its own first, or moves the record).
    map_[JOURNAL_FLAG] = 0;
    step(25);
    return true;
}

void BMCRelationalDB::replayPatch()
{
    ChangeCount counted(changes_);
    const std::string jpath = patchPath();
    std::vector<uint8_t> body;
    // A patch holds at most a record's bytes and a head per range.
    bool valid = readJournal(jpath, PATCH_MAGIC, PATCH_BODY_HEAD, 2ull * entry_.maxSize + PATCH_BODY_HEAD, body);
    // The ranges must lie within the record the journal names, and that
    // record must still be where it was (a compaction clears the flag).
    uint32_t at = 0, valueLength = 0, count = 0;
    if (valid) {
        at = getLE(body.data() + 32);
        valueLength = getLE(body.data() + 36);
        count = getLE(body.data() + 40);
        DbRecordHeader h{};
        memcpy(h.key, body.data(), 32);
        h.offset = at;
        h.valueLength = valueLength;
        if (!recordIsCurrent(h)) {
            // Rewritten since with another length (the flag's clearing had
            // not reached the disk): nothing of it to copy.
            trace::info(0xa041a, index_, static_cast<int>(at));
            count = 0;
        }
    }
    size_t pos = PATCH_BODY_HEAD;
    for (uint32_t k = 0; valid && k < count; ++k) {
        valid = pos + 8 <= body.size();
        if (!valid)
            break;
        const uint32_t off = getLE(body.data() + pos), len = getLE(body.data() + pos + 4);
        valid = uint64_t(off) + len <= valueLength && pos + 8 + len <= body.size();
        pos += 8 + (valid ? len : 0);
    }
    if (!valid) {
        // The flag is only set once the journal is on disk, so no byte of
        // the file was changed by it.
        trace::error(0xa0901, index_, EINVAL);
    } else {
        trace::info(0xa0419, index_, static_cast<int>(count));
        pos = PATCH_BODY_HEAD;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t off = getLE(body.data() + pos), len = getLE(body.data() + pos + 4);
            memcpy(map_ + at + 48 + off, body.data() + pos + 8, len);
            pos += 8 + len;
        }
        flush(at + 48, valueLength);
    }
    map_[JOURNAL_FLAG] = 0;
    flush(0, 16);
    if (valid && entry_.notify == 1 && signal_ != 0)
        notifySync();
}

} // namespace sp::sysobj
