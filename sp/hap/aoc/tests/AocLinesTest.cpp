// Side-band lines: ResetL and LED bits of CMU expander 21, the expander
// read, the IntL enable bits of the CMU board controller and the stop of
// removed modules.

#include "AocFixture.h"

using namespace aoctest;

namespace {

// One call and its effect on the expander; before and after are in the bit order of lineBits.
struct LineCase {
    const char* hap;
    unsigned module, value;
    uint16_t before, after;
    unsigned same;   // DATA[0] of the ResetL entry
};

class AocLines : public AocProduct {};

TEST_F(AocLines, ResetAndLedChangeOnlyTheirModulesBits)
{
    // Module 0 has ResetL at 0x0200 and its LED pair at 0x0C00, module 1 has 0x2000 and 0xC000,
    // module 2 has 0x0002 and 0x000C. LED value 0 on module 2 therefore turns 0xFFFF into 0xFFF3.
    const LineCase cases[] = {
        {"AOC_R_CMUC_RESETL_SBC_WRITE", 1, 1, 0x2000, 0x2000, 1},
        {"AOC_R_CMUC_RESETL_SBC_WRITE", 1, 0, 0xFFFF, 0xDFFF, 0},
        {"AOC_R_CMUC_RESETL_SBC_WRITE", 0, 1, 0x0000, 0x0200, 0},
        {"AOC_R_CMUC_RESETL_SBC_WRITE", 2, 1, 0x0000, 0x0002, 0},
        {"AOC_R_CMUC_LED_SBC_WRITE", 0, 2, 0x0800, 0x0400, 9},
        {"AOC_R_CMUC_LED_SBC_WRITE", 1, 1, 0x4000, 0x8000, 9},
        {"AOC_R_CMUC_LED_SBC_WRITE", 2, 0, 0xFFFF, 0xFFF3, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hap) + " module " + std::to_string(c.module));
        setLineBits(c.before);
        // The 9 is a marker. The ResetL entry replaces it with 1 if the line already had the level
        // and 0 if it changed; the LED entry leaves it in place.
        unsigned data[8] = {9};
        Result r = run(kCmuc0, c.hap, "WRITE", {c.module, c.value}, data);
        EXPECT_EQ(r.rc, 0) << r.what;
        EXPECT_EQ(lineBits(), c.after);
        EXPECT_EQ(data[0], c.same);
    }
}

TEST_F(AocLines, BadArgumentsAreRefusedBeforeAnyTransfer)
{
    // Word 4 tells which argument was bad: 0x20000000 for the module, 0x40000000 for the value.
    // With 7 and 2 both are bad, and only the value is reported.
    struct Bad {
        const char* hap;
        unsigned module, value;
        uint32_t word4;
    } cases[] = {
        {"AOC_R_CMUC_LED_SBC_WRITE", 0, 3, 0x40000000},
        {"AOC_R_CMUC_LED_SBC_WRITE", 3, 2, 0x20000000},
        {"AOC_R_CMUC_RESETL_SBC_WRITE", 7, 2, 0x40000000},   // the level is tested first
        {"AOC_R_CMUC_RESETL_SBC_WRITE", 3, 1, 0x20000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hap) + " " + std::to_string(c.module) + "/" + std::to_string(c.value));
        setLineBits(0x1234);
        // Taken after setLineBits, which is itself a transfer on this expander.
        const uint64_t before = lines().transactions();
        Result r = run(kCmuc0, c.hap, "WRITE", {c.module, c.value});
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x1020002u);
        EXPECT_EQ(r.word(4), c.word4);
        // Checking the bits alone would miss a hap that writes the same value back.
        EXPECT_EQ(lines().transactions(), before);
        EXPECT_EQ(lineBits(), 0x1234);
    }
    Result r = run(kCmuc0, "AOC_R_CMUC_LED_SBC_WRITE", "READ", {0, 0});
    EXPECT_EQ(r.code, 0x1020001u);
    EXPECT_EQ(r.word(4), 0x80000000u);
    EXPECT_EQ(r.errUnits, std::vector<std::string>{kCmuc0});
}

TEST_F(AocLines, GpioReadGivesTheOutputRegister)
{
    // The two bytes differ, so a swapped read would give 0x5AA5.
    setLineBits(0xA55A);
    unsigned data[8] = {};
    EXPECT_EQ(run(kCmuc0, "AOC_R_CMUC_GPIO_READ", "READ", {21}, data).rc, 0);
    EXPECT_EQ(data[0], 0xA55Au);
    // A unit number that is not among the board's expanders leaves DATA.
    data[0] = 7;
    EXPECT_EQ(run(kCmuc0, "AOC_R_CMUC_GPIO_READ", "READ", {5}, data).rc, 0);
    EXPECT_EQ(data[0], 7u);
}

TEST_F(AocLines, IntlEnableBitsOfTheBoardController)
{
    // The enable bit of module n is bit 24 + n, so module 2 sets 0x04000000. The READ mode returns
    // it as 0 or 1, not as the register mask.
    setReg(16, 0x100104, 0x00000000);
    EXPECT_EQ(run(kCmuc0, "AOC_R_CMUC_INTL_SBC_WRITE", "WRITE", {2, 1}).rc, 0);
    EXPECT_EQ(reg(16, 0x100104), 0x04000000u);
    unsigned data[8] = {};
    EXPECT_EQ(run(kCmuc0, "AOC_R_CMUC_INTL_SBC_WRITE", "READ", {2}, data).rc, 0);
    EXPECT_EQ(data[0], 1u);
    EXPECT_EQ(run(kCmuc0, "AOC_R_CMUC_INTL_SBC_WRITE", "READ", {0}, data).rc, 0);
    EXPECT_EQ(data[0], 0u);

    // Module 3 fails without an error code in the record, so only rc shows the refusal; the
    // register must keep its value.
    Result r = run(kCmuc0, "AOC_R_CMUC_INTL_SBC_WRITE", "WRITE", {3, 1});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(reg(16, 0x100104), 0x04000000u);
}

TEST_F(AocLines, StopDisablesIntlAndSwitchesTheLedOffOfTheSelectedModules)
{
    setReg(16, 0x100104, 0x07000000);
    setLineBits(0x4C0C);   // LEDs: #0 blink, #1 on, #2 both
    EXPECT_EQ(run(kCmuc0, "AOC_I_CMUC_SBC_STOP", "WRITE", {0}).rc, 0);
    EXPECT_EQ(reg(16, 0x100104), 0x07000000u);
    // Mask 0x5 selects modules 0 and 2. The enables go from 0x07000000 to 0x02000000, and the LED
    // pairs 0x0C00 and 0x000C are cleared, which leaves module 1's 0x4000.
    EXPECT_EQ(run(kCmuc0, "AOC_I_CMUC_SBC_STOP", "WRITE", {0x5}).rc, 0);
    EXPECT_EQ(reg(16, 0x100104), 0x02000000u);
    EXPECT_EQ(lineBits(), 0x4000);
}

} // namespace
