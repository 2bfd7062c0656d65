#pragma once
// A point of the trace for end-to-end steps: the records after it are those
// of what the step did. A step counts its records from a mark instead of
// comparing counts of the whole trace, which a running host process's
// periodic work wraps over in a long test.

#include "sptrace/sptrace.h"

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

namespace sp::test::e2e {

struct TraceMark {
    int64_t sec = 0;
    uint32_t nsec = 0;
};

// Now, on the clock the records carry (the wall clock).
inline TraceMark traceMark()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return {static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

inline bool madeSince(const sp::trace::Record& r, const TraceMark& m)
{
    return r.sec > m.sec || (r.sec == m.sec && r.nsec >= m.nsec);
}

// The records of one region and module, oldest first, as
// `sptrace-dump -r REGION -m MODULE` prints them; read in the test process
// (steps look at them often, and a dump program's start and read of the
// whole ring cost more than the look).
inline std::string traceText(int32_t region, uint16_t module)
{
    uint64_t overwritten = 0;
    const auto keep = [&](const sp::trace::Record& r) { return r.region == region && r.module == module; };
    const std::vector<sp::trace::Record> records = sp::trace::readAllRecords(&overwritten, keep);
    std::string out;
    if (overwritten > 0)
        out += "(" + std::to_string(overwritten) + " older records overwritten)\n";
    for (const sp::trace::Record& r : records)
        out += sp::trace::formatRecord(r) + "\n";
    return out;
}

} // namespace sp::test::e2e
