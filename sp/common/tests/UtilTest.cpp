/*
 * Checks the trailing-zero counts on edge values and on every single bit, and the microsecond
 * clock with its deadline arithmetic.
 */
#include "common/ClockCounter.h"
#include "common/Ntz.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Ntz, TrailingZeroCounts)
{
    init_sp_util();
    struct Case {
        uint64_t x;
        int expected;
    } cases64[] = {{1, 0}, {0x50, 4}, {1ull << 63, 63}, {0, 64}, {~0ull, 0}, {0x8000000000000000ull | 4, 2}};
    for (const auto& c : cases64) {
        EXPECT_EQ(ntz_hash64(c.x), c.expected) << c.x;
    }
    EXPECT_EQ(ntz_hash32(1u << 31), 31);
    // Zero has no set bit; the 32-bit form answers 64 for it too, not 32.
    EXPECT_EQ(ntz_hash32(0), 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(ntz_hash64(1ull << i), i);
        EXPECT_EQ(ntz_hash64((1ull << i) | (i < 63 ? 1ull << 63 : 0)), i);
    }
}

TEST(ClockCounterTest, MicrosecondWallClockAndDeadlines)
{
    sp::util::ClockCounter c;
    EXPECT_TRUE(c.isAvail());
    EXPECT_EQ(c.countsPerSecond(), 1000000.0);
    int64_t before = c.getCounter();
    // The argument is in milliseconds: 100 ms are 100000 counts. The readings before and after
    // bracket the moment of the call.
    int64_t deadline = c.calcCounter(100);
    int64_t after = c.getCounter();
    EXPECT_GE(deadline, before + 100000);
    EXPECT_LE(deadline, after + 100000);
    EXPECT_GT(before, 1600000000LL * 1000000); // wall clock, not a boot counter
}

} // namespace
