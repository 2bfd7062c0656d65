#include "objtree/TreePathLockProvider.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>

#include "objtree/Component.h"
#include "objtree/SysobjException.h"
#include "objtree/TreeTrace.h"
#include "platform/Clock.h"

// The reads granted without the area mutex order their journal record and the
// writers' gates with fences; the thread sanitizer does not model fences and
// GCC warns of them there. The accesses themselves are atomic, so the
// sanitizer still sees no plain data race.
#if defined(__SANITIZE_THREAD__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

namespace sp::sysobj {

using namespace lockarea;

namespace {

constexpr const char* SOURCE = "TreePathLockProvider";
// How long a waiter sleeps before it looks for dead holders again, and how
// long a process waits for another one to finish setting the area up
// (system milliseconds).
constexpr uint64_t RECHECK_MS = 1000;
// How often a process looks over the whole journal for dead holders that no
// request of its own has met. Real time, not the system clock: it bounds
// the cost of the look, and a scaled clock would make it run at every call.
constexpr std::chrono::milliseconds FULL_SCAN_INTERVAL{1000};

uint64_t realMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
constexpr int INIT_WAIT_ROUNDS = 10000;

bool threadAlive(int pid, int tid)
{
    if (pid <= 0 || tid <= 0)
        return false;
    if (::syscall(SYS_tgkill, pid, tid, 0) == 0)
        return true;
    return errno == EPERM;
}

bool processAlive(int pid)
{
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) == 0)
        return true;
    return errno == EPERM;
}

// Takes the area mutex; true when its last holder died holding it, so that
// the area may be half-updated.
bool lockMutex(pthread_mutex_t* m)
{
    int r = pthread_mutex_lock(m);
    if (r == EOWNERDEAD)
        return true;
    if (r != 0) {
        trace::error(0x40213, r, 0);
        throwSysobjErrno(SOURCE, "lock", __LINE__, r);
    }
    return false;
}

} // namespace

class TreePathLockProvider::AreaGuard {
public:
    explicit AreaGuard(TreePathLockProvider& p) : h_(p.area_)
    {
        if (lockMutex(&h_->mutex)) {
            p.repair();
            pthread_mutex_consistent(&h_->mutex);
        }
    }
    ~AreaGuard() { pthread_mutex_unlock(&h_->mutex); }
    AreaGuard(const AreaGuard&) = delete;
    AreaGuard& operator=(const AreaGuard&) = delete;

private:
    Header* h_;
};

TreePathLockProvider::TreePathLockProvider() : compoMax_(0), area_(nullptr), units_(nullptr) {}

TreePathLockProvider::~TreePathLockProvider() = default;

void TreePathLockProvider::initialize()
{
    const bool shared = configuration_.getProperty("sysobj.compo.shared") == "enable";
    const std::string maxText = configuration_.getProperty("sysobj.compo.max");
    long max = strtol(maxText.c_str(), nullptr, 10);
    if (max <= 0 || max > 1000000) {
        trace::error(0x40214, static_cast<int>(max), 0);
        throwSysobj(SOURCE, "initialize", __LINE__, "invalid sysobj.compo.max");
    }
    compoMax_ = static_cast<int>(max);
    memory_ = std::make_unique<LockMemory>(shared);
    void* p = memory_->get(static_cast<unsigned>(areaSize(static_cast<unsigned>(compoMax_))));
    if (!p) {
        // A segment of another size (another sysobj.compo.max) is in use.
        trace::error(0x40215, compoMax_, 0);
        memory_.reset();
        throwSysobj(SOURCE, "initialize", __LINE__, "lock area is unavailable.");
    }
    area_ = static_cast<Header*>(p);
    units_ = static_cast<unsigned char*>(p) + unitsOffset();
    initArea();
}

void TreePathLockProvider::initArea()
{
    const int me = static_cast<int>(::getpid());
    for (int round = 0; round < INIT_WAIT_ROUNDS; ++round) {
        if (__atomic_load_n(&area_->magic, __ATOMIC_ACQUIRE) == MAGIC) {
            if (areaMatches())
                return;
            // Set up by a build of another layout (or for another number
            // of units in the same size): not to be read with this one.
            trace::error(0x40222, static_cast<int>(area_->layout), static_cast<int>(area_->unitCount));
            if (memory_->othersAttached()) {
                memory_.reset();
                area_ = nullptr;
                units_ = nullptr;
                throwSysobj(SOURCE, "initialize", __LINE__, "lock area is unavailable.");
            }
            // Nobody uses it any more: made afresh below, as one whose
            // setting up was left half-way.
            __atomic_store_n(&area_->initOwner, me, __ATOMIC_RELEASE);
            __atomic_store_n(&area_->magic, 0u, __ATOMIC_RELEASE);
            continue;
        }
        int owner = __atomic_load_n(&area_->initOwner, __ATOMIC_ACQUIRE);
        // Nobody sets the area up yet, or the process that began died (or
        // it was this very process, which failed half-way): take it over.
        if (owner == 0 || owner == me || !processAlive(owner)) {
            if (__atomic_compare_exchange_n(&area_->initOwner, &owner, me, false, __ATOMIC_ACQ_REL,
                                            __ATOMIC_ACQUIRE)) {
                // A segment made just now comes zero-filled from the system;
                // one left half set up by a process that died does not.
                if (!memory_->fresh()) {
                    unsigned char* from = reinterpret_cast<unsigned char*>(&area_->unitCount);
                    memset(from, 0, areaSize(static_cast<unsigned>(compoMax_)) -
                                        static_cast<size_t>(from - reinterpret_cast<unsigned char*>(area_)));
                }
                area_->unitCount = static_cast<uint32_t>(compoMax_);
                area_->layout = LAYOUT;
                initSync(false);
                __atomic_store_n(&area_->magic, MAGIC, __ATOMIC_RELEASE);
                return;
            }
            continue;
        }
        sp::platform::clock::sleepMs(1);
    }
    trace::error(0x40216, 0, 0);
    throwSysobj(SOURCE, "initialize", __LINE__, "lock area is not initialised.");
}

bool TreePathLockProvider::areaMatches() const
{
    return area_->layout == LAYOUT && area_->unitCount == static_cast<uint32_t>(compoMax_);
}

void TreePathLockProvider::setup()
{
    if (!area_)
        return;
    initSync(true);
    // The journal stays, and with it the reads granted without the mutex.
    rebuildFastReadMarks();
}

void TreePathLockProvider::initSync(bool clearUnits)
{
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    // Handed over in the order of arrival: the kernel gives a released
    // mutex to the thread that has waited longest, so a locker that keeps
    // running cannot take it again before a woken sleeper (a reader at the
    // door would otherwise let writers pass it there without end, before it
    // is counted as waiting). Uncontended, it is still taken and released
    // without a system call. A system without priority inheritance gets
    // the plain robust mutex.
    pthread_mutexattr_setprotocol(&ma, PTHREAD_PRIO_INHERIT);
    int r = pthread_mutex_init(&area_->mutex, &ma);
    if (r != 0) {
        trace::error(0x4021f, r, 0);
        pthread_mutexattr_setprotocol(&ma, PTHREAD_PRIO_NONE);
        pthread_mutex_init(&area_->mutex, &ma);
    }
    pthread_mutexattr_destroy(&ma);
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_cond_init(&area_->cond, &ca);
    pthread_condattr_destroy(&ca);
    if (clearUnits) {
        memset(units_, 0, size_t(compoMax_) * sizeof(Unit));
        memset(area_->slots, 0, sizeof area_->slots);
        area_->sleepers = 0;
    }
}

