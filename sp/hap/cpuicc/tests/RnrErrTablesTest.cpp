// The router's port error word: its four conversions, the reset and
// pending words, and the cause classification, as tables.

#include "hap/cpuicc/rnr_err.h"

#include <gtest/gtest.h>

using namespace rnrerr;

namespace {

TEST(RnrErrWord, ConversionsFollowTheirGroupRules)
{
    struct Case {
        uint32_t in;
        uint32_t (*fn)(uint32_t);
        uint32_t out;
    };
    const Case cases[] = {
        // mask read
        {0x200, registerToWord, 0x80002200},
        {0x3FF, registerToWord, 0xBBBBE2D6},
        {0x000, registerToWord, 0},
        {0x021, registerToWord, kD15},   // h0 and h5 share d15
        {0x108, registerToWord, kD14},
        {0x002, registerToWord, 0x01110002},
        {0x040, registerToWord, 0x10000040},
        // mask write: a group only with every word bit
        {0x80002200, wordToMask, 0},
        {0x88882210, wordToMask, 0x210},
        {0xBBBBE2D6, wordToMask, 0x3FF},
        {0x11110042, wordToMask, 0x042},
        {0x11110040, wordToMask, 0},
        {kD14, wordToMask, 0x108},
        // set write: each register bit on its own
        {0x80002200, wordToSet, 0x200},
        {0x00000010, wordToSet, 0x010},
        {0x01000000, wordToSet, 0x002},
        {kD15, wordToSet, 0x021},
        {0x10000000, wordToSet, 0x040},
        // status clear: a group on any of its bits
        {0x00000002, wordToClear, 0x042},
        {0x00002000, wordToClear, 0x210},
        {0x20000000, wordToClear, 0x084},
        {kD14 | kD15, wordToClear, 0x129},
        {0x44440100, wordToClear, 0},   // bits of no register bit
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fn(c.in), c.out) << std::hex << c.in;
}

TEST(RnrErrWord, EveryRegisterValueSurvivesAMaskRoundTrip)
{
    for (uint32_t r = 0; r <= 0x3FF; ++r) {
        const uint32_t w = registerToWord(r);
        // A word read back from the register masks exactly its groups' pairs
        // when whole pairs were set; single bits of a pair widen to the pair.
        uint32_t pairs = 0;
        for (uint32_t pair : {0x042u, 0x084u, 0x210u, 0x108u, 0x021u})
            if (r & pair)
                pairs |= pair;
        EXPECT_EQ(wordToClear(w), pairs) << std::hex << r;
        EXPECT_EQ(wordToSet(w) & r, r) << std::hex << r;
    }
    EXPECT_EQ(wordToMask(registerToWord(0x3FF)), 0x3FFu);
}

TEST(RnrErrWord, ResetAndPendingWords)
{
    struct Case {
        int n;
        uint32_t w, out;
    };
    const Case ports[] = {
        {0, 0x00000002, 0x00010001}, {3, 0x00000002, 0x00080001}, {9, 0, 0x02000000},
        {1, 0x20000000, 0x00020003}, {2, kD14, 0x00040004},      {0, 0x80000000, 0x0001000B},
        {4, 0x00004000 | 0x00000200, 0x0010000F},
    };
    for (const Case& c : ports)
        EXPECT_EQ(portResetWord(c.n, c.w), c.out) << c.n << " " << std::hex << c.w;
    const Case router[] = {
        {0, 0, 0x08000000},          {0, 0x00080000, 0x08003E00}, {0, 0x00002000, 0x08001E00},
        {0, 0x00000100, 0x08000800}, {0, 0x00000008, 0x08000400}, {0, 0x00000002, 0x08000200},
        {0, 0x40000000, 0x08000800},
    };
    for (const Case& c : router)
        EXPECT_EQ(routerResetWord(c.w), c.out) << std::hex << c.w;
    EXPECT_EQ(erpasReset(0x001), 0x00000401u);
    EXPECT_EQ(erpasReset(0x400), 0x80000000u);
    EXPECT_EQ(erpasReset(0xFFFFFFFF), 0x800FFFFFu);
    EXPECT_EQ(erpasToData(0x00000801), 0x3u);
    EXPECT_EQ(erpasToData(0x80000000), 0x400u);
    EXPECT_EQ(erpasToData(0x000FFC00), 0x3FFu);
    EXPECT_EQ(selectedCount(0xFFFFF807), 3u);
}

// Capture values that put a group bit into one column.
Causes only(Column c, uint32_t groups)
{
    Causes s;
    s.set[c] = groups;
    return s;
}

TEST(RnrErrClassify, EveryCauseRowOnElectricalAndOpticalPorts)
{
    struct Case {
        const char* what;
        uint32_t r, m;
        Causes c;
        uint32_t electrical, optical;
    };
    const Case cases[] = {
        // group A (g 0), B (g 1), C (g 3); rows in their order
        {"module class 1", 0x002, 0x08000000, {}, 0x00100000, 0x00100000},
        {"module class 2", 0x004, 0x01000000, {}, 0x02000000, 0x02000000},
        {"router", 0x010, 0, only(T, 0x10), 0x00000010, 0x00000010},
        {"module class 3", 0x002, 0x00400000, {}, 0x10000000, 0x10000000},
        {"module class 4", 0x004, 0x00800000, {}, 0x00020000, 0x00020000},
        {"module capture", 0x010, 0, only(O, 0x10), 0x00002000, 0x00000200},
        {"link (R)", 0x004, 0, only(R, 0x04), 0x00000004, 0x00000080},
        {"link (U) by the second bit", 0x040, 0, only(U, 0x02), 0x00000002, 0x00000040},
        {"module before router", 0x002, 0x20000000, only(T, 0x02), 0x00100000, 0x00100000},
        {"router needs the first bit", 0x200, 0, only(T, 0x10), 0, 0},
        {"h0 and h3 alone", 0x009, 0, {}, 0x0000C000, 0x0000C000},
        {"module only activates group A", 0x000, 0x00400000, {}, 0x10000000, 0x10000000},
        {"all three groups", 0x016, 0, only(T, 0x16), 0x00000016, 0x00000016},
    };
    for (const Case& c : cases) {
        uint32_t bad = 0;
        EXPECT_EQ(classify(c.r, c.m, c.c, false, bad), c.electrical) << c.what;
        EXPECT_EQ(classify(c.r, c.m, c.c, true, bad), c.optical) << c.what << " (optical)";
    }
}

TEST(RnrErrClassify, CombinationsNoCauseFitsAreNamed)
{
    uint32_t bad = 0;
    EXPECT_EQ(classify(0x002, 0, Causes{}, false, bad), 0u);
    EXPECT_EQ(bad, 0x1u);
    // router bit h9 without h4 and T: group C active, the T row needs h4
    EXPECT_EQ(classify(0x200, 0, only(T, 0x10), true, bad), 0u);
    EXPECT_EQ(bad, 0x8u);
    EXPECT_EQ(classify(0x0D6, 0, Causes{}, false, bad), 0u);
    EXPECT_EQ(bad, 0xBu);
    EXPECT_EQ(classify(0x0, 0, Causes{}, false, bad), 0u);
    EXPECT_EQ(bad, 0u);
}

TEST(RnrErrClassify, CaptureTablesFeedTheirColumnsAndGroups)
{
    Causes c;
    c.add(0, 0x4);                    // k0 T
    c.add(1, 0x0000000080000000ull);  // k1 O
    c.add(2, 0x1);                    // k2 U
    c.add(5, 0x8);                    // k5 R
    c.add(6, ~0ull);                  // no such register
    EXPECT_EQ(c.set[T], 0x10u);
    EXPECT_EQ(c.set[O], 0x10u);
    EXPECT_EQ(c.set[U], 0x04u);
    EXPECT_EQ(c.set[R], 0x02u);
    // The four masks of a register never share a bit.
    for (int k = 0; k < kCaptures; ++k)
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                EXPECT_EQ(kCauseMask[k][a] & kCauseMask[k][b], 0u) << k << a << b;
}

TEST(RnrErrClassify, UnexpectedEntriesStopAtTheRecordsEnd)
{
    HAP_ERR_T e{};
    Unexpected u;
    for (uint32_t i = 0; i < 5; ++i)
        u.add(e, {i, 10 + i, 0, 20 + i, 30 + i, 40 + i, 50 + i, 60 + i});
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(e.detail[8 * i], i);
        EXPECT_EQ(e.detail[8 * i + 7], 60 + i);
    }
    // the fourth keeps seven words; the fifth overwrites nothing
    EXPECT_EQ(e.detail[24], 3u);
    EXPECT_EQ(e.detail[30], 53u);
    EXPECT_EQ(e.detail[0], 0u);
    EXPECT_EQ(e.detail[1], 10u);
    EXPECT_EQ(u.entries, 5u);
}

