// The engine's own bookkeeping per HAP call against a direct call of the
// same no-op entry, with and without the engine-wide exclusion semaphore,
// and table rows per second. The engine runs here on the API's base class,
// whose channel lock and unlock do nothing, with no unit: these figures are
// not an outermost HAP on a unit (that is hapapi_bench's BM_NoopHapOnNode,
// with the product API on the simulated chassis).

#include "hapapibase/HAPAPI.h"
#include "testsupport/TestRoot.h"
#include "hce/HAPController.h"
#include "hce/HCE.h"
#include "hce/HCEInfo.h"
#include "parts/LibSemaphore.h"

#include "DbusYardstick.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace sp::hce::hce;

namespace {

std::string g_root;

void writeFile(const std::string& abs, const std::string& text)
{
    fs::create_directories(fs::path(g_root + abs).parent_path());
    std::ofstream(g_root + abs) << text;
}

// A private root with the configuration, the test plug-in and a table of
// `rows` no-op HAP rows.
void setUpRoot(bool exclusion, int rows)
{
    if (g_root.empty()) {
        char tmpl[] = "/tmp/hcebench.XXXXXX";
        g_root = mkdtemp(tmpl);
        setenv("SP_ROOT", g_root.c_str(), 1);
        fs::create_directories(g_root + "/usr/lib");
        fs::create_symlink(std::string(HCE_BENCH_PLUGIN_DIR) + "/libzq_hap_TST.so",
                           g_root + "/usr/lib/libzq_hap_TST.so");
        // No trace file growth beyond what one run needs.
        setenv("SP_TRACE_MAX_BYTES", "4194304", 1);
    }
    writeFile("/sp/etc/sppath.conf", "path.hce.conf=/sp/etc/hce.conf\n");
    std::string table = "FORMAT,0\nVERSION,1\n,0,START\n";
    for (int i = 1; i <= rows; ++i)
        table += "," + std::to_string(i) + ",HAP,TST_NOOP\n";
    table += "," + std::to_string(rows + 1) + ",END\n";
    writeFile("/sp/etc/T_BENCH.csv", table);
    writeFile("/sp/etc/hce.conf", std::string("hapmodule.number=1\nhapmodule.file.0=usr/lib/libzq_hap_TST.so\n"
                                              "haptable.number=1\nhaptable.file.0=sp/etc/T_BENCH.csv\n"
                                              "hapmodule.exec.exclusion.control=") +
                                      (exclusion ? "on" : "off") + "\n");
    HCE* hce = HCE::getInstance();
    if (exclusion)
        hce->startUp();
    hce->setHAPAPI(new sp::hce::hapapi::HAPAPI);
    hce->load(false);
}

void BM_DirectCall(benchmark::State& state)
{
    setUpRoot(false, 1);
    void* h = dlopen((g_root + "/usr/lib/libzq_hap_TST.so").c_str(), RTLD_NOW);
    auto entry = reinterpret_cast<HAP_ENTRY>(dlsym(h, "TST_NOOP"));
    HCEInfo info;
    unsigned int data[4] = {};
    for (auto _ : state) {
        int r = entry(&info, nullptr, nullptr, data);
        benchmark::DoNotOptimize(r);
    }
    dlclose(h);
}
BENCHMARK(BM_DirectCall);

void execHapLoop(benchmark::State& state, bool exclusion)
{
    setUpRoot(exclusion, 1);
    HCE* hce = HCE::getInstance();
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units;
    unsigned int data[4] = {};
    sp::bench::LoopClock clock;
    for (auto _ : state)
        hce->execHAP(&info, units, "TST_NOOP", "", nullptr, data);
    sp::bench::reportAgainstDbus(state, clock.nsPer(state));
}

// The engine's bookkeeping per HAP: no unit, no channel lock.
void BM_EngineBookkeepingPerHAP(benchmark::State& state)
{
    execHapLoop(state, false);
}
BENCHMARK(BM_EngineBookkeepingPerHAP);

void BM_EngineBookkeepingPerHAP_Exclusion(benchmark::State& state)
{
    execHapLoop(state, true);
}
BENCHMARK(BM_EngineBookkeepingPerHAP_Exclusion);

void BM_TableRows(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    setUpRoot(false, rows);
    HCE* hce = HCE::getInstance();
    std::vector<sp::sysobj::Component*> units;
    for (auto _ : state) {
        HCEInfo info;
        hce->execTable(&info, units, "T_BENCH");
    }
    state.SetItemsProcessed(state.iterations() * (rows + 2));
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * (rows + 2),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TableRows)->Arg(100);

} // namespace

int main(int argc, char** argv)
{
    // The exclusion semaphore has a fixed System V key: keep it in an IPC
    // namespace of our own where the system allows it.
    (void)unshare(CLONE_NEWIPC);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_root.empty()) {
        sp::dev::parts::LibSemaphore sem(HCE_EXCLUSION_SEM_KEY);
        if (sem.get() == 0)
            sem.remove();
        std::error_code ec;
        fs::remove_all(g_root, ec);
    }
    return 0;
}
