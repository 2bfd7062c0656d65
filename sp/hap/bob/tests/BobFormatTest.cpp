// PMBus data formats and the standard command table: raw words against the
// values they stand for.

#include "hap/bob/bob_pmbus_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using namespace bob::pmbus;

// The top five bits of a word are a signed exponent and the low eleven a signed mantissa. In
// 0xD280 they are 11010 = -6 and 0x280 = 640, so 640 / 64 = 10, or 10000 with multiplier 1000. The
// multiplier goes in before the division, which keeps the fraction, and the rest is cut toward
// zero, for negative values too.
TEST(BobPmbusFormat, Linear11TableOfWords)
{
    struct Exact {
        uint32_t word;
        int64_t multiplier;
        int64_t value;
        int exponent;
        bool fits;
    };
    const Exact exact[] = {
        {0xD280, 1000, 10000, -6, true},
        {0xD280, 1, 10, -6, true},
        {0x0805, 1000, 10000, 1, true},
        {0x0000, 1000, 0, 0, true},
        {0x07FF, 1, -1, 0, true},
        {0x0400, 1, -1024, 0, true},
        {0x03FF, 1, 1023, 0, true},
        {0xE7FF, 1000, -62, -4, true},        // -1000/16 = -62.5 -> -62
        {0xF7EC, 1000, -5000, -2, true},      // mantissa -20 * 2^-2 = -5
        {0xE7E0, 1000, -2000, -4, true},      // mantissa -32 * 2^-4 = -2
        {0xEFCE, 1000, -6250, -3, true},      // mantissa -50 * 2^-3 = -6.25
        {0x1001, 1000, 4000, 2, true},
        {0x5BFF, 1000, 2095104000, 11, true}, // 1023 * 2^11 * 1000
        {0x5C00, 1000, -2097152000, 11, true},
        {0x63FF, 1000, 4190208000, 12, false},// does not fit a signed 32-bit word
        {0x7BFF, 1000, int64_t{1023000} << 15, 15, false},
        {0x8001, 1, 0, -16, true},
        {0x83FF, 1000, 15, -16, true},
        {0x8401, 1000, -15, -16, true},
        {0xFFFF0805, 1000, 10000, 1, true},
    };
    // The value is compared even where it does not fit: it must come back whole in 64 bits, as
    // 4190208000 for 0x63FF, with ok as the sign that it cannot be narrowed.
    for (const Exact& c : exact) {
        Conversion r = linear11(c.word, c.multiplier);
        EXPECT_EQ(r.value, c.value) << std::hex << c.word;
        EXPECT_EQ(r.exponent, c.exponent) << std::hex << c.word;
        EXPECT_EQ(r.ok, c.fits) << std::hex << c.word;
    }
}

// The low five bits of the mode are the signed exponent (0x17 is 23 - 32 = -9) and the raw word is
// an unsigned mantissa: 0xC000 counts as 49152, not as a negative number.
TEST(BobPmbusFormat, VoutModeTable)
{
    struct Case {
        uint32_t raw;
        uint8_t mode;
        int64_t milli;
        int exponent;
        bool ok;
    };
    const Case cases[] = {
        {0x0600, 0x17, 3000, -9, true},     // 1536 / 512 V = 3 V
        {0x1800, 0x17, 12000, -9, true},
        {0x0001, 0x17, 1, -9, true},        // 1000/512 = 1.95 mV -> 1
        {0xC000, 0x14, 12000, -12, true},   // 49152 / 4096 V
        {0x0003, 0x01, 6000, 1, true},
        {0xFFFF, 0x0F, 2147450880000, 15, false}, // 65535 * 2^15 * 1000 exceeds 32 bits
        {0xFFFF, 0x10, 999, -16, true},     // 65535000 / 65536 = 999.98 truncated
        {0x0600, 0x40, 0, 0, false},        // DIRECT mode: not linear
        {0x0600, 0x20, 0, 0, false},        // VID mode
        {0x0600, 0x97, 3000, -9, true},     // bit 7 is not examined
    };
    for (const Case& c : cases) {
        Conversion r = voutMilli(c.raw, c.mode);
        EXPECT_EQ(r.ok, c.ok) << std::hex << c.raw << " mode " << int(c.mode);
        // For a refused word the value is left open, so the product in the overflow row is not
        // compared.
        if (c.ok) {
            EXPECT_EQ(r.value, c.milli) << std::hex << c.raw << " mode " << int(c.mode);
        }
        // The exponent is still expected of a linear word that overflows (15 for mode 0x0F).
        if (c.mode != 0x40 && c.mode != 0x20) {
            EXPECT_EQ(r.exponent, c.exponent);
        }
    }
}

