// Component tree of the default chassis: locked property read and write
// latency in one process and with more processes working on the same unit,
// a value written by one process and seen by another, readers against
// tight-loop writers (throughput per process and the worst wait of a read),
// and the start-up cost of building the tree against joining it, with the
// specification cache present (hot) or missing (cold). The one-process and
// cross-process figures are reported against a D-Bus Properties.Get round
// trip measured in the same run.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "objtree/BMCRelationalDB.h"
#include "objtree/Component.h"
#include "objtree/LockMemory.h"
#include "objtree/ResourceManager.h"
#include "objtree/SemRWLock.h"
#include "objtree/TreePath.h"
#include "objtree/TreePathLockProvider.h"
#include "platform/Clock.h"
#include "testsupport/TestRoot.h"
#include "testtree/DefaultTree.h"

#include "DbusYardstick.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

using namespace sp::sysobj;
namespace fs = std::filesystem;

constexpr int PROP_CURRENT_COMMON_INFO = 262;

// A private root with the installed data of the default chassis.
struct BenchRoot {
    sp::test::TempRoot root;
    const std::string dir = root.dir();
    BenchRoot()
    {
        for (const char* sub : {"/conf/sp/db", "/var/nvrdisk/current/db"})
            fs::create_directories(dir + sub);
        sp::test::prepareDefaultTree(dir);
    }
    ~BenchRoot()
    {
        Component::deleteAll();
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
    }
    void dropCache() const
    {
        for (const auto& e : fs::directory_iterator(dir + "/tmp"))
            if (e.path().filename().string().rfind("cache.of.", 0) == 0)
                fs::remove(e.path());
    }
};

BenchRoot& benchRoot()
{
    static BenchRoot root;
    return root;
}

void startTree()
{
    sp::test::startDefaultTree();
}

Component* ensureTree()
{
    benchRoot();
    if (!Component::getTreeConfig())
        startTree();
    return TreePath("/SYSTEM#0/NODE#3").getComponent();
}

// Other processes working on the same unit until they are stopped:
// readers, writers in a tight loop, or writers that write once per
// millisecond. Waiting writers go before new readers of a unit, so a reader
// against writers in a tight loop only gets in when none of them waits;
// that case measures the paced writers instead.
enum class Work { Read, Write, PacedWrite };

struct Contenders {
    std::vector<pid_t> pids;
    Contenders(int n, Work work)
    {
        for (int i = 0; i < n; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                Component::deleteAll();
                startTree();
                Component* node = TreePath("/SYSTEM#0/NODE#3").getComponent();
                unsigned char buf[32];
                for (int v = 0;; ++v) {
                    if (work == Work::Read) {
                        Component::ReadLock lock(node);
                        benchmark::DoNotOptimize(node->getProperty(PROP_CURRENT_COMMON_INFO, buf, sizeof buf));
                        continue;
                    }
                    {
                        Component::WriteLock lock(node);
                        node->setProperty(PROP_CURRENT_COMMON_INFO, v);
                    }
                    if (work == Work::PacedWrite)
                        sp::platform::clock::sleepMs(1);
                }
            }
            pids.push_back(pid);
        }
    }
    ~Contenders()
    {
        for (pid_t p : pids)
            kill(p, SIGKILL);
        for (pid_t p : pids)
            waitpid(p, nullptr, 0);
    }
};

void measureReads(benchmark::State& state, Work others)
{
    Component* node = ensureTree();
    Contenders contenders(static_cast<int>(state.range(0)) - 1, others);
    unsigned char buf[32];
    sp::bench::LoopClock clock;
    for (auto _ : state) {
        Component::ReadLock lock(node);
        benchmark::DoNotOptimize(node->getProperty(PROP_CURRENT_COMMON_INFO, buf, sizeof buf));
    }
    state.counters["processes"] = double(state.range(0));
    if (state.range(0) == 1)
        sp::bench::reportAgainstDbus(state, clock.nsPer(state));
}