Unit& TreePathLockProvider::unit(int id)
{
    return *reinterpret_cast<Unit*>(units_ + size_t(id) * sizeof(Unit));
}

const Unit& TreePathLockProvider::unit(int id) const
{
    return *reinterpret_cast<const Unit*>(units_ + size_t(id) * sizeof(Unit));
}

Unit* TreePathLockProvider::treeLock(int componentId)
{
    if (!area_ || componentId < 0 || componentId >= compoMax_)
        return nullptr;
    return &unit(componentId);
}

Unit* TreePathLockProvider::treeLock(Component* c)
{
    return c ? treeLock(c->getComponentId()) : nullptr;
}

void TreePathLockProvider::checkId(int id, const char* function) const
{
    if (!area_) {
        trace::error(0x40217, id, 0);
        throwSysobj(SOURCE, function, __LINE__, "lock provider is not initialised.");
    }
    if (id < 0 || id >= compoMax_) {
        trace::error(0x40218, id, compoMax_);
        throwSysobj(SOURCE, function, __LINE__, "invalid component id.");
    }
}

std::vector<int> TreePathLockProvider::pathOf(Component* c)
{
    if (!c) {
        trace::error(0x40219, 0, 0);
        throwSysobj(SOURCE, "pathOf", __LINE__, "null component.");
    }
    const int id = c->getComponentId();
    {
        std::lock_guard<std::mutex> g(pathsMutex_);
        auto it = paths_.find(id);
        if (it != paths_.end() && it->second.count > 0)
            return it->second.path;
    }
    std::vector<int> path;
    for (Component* cur = c; cur; cur = cur->getParent()) {
        if (path.size() >= size_t(MAX_PATH_DEPTH)) {
            trace::error(0x4021a, id, MAX_PATH_DEPTH);
            throwSysobj(SOURCE, "pathOf", __LINE__, "tree path too deep.");
        }
        path.push_back(cur->getComponentId());
    }
    return path;
}

void TreePathLockProvider::adjustCount(int id, const std::vector<int>& path, int delta)
{
    std::lock_guard<std::mutex> g(pathsMutex_);
    if (delta > 0) {
        LockPath& lp = paths_[id];
        if (lp.count == 0)
            lp.path = path;
        lp.count += delta;
        return;
    }
    auto it = paths_.find(id);
    if (it == paths_.end())
        return;
    it->second.count += delta;
    if (it->second.count <= 0)
        paths_.erase(it);
}

void TreePathLockProvider::notePasses(uint32_t passes)
{
    uint32_t seen = mostPasses_.load(std::memory_order_relaxed);
    while (passes > seen && !mostPasses_.compare_exchange_weak(seen, passes, std::memory_order_relaxed)) {
    }
}

size_t TreePathLockProvider::lockPathCount()
{
    std::lock_guard<std::mutex> g(pathsMutex_);
    return paths_.size();
}

