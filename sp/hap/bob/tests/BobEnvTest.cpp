// The BoB plug-in's environment entries and routines on the simulated
// chassis: GPIO expanders and stand-by switches, thermal sensors, fan
// controllers, LEDs, FRU ROMs and the SBus buffer.

#include "BobFixture.h"
#include "model/env/EnvModel.h"

namespace {

using namespace bobtest;
namespace env = sp::sim::env;

class BobEnv : public BobHap {
protected:
    void SetUp() override
    {
        BobHap::SetUp();
        env_ = env::of(*chassis_);
        ASSERT_NE(env_, nullptr);
    }
    // Writes expander registers from the model side (as a device on the
    // bus would see them written).
    static void setRegs(env::GpioExpander& g, uint8_t reg, std::vector<uint8_t> bytes)
    {
        bytes.insert(bytes.begin(), reg);
        ASSERT_EQ(g.write(bytes.data(), bytes.size()), sp::sim::I2cResult::Ok);
    }
    void setCmuMillivolts(int cmu, uint16_t mv)
    {
        std::vector<uint8_t> hard(11264, 0);
        std::memcpy(hard.data() + 8228, &mv, 2);
        TreePath("/SYSTEM#0/CMU#" + std::to_string(cmu)).getComponent()->setProperty(PROP_CURRENT_HARD_INFO,
                                                                                     hard.data(), 11264);
    }
    // The tach count of a fan once it has settled (bounded in real time).
    uint16_t settle(int fanc, int fan, uint16_t want)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        uint16_t c = env_->fanc[fanc]->count(fan);
        while (c != want && std::chrono::steady_clock::now() <= end) {
            clk::sleepMs(50);
            c = env_->fanc[fanc]->count(fan);
        }
        return c;
    }
    // The 500 ms waits that follow the LED writes of an "ALL..." order (the
    // record also holds the driver's waits for its transfers).
    size_t ledWaits()
    {
        auto w = waitsMs();
        return static_cast<size_t>(std::count(w.begin(), w.end(), 500u));
    }
    env::EnvDevices* env_ = nullptr;
};

uint32_t rpm(uint32_t count)
{
    return 31457280 / (2 * count);
}

// ---------------------------------------------------------------- GPIO

TEST_F(BobEnv, EachUnitReachesItsExpandersInNumberOrder)
{
    struct Case {
        const char* path;
        const char* hap;
        std::vector<int> numbers;
    } cases[] = {
        {"/SYSTEM#0/ROUTER#4", "BOB_R_ROUTER_GPIO", {0, 1}},
        {"/SYSTEM#0/ROUTER#5", "BOB_R_ROUTER_GPIO", {10, 11}},
        {"/SYSTEM#0/CMUC#3", "BOB_R_CMUC_GPIO", {20, 21, 22, 23}},
        {"/SYSTEM#0/BOBC#0", "BOB_R_BOBC_GPIO", {80, 81}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        clearPrints();
        unsigned d[32] = {};
        ASSERT_EQ(run(c.path, c.hap, "READ_INPUT", {0xFF}, d).rc, 0);
        // Expander 81's pins 0-3: the four seated fan units.
        for (int n : c.numbers)
            EXPECT_TRUE(printed("DISPLAY GPIO#" + std::to_string(n) + (n == 81 ? " Input=0x000f" : " Input=0x0000")))
                << n << "\n" << prints();
    }
}

TEST_F(BobEnv, ReadAllFillsTheSelectedExpandersOnly)
{
    setRegs(*env_->cmu[3][0], 2, {0x34, 0x12});   // outputs of 20
    setRegs(*env_->cmu[3][0], 6, {0x0F, 0x00});   // pins 0-3 of port 0 inputs
    setRegs(*env_->cmu[3][2], 4, {0x01, 0x80});   // polarity of 22
    unsigned d[16];
    std::fill(std::begin(d), std::end(d), 0xAAAAAAAAu);
    ASSERT_EQ(run("/SYSTEM#0/CMUC#3", "BOB_R_CMUC_GPIO", "READ_ALL", {0x5}, d).rc, 0);
    // Input of 20: the output latch on output pins, 0 on the input pins.
    EXPECT_EQ((std::vector<unsigned>(d, d + 4)), (std::vector<unsigned>{0x1230, 0x1234, 0, 0x000F}));
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(d[i], 0xAAAAAAAAu) << i;
    EXPECT_EQ((std::vector<unsigned>(d + 8, d + 12)), (std::vector<unsigned>{0x8001 ^ 0x0000, 0, 0x8001, 0xFFFF}));
    EXPECT_TRUE(printed("DISPLAY GPIO#20 Input=0x1230 Output=0x1234 PolarityInv=0x0000 Config=0x000f"));
}

TEST_F(BobEnv, GpioEntryRefusesOtherUnitCountsAndModes)
{
    unsigned d[8] = {};
    Result r = run("/SYSTEM#0/ROUTER#0,/SYSTEM#0/ROUTER#1", "BOB_R_ROUTER_GPIO", "READ_ALL", {3}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_EQ(r.errUnits.size(), 2u);
    r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_GPIO", "WRITE", {3}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020001u);
    EXPECT_TRUE(printed("NG"));
}

TEST_F(BobEnv, WriteOeChangesOnlyItsFieldAndReadOeSeesIt)
{
    struct Case {
        unsigned bank, shift, width, on;
        uint8_t before, after;
    } cases[] = {
        {1, 7, 1, 1, 0x12, 0x92}, {1, 7, 1, 0, 0x92, 0x12}, {0, 4, 2, 1, 0x81, 0xB1},
        {0, 4, 2, 0, 0xFF, 0xCF}, {0, 0, 4, 1, 0xF6, 0xF8}, {1, 2, 4, 1, 0x00, 0x20},
    };
    auto& g = *env_->router[5][0];   // expander 10 of router 5
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bank << " " << c.shift << " " << c.width << " " << c.on);
        setRegs(g, static_cast<uint8_t>(2 + c.bank), {c.before});
        ASSERT_EQ(call("/SYSTEM#0/ROUTER#5", "WRITE_OE", {10, c.bank, c.shift, c.width, c.on}).rc, 0);
        EXPECT_EQ(g.reg(2 + c.bank), c.after);
        unsigned d[1] = {7};
        // Wanted number 0 finds expander 10 in a router list that begins
        // with it.
        ASSERT_EQ(call("/SYSTEM#0/ROUTER#5", "READ_OE", {0, c.bank, c.shift, c.width}, d).rc, 0);
        EXPECT_EQ(d[0], c.on);
    }
    EXPECT_TRUE(printed("GPIO#10:bk1 Out rd-modify-wt: 0x12->92(we=0x80 mask=0x7f map_shift=0x80 adrs=0x03000000)"));
}