// Read latency of one unit, alone and with three other readers of it.
void BM_GetProperty(benchmark::State& state)
{
    measureReads(state, Work::Read);
}
BENCHMARK(BM_GetProperty)->Arg(1)->Arg(4)->UseRealTime();

// Another process holding N read locks on units other than NODE#3 and
// those above it (they conflict with nothing done on NODE#3) until it is
// destroyed.
class LocksHeldElsewhere {
public:
    explicit LocksHeldElsewhere(int held)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        holder_ = fork();
        if (holder_ == 0) {
            Component::deleteAll();
            startTree();
            int n = 0;
            Component* own = TreePath("/SYSTEM#0/NODE#3").getComponent();
            std::vector<int> skip;
            for (Component* c = own; c; c = c->getParent())
                skip.push_back(c->getComponentId());
            for (int id = 0; n < held && id < 100000; ++id) {
                if (std::find(skip.begin(), skip.end(), id) != skip.end())
                    continue;
                Component* c = nullptr;
                try {
                    c = Component::getComponent(id);
                } catch (...) {
                    break;  // past the last identifier
                }
                try {
                    if (!c || c->getType() <= 0)
                        continue;
                    c->readLock();
                    ++n;
                } catch (...) {
                    continue;  // not a unit
                }
            }
            char c = n == held ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char answer = 'n';
        if (holder_ > 0)
            (void)!read(ready[0], &answer, 1);
        close(ready[0]);
        holding_ = answer == 'y';
    }
    ~LocksHeldElsewhere()
    {
        if (holder_ > 0) {
            kill(holder_, SIGKILL);
            waitpid(holder_, nullptr, 0);
        }
    }
    bool holding() const { return holding_; }

private:
    pid_t holder_ = -1;
    bool holding_ = false;
};

// A locked read (or write) of NODE#3 while another process holds N read
// locks on other units, per access (ns); or (WriteLockOnly) the lock
// provider's write lock and unlock of NODE#3's path alone, with no property
// call, so that what the held reads cost a write is not hidden in the
// property call's own spread.
enum class Access { Read, Write, WriteLockOnly };
void accessWithLocksHeldElsewhere(benchmark::State& state, Access access)
{
    Component* node = ensureTree();
    const int held = static_cast<int>(state.range(0));
    double ns = 0;
    {
        LocksHeldElsewhere others(held);
        if (!others.holding()) {
            state.SkipWithError("the holder could not take its locks");
            return;
        }
        unsigned char buf[32];
        int v = 0;
        auto* provider = dynamic_cast<TreePathLockProvider*>(Component::getLockProvider());
        if (access == Access::WriteLockOnly && !provider) {
            state.SkipWithError("the tree's lock provider is not the tree-path one");
            return;
        }
        std::vector<int> path;
        for (Component* u = node; u; u = u->getParent())
            path.push_back(u->getComponentId());
        sp::bench::LoopClock clock;
        for (auto _ : state) {
            if (access == Access::WriteLockOnly) {
                provider->lockPath(path, true);
                provider->unlockId(path[0], true);
            } else if (access == Access::Write) {
                Component::WriteLock lock(node);
                benchmark::DoNotOptimize(node->setProperty(PROP_CURRENT_COMMON_INFO, ++v));
            } else {
                Component::ReadLock lock(node);
                benchmark::DoNotOptimize(node->getProperty(PROP_CURRENT_COMMON_INFO, buf, sizeof buf));
            }
        }
        ns = clock.nsPer(state);
    }
    state.counters["locks_held_elsewhere"] = held;
    sp::bench::reportAgainstDbus(state, ns);
}

// Read latency of one unit while another process holds N read locks on
// other units (they conflict with nothing this reader does): a lock call's
// cost should not grow with locks held elsewhere.
void BM_GetPropertyWithLocksHeldElsewhere(benchmark::State& state)
{
    accessWithLocksHeldElsewhere(state, Access::Read);
}
BENCHMARK(BM_GetPropertyWithLocksHeldElsewhere)->Arg(0)->Arg(8)->Arg(32)->Arg(120)->UseRealTime();

