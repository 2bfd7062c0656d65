// Storage of the component tree: one property record read and written
// through the resource layer (property locator, then the store), on the
// shared in-memory store and on the current database file, in one process
// and with three more processes doing the same on their own records.
// And the FRU database under the error path's writes: eight CMUs' 64 KiB
// FRU records (their trouble areas) rewritten one after another, a few
// hundred bytes of each changed, while a second process reads them:
// compactions of the file (by either process) per 200 writes, the writer's
// CPU and wall time per write, and the reader's time per read (its wait
// for the file's lock included). The writes come 2 ms apart, as errors'
// registrations do in a burst; the reader reads every millisecond.

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <filesystem>
#include <string>
#include <vector>

#include "DbusYardstick.h"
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

double threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

constexpr int CMUS = 8;
constexpr size_t FRU_RECORD = 65536;  // a CMU's FRU record, its trouble area in it

std::string fruKey(int cmu)
{
    return "sysobj" + std::to_string(1100 + cmu) + ".261";
}

// The reader: reads the eight records one after another (a millisecond
// apart) until a byte comes on `stop`, then writes the median and the max
// of its reads (ns) to `out`.
[[noreturn]] void fruReader(int stop, int out)
{
    ResourceManager::getInstance().clear();
    BMCRelationalDB db;
    db.initialize("FRU");
    std::vector<double> ns;
    std::string v;
    for (int i = 0;; ++i) {
        pollfd p{stop, POLLIN, 0};
        if (poll(&p, 1, 1) != 0)
            break;
        const auto t0 = std::chrono::steady_clock::now();
        db.getValue(fruKey(i % CMUS), v);
        ns.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ns.begin(), ns.end());
    const double res[3] = {ns.empty() ? 0 : ns[ns.size() / 2], ns.empty() ? 0 : ns.back(),
                           static_cast<double>(ns.size())};
    const ssize_t w = write(out, res, sizeof res);
    _exit(w == static_cast<ssize_t>(sizeof res) ? 0 : 1);
}

void BM_FruTroubleAreaWritesWithAReader(benchmark::State& state)
{
    ensureRoot();
    ResourceManager::getInstance().clear();
    BMCRelationalDB db;
    db.initialize("FRU");
    std::vector<std::string> areas(CMUS);
    for (int c = 0; c < CMUS; ++c) {
        areas[c].assign(FRU_RECORD, static_cast<char>(0x20 + c));
        db.setValue(fruKey(c), areas[c]);
    }
    int stop[2], out[2];
    if (pipe(stop) != 0 || pipe(out) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    const pid_t reader = fork();
    if (reader == 0) {
        close(stop[1]);
        close(out[0]);
        fruReader(stop[0], out[1]);
    }
    close(stop[0]);
    close(out[1]);
    usleep(20000);
    int compactions = 0;
    double cpuNs = 0;
    uint32_t end = db.getEnd();
    unsigned n = 0;
    double wallNs = 0;
    for (auto _ : state) {
        usleep(2000);
        // The unit's trouble header and one error entry of its area: a few
        // hundred bytes of the record, as an error's registration changes.
        std::string& a = areas[n % CMUS];
        const size_t entry = 1040 + 64 + (n / CMUS % 32) * 256;
        for (size_t k = 0; k < 16; ++k)
            a[1040 + k] = static_cast<char>(n + k);
        for (size_t k = 0; k < 256; ++k)
            a[entry + k] = static_cast<char>(n * 7 + k);
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadCpuNs();
        db.setValue(fruKey(static_cast<int>(n % CMUS)), a);
        cpuNs += threadCpuNs() - c0;
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        wallNs += dt * 1e9;
        state.SetIterationTime(dt);
        // Without a compaction the end stays (a record patched in place) or
        // grows by the record (appended); anything else is a compaction,
        // made here or by the reader since the last write.
        const uint32_t now = db.getEnd();
        if (now != end && now != end + ((48 + FRU_RECORD + 15) & ~size_t(15)))
            ++compactions;
        end = now;
        ++n;
    }
    const char bye = 1;
    double res[3] = {0, 0, 0};
    if (write(stop[1], &bye, 1) != 1 || read(out[0], res, sizeof res) != static_cast<ssize_t>(sizeof res))
        state.SetLabel("the reader did not answer");
    close(stop[1]);
    close(out[0]);
    int st = 0;
    waitpid(reader, &st, 0);
    const double writes = static_cast<double>(state.iterations());
    state.counters["compactions"] = compactions;
    state.counters["compactions_per_200_writes"] = writes > 0 ? compactions * 200 / writes : 0;
    state.counters["write_cpu_us"] = writes > 0 ? cpuNs / writes / 1000 : 0;
    state.counters["reader_read_us_median"] = res[0] / 1000;
    state.counters["reader_read_us_max"] = res[1] / 1000;
    state.counters["reads"] = res[2];
    sp::bench::reportAgainstDbus(state, writes > 0 ? wallNs / writes : 0);
    ResourceManager::getInstance().clear();
}

} // namespace

BENCHMARK(BM_FruTroubleAreaWritesWithAReader)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseManualTime();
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