TEST_F(BobEnv, ReadOeWithoutItsExpanderGivesZero)
{
    setRegs(*env_->cmu[1][0], 2, {0xFF, 0xFF});
    unsigned d[1] = {0xDEAD};
    ASSERT_EQ(call("/SYSTEM#0/CMUC#1", "READ_OE", {20, 0, 0, 8}, d).rc, 0);
    EXPECT_EQ(d[0], 1u);
    d[0] = 0xDEAD;
    ASSERT_EQ(call("/SYSTEM#0/CMUC#1", "READ_OE", {5, 0, 0, 8}, d).rc, 0);
    EXPECT_EQ(d[0], 0u);
}

TEST_F(BobEnv, StandbyWritesEachRowAndTheMarginCodeOfItsOwnCmu)
{
    setCmuMillivolts(0, 2450);   // code 3
    setCmuMillivolts(1, 2560);   // code 8
    ASSERT_EQ(call("/SYSTEM#0/CMUC#0", "GPIO_STBYON").rc, 0);
    ASSERT_EQ(call("/SYSTEM#0/CMUC#1", "GPIO_STBYON").rc, 0);
    ASSERT_EQ(call("/SYSTEM#0/ROUTER#3", "GPIO_STBYON").rc, 0);
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "GPIO_STBYON").rc, 0);
    EXPECT_EQ(env_->cmu[0][0]->outputs(), 0x0030);
    EXPECT_EQ(env_->cmu[1][0]->outputs(), 0x0080);
    EXPECT_EQ(env_->cmu[1][0]->config(), 0x0007);
    EXPECT_TRUE(printed("mgn_bit = 0x8"));
    struct Row {
        env::GpioExpander* g;
        uint16_t out, cfg;
    } rows[] = {
        {env_->router[3][0].get(), 0x4000, 0x0000}, {env_->router[3][1].get(), 0x0009, 0xFF00},
        {env_->cmu[1][1].get(), 0x0222, 0x0000},    {env_->cmu[1][2].get(), 0x0008, 0xFFF0},
        {env_->cmu[1][3].get(), 0x0088, 0xFF00},    {env_->board[0].get(), 0x0000, 0xFFFF},
        {env_->board[1].get(), 0x0000, 0x000F},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.g->outputs(), r.out);
        EXPECT_EQ(r.g->config(), r.cfg);
    }
}

TEST_F(BobEnv, StandbyOfExpanderTwentyWithoutACmuTakesTheStandardVoltage)
{
    setCmuMillivolts(2, 2450);
    // A CMU controller that does not reach its CMU: a zeroed record, the
    // margin check's 2.56 V and code 8.
    TreePath("/SYSTEM#0/CMUC#2").getComponent()->removeComponent(TreePath("/SYSTEM#0/CMU#2").getComponent());
    ASSERT_EQ(call("/SYSTEM#0/CMUC#2", "GPIO_STBYON").rc, 0);
    EXPECT_EQ(env_->cmu[2][0]->outputs(), 0x0080);
    EXPECT_TRUE(printed("DISPLAY FRU-ROM error_low_margin_recovery vout_setting=0.000000 vout_std=2.560000 "
                        "VOUT_MAXMGN=0.200000"));
}