// Here the low eleven bits are unsigned, unlike the mantissa of linear11: 0x07FF is 2047, and 2047
// * 2.5 = 5117.5 gives 5117. A zero coefficient gives zero, while a negative one is refused.
TEST(BobPmbusFormat, DirectTable)
{
    struct Case {
        uint32_t word;
        double coefficient;
        int64_t value;
        bool ok;
    };
    const Case cases[] = {
        {0x0100, 10.0, 2560, true},
        {0xF900, 10.0, 2560, true},   // only bits 10-0 count
        {0x07FF, 2.5, 5117, true},    // 5117.5 truncated
        {0x0010, 0.0, 0, true},
        {0x0010, -1.0, 0, false},
        {0x07FF, 1e7, 0, false},      // beyond 32 bits
    };
    for (const Case& c : cases) {
        Conversion r = direct(c.word, c.coefficient);
        EXPECT_EQ(r.ok, c.ok) << std::hex << c.word;
        if (c.ok) {
            EXPECT_EQ(r.value, c.value) << std::hex << c.word;
        }
    }
}

TEST(BobPmbusFormat, CommandTableRowsAndGaps)
{
    std::set<int> codes;
    for (const PMBusCmdRow& r : PMBusStdCmds)
        EXPECT_TRUE(codes.insert(r.code).second) << "duplicate " << int(r.code);
    EXPECT_EQ(codes.size(), 151u);
    // The row of 0x86 stands between 0x3D and 0x3E.
    int pos86 = -1, pos3d = -1;
    for (int i = 0; i < PMBUS_STD_CMD_ROWS; ++i) {
        if (PMBusStdCmds[i].code == 0x86)
            pos86 = i;
        if (PMBusStdCmds[i].code == 0x3D)
            pos3d = i;
    }
    // A missing row fails here too: pos86 would stay -1, while pos3d + 1 is at least 0.
    EXPECT_EQ(pos86, pos3d + 1);
    struct Case {
        uint8_t code;
        int access;  // -1: no row
        int bytes;
    };
    const Case cases[] = {
        {0x00, 2, 1}, {0x03, 3, 0}, {0x05, 0, 3}, {0x1A, 2, 7}, {0x20, 2, 1}, {0x21, 2, 2}, {0x30, 2, 7},
        {0x34, -1, 0}, {0x41, 2, 1}, {0x4D, -1, 0}, {0x67, -1, 0}, {0x69, 2, 1}, {0x78, 1, 1}, {0x79, 1, 2},
        {0x81, 1, 1}, {0x86, 1, 3}, {0x87, -1, 0}, {0x8B, 1, 2}, {0x98, 1, 1}, {0x99, 2, 3}, {0x9F, -1, 0},
        {0xA9, 1, 2}, {0xBB, 2, 3}, {0xBC, -1, 0}, {0xC1, 1, 2}, {0xFC, -1, 0}, {0xFF, -1, 0}, {0x07, -1, 0},
    };
    for (const Case& c : cases) {
        const PMBusCmdRow* r = stdRow(c.code);
        // A gap must give a null pointer, and the loop moves on before the row is read.
        if (c.access < 0) {
            EXPECT_EQ(r, nullptr) << std::hex << int(c.code);
            continue;
        }
        ASSERT_NE(r, nullptr) << std::hex << int(c.code);
        EXPECT_EQ(r->access, c.access) << std::hex << int(c.code);
        EXPECT_EQ(r->bytes, c.bytes) << std::hex << int(c.code);
    }
}

TEST(BobPmbusFormat, EncodeLinear11RoundTrips)
{
    for (double v : {12.0, -3.25, 0.0, 230.5, -40.0, 1000.0}) {
        for (int n : {-4, -2, 0, 1}) {
            uint16_t w = encodeLinear11(v, n);
            Conversion r = linear11(w, 1000);
            // The exponent sets both range and step: with n = -4 the largest value is 1023 / 16 =
            // 63.9375, so 230.5 and 1000 are passed over. The negative end reaches one mantissa
            // step further.
            double lim = std::ldexp(1023.0, n);
            if (v > lim || v < -std::ldexp(1024.0, n))
                continue;
            // One step of 2^n is allowed because the encoder has to round: with n = 1, -3.25 can
            // only become -2 or -4.
            EXPECT_NEAR(static_cast<double>(r.value) / 1000.0, v, std::ldexp(1.0, n)) << v << " " << n;
        }
    }
}

} // namespace
