// Component tree of the default chassis: property read and write latency in
// one process and with three more processes working on the same unit, and
// the start-up cost of building the tree against joining it, with the
// specification cache present (hot) or missing (cold).

#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "objtree/BMCRelationalDB.h"
#include "objtree/Component.h"
#include "objtree/LockMemory.h"
#include "objtree/ResourceManager.h"
#include "objtree/SemRWLock.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "testtree/DefaultTree.h"

namespace {

using namespace sp::sysobj;
namespace fs = std::filesystem;

constexpr int PROP_CURRENT_COMMON_INFO = 262;

// A private root with the installed data of the default chassis.
struct BenchRoot {
    std::string dir;
    BenchRoot()
    {
        char tmpl[] = "/tmp/objtree-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("SP_ROOT", dir.c_str(), 1);
        for (const char* sub : {"/sp/etc", "/tmp", "/conf/sp/db", "/var/nvrdisk/current/db"})
            fs::create_directories(dir + sub);
        sp::test::prepareDefaultTree(dir);
    }
    ~BenchRoot()
    {
        Component::deleteAll();
        sp::test::removeTreeStores();
        int id = semget(SemRWLock::KEY, 0, 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
        int shm = shmget(LockMemory::SHM_KEY, 0, 0);
        if (shm >= 0)
            shmctl(shm, IPC_RMID, nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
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
    for (auto _ : state) {
        Component::ReadLock lock(node);
        benchmark::DoNotOptimize(node->getProperty(PROP_CURRENT_COMMON_INFO, buf, sizeof buf));
    }
    state.counters["processes"] = double(state.range(0));
}

// Read latency of one unit, alone and with three other readers of it.
void BM_GetProperty(benchmark::State& state)
{
    measureReads(state, Work::Read);
}
BENCHMARK(BM_GetProperty)->Arg(1)->Arg(4)->UseRealTime();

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
    for (auto _ : state) {
        Component::WriteLock lock(node);
        benchmark::DoNotOptimize(node->setProperty(PROP_CURRENT_COMMON_INFO, ++v));
    }
    state.counters["processes"] = double(state.range(0));
}
BENCHMARK(BM_SetProperty)->Arg(1)->Arg(4)->UseRealTime();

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
