// Error-interrupt mask open and close from the BIOU's generation data, on
// the simulated chassis, node and CMU controllers and the CMUs' SBCC.

#include "SbcFixture.h"

#include "dataload/BiouHardInfo.h"
#include "model/power/PowerModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"

#include <cstring>
#include <string>
#include <vector>

namespace sbctest {
namespace {

using sp::sysobj::Component;
using sp::sysobj::TreePath;

// Valid for the main block only, for example 0x100154 for group 30. The channel block's registers
// are written out as numbers in the cases.
uint32_t erasm(int g)
{
    return 0x100144u + 0x10u * static_cast<uint32_t>(31 - g);
}

// Fills the BIOU record with a different value in each field, so a register's content shows which
// field it came from. The upper digits tell the set: B0B0 for the chassis controller, C0C0 and
// CC00 for CMU open and close, D0D0 and DD00 for node open and close, 5C00 and 5CC0 for the
// channel block.
class SbcMask : public SbcProduct {
protected:
    void SetUp() override
    {
        SbcProduct::SetUp();
        std::memset(&rec_, 0, sizeof rec_);
        gen_biou_info_t& g = rec_.gendata;
        // The para fields are group masks with bit g for group g: 0xE0000000 selects 31, 30 and
        // 29. The data arrays start with group 31 at index 0, so index 2 belongs to group 29.
        g.sbc_bobc_erasm_para = 0xE0000000;
        g.sbc_bobc_erasm_data[0] = 0xB0B00031;
        g.sbc_bobc_erasm_data[1] = 0xB0B00030;
        g.sbc_bobc_erasm_data[2] = 0xB0B00029;
        g.sbc_bobc_asgm_data = 0xB0B0A5A5;
        g.sbc_cmuc_erasm_para = 0xC0000000;
        g.sbc_cmuc_erasm_data[0] = 0xC0C00031;
        g.sbc_cmuc_erasm_data[1] = 0xC0C00030;
        g.sbc_cmuc_asgm_data = 0xC0C0A5A5;
        // Selects group 31 only, although both data words are set. If group 30 were written by
        // mistake, it would show 0xCC000030.
        g.sbc_cmuc_erasm_close_para = 0x80000000;
        g.sbc_cmuc_erasm_close_data[0] = 0xCC000031;
        g.sbc_cmuc_erasm_close_data[1] = 0xCC000030;
        g.sbc_cmuc_asgm_close_data = 0xCC00A5A5;
        g.sbc_node_erasm_para = 0xF0000000;
        for (int i = 0; i < 4; ++i) {
            // The subtraction is hexadecimal, so the last digits run 31, 30, 2F, 2E for groups 31
            // to 28.
            g.sbc_node_erasm_data[i] = 0xD0D00031u - static_cast<uint32_t>(i);
            g.sbc_node_erasm_close_data[i] = 0xDD000031u - static_cast<uint32_t>(i);
        }
        // Selects groups 29 and 28, so groups 31 and 30 must keep their open values.
        g.sbc_node_erasm_close_para = 0x30000000;
        g.sbc_node_asgm_data = 0xD0D0A5A5;
        g.sbc_node_asgm_close_data = 0xDD00A5A5;
        g.sbc_node_sbch_erasm_open_para = 0xC0000000;
        g.sbc_node_sbch_erasm_open_data[0] = 0x5C000031;
        g.sbc_node_sbch_erasm_open_data[1] = 0x5C000030;
        // Selects group 30 only; the channel block's group 31 must keep its open value after the
        // close.
        g.sbc_node_sbch_erasm_close_para = 0x40000000;
        g.sbc_node_sbch_erasm_close_data[0] = 0x5CC00031;
        g.sbc_node_sbch_erasm_close_data[1] = 0x5CC00030;
        g.sbc_node_sbch_asgm_open_data = 0x5C00A5A5;
        g.sbc_node_sbch_asgm_close_data = 0x5CC0A5A5;
        const uint8_t sbcc[7] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
        std::memcpy(g.sbc_sbcc_emg_mask, sbcc, 7);
        // Comes last because the property is set from the finished record.
        TreePath("/SYSTEM#0/BIOU#0").getComponent()->setProperty(PROP_CURRENT_HARD_INFO, &rec_, sizeof rec_);
    }

