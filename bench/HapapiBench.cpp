// The hardware access path end to end: a HAP in a plug-in calls the API,
// which goes through the device layer to the board controller driver and
// the chassis model (in-process). One board-controller register read, one
// I2C byte read behind a node controller, 256 I2C reads singly against
// 256 queued in one I2C block, and a unit's current HAP data read (and
// patched) by a HAP.

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include "hapapi/HAPAPIImpl.h"
#include "hce/HCE.h"
#include "hce/HCEInfo.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "semhelp/ZqSem.h"
#include "testtree/EngineOnChassis.h"

#include "DbusYardstick.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace sp::sysobj;

// One chassis, tree and engine for the whole program, under a private root
// (the shared in-process engine with the API test plug-in). Transfers take
// their time on the scaled clock and the driver's time-outs run on it too:
// 100 keeps a single access's time-out (3 s) at 30 ms of real time, above a
// scheduling hiccup.
class Stack {
public:
    Stack()
    {
        engine_.setEngineOptions("hapmodule.exec.exclusion.control=off\n");
        std::string error;
        if (!engine_.start({HAPAPI_BENCH_PLUGIN}, "100", &error)) {
            std::fprintf(stderr, "hapapi_bench: %s\n", error.c_str());
            return;
        }
        hce_ = engine_.hce();
        node3_ = {TreePath("/SYSTEM#0/NODE#3").getComponent()};
    }
    // The unit is resolved once: the loop measures the engine and the API.
    bool run(const char* hap, std::vector<unsigned int> para)
    {
        if (!hce_)
            return false;
        para.resize(8, 0);
        unsigned int data[64] = {};
        sp::hce::hce::HCEInfo info;
        try {
            hce_->execHAP(&info, node3_, hap, "", para.data(), data);
        } catch (...) {
            return false;
        }
        return true;
    }

private:
    sp::test::EngineOnChassis engine_;
    sp::hce::hce::HCE* hce_ = nullptr;
    std::vector<Component*> node3_;
};

Stack& stack()
{
    static Stack s;
    return s;
}

// The two System V semaphore operations of a channel lock (a take with
// SEM_UNDO; a release that tests and adds in one call) on a private
// semaphore, with nothing around them; false when one failed.
bool semaphorePair(int id)
{
    struct sembuf take {0, -1, SEM_UNDO};
    struct sembuf give[2] = {{0, 0, IPC_NOWAIT}, {0, 1, SEM_UNDO}};
    return semop(id, &take, 1) == 0 && semop(id, give, 2) == 0;
}

int privateSemaphore()
{
    const int id = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    if (id < 0)
        return -1;
    union {
        int val;
    } one{1};
    semctl(id, 0, SETVAL, one);
    return id;
}

// Wall time of one pair (ns) over `rounds`; negative when it failed.
double semaphorePairNs(int rounds)
{
    const int id = privateSemaphore();
    if (id < 0)
        return -1;
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = true;
    for (int i = 0; ok && i < rounds; ++i)
        ok = semaphorePair(id);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    semctl(id, 0, IPC_RMID);
    return ok && rounds > 0 ? ns / rounds : -1;
}

// The calling thread's user and system CPU time so far (us), as the
// kernel accounts them.
struct ThreadTimes {
    double userUs = 0, systemUs = 0;
    static ThreadTimes now()
    {
        struct rusage ru {};
        getrusage(RUSAGE_THREAD, &ru);
        ThreadTimes t;
        t.userUs = double(ru.ru_utime.tv_sec) * 1e6 + double(ru.ru_utime.tv_usec);
        t.systemUs = double(ru.ru_stime.tv_sec) * 1e6 + double(ru.ru_stime.tv_usec);
        return t;
    }
};

// A no-op HAP on one node: the outermost HAP's prologue and epilogue
// (engine, channel lock, setup data) and nothing else. Beside the wall time
// per HAP: the thread's user-space CPU time per HAP ("user_us": the
// engine, resource mask, debug flags, set-up data and trace records; the
// kernel's share of the two semaphore operations is "system_us"), and the
// HAP less the two semaphore operations bare, measured right after it
// ("less_semaphores_us", see BM_SemaphorePairFloor).
void BM_NoopHapOnNode(benchmark::State& state)
{
    Stack& s = stack();
    const ThreadTimes t0 = ThreadTimes::now();
    sp::bench::LoopClock clock;
    for (auto _ : state) {
        if (!s.run("TAPI_NOOP", {})) {
            state.SkipWithError("HAP failed");
            break;
        }
    }
    const double ns = clock.nsPer(state);
    const ThreadTimes t1 = ThreadTimes::now();
    const double n = state.iterations() > 0 ? double(state.iterations()) : 1;
    state.counters["user_us"] = (t1.userUs - t0.userUs) / n;
    state.counters["system_us"] = (t1.systemUs - t0.systemUs) / n;
    const double pair = semaphorePairNs(static_cast<int>(std::min<double>(n, 200000)));
    if (pair > 0) {
        state.counters["semaphore_pair_us"] = pair / 1000;
        state.counters["less_semaphores_us"] = (ns - pair) / 1000;
    }
    sp::bench::reportAgainstDbus(state, ns);
}
BENCHMARK(BM_NoopHapOnNode);

