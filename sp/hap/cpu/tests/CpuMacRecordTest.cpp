// The pure parts of the memory-fault bookkeeping: page and row records,
// and the spreading of new failing bits past the old ones.

#include "hap/cpu/cpu_mac_err.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t bit(unsigned n)
{
    return 1u << n;
}

// Bit 31 marks a record in use. With capacity 2 the bank is address bits 25 and 24, with capacity
// 0 it is bit 19, and with capacity 1 it stays 0; capacity 3 gives neither bank nor row.
TEST(CpuMacFaultRecords, PageRecordTakesBankAndRowByCapacity)
{
    const uint32_t a = bit(25) | bit(24) | bit(19) | 0xABCDE;
    struct Case {
        unsigned capacity;
        bool r57;
        uint32_t bank, row;
    } cases[] = {
        {2, false, 3, (a >> 3) & 0xFFFF}, {0, false, 1, (a >> 3) & 0xFFFF}, {1, false, 0, (a >> 4) & 0xFFFF},
        {2, true, 3, (a >> 4) & 0xFFFF},  {0, true, 1, (a >> 4) & 0xFFFF},  {1, true, 0, (a >> 4) & 0xFFFF},
        {3, false, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cpu::macerr::pageRecord(a, c.capacity, c.r57), 0x80000000u | c.bank << 16 | c.row)
            << c.capacity << c.r57;
    EXPECT_EQ(cpu::macerr::pageRecord(bit(25), 2, false), 0x80000000u | 2u << 16 | (bit(25) >> 3 & 0xFFFF));
    // Address bits 6 to 19 land in bits 0 to 13 and bit 25 in bit 14, so the ones in bits 20 to 24
    // vanish.
    EXPECT_EQ(cpu::macerr::rowRecord(0x3FFFFC0 | bit(25)), 0x80007FFFu);
}

TEST(CpuMacFaultRecords, SpreadShiftsNewBitsPastRunsOfOldOnes)
{
    using cpu::macerr::HalfMap;
    auto map = [](std::initializer_list<unsigned> positions) {
        HalfMap m{};
        for (unsigned q : positions)
            cpu::macerr::setMapBit(m, q);
        return m;
    };
    // A run of old bits pushes along the new bits from its start onwards. The pair 31, 32 is split
    // by the 32-bit word border: 31 moves by one to 32, and 32 by two to 34.
    struct Case {
        const char* name;
        HalfMap fresh, old, spread;
    } cases[] = {
        {"no old bits", map({0, 40, 143}), map({}), map({0, 40, 143})},
        {"one old bit shifts by one", map({0, 10}), map({3}), map({0, 11})},
        {"a pair shifts by two", map({3, 4, 10}), map({3, 4}), map({5, 6, 12})},
        {"a triple shifts by three", map({5}), map({1, 2, 3}), map({8})},
        {"runs end at the word", map({31, 32, 40}), map({31, 32}), map({32, 34, 42})},
        {"past 143 is dropped", map({142, 143}), map({100}), map({143})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cpu::macerr::spreadMap(c.fresh, c.old), c.spread) << c.name;
}

} // namespace
