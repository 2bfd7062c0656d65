/*
 * Pins down the byte-order, bit and BCD helpers with fixed inputs and hand-written results, mostly
 * as small tables run in a loop. The cases share no state, so they can run in any order. Beside
 * ordinary values they hold the edge behaviour: zero, null pointers, counts of zero or less and
 * unaligned addresses.
 */
#include "baseutil/sputil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Defined in a C source, so it needs C linkage here; a C++ declaration would look for a mangled
// name and fail to link.
extern "C" int sputil_c_check(void);

namespace {

// A zero input has 0 trailing zeros at each width, not 16, 32 or 64.
TEST(Sputil, BitCountsAndTrailingZeros)
{
    struct Case {
        uint64_t x;
        int bits;
        int ntz;
    } cases[] = {
        {0, 0, 0}, {1, 1, 0}, {0x10, 1, 4}, {0x8000, 1, 15}, {0xffff, 16, 0}, {0x7ffe, 14, 1},
        {0x80000000u, 1, 31}, {0xffffffffffffffffull, 64, 0}, {1ull << 63, 1, 63}, {0x0f00000000ull, 4, 32},
    };
    for (const auto& c : cases) {
        // A value goes through a narrower helper only if it fits, since the cast would otherwise
        // drop bits: 0x80000000 is tried at 32 and 64 bits but not at 16.
        if (c.x <= 0xffff) {
            EXPECT_EQ(sputil_bitcount16(static_cast<uint16_t>(c.x)), c.bits) << c.x;
            EXPECT_EQ(sputil_ntz16(static_cast<uint16_t>(c.x)), c.ntz) << c.x;
        }
        if (c.x <= 0xffffffffu) {
            EXPECT_EQ(sputil_bitcount32(static_cast<uint32_t>(c.x)), c.bits) << c.x;
            EXPECT_EQ(sputil_ntz32(static_cast<uint32_t>(c.x)), c.ntz) << c.x;
        }
        EXPECT_EQ(sputil_bitcount64(c.x), c.bits) << c.x;
        EXPECT_EQ(sputil_ntz64(c.x), c.ntz) << c.x;
    }
    EXPECT_EQ(sputil_ntz16(0x0010), 4); // escalation bit -> sensor state 4
    EXPECT_EQ(sputil_ntz16(0x0100), 8);
}

// Only the last two decimal digits survive the conversion to BCD: 123 gives 0x23 and 255 gives
// 0x55.
TEST(Sputil, BcdConversions)
{
    struct Case {
        uint8_t bin;
        uint8_t bcd;
    } cases[] = {{0, 0x00}, {9, 0x09}, {10, 0x10}, {45, 0x45}, {59, 0x59}, {99, 0x99}, {123, 0x23}, {255, 0x55}};
    for (const auto& c : cases) {
        EXPECT_EQ(sputil_bin2bcd(c.bin), c.bcd) << int(c.bin);
    }
    EXPECT_EQ(sputil_bcd2bin(0x45), 45);
    // Nibbles above 9 are not decimal digits; the result is held at 99 instead of 15 * 10 + 15 =
    // 165.
    EXPECT_EQ(sputil_bcd2bin(0xff), 99);
}

TEST(Sputil, ByteswapInPlaceTouchesOnlyTheGivenElements)
{
    unsigned char b[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        void (*fn)(void*, int);
        // Counts elements, not bytes: two 32-bit swaps change bytes 0 to 7 and must leave the 9
        // and 10 behind them alone.
        int count;
        std::vector<unsigned char> expected;
    } cases[] = {
        {sputil_Byteswap16, 2, {2, 1, 4, 3, 5, 6, 7, 8, 9, 10}},
        {sputil_Byteswap32, 2, {4, 3, 2, 1, 8, 7, 6, 5, 9, 10}},
        {sputil_Byteswap64, 1, {8, 7, 6, 5, 4, 3, 2, 1, 9, 10}},
        {sputil_Byteswap32, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {sputil_Byteswap32, -3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        // A new copy for each case, because the swap works in place.
        unsigned char t[10];
        std::memcpy(t, b, sizeof t);
        c.fn(t, c.count);
        EXPECT_EQ(std::vector<unsigned char>(t, t + 10), c.expected);
    }
    // Unaligned start.
    unsigned char u[5] = {0, 1, 2, 3, 4};
    sputil_Byteswap32(u + 1, 1);
    EXPECT_EQ(std::vector<unsigned char>(u, u + 5), (std::vector<unsigned char> {0, 4, 3, 2, 1}));
    // Passes by returning: a null pointer must not be followed even with a positive count.
    sputil_Byteswap16(nullptr, 4);
}

TEST(Sputil, ValueByteswapOverloads)
{
    // The argument's type picks the width, so the casts matter: a bare 0x1234 is an int and would
    // be swapped as four bytes.
    EXPECT_EQ(sputil_Byteswap(static_cast<uint16_t>(0x1234)), 0x3412);
    EXPECT_EQ(sputil_Byteswap(0x12345678u), 0x78563412u);
    EXPECT_EQ(sputil_Byteswap(static_cast<uint64_t>(0x0102030405060708ull)), 0x0807060504030201ull);
    EXPECT_EQ(sputil_Byteswap(static_cast<int32_t>(1)), 0x01000000);
}

TEST(Sputil, MsbAndLsbFirstCopies)
{
    const unsigned char bytes[8] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
    uint16_t v16[4] = {};
    uint32_t v32[2] = {};
    uint64_t v64 = 0;
    sputil_memcpy_MSBfirst_8to16(v16, bytes, 4);
    EXPECT_EQ(v16[0], 0x1234);
    // The last element comes from bytes 6 and 7, 0xde and 0xf0.
    EXPECT_EQ(v16[3], 0xdef0);
    sputil_memcpy_MSBfirst_8to32(v32, bytes, 2);
    EXPECT_EQ(v32[0], 0x12345678u);
    EXPECT_EQ(v32[1], 0x9abcdef0u);
    sputil_memcpy_MSBfirst_8to64(&v64, bytes, 1);
    EXPECT_EQ(v64, 0x123456789abcdef0ull);
    sputil_memcpy_LSBfirst_8to32(v32, bytes, 2);
    EXPECT_EQ(v32[0], 0x78563412u);
    sputil_memcpy_LSBfirst_8to16(v16, bytes, 1);
    EXPECT_EQ(v16[0], 0x3412);

    unsigned char out[8] = {};
    const uint32_t w[2] = {0x12345678u, 0xa1b2c3d4u};
    sputil_memcpy_MSBfirst_32to8(out, w, 2);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 8),
              (std::vector<unsigned char> {0x12, 0x34, 0x56, 0x78, 0xa1, 0xb2, 0xc3, 0xd4}));
    // One word rewrites out[0] to out[3] only, so just those four are compared.
    sputil_memcpy_LSBfirst_32to8(out, w, 1);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), (std::vector<unsigned char> {0x78, 0x56, 0x34, 0x12}));
    const uint64_t q = 0x0102030405060708ull;
    sputil_memcpy_MSBfirst_64to8(out, &q, 1);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 8), (std::vector<unsigned char> {1, 2, 3, 4, 5, 6, 7, 8}));
    const uint16_t h = 0xbeef;
    sputil_memcpy_MSBfirst_16to8(out, &h, 1);
    EXPECT_EQ(out[0], 0xbe);
    sputil_memcpy_LSBfirst_16to8(out, &h, 1);
    EXPECT_EQ(out[0], 0xef);

    // Round trips, an unaligned byte string, and counts of nothing.
    unsigned char odd[9] = {0xff};
    // Starting at odd + 1 misaligns the bytes, and odd[0] stands guard against a write before the
    // start.
    sputil_memcpy_MSBfirst_32to8(odd + 1, w, 2);
    uint32_t back[2] = {};
    sputil_memcpy_MSBfirst_8to32(back, odd + 1, 2);
    EXPECT_EQ(back[0], w[0]);
    EXPECT_EQ(back[1], w[1]);
    EXPECT_EQ(odd[0], 0xff);
    uint32_t untouched = 7;
    sputil_memcpy_MSBfirst_8to32(&untouched, bytes, 0);
    sputil_memcpy_MSBfirst_8to32(&untouched, bytes, -1);
    sputil_memcpy_MSBfirst_8to32(nullptr, bytes, 1);
    EXPECT_EQ(untouched, 7u);
}

TEST(Sputil, CallableFromC)
{
    EXPECT_EQ(sputil_c_check(), 1);
}

} // namespace
