// The optical module plug-in end to end through the tools' engine path on a
// simulated chassis in this process: the 160-word dump of one module
// (dumps per second, software time per module transfer).

#include "model/aoc/AocModel.h"
#include "testsupport/TestRoot.h"
#include "model/env/EnvModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "testtree/EngineOnChassis.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

std::unique_ptr<sp::test::EngineOnChassis> g_engine;

bool setUp()
{
    if (!g_engine) {
        g_engine = std::make_unique<sp::test::EngineOnChassis>();
        if (!g_engine->start({AOC_PLUGIN_PATH}, "1000"))
            return false;
        uint32_t rec[8] = {0x80000000u};
        sp::sysobj::TreePath("/SYSTEM#0/CMU#0/AOC#0").getComponent()->setProperty(PROP_CURRENT_COMMON_INFO, rec,
                                                                                  sizeof rec);
        // AOC#0 powered and out of reset (expander 21, port 0 bit 1).
        const uint8_t out[3] = {2, 0x02, 0x00};
        sp::sim::env::of(g_engine->chassis().model())->cmu[0][1]->write(out, 3);
    }
    return g_engine->started();
}

void BM_AocDumpOneModule(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("no private root");
        return;
    }
    auto& m = *sp::sim::aoc::of(g_engine->chassis().model())->module[0][0];
    std::vector<unsigned int> para{0x1, 0, 0, 0, 0, 0, 0, 0};
    std::vector<unsigned int> data(160);
    const uint64_t before = m.transactions();
    for (auto _ : state) {
        if (g_engine->exec("/SYSTEM#0/CMUC#0", "AOC_R_CMUC_DUMP", "READ", para, data.data()).rc != 0) {
            state.SkipWithError("AOC_R_CMUC_DUMP failed");
            return;
        }
        benchmark::DoNotOptimize(data.data());
    }
    const double transfers = static_cast<double>(m.transactions() - before);
    state.counters["dumps_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["time_per_transfer"] =
        benchmark::Counter(transfers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AocDumpOneModule)->Unit(benchmark::kMillisecond)->UseRealTime();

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