TEST_F(BobEnv, SocLinesSwitchInTheirOrder)
{
    auto& g = *env_->router[2][0];
    std::vector<uint16_t> seen;
    std::mutex m;
    g.watch([&](uint16_t out, uint16_t) {
        std::lock_guard<std::mutex> lk(m);
        seen.push_back(out);
    });
    setRegs(g, 3, {0xBC});
    seen.clear();
    ASSERT_EQ(call("/SYSTEM#0/ROUTER#2", "SOC_OFF").rc, 0);
    std::vector<uint8_t> port1;
    for (uint16_t v : seen)
        port1.push_back(static_cast<uint8_t>(v >> 8));
    EXPECT_EQ(port1, (std::vector<uint8_t>{0xFC, 0xDC, 0xD4, 0xC4, 0x44, 0x40}));
    seen.clear();
    ASSERT_EQ(call("/SYSTEM#0/ROUTER#2", "SOC_ON").rc, 0);
    port1.clear();
    for (uint16_t v : seen)
        port1.push_back(static_cast<uint8_t>(v >> 8));
    // Bits 2, 7, 4, 3; bits 5 and 6 are left.
    EXPECT_EQ(port1, (std::vector<uint8_t>{0x44, 0xC4, 0xD4, 0xDC}));
    // Without a router expander among the targets every row is skipped.
    ASSERT_EQ(call("/SYSTEM#0/CMUC#0", "SOC_OFF").rc, 0);
    EXPECT_TRUE(printed("i2cgpio_soc_onoff: no GPIO#0, row 5 skipped"));
    EXPECT_TRUE(printed("i2cgpio_soc_onoff: no GPIO#0, row 0 skipped"));
}

TEST_F(BobEnv, ChassisPowerEnablesAndFanPresence)
{
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "GPIO_STBYON").rc, 0);
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "PON").rc, 0);
    EXPECT_EQ(env_->board[1]->outputs() & 0xFF, 0xFF);
    // Fan unit 2 pulled: its presence input goes low, the other three stay
    // high.
    vchassis({"env", "gpio", "0", "81", "input", "2", "0"});
    unsigned d[2] = {};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_GPIO", "READ_INPUT", {0x2}, d).rc, 0);
    EXPECT_EQ(d[1] & 0x0F, 0xBu);
    EXPECT_EQ(d[1] & 0xF0, 0xF0u);   // the enables, read back
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "POFF").rc, 0);
    EXPECT_EQ(env_->board[1]->outputs() & 0xFF, 0x00);
}

// ---------------------------------------------------------------- stand-by switches

TEST_F(BobEnv, StandbySwitchesByMaskAndByPresence)
{
    unsigned d[2] = {0, 0};
    // On by presence: with CMUs 0 and 2 and GIOU 1 present only their
    // lines are switched.
    vchassis({"set", "bobc", "0x40010", "0x205", "2"});
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "BMC_STBYON").rc, 0);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_STBYSW", "READ", {0xFF, 0x3}, d).rc, 0);
    EXPECT_EQ(d[0], 0x05u);
    EXPECT_EQ(d[1], 0x2u);
    // Only CMU 2 off.
    d[0] = 0;
    d[1] = 0;
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_STBYSW", "WRITE", {0x04, 0}, d).rc, 0);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_STBYSW", "READ", {0xFF, 0x3}, d).rc, 0);
    EXPECT_EQ(d[0], 0x01u);
    EXPECT_EQ(d[1], 0x2u);
    EXPECT_NE(vchassis({"env", "standby"}).find("CMU#0 stand-by on\nCMU#1 stand-by off\nCMU#2 stand-by off"),
              std::string::npos);
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "BMC_STBYOFF").rc, 0);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_STBYSW", "READ", {0xFF, 0x3}, d).rc, 0);
    EXPECT_EQ(d[0], 0u);
    EXPECT_EQ(d[1], 0u);
    // No switch below the group sizes: refused before the mode is looked at.
    for (const char* mode : {"WRITE", "BOGUS"}) {
        Result r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_STBYSW", mode, {0x100, 0x4}, d);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x1020002u);
    }
    Result r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_STBYSW", "BOGUS", {0x1, 0}, d);
    EXPECT_EQ(r.code, 0x1020001u);
}

// ---------------------------------------------------------------- thermal sensors

TEST_F(BobEnv, TemperaturesWithAndWithoutCompensation)
{
    struct Case {
        int router, sensor;
        double degrees;
        unsigned sign, magnitude;
    } cases[] = {
        {0, 0, 50.0, 0, 33}, {0, 1, 50.0, 0, 50}, {1, 0, 16.0, 1, 1}, {6, 0, 60.875, 0, 44}, {7, 1, 0.5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.router << " " << c.sensor << " " << c.degrees);
        env_->thrm[c.router][c.sensor]->setTemperature(static_cast<int>(c.degrees * 8));
        unsigned d[4];
        std::fill(std::begin(d), std::end(d), 0xAAAAAAAAu);
        ASSERT_EQ(run("/SYSTEM#0/ROUTER#" + std::to_string(c.router), "BOB_R_ROUTER_THRM", "READ_TEMPERATURE",
                      {1u << c.sensor}, d)
                      .rc,
                  0);
        EXPECT_EQ(d[2 * c.sensor], c.sign);
        EXPECT_EQ(d[2 * c.sensor + 1], c.magnitude);
        EXPECT_EQ(d[2 * (1 - c.sensor)], 0xAAAAAAAAu);   // not selected
    }
    EXPECT_TRUE(printed("cpu thrm conpensation: 50.0000(high=0x32 low=0x00)->33.0606[degree Celsius]"));
    EXPECT_TRUE(printed("pciesw thrm no conpensation: 50.0000(high=0x32 low=0x00)->50.0000[degree Celsius]"));
    EXPECT_TRUE(printed("DISPLAY THRM#10 TEMPERATURE=-1(0x1)[degree Celsius]"));
}

