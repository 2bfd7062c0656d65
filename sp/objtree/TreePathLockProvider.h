#pragma once
// Default lock provider of the component tree: a unit is locked together
// with its path to the root, in one lock area that all processes share
// (System V segment 0x540000).
//
// Rules: read locks share; a read lock on X conflicts with a write lock on
// X, on an ancestor of X or below X; a write lock on X conflicts with any
// lock on X, on an ancestor or below X. Waiting writers go before new
// readers of the unit and of the units above it, but a reader that has
// waited through READER_PATIENCE writer grants on its path becomes urgent:
// it no longer defers to waiting writers, and writers it conflicts with wait
// for it, so readers are never starved by a stream of writers. Locks of threads that
// ended (also by SIGKILL) are recovered by the next locker, and a waiting
// writer that ended leaves no marks behind.
//
// The journal is the truth of the area: a lock or a writer's wait exists
// from the moment its record is in use (the record's fields are written
// first, its in-use byte last) and the units' counters and entries follow
// from the records in use. A read that can be granted at once (no writer
// waits for or holds a unit it conflicts with) is taken without the area
// mutex: it is its journal record alone, with no counts or entries on the
// units, and its record's bit in the read masks of the units of its path,
// through which writers find it; the per-unit writer gates (writersHere,
// writersAtOrBelow) keep new ones out while a writer waits or holds. Blocked lockers sleep each on the wake word of
// its own wait slot; a release wakes only the sleepers whose lock can now be
// granted. The area mutex is handed over in the order of arrival, so a
// locker waits at it for at most one turn of each thread ahead of it and a
// reader cannot be passed there by writers that came after it.
// A thread that dies inside the area mutex may
// leave the units half-updated; the next thread to take the mutex finds it
// abandoned and rebuilds every unit from the journal before it goes on.

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "objtree/ComponentLockProvider.h"
#include "objtree/LockMemory.h"

