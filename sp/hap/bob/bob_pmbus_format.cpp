/*
 * Looks up standard PMBus commands and converts the bus's number formats to and from plain
 * numbers, without touching hardware. Lookups go through an index built once over the constant
 * command table. The decoders cut the exponent and mantissa out of a word, scale in 64-bit
 * integers and report through the ok flag whether the result fits 32 bits, so ok must be tested
 * before the value is used. Nothing here keeps state apart from that index.
 */
#include "hap/bob/bob_pmbus_format.h"

#include <array>
#include <cmath>
#include <limits>

extern "C" {
// Standard PMBus commands in table order (the row of 0x86 READ_EIN stands
// between 0x3D and 0x3E).
const PMBusCmdRow PMBusStdCmds[PMBUS_STD_CMD_ROWS] = {
    {0x00, 2, 1}, {0x01, 2, 1}, {0x02, 2, 1}, {0x03, 3, 0}, {0x04, 2, 1}, {0x05, 0, 3}, {0x06, 1, 3},
    {0x10, 2, 1}, {0x11, 3, 0}, {0x12, 3, 0}, {0x13, 0, 1}, {0x14, 0, 1}, {0x15, 3, 0}, {0x16, 3, 0},
    {0x17, 0, 1}, {0x18, 0, 1}, {0x19, 1, 1}, {0x1A, 2, 7}, {0x1B, 0, 2}, {0x20, 2, 1}, {0x21, 2, 2},
    {0x22, 2, 2}, {0x23, 2, 2}, {0x24, 2, 2}, {0x25, 2, 2}, {0x26, 2, 2}, {0x27, 2, 2}, {0x28, 2, 2},
    {0x29, 2, 2}, {0x2A, 2, 2}, {0x30, 2, 7}, {0x31, 2, 2}, {0x32, 2, 2}, {0x33, 2, 2}, {0x35, 2, 2},
    {0x36, 2, 2}, {0x37, 2, 2}, {0x38, 2, 2}, {0x39, 2, 2}, {0x3A, 2, 1}, {0x3B, 2, 2}, {0x3C, 2, 2},
    {0x3D, 2, 1}, {0x86, 1, 3}, {0x3E, 2, 2}, {0x3F, 2, 2}, {0x40, 2, 2}, {0x42, 2, 2}, {0x43, 2, 2},
    {0x44, 2, 2}, {0x46, 2, 2}, {0x48, 2, 2}, {0x4A, 2, 2}, {0x4B, 2, 2}, {0x4F, 2, 2}, {0x51, 2, 2},
    {0x52, 2, 2}, {0x53, 2, 2}, {0x55, 2, 2}, {0x57, 2, 2}, {0x58, 2, 2}, {0x59, 2, 2}, {0x5B, 2, 2},
    {0x5D, 2, 2}, {0x5E, 2, 2}, {0x5F, 2, 2}, {0x60, 2, 2}, {0x61, 2, 2}, {0x62, 2, 2}, {0x64, 2, 2},
    {0x65, 2, 2}, {0x66, 2, 2}, {0x68, 2, 2}, {0x6A, 2, 2}, {0x6B, 2, 2}, {0x41, 2, 1}, {0x45, 2, 1},
    {0x47, 2, 1}, {0x49, 2, 1}, {0x4C, 2, 1}, {0x50, 2, 1}, {0x54, 2, 1}, {0x56, 2, 1}, {0x5A, 2, 1},
    {0x5C, 2, 1}, {0x63, 2, 1}, {0x69, 2, 1}, {0x78, 1, 1}, {0x79, 1, 2}, {0x7A, 1, 1}, {0x7B, 1, 1},
    {0x7C, 1, 1}, {0x7D, 1, 1}, {0x7E, 1, 1}, {0x7F, 1, 1}, {0x80, 1, 1}, {0x81, 1, 1}, {0x82, 1, 1},
    {0x88, 1, 2}, {0x89, 1, 2}, {0x8A, 1, 2}, {0x8B, 1, 2}, {0x8C, 1, 2}, {0x8D, 1, 2}, {0x8E, 1, 2},
    {0x8F, 1, 2}, {0x90, 1, 2}, {0x91, 1, 2}, {0x92, 1, 2}, {0x93, 1, 2}, {0x94, 1, 2}, {0x95, 1, 2},
    {0x96, 1, 2}, {0x97, 1, 2}, {0x98, 1, 1}, {0x99, 2, 3}, {0x9A, 2, 3}, {0x9B, 2, 3}, {0x9C, 2, 3},
    {0x9D, 2, 3}, {0x9E, 2, 3}, {0xA0, 1, 2}, {0xA1, 1, 2}, {0xA2, 1, 2}, {0xA3, 1, 2}, {0xA4, 1, 2},
    {0xA5, 1, 2}, {0xA6, 1, 2}, {0xA7, 1, 2}, {0xA8, 1, 2}, {0xA9, 1, 2}, {0xAA, 2, 3}, {0xAB, 2, 3},
    {0xAC, 2, 3}, {0xAD, 2, 3}, {0xAE, 2, 3}, {0xAF, 2, 3}, {0xB0, 2, 3}, {0xB1, 2, 3}, {0xB2, 2, 3},
    {0xB3, 2, 3}, {0xB4, 2, 3}, {0xB5, 2, 3}, {0xB6, 2, 3}, {0xB7, 2, 3}, {0xB8, 2, 3}, {0xB9, 2, 3},
    {0xBA, 2, 3}, {0xBB, 2, 3}, {0xC0, 1, 2}, {0xC1, 1, 2}
};
}

