/*
 * Turns the system's wall clock into one microsecond count, so deadlines shift if the clock is
 * set; 5 ms adds 5000.
 */
#include "common/ClockCounter.h"

#include <sys/time.h>

namespace sp::util {

int64_t ClockCounter::getCounter() const
{
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t ClockCounter::calcCounter(int ms) const
{
    if (!available_) {
        return -1;
    }
    return getCounter() + static_cast<int64_t>(ms) * 1000;
}

} // namespace sp::util