// Takes a free journal record for the process (see JournalRecord) to lock
// `component`; -1 when all are taken. Safe with or without the area mutex.
// A thread looks first at the record it last took for the same component:
// that one still names the component's path and keeps its read marks (see
// Unit), so a thread that locks a few units in turn, one inside another,
// does not move marks from unit to unit at every lock. Then where it found a
// free record last (mostly free again: a thread's locks come and go), so the
// look does not grow with the records that others hold; its first look
// starts at a place of its own, so that readers of several processes do not
// all fight over the first free record's cache line.
int TreePathLockProvider::claimJournal(int pid, int component)
{
    constexpr int TAKEN = 8;
    struct Taken {
        const void* area;
        int component;
        int record;
    };
    // One thread-local object: each one costs a look-up in a shared library.
    struct Claims {
        Taken taken[TAKEN];
        unsigned nextTaken;
        int lastClaimed;
    };
    thread_local Claims claims = {{}, 0, -1};
    Taken* const taken = claims.taken;
    unsigned& nextTaken = claims.nextTaken;
    int& lastClaimed = claims.lastClaimed;
    auto claim = [this, pid](int j) {
        JournalRecord& r = area_->journal[j];
        int32_t none = 0;
        return __atomic_load_n(&r.pid, __ATOMIC_RELAXED) == 0 &&
               __atomic_compare_exchange_n(&r.pid, &none, pid, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
    };
    int slot = -1;
    for (int t = 0; t < TAKEN; ++t)
        if (taken[t].area == area_ && taken[t].component == component) {
            slot = t;
            if (claim(taken[t].record))
                return taken[t].record;
            break;
        }
    const unsigned start =
        lastClaimed >= 0 ? static_cast<unsigned>(lastClaimed) : static_cast<unsigned>(trace::tid()) * 13u;
    for (int k = 0; k < JOURNAL_RECORDS; ++k) {
        const int j = static_cast<int>((start + unsigned(k)) % unsigned(JOURNAL_RECORDS));
        if (claim(j)) {
            lastClaimed = j;
            if (slot < 0)
                slot = static_cast<int>(nextTaken++ % unsigned(TAKEN));
            taken[slot] = Taken{area_, component, j};
            return j;
        }
    }
    return -1;
}

// A consistent copy of record j when it is in use; false when it is not in
// use or changed while it was read (its taker is alive then).
bool TreePathLockProvider::snapshot(int j, JournalRecord& out) const
{
    const JournalRecord& r = area_->journal[j];
    const uint32_t gen = __atomic_load_n(&r.gen, __ATOMIC_ACQUIRE);
    if ((gen & 1u) != 0 || !__atomic_load_n(&r.inUse, __ATOMIC_ACQUIRE))
        return false;
    out.inUse = 1;
    out.kind = __atomic_load_n(&r.kind, __ATOMIC_RELAXED);
    out.depth = __atomic_load_n(&r.depth, __ATOMIC_RELAXED);
    out.tid = __atomic_load_n(&r.tid, __ATOMIC_RELAXED);
    out.pid = __atomic_load_n(&r.pid, __ATOMIC_RELAXED);
    out.component = __atomic_load_n(&r.component, __ATOMIC_RELAXED);
    for (int i = 0; i < MAX_PATH_DEPTH; ++i)
        out.path[i] = __atomic_load_n(&r.path[i], __ATOMIC_RELAXED);
    out.gen = gen;
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return __atomic_load_n(&r.gen, __ATOMIC_RELAXED) == gen;
}

// Counts a writer's record (delta 1) or its end (-1) on the gates of its
// path. Under the area mutex.
void TreePathLockProvider::changeWriterGate(const int32_t* path, size_t depth, int delta)
{
    if (depth == 0 || depth > size_t(MAX_PATH_DEPTH) || !idsValid(path, static_cast<int>(depth)))
        return;
    auto step = [delta](uint32_t* v) {
        if (delta > 0)
            __atomic_add_fetch(v, 1u, __ATOMIC_RELAXED);
        else if (__atomic_load_n(v, __ATOMIC_RELAXED) > 0)
            __atomic_sub_fetch(v, 1u, __ATOMIC_RELAXED);
    };
    step(&unit(path[0]).writersHere);
    for (size_t i = 0; i < depth; ++i)
        step(&unit(path[i]).writersAtOrBelow);
}

// Sets every unit's gates from the writers' records in use (after the units
// were rebuilt). Each gate is stored once with its final value, so a read
// on its way outside the mutex never sees a writer's gate open meanwhile.
void TreePathLockProvider::rebuildWriterGates()
{
    std::vector<uint32_t> here(size_t(compoMax_), 0), below(size_t(compoMax_), 0);
    for (int j = 0; j < JOURNAL_RECORDS; ++j) {
        JournalRecord r;
        if (!snapshot(j, r) || (r.kind != KIND_WAIT && r.kind != KIND_WRITE))
            continue;
        if (r.depth == 0 || r.depth > MAX_PATH_DEPTH || !idsValid(r.path, r.depth))
            continue;
        ++here[size_t(r.path[0])];
        for (int i = 0; i < r.depth; ++i)
            ++below[size_t(r.path[i])];
    }
    for (int id = 0; id < compoMax_; ++id) {
        __atomic_store_n(&unit(id).writersHere, here[size_t(id)], __ATOMIC_RELAXED);
        __atomic_store_n(&unit(id).writersAtOrBelow, below[size_t(id)], __ATOMIC_RELAXED);
    }
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

// No writer waits for or holds a unit that a read of the path conflicts
// with: the unit itself or one below it, or a unit above it.
bool TreePathLockProvider::readGateOpen(const int* path, size_t depth) const
{
    const Unit& u = unit(path[0]);
    if (__atomic_load_n(&u.writersAtOrBelow, __ATOMIC_RELAXED) != 0)
        return false;
    for (size_t i = 1; i < depth; ++i) {
        const Unit& a = unit(path[i]);
        if (__atomic_load_n(&a.writersHere, __ATOMIC_RELAXED) != 0)
            return false;
    }
    return true;
}

int TreePathLockProvider::findJournal(int kind, int pid, int tid, int component) const
{
    for (int j = 0; j < JOURNAL_RECORDS; ++j) {
        const JournalRecord& r = area_->journal[j];
        if (r.inUse && r.kind == kind && r.pid == pid && r.tid == tid && r.component == component)
            return j;
    }
    return -1;
}

bool TreePathLockProvider::addEntry(Unit& u, int pid, int tid, uint32_t kind)
{
    if (u.used >= UNIT_ENTRIES)
        return false;
    u.entries[u.used] = UnitEntry{pid, tid, kind};
    ++u.used;
    return true;
}

bool TreePathLockProvider::removeEntry(Unit& u, int pid, int tid, uint32_t kind)
{
    for (int i = static_cast<int>(u.used) - 1; i >= 0; --i) {
        const UnitEntry& e = u.entries[i];
        if (e.pid == pid && e.tid == tid && e.kind == kind) {
            for (int k = i; k + 1 < u.used; ++k)
                u.entries[k] = u.entries[k + 1];
            --u.used;
            u.entries[u.used] = UnitEntry{0, 0, 0};
            return true;
        }
    }
    return false;
}

bool TreePathLockProvider::roomFor(const std::vector<int>& path, int extraOnFirst, bool report)
{
    for (size_t i = 0; i < path.size(); ++i) {
        Unit& u = unit(path[i]);
        int need = 1 + (i == 0 ? extraOnFirst : 0);
        if (u.used + need > UNIT_ENTRIES) {
            if (!report)
                return false;
            for (int k = 0; k < u.used; ++k)
                trace::words(SP_TRACE_LEVEL_INFO, 0x4020e, trace::pid(), trace::tid(), path[i], k,
                             u.entries[k].pid, u.entries[k].tid, static_cast<int>(u.entries[k].kind), 0);
            trace::error(0x4020d, path[i], 0);
            return false;
        }
    }
    return true;
}

bool TreePathLockProvider::tryRead(int x, const std::vector<int>& path, bool report)
{
    for (int id : path) {
        Unit& u = unit(id);
        if (u.writer) {
            if (report)
                for (int k = 0; k < u.used; ++k)
                    if (u.entries[k].kind == KIND_WRITE)
                        trace::info8(0x40207, x, k, u.entries[k].pid, u.entries[k].tid);
            return false;
        }
    }
    Unit& ux = unit(x);
    if (ux.subWriters) {
        if (report)
            for (int k = 0; k < ux.used; ++k)
                if (ux.entries[k].kind == KIND_SUB_WRITE)
                    trace::info8(0x40208, x, k, ux.entries[k].pid, ux.entries[k].tid);
        return false;
    }
    return true;
}

bool TreePathLockProvider::tryWrite(int x, const std::vector<int>& path, bool report)
{
    if (!tryWriteOnUnits(x, path, report))
        return false;
    // Reads granted without the area mutex are in the journal only.
    return !fastReadIn(path, x, report);
}

bool TreePathLockProvider::tryWriteOnUnits(int x, const std::vector<int>& path, bool report)
{
    for (int id : path) {
        Unit& u = unit(id);
        if (u.readers || u.writer) {
            if (report)
                for (int k = 0; k < u.used; ++k) {
                    if (u.entries[k].kind == KIND_READ)
                        trace::info8(0x40209, x, k, u.entries[k].pid, u.entries[k].tid);
                    else if (u.entries[k].kind == KIND_WRITE)
                        trace::info8(0x4020a, x, k, u.entries[k].pid, u.entries[k].tid);
                }
            return false;
        }
    }
    Unit& ux = unit(x);
    if (ux.subReaders || ux.subWriters) {
        if (report)
            for (int k = 0; k < ux.used; ++k) {
                if (ux.entries[k].kind == KIND_SUB_READ)
                    trace::info8(0x4020b, x, k, ux.entries[k].pid, ux.entries[k].tid);
                else if (ux.entries[k].kind == KIND_SUB_WRITE)
                    trace::info8(0x4020c, x, k, ux.entries[k].pid, ux.entries[k].tid);
            }
        return false;
    }
    return true;
}

namespace {

bool conflicts(const int* a, size_t na, const int* b, size_t nb)
{
    for (size_t i = 0; i < nb; ++i)
        if (b[i] == a[0])
            return true;
    for (size_t i = 0; i < na; ++i)
        if (a[i] == b[0])
            return true;
    return false;
}

void wakeWord(uint32_t* word)
{
    __atomic_add_fetch(word, 1, __ATOMIC_RELEASE);
    ::syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

} // namespace

int TreePathLockProvider::takeSlot(bool write, int pid, int tid, const std::vector<int>& path)
{
    for (int s = 0; s < WAIT_SLOTS; ++s) {
        WaitSlot& w = area_->slots[s];
        if (w.inUse)
            continue;
        w.write = write ? 1 : 0;
        w.depth = static_cast<uint8_t>(path.size());
        w.urgent = 0;
        w.pid = pid;
        w.tid = tid;
        w.passes = 0;
        w.ticket = area_->nextTicket++;
        for (size_t i = 0; i < size_t(MAX_PATH_DEPTH); ++i)
            w.path[i] = i < path.size() ? path[i] : -1;
        w.inUse = 1;
        ++area_->sleepers;
        return s;
    }
    return -1;
}

void TreePathLockProvider::markUrgent(WaitSlot& w, int delta)
{
    const int depth = w.depth > MAX_PATH_DEPTH ? MAX_PATH_DEPTH : w.depth;
    if (!idsValid(w.path, depth))
        return;
    auto step = [delta](uint16_t& v) { v = static_cast<uint16_t>(delta > 0 ? v + 1 : (v > 0 ? v - 1 : 0)); };
    step(unit(w.path[0]).urgentReaders);
    for (int i = 0; i < depth; ++i)
        step(unit(w.path[i]).subUrgentReaders);
}

void TreePathLockProvider::freeSlot(int s)
{
    WaitSlot& w = area_->slots[s];
    if (!w.inUse)
        return;
    if (w.urgent)
        markUrgent(w, -1);
    w.inUse = 0;
    w.urgent = 0;
    if (area_->sleepers > 0)
        --area_->sleepers;
}

bool TreePathLockProvider::readerMayGo(int x, const std::vector<int>& path, bool urgent, bool report)
{
    return (urgent || unit(x).waiters == 0) && tryRead(x, path, report);
}

bool TreePathLockProvider::writerMayGo(int x, const std::vector<int>& path, bool report)
{
    if (!tryWrite(x, path, report))
        return false;
    // An urgent reader at or below this unit, or above it, goes first.
    if (unit(x).subUrgentReaders != 0)
        return false;
    for (int id : path)
        if (unit(id).urgentReaders != 0)
            return false;
    return true;
}

bool TreePathLockProvider::slotMayGo(const WaitSlot& w)
{
    const int depth = w.depth > MAX_PATH_DEPTH ? MAX_PATH_DEPTH : w.depth;
    if (!idsValid(w.path, depth))
        return true;  // let it run into the checks of its own call
    std::vector<int> path(w.path, w.path + depth);
    return w.write ? writerMayGo(path[0], path, false) : readerMayGo(path[0], path, w.urgent != 0, false);
}

// A writer was granted: readers it held back count one more grant that
// passed them; one that has let enough pass goes before the next writer.
// Grants that pass a reader already urgent are counted too: there should be
// none, and the count is what shows it.
void TreePathLockProvider::countWriterGrant(const std::vector<int>& path)
{
    if (area_->sleepers == 0)
        return;
    for (int s = 0; s < WAIT_SLOTS; ++s) {
        WaitSlot& w = area_->slots[s];
        if (!w.inUse || w.write)
            continue;
        const size_t depth = w.depth > MAX_PATH_DEPTH ? MAX_PATH_DEPTH : w.depth;
        if (depth == 0 || !conflicts(w.path, depth, path.data(), path.size()))
            continue;
        ++w.passes;
        if (w.urgent) {
            trace::error(0x40220, w.path[0], static_cast<int>(w.passes));
            continue;
        }
        if (w.passes >= READER_PATIENCE) {
            w.urgent = 1;
            markUrgent(w, +1);
            trace::info(0x4021e, w.path[0], static_cast<int>(w.passes));
        }
    }
}

// Wakes the sleepers whose lock can be granted now: every such reader, and
// among writers that would block each other the one that came first.
void TreePathLockProvider::wakeReady()
{
    if (area_->sleepers == 0)
        return;
    int writers[WAIT_SLOTS];
    int nWriters = 0;
    for (int s = 0; s < WAIT_SLOTS; ++s) {
        WaitSlot& w = area_->slots[s];
        if (!w.inUse || !slotMayGo(w))
            continue;
        if (w.write)
            writers[nWriters++] = s;
        else
            wakeWord(&w.wake);
    }
    int chosen[WAIT_SLOTS];
    int nChosen = 0;
    while (nWriters > 0) {
        int best = 0;
        for (int i = 1; i < nWriters; ++i)
            if (static_cast<int32_t>(area_->slots[writers[i]].ticket - area_->slots[writers[best]].ticket) < 0)
                best = i;
        WaitSlot& w = area_->slots[writers[best]];
        writers[best] = writers[--nWriters];
        bool clash = false;
        for (int c = 0; c < nChosen && !clash; ++c) {
            const WaitSlot& o = area_->slots[chosen[c]];
            clash = conflicts(w.path, w.depth, o.path, o.depth);
        }
        if (clash)
            continue;
        chosen[nChosen++] = static_cast<int>(&w - area_->slots);
        wakeWord(&w.wake);
    }
}

// Sleeps (area mutex released) until woken through the slot, or for the
// recheck time, after which dead holders are looked for again. Without a
// slot (all in use) it sleeps one millisecond and tries again.
void TreePathLockProvider::sleepInSlot(int s)
{
    if (s < 0) {
        pthread_mutex_unlock(&area_->mutex);
        sp::platform::clock::sleepMs(1);
    } else {
        WaitSlot& w = area_->slots[s];
        const uint32_t seen = __atomic_load_n(&w.wake, __ATOMIC_ACQUIRE);
        pthread_mutex_unlock(&area_->mutex);
        struct timespec dl = sp::platform::clock::monotonicDeadline(RECHECK_MS);
        long r = ::syscall(SYS_futex, &w.wake, FUTEX_WAIT_BITSET, seen, &dl, nullptr, FUTEX_BITSET_MATCH_ANY);
        if (r != 0 && errno == ETIMEDOUT) {
            if (lockMutex(&area_->mutex)) {
                repair();
                pthread_mutex_consistent(&area_->mutex);
            }
            // A holder may have died since: nobody else may come to recover it.
            recover();
            return;
        }
    }
    if (lockMutex(&area_->mutex)) {
        repair();
        pthread_mutex_consistent(&area_->mutex);
        recover();
    }
}

void TreePathLockProvider::clearWaitMarks(const std::vector<int>& path, int pid, int tid)
{
    for (int id : path) {
        Unit& u = unit(id);
        // Every mark is a count and an entry together (room for the entry
        // is made sure of before the count goes up): a mark that is not
        // there leaves the other writers' counts alone.
        if (removeEntry(u, pid, tid, KIND_WAIT) && u.waiters > 0)
            --u.waiters;
    }
}

// Fills a record taken with claimJournal and puts it in use. A writer's
// record closes the read gates of its path first; the closing fence orders
// the record (or gate) before whatever the caller reads next, so that a
// writer and a read granted without the area mutex always see each other.
void TreePathLockProvider::fillRecord(JournalRecord& r, uint8_t kind, int tid, const std::vector<int>& path)
{
    // The record's read marks stay on the units of the path it names (see
    // Unit): taken off before it names another path. Its path is written
    // whole, ended by -1 (only a taker that died half-way leaves another,
    // after it took the marks off), so the same ids and the same end are
    // the same path.
    const size_t same = path.size() < size_t(MAX_PATH_DEPTH) ? path.size() + 1 : path.size();
    for (size_t i = 0; i < same; ++i)
        if (__atomic_load_n(&r.path[i], __ATOMIC_RELAXED) != (i < path.size() ? path[i] : -1)) {
            clearFastReadMarks(r);
            break;
        }
    const uint32_t gen = __atomic_load_n(&r.gen, __ATOMIC_RELAXED) | 1u;
    __atomic_store_n(&r.gen, gen, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(&r.kind, kind, __ATOMIC_RELAXED);
    __atomic_store_n(&r.depth, static_cast<uint8_t>(path.size()), __ATOMIC_RELAXED);
    __atomic_store_n(&r.reserved, uint8_t(0), __ATOMIC_RELAXED);
    __atomic_store_n(&r.tid, tid, __ATOMIC_RELAXED);
    __atomic_store_n(&r.component, path[0], __ATOMIC_RELAXED);
    for (size_t i = 0; i < size_t(MAX_PATH_DEPTH); ++i)
        __atomic_store_n(&r.path[i], i < path.size() ? path[i] : -1, __ATOMIC_RELAXED);
    __atomic_store_n(&r.gen, gen + 1, __ATOMIC_RELEASE);
    if (kind == KIND_WAIT || kind == KIND_WRITE)
        changeWriterGate(r.path, path.size(), +1);
    else if (kind == KIND_FAST_READ)
        markFastRead(r.path, path.size(), static_cast<int>(&r - area_->journal), true);
    // In use last: a thread that dies before this store leaves no record
    // (and a gate it closed is set right by the repair that follows).
    __atomic_store_n(&r.inUse, 1, __ATOMIC_RELEASE);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

// Releases a record in use (a writer's opens its read gates again) and
// gives it back; a record taken but never put in use is only given back.
void TreePathLockProvider::freeRecord(JournalRecord& r)
{
    uint8_t one = 1;
    if (__atomic_compare_exchange_n(&r.inUse, &one, uint8_t(0), false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
        const uint8_t kind = __atomic_load_n(&r.kind, __ATOMIC_RELAXED);
        if (kind == KIND_WAIT || kind == KIND_WRITE)
            changeWriterGate(r.path, r.depth, -1);
    }
    unclaimRecord(r);
}

void TreePathLockProvider::unclaimRecord(JournalRecord& r)
{
    const uint32_t gen = __atomic_load_n(&r.gen, __ATOMIC_RELAXED) | 1u;
    __atomic_store_n(&r.gen, gen, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(&r.kind, uint8_t(0), __ATOMIC_RELAXED);
    __atomic_store_n(&r.depth, uint8_t(0), __ATOMIC_RELAXED);
    __atomic_store_n(&r.tid, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&r.component, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&r.gen, gen + 1, __ATOMIC_RELEASE);
    __atomic_store_n(&r.pid, 0, __ATOMIC_RELEASE);
}

namespace {

// The calling thread's reads granted without the area mutex.
struct FastHold {
    const void* area;
    int pid;        // a child made by fork holds none of its parent's reads
    int component;
    int record;
    uint32_t gen;
};

std::vector<FastHold>& fastHolds()
{
    thread_local std::vector<FastHold> holds;
    return holds;
}

} // namespace

// Sets (on) or clears the bit of journal record `record` in the read masks
// of the path's units: its unit's readsHere, and readsAtOrBelow of every
// unit of the path but the root. Every read of the tree would mark the
// root's, each one writing the same line; a write of the root looks over
// the journal instead (fastReadIn).
void TreePathLockProvider::markFastRead(const int32_t* path, size_t depth, int record, bool on)
{
    const size_t w = size_t(record) / 32u;
    const uint32_t bit = 1u << (unsigned(record) % 32u);
    for (size_t i = 0; i < depth; ++i) {
        const int id = path[i];
        if (id < 0 || id >= compoMax_)
            continue;
        Unit& u = unit(id);
        // Only the record's holder changes its bit, so a bit it reads as
        // set (or clear) is; a unit's line is written only when the bit
        // changes, and readers that read the same units again and again
        // write none of them.
        if (on) {
            if (i == 0 && (__atomic_load_n(&u.readsHere[w], __ATOMIC_RELAXED) & bit) == 0)
                __atomic_fetch_or(&u.readsHere[w], bit, __ATOMIC_RELAXED);
            if (i + 1 < depth && (__atomic_load_n(&u.readsAtOrBelow[w], __ATOMIC_RELAXED) & bit) == 0)
                __atomic_fetch_or(&u.readsAtOrBelow[w], bit, __ATOMIC_RELAXED);
        } else {
            for (uint32_t* word : {&u.readsHere[w], &u.readsAtOrBelow[w]})
                if ((__atomic_load_n(word, __ATOMIC_RELAXED) & bit) != 0)
                    __atomic_fetch_and(word, ~bit, __ATOMIC_RELAXED);
        }
    }
}

// Clears the bits of record r, taken by the caller, from every unit its
// path fields name (a bit of r is on nowhere else, and clearing one that
// is off changes nothing).
void TreePathLockProvider::clearFastReadMarks(const JournalRecord& r)
{
    int32_t path[MAX_PATH_DEPTH];
    for (int i = 0; i < MAX_PATH_DEPTH; ++i)
        path[i] = __atomic_load_n(&r.path[i], __ATOMIC_RELAXED);
    markFastRead(path, size_t(MAX_PATH_DEPTH), static_cast<int>(&r - area_->journal), false);
}

// Puts back the bits of the reads in the journal after the units were
// cleared.
void TreePathLockProvider::rebuildFastReadMarks()
{
    for (int j = 0; j < JOURNAL_RECORDS; ++j) {
        JournalRecord r;
        if (snapshot(j, r) && r.kind == KIND_FAST_READ && r.depth <= MAX_PATH_DEPTH)
            markFastRead(r.path, r.depth, j, true);
    }
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

// A read granted without the area mutex in the way of a write of the path
// (on a unit of the path, or below its unit); with report, one info record
// for each. The read masks of the path's units name the records that may
// hold one (readsHere of each unit of the path, readsAtOrBelow of the
// write's unit), so a write looks at as many units as the path is deep and
// reads only the records named there: its cost does not grow with the
// reads held elsewhere in the tree. A write of the root, whose every read
// is in the way and which has no such mask, looks at every record. A record
// is in the way when it is in use as such a read and its path meets the
// write's (a bit may outlive its read for a moment, while the holder clears
// it, or until the record of a process that ended is given back). Paths are
// whole (the unit, its parent, ... the root; pathOf refuses a deeper tree),
// so two paths meet only where one's unit lies on the other: at the index
// their depths give.
bool TreePathLockProvider::fastReadIn(const std::vector<int>& path, int x, bool report) const
{
    const size_t depth = path.size();
    if (depth == 0)
        return false;
    uint32_t named[READ_MASK_WORDS];
    uint32_t any = 0;
    for (int w = 0; w < READ_MASK_WORDS; ++w) {
        named[w] = depth == 1 ? ~0u : __atomic_load_n(&unit(x).readsAtOrBelow[w], __ATOMIC_RELAXED);
        for (size_t i = 0; i < depth; ++i)
            named[w] |= __atomic_load_n(&unit(path[i]).readsHere[w], __ATOMIC_RELAXED);
        any |= named[w];
    }
    if (any == 0)
        return false;
    bool found = false;
    for (int w = 0; w < READ_MASK_WORDS; ++w) {
        for (uint32_t bits = named[w]; bits != 0; bits &= bits - 1u) {
            const int j = w * 32 + __builtin_ctz(bits);
            const JournalRecord& r = area_->journal[j];
            if (!__atomic_load_n(&r.inUse, __ATOMIC_ACQUIRE) ||
                __atomic_load_n(&r.kind, __ATOMIC_RELAXED) != KIND_FAST_READ)
                continue;
            const size_t readDepth = __atomic_load_n(&r.depth, __ATOMIC_RELAXED);
            if (readDepth == 0 || readDepth > size_t(MAX_PATH_DEPTH))
                continue;
            // The read's unit on the write's path, or the write's unit on
            // the read's path.
            const bool onPath = readDepth <= depth;
            const bool meets = onPath ? __atomic_load_n(&r.path[0], __ATOMIC_RELAXED) == path[depth - readDepth]
                                      : __atomic_load_n(&r.path[readDepth - depth], __ATOMIC_RELAXED) == x;
            if (!meets)
                continue;
            if (!report)
                return true;
            found = true;
            trace::info8(onPath ? 0x40209 : 0x4020b, x, j, __atomic_load_n(&r.pid, __ATOMIC_RELAXED),
                         __atomic_load_n(&r.tid, __ATOMIC_RELAXED));
        }
    }
    return found;
}

// A read granted at once, without the area mutex: its journal record is
// put in use first, then the read gates of its path are looked at. A writer
// closes the gates before it looks at the journal, so of a read and a
// writer that come together at least one sees the other, and a read only
// goes while no writer waits for or holds a unit it conflicts with: then
// the ordinary read would be granted at once as well. Otherwise the record
// is given back (backedOut: a writer may have seen it and must be woken)
// and the area decides.
bool TreePathLockProvider::tryFastRead(const std::vector<int>& path, int pid, int tid, bool& backedOut)
{
    if (!readGateOpen(path.data(), path.size()))
        return false;
    const int j = claimJournal(pid, path[0]);
    if (j < 0)
        return false;
    JournalRecord& r = area_->journal[j];
    fillRecord(r, KIND_FAST_READ, tid, path);
    if (readGateOpen(path.data(), path.size())) {
        fastHolds().push_back(FastHold{area_, pid, path[0], j, __atomic_load_n(&r.gen, __ATOMIC_RELAXED)});
        return true;
    }
    freeRecord(r);
    backedOut = true;
    return false;
}

// Releases the calling thread's last read of x granted without the area
// mutex; false when it has none. A writer that found the read in its way
// has closed the gates of the path by then and is woken.
bool TreePathLockProvider::releaseFastRead(int x)
{
    auto& holds = fastHolds();
    const int pid = trace::pid();
    for (size_t i = holds.size(); i-- > 0;) {
        if (holds[i].area != area_ || holds[i].component != x || holds[i].pid != pid)
            continue;
        const FastHold h = holds[i];
        holds.erase(holds.begin() + static_cast<std::ptrdiff_t>(i));
        JournalRecord& r = area_->journal[h.record];
        if (__atomic_load_n(&r.gen, __ATOMIC_ACQUIRE) != h.gen)
            return false;  // released meanwhile by another thread of the process
        int32_t path[MAX_PATH_DEPTH];
        const size_t depth = r.depth > MAX_PATH_DEPTH ? size_t(MAX_PATH_DEPTH) : size_t(r.depth);
        for (size_t k = 0; k < depth; ++k)
            path[k] = r.path[k];
        uint8_t one = 1;
        if (!__atomic_compare_exchange_n(&r.inUse, &one, uint8_t(0), false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
            return false;
        unclaimRecord(r);
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        if (depth > 0 && !readGateOpen(path, depth)) {
            AreaGuard guard(*this);
            wakeReady();
        }
        adjustCount(x, {}, -1);
        return true;
    }
    return false;
}

// A read of x granted without the area mutex to another thread of this
// process, released by this one (under the area mutex): as with a read
// counted on the units, the release by another thread frees the lock.
bool TreePathLockProvider::releaseOtherThreadsFastRead(int x, int pid)
{
    for (int j = 0; j < JOURNAL_RECORDS; ++j) {
        JournalRecord s;
        if (!snapshot(j, s) || s.kind != KIND_FAST_READ || s.pid != pid || s.component != x)
            continue;
        JournalRecord& r = area_->journal[j];
        uint8_t one = 1;
        if (__atomic_load_n(&r.gen, __ATOMIC_ACQUIRE) != s.gen ||
            !__atomic_compare_exchange_n(&r.inUse, &one, uint8_t(0), false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
            continue;
        unclaimRecord(r);
        wakeReady();
        return true;
    }
    return false;
}

// What a granted read or write lock, or a waiting writer, puts on the units
// of its path (the unit first, then up to the root). Room for the entries
// is made sure of beforehand.
void TreePathLockProvider::addMarks(uint32_t kind, const int* path, size_t depth, int pid, int tid)
{
    Unit& ux = unit(path[0]);
    if (kind == KIND_READ) {
        ux.readers++;
        addEntry(ux, pid, tid, KIND_READ);
    } else if (kind == KIND_WRITE) {
        ux.writer = 1;
        addEntry(ux, pid, tid, KIND_WRITE);
    }
    for (size_t i = 0; i < depth; ++i) {
        Unit& u = unit(path[i]);
        if (kind == KIND_READ) {
            u.subReaders++;
            addEntry(u, pid, tid, KIND_SUB_READ);
        } else if (kind == KIND_WRITE) {
            u.subWriters++;
            addEntry(u, pid, tid, KIND_SUB_WRITE);
        } else if (kind == KIND_WAIT) {
            u.waiters++;
            addEntry(u, pid, tid, KIND_WAIT);
        }
    }
}

bool TreePathLockProvider::idsValid(const int* ids, int count) const
{
    if (count <= 0)
        return false;
    for (int i = 0; i < count; ++i)
        if (ids[i] < 0 || ids[i] >= compoMax_)
            return false;
    return true;
}

// A thread died holding the area mutex, maybe half-way through changing
// the units: forget them and rebuild them from the journal, whose records
// are each whole or not in use. Locks and waits of threads that ended go
// afterwards through the ordinary recovery.
void TreePathLockProvider::repair()
{
    // The read gates stay as they are until they are set again below.
    for (int id = 0; id < compoMax_; ++id)
        memset(&unit(id), 0, offsetof(Unit, writersHere));
    int replayed = 0;
    for (int j = 0; j < JOURNAL_RECORDS; ++j) {
        JournalRecord& r = area_->journal[j];
        // Reads granted without the mutex put nothing on the units (and may
        // come and go meanwhile).
        if (!r.inUse || __atomic_load_n(&r.kind, __ATOMIC_RELAXED) == KIND_FAST_READ ||
            __atomic_load_n(&r.kind, __ATOMIC_RELAXED) == 0)
            continue;
        const bool valid = r.depth <= MAX_PATH_DEPTH && idsValid(r.path, r.depth) && r.component == r.path[0] &&
                           (r.kind == KIND_READ || r.kind == KIND_WRITE || r.kind == KIND_WAIT);
        if (!valid) {
            trace::error8(0x4021d, j, r.component, r.kind, r.pid, r.tid);
            freeRecord(r);
            continue;
        }
        addMarks(r.kind, r.path, r.depth, r.pid, r.tid);
        ++replayed;
    }
    rebuildWriterGates();
    for (WaitSlot& w : area_->slots)
        if (w.inUse && w.urgent)
            markUrgent(w, +1);
    trace::error(0x4021c, replayed, 0);
    for (WaitSlot& w : area_->slots)
        if (w.inUse)
            wakeWord(&w.wake);
}

void TreePathLockProvider::releaseLocked(const std::vector<int>& path, bool write, int pid, int tid)
{
    if (path.empty())
        return;
    const int x = path[0];
    Unit& ux = unit(x);
    if (!write) {
        for (int id : path) {
            Unit& u = unit(id);
            if (u.subReaders == 0)
                trace::error(0x40204, 0, 0);
            else
                --u.subReaders;
            removeEntry(u, pid, tid, KIND_SUB_READ);
        }
        if (ux.readers == 0)
            trace::error(0x40204, 0, 0);
        else
            --ux.readers;
        removeEntry(ux, pid, tid, KIND_READ);
        if (ux.readers == 0) {
            wakeReady();
            trace::info(0x40211, x, 0);
        }
    } else {
        for (int id : path) {
            Unit& u = unit(id);
            if (u.subWriters == 0)
                trace::error(0x40204, 0, 0);
            else
                --u.subWriters;
            removeEntry(u, pid, tid, KIND_SUB_WRITE);
        }
        if (ux.writer == 0)
            trace::error(0x40204, 0, 0);
        ux.writer = 0;
        removeEntry(ux, pid, tid, KIND_WRITE);
        wakeReady();
        trace::debug(0x40212, x, 0);
    }
}

// Releases the locks and clears the waits of holders that ended, and frees
// the wait slots of sleepers that ended. With a path, only the records and
// slots whose paths meet it are looked at: those are the only ones whose
// marks a request on that path reads (see lockPathImpl). True when anything
// was freed.
bool TreePathLockProvider::recover(const std::vector<int>* only)
{
    if (!only)
        lastFullScanMs_ = realMs();
    auto meets = [only](const int32_t* path, unsigned depth) {
        if (!only)
            return true;
        const size_t d = depth > unsigned(MAX_PATH_DEPTH) ? size_t(MAX_PATH_DEPTH) : size_t(depth);
        return d > 0 && conflicts(path, d, only->data(), only->size());
    };
    int dead[JOURNAL_RECORDS];
    int n = 0;
    bool freed = false;
    for (int j = 0; j < JOURNAL_RECORDS; ++j) {
        // A record that changes while it is looked at has a live taker; one
        // of a thread that ended changes no more.
        JournalRecord r;
        if (snapshot(j, r)) {
            if (meets(r.path, r.depth) && !threadAlive(r.pid, r.tid)) {
                trace::error8(0x40201, r.component, r.kind, r.pid, r.tid);
                dead[n++] = j;
            }
        } else if (!only) {
            freed = freeDeadClaim(area_->journal[j]) || freed;
        }
    }
    const int me = trace::pid();
    for (int i = 0; i < n; ++i) {
        JournalRecord& r = area_->journal[dead[i]];
        int depth = r.depth > MAX_PATH_DEPTH ? MAX_PATH_DEPTH : r.depth;
        std::vector<int> path(r.path, r.path + depth);
        if (idsValid(r.path, depth)) {
            if (r.kind == KIND_READ || r.kind == KIND_WRITE)
                releaseLocked(path, r.kind == KIND_WRITE, r.pid, r.tid);
            // A read granted without the mutex is its record alone.
            else if (r.kind == KIND_WAIT)
                clearWaitMarks(path, r.pid, r.tid);
        }
        trace::info(0x40202, r.component, r.kind);
        if (r.pid == me && (r.kind == KIND_READ || r.kind == KIND_WRITE || r.kind == KIND_FAST_READ))
            adjustCount(r.component, path, -1);
        freeRecord(r);
    }
    // Sleepers that ended while they waited.
    if (area_->sleepers != 0) {
        for (int s = 0; s < WAIT_SLOTS; ++s) {
            WaitSlot& w = area_->slots[s];
            if (w.inUse && meets(w.path, w.depth) && !threadAlive(w.pid, w.tid)) {
                freeSlot(s);
                freed = true;
            }
        }
    }
    if (n > 0 || freed)
        wakeReady();
    return n > 0 || freed;
}

// A record taken but not in use by a process that ended while it filled or
// cleared it: given back. True when it was.
bool TreePathLockProvider::freeDeadClaim(JournalRecord& r)
{
    const uint32_t gen = __atomic_load_n(&r.gen, __ATOMIC_ACQUIRE);
    const int32_t pid = __atomic_load_n(&r.pid, __ATOMIC_ACQUIRE);
    if (pid == 0 || __atomic_load_n(&r.inUse, __ATOMIC_ACQUIRE) || processAlive(pid))
        return false;
    // Unchanged since it was first looked at: still the ended process's.
    if (__atomic_load_n(&r.gen, __ATOMIC_ACQUIRE) != gen || __atomic_load_n(&r.pid, __ATOMIC_ACQUIRE) != pid)
        return false;
    trace::error(0x40221, pid, static_cast<int>(&r - area_->journal));
    unclaimRecord(r);
    return true;
}

// A journal record taken for the process, after a look over the whole
// journal for records of dead holders when none is free; -1 when there is
// none even then.
int TreePathLockProvider::journalAfterScan(int pid, int component)
{
    int j = claimJournal(pid, component);
    if (j >= 0)
        return j;
    recover();
    return claimJournal(pid, component);
}

// Room for the entries of a lock on the path; a unit's entries come also
// from locks that do not meet the path (siblings' locks mark the units
// above), so a unit short of room first has the whole journal looked over.
bool TreePathLockProvider::roomAfterScan(const std::vector<int>& path, int extraOnFirst)
{
    if (roomFor(path, extraOnFirst, false))
        return true;
    recover();
    return roomFor(path, extraOnFirst, true);
}

void TreePathLockProvider::lockPath(const std::vector<int>& path, bool write)
{
    bool granted = false;
    lockPathImpl(path, write, true, granted);
}

bool TreePathLockProvider::tryLockPath(const std::vector<int>& path, bool write)
{
    bool granted = false;
    lockPathImpl(path, write, false, granted);
    return granted;
}

void TreePathLockProvider::lockPathImpl(const std::vector<int>& pathIn, bool write, bool wait, bool& granted)
{
    if (pathIn.empty() || pathIn.size() > size_t(MAX_PATH_DEPTH)) {
        trace::error(0x4021b, static_cast<int>(pathIn.size()), 0);
        throwSysobj(SOURCE, "lockPath", __LINE__, "invalid lock path.");
    }
    for (int id : pathIn)
        checkId(id, write ? "writeLock" : "readLock");
    const int x = pathIn[0];
    const int pid = trace::pid();
    const int tid = trace::tid();

    // Dead holders are looked for among those this request meets, and only
    // when it cannot go at once. The decision reads only the marks on its
    // own path: the writer, reader and urgent-reader counts of the units of
    // the path and the sub-lock, waiting-writer and sub-urgent counts of the
    // unit itself. A lock, wait or sleeping reader puts marks only on the
    // units of its own path: its unit's counts are read here when that unit
    // is on this path, its sub-counts when this unit is on its path; both
    // are what `conflicts` tests. Records and slots that do not meet this
    // path cannot change the decision, and removing a dead holder only
    // lowers counts, which turns a wait into a grant and never the other
    // way; so the request, looking at the ones it meets before it waits or
    // gives up, decides as one that first looked over the whole journal.
    // Running short of records or entries looks over all of them before it
    // refuses, and each process looks over all of them now and then, so
    // dead holders nobody meets do not stay for long.
    //
    // A read that can go at once goes without the area mutex (tryFastRead):
    // it goes only when no writer waits for or holds a unit of its path or
    // below it, where the read below would be granted at once too, and then
    // without looking for dead holders, as below. A dead writer in its way
    // keeps it out, and the read below recovers it.

    // A lock already held by this process keeps the path it was taken with,
    // so that its release matches.
    std::vector<int> path = pathIn;
    {
        std::lock_guard<std::mutex> g(pathsMutex_);
        auto it = paths_.find(x);
        if (it != paths_.end() && it->second.count > 0)
            path = it->second.path;
    }
    bool backedOut = false;
    if (!write && tryFastRead(path, pid, tid, backedOut)) {
        adjustCount(x, path, +1);
        granted = true;
        return;
    }
    AreaGuard guard(*this);
    if (backedOut)
        wakeReady();  // a writer may have found the read's record in its way
    if (realMs() - lastFullScanMs_ >= static_cast<uint64_t>(FULL_SCAN_INTERVAL.count()))
        recover();
    adjustCount(x, path, +1);

    if (!write) {
        int slot = -1;
        try {
            for (;;) {
                Unit& ux = unit(x);
                const bool urgent = slot >= 0 && area_->slots[slot].urgent;
                if (readerMayGo(x, path, urgent, false)) {
                    int j = journalAfterScan(pid, x);
                    if (j < 0) {
                        trace::error(0x40200, 0, 0);
                        throwSysobj(SOURCE, "readLock", __LINE__, "Lack of journal area");
                    }
                    if (!roomAfterScan(path, 1)) {
                        unclaimRecord(area_->journal[j]);
                        throwSysobj(SOURCE, "readLock", __LINE__, "Lack of lock entry area");
                    }
                    if (slot >= 0) {
                        notePasses(area_->slots[slot].passes);
                        freeSlot(slot);
                        slot = -1;
                    }
                    addMarks(KIND_READ, path.data(), path.size(), pid, tid);
                    fillRecord(area_->journal[j], KIND_READ, tid, path);
                    granted = true;
                    return;
                }
                if (recover(&path))
                    continue;  // a dead holder was in the way
                // Who is in the way, for the trace.
                readerMayGo(x, path, urgent, true);
                if (!wait) {
                    adjustCount(x, path, -1);
                    return;
                }
                if (ux.waiters != 0 && !urgent)
                    for (int k = 0; k < ux.used; ++k)
                        if (ux.entries[k].kind == KIND_WAIT)
                            trace::info8(0x40206, x, k, ux.entries[k].pid, ux.entries[k].tid);
                if (slot < 0)
                    slot = takeSlot(false, pid, tid, path);
                sleepInSlot(slot);
                trace::info(0x4020f, x, 0);
            }
        } catch (...) {
            if (slot >= 0) {
                freeSlot(slot);
                wakeReady();
            }
            adjustCount(x, path, -1);
            throw;
        }
    }

    if (!wait && !writerMayGo(x, path, false) && (!recover(&path) || !writerMayGo(x, path, false))) {
        adjustCount(x, path, -1);
        return;
    }
    int j = journalAfterScan(pid, x);
    if (j < 0) {
        trace::error(0x40200, 0, 0);
        adjustCount(x, path, -1);
        throwSysobj(SOURCE, "writeLock", __LINE__, "Lack of journal area");
    }
    if (!roomAfterScan(path, 0)) {
        unclaimRecord(area_->journal[j]);
        adjustCount(x, path, -1);
        throwSysobj(SOURCE, "writeLock", __LINE__, "Lack of lock entry area");
    }
    // Announce the waiting writer on the whole path; the journal record of
    // the wait lets the recovery clear these marks should this thread end
    // while it waits.
    addMarks(KIND_WAIT, path.data(), path.size(), pid, tid);
    JournalRecord& rec = area_->journal[j];
    fillRecord(rec, KIND_WAIT, tid, path);
    int slot = -1;
    try {
        for (;;) {
            if (writerMayGo(x, path, false)) {
                if (slot >= 0) {
                    freeSlot(slot);
                    slot = -1;
                }
                clearWaitMarks(path, pid, tid);
                if (!roomAfterScan(path, 1)) {
                    freeRecord(rec);
                    wakeReady();
                    adjustCount(x, path, -1);
                    throwSysobj(SOURCE, "writeLock", __LINE__, "Lack of lock entry area");
                }
                addMarks(KIND_WRITE, path.data(), path.size(), pid, tid);
                __atomic_store_n(&rec.kind, static_cast<uint8_t>(KIND_WRITE), __ATOMIC_RELEASE);
                countWriterGrant(path);
                granted = true;
                return;
            }
            if (recover(&path))
                continue;  // a dead holder was in the way
            if (!wait) {
                // A read that came without the area mutex since the first
                // look: the try fails as it would have a moment earlier.
                clearWaitMarks(path, pid, tid);
                freeRecord(rec);
                wakeReady();
                adjustCount(x, path, -1);
                return;
            }
            writerMayGo(x, path, true);  // who is in the way, for the trace
            if (slot < 0)
                slot = takeSlot(true, pid, tid, path);
            sleepInSlot(slot);
            trace::debug(0x40210, x, 0);
        }
    } catch (...) {
        if (slot >= 0)
            freeSlot(slot);
        if (rec.inUse && rec.kind == KIND_WAIT && rec.pid == pid && rec.tid == tid) {
            clearWaitMarks(path, pid, tid);
            freeRecord(rec);
            adjustCount(x, path, -1);
        }
        wakeReady();
        throw;
    }
}

void TreePathLockProvider::unlockId(int x, bool write)
{
    checkId(x, write ? "writeUnlock" : "readUnlock");
    const int pid = trace::pid();
    const int tid = trace::tid();
    const int kind = write ? KIND_WRITE : KIND_READ;
    if (!write && releaseFastRead(x))
        return;

    AreaGuard guard(*this);
    std::vector<int> path;
    bool known = false;
    {
        std::lock_guard<std::mutex> g(pathsMutex_);
        auto it = paths_.find(x);
        if (it != paths_.end()) {
            path = it->second.path;
            known = true;
        }
    }
    int j = findJournal(kind, pid, tid, x);
    if (!write && j < 0 && releaseOtherThreadsFastRead(x, pid)) {
        trace::error(0x40205, 0, 0);
        adjustCount(x, path, -1);
        return;
    }
    if (!known && j >= 0) {
        const JournalRecord& r = area_->journal[j];
        path.assign(r.path, r.path + (r.depth > MAX_PATH_DEPTH ? MAX_PATH_DEPTH : r.depth));
        known = !path.empty();
    }
    if (!known)
        path.assign(1, x);  // only the unit's own counter and entry
    if (!known) {
        Unit& ux = unit(x);
        if (!write) {
            if (ux.readers == 0)
                trace::error(0x40204, 0, 0);
            else
                --ux.readers;
            removeEntry(ux, pid, tid, KIND_READ);
            if (ux.readers == 0) {
                wakeReady();
                trace::info(0x40211, x, 0);
            }
        } else {
            if (ux.writer == 0)
                trace::error(0x40204, 0, 0);
            ux.writer = 0;
            removeEntry(ux, pid, tid, KIND_WRITE);
            wakeReady();
            trace::debug(0x40212, x, 0);
        }
    } else {
        releaseLocked(path, write, pid, tid);
    }
    adjustCount(x, path, -1);
    if (j >= 0)
        freeRecord(area_->journal[j]);
    else
        trace::error(0x40205, 0, 0);
}

void TreePathLockProvider::readLock(Component* c)
{
    lockPath(pathOf(c), false);
}

void TreePathLockProvider::writeLock(Component* c)
{
    lockPath(pathOf(c), true);
}

void TreePathLockProvider::readUnlock(Component* c)
{
    if (!c)
        throwSysobj(SOURCE, "readUnlock", __LINE__, "null component.");
    unlockId(c->getComponentId(), false);
}

void TreePathLockProvider::writeUnlock(Component* c)
{
    if (!c)
        throwSysobj(SOURCE, "writeUnlock", __LINE__, "null component.");
    unlockId(c->getComponentId(), true);
}

void TreePathLockProvider::write(std::ostream& out)
{
    if (!area_)
        return;
    AreaGuard guard(*this);
    for (int j = 0; j < JOURNAL_RECORDS; ++j) {
        JournalRecord r;
        if (!snapshot(j, r) || r.kind == KIND_WAIT)
            continue;
        const char* kind = r.kind == KIND_READ || r.kind == KIND_FAST_READ ? "ReadLock "
                           : r.kind == KIND_WRITE                          ? "WriteLock"
                                                                           : "NOP";
        char line[160];
        snprintf(line, sizeof line, "[oid:%5d] is in %s by pid=%5d tid=%5d. %s\n", r.component, kind, r.pid,
                 r.tid, threadAlive(r.pid, r.tid) ? "" : "(Not Found)");
        out << line;
    }
    out.flush();
}

} // namespace sp::sysobj