    // Sets the root's whole setup property, 192 words or 768 bytes, so all debug words except 44
    // become 0.
    void setDebug44(uint32_t v)
    {
        uint32_t setup[192] = {};
        setup[44] = v;
        Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
    }

    // Gives a reference into the running model, so a version set through it is there for the next
    // HAP.
    sp::sim::power::Sbcc& sbcc(int cmu) { return *sp::sim::power::of(model())->sbcc[cmu]; }

    current_biou_hard_info_t rec_;
};

// The cases build on each other: a close case expects unselected groups to hold what the open case
// before it wrote. Reordering the table or dropping an open breaks the closes.
TEST_F(SbcMask, EachEntryLeavesItsGenerationValuesInItsController)
{
    struct Reg {
        uint32_t off;
        uint32_t want;
    };
    struct Case {
        const char* hap;
        const char* path;
        // The register channel belonging to path: 24 for BOBC#0, 18 for CMUC#2 and 7 for NODE#7.
        // The two must be changed together.
        int ch;
        std::vector<Reg> regs;
    };
    const Case cases[] = {
        {"SBC_BOBC_MASK_OPEN", "/SYSTEM#0/BOBC#0", 24,
         {{0x100104, 0xB0B0A5A5}, {erasm(31), 0xB0B00031}, {erasm(30), 0xB0B00030}, {erasm(29), 0xB0B00029}}},
        {"SBC_CMUC_MASK_OPEN", "/SYSTEM#0/CMUC#2", 18,
         {{0x100104, 0xC0C0A5A5}, {erasm(31), 0xC0C00031}, {erasm(30), 0xC0C00030}}},
        // Close selects group 31 only: group 30 keeps what the open wrote.
        // The close releases collection bits 0x88 and clears group 30's
        // status (0x100150, write 1 to clear).
        {"SBC_CMUC_MASK_CLOSE", "/SYSTEM#0/CMUC#2", 18,
         {{0x100104, 0xCC00A5A5}, {erasm(31), 0xCC000031}, {erasm(30), 0xC0C00030}, {0x10011C, 0x140},
          {0x100150, 0}}},
        {"SBC_NODE_CTL_MASK_OPEN", "/SYSTEM#0/NODE#7", 7,
         {{0x100104, 0xD0D0A5A5}, {erasm(31), 0xD0D00031}, {erasm(30), 0xD0D00030}, {erasm(29), 0xD0D0002F},
          {erasm(28), 0xD0D0002E}}},
        {"SBC_NODE_CTL_MASK_CLOSE", "/SYSTEM#0/NODE#7", 7,
         {{0x100104, 0xDD00A5A5}, {erasm(31), 0xD0D00031}, {erasm(29), 0xDD00002F}, {erasm(28), 0xDD00002E},
          {0x10011C, 0x100}, {0x100160, 0}, {0x100170, 0}}},
        {"SBC_NODE_SBCH_MASK_OPEN", "/SYSTEM#0/NODE#7", 7,
         {{0x100104, 0x5C00A5A5}, {0x100204, 0x5C000031}, {0x100214, 0x5C000030}}},
        {"SBC_NODE_SBCH_MASK_CLOSE", "/SYSTEM#0/NODE#7", 7,
         {{0x100104, 0x5CC0A5A5}, {0x100204, 0x5C000031}, {0x100214, 0x5CC00030}}},
    };
    // Frozen collection bits and pending status the close entries release and clear.
    for (int ch : {18, 7}) {
        // The start value has the bits to be released and one that must stay. The CMU close takes
        // 0x88 away and leaves 0x140; the node close takes 0xC8 away and leaves 0x100.
        setReg(ch, 0x10011C, 0x1C8);
        // Pending status is raised through the set register, 8 above the group's status register,
        // because writing ones to the status register itself clears them.
        for (uint32_t eras : {0x100150u, 0x100160u, 0x100170u})
            setReg(ch, eras + 8, 0x0000F00F);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hap);
        Result r = run(c.path, c.hap, "", {}, nullptr);
        // Ends the whole test on a failure, since the later cases depend on the earlier ones.
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.apiCode << " " << r.what;
        for (const Reg& g : c.regs)
            EXPECT_EQ(reg(c.ch, g.off), g.want) << std::hex << "register 0x" << g.off;
    }
    // The CMU open also programmed the SBCC.
    for (uint8_t r = 0; r < 3; ++r)
        EXPECT_EQ(sbcc(2).reg(static_cast<uint8_t>(0x10 + r)), 0x11 + r);
    // The fourth, fifth and seventh mask bytes go to 0x18, 0x19 and 0x1B, so they do not follow on
    // from the first three at 0x10 to 0x12.
    EXPECT_EQ(sbcc(2).reg(0x18), 0x14);
    EXPECT_EQ(sbcc(2).reg(0x19), 0x15);
    EXPECT_EQ(sbcc(2).reg(0x1B), 0x17);
    EXPECT_EQ(reg(7, 0xC0000, 1), 0u) << "no node debug set without debug word 44 bit 11";
}

TEST_F(SbcMask, SbccVersionDecidesTheControllersDebugBit)
{
    struct Case {
        uint16_t version;
        bool bit0;
    };
    // 0x1500 is above 0x0600 and yet expects the bit set, so a plain upper limit on the whole
    // version number would not pass.
    for (const Case& c : {Case{0x0500, true}, Case{0x0600, false}, Case{0x1500, true}}) {
        SCOPED_TRACE(c.version);
        sbcc(2).setVersion(c.version);
        // Bit 0 starts as the opposite of the expected value, so a HAP that leaves the register
        // alone fails. The A5A5 half shows that the other bits are kept.
        setReg(18, 0x100020, c.bit0 ? 0xA5A50000 : 0xA5A50001);
        ASSERT_EQ(run("/SYSTEM#0/CMUC#2", "SBC_CMUC_MASK_OPEN", "", {}, nullptr).rc, 0);
        EXPECT_EQ(reg(18, 0x100020), c.bit0 ? 0xA5A50001u : 0xA5A50000u) << "only bit 0 changes";
    }
}

TEST_F(SbcMask, DebugWord44ForcesTheTimerAndProgramsTheNodeRegisterSet)
{
    // Sets bits 16 and 11 of the word, and must come before both runs because they read it.
    setDebug44(0x10800);
    ASSERT_EQ(run("/SYSTEM#0/CMUC#1", "SBC_CMUC_MASK_OPEN", "", {}, nullptr).rc, 0);
    // Without the debug word this register would hold 0x14, the fourth mask byte.
    EXPECT_EQ(sbcc(1).reg(0x18), 0x0A) << "written after the generation value";
    ASSERT_EQ(run("/SYSTEM#0/NODE#3", "SBC_NODE_CTL_MASK_OPEN", "", {}, nullptr).rc, 0);
    EXPECT_EQ(reg(3, 0xC0030, 1), 0x13u);
    EXPECT_EQ(reg(3, 0xC0000, 1), 0x06u);
}

// Both units exist but have no controller of the kind the entry needs. The two refusals share one
// error code and differ in detail[0], 0 for the CMU entry and 3 for the node entry, and the node
// entry's error also names the unit it was run on.
TEST_F(SbcMask, AnOwnUnitWithoutTheControllerIsRefused)
{
    // A CMU controller's open needs its own SBC_C; run on a node it has none.
    Result r = run("/SYSTEM#0/NODE#3", "SBC_CMUC_MASK_OPEN", "", {}, nullptr);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020000u) << std::hex << r.code;
    EXPECT_EQ(r.detail[0], 0u);
    Result n = run("/SYSTEM#0/CMUC#1", "SBC_NODE_CTL_MASK_OPEN", "", {}, nullptr);
    EXPECT_EQ(n.rc, -1);
    EXPECT_EQ(n.code, 0x1020000u);
    EXPECT_EQ(n.detail[0], 3u);
    EXPECT_EQ(n.errUnits, (std::vector<std::string>{"/SYSTEM#0/CMUC#1"}));
}

} // namespace
} // namespace sbctest