TEST_F(BobEnv, StatusLatchesUntilReadAfterPowerAndStandbySetsLimits)
{
    ASSERT_EQ(call("/SYSTEM#0/ROUTER#8", "THRM_STBYON").rc, 0);
    EXPECT_EQ(env_->thrm[8][0]->peekReg(0x07), 0x5C);
    EXPECT_EQ(env_->thrm[8][0]->peekReg(0x13), 0x80);
    EXPECT_EQ(env_->thrm[8][1]->peekReg(0x07), 0x6E);
    EXPECT_EQ(env_->thrm[8][1]->peekReg(0x1F), 0x01);
    EXPECT_TRUE(printed("THRM#0 EXT_DIODE_LIMIT=0x5c_80"));
    unsigned d[8] = {};
    // Unpowered: out of range, latched.
    ASSERT_EQ(run("/SYSTEM#0/ROUTER#8", "BOB_R_ROUTER_THRM", "READ_STATUS", {3}, d).rc, 0);
    EXPECT_EQ(d[0], 0x04u);
    EXPECT_EQ(d[1], 0x04u);
    // The router's power switch on (its line an output since stand-by):
    // warm, in range; the latch clears on the read after.
    ASSERT_EQ(call("/SYSTEM#0/ROUTER#8", "GPIO_STBYON").rc, 0);
    ASSERT_EQ(call("/SYSTEM#0/ROUTER#8", "WRITE_OE", {0, 0, 0, 1, 1}).rc, 0);
    ASSERT_EQ(run("/SYSTEM#0/ROUTER#8", "BOB_R_ROUTER_THRM", "READ_STATUS", {3}, d).rc, 0);
    EXPECT_EQ(d[0], 0x04u);
    ASSERT_EQ(run("/SYSTEM#0/ROUTER#8", "BOB_R_ROUTER_THRM", "READ_STATUS", {3}, d).rc, 0);
    EXPECT_EQ(d[0], 0u);
    EXPECT_EQ(d[1], 0u);
    // Over its 110-degree limit the switch's sensor latches again.
    env_->thrm[8][1]->setTemperature(111 * 8);
    ASSERT_EQ(run("/SYSTEM#0/ROUTER#8", "BOB_R_ROUTER_THRM", "READ_ALL", {3}, d).rc, 0);
    EXPECT_EQ(d[2], 0u);      // sign
    EXPECT_EQ(d[3], 111u);
    EXPECT_EQ(d[4], 0u);
    EXPECT_EQ(d[5], 0x04u);
    EXPECT_EQ(d[1], 27u);   // the warm CPU diode's 45 degrees, compensated
    // Raw register access: every sensor, no selection.
    d[0] = 0x42;
    d[1] = 0x43;
    ASSERT_EQ(run("/SYSTEM#0/ROUTER#8", "BOB_R_ROUTER_THRM", "WRITE", {0x07}, d).rc, 0);
    EXPECT_EQ(env_->thrm[8][1]->peekReg(0x07), 0x43);
    // A stuck status from the model.
    vchassis({"dev", "8", "1", "0x4c", "stuck", "2", "0x84"});
    ASSERT_EQ(run("/SYSTEM#0/ROUTER#8", "BOB_R_ROUTER_THRM", "READ", {0x02}, d).rc, 0);
    EXPECT_EQ(d[0], 0x84u);
}

// The node's thermal status as BOB_R_NODE_THRM reads it follows the node's
// trip: router 5's I/O-side sensor above its THERM limit (125 degrees).
// Past the ALERT limit only, or a CPU above its THERM, it stays clear.
TEST_F(BobEnv, NodeThermalStatusFollowsTheNodesThermalTrip)
{
    struct Case {
        int sensor;
        double degrees;
        unsigned status;
    } cases[] = {{1, 50.0, 0u}, {1, 120.0, 0u}, {1, 126.0, 0x10u}, {0, 126.0, 0u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sensor " << c.sensor << " at " << c.degrees);
        env_->thrm[5][c.sensor]->setTemperature(static_cast<int>(c.degrees * 8));
        unsigned d[1] = {0xAAAAAAAAu};
        ASSERT_EQ(run("/SYSTEM#0/NODE#5", "BOB_R_NODE_THRM", "READ_STATUS", {1}, d).rc, 0);
        EXPECT_EQ(d[0], c.status);
        env_->thrm[5][c.sensor]->setTemperature(std::nullopt);
    }
}

TEST_F(BobEnv, ThermalEntryNeedsOneRouter)
{
    unsigned d[4] = {};
    Result r = run("/SYSTEM#0/ROUTER#0,/SYSTEM#0/ROUTER#1", "BOB_R_ROUTER_THRM", "READ_TEMPERATURE", {3}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_TRUE(printed("UNIT NG ARG"));
    r = run("/SYSTEM#0/ROUTER#0", "BOB_R_ROUTER_THRM", "NONE", {3}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020001u);
}

// ---------------------------------------------------------------- fan controllers

TEST_F(BobEnv, FanSpeedsFollowTableMaximumAndRestore)
{
    const uint32_t table = rpm(0x31 << 5);   // inlet 25 degrees: step 2
    ASSERT_EQ(settle(0, 0, 0x31 << 5), 0x31 << 5);
    unsigned d[9];
    std::fill(std::begin(d), std::end(d), 0xAAAAAAAAu);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "READ_FANSPEED", {0x11}, d).rc, 0);
    EXPECT_EQ(d[0], table);
    EXPECT_EQ(d[4], table);
    EXPECT_EQ(d[1], 0xAAAAAAAAu);
    EXPECT_EQ(d[8], 0u);
    EXPECT_TRUE(printed("HAPI_AUTO_ERR_RTN: 1 -> 0"));

    unsigned m[1] = {0xFF};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "MAX_FANSPEED", {}, m).rc, 0);
    EXPECT_EQ(m[0], 0u);
    EXPECT_EQ(env_->fanc[2]->peekReg(0x80), 0xFF);
    EXPECT_EQ(env_->fanc[2]->peekReg(0x90), 0x00);
    ASSERT_EQ(settle(3, 1, env::kFullSpeedCount), env::kFullSpeedCount);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "READ_FANSPEED_", {0xC0}, d).rc, 0);
    EXPECT_EQ(d[6], rpm(env::kFullSpeedCount));
    EXPECT_EQ(d[7], rpm(env::kFullSpeedCount));

    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "RESTORE_FANSPEED", {}, m).rc, 0);
    ASSERT_EQ(settle(3, 1, 0x31 << 5), 0x31 << 5);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "READ_FANSPEED", {0x88}, d).rc, 0);
    EXPECT_EQ(d[3], table);
    EXPECT_EQ(d[7], table);
    // A hotter inlet moves the table's target: 33 degrees is step 6.
    vchassis({"env", "fanc", "1", "inlet", "33"});
    ASSERT_EQ(settle(1, 0, 0x24 << 5), 0x24 << 5);
}