// The same for a write of the unit: a write lock looks for the reads
// granted elsewhere that it would conflict with, and its cost should not
// grow with the reads held on other units either.
void BM_SetPropertyWithLocksHeldElsewhere(benchmark::State& state)
{
    accessWithLocksHeldElsewhere(state, Access::Write);
}
BENCHMARK(BM_SetPropertyWithLocksHeldElsewhere)->Arg(0)->Arg(8)->Arg(32)->Arg(120)->UseRealTime();

// The write lock of the same unit alone (lock and unlock of its path).
void BM_UnitWriteLockOnlyWithLocksHeldElsewhere(benchmark::State& state)
{
    accessWithLocksHeldElsewhere(state, Access::WriteLockOnly);
}
BENCHMARK(BM_UnitWriteLockOnlyWithLocksHeldElsewhere)->Arg(0)->Arg(8)->Arg(32)->Arg(120)->UseRealTime();

// Read latency with three processes writing the unit once per millisecond.
void BM_GetPropertyWithWriters(benchmark::State& state)
{
    measureReads(state, Work::PacedWrite);
}
BENCHMARK(BM_GetPropertyWithWriters)->Arg(4)->UseRealTime();

// Write latency of one unit, alone and with three other writers of it.
void BM_SetProperty(benchmark::State& state)
{
    Component* node = ensureTree();
    Contenders others(static_cast<int>(state.range(0)) - 1, Work::Write);
    int v = 0;
    sp::bench::LoopClock clock;
    for (auto _ : state) {
        Component::WriteLock lock(node);
        benchmark::DoNotOptimize(node->setProperty(PROP_CURRENT_COMMON_INFO, ++v));
    }
    state.counters["processes"] = double(state.range(0));
    if (state.range(0) == 1)
        sp::bench::reportAgainstDbus(state, clock.nsPer(state));
}
BENCHMARK(BM_SetProperty)->Arg(1)->Arg(4)->UseRealTime();

// The floor of the tree's inter-process section (SemRWLock 0): its write
// side entered and left, four semaphore operations (W+1, R-100, W-1 to
// enter, R+100 to leave). A locked access does not enter it (the unit locks
// and the node table's refresh take no semaphore); what enters it is a
// process that changes the tree (a save of the node table) or has to load
// a changed one, so this floors a change of the tree, not a locked read or
// write.
void BM_TreeSectionFloor(benchmark::State& state)
{
    ensureTree();
    SemRWLock section(0);
    sp::bench::LoopClock clock;
    for (auto _ : state) {
        section.writeLock();
        section.writeUnlock();
    }
    sp::bench::reportAgainstDbus(state, clock.nsPer(state));
}
BENCHMARK(BM_TreeSectionFloor);

// One process writes a value under the unit's write lock; another, polling
// under read locks, sees it and answers on a second unit, which the first
// sees in turn. A round (there and back) is what a D-Bus call is, so the
// round is what is set against the round trip; the leg (half a round) is
// printed beside it.
void BM_WrittenHereSeenThere(benchmark::State& state)
{
    Component* node = ensureTree();
    Component* other = TreePath("/SYSTEM#0/NODE#4").getComponent();
    auto readValue = [](Component* c) {
        Component::ReadLock lock(c);
        return c->getProperty(PROP_CURRENT_COMMON_INFO);
    };
    auto writeValue = [](Component* c, int v) {
        Component::WriteLock lock(c);
        c->setProperty(PROP_CURRENT_COMMON_INFO, v);
    };
    writeValue(node, 0);
    writeValue(other, 0);
    pid_t echo = fork();
    if (echo == 0) {
        Component::deleteAll();
        startTree();
        Component* n = TreePath("/SYSTEM#0/NODE#3").getComponent();
        Component* o = TreePath("/SYSTEM#0/NODE#4").getComponent();
        for (int last = 0;;) {
            int v = readValue(n);
            if (v != last && v != 0) {
                writeValue(o, v);
                last = v;
            } else {
                sched_yield();
            }
        }
    }
    int v = 0;
    sp::bench::LoopClock clock;
    for (auto _ : state) {
        writeValue(node, ++v);
        while (readValue(other) != v)
            sched_yield();
    }
    const double round = clock.nsPer(state);
    kill(echo, SIGKILL);
    waitpid(echo, nullptr, 0);
    state.counters["ns_per_round"] = round;
    state.counters["ns_per_leg"] = round / 2;
    sp::bench::reportAgainstDbus(state, round);
}
BENCHMARK(BM_WrittenHereSeenThere)->UseRealTime();