namespace sp::sysobj {

// ---- lock area (process-shared; not a stored format) ----
namespace lockarea {

constexpr uint32_t MAGIC = 0x0EC00CE0u;
constexpr int JOURNAL_RECORDS = 128;
constexpr int UNIT_ENTRIES = 128;
constexpr int MAX_PATH_DEPTH = 16;
constexpr int WAIT_SLOTS = 128;
constexpr int READ_MASK_WORDS = JOURNAL_RECORDS / 32;
static_assert(JOURNAL_RECORDS % 32 == 0, "read masks are whole words");
// Layout of the area, kept in the header beside the magic: an area left by
// a build of another layout (same key, maybe the same size) is made afresh
// instead of being read with this one. A tag in the high half, the layout's
// number in the low half.
constexpr uint32_t LAYOUT = 0x4C590002u;
// Writer grants on its path that a waiting reader lets pass before it goes
// ahead of the next writer: one, so that readers and writers of a unit take
// turns while both wait (a read waits through the writers that hold its path
// when it comes and at most one granted after them).
constexpr uint32_t READER_PATIENCE = 1;

enum Kind : uint32_t {
    KIND_FREE = 0,
    KIND_READ = 1,        // read lock on this unit
    KIND_WRITE = 2,       // write lock on this unit
    KIND_SUB_READ = 3,    // read lock on this unit or below
    KIND_SUB_WRITE = 4,   // write lock on this unit or below
    KIND_WAIT = 5,        // a writer waiting for this unit or below
    KIND_FAST_READ = 6,   // a read granted at once: in the journal only
};

// One record per held lock (and per waiting writer), system-wide. Process
// and thread ids are kept whole: pid_max may exceed 32768.
//
// A record is taken by setting pid from 0 to the taker's process id (an
// atomic compare-and-swap, so that reads granted outside the area mutex can
// take one too) and is free again when pid is back at 0. Its fields are
// written between two steps of gen (odd while they change), then in use is
// set; a release clears in use first (compare-and-swap: one release per
// lock), then the fields, then pid. A record taken but not in use belongs
// to a process that is still filling or clearing it.
struct JournalRecord {
    uint8_t inUse;
    uint8_t kind;       // KIND_READ, KIND_WRITE, KIND_WAIT or KIND_FAST_READ
    uint8_t depth;      // entries of path
    uint8_t reserved;
    int32_t tid;
    int32_t pid;
    int32_t component;
    uint32_t gen;       // odd while the fields change
    int32_t path[MAX_PATH_DEPTH];  // the unit, its parent, ... the root
};
static_assert(sizeof(JournalRecord) == 20 + 4 * MAX_PATH_DEPTH, "journal record size");
static_assert(offsetof(JournalRecord, tid) == 4, "tid offset");
static_assert(offsetof(JournalRecord, pid) == 8, "pid offset");
static_assert(offsetof(JournalRecord, component) == 12, "component offset");
static_assert(offsetof(JournalRecord, gen) == 16, "gen offset");
static_assert(offsetof(JournalRecord, path) == 20, "path offset");

struct UnitEntry {
    int32_t pid;   // 0: free
    int32_t tid;
    uint32_t kind;
};
static_assert(sizeof(UnitEntry) == 12, "unit entry size");

struct Unit {
    uint16_t readers;
    uint16_t writer;
    uint16_t subReaders;
    uint16_t subWriters;
    uint16_t waiters;
    uint16_t used;  // entries in use, packed from the start
    uint16_t urgentReaders;     // urgent readers waiting for this unit
    uint16_t subUrgentReaders;  // urgent readers waiting for this unit or below
    UnitEntry entries[UNIT_ENTRIES];
    // Writers waiting for or holding this very unit, and this unit or one
    // below it: one for each writer's journal record (wait or write) in
    // use. A read is granted without the area mutex only while these are 0
    // on its path (below the unit: writers of it or of units above it; on
    // the unit: writers of it or below it). Read and changed atomically;
    // changed only under the area mutex.
    uint32_t writersHere;
    uint32_t writersAtOrBelow;
    // Reads granted without the area mutex, one bit per journal record:
    // those of this very unit (readsHere), and those of this unit or one
    // below it (readsAtOrBelow; not kept on the root, whose writer looks
    // over the journal instead). The record's taker sets its bits once the
    // record's path is written and before the record is in use; they stay
    // when the read ends, and the next taker that fills the record with
    // another path clears them before it rewrites the path (a thread that
    // reads the same unit again and again, with the same record, writes no
    // unit's line). So every such read in use has its bits on, and a bit
    // that is on lies on a unit that its record's path names and is changed
    // only by the record's taker. A writer looks at the bits of its path and
    // reads only the records they name; a bit whose record is not such a
    // read on its path costs it that look. Changed atomically, without the
    // area mutex; kept by the repair, which rebuilds the units from the
    // journal but knows nothing of these reads.
    uint32_t readsHere[READ_MASK_WORDS];
    uint32_t readsAtOrBelow[READ_MASK_WORDS];
};
static_assert(sizeof(Unit) == 24 + 12 * UNIT_ENTRIES + 8 * READ_MASK_WORDS, "unit size");
static_assert(offsetof(Unit, writersHere) == 16 + 12 * UNIT_ENTRIES, "writer gate offset");
static_assert(offsetof(Unit, readsHere) == 24 + 12 * UNIT_ENTRIES, "read mask offset");
static_assert(offsetof(Unit, waiters) == 8, "waiters offset");
static_assert(offsetof(Unit, entries) == 16, "entries offset");

// One per thread that sleeps for a lock, system-wide.
struct WaitSlot {
    uint32_t wake;     // wake word: bumped (and the sleeper woken) when it may go
    uint8_t inUse;
    uint8_t write;
    uint8_t depth;
    uint8_t urgent;    // a reader that goes before the next writer
    int32_t pid;
    int32_t tid;
    uint32_t passes;   // writer grants on its path while it waited
    uint32_t ticket;   // order of arrival among the sleepers
    int32_t path[MAX_PATH_DEPTH];
};
static_assert(sizeof(WaitSlot) == 24 + 4 * MAX_PATH_DEPTH, "wait slot size");

// Header; the mutex and condition variable take the platform's real sizes
// and alignment, and the units follow on an 8-byte boundary.
struct Header {
    uint32_t magic;          // written last by the process that set the area up
    int32_t initOwner;       // pid of the process setting the area up, 0 before
    uint32_t unitCount;
    uint32_t layout;         // LAYOUT; 0 in areas of the first layout
    JournalRecord journal[JOURNAL_RECORDS];
    pthread_mutex_t mutex;   // robust, process-shared
    pthread_cond_t cond;     // process-shared, monotonic clock
    uint32_t sleepers;       // wait slots in use
    uint32_t nextTicket;
    WaitSlot slots[WAIT_SLOTS];
};
static_assert(offsetof(Header, journal) == 16, "journal offset");
static_assert(offsetof(Header, mutex) == 16 + sizeof(JournalRecord) * JOURNAL_RECORDS, "mutex offset");
static_assert(offsetof(Header, cond) % alignof(pthread_cond_t) == 0, "cond alignment");
#if defined(__arm__) || (defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4)
static_assert(sizeof(pthread_mutex_t) == 24, "target mutex size");
static_assert(sizeof(pthread_cond_t) == 48, "target condition size");
static_assert(offsetof(Header, cond) == offsetof(Header, mutex) + 24, "target cond offset");
#endif

constexpr size_t unitsOffset()
{
    return (sizeof(Header) + 7u) & ~size_t(7);
}
constexpr size_t areaSize(unsigned units)
{
    return unitsOffset() + size_t(units) * sizeof(Unit);
}

} // namespace lockarea

class TreePathLockProvider : public ComponentLockProvider {
public:
    TreePathLockProvider();
    ~TreePathLockProvider() override;

