// The node controllers' channel block (SBCH) entries and the node power
// values, against the simulated node controllers.

#include "SbcFixture.h"

#include <string>
#include <vector>

namespace sbctest {
namespace {

// The unit path and the channel below must name the same controller: NODE#5 is run through the
// entries while channel 5 is what the register checks look at.
constexpr const char* kNode = "/SYSTEM#0/NODE#5";
constexpr int kCh = 5;

class SbcSbch : public SbcProduct {};

// The data array is indexed by group number and the select word has one bit per group, so
// 0x80000000 goes with d[31] and register 0x100200, and 0x40000000 with d[30] and 0x100210. Each
// step gives the two groups different values, so a swapped index or an ignored select bit shows
// up.
TEST_F(SbcSbch, GroupEntriesMoveTheSelectedGroupsOnly)
{
    setReg(kCh, 0x100200, 0);
    setReg(kCh, 0x100210, 0);
    unsigned d[32];
    for (unsigned& w : d)
        w = 0xDEADBEEF;
    // Nothing selected: no register, no data word.
    Result r = run(kNode, "SBC_NODE_SBCH_ERAS_READ", "", {0}, d);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(d[31], 0xDEADBEEFu);
    EXPECT_EQ(d[30], 0xDEADBEEFu);

    // ERASSET takes the bits to raise; the checks then find them in the ERAS registers themselves.
    d[31] = 0x00F0000F;
    d[30] = 0x0000FF00;
    ASSERT_EQ(run(kNode, "SBC_NODE_SBCH_ERASSET_WRITE", "", {0xC0000000}, d).rc, 0);
    EXPECT_EQ(reg(kCh, 0x100200), 0x00F0000Fu);
    EXPECT_EQ(reg(kCh, 0x100210), 0x0000FF00u);

    unsigned got[32] = {};
    ASSERT_EQ(run(kNode, "SBC_NODE_SBCH_ERAS_READ", "", {0xC0000000}, got).rc, 0);
    EXPECT_EQ(got[31], 0x00F0000Fu);
    EXPECT_EQ(got[30], 0x0000FF00u);

    // The reset writes the caller's words: the status bits written clear.
    unsigned clr[32] = {};
    // Group 31 holds 0x00F0000F, and writing 0x0000000F clears just those four bits, leaving
    // 0x00F00000. The all-ones word for group 30 would wipe its register if the entry ignored the
    // select word.
    clr[31] = 0x0000000F;
    clr[30] = 0xFFFFFFFF;
    ASSERT_EQ(run(kNode, "SBC_NODE_SBCH_ERAS_RESET", "", {0x80000000}, clr).rc, 0);
    EXPECT_EQ(reg(kCh, 0x100200), 0x00F00000u);
    EXPECT_EQ(reg(kCh, 0x100210), 0x0000FF00u) << "group 30 not selected";

    // A group's ERASM sits four bytes above its ERAS: 0x100204 for group 31, 0x100214 for group
    // 30.
    setReg(kCh, 0x100204, 0x11111111);
    unsigned m[32] = {};
    m[30] = 0x22222222;
    // Not selected, so 0x33333333 must never reach 0x100204, which keeps 0x11111111.
    m[31] = 0x33333333;
    ASSERT_EQ(run(kNode, "SBC_NODE_SBCH_ERASM_WRITE", "", {0x40000000}, m).rc, 0);
    EXPECT_EQ(reg(kCh, 0x100214), 0x22222222u);
    EXPECT_EQ(reg(kCh, 0x100204), 0x11111111u) << "group 31 left alone";
    unsigned mr[32] = {};
    ASSERT_EQ(run(kNode, "SBC_NODE_SBCH_ERASM_READ", "", {0xC0000000}, mr).rc, 0);
    EXPECT_EQ(mr[31], 0x11111111u);
    EXPECT_EQ(mr[30], 0x22222222u);

    // ERPAS is a single register and takes no select word; its value lands in word 0 of the data,
    // not in a slot numbered by group.
    setReg(kCh, 0x100120, 0xA5A5A5A5);
    unsigned e[1] = {};
    ASSERT_EQ(run(kNode, "SBC_NODE_SBCH_ERPAS_READ", "", {}, e).rc, 0);
    EXPECT_EQ(e[0], 0xA5A5A5A5u);
    EXPECT_EQ(run(kNode, "SBC_NODE_SBCH_HISTORY_READ", "", {}, e).rc, 0);
}

// Groups are accessed from 31 downwards. With the fault on group 30's register, the first write
// goes through and the second fails, which is the 2 expected in detail[0].
TEST_F(SbcSbch, AFailingAccessNamesWhichOneAndLeavesTheEarlierWritten)
{
    vchassis({"fault", "node5", "regwrite", "0x100210"});
    unsigned d[32] = {};
    d[31] = 0x0F;
    d[30] = 0xF0;
    setReg(kCh, 0x100208, 0xFF);   // ERASSET raises the status bits
    // Group 31 starts at 0xFF and is written with 0x0F, so 0xF0 remains even though the entry as a
    // whole returns -1.
    Result r = runWithoutAutoReturn(kNode, "SBC_NODE_SBCH_ERAS_RESET", {0xC0000000}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020000u) << std::hex << r.code;
    EXPECT_EQ(r.detail[0], 2u) << "the second access";
    EXPECT_EQ(reg(kCh, 0x100200), 0xF0u) << "the first register already written";

    // A unit with no node controller fails before any access, so the detail is 0 and not an access
    // number.
    Result none = run("/SYSTEM#0/BOBC#0", "SBC_NODE_SBCH_ERAS_READ", "", {0xC0000000}, d);
    EXPECT_EQ(none.rc, -1);
    EXPECT_EQ(none.code, 0x1020000u);
    EXPECT_EQ(none.detail[0], 0u);
}

// The entry works from ERAS words handed in by the caller, not from the ERAS registers. The
// parameter list is the select word followed by one word per group, so group g is at index g + 1:
// group 31 at 32, group 30 at 31.
TEST_F(SbcSbch, FreezeAndReleaseWriteByTheGroupsErasBits)
{
    struct Case {
        const char* hap;
        uint32_t reg;
        uint32_t select, eras31, eras30, want;
    };
    // For group 31, bit 0x40000000 leads to a write of 0x80000000 and bit 0x04000000 to a write of
    // 0x8000; 0x10000000 leads to neither. In the first release row only group 30 is selected, so
    // its 0x00400000 gives 0x8000 and group 31's bit is ignored.
    const Case cases[] = {
        {"SBC_NODE_SBCH_RC_FREEZE", 0x10012C, 0x80000000, 0x40000000, 0, 0x80000000},
        {"SBC_NODE_SBCH_RC_FREEZE", 0x10012C, 0x80000000, 0x04000000, 0, 0x8000},
        // Both bits: 0x80000000 first, then 0x8000 (the register keeps the last).
        {"SBC_NODE_SBCH_RC_FREEZE", 0x10012C, 0x80000000, 0x64000000, 0, 0x8000},
        {"SBC_NODE_SBCH_RC_FREEZE", 0x10012C, 0x80000000, 0x10000000, 0, 0x12345678},
        {"SBC_NODE_SBCH_RC_RELEASE", 0x100128, 0x40000000, 0x40000000, 0x00400000, 0x8000},
        {"SBC_NODE_SBCH_RC_RELEASE", 0x100128, 0x00000000, 0x40000000, 0x40000000, 0x12345678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hap) + " " + std::to_string(c.eras31));
        // The preset stands for "no write": a case that expects 0x12345678 checks that the entry
        // left the register alone.
        setReg(kCh, c.reg, 0x12345678);
        std::vector<unsigned> para(33, 0);
        para[0] = c.select;
        para[32] = c.eras31;
        para[31] = c.eras30;
        ASSERT_EQ(run(kNode, c.hap, "", para, nullptr).rc, 0);
        EXPECT_EQ(reg(kCh, c.reg), c.want);
    }
}

// The record is two halves of 8192 bytes, 2048 words each, so the second header starts at d[2048].
// The registers set here are mostly first or last ones of a range, which pins down where each
// range starts and ends in the record.
TEST_F(SbcSbch, RegisterCollectionFillsTheRecordAndReportsFailuresAtTheEnd)
{
    // The SEM word clears by writing 1s: put its bits in behind the hook.
    model().controller(24).plainWrite(0x100040, 4, 0x0000C001);
    setReg(kCh, 0x100600, 0x600);
    setReg(kCh, 0x100680, 0x680);
    setReg(kCh, 0x100044, 0x44, 1);
    setReg(kCh, 0x8800C, 0x8800C);
    setReg(kCh, 0x160000, 0xBEEF, 2);
    setReg(kCh, 0x160010, 0x7A, 1);
    setReg(kCh, 0x170002, 0x02, 1);
    setReg(kCh, 0x170110, 0x1110, 2);
    setReg(kCh, 0x178000, 0x1780);
    setReg(kCh, 0x178FFC, 0x178F);
    setReg(kCh, 0x100780, 0x780);
    setReg(kCh, 0x179FFC, 0x179F);
    // 4096 words hold both halves exactly. The 0xCC fill makes words the entry skips recognisable.
    std::vector<unsigned> d(4096, 0xCCCCCCCCu);
    Result r = run(kNode, "SBC_NODE_SBCH_RC_READ", "", {}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.what;
    EXPECT_EQ((std::vector<unsigned>{d[0], d[1], d[2], d[3]}), (std::vector<unsigned>{8192, 4, 64, 1}));
    EXPECT_EQ((std::vector<unsigned>{d[2048], d[2049], d[2050], d[2051]}), (std::vector<unsigned>{8192, 8, 32, 1}));
    EXPECT_EQ(d[4], 0x600u);
    EXPECT_EQ(d[12], 0x680u);
    EXPECT_EQ(d[13], 0xCCCCCCCCu) << "words 13 to 68 are not written";
    EXPECT_EQ(d[68], 0xCCCCCCCCu);
    EXPECT_EQ(d[69], 0xC001u) << "the chassis controller's word as read before its clear";
    EXPECT_EQ(reg(24, 0x100040), 0u) << "then cleared";
    EXPECT_EQ(d[70], 0x44u);
    EXPECT_EQ(d[76], 0x8800Cu);
    // Two narrow registers share a word: the byte 0x7A from 0x160010 sits above the 16 bits 0xBEEF
    // from 0x160000. Word 80 is packed differently, 0x1110 shifted left by 8 over the byte 0x02.
    EXPECT_EQ(d[77], 0x7ABEEFu);
    EXPECT_EQ(d[80], 0x111002u);
    EXPECT_EQ(d[83], 0x1780u);
    // 0x178FFC is 1023 words after 0x178000, so it lands at 83 + 1023 = 1106.
    EXPECT_EQ(d[1106], 0x178Fu);
    EXPECT_EQ(d[1107], 0xCCCCCCCCu);
    EXPECT_EQ(d[2053], 0x780u);
    EXPECT_EQ(d[2084], 0xCCCCCCCCu);
    // The same span ends the second half: word 2084 is still a gap, and 2085 + 1023 = 3108 takes
    // 0x179FFC.
    EXPECT_EQ(d[3108], 0x179Fu);
    EXPECT_EQ(d[3109], 0xCCCCCCCCu);
    // Reading this register into the record also leaves it zero afterwards.
    EXPECT_EQ(reg(kCh, 0x170110, 2), 0u);

    // An RT read that fails with automatic return off: everything is still
    // read, then word 1 = 4.
    vchassis({"fault", "node5", "regread", "0x178010"});
    // Cleared so that values left by the first run cannot satisfy the checks below.
    std::fill(d.begin(), d.end(), 0u);
    setReg(kCh, 0x179FFC, 0x179F);
    Result f = runWithoutAutoReturn(kNode, "SBC_NODE_SBCH_RC_READ", {}, d.data());
    EXPECT_EQ(f.rc, -1);
    EXPECT_EQ(f.code, 0x4020000u) << std::hex << f.code;
    EXPECT_EQ(f.detail[0], 4u);
    EXPECT_EQ(d[3108], 0x179Fu) << "the record is filled past the failure";
    EXPECT_EQ(d[2048], 8192u);

    // A failing HK or SK read alone leaves the result 0.
    vchassis({"fault", "node5", "regread", "0x100604"});
    vchassis({"fault", "node5", "regread", "0x100700"});
    // The result of 0 also depends on the 0x178010 fault from the run before no longer being in
    // force.
    EXPECT_EQ(runWithoutAutoReturn(kNode, "SBC_NODE_SBCH_RC_READ", {}, d.data()).rc, 0);
}

// The registers are 16 bits wide and each fills one 32-bit word. The sixth is at 0x110020, not
// next to the fifth, so 0x11000A gets a value of its own that must not appear in the output.
TEST_F(SbcSbch, NodePowerValuesAreSixZeroExtendedWords)
{
    const uint32_t regs[] = {0x110000, 0x110002, 0x110004, 0x110006, 0x110008, 0x110020};
    // The first value has its top bit set to expose sign extension; the others, 0x101 to 0x105,
    // differ so that a wrong order is noticed.
    for (unsigned i = 0; i < 6; ++i)
        setReg(kCh, regs[i], i == 0 ? 0xFFFF : 0x100 + i, 2);
    setReg(kCh, 0x11000A, 0x7777, 2);
    unsigned d[8];
    for (unsigned& w : d)
        w = 0xDEADBEEF;
    ASSERT_EQ(run(kNode, "SBC_NODE_POWER_READ", "", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x0000FFFFu) << "never sign-extended";
    for (unsigned i = 1; i < 6; ++i)
        EXPECT_EQ(d[i], 0x100u + i);
    EXPECT_EQ(d[6], 0xDEADBEEFu);
    Result none = run("/SYSTEM#0/BOBC#0", "SBC_NODE_POWER_READ", "", {}, d);
    EXPECT_EQ(none.rc, -1);
    EXPECT_EQ(none.code, 0x1020000u);
}

} // namespace
} // namespace sbctest
