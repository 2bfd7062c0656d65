// The fan-full request and the fan controllers' speed on the simulated
// chassis.

#include "platform/supervise/zqpdklib_fan.h"

#include "SuperviseFixture.h"

#include "model/Chassis.h"
#include "model/env/EnvModel.h"

#include <gtest/gtest.h>

#include <functional>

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

TEST_F(FanSpeed, RedundancyTransitions)
{
    constexpr uint8_t kFanRed = 0x82;
    auto fan = [](int i, uint16_t bits) { setState(static_cast<uint8_t>(0xD1 + i), 17, bits); };
    auto mainte = [](int u, bool on) { setState(static_cast<uint8_t>(0xDD + u), 17, on ? 0x0002 : 0x0001); };
    struct Step {
        const char* what;
        std::function<void()> change;
        int mode;
        int result;
        uint16_t sensor;
        int newErrors;
        char speed;
        int fancErr;  // -1: left alone
    } steps[] = {
        {"all usable", [] {}, 1, 0, 0x0002, 0, 'T', -1},
        {"fan 3 failed", [&] { fan(3, 0x0010); }, 1, 1, 0x0004, 1, 'M', 0},
        {"still one", [] {}, 1, 1, 0x0004, 0, 'M', -1},
        {"fan 6 failed too", [&] { fan(6, 0x0040); }, 1, 2, 0x0008, 1, 'M', 0},
        {"fan 6 back: shortage to lost", [&] { fan(6, 0x0002); }, 1, 1, 0x0004, 1, 'M', 0},
        {"all back, mode 1", [&] { fan(3, 0x0004); }, 1, 0, 0x0004, 0, 'M', -1},
        {"all back, mode 2", [] {}, 2, 0, 0x0002, 1, 'T', 0},
        {"FANU 1 in maintenance, its fans out", [&] { mainte(1, true); fan(2, 0); fan(3, 0); }, 2, 0, 0x0002, 0,
         'T', -1},
        {"another fan out beside it", [&] { fan(0, 0x0010); }, 2, 1, 0x0004, 1, 'M', 0},
        {"back, but maintenance fans still out: no recovery", [&] { fan(0, 0x0002); }, 2, 0, 0x0004, 0, 'M', -1},
        {"maintenance over", [&] { mainte(1, false); fan(2, 0x0002); fan(3, 0x0002); }, 2, 0, 0x0002, 1, 'T', 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        const int before = selCount(17);
        int err = -1;
        EXPECT_EQ(zqpdklib_check_fan_redundancy(s.mode, &err), s.result);
        EXPECT_EQ(state(kFanRed, 17), s.sensor);
        EXPECT_EQ(selCount(17) - before, s.newErrors);
        EXPECT_EQ(speed(), s.speed);
        EXPECT_EQ(err, s.fancErr);
    }
    int err = 0;
    for (int m : {0, 3, 17})
        EXPECT_EQ(zqpdklib_check_fan_redundancy(m, &err), -1) << m;
}

TEST_F(FanSpeed, MaintenanceQuestion)
{
    struct Case {
        const char* what;
        uint16_t system;
        int otherMainte;   // FANU already in maintenance (-1 none)
        int badFan;        // a fan not usable (-1 none)
        int fanu, want;
    } cases[] = {
        {"all usable", 0x0002, -1, -1, 2, 0},
        {"its own fan out", 0x0002, -1, 5, 2, 0},
        {"another fan out", 0x0002, -1, 0, 2, 1},
        {"another unit in maintenance", 0x0002, 0, -1, 2, 1},
        {"system powered off", 0x0001, 0, 0, 2, 0},
        {"bad unit", 0x0002, -1, -1, 4, 1},
        {"negative unit", 0x0002, -1, -1, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 8; ++i)
            setState(static_cast<uint8_t>(0xD1 + i), 17, i == c.badFan ? 0x0010 : 0x0002);
        for (int u = 0; u < 4; ++u)
            setState(static_cast<uint8_t>(0xDD + u), 17, u == c.otherMainte ? 0x0002 : 0x0001);
        setState(0, 17, c.system);
        const int before = selCount(17);
        EXPECT_EQ(zqpdklib_check_fan_redundancy_for_enter_mainte(c.fanu), c.want);
        EXPECT_EQ(selCount(17), before);
        EXPECT_EQ(state(0x82, 17), 0x0002);
    }
}

} // namespace
