// Cost of one trace record: four words through sp_trace_write into the
// mapped ring, from one thread and from four at once, and a record whose
// level is below the configured one (dropped at once).

#include "DbusYardstick.h"

#include "sptrace/sptrace.h"

#include <benchmark/benchmark.h>


namespace {

void setUpRoot()
{
    static const bool started = (sp::bench::benchRoot("tracebench"), sp_trace_start() == 0);
    (void)started;
}

void BM_TraceRecord(benchmark::State& state)
{
    setUpRoot();
    uint32_t words[4] = {1, 2, 3, 4};
    sp::bench::LoopClock clock;
    for (auto _ : state) {
        words[3]++;
        benchmark::DoNotOptimize(sp_trace_write(13, SP_TRACE_LEVEL_INFO, 37, 0x40211, words, sizeof words));
    }
    if (state.thread_index() == 0)
        sp::bench::reportAgainstDbus(state, clock.nsPer(state));
}
BENCHMARK(BM_TraceRecord);
BENCHMARK(BM_TraceRecord)->Threads(4)->UseRealTime();

void BM_TraceRecordBelowLevel(benchmark::State& state)
{
    setUpRoot();
    const unsigned before = sp_trace_get_level();
    sp_trace_set_level(SP_TRACE_LEVEL_INFO);
    uint32_t words[4] = {1, 2, 3, 4};
    for (auto _ : state)
        benchmark::DoNotOptimize(sp_trace_write(13, SP_TRACE_LEVEL_DEBUG, 37, 0x40212, words, sizeof words));
    sp_trace_set_level(before);
}
BENCHMARK(BM_TraceRecordBelowLevel);

} // namespace

BENCHMARK_MAIN();
