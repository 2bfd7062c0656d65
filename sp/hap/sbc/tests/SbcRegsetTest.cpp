// The register-set entries of the three blocks against the simulated
// controllers' ERAS groups.

#include "SbcFixture.h"

#include <string>

namespace sbctest {
namespace {

struct Block {
    const char* path;
    std::string prefix;   // entry name up to the member
    std::string single;   // prefix of ASG/ASGM entries
    int channel;
    int lowest;           // lowest ERAS group of the block
};

const Block kBlocks[] = {
    {"/SYSTEM#0/BOBC#0", "SBC_BOBC_", "SBC_BOBC_", 24, 29},
    {"/SYSTEM#0/CMUC#3", "SBC_CMUC_", "SBC_CMUC_", 19, 30},
    {"/SYSTEM#0/NODE#5", "SBC_NODE_CTL_", "SBC_NODE_", 5, 28},
};

uint32_t erasOffset(int g)
{
    return 0x100140u + 0x10u * static_cast<uint32_t>(31 - g);
}

class SbcRegset : public SbcProduct {};

TEST_F(SbcRegset, SetReadMaskAndResetFollowEachBlocksGroups)
{
    for (const Block& b : kBlocks) {
        SCOPED_TRACE(b.path);
        // A plain register where a group the block lacks would sit.
        const int absent = b.lowest - 1;
        setReg(b.channel, erasOffset(absent), 0x5A5A5A5A);

        // ERASM and ASGM are enables: every bit of every group let through.
        unsigned enables[32];
        for (unsigned& w : enables)
            w = 0xFFFFFFFF;
        ASSERT_EQ(run(b.path, (b.prefix + "ERASM_WRITE").c_str(), "", {0xFFFFFFFF}, enables).rc, 0);
        setReg(b.channel, 0x100104, 0xFFFFFFFF);

        unsigned data[32];
        for (int g = 0; g < 32; ++g)
            data[g] = 0x01010101u << (g % 4);
        data[29] = 0xFFFFFFFF;
        Result r = run(b.path, (b.prefix + "ERASSET_WRITE").c_str(), "", {0xFFFFFFFF}, data);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(data[29], 0xFFFFFFFFu) << "the caller's word stays as it was";

        unsigned got[32];
        for (unsigned& w : got)
            w = 0xDEADBEEF;
        ASSERT_EQ(run(b.path, (b.prefix + "ERAS_READ").c_str(), "", {0xFFFFFFFF}, got).rc, 0);
        for (int g = 0; g < 32; ++g) {
            uint32_t want = 0xDEADBEEF;
            if (g >= b.lowest)
                want = g == 29 ? (b.channel == 24 ? 0x40000000u : 0xFFFFFFFFu) : 0x01010101u << (g % 4);
            EXPECT_EQ(got[g], want) << "group " << g;
        }
        EXPECT_EQ(reg(b.channel, erasOffset(absent)), 0x5A5A5A5Au) << "a group outside the block is untouched";

        unsigned one[1] = {};
        uint32_t groups = 0;
        for (int g = 31; g >= b.lowest; --g)
            groups |= 1u << g;
        ASSERT_EQ(run(b.path, (b.single + "ASG_READ").c_str(), "", {}, one).rc, 0);
        EXPECT_EQ(one[0], groups);
        ASSERT_EQ(run(b.path, (b.prefix + "ERPAS_READ").c_str(), "", {}, one).rc, 0);
        EXPECT_EQ(one[0], groups);

        // Group 31 disabled in the summary: ERPAS drops it, ASG keeps it.
        one[0] = 0x7FFFFFFF;
        ASSERT_EQ(run(b.path, (b.single + "ASGM_WRITE").c_str(), "", {}, one).rc, 0);
        one[0] = 0;
        ASSERT_EQ(run(b.path, (b.single + "ASGM_READ").c_str(), "", {}, one).rc, 0);
        EXPECT_EQ(one[0], 0x7FFFFFFFu);
        ASSERT_EQ(run(b.path, (b.prefix + "ERPAS_READ").c_str(), "", {}, one).rc, 0);
        EXPECT_EQ(one[0], groups & 0x7FFFFFFFu);

        // Every bit of group 30 disabled in its ERASM: it leaves ASG.
        unsigned mask[32] = {};
        mask[30] = 0;
        ASSERT_EQ(run(b.path, (b.prefix + "ERASM_WRITE").c_str(), "", {0x40000000}, mask).rc, 0);
        unsigned mread[32] = {};
        ASSERT_EQ(run(b.path, (b.prefix + "ERASM_READ").c_str(), "", {0xFFFFFFFF}, mread).rc, 0);
        EXPECT_EQ(mread[30], 0u);
        EXPECT_EQ(mread[31], 0xFFFFFFFFu);
        ASSERT_EQ(run(b.path, (b.single + "ASG_READ").c_str(), "", {}, one).rc, 0);
        EXPECT_EQ(one[0], groups & ~0x40000000u);

        // Reset with the bits read: every group clears.
        ASSERT_EQ(run(b.path, (b.prefix + "ERAS_RESET").c_str(), "", {0xFFFFFFFF}, got).rc, 0);
        for (int g = 31; g >= b.lowest; --g)
            EXPECT_EQ(reg(b.channel, erasOffset(g)), 0u) << "group " << g;
        ASSERT_EQ(run(b.path, (b.single + "ASG_READ").c_str(), "", {}, one).rc, 0);
        EXPECT_EQ(one[0], 0u);
        EXPECT_EQ(reg(b.channel, erasOffset(absent)), 0x5A5A5A5Au);
    }
}

// (entry, select word) -> the groups accessed, seen as the ERAS registers a
// reset cleared; everything else keeps its bits.
TEST_F(SbcRegset, SelectWordChoosesTheGroupsAccessed)
{
    struct Case {
        const char* path;
        const char* hap;
        int channel;
        uint32_t select;
        uint32_t cleared;   // groups whose ERAS the reset clears
    };
    const Case cases[] = {
        {"/SYSTEM#0/NODE#2", "SBC_NODE_CTL_ERAS_RESET", 2, 0x30000000, 0x30000000},
        {"/SYSTEM#0/NODE#2", "SBC_NODE_CTL_ERAS_RESET", 2, 0x0FFFFFFF, 0},
        {"/SYSTEM#0/NODE#2", "SBC_NODE_CTL_ERAS_RESET", 2, 0, 0},
        {"/SYSTEM#0/CMUC#1", "SBC_CMUC_ERAS_RESET", 17, 0xFFFFFFFF, 0xC0000000},
        {"/SYSTEM#0/BOBC#0", "SBC_BOBC_ERAS_RESET", 24, 0xA0000000, 0xA0000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hap) + " select " + std::to_string(c.select));
        for (int g = 28; g < 32; ++g)
            setReg(c.channel, erasOffset(g), 0, 4);
        for (int g = 28; g < 32; ++g)
            vchassis({"sbc", c.channel == 24 ? "bobc"
                                             : (c.channel >= 16 ? "cmuc" + std::to_string(c.channel - 16)
                                                                : "node" + std::to_string(c.channel)),
                      "eras", std::to_string(std::max(g, c.channel == 24 ? 29 : (c.channel >= 16 ? 30 : 28))),
                      "0xF"});
        unsigned data[32];
        for (unsigned& w : data)
            w = 0xFFFFFFFF;
        ASSERT_EQ(run(c.path, c.hap, "", {c.select}, data).rc, 0);
        for (int g = 31; g >= 28; --g) {
            const uint32_t v = reg(c.channel, erasOffset(g));
            const bool present = g >= (c.channel == 24 ? 29 : (c.channel >= 16 ? 30 : 28));
            if (!present)
                continue;
            EXPECT_EQ(v, (c.cleared >> g) & 1 ? 0u : 0xFu) << "group " << g;
        }
    }
}

TEST_F(SbcRegset, MissingControllerFailsWithErrorPointZeroAndHistoryReadAlwaysSucceeds)
{
    unsigned data[32] = {};
    // The chassis controller's entries on a CMU: no "SBC_B" below it.
    for (const char* hap : {"SBC_BOBC_ERAS_READ", "SBC_BOBC_ASG_READ", "SBC_NODE_CTL_ERASM_WRITE"}) {
        SCOPED_TRACE(hap);
        Result r = run("/SYSTEM#0/CMUC#0", hap, "", {0xFFFFFFFF}, data);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x1020000u);
        EXPECT_EQ(r.detail[0], 0u);
    }
    for (const char* hap : {"SBC_BOBC_HISTORY_READ", "SBC_CMUC_HISTORY_READ", "SBC_NODE_CTL_HISTORY_READ"}) {
        Result r = run("/SYSTEM#0/CMUC#0", hap, "", {}, nullptr);
        EXPECT_EQ(r.rc, 0) << hap;
    }
}

} // namespace
} // namespace sbctest
