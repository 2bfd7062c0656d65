#pragma once
// A microsecond wall-clock counter with deadline arithmetic (the component
// tree's guard window compares against it).

#include <cstdint>

namespace sp::util {

class ClockCounter {
public:
    ClockCounter() = default;
    virtual ~ClockCounter() = default;

    bool isAvail() const { return available_; }
    double countsPerSecond() const { return countsPerSecond_; }
    // Wall-clock time in microseconds.
    int64_t getCounter() const;
    // The counter value `ms` milliseconds from now; -1 when not available.
    int64_t calcCounter(int ms) const;

private:
    bool available_ = true;
    double countsPerSecond_ = 1000000.0;
};

} // namespace sp::util