namespace bob::pmbus {

namespace {

// Maps a code straight to its row, so the table's order does not matter. The array starts out
// null, which is what codes without a row return; if a code stood in two rows, the later one would
// win.
struct Index {
    std::array<const PMBusCmdRow*, 256> rows{};
    Index()
    {
        for (const PMBusCmdRow& r : PMBusStdCmds)
            rows[r.code] = &r;
    }
};

// Reads the low bits of v as two's complement, for bits from 1 to 31. With 5 bits, 0x17 ^ 0x10 is
// 7, and 7 - 16 gives -9.
int64_t signExtend(uint32_t v, unsigned bits)
{
    const uint32_t m = 1u << (bits - 1);
    v &= (1u << bits) - 1;
    return static_cast<int64_t>(static_cast<int32_t>((v ^ m) - m));
}

// v * 2^n for -16 <= n <= 15, truncated toward zero (never overflows for
// |v| < 2^47).
int64_t scale2(int64_t v, int n)
{
    if (n >= 0)
        return v * (int64_t{1} << n);
    // Division rather than a right shift, because a shift would round negative values down: -3 / 2
    // is -1, while -3 >> 1 is -2.
    return v / (int64_t{1} << -n);
}

} // namespace

const PMBusCmdRow* stdRow(uint8_t code)
{
    // Built on the first call, and the language makes that initialization thread-safe. The rows
    // are static, so the returned pointer stays valid.
    static const Index index;
    return index.rows[code];
}

int voutExponent(uint8_t voutMode)
{
    return static_cast<int>(signExtend(voutMode, 5));
}

bool voutIsLinear(uint8_t voutMode)
{
    // Bit 7 is ignored: 0x17 is linear, 0x40 is not.
    return (voutMode & 0x60) == 0;
}

bool fitsSigned32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

bool fitsUnsigned32(int64_t v)
{
    return v >= 0 && v <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max());
}

Conversion linear11(uint32_t word, int64_t multiplier)
{
    const int n = static_cast<int>(signExtend(word >> 11, 5));
    const int64_t m = signExtend(word, 11);
    // Multiplying before scaling keeps the fraction: 0xF00A is 10 * 2^-2, and with multiplier 1000
    // it gives 10000 / 4 = 2500, not 2000. The multiplier must stay below 2^37 in magnitude to
    // respect the limit of scale2.
    const int64_t r = scale2(multiplier * m, n);
    return {fitsSigned32(r), r, n};
}

Conversion voutMilli(uint32_t raw, uint8_t voutMode)
{
    const int n = voutExponent(voutMode);
    if (!voutIsLinear(voutMode))
        return {false, 0, n};
    // Raw 512 with mode 0x17 gives 512000 / 2^9 = 1000 mV. Even a full 32-bit raw times 1000 stays
    // below 2^42, within the limit of scale2.
    const int64_t r = scale2(static_cast<int64_t>(raw) * 1000, n);
    return {fitsUnsigned32(r), r, n};
}

Conversion direct(uint32_t word, double coefficient)
{
    const double r = static_cast<double>(word & 0x7FF) * coefficient;
    // The range is checked before the cast, since converting an out-of-range double or a NaN to an
    // integer is undefined.
    if (!std::isfinite(r) || r < 0.0 || r >= 4294967296.0)
        return {false, 0, 0};
    return {true, static_cast<int64_t>(r), 0};
}

uint16_t encodeLinear11(double value, int exponent)
{
    // 2.5 with exponent -2 becomes mantissa 10 and the word 0xF00A. The exponent must lie in -16
    // to 15, as only its low five bits are kept.
    double m = std::nearbyint(std::ldexp(value, -exponent));
    // Saturates at the ends of the 11-bit mantissa; without this, 1024 would wrap to -1024.
    if (m > 1023)
        m = 1023;
    if (m < -1024)
        m = -1024;
    const auto mi = static_cast<int32_t>(m);
    return static_cast<uint16_t>(((static_cast<uint32_t>(exponent) & 0x1F) << 11) |
                                 (static_cast<uint32_t>(mi) & 0x7FF));
}

} // namespace bob::pmbus
