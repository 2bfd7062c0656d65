// The fan-full request and the fan controllers' speed on the simulated
// chassis.

#include "platform/supervise/zqpdklib_fan.h"

#include "SuperviseFixture.h"

#include "model/Chassis.h"
#include "model/env/EnvModel.h"

#include <gtest/gtest.h>

namespace {

using namespace supervise_test;

class FanSpeed : public Supervise {
public:
    void SetUp() override
    {
        Supervise::SetUp();
        if (HasFatalFailure())
            return;
        env_ = sp::sim::env::of(vc_->model());
        ASSERT_NE(env_, nullptr);
    }
    static uint64_t reasons()
    {
        std::vector<uint8_t> sys(2048, 0);
        Component::getRoot()->getProperty(PROP_CURRENT_INFO, sys.data(), 2048);
        uint64_t v = 0;
        memcpy(&v, sys.data() + offsetof(current_system_info_t, fanfull_reason), sizeof v);
        return v;
    }
    // 'M' when every fan controller drives its fans at full speed, 'T'
    // when every one runs on its table, '?' otherwise.
    char speed()
    {
        int full = 0;
        for (auto& f : env_->fanc)
            full += f->peekReg(0x80) == 0xFF && f->peekReg(0x90) == 0x00;
        return full == 4 ? 'M' : full == 0 ? 'T' : '?';
    }
    std::string vchassis(std::vector<std::string> a)
    {
        bool ok = false;
        std::string out = sp::sim::runCommand(vc_->model(), a, ok);
        EXPECT_TRUE(ok) << out;
        return out;
    }
    sp::sim::env::EnvDevices* env_ = nullptr;
};

TEST_F(FanSpeed, ReasonsSwitchTheControllers)
{
    struct Step {
        uint64_t set, reset;
        int rc;
        uint64_t after;
        char speed;
    } steps[] = {
        {0, 0, -2, 0, 'T'},
        {0x3, 0x1, -2, 0, 'T'},                        // a reason in both
        {0, 0x4, 1, 0, 'T'},                           // nothing to clear
        {0x200000, 0, 0, 0x200000, 'M'},
        {0x1, 0, 1, 0x200001, 'M'},                    // already at full speed
        {0x200000, 0, 1, 0x200001, 'M'},
        {0, 0x200000, 1, 0x1, 'M'},                    // still a reason
        {0x100000000ull, 0x1, 1, 0x100000000ull, 'M'},
        {0, 0x100000000ull, 0, 0, 'T'},                // empty: back to the table
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.set) + " / " + std::to_string(s.reset));
        EXPECT_EQ(zqpdklib_change_fan_speed(s.set, s.reset), s.rc);
        EXPECT_EQ(reasons(), s.after);
        EXPECT_EQ(speed(), s.speed);
    }
    EXPECT_EQ(zqpdklib_max_fan_speed(0x8), 0);
    EXPECT_EQ(speed(), 'M');
    EXPECT_EQ(zqpdklib_restore_fan_speed(0x8), 0);
    EXPECT_EQ(speed(), 'T');
}

// A failed switch is registered and sent again at the next call, even
// when the mask does not change then.
TEST_F(FanSpeed, FailedSwitchIsSentAgain)
{
    const int before = selCount(17);
    vchassis({"dev", "sp", "5", "0x2e", "nak", "-1", "100"});   // one fan controller stops answering
    EXPECT_EQ(zqpdklib_max_fan_speed(0x200000), -1);
    EXPECT_EQ(reasons(), 0x200000u);
    EXPECT_GT(selCount(17) + selCount(1), before);
    vchassis({"dev", "sp", "5", "0x2e", "clear"});
    EXPECT_EQ(zqpdklib_max_fan_speed(0x200000), 0);           // no change of the mask, sent all the same
    EXPECT_EQ(speed(), 'M');
    EXPECT_EQ(zqpdklib_max_fan_speed(0x200000), 1);           // and then nothing more
}

} // namespace
