// The router link check's decisions from its control words, its lane
// selection and its debug record, as tables.

#include "hap/cpuicc/rnr_link.h"

#include <gtest/gtest.h>

using namespace rnrlink;

namespace {

Control ctl(std::initializer_list<unsigned> a, std::initializer_list<unsigned> b)
{
    Control c;
    for (unsigned n : a)
        c.a |= 1ull << n;
    for (unsigned n : b)
        c.b |= 1ull << n;
    return c;
}

} // namespace

TEST(RnrLinkTables, RecipePassLimitAndPortCheckFollowTheControlBits)
{
    struct Case {
        std::initializer_list<unsigned> a, b;
        int recipe, passes;
        bool check, checkWithoutA55;
    } cases[] = {
        {{}, {}, 0, 3, false, false},
        {{50}, {}, 0, 3, false, false},            // A50 alone enables nothing
        {{51}, {}, 0, 3, true, true},
        {{55}, {}, 0, 3, true, false},
        {{52}, {}, 2, 3, true, true},
        {{52, 63}, {}, 9, 3, true, true},           // A63 over A52
        {{57, 58, 59, 60, 61, 62}, {}, 8, 3, true, true},
        {{61}, {28}, 10, 3, true, true},
        {{}, {31}, 11, 3, true, true},
        {{}, {44}, 11, 3, true, true},
        {{63}, {57, 28}, 12, 3, true, true},        // B57 over all
        {{56}, {}, 0, 10, false, false},
        {{56}, {59}, 0, 4, false, false},           // B59 over A56
        {{}, {59, 38}, 11, 4, true, true},
    };
    for (const Case& c : cases) {
        const Control k = ctl(c.a, c.b);
        SCOPED_TRACE(testing::Message() << std::hex << "A " << k.a << " B " << k.b);
        EXPECT_EQ(k.recipe(), c.recipe);
        EXPECT_EQ(k.passLimit(), c.passes);
        EXPECT_EQ(k.portCheck(), c.check);
        EXPECT_EQ(k.portCheckWithoutA55(), c.checkWithoutA55);
    }
}

TEST(RnrLinkTables, RecipeRowsEndWithTheirLength)
{
    for (int r = 0; r < kRecipes; ++r)
        for (int s = kRecipeLength[r]; s < 5; ++s)
            EXPECT_EQ(kRecipe[r][s], 0u) << "row " << r;
    EXPECT_EQ(kRecipe[6][0], 0x260000u);
    EXPECT_EQ(kRecipe[6][1], 0x0A0000u);
}

TEST(RnrLinkTables, LaneSelectionCrossesTheLanesOfAReversedPort)
{
    struct Case {
        uint32_t eid, bad, rev, dfe;
    } cases[] = {
        {0, 0, 0, 0},
        {0, 1u << 6, 0, 1u << 6},                       // port 3 lane 0
        {0, 1u << 6, 3u << 6, 1u << 7},                 // reversed: its partner
        {0, 1u << 7, 3u << 6, 1u << 6},
        {0, 3u << 6, 3u << 6, 3u << 6},                 // both bad, both tuned
        {1u << 0, 1u << 19, 3u << 18, (1u << 0) | (1u << 18)},
        {0xFFFFFFFF, 0, 0, 0xFFFFF},                    // idle lanes kept to 20 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(selectLanes(c.eid, c.bad, c.rev), c.dfe) << std::hex << c.eid << " " << c.bad << " " << c.rev;
}

TEST(RnrLinkTables, DebugRecordFieldsKeepTheirBitsAboveBit31)
{
    // Retry counts cut to 12 bits, consecutive counts to 8.
    EXPECT_EQ(gp1Counts(0x1ABC, 0x1FF, 0x123, 0x45), (0xABCull << 4) | (0xFFull << 16) | (0x123ull << 24) | (0x45ull << 36));
    // HI-BER bits 2-3 of each lane at 52-53 and 54-55 of the register.
    EXPECT_EQ(gp1Hiber(0x0C, 0), 3ull << 52);
    EXPECT_EQ(gp1Hiber(0, 0x04), 1ull << 54);
    EXPECT_EQ(gp1Hiber(0xF3, 0xF3), 0ull);
    // RSB error log bits 0-3 at 44-47, bits 16-19 at 48-51.
    EXPECT_EQ(gp1Rsb(0xFFFF'FFFFull), (0xFull << 44) | (0xFull << 48));
    EXPECT_EQ(gp1Rsb(0x00050003ull), (0x3ull << 44) | (0x5ull << 48));
    // Nothing reaches the notice bits 56-60 or bits 0-3.
    const uint64_t all = gp1Counts(~0u, ~0u, ~0u, ~0u) | gp1Hiber(~0u, ~0u) | gp1Rsb(~0ull);
    EXPECT_EQ(all & ~kGp1DebugMask, 0ull);
    EXPECT_EQ(all & (0x1Full << 56), 0ull);
}

TEST(RnrLinkTables, PortAndLaneMasks)
{
    EXPECT_EQ(lanesOf(0x3FF), 0xFFFFFu);
    EXPECT_EQ(lanesOf(0x82), (3u << 2) | (3u << 14));
    EXPECT_EQ(portsOf(1u << 15), 0x80u);
    EXPECT_EQ(portCmd(kImr, 0), 0xBA000000u);
    EXPECT_EQ(portCmd(kImr, 9), 0xC3000000u);
    EXPECT_EQ(portCmd(kFrzSts, 1), 0xD9000000u);
    EXPECT_EQ(td(3, 0x338), 0x49300338ull);
    EXPECT_EQ(fcs(9, 0x1A8), 0x460091A8ull);
}
