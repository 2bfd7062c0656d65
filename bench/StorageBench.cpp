// Storage of the component tree: one property record read and written
// through the resource layer (property locator, then the store), on the
// shared in-memory store and on the current database file, in one process
// and with three more processes doing the same on their own records.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modelsysobj/VolatileDB.h"
#include "objtree/BMCRelationalDB.h"
#include "objtree/PropertyLocator.h"
#include "objtree/ResourceManager.h"

using namespace sp::sysobj;

namespace {

constexpr int KEY = 200;      // a global key: no tree needed to place it
constexpr unsigned SIZE = 64;  // bytes of the property

std::string g_root;

void ensureRoot()
{
    if (!g_root.empty())
        return;
    char tmpl[] = "/tmp/sp-storage-bench-XXXXXX";
    g_root = mkdtemp(tmpl);
    setenv("SP_ROOT", g_root.c_str(), 1);
}

Resource* makeStore(bool file)
{
    if (file) {
        auto* db = new BMCRelationalDB;
        db->initialize("current");
        return db;
    }
    auto* v = new VolatileDB;
    v->initialize("bench");
    return v;
}

// Three processes writing and reading their own records until killed.
std::vector<pid_t> startLoad(bool file, int count)
{
    std::vector<pid_t> pids;
    for (int p = 0; p < count; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            ResourceManager::getInstance().clear();
            Resource* r = makeStore(file);
            ResourceManager::getInstance().addResource("store", r);
            PropertyLocator loc;
            loc.addProperty(0, KEY, SIZE);
            char buf[SIZE] = {};
            for (unsigned i = 0;; ++i) {
                buf[0] = static_cast<char>(i);
                loc.writeProperty(1000 + p, KEY, 0, buf, SIZE);
                loc.readProperty(1000 + p, KEY, 0, buf, SIZE);
            }
        }
        pids.push_back(pid);
    }
    return pids;
}

void stopLoad(const std::vector<pid_t>& pids)
{
    for (pid_t p : pids) {
        kill(p, SIGKILL);
        int st = 0;
        waitpid(p, &st, 0);
    }
}

template <bool File, bool Write>
void BM_PropertyRecord(benchmark::State& state)
{
    ensureRoot();
    ResourceManager::getInstance().clear();
    ResourceManager::getInstance().addResource("store", makeStore(File));
    PropertyLocator loc;
    loc.addProperty(0, KEY, SIZE);
    char buf[SIZE] = {};
    loc.writeProperty(1, KEY, 0, buf, SIZE);
    const auto load = startLoad(File, static_cast<int>(state.range(0)) - 1);
    unsigned i = 0;
    for (auto _ : state) {
        if (Write) {
            buf[0] = static_cast<char>(++i);
            benchmark::DoNotOptimize(loc.writeProperty(1, KEY, 0, buf, SIZE));
        } else {
            benchmark::DoNotOptimize(loc.readProperty(1, KEY, 0, buf, SIZE));
        }
    }
    stopLoad(load);
    ResourceManager::getInstance().clear();
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_TEMPLATE(BM_PropertyRecord, false, false)->Name("VolatileDB/read")->ArgName("processes")->Arg(1)->Arg(4);
BENCHMARK_TEMPLATE(BM_PropertyRecord, false, true)->Name("VolatileDB/write")->ArgName("processes")->Arg(1)->Arg(4);
BENCHMARK_TEMPLATE(BM_PropertyRecord, true, false)->Name("DbFile/read")->ArgName("processes")->Arg(1)->Arg(4);
BENCHMARK_TEMPLATE(BM_PropertyRecord, true, true)->Name("DbFile/write")->ArgName("processes")->Arg(1)->Arg(4);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    VolatileDB::unlinkStore("bench");
    if (!g_root.empty())
        std::filesystem::remove_all(g_root);
    return 0;
}
