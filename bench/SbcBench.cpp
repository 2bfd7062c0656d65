// The board controller plug-in end to end through the command-line tools'
// engine path (tree built by the tools' factory, engine with the product
// hardware access API, the device layer, the driver and the chassis model)
// on a simulated chassis in this process:
//  - an 8 MiB image written to and read back from the chassis controller's
//    SBC RAM (bytes per second, software time per 32 KiB chunk);
//  - a node controller's register collection read with both I2C history
//    buffers (register accesses per second);
//  - the collection of a node controller's channel block (2077 accesses).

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
    if (!g_engine)
        g_engine = std::make_unique<sp::test::EngineOnChassis>();
    return g_engine->start({SBC_PLUGIN_PATH}, "1000");
}

bool exec(const char* path, const char* hap, const char* mode, std::vector<unsigned int>& para, unsigned int* data)
{
    return g_engine->exec(path, hap, mode, para, data).rc == 0;
}

void ramImage(benchmark::State& state, const char* mode)
{
    if (!setUp()) {
        state.SkipWithError("no private root");
        return;
    }
    constexpr unsigned int kBytes = 8u << 20;
    std::vector<unsigned int> image(kBytes / 4);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned int>(i * 2654435761u);
    std::vector<unsigned int> para{0x100000, kBytes, 0, 0, 0, 0, 0, 0};
    for (auto _ : state) {
        if (!exec("/SYSTEM#0/BOBC#0", "SBC_BOBC_SBCRAM", mode, para, image.data())) {
            state.SkipWithError("SBC_BOBC_SBCRAM failed");
            return;
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
    state.counters["time_per_32KiB_chunk"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * (kBytes / 0x8000),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_BobcRamWrite8MiB(benchmark::State& state)
{
    ramImage(state, "WRITE");
}
BENCHMARK(BM_BobcRamWrite8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BobcRamRead8MiB(benchmark::State& state)
{
    ramImage(state, "READ");
}
BENCHMARK(BM_BobcRamRead8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NodeRcReadWithHistory(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("no private root");
        return;
    }
    std::vector<unsigned int> para(33, 0);
    para[0] = 0x30000000;
    std::vector<unsigned int> data(4097);
    // 2048 history buffer reads besides the 99 register reads and the SEM write.
    constexpr double kAccesses = 2048 + 100;
    for (auto _ : state) {
        std::fill(data.begin(), data.end(), 0u);
        if (!exec("/SYSTEM#0/NODE#2", "SBC_NODE_CTL_RC_READ", "", para, data.data())) {
            state.SkipWithError("SBC_NODE_CTL_RC_READ failed");
            return;
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.counters["accesses_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kAccesses, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NodeRcReadWithHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The node controller's channel block collection: 2077 single register
// accesses, word by word (reads per second, time per access).
void BM_NodeSbchRcRead(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("no private root");
        return;
    }
    std::vector<unsigned int> para(33, 0);
    std::vector<unsigned int> data(4096);
    constexpr double kAccesses = 2077;
    for (auto _ : state) {
        if (!exec("/SYSTEM#0/NODE#2", "SBC_NODE_SBCH_RC_READ", "", para, data.data())) {
            state.SkipWithError("SBC_NODE_SBCH_RC_READ failed");
            return;
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.counters["reads_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kAccesses, benchmark::Counter::kIsRate);
    state.counters["time_per_access"] = benchmark::Counter(static_cast<double>(state.iterations()) * kAccesses,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NodeSbchRcRead)->Unit(benchmark::kMillisecond)->UseRealTime();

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
