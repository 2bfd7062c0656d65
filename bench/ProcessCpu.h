#pragma once
// Rates of the benchmarks are wall rates: a benchmark that reports items
// per second runs with UseRealTime(), so the rate divides by the time a
// caller waits, not by this thread's CPU time (which leaves out the time
// spent waiting for the disk, for other threads and for other processes).
// The CPU this process spent per item goes beside it as "cpu_us_per_item":
// all its threads, so work handed to helper threads is counted too.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>

namespace sp::bench {

inline double processCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// Started before the loop; report() after it sets the items processed and
// the CPU per item.
class ProcessCpu {
public:
    ProcessCpu() : start_(processCpuUs()) {}
    void report(benchmark::State& state, int64_t items) const
    {
        state.SetItemsProcessed(items);
        if (items > 0)
            state.counters["cpu_us_per_item"] = (processCpuUs() - start_) / double(items);
    }

private:
    double start_;
};

} // namespace sp::bench
