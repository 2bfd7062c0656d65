#pragma once
// The D-Bus yardstick of the benchmarks: the mean time of one
// Properties.Get round trip through a private bus daemon that the
// benchmark program starts once (dbus-daemon and the dbus_anchor program),
// measured again (5000 round trips) beside every figure it divides, since
// it moves with the machine's load. Every benchmark that reports against
// it adds the counters "dbus_ns" (the round trip measured right after its
// loop) and "x_dbus" (how many times faster than it one operation of the
// benchmark is).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace sp::bench {

// A private root under /tmp for the whole benchmark program: made and put
// in SP_ROOT on first use, removed when the program ends.
const std::string& benchRoot(const char* name);

// The round trip in ns, measured now, or a negative value (with *why) when
// no bus daemon could be started here.
double dbusRoundTripNs(std::string* why = nullptr);

// Adds the two counters for `nsPerOp`; when there is no daemon, the label
// says why the comparison was skipped.
void reportAgainstDbus(benchmark::State& state, double nsPerOp);

// Times the loop of a benchmark in real time, for reportAgainstDbus.
class LoopClock {
public:
    LoopClock() : start_(std::chrono::steady_clock::now()) {}
    double nsPer(benchmark::State& state) const
    {
        auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start_).count();
        return state.iterations() > 0 ? ns / double(state.iterations()) : 0.0;
    }

private:
    std::chrono::steady_clock::time_point start_;
};

} // namespace sp::bench