    // Reads "sysobj.compo.shared" and "sysobj.compo.max" and maps the lock
    // area; throws SysobjException when no area can be had.
    void initialize() override;
    void readLock(Component* c) override;
    void readUnlock(Component* c) override;
    void writeLock(Component* c) override;
    void writeUnlock(Component* c) override;
    // One line per lock held system-wide.
    void write(std::ostream& out) override;
    // Initialises the mutex and condition variable and clears all units.
    void setup() override;

    lockarea::Unit* treeLock(Component* c);
    lockarea::Unit* treeLock(int componentId);

    // Locking by identifier path (the unit first, then its parent, up to the
    // root): what the Component forms do once they know the path.
    void lockPath(const std::vector<int>& path, bool write);
    // The same without waiting: false (and nothing held or marked) when the
    // lock is not free now.
    bool tryLockPath(const std::vector<int>& path, bool write);
    void unlockId(int componentId, bool write);

    // Lock-path entries this process holds (for tests and dumps).
    size_t lockPathCount();
    // The most writer grants on its path that one read lock of this process
    // let pass while it waited, since the last call (or since the provider
    // was made); the count starts again from zero.
    uint32_t takeMostWriterGrantsPassed() { return mostPasses_.exchange(0, std::memory_order_relaxed); }
    // The shared header (journal, mutex); null before initialize().
    lockarea::Header* header() { return area_; }
    int compoMax() const { return compoMax_; }

private:
    struct LockPath {
        int count = 0;
        std::vector<int> path;
    };

    class AreaGuard;

    std::vector<int> pathOf(Component* c);
    void checkId(int id, const char* function) const;
    void initArea();
    bool recover(const std::vector<int>* only = nullptr);
    int journalAfterScan(int pid, int component);
    bool freeDeadClaim(lockarea::JournalRecord& r);
    bool roomAfterScan(const std::vector<int>& path, int extraOnFirst);
    void repair();
    void addMarks(uint32_t kind, const int* path, size_t depth, int pid, int tid);
    bool idsValid(const int* ids, int count) const;
    void fillRecord(lockarea::JournalRecord& r, uint8_t kind, int tid, const std::vector<int>& path);
    void freeRecord(lockarea::JournalRecord& r);
    static void unclaimRecord(lockarea::JournalRecord& r);
    int claimJournal(int pid, int component);
    bool snapshot(int j, lockarea::JournalRecord& out) const;
    void changeWriterGate(const int32_t* path, size_t depth, int delta);
    void rebuildWriterGates();
    bool readGateOpen(const int* path, size_t depth) const;
    bool fastReadIn(const std::vector<int>& path, int x, bool report) const;
    void markFastRead(const int32_t* path, size_t depth, int record, bool on);
    void clearFastReadMarks(const lockarea::JournalRecord& r);
    void rebuildFastReadMarks();
    bool areaMatches() const;
    bool tryFastRead(const std::vector<int>& path, int pid, int tid, bool& backedOut);
    bool releaseFastRead(int x);
    bool releaseOtherThreadsFastRead(int x, int pid);
    void releaseLocked(const std::vector<int>& path, bool write, int pid, int tid);
    void clearWaitMarks(const std::vector<int>& path, int pid, int tid);
    bool tryRead(int x, const std::vector<int>& path, bool report);
    bool tryWrite(int x, const std::vector<int>& path, bool report);
    bool tryWriteOnUnits(int x, const std::vector<int>& path, bool report);
    int findJournal(int kind, int pid, int tid, int component) const;
    bool addEntry(lockarea::Unit& u, int pid, int tid, uint32_t kind);
    bool removeEntry(lockarea::Unit& u, int pid, int tid, uint32_t kind);
    bool roomFor(const std::vector<int>& path, int extraOnFirst, bool report);
    void adjustCount(int id, const std::vector<int>& path, int delta);
    void initSync(bool clearUnits);
    int takeSlot(bool write, int pid, int tid, const std::vector<int>& path);
    void freeSlot(int s);
    void markUrgent(lockarea::WaitSlot& w, int delta);
    bool slotMayGo(const lockarea::WaitSlot& w);
    bool readerMayGo(int x, const std::vector<int>& path, bool urgent, bool report);
    bool writerMayGo(int x, const std::vector<int>& path, bool report);
    void countWriterGrant(const std::vector<int>& path);
    void wakeReady();
    void notePasses(uint32_t passes);
    void sleepInSlot(int s);
    void lockPathImpl(const std::vector<int>& path, bool write, bool wait, bool& granted);
    lockarea::Unit& unit(int id);
    const lockarea::Unit& unit(int id) const;

    int compoMax_;
    std::unique_ptr<LockMemory> memory_;
    lockarea::Header* area_;
    unsigned char* units_;
    std::mutex pathsMutex_;
    std::map<int, LockPath> paths_;
    std::atomic<uint32_t> mostPasses_{0};
    uint64_t lastFullScanMs_ = 0;  // under the area mutex
};

} // namespace sp::sysobj