// Readers and writers of one unit in N processes, all in tight loops, for a
// fixed time: this process and (N/2 - 1) more read, N/2 write (N = 1: one
// reader alone). Counters: reads and writes per second per process, the
// longest a single read lock took to be granted, and two counts that do not
// depend on how busy the machine is: the most writes (counted inside their
// write lock) between the start and the grant of one read lock, which also
// counts writes while the reader was runnable but not running, and the most
// writer grants on its path that one waiting read lock let pass, as the
// unit lock counts them while the reader is registered as waiting. With 8
// processes the case "one reader against seven writers" runs as well
// (arg 2 = 1), and with 1, 4 and 8 processes the case "readers only" (arg 2
// = 2), whose "reads/s" is the total of all processes: more processes
// should not get fewer reads done than one.
// A read's wait as the clock sees it also holds the time the reader was
// runnable but had no CPU (preempted, or woken and queued behind other
// threads): with every CPU busy that is the scheduler's share, not the
// lock's. Each read therefore also takes the reader's run-queue delay from
// the kernel's per-thread scheduling record (/proc/thread-self/schedstat,
// second field, nanoseconds) before and after. A writer preempted while it
// holds the lock keeps the reader out as well: each write adds the time its
// holder was off the CPU inside the lock (wall time less the thread's CPU
// time) to a shared sum, which the reader reads before and after. The
// lock's own share of a wait is taken as the wait less the larger of the
// two (an upper bound: the two may overlap). Counters: the longest wait by
// the clock and its 99th percentile, the longest lock share, and the
// longest run-queue delay and holders' off-CPU time inside one read.
// Waits counted in buckets a quarter of a power of two wide (from 1 us).
constexpr int WAIT_BUCKETS = 4 * 40;

int waitBucket(uint64_t ns)
{
    const double us = double(ns) / 1e3;
    if (us <= 1)
        return 0;
    return std::min(WAIT_BUCKETS - 1, int(std::ceil(4 * std::log2(us))));
}

// The upper end of a bucket, in milliseconds.
double bucketTopMs(int b)
{
    return std::exp2(b / 4.0) / 1e3;
}

struct Tally {
    uint64_t reads;
    uint64_t writes;
    uint64_t worstReadNs;
    uint64_t worstLockNs;
    uint64_t worstQueuedNs;
    uint64_t worstHeldOffCpuNs;
    uint64_t heldOffCpuNs; // sum over all writes
    uint64_t worstWritesPassed;
    uint64_t worstGrantsPassed;
    uint64_t waits[WAIT_BUCKETS];
    uint64_t readerCpuNs;  // CPU time of the readers' loops, all processes
    uint64_t probeCpuNs;   // of which the two run-queue probes of each read
    // On a cache line of its own: the loops read it at every turn, and a
    // line that other processes write would cost each turn a miss.
    alignas(64) int stop;
};

// The calling thread's CPU time so far (ns).
uint64_t threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// The calling thread's run-queue delay so far (ns), from an open
// /proc/thread-self/schedstat; 0 when the kernel keeps none.
uint64_t queuedNs(int fd)
{
    char text[96];
    const ssize_t n = fd < 0 ? -1 : pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    unsigned long long onCpu = 0, queued = 0;
    return std::sscanf(text, "%llu %llu", &onCpu, &queued) == 2 ? queued : 0;
}