TEST_F(BobEnv, StoppedFansZeroCountsAndFailingControllers)
{
    vchassis({"env", "fanc", "0", "1", "stop"});
    vchassis({"env", "fanc", "2", "0", "zero"});
    vchassis({"dev", "sp", "5", "0x2e", "nak", "-1", "100"});   // controller 1
    unsigned d[9];
    std::fill(std::begin(d), std::end(d), 0xAAAAAAAAu);
    Result r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "READ_FANSPEED", {0xFF}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(d[8], 0x2u);
    EXPECT_EQ(d[4], 0u);             // stopped: tach high byte 0xFF
    EXPECT_EQ(d[2], 0u);             // a count of 0 is no division
    EXPECT_EQ(d[1], 0xFFFFFFFFu);    // the failing controller
    EXPECT_EQ(d[5], 0xFFFFFFFFu);
    EXPECT_EQ(d[0], rpm(0x31 << 5)); // the others are still read
    EXPECT_EQ(d[3], rpm(0x31 << 5));
    EXPECT_TRUE(printed("read tach_reg: 0xff_e0") || printed("read tach_reg: 0xff_f8"));
    // Interrupt status of the others as the model sets it.
    vchassis({"env", "fanc", "3", "status", "0x27", "0x21"});
    vchassis({"dev", "sp", "5", "0x2e", "clear"});
    unsigned s[8] = {};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_I_BOBC_FANC", "READ_ALL", {0xF}, s).rc, 0);
    EXPECT_EQ(s[3], 0x21u);
}

TEST_F(BobEnv, TemperaturePairsFromRegisterPairs)
{
    struct Case {
        uint8_t high, low;
        unsigned sign, magnitude;
    } cases[] = {{0xFF, 0xE0, 1, 2}, {0x19, 0x40, 0, 23}, {0x00, 0x00, 1, 2}, {0x02, 0x00, 0, 0}, {0x7F, 0xE0, 0, 125}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.high) << " " << int(c.low));
        env_->fanc[0]->poke(0x02, c.high);
        env_->fanc[0]->poke(0x03, c.low);
        env_->fanc[0]->poke(0x04, 0xF6);
        unsigned d[17];
        std::fill(std::begin(d), std::end(d), 0xAAAAAAAAu);
        ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "READ_TEMPERATURE", {3}, d).rc, 0);
        EXPECT_EQ(d[0], c.sign);
        EXPECT_EQ(d[1], c.magnitude);
        EXPECT_EQ(d[2], 1u);   // diode 2: 0xF6 is -10
        EXPECT_EQ(d[3], 10u);
        EXPECT_EQ(d[16], 0u);
    }
    // para[1] = 3: diode 1 only on controller 1.
    unsigned d[17];
    std::fill(std::begin(d), std::end(d), 0xAAAAAAAAu);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "READ_TEMPERATURE", {0, 3}, d).rc, 0);
    EXPECT_EQ(d[4], 0u);
    EXPECT_EQ(d[5], 23u);   // 25 degrees less the inlet compensation
    EXPECT_EQ(d[6], 0xAAAAAAAAu);
    EXPECT_EQ(d[0], 0xAAAAAAAAu);
}

