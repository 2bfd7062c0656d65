// PCIESW_DUMP end to end through the command-line tools' engine path on a
// simulated chassis in this process: one port's 4 KB register space, 1024
// switch register reads with the polling stopped and restarted around them,
// in plain I2C (one transfer a read) and in SMBus mode (two).

#include "testtree/EngineOnChassis.h"
#include "testsupport/TestRoot.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<sp::test::EngineOnChassis> g_engine;

bool setUp()
{
    if (g_engine)
        return g_engine->started();
    g_engine = std::make_unique<sp::test::EngineOnChassis>();
    return g_engine->start({PCIESW_PLUGIN_PATH}, "1000");
}

void dump(benchmark::State& state, bool smbus)
{
    if (!setUp()) {
        state.SkipWithError("no private root");
        return;
    }
    std::vector<unsigned int> none(8, 0), data(1024);
    // The switch's interface as the mode needs it, switched once (the
    // benchmark function runs again for each iteration count).
    static bool smbusOn = false;
    if (smbus && !smbusOn) {
        if (g_engine->exec("/SYSTEM#0/NODE#2", "PCIESW_SMBUS_EN", "", none, data.data()).rc != 0) {
            state.SkipWithError("PCIESW_SMBUS_EN failed");
            return;
        }
        smbusOn = true;
    }
    std::vector<unsigned int> para{8, smbus ? 0u : 1u, 0, 0, 0, 0, 0, 0};
    for (auto _ : state) {
        if (g_engine->exec("/SYSTEM#0/NODE#2", "PCIESW_DUMP", "", para, data.data()).rc != 0) {
            state.SkipWithError("PCIESW_DUMP failed");
            return;
        }
        benchmark::DoNotOptimize(data.data());
    }
    // The switch answered: its identifier at offset 0.
    if (data[0] != 0x0A5E1C5Au)
        state.SkipWithError(("PCIESW_DUMP read nothing: " + std::to_string(data[0])).c_str());
    state.counters["dumps_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Seconds per switch register read (printed with its SI prefix).
    state.counters["time_per_register"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1024,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PcieswDumpPlain(benchmark::State& state)
{
    dump(state, false);
}
BENCHMARK(BM_PcieswDumpPlain)->Unit(benchmark::kMillisecond);

void BM_PcieswDumpSmbus(benchmark::State& state)
{
    dump(state, true);
}
BENCHMARK(BM_PcieswDumpSmbus)->Unit(benchmark::kMillisecond);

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
