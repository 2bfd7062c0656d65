// Fan rotation checks on the simulated chassis: fans made to stop with
// vchassis, the checks' results, phase, start times and registered errors,
// the two check threads and the debug file of dummy speeds.

#include "platform/supervise/zqpdklib_fan.h"
#include "platform/supervise/zqpdklib_fan_rotation.h"

#include "SuperviseFixture.h"

#include "model/Chassis.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace supervise_test;

class FanRotation : public Supervise {
public:
    // The checks' seconds run on scaled time; set before the tree and the
    // chassis of a test are made.
    static void SetUpTestSuite()
    {
        const char* old = getenv("SP_TIME_SCALE");
        oldScale_ = old ? old : "";
        setenv("SP_TIME_SCALE", "1000", 1);
        sp::platform::clock::reloadScale();
    }
    static void TearDownTestSuite()
    {
        if (oldScale_.empty())
            unsetenv("SP_TIME_SCALE");
        else
            setenv("SP_TIME_SCALE", oldScale_.c_str(), 1);
        sp::platform::clock::reloadScale();
    }
    void SetUp() override
    {
        Supervise::SetUp();
        if (HasFatalFailure())
            return;
        zqpdklib_set_fan_check_phase(0);
        zqpdklib_clear_check_fan_start_time(0xFF, nullptr);
        sp::platform::clock::clearRequestedWaits();
    }
    std::string vchassis(std::vector<std::string> a)
    {
        bool ok = false;
        std::string out = sp::sim::runCommand(vc_->model(), a, ok);
        EXPECT_TRUE(ok) << out;
        return out;
    }
    // Fan i sits on controller i % 4 as its fan i / 4.
    void stopFan(int i) { vchassis({"env", "fanc", std::to_string(i % 4), std::to_string(i / 4), "stop"}); }
    static current_system_info_t sys()
    {
        current_system_info_t s{};
        Component::getRoot()->getProperty(PROP_CURRENT_INFO, &s, sizeof s);
        return s;
    }
    static std::string results()
    {
        const auto s = sys();
        std::string r;
        for (uint8_t v : s.fan_check_result)
            r += static_cast<char>('0' + v);
        return r;
    }
    static int startTimesSet()
    {
        const auto s = sys();
        return static_cast<int>(std::count_if(std::begin(s.fan_start_time), std::end(s.fan_start_time),
                                              [](uint32_t t) { return t != 0; }));
    }
    static int pollsOf(uint64_t us)
    {
        const auto w = sp::platform::clock::requestedWaitsUs();
        return static_cast<int>(std::count(w.begin(), w.end(), us));
    }
    // Until a check thread left these results and no start time behind
    // (bounded).
    static bool settled(const char* want)
    {
        for (int i = 0; i < 6000; ++i) {
            if (results() == want && zqpdklib_is_check_fan_executing() == 0 &&
                zqpdklib_is_check_fan_executing_by_attach() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    static std::string oldScale_;
};
std::string FanRotation::oldScale_;

TEST_F(FanRotation, SpinUpAndSecondCheck)
{
    struct Case {
        std::vector<int> stopped;
        int spinup;
        uint8_t phase1;
        int executing; // fans with start times after the spin-up check
        int second;
        uint8_t phase2;
        const char* results;
        int errors;
    } cases[] = {
        {{}, 0, 1, 8, 0, 2, "00000000", 0},
        {{4}, 2, 1, 8, 2, 2, "00001000", 1},
        {{1, 6}, -1, 0x81, 0, 1, 0x81, "01000010", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spinup);
        for (int i = 0; i < 8; ++i)
            vchassis({"env", "fanc", std::to_string(i % 4), std::to_string(i / 4), "run"});
        for (int f : c.stopped)
            stopFan(f);
        zqpdklib_set_fan_check_phase(0);
        zqpdklib_clear_check_fan_start_time(0xFF, nullptr);
        sp::platform::clock::clearRequestedWaits();
        const int before = selCount(17);
        EXPECT_EQ(zqpdklib_check_fan_spinup(), c.spinup);
        EXPECT_EQ(zqpdklib_get_fan_check_phase(), c.phase1);
        EXPECT_EQ(startTimesSet(), c.executing);
        EXPECT_EQ(results(), c.results);
        EXPECT_EQ(selCount(17) - before, c.errors) << "one rotation error per stopped fan";
        // A stopped fan is given its ten seconds, polled every two.
        EXPECT_LE(pollsOf(2000000), c.stopped.empty() ? 0 : 5);
        // The fan speed sensors are not monitored between the two checks.
        EXPECT_EQ(zqpdklib_fan_monitor_enable_check(17, 0xE5), c.executing ? 0 : 1);
        EXPECT_EQ(zqpdklib_fan_monitor_enable_check(17, 0xED), 1);
        EXPECT_EQ(zqpdklib_fan_monitor_enable_check(3, 0xE5), 1);
        EXPECT_EQ(zqpdklib_check_fan_rotation(), c.second);
        EXPECT_EQ(zqpdklib_get_fan_check_phase(), c.phase2);
        EXPECT_EQ(startTimesSet(), 0);
        // Done once: the next second check is skipped.
        EXPECT_EQ(zqpdklib_check_fan_rotation(), 1);
    }
}

TEST_F(FanRotation, MeasuringLoopResults)
{
    // One bad fan counts as -1 when a fan outside the target is out for
    // maintenance; a failing controller gives its fans result 2.
    setState(0xD1 + 7, 17, 0x0001); // fan 7 not installed
    setState(0xDD + 3, 17, 0x0002); // its unit in maintenance
    stopFan(2);
    zqpdklib_set_check_fan_start_time(0x7F, nullptr);
    EXPECT_EQ(check_fan_rotation(0x7F, nullptr, 0, 2000), -1);
    EXPECT_EQ(results(), "00100000");
    setState(0xD1 + 7, 17, 0x0002);
    setState(0xDD + 3, 17, 0x0001);
    vchassis({"dev", "sp", "5", "0x2e", "nak", "-1", "100"}); // controller 1
    zqpdklib_set_check_fan_start_time(0xFF, nullptr);
    EXPECT_EQ(check_fan_rotation(0xFF, nullptr, 10, 2000), -2);
    EXPECT_EQ(results(), "02000200");
    vchassis({"dev", "sp", "5", "0x2e", "clear"});
    // An empty target measures nothing.
    EXPECT_EQ(check_fan_rotation(0, nullptr, 10, 2000), -1) << "the results of the last check stand";
}

TEST_F(FanRotation, RegistrableRotationErrors)
{
    struct Case {
        uint8_t fan;
        uint16_t system, frue;
        uint32_t threshold;
        uint64_t reason;
        int want;
    } cases[] = {
        {3, 0x0002, 0x0002, 8000, 0, 1},   {8, 0x0002, 0x0002, 8000, 0, 0},  {3, 0x0001, 0x0002, 8000, 0, 0},
        {3, 0x0002, 0x0010, 8000, 0, 0},   {3, 0x0002, 0x0002, 12000, 0, 0}, {3, 0x0002, 0x0002, 12000, 4, 1},
    };
    for (const Case& c : cases) {
        setState(0, 17, c.system);
        setState(0xD1 + 3, 17, c.frue);
        std::vector<uint8_t> s(2048, 0);
        Component::getRoot()->getProperty(PROP_CURRENT_INFO, s.data(), 2048);
        memcpy(s.data() + offsetof(current_system_info_t, fanfull_reason), &c.reason, sizeof c.reason);
        Component::getRoot()->setProperty(PROP_CURRENT_INFO, s.data(), 2048);
        EXPECT_EQ(check_fan_rotation_err_registable(c.fan, c.threshold), c.want)
            << int(c.fan) << " " << c.system << " " << c.frue << " " << c.threshold;
    }
}

TEST_F(FanRotation, DummySpeedsFromTheDebugFile)
{
    struct Case {
        const char* text;
        uint32_t target;
        int set;
        uint32_t fan3;
    } cases[] = {
        {"3:0\n", 0xFF, 1, 0},     {"3:0\n", 0xF7, 0, 5000}, {"junk\n3:x\n9:1\n-1:4\n", 0xFF, 0, 5000},
        {"3:77\n3:12\n", 0x08, 2, 12}, {"", 0xFF, 0, 5000},   {"3:0", 0xFF, 1, 0},
    };
    for (const Case& c : cases) {
        uint32_t d[9];
        std::fill(std::begin(d), std::end(d), 5000u);
        EXPECT_EQ(parse_fan_check_dummy_data(c.text, c.target, d), c.set) << c.text;
        EXPECT_EQ(d[3], c.fan3) << c.text;
    }
    // With debug bit 0x40 and the file, fan 3 times out in the spin-up check.
    root_.writeFile(FAN_CHECK_DUMMY_DATA_FILE, "3:0\n");
    debug(0, 0x40);
    EXPECT_EQ(zqpdklib_check_fan_spinup(), 2);
    EXPECT_EQ(results(), "00010000");
    debug(0, 0);
}

TEST_F(FanRotation, CheckThreads)
{
    // Outside phase 2 no thread is started.
    zqpdklib_set_fan_check_phase(1);
    zqpdklib_create_fan_rotation_check_thread(2, 0xFF);
    EXPECT_EQ(startTimesSet(), 0);
    // After an insertion: the check of the new unit's fans, then the
    // redundancy check; the attach time is cleared again.
    zqpdklib_set_fan_check_phase(2);
    stopFan(5);
    int before = selCount(17);
    zqpdklib_create_fan_rotation_check_thread(2, 0x22);
    ASSERT_TRUE(settled("00000100"));
    EXPECT_EQ(zqpdklib_check_fan_rotation(), 1) << "waits for the thread's lock; phase 2 skips";
    EXPECT_EQ(selCount(17) - before, 1);
    // The switch to maximum speed starts the maximum-speed check: every
    // running fan reaches 12000, the stopped one is registered.
    zqpdklib_set_check_fan_start_time(0xFF, nullptr);
    zqpdklib_clear_check_fan_start_time(0xFF, nullptr);
    before = selCount(17);
    ASSERT_EQ(zqpdklib_max_fan_speed(0x4), 0);
    ASSERT_TRUE(settled("00000100"));
    EXPECT_EQ(zqpdklib_check_fan_rotation(), 1);
    EXPECT_EQ(selCount(17) - before, 1);
    // The reason gone before the thread measures: nothing is measured or
    // registered. The thread holds its lock from its start to its end.
    ASSERT_EQ(zqpdklib_restore_fan_speed(0x4), 0);
    zqpdklib_set_check_fan_start_time(0xFF, nullptr);
    zqpdklib_clear_check_fan_start_time(0xFF, nullptr);
    before = selCount(17);
    zqpdklib_create_fan_rotation_check_thread(1, 0xFF);
    std::this_thread::sleep_for(std::chrono::milliseconds(sp::test::underEmulator() ? 2000 : 300));
    EXPECT_EQ(zqpdklib_check_fan_rotation(), 1);
    EXPECT_EQ(startTimesSet(), 0);
    EXPECT_EQ(results(), "00000000");
    EXPECT_EQ(selCount(17), before);
}

} // namespace