TEST_F(BobEnv, BaseSettingTakesTheTableOfTheAltitude)
{
    const uint8_t firstStep[4] = {21, 18, 15, 8};
    for (unsigned a = 0; a <= 31; ++a) {
        SCOPED_TRACE(a);
        const int table = a <= 5 ? 0 : a <= 10 ? 1 : a <= 15 ? 2 : a <= 30 ? 3 : 0;
        setupTail[0] = static_cast<uint8_t>(a);
        env_->fanc[1]->poke(0x52, 0);
        unsigned m[1] = {0xFF};
        ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "BASE_SETTING", {}, m).rc, 0);
        EXPECT_EQ(m[0], 0u);
        EXPECT_EQ(env_->fanc[1]->peekReg(0x52), firstStep[table]);   // fan 0, step 0 threshold
        EXPECT_EQ(env_->fanc[1]->peekReg(0x92), firstStep[table]);   // fan 1
        EXPECT_EQ(env_->fanc[1]->peekReg(0x50), 0x20);               // table in control
        EXPECT_EQ(env_->fanc[1]->peekReg(0x20), 0x00);
    }
    EXPECT_TRUE(printed("Warning : unexpected setup_system_info.altitude = 31 > 30"));
    EXPECT_TRUE(printed("lut_list[3].temp_of_step:    8 11 13 16 18 21 23 26"));
}

TEST_F(BobEnv, LowSpeedSettingChangesTheTableForTheRestOfTheProcess)
{
    setupTail[0] = 20;   // table 3
    debugFlags[47] = 0x20;
    unsigned m[1] = {};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "BASE_SETTING", {}, m).rc, 0);
    EXPECT_TRUE(printed("FANC LUT Control: Low FAN Speed Setting (dbgflg=1)"));
    debugFlags[47] = 0;
    env_->fanc[0]->poke(0x74, 0);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "BASE_SETTING", {}, m).rc, 0);
    EXPECT_EQ(env_->fanc[0]->peekReg(0x74), 0x31);   // fan 0, step 7 target
    EXPECT_TRUE(printed("lut_list[3].tach_of_step: 0x31_31_31_31_31_31_31_31"));
}

TEST_F(BobEnv, StandbySettingNeverFailsAndNakMarksTheController)
{
    vchassis({"dev", "sp", "6", "0x2f", "nak", "-1", "1000"});   // controller 2
    unsigned m[1] = {};
    Result r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "BASE_SETTING", {}, m);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(m[0], 0x4u);
    EXPECT_EQ(env_->fanc[3]->peekReg(0x20), 0x00);   // the next one programmed all the same
    EXPECT_EQ(call("/SYSTEM#0/BOBC#0", "FANC_STBYON").rc, 0);
    EXPECT_TRUE(printed("HAPI_AUTO_ERR_RTN: 0 -> 1 result_DATA=0x00000004"));
}

TEST_F(BobEnv, RawRegistersOfEveryController)
{
    unsigned d[5] = {0x5A};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "WRITE", {0x31}, d).rc, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(env_->fanc[i]->peekReg(0x31), 0x5A);
    env_->fanc[3]->poke(0x31, 0x77);
    d[0] = 0;
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "READ", {0x31}, d).rc, 0);
    EXPECT_EQ(d[0], 0x77u);   // the last controller's
    EXPECT_EQ(d[4], 0u);
    Result r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "SPIN", {}, d);
    EXPECT_EQ(r.code, 0x1020001u);
}

// ---------------------------------------------------------------- LEDs

TEST_F(BobEnv, CmuAllBlinkBlinksWhatCanBlinkWithItsWaits)
{
    auto& g = *env_->cmu[4][1];   // expander 21
    setRegs(g, 3, {0x4F});
    clk::clearRequestedWaits();
    ASSERT_EQ(run("/SYSTEM#0/CMUC#4", "BOB_R_CMUC_LED", "ALLBLINK", {}, nullptr).rc, 0);
    EXPECT_EQ(ledWaits(), 2u);
    EXPECT_EQ(g.reg(3), 0x2F);   // LED 1 blinking (bit 5), LED 2 off (bit 6)
    EXPECT_TRUE(printed("HAPI_EXEC_HAP - BOB_R_CMUC_LED: i=0 j=1 k=0: para-0x00_01_03"));
    EXPECT_TRUE(printed("HAPI_EXEC_HAP - BOB_R_CMUC_LED: i=0 j=2 k=0: para-0x00_02_01"));
    unsigned d[2] = {};
    ASSERT_EQ(run("/SYSTEM#0/CMUC#4", "BOB_R_CMUC_LED", "READ", {}, d).rc, 0);
    EXPECT_EQ(d[0], 3u);
    EXPECT_EQ(d[1], 1u);
    ASSERT_EQ(run("/SYSTEM#0/CMUC#4", "BOB_R_CMUC_LED", "WRITE", {0, 2, 2}, d).rc, 0);
    EXPECT_EQ(g.reg(3), 0x6F);
    EXPECT_TRUE(printed("databut8[0]: 0x2f->6f(I2CGPIO)"));
}

TEST_F(BobEnv, ChassisAllOnWritesEightLedsInOrderAndReadsBack)
{
    clk::clearRequestedWaits();
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", "ALLON", {}, nullptr).rc, 0);
    EXPECT_EQ(ledWaits(), 8u);
    std::vector<std::string> order;
    for (const auto& p : prints_)
        if (p.rfind("HAPI_EXEC_HAP - BOB_R_BOBC_LED", 0) == 0)
            order.push_back(p.substr(p.find("para-0x") + 7, 2));
    EXPECT_EQ(order, (std::vector<std::string>{"01", "01", "01", "03", "04", "14", "24", "34"}));
    unsigned d[5] = {};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", "READ", {}, d).rc, 0);
    EXPECT_EQ((std::vector<unsigned>(d, d + 5)), (std::vector<unsigned>{2, 2, 2, 2, 2}));
    const std::string shown = vchassis({"led"});
    for (const char* line : {"chassis LED 0 on", "chassis LED 2 on", "BIOU LED 4 on", "FANU#3 LED 1 on"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", "ALLBLINK", {}, nullptr).rc, 0);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", "READ", {}, d).rc, 0);
    EXPECT_EQ((std::vector<unsigned>(d, d + 5)), (std::vector<unsigned>{3, 3, 3, 3, 3}));
    const std::string blinking = vchassis({"led"});
    for (const char* line : {"chassis LED 0 off", "chassis LED 1 blinking", "BIOU LED 4 blinking"})
        EXPECT_NE(blinking.find(line), std::string::npos) << line << "\n" << blinking;
}

