// The pure rules of the memory bring-up: table rows, the operation-register
// overrides, the timing word, the error mask, the PHY parameter adaptation
// and the lane check.

#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_mem_steps.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

TEST(CpuMemSteps, ControlWordRowByKindAndRate)
{
    struct Case {
        unsigned char kind;
        unsigned short freq;
        unsigned row;
    } cases[] = {{1, 1000, 1}, {1, 1001, 2}, {1, 1600, 2}, {1, 1601, 3}, {1, 2001, 4}, {2, 2001, 12}, {0, 0, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(SUB_GET_RCR_OFFSET(c.kind, c.freq), c.row) << int(c.kind) << " " << c.freq;
}

TEST(CpuMemSteps, InitOverridesFromDebugWordsAndTemperatureParameters)
{
    auto hard = std::make_unique<current_cpu_hard_info_t>();
    hard->gendata.hbm_phy_parameter[141] = 0x00000300;   // vendor 1, frequency 1: bits 9-8 = 3
    hard->gendata.temp_parameter[7] = 0x1000 | 0x155;
    hard->gendata.temp_parameter[8] = 0x00001100;
    hard->gendata.temp_parameter[9] = 0x00001200;
    hard->gendata.temp_parameter[10] = 0x00001300;
    struct Case {
        uint32_t d20, d21;
        uint16_t base;
        unsigned k;
        uint32_t want;
    } cases[] = {
        {0, 0x0ABC, 0, 6, 0x00ABC000},   {0x200000, 0, 0, 13, 0x0000313A}, {0x200000, 0, 0, 7, 0x303A0000},
        {0, 0, 0, 14, 0x00000C00},       {4, 0, 0, 10, 0x15500000},        {4, 0, 0, 6, 0x30000000},
        {4, 0, 0, 7, 0x0000000F},        {8, 0, 0, 13, 0x40000000},        {0, 0, 2600, 12, 0x00120013},
        {0, 0, 2600, 4, 0x00110000},     {0, 0, 2000, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.d20 << " " << c.d21 << " " << c.k);
        hard->fru_intnl_use_area.BaseFrequency = c.base;
        uint32_t v[26] = {};
        cpu::mem::opsrInit(*hard, c.d20, c.d21, 0xFFFFFFFFu, 1, 1, v);
        EXPECT_EQ(v[c.k], c.want);
    }
    // One register selected: the others stay 0.
    uint32_t one[26] = {};
    hard->gendata.opsr_m[0][3] = 7;
    hard->gendata.opsr_m[0][4] = 9;
    cpu::mem::opsrInit(*hard, 0, 0, 3, 1, 1, one);
    EXPECT_EQ(one[3], 7u);
    EXPECT_EQ(one[4], 0u);
}

TEST(CpuMemSteps, TimingWordAndErrorMask)
{
    using cpu::mem::timingWord0;
    // Bit 23: vendor code 2 forces it, otherwise it is post_utility's.
    EXPECT_EQ(timingWord0(0, 0, 0, 0, 2, 0) & 0x800000u, 0x800000u);
    EXPECT_EQ(timingWord0(0x800000, 0, 0, 0, 0, 0) & 0x800000u, 0x800000u);
    EXPECT_EQ(timingWord0(0, 0, 0, 0, 1, 0) & 0x800000u, 0u);
    // Bits 24-25 from the rescue setting unless its bit 6; bits 12-15 fixed
    // to 1 by debug bit 1.
    EXPECT_EQ(timingWord0(0, 0, 0, 0x3000000, 0, 0) & 0x3000000u, 0x3000000u);
    EXPECT_EQ(timingWord0(0, 0, 0, 0x3000040, 0, 0) & 0x3000000u, 0u);
    EXPECT_EQ(timingWord0(0xF000, 0, 0, 0, 0, 0) & 0xF000u, 0xF000u);
    EXPECT_EQ(timingWord0(0xF000, 0, 0, 0, 0, 2) & 0xF000u, 0x1000u);
    EXPECT_EQ(cpu::mem::timingWord1(0x44), 0xC0000000u);
    EXPECT_EQ(cpu::mem::timingWord1(0x04), 0x40000000u);
    EXPECT_EQ(cpu::mem::deviceWord(2, 0), 0x84800000u);
    EXPECT_EQ(cpu::mem::deviceWord(6, 1), 0x04820000u);
}

TEST(CpuMemSteps, PhyParametersFollowVendorFrequencyAndFailByte)
{
    auto g = std::make_unique<gen_cpu_info_t>();
    uint32_t* h = g->hbm_phy_parameter;
    h[128] = 0x1;                          // T1[0]: a = 1
    h[128 + 12 + 1] = 0x00000300;          // T1[13] byte 1 = 3
    h[192 + 0] = 0x00000005;               // T2[0] whole: l of vendor 0
    h[192 + 4 + 1] = 0x00000600;           // T2[5] byte 1: c of vendor 1
    h[192 + 20 + 1] = 0x00000900;          // T2[21] byte 1 = 9
    cpu::mem::PhyParameters p(*g, 0, 1, 1, 1600, 0);
    EXPECT_EQ(p.p[27], 9u);
    EXPECT_EQ(p.p[39], 1600u);
    EXPECT_EQ(p.p[68], 3u);
    EXPECT_EQ(p.p[69], 3u);
    EXPECT_EQ(p.p[14], 3u << 2);
    EXPECT_EQ((p.p[22] >> 1) & 7, 6u);      // fail byte without bit 7: T2[4 + V]
    cpu::mem::PhyParameters q(*g, 0, 1, 1, 1600, 0x83);
    EXPECT_EQ((q.p[22] >> 1) & 7, 3u);      // a valid fail byte's lane value
    cpu::mem::PhyParameters v0(*g, 0, 0, 3, 1600, 0);
    EXPECT_EQ((v0.p[22] >> 4) & 0xF, 5u);   // vendor 0: T2[0] whole, whatever the frequency
    cpu::mem::PhyParameters d(*g, 1u << 21, 1, 1, 1600, 0);
    EXPECT_EQ(d.p[16], 0x88u);
}

TEST(CpuMemSteps, LaneCheckPairsAndStickyFlags)
{
    const uint32_t clean[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFF};
    const uint32_t half[3] = {0xFFFFFFF3, 0xFFFFFFFF, 0xFF};   // pair 3, F
    const uint32_t both[3] = {0xFFFFFF43, 0xFFFFFFFF, 0xFF};   // pair 3, 4
    struct Case {
        uint32_t rescue;
        const uint32_t* w;
        uint32_t step;
    } cases[] = {
        {0, clean, 0},          {1u << 29, clean, 0},   {0, half, 0},        {1u << 28, half, 0},
        {1u << 29, half, 2},    {0, both, 0},           {1u << 28, both, 3}, {1u << 29, both, 2},
    };
    for (const Case& c : cases) {
        cpu::mem::LaneCheck check(c.rescue);
        const uint32_t(&w)[3] = *reinterpret_cast<const uint32_t(*)[3]>(c.w);
        EXPECT_EQ(check.channel(w), c.step) << std::hex << c.rescue << " " << c.w[0];
    }
    // A good pair in one channel fails the later clean ones too.
    cpu::mem::LaneCheck sticky(1u << 28);
    const uint32_t(&w)[3] = both;
    EXPECT_EQ(sticky.channel(w), 3u);
    EXPECT_EQ(sticky.channel(clean), 3u);
    // Nibbles 2-7 of word 1 and 0-1 of word 2 count; nibbles 0-1 of word 1 do not.
    const uint32_t low1[3] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF};
    const uint32_t high1[3] = {0xFFFFFFFF, 0xFFFF00FF, 0xFF};
    cpu::mem::LaneCheck a(1u << 28), b(1u << 28);
    EXPECT_EQ(a.channel(low1), 0u);
    EXPECT_EQ(b.channel(high1), 3u);
}

TEST(CpuMemSteps, ChannelGroupMasks)
{
    struct Case {
        uint32_t channels, g0, g2;
    } cases[] = {{0x0F, 0x3, 0x3}, {0xF0, 0xC, 0xC}, {0x01, 0x1, 0}, {0xFF, 0xF, 0xF}, {0x24, 0x8, 0x1}, {0x90, 0x4, 0x8}};
    for (const Case& c : cases) {
        EXPECT_EQ(cpu::mem::groupMask(c.channels, 0), c.g0) << c.channels;
        EXPECT_EQ(cpu::mem::groupMask(c.channels, 2), c.g2) << c.channels;
    }
}

TEST(CpuMemSteps, ModeRegisterRuleOfVendorAndFrequency)
{
    auto g = std::make_unique<gen_cpu_info_t>();
    for (unsigned i = 0; i < 9; ++i)
        g->hbm_phy_parameter[10 + i] = 0x00070010 + i;   // vendor bits above 15 are dropped
    g->hbm_phy_parameter[58] = 0x3A;
    uint32_t* a = g->hbm_phy_parameter + 128;
    a[0] = 0x7;                                   // bits 0-1: MR0 bits 4-5 and the MR4 field; bit 2 under post_utility
    a[20] = 0x0500, a[28] = 0x0200;               // MR1, frequency code 1 takes byte 1
    a[8] = 0x0100, a[4] = 0x0300;                 // MR2
    a[16] = 0x0700;                               // MR3
    a[12] = 0x0200;                               // MR4
    a[24] = 0x0100;                               // MR6
    a[21] = 0x0600;                               // vendor code 1's MR1 byte
    struct Case {
        uint32_t v, f, post, d20;
        std::array<unsigned, 16> mr;
    } cases[] = {
        {0, 1, 0, 0, {0x30, 0x55, 0x1B, 0x17, 0x1C, 0x15, 0x1E, 0x17, 0x18, 0, 0, 0, 0, 0, 0, 0x3A}},
        {0, 1, 1u << 29, 0, {0x31, 0x55, 0x1B, 0x17, 0x1C, 0x15, 0x1E, 0x17, 0x18, 0, 0, 0, 0, 0, 0, 0x3A}},
        {0, 1, 0, 1u << 21, {0x30, 0x55, 0x1B, 0x17, 0x1C, 0x15, 0x9E, 0x17, 0x18, 0, 0, 0, 0, 0, 0, 0x3A}},
        {1, 1, 0, 0, {0x30, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0, 0, 0, 0, 0, 0, 0x3A}},
        {0, 0, 0, 0, {0x30, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0, 0, 0, 0, 0, 0, 0x3A}},
    };
    cases[3].mr[1] = 0x17;   // vendor code 1: byte 6 of A[21], nothing of A[29]
    for (const Case& c : cases) {
        g->post_utility[0] = c.post;
        std::array<unsigned, 16> mr;
        mr.fill(0xEE);
        cpu::mem::modeRegisters(*g, c.d20, c.v, c.f, mr.data(), true);
        EXPECT_EQ(mr, c.mr) << c.v << " " << c.f << " " << c.post << " " << c.d20;
    }
    // Without clearing, registers 9 to 14 stay as the caller has them.
    std::array<unsigned, 16> mr;
    mr.fill(0xEE);
    cpu::mem::modeRegisters(*g, 0, 0, 1, mr.data(), false);
    EXPECT_EQ(mr[9], 0xEEu);
    EXPECT_EQ(mr[14], 0xEEu);
    unsigned int words[4];
    cpu::mem::packModeRegisters(cases[0].mr.data(), words);
    EXPECT_EQ(words[0], 0x171B5530u);
    EXPECT_EQ(words[3], 0x3A000000u);
}

TEST(CpuMemSteps, TestModeEncodingsOfTheThreePaths)
{
    uint32_t w[5];
    cpu::mem::tmrsCodeWords(0xA000, w);
    EXPECT_EQ(std::vector<uint32_t>(w, w + 5),
              (std::vector<uint32_t>{0x0108002F, 0x0108002F, 0x0108002F, 0x0008002F, 0x0008002F}));
    // Positions 10, 9, 8: the one-hot values above bit 7 travel in bits 11-6.
    cpu::mem::tmrsCodeWords(0x0A98, w);
    EXPECT_EQ(std::vector<uint32_t>(w, w + 3), (std::vector<uint32_t>{0x00080107, 0x00080087, 0x00080047}));
    const unsigned int guard[5] = {0x3FFF, 0x0001, 0x0100, 0, 0x2A55};
    cpu::mem::tmrsGuardWords(guard, w);
    EXPECT_EQ(std::vector<uint32_t>(w, w + 5),
              (std::vector<uint32_t>{0xFF080FFF, 0x0108003F, 0x0008007F, 0x0008003F, 0x55080ABF}));
    unsigned int r[2];
    cpu::mem::tmrsWrapperWords(0x1234, r);
    EXPECT_EQ(r[0], 0x04004004u);
    EXPECT_EQ(r[1], 0x00000002u);
    cpu::mem::tmrsWrapperWords(0xFAAA, r);
    EXPECT_EQ(r[0], 0x00200400u);
    EXPECT_EQ(r[1], 0x1Fu);
    EXPECT_EQ(cpu::mem::tmrsReg49(0x1234), 0x00010002u);
    EXPECT_EQ(cpu::mem::tmrsReg48(0x1234), 0x00030004u);
}

} // namespace