TEST(RnrErrConditions, KindsBecomeConditionWords)
{
    struct Case {
        int index;         // PARA index
        uint32_t kinds;
        std::array<uint32_t, 11> words;
        bool crossbar;
    };
    const auto ports = [](uint32_t w, uint32_t router) {
        std::array<uint32_t, 11> a{};
        a.fill(w);
        a[10] = router;
        return a;
    };
    std::array<uint32_t, 11> port0{}, port2{}, port5{};
    port0[0] = 0x21;
    port2[2] = 0x42;
    port5[5] = 0x3FF | 0x1CE;
    const Case cases[] = {
        {1, 0, ports(0, 0), false},
        {1, 0x00008000, port0, false},
        {3, 0x00000002, port2, false},
        {6, 0x80004000, port5, false},
        {11, 0x80000000, ports(0x3FF, 0xFFF8210A), false},
        {11, 0x40000000, ports(0, 0x40000100), false},
        {11, 0x00000002, ports(0, 0x2), true},
        {11, 0x00002000, ports(0, 0x4000210A), true},
        {11, 0x00080000, ports(0x3FF, 0xFFF8210A), true},
        {11, 0x00000108, ports(0, 0x40000108), true},
    };
    for (const Case& c : cases) {
        unsigned int para[12] = {};
        para[c.index] = c.kinds;
        uint32_t out[11];
        conditionWords(para, out);
        EXPECT_EQ(std::vector<uint32_t>(out, out + 11), std::vector<uint32_t>(c.words.begin(), c.words.end()))
            << c.index << " " << std::hex << c.kinds;
        if (c.index == 11) {
            EXPECT_EQ(releasesCrossbar(c.kinds), c.crossbar) << std::hex << c.kinds;
        }
    }
    // Each port kind bit adds its group's condition bits.
    unsigned int para[12] = {};
    const std::pair<uint32_t, uint32_t> single[] = {
        {1u << 13, 0x3FF}, {1u << 23, 0x3FF}, {1u << 29, 0xC6}, {1u << 17, 0xC6},
        {1u << 6, 0x42},   {1u << 20, 0x42},  {1u << 0, 0},     {1u << 30, 0},
    };
    for (const auto& [kind, bits] : single) {
        para[1] = kind;
        uint32_t out[11];
        conditionWords(para, out);
        EXPECT_EQ(out[0], bits) << std::hex << kind;
    }
}

} // namespace