TEST_F(BobEnv, LedWritesChangeTheirBitsAndRefuseBadAddressesAndStates)
{
    auto& g = *env_->board[1];
    setRegs(g, 3, {0xA5});
    unsigned d[5] = {};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", "WRITE", {0x24, 1, 2}, d).rc, 0);
    EXPECT_EQ(g.reg(3), 0x95);   // fan unit 2: bit 4 set, bit 5 cleared
    // A state that is none leaves an expander LED's byte as it was.
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", "WRITE", {0x14, 1, 4}, d).rc, 0);
    EXPECT_EQ(g.reg(3), 0x95);
    struct Bad {
        const char* path;
        const char* hap;
        std::vector<unsigned> para;
    } bad[] = {
        {"/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", {0x01, 0, 3}},   // chassis LED 0 cannot blink
        {"/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", {0x44, 1, 2}},   // fan unit 4
        {"/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", {0x01, 0, 0}},   // no state
        {"/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", {0x05, 0, 2}},   // type 5
        {"/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", {0x00, 0, 2}},   // type 0 carries none
        {"/SYSTEM#0/CMUC#0", "BOB_R_CMUC_LED", {0x10, 1, 2}},   // CMU unit 1
        {"/SYSTEM#0/CMUC#0", "BOB_R_CMUC_LED", {0x00, 3, 2}},   // no LED 3
        {"/SYSTEM#0/CMUC#0", "BOB_R_CMUC_LED", {0x00, 1, 5}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(testing::Message() << b.hap << " " << b.para[0] << " " << b.para[1] << " " << b.para[2]);
        const uint16_t before = env_->cmu[0][1]->outputs();
        Result r = run(b.path, b.hap, "WRITE", b.para, d);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x1020002u);
        EXPECT_EQ(g.reg(3), 0x95);
        EXPECT_EQ(env_->cmu[0][1]->outputs(), before);
    }
    // Both bits of a fan unit's LED set: a state no write gives.
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", "WRITE", {0x03, 4, 2}, d).rc, 0);   // the BIOU's, on
    setRegs(g, 3, {0x03});
    Result r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", "READ", {}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020005u);
    EXPECT_TRUE(printed("NG(I2CGPIO)"));
    r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", "BLINKALL", {}, d);
    EXPECT_EQ(r.code, 0x1020001u);
}

TEST_F(BobEnv, WithoutTheServiceProcessorOnlyItsLedsAreRefused)
{
    TreePath("/SYSTEM#0/BOBC#0").getComponent()->removeComponent(TreePath("/SYSTEM#0/BIOU#0/BMC#0").getComponent());
    unsigned d[5] = {};
    Result r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", "WRITE", {0x01, 1, 2}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020000u);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", "WRITE", {0x04, 1, 2}, d).rc, 0);
    EXPECT_EQ(env_->board[1]->reg(3) & 0x3, 0x1);
}

// ---------------------------------------------------------------- FRU ROMs

TEST_F(BobEnv, BiouRomReadIsFiveHundredTwelveTransfers)
{
    auto rom = sp::sim::devices::devicesOf(*vc_).atSp<sp::sim::devices::Eeprom>(0, 0x50);
    ASSERT_TRUE(rom);
    std::vector<uint8_t> image(8192);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    rom->pokeBytes(0, image);
    const uint64_t before = rom->transactions();
    std::vector<unsigned> d(2048, 0);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FRUROM", "READ", {0, 0, 8192}, d.data()).rc, 0);
    EXPECT_EQ(rom->transactions() - before, 512u);
    EXPECT_EQ(std::memcmp(d.data(), image.data(), 8192), 0);
    EXPECT_TRUE(printed("dataBytelen_buf=0x10"));
}

