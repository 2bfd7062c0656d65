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

// The records of one region and module, oldest first, read in the test
// process (steps look at them often, and a dump program's start and read of
// the whole ring cost more than the look). Each look reads only what was
// written since the last one and gives what a read of the whole trace gives.
class TraceRecords {
public:
    TraceRecords(int32_t region, uint16_t module)
        : follower_([region, module](const sp::trace::Record& r) { return r.region == region && r.module == module; })
    {
    }
    // Valid until the next look.
    std::vector<const sp::trace::Record*> records(uint64_t* overwritten = nullptr)
    {
        return follower_.look(overwritten);
    }
    // As `sptrace-dump -r REGION -m MODULE` prints them.
    std::string text()
    {
        uint64_t overwritten = 0;
        const std::vector<const sp::trace::Record*> records = follower_.look(&overwritten);
        std::string out;
        if (overwritten > 0)
            out += "(" + std::to_string(overwritten) + " older records overwritten)\n";
        for (const sp::trace::Record* r : records)
            out += sp::trace::formatRecord(*r) + "\n";
        return out;
    }

private:
    sp::trace::RecordFollower follower_;
};

} // namespace sp::test::e2e
