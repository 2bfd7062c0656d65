// BOB_R_BOBC_PSUC "READ", BOB_R_BOBC_FRUROM "READ" of the BIOU's 8 KiB and
// BOB_R_BOBC_FANC "READ_ALL" end to end through the command-line tools' engine
// path (tree built by the tools' factory, engine loaded and given its API
// by the tools' executor, the HAP run by the engine) on a simulated chassis
// in this process. The API is the tools' own (HAPAPIImpl through the device
// layer, the driver and the chassis model).

#include "testtree/EngineOnChassis.h"
#include "testsupport/TestRoot.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<sp::test::EngineOnChassis> g_engine;

bool setUp()
{
    if (!g_engine)
        g_engine = std::make_unique<sp::test::EngineOnChassis>();
    return g_engine->start({BOB_PLUGIN_PATH}, "1000");
}

// Runs one HAP on the chassis controller per iteration; false (with the
// state's error) when it failed.
bool runHap(benchmark::State& state, const char* hap, const char* mode, std::vector<unsigned int> para,
            std::vector<unsigned int>& data)
{
    if (!setUp()) {
        state.SkipWithError("no private root");
        return false;
    }
    para.resize(std::max<size_t>(para.size(), 8), 0);
    for (auto _ : state) {
        if (g_engine->exec("/SYSTEM#0/BOBC#0", hap, mode, para, data.data()).rc != 0) {
            state.SkipWithError((std::string(hap) + " " + mode + " failed").c_str());
            return false;
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
    return true;
}

void BM_PsucReadImage(benchmark::State& state)
{
    std::vector<unsigned int> image(47);
    runHap(state, "BOB_R_BOBC_PSUC", "READ", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, image);
}
BENCHMARK(BM_PsucReadImage)->Unit(benchmark::kMicrosecond);

void BM_PsucReadBobId(benchmark::State& state)
{
    std::vector<unsigned int> image(47);
    runHap(state, "BOB_R_BOBC_PSUC", "READ", {0, 0, 0, 0x80}, image);
}
BENCHMARK(BM_PsucReadBobId)->Unit(benchmark::kMicrosecond);

// The BIOU's FRU ROM read whole (8 KiB as 512 transfers of 16 bytes), as
// the platform start-up loads it.
void BM_BiouFruRomRead8K(benchmark::State& state)
{
    std::vector<unsigned int> rom(2048);
    if (!runHap(state, "BOB_R_BOBC_FRUROM", "READ", {0, 0, 8192}, rom))
        return;
    state.counters["reads_per_s"] = state.counters["calls_per_s"];
    // Seconds per 16-byte transfer (printed with its SI prefix).
    state.counters["time_per_transfer"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 512, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BiouFruRomRead8K)->Unit(benchmark::kMillisecond);

// Every fan controller's speeds (both forms) and temperatures, as the fan
// supervision polls them.
void BM_FancReadAll(benchmark::State& state)
{
    std::vector<unsigned int> data(64);
    runHap(state, "BOB_R_BOBC_FANC", "READ_ALL", {0xFF}, data);
}
BENCHMARK(BM_FancReadAll)->Unit(benchmark::kMicrosecond);

// A router's "PON" step (regulator programming in an I2C block, then the
// output-enable walk with its group waits and voltage checks) and its
// "POFF", on the scaled clock: software overhead per transfer.
void BM_RouterPowerOnOff(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("no private root");
        return;
    }
    std::vector<unsigned int> para(8, 0), data(64, 0);
    auto step = [&](const char* path, const char* hap, const char* mode) {
        const auto r = g_engine->exec(path, hap, mode, para, data.data());
        if (r.rc != 0)
            fprintf(stderr, "%s %s on %s: error code 0x%08x, detail %08x %08x %08x %08x\n", hap, mode, path, r.code,
                    r.detail[0], r.detail[1], r.detail[2], r.detail[3]);
        return r.rc == 0;
    };
    // The benchmark runs this function more than once: the chassis stays in
    // stand-by (a second power-on of the supplies is refused as pon-pon).
    static int standby = -1;   // -1 not tried, 0 failed, 1 in stand-by
    if (standby < 0)
        standby = step("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_RESET", "STBYON") &&
                  step("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_RESET", "PON") &&
                  step("/SYSTEM#0/CMUC#0", "BOB_R_CMUC_RESET", "STBYON") &&
                  step("/SYSTEM#0/ROUTER#0,/SYSTEM#0/NODE#0", "BOB_R_ROUTERNODE_RESET", "STBYON");
    if (standby == 0) {
        state.SkipWithError("stand-by failed");
        return;
    }
    // About 70 PMBus writes, 16 expander accesses and 40 readings per
    // power-on, 20 expander accesses and 25 readings per power-off.
    constexpr double kTransfers = 170;
    for (auto _ : state) {
        if (!step("/SYSTEM#0/ROUTER#0", "BOB_R_ROUTER_RESET", "PON") ||
            !step("/SYSTEM#0/ROUTER#0", "BOB_R_ROUTER_RESET", "POFF")) {
            state.SkipWithError("router PON/POFF failed");
            return;
        }
    }
    state.counters["time_per_transfer"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kTransfers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RouterPowerOnOff)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The engine, tree and chassis go before the process' statics do.
    g_engine.reset();
    return 0;
}