TEST_F(BobEnv, RomWritesWaitOutTheWriteCycle)
{
    struct Case {
        unsigned selector;
        uint64_t wait;
        std::shared_ptr<sp::sim::devices::Eeprom> rom;
        unsigned offset;
    } cases[] = {
        {0x0000, 5, sp::sim::devices::devicesOf(*vc_).atSp<sp::sim::devices::Eeprom>(0, 0x50), 0x1F00},
        {0x0201, 10, sp::sim::devices::devicesOf(*vc_).atSp<sp::sim::devices::Eeprom>(4, 0x38), 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        ASSERT_TRUE(c.rom);
        unsigned d[8];
        for (unsigned i = 0; i < 8; ++i)
            d[i] = 0x11111111u * (i + 1);
        clk::clearRequestedWaits();
        ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FRUROM", "WRITE", {c.selector, c.offset, 32}, d).rc, 0);
        EXPECT_EQ(waitsMs(), (std::vector<uint64_t>{c.wait, c.wait}));
        unsigned back[8] = {};
        ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FRUROM", "READ", {c.selector, c.offset, 32}, back).rc, 0);
        EXPECT_EQ(std::memcmp(back, d, 32), 0);
        EXPECT_EQ(c.rom->peek(c.offset + 31), 0x88);
    }
    // The supply's ROM: 256 bytes as 16 transfers.
    unsigned d[64] = {};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FRUROM", "READ", {0x0201, 0, 256}, d).rc, 0);
    EXPECT_EQ(d[0] & 0xFF, 0x01u);   // the FRU common header's version
}

TEST_F(BobEnv, CmuRomThroughAnI2cBlock)
{
    unsigned d[8];
    for (unsigned i = 0; i < 8; ++i)
        d[i] = 0xA0B0C0D0u + i;
    ASSERT_EQ(run("/SYSTEM#0/CMUC#6", "BOB_R_CMUC_FRUROM", "WRITE", {0, 0x100, 32}, d).rc, 0);
    unsigned back[8] = {};
    ASSERT_EQ(run("/SYSTEM#0/CMUC#6", "BOB_R_CMUC_FRUROM", "READ", {0, 0x100, 32}, back).rc, 0);
    EXPECT_EQ(std::memcmp(back, d, 32), 0);
    EXPECT_TRUE(printed("HAPI_GET_TARGET num of cmu frurom = 1"));
}

TEST_F(BobEnv, RefusedLengthsRangesAndSelectors)
{
    auto rom = sp::sim::devices::devicesOf(*vc_).atSp<sp::sim::devices::Eeprom>(0, 0x50);
    ASSERT_TRUE(rom);
    struct Case {
        const char* mode;
        std::vector<unsigned> para;
        uint32_t code;
        const char* text;
    } cases[] = {
        {"READ", {0, 1, 2}, 0x1020002, "NG: alinement"},    {"READ", {0, 2, 4}, 0x1020002, "NG: alinement"},
        {"READ", {0, 0, 24}, 0x1020002, "NG: alinement"},   {"READ", {0, 8, 16}, 0x1020002, "NG: alinement"},
        {"WRITE", {0, 0xFFF0, 32}, 0x1020002, "NG"},        {"WRITE", {0x0001, 0xF0, 32}, 0x1020002, "NG"},
        {"WRITE", {0, 0xFFFFFFF0, 32}, 0x1020002, "NG"},    {"READ", {0x0301, 0, 16}, 0x1020002, "NG"},
        {"READ", {0x0002, 0, 16}, 0x1020002, "NG"},         {"READ", {0x0100, 0, 16}, 0x1020002, "NG"},
        {"BOGUS", {0, 0, 3}, 0x1020002, "NG: alinement"},   {"BOGUS", {0, 0, 16}, 0x1020001, "NG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << std::hex << c.para[0] << " " << c.para[1] << " "
                                        << c.para[2]);
        clearPrints();
        const uint64_t before = rom->transactions();
        unsigned d[16] = {};
        Result r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FRUROM", c.mode, c.para, d);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(printed(c.text));
        EXPECT_EQ(rom->transactions(), before);
    }
    // Length 1 at any offset; the last byte of the address space.
    unsigned d[1] = {};
    EXPECT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FRUROM", "READ", {0, 0x1FFF, 1}, d).rc, 0);
    EXPECT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FRUROM", "READ", {0x0001, 0xFF, 1}, d).rc, 0);
}

// ---------------------------------------------------------------- SBus buffer

TEST_F(BobEnv, SbusBufferAcrossPagesSwappedOrNot)
{
    const unsigned addr = 2000, words = 2500;   // pages 0, 1 and 2
    std::vector<unsigned> w(words);
    for (unsigned i = 0; i < words; ++i)
        w[i] = 0x01020304u + i * 0x01010101u;
    const std::vector<unsigned> original = w;
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_JTAGSBUS_SCANIN", "WRITE", {addr, words}, w.data()).rc, 0);
    EXPECT_EQ(w, original);   // the caller's words stay as they were
    std::vector<unsigned> back(words, 0);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_JTAGSBUS_SCANIN", "READ", {addr, words}, back.data()).rc, 0);
    EXPECT_EQ(back, original);
    // As the buffer holds them: each word's bytes reversed.
    debugFlags[47] = 0x8;
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_JTAGSBUS_SCANIN", "READ", {addr + 2047, 2}, back.data()).rc, 0);
    EXPECT_EQ(back[0], __builtin_bswap32(original[2047]));
    EXPECT_EQ(back[1], __builtin_bswap32(original[2048]));
    EXPECT_TRUE(printed("Byteswap32 Disable(dbgflg=1)"));
    // A count of 0 or a range past word 65,535: refused before anything
    // is copied or moved.
    for (auto p : {std::vector<unsigned>{0, 0}, std::vector<unsigned>{65535, 2}, std::vector<unsigned>{0, 0xFFFFFFFF},
                   std::vector<unsigned>{0xFFFFFFFF, 1}}) {
        Result r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_JTAGSBUS_SCANIN", "WRITE", p, back.data());
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x1020002u);
    }
    unsigned one[1] = {};
    EXPECT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_JTAGSBUS_SCANIN", "READ", {65535, 1}, one).rc, 0);
}

} // namespace