void raiseTo(uint64_t* worst, uint64_t v)
{
    uint64_t seen = __atomic_load_n(worst, __ATOMIC_RELAXED);
    while (v > seen && !__atomic_compare_exchange_n(worst, &seen, v, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

// The CPU time of the two run-queue probes that a read takes (ns), measured
// apart on the calling thread before its loop: what the probes add to the
// readers' CPU is taken off the lock's.
uint64_t probePairCpuNs(int sched)
{
    if (sched < 0)
        return 0;
    constexpr int kRounds = 2000;
    uint64_t sink = 0;
    const uint64_t cpu0 = threadCpuNs();
    for (int i = 0; i < kRounds; ++i)
        sink += queuedNs(sched) + queuedNs(sched);
    benchmark::DoNotOptimize(sink);
    return (threadCpuNs() - cpu0) / kRounds;
}

void readerOrWriter(Component* node, Tally* t, bool write)
{
    unsigned char buf[32];
    int v = 0;
    const int sched = write ? -1 : open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    const uint64_t probeNs = probePairCpuNs(sched);
    const uint64_t loopCpu0 = threadCpuNs();
    // Reads and their waits are counted here and added to the shared tally
    // once at the end: a shared counter bumped at every read would make the
    // processes fight over its cache line, which is not the lock's cost.
    uint64_t reads = 0;
    std::vector<uint64_t> waits(WAIT_BUCKETS, 0);
    while (!__atomic_load_n(&t->stop, __ATOMIC_ACQUIRE)) {
        if (write) {
            Component::WriteLock lock(node);
            const auto w0 = std::chrono::steady_clock::now();
            const uint64_t cpu0 = threadCpuNs();
            node->setProperty(PROP_CURRENT_COMMON_INFO, ++v);
            __atomic_add_fetch(&t->writes, 1, __ATOMIC_RELAXED);
            const auto held =
                uint64_t(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - w0).count());
            const uint64_t cpu = threadCpuNs() - cpu0;
            if (held > cpu)
                __atomic_add_fetch(&t->heldOffCpuNs, held - cpu, __ATOMIC_RELEASE);
            continue;
        }
        const uint64_t writesBefore = __atomic_load_n(&t->writes, __ATOMIC_ACQUIRE);
        const uint64_t queuedBefore = queuedNs(sched);
        const uint64_t heldBefore = __atomic_load_n(&t->heldOffCpuNs, __ATOMIC_ACQUIRE);
        auto t0 = std::chrono::steady_clock::now();
        node->readLock();
        auto waited = uint64_t(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
        const uint64_t queued = queuedNs(sched) - queuedBefore;
        const uint64_t held = __atomic_load_n(&t->heldOffCpuNs, __ATOMIC_ACQUIRE) - heldBefore;
        const uint64_t scheduler = std::max(queued, held);
        const uint64_t passed = __atomic_load_n(&t->writes, __ATOMIC_ACQUIRE) - writesBefore;
        benchmark::DoNotOptimize(node->getProperty(PROP_CURRENT_COMMON_INFO, buf, sizeof buf));
        node->readUnlock();
        ++reads;
        ++waits[size_t(waitBucket(waited))];
        raiseTo(&t->worstReadNs, waited);
        raiseTo(&t->worstLockNs, waited > scheduler ? waited - scheduler : 0);
        raiseTo(&t->worstQueuedNs, queued);
        raiseTo(&t->worstHeldOffCpuNs, held);
        raiseTo(&t->worstWritesPassed, passed);
    }
    if (sched >= 0)
        close(sched);
    if (!write) {
        __atomic_add_fetch(&t->readerCpuNs, threadCpuNs() - loopCpu0, __ATOMIC_RELAXED);
        __atomic_add_fetch(&t->probeCpuNs, reads * probeNs, __ATOMIC_RELAXED);
        __atomic_add_fetch(&t->reads, reads, __ATOMIC_RELAXED);
        for (int b = 0; b < WAIT_BUCKETS; ++b)
            if (waits[size_t(b)])
                __atomic_add_fetch(&t->waits[b], waits[size_t(b)], __ATOMIC_RELAXED);
    }
    if (!write)
        if (auto* p = dynamic_cast<TreePathLockProvider*>(Component::getLockProvider()))
            raiseTo(&t->worstGrantsPassed, p->takeMostWriterGrantsPassed());
}

void BM_ReadersAndWriters(benchmark::State& state)
{
    Component* node = ensureTree();
    const int n = static_cast<int>(state.range(0));
    const bool oneReader = state.range(1) == 1;
    const bool readersOnly = state.range(1) == 2;
    const int writers = readersOnly ? 0 : oneReader ? n - 1 : n / 2;
    const int readers = n - writers;
    auto* t = static_cast<Tally*>(mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (auto* p = dynamic_cast<TreePathLockProvider*>(Component::getLockProvider()))
        p->takeMostWriterGrantsPassed();  // count this case's reads only
    std::vector<pid_t> kids;
    for (int i = 1; i < n; ++i) {
        const bool write = i <= writers;
        pid_t pid = fork();
        if (pid == 0) {
            Component::deleteAll();
            startTree();
            readerOrWriter(TreePath("/SYSTEM#0/NODE#3").getComponent(), t, write);
            _exit(0);
        }
        kids.push_back(pid);
    }
    double seconds = 0;
    for (auto _ : state) {  // one iteration: the other processes stop with it
        auto t0 = std::chrono::steady_clock::now();
        // This process reads for one second (a reader; with one process, alone).
        std::thread stopper([t] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            __atomic_store_n(&t->stop, 1, __ATOMIC_RELEASE);
        });
        readerOrWriter(node, t, false);
        stopper.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    __atomic_store_n(&t->stop, 1, __ATOMIC_RELEASE);
    for (pid_t k : kids)
        waitpid(k, nullptr, 0);
    state.counters["processes"] = n;
    state.counters["writers"] = writers;
    state.counters["reads/s/reader"] = double(t->reads) / seconds / readers;
    state.counters["reads/s"] = double(t->reads) / seconds;
    state.counters["writes/s/writer"] = writers ? double(t->writes) / seconds / writers : 0;
    state.counters["worst_read_wait_ms"] = double(t->worstReadNs) / 1e6;
    // The 99th percentile by the clock (the upper end of its bucket).
    uint64_t seen = 0;
    int b = 0;
    while (b < WAIT_BUCKETS - 1 && (seen += t->waits[b]) * 100 < t->reads * 99)
        ++b;
    state.counters["p99_read_wait_ms"] = bucketTopMs(b);
    state.counters["worst_lock_wait_ms"] = double(t->worstLockNs) / 1e6;
    state.counters["worst_runqueue_in_read_ms"] = double(t->worstQueuedNs) / 1e6;
    state.counters["worst_holders_off_cpu_in_read_ms"] = double(t->worstHeldOffCpuNs) / 1e6;
    state.counters["worst_writes_passed"] = double(t->worstWritesPassed);
    state.counters["worst_grants_passed"] = double(t->worstGrantsPassed);
    // What the reads cost whatever the machine's load: the readers' CPU time
    // per read (all processes) less the two run-queue probes of each read
    // (measured apart, "probe_cpu_us_per_read"), and how many CPUs the
    // readers had on average ("reader_cpus"; a busy machine gives several
    // processes less than one CPU each, which lowers "reads/s" but not the
    // CPU per read).
    if (t->reads > 0) {
        const double probe = std::min(double(t->probeCpuNs), double(t->readerCpuNs));
        state.counters["reader_cpu_us_per_read"] = (double(t->readerCpuNs) - probe) / 1e3 / double(t->reads);
        state.counters["probe_cpu_us_per_read"] = probe / 1e3 / double(t->reads);
        state.counters["reader_cpus"] = double(t->readerCpuNs) / 1e9 / seconds;
    }
    // One reader's locked read beside the D-Bus round trip, measured in the
    // same run.
    if (t->reads > 0)
        sp::bench::reportAgainstDbus(state, seconds * 1e9 * readers / double(t->reads));
    munmap(t, sizeof(Tally));
}
BENCHMARK(BM_ReadersAndWriters)
    ->Args({1, 0})->Args({2, 0})->Args({4, 0})->Args({8, 0})->Args({8, 1})->Args({1, 2})->Args({4, 2})->Args({8, 2})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The unit lock alone, shared by N reading processes: each takes and lets
// go a read lock of the node's path through the lock provider for one
// second, without the property call and the tree refresh around it.
// "reads/s" is the total of all processes: more processes should not get
// fewer lock calls done than one.
void BM_UnitReadLockOnly(benchmark::State& state)
{
    Component* node = ensureTree();
    const int n = static_cast<int>(state.range(0));
    // The counts, and the stop flag on a cache line of its own (read at
    // every turn; see Tally). Each process counts its calls itself and adds
    // them once at the end.
    struct Shared {
        uint64_t reads;
        uint64_t cpuNs;
        alignas(64) int stop;
    };
    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    uint64_t* reads = &shared->reads;
    int* stop = &shared->stop;
    uint64_t* cpuNs = &shared->cpuNs;
    auto loop = [reads, stop, cpuNs](Component* c) {
        auto* p = dynamic_cast<TreePathLockProvider*>(Component::getLockProvider());
        if (!p)
            return;
        std::vector<int> path;
        for (Component* u = c; u; u = u->getParent())
            path.push_back(u->getComponentId());
        const uint64_t cpu0 = threadCpuNs();
        uint64_t mine = 0;
        while (!__atomic_load_n(stop, __ATOMIC_ACQUIRE)) {
            p->lockPath(path, false);
            p->unlockId(path[0], false);
            ++mine;
        }
        __atomic_add_fetch(cpuNs, threadCpuNs() - cpu0, __ATOMIC_RELAXED);
        __atomic_add_fetch(reads, mine, __ATOMIC_RELAXED);
    };
    std::vector<pid_t> kids;
    for (int i = 1; i < n; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            Component::deleteAll();
            startTree();
            loop(TreePath("/SYSTEM#0/NODE#3").getComponent());
            _exit(0);
        }
        kids.push_back(pid);
    }
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::thread stopper([stop] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            __atomic_store_n(stop, 1, __ATOMIC_RELEASE);
        });
        loop(node);
        stopper.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    __atomic_store_n(stop, 1, __ATOMIC_RELEASE);
    for (pid_t k : kids)
        waitpid(k, nullptr, 0);
    const double total = double(*reads);
    state.counters["processes"] = n;
    state.counters["reads/s"] = total / seconds;
    // CPU per lock and unlock (all processes) and the CPUs they had, as in
    // BM_ReadersAndWriters.
    state.counters["cpu_us_per_read"] = total > 0 ? double(*cpuNs) / 1e3 / total : 0;
    state.counters["cpus"] = double(*cpuNs) / 1e9 / seconds;
    munmap(shared, sizeof(Shared));
    // One process's lock and unlock against the round trip.
    sp::bench::reportAgainstDbus(state, seconds * 1e9 * n / (total > 0 ? total : 1));
}
BENCHMARK(BM_UnitReadLockOnly)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Property call without the unit lock (the tree's own locks only).
void BM_GetPropertyUnlocked(benchmark::State& state)
{
    Component* node = ensureTree();
    unsigned char buf[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(node->getProperty(PROP_CURRENT_COMMON_INFO, buf, sizeof buf));
}
BENCHMARK(BM_GetPropertyUnlocked);

// A process start: fresh build (no stored tree) or join (tree present),
// with the compiled component cache (ComponentCSVCache) present or made first.
void BM_Start(benchmark::State& state)
{
    const bool join = state.range(0) != 0;
    const bool hot = state.range(1) != 0;
    BenchRoot& root = benchRoot();
    Component::deleteAll();
    sp::test::removeTreeStores();
    startTree();  // a tree and a cache to start from
    for (auto _ : state) {
        state.PauseTiming();
        Component::deleteAll();
        if (!join)
            sp::test::removeTreeStores();
        if (!hot)
            root.dropCache();
        state.ResumeTiming();
        startTree();
    }
    state.SetLabel(std::string(join ? "join" : "build") + (hot ? ", cache hot" : ", cache cold"));
}
BENCHMARK(BM_Start)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
