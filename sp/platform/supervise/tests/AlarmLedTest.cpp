// The chassis alarm LED: which sensor states keep it on, and that it is
// only ever switched off, through the LED control of the BoB plug-in.

#include "platform/supervise/zqpdklib_alarm_led.h"

#include "SuperviseFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace supervise_test;

class AlarmLed : public Supervise {
public:
    std::string extraSensors(int inst) const override
    {
        std::string t = Supervise::extraSensors(inst);
        if (inst == 17) {
            // Two chassis FRU sensors and the FRU sensors of PSU slots 0
            // (this BoB's) and 3 (another BoB's).
            t += "0x44 0 0xC1 0x6F 0x00 0 Chassis_FRU_A    0 0 0 0 0 0x0002\n"
                 "0x60 0 0xC1 0x6F 0x00 0 Chassis_FRU_B    0 0 0 0 0 0x0002\n"
                 "0x32 0 0xC1 0x6F 0x00 0 PSU0_FRU         0 0 0 0 0 0x0002\n"
                 "0x35 0 0xC1 0x6F 0x00 0 PSU3_FRU         0 0 0 0 0 0x0002\n";
        }
        return t;
    }
    void SetUp() override
    {
        Supervise::SetUp();
        if (HasFatalFailure())
            return;
        // The LED control of a process other than the host process runs
        // the LED HAPs on an engine of its own.
        ASSERT_EQ(zqlib_notipmi_hce_init(), 0);
    }
    static void chassis(uint16_t a, uint16_t b, uint16_t psu0, uint16_t psu3)
    {
        setState(0x44, 17, a);
        setState(0x60, 17, b);
        setState(0x32, 17, psu0);
        setState(0x35, 17, psu3);
    }
};

TEST_F(AlarmLed, EvaluationTakesTheLastErrorOrPowerOffState)
{
    struct Case {
        uint16_t a, b, psu0, psu3;
        int want;
    } cases[] = {
        {0x0002, 0x0002, 0x0002, 0x0002, 1},
        {1 << 9, 1 << 5, 0x0002, 0x0002, 3},  // the later sensor wins
        {1 << 5, 1 << 9, 0x0002, 0x0002, 2},
        {1 << 4, 0x0002, 0x0002, 0x0002, 3},
        {1 << 8, 0x0002, 0x0002, 0x0002, 3},
        {1 << 3, 1 << 10, 0x0002, 0x0002, 1}, // offsets 3 and 10 say nothing
        {0x0002, 0x0002, 1 << 6, 0x0002, 3},
        {0x0002, 0x0002, 0x0002, 1 << 6, 1},  // slot 3 is another BoB's
    };
    for (const Case& c : cases) {
        chassis(c.a, c.b, c.psu0, c.psu3);
        EXPECT_EQ(eval_bob_alarm_led(17), c.want) << c.a << " " << c.b << " " << c.psu0 << " " << c.psu3;
    }
    // A node's FRU sensor (0x41, type 0xC1 on every node).
    setState(0x41, 9, 1 << 7);
    EXPECT_EQ(eval_bob_alarm_led(9), 3);
    EXPECT_EQ(eval_bob_alarm_led(8), 1);
}

TEST_F(AlarmLed, OnlyEverSwitchedOff)
{
    struct Case {
        uint16_t chassisState, nodeState;
        int ledBefore, ledAfter;
    } cases[] = {
        {0x0002, 0x0002, 3, 1}, {1 << 5, 0x0002, 3, 3}, {0x0002, 1 << 9, 3, 3},
        {0x0002, 0x0002, 1, 1}, {1 << 9, 0x0002, 1, 1}, {0x0002, 0x0002, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chassisState) + " " + std::to_string(c.nodeState) + " " +
                     std::to_string(c.ledBefore));
        chassis(c.chassisState, 0x0002, 0x0002, 0x0002);
        setState(0x41, 16, c.nodeState);
        ASSERT_EQ(zqlib_led_control(257, 0, 1, c.ledBefore), 0);
        ASSERT_EQ(zqlib_led_read(257, 0, 1, 0), c.ledBefore);
        EXPECT_EQ(zqpdklib_clear_bob_alarm_led(), 0);
        EXPECT_EQ(zqlib_led_read(257, 0, 1, 0), c.ledAfter);
    }
}

} // namespace