// What the channel lock itself costs: the semaphore of channel 3 (kept
// open by the process) taken and released, with the trace records of the
// lock and the unlock, as around every outermost HAP.
void BM_ChannelLockFloor(benchmark::State& state)
{
    stack();
    sp::bench::LoopClock clock;
    for (auto _ : state) {
        zqlib_sem_lock_(3, 0);
        zqlib_sem_unlock_(3, 0);
    }
    sp::bench::reportAgainstDbus(state, clock.nsPer(state));
}
BENCHMARK(BM_ChannelLockFloor);

// The floor under the channel lock: the same two System V semaphore
// operations (a take with SEM_UNDO; a release that tests and adds in one
// call) on a private semaphore, with nothing around them; and one system
// call that does nothing, the entry and exit each of them pays. On a
// machine where system calls are dear (a paravirtualised guest) these two
// set what a channel lock, and so an outermost HAP, can cost at least.
void BM_SemaphorePairFloor(benchmark::State& state)
{
    const int id = privateSemaphore();
    if (id < 0) {
        state.SkipWithError("semget");
        return;
    }
    for (auto _ : state) {
        if (!semaphorePair(id)) {
            state.SkipWithError("semop");
            break;
        }
    }
    semctl(id, 0, IPC_RMID);
}
BENCHMARK(BM_SemaphorePairFloor);

void BM_NullSystemCall(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(syscall(SYS_getppid));
}
BENCHMARK(BM_NullSystemCall);

void BM_SbcRegisterRead(benchmark::State& state)
{
    Stack& s = stack();
    for (auto _ : state) {
        if (!s.run("TAPI_REG", {0, 0x1000})) {
            state.SkipWithError("HAP failed");
            break;
        }
    }
}
BENCHMARK(BM_SbcRegisterRead);

void BM_I2cByteRead(benchmark::State& state)
{
    Stack& s = stack();
    for (auto _ : state) {
        if (!s.run("TAPI_I2C", {0, 0x10, 1, 0})) {
            state.SkipWithError("HAP failed");
            break;
        }
    }
}
BENCHMARK(BM_I2cByteRead);

// 256 one-byte reads in one HAP: arg 0 one SBC I/O transfer each, arg 1 one
// I2C block.
void BM_I2c256Reads(benchmark::State& state)
{
    Stack& s = stack();
    for (auto _ : state) {
        if (!s.run("TAPI_I2CN", {256, static_cast<unsigned>(state.range(0))})) {
            state.SkipWithError("HAP failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 256);
    state.SetLabel(state.range(0) ? "block" : "single");
}
BENCHMARK(BM_I2c256Reads)->Arg(0)->Arg(1);

// A unit's current HAP data read into a HAP's record, 100 reads in one
// HAP, per read: arg 0 an optical module's 64-byte record, arg 1 a CPU's
// whole 28928-byte record; arg 2 the optical module's record read and
// patched one byte (a read and a read-modify-write of the stored value
// under the unit's write lock), per pair. The reads take the tree's
// refresh and the property's lock; the copy is the caller's size.
void BM_UnitHapData(benchmark::State& state)
{
    Stack& s = stack();
    constexpr unsigned kCalls = 100;
    const unsigned cpu = state.range(0) == 1 ? 1 : 0, patch = state.range(0) == 2 ? 1 : 0;
    sp::bench::LoopClock clock;
    for (auto _ : state) {
        if (!s.run("TAPI_HAPDATA", {kCalls, cpu, patch})) {
            state.SkipWithError("HAP failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    state.SetLabel(cpu ? "cpu 28928 bytes" : patch ? "aoc 64 bytes read and patch" : "aoc 64 bytes");
    sp::bench::reportAgainstDbus(state, clock.nsPer(state) / kCalls);
}
BENCHMARK(BM_UnitHapData)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The stack is torn down at exit with its chassis, tree and semaphores.
    return 0;
}
