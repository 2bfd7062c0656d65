// The BoB power devices of the simulated chassis, driven the way the
// service processor drives them: SMBus block transfers with PEC to the PSU
// controller, PMBus reads of the supplies, and the vchassis commands.

#include "model/Chassis.h"
#include "model/aoc/AocModel.h"
#include "model/bob/BobModel.h"
#include "model/bob/EnvIntr.h"
#include "model/env/EnvModel.h"
#include "model/power/PowerModel.h"
#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using namespace sp::sim;
using namespace sp::sim::bob;
namespace clk = sp::platform::clock;

class BobModel : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        sp::test::RootedTest::SetUp();
        setenv("SP_TIME_SCALE", "1000", 1);
        clk::reloadScale();
        chassis_ = std::make_unique<Chassis>();
        power_ = of(*chassis_);
        ASSERT_NE(power_, nullptr);
    }

    I2cBus& psucBus() { return chassis_->spI2cBus(kPsucBus); }

    I2cResult write(uint8_t off, std::vector<uint8_t> data, bool goodPec = true)
    {
        std::vector<uint8_t> msg = {off, static_cast<uint8_t>(data.size())};
        msg.insert(msg.end(), data.begin(), data.end());
        uint8_t a = kPsucAddr << 1;
        uint8_t pec = smbusPec(msg.data(), msg.size(), smbusPec(&a, 1));
        msg.push_back(goodPec ? pec : static_cast<uint8_t>(pec ^ 1));
        return psucBus().write(kPsucAddr, msg.data(), msg.size());
    }

    // Reads `count` bytes, checks count byte and PEC; value LSB first.
    uint32_t read(uint8_t off, unsigned count)
    {
        std::vector<uint8_t> in(count + 2);
        EXPECT_EQ(psucBus().read(kPsucAddr, &off, 1, in.data(), in.size()), I2cResult::Ok);
        EXPECT_EQ(in[0], count);
        std::vector<uint8_t> msg = {static_cast<uint8_t>(kPsucAddr << 1), off, static_cast<uint8_t>((kPsucAddr << 1) | 1)};
        msg.insert(msg.end(), in.begin(), in.end() - 1);
        EXPECT_EQ(smbusPec(msg.data(), msg.size()), in.back()) << "PEC of offset " << int(off);
        uint32_t v = 0;
        for (unsigned i = 0; i < count; ++i)
            v |= static_cast<uint32_t>(in[1 + i]) << (8 * i);
        return v;
    }

    // Reads a PMBus command of a supply (data bytes, LSB first); -1 on NAK.
    int64_t pmbus(int slot, uint8_t cmd, unsigned len)
    {
        std::vector<uint8_t> in(len + 1);
        if (chassis_->spI2cBus(kPsuBus0 + slot).read(kPsuAddr, &cmd, 1, in.data(), in.size()) != I2cResult::Ok)
            return -1;
        std::vector<uint8_t> msg = {static_cast<uint8_t>(kPsuAddr << 1), cmd, static_cast<uint8_t>((kPsuAddr << 1) | 1)};
        msg.insert(msg.end(), in.begin(), in.end() - 1);
        EXPECT_EQ(smbusPec(msg.data(), msg.size()), in.back());
        int64_t v = 0;
        for (unsigned i = 0; i < len; ++i)
            v |= static_cast<int64_t>(in[i]) << (8 * i);
        return v;
    }

    // Waits until power-good of `slot` is `want`, bounded in real time (a
    // bound on the scaled clock would shrink with the scale and fail on a
    // loaded host).
    bool waitPwok(int slot, bool want)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() <= end) {
            if (power_->slot(slot).pwok == want)
                return true;
            clk::sleepMs(kPwokDelayMs / 10);
        }
        return power_->slot(slot).pwok == want;
    }

    std::string vchassis(std::vector<std::string> args, bool expectOk = true)
    {
        bool ok = false;
        std::string out = runCommand(*chassis_, args, ok);
        EXPECT_EQ(ok, expectOk) << out;
        return out;
    }

    std::unique_ptr<Chassis> chassis_;
    BobPower* power_ = nullptr;
};

TEST_F(BobModel, SlotMapOfStatusBytes)
{
    struct Case {
        int slot, group, bit;
    } cases[] = {{0, 0, 0}, {2, 0, 2}, {3, 1, 0}, {8, 2, 2}, {9, 0, 4}, {11, 0, 6}, {12, 1, 4}, {17, 2, 6}};
    for (const Case& c : cases) {
        EXPECT_EQ(slotGroup(c.slot), c.group) << c.slot;
        EXPECT_EQ(slotBit(c.slot), c.bit) << c.slot;
    }
    EXPECT_EQ(read(0x80, 4), 0x00777777u);   // all 18 present
    vchassis({"psu", "9", "pull"});
    EXPECT_EQ(read(0x80, 4), 0x00777767u);
    EXPECT_EQ(read(0x84, 4), 0x00777767u);
}

TEST_F(BobModel, PsOnDrivesPowerGoodAfterItsDelay)
{
    EXPECT_EQ(read(0x14, 1), 0x77u);   // and-control open after reset
    const uint64_t t0 = clk::nowMs();
    ASSERT_EQ(write(0x10, {0x01, 0x00, 0x00, 0x00}), I2cResult::Ok);
    EXPECT_EQ(read(0x10, 4), 0x01u);
    EXPECT_EQ(read(0x8C, 4), 0x01u);
    ASSERT_TRUE(waitPwok(0, true));
    EXPECT_GE(clk::nowMs() - t0, kPwokDelayMs);   // never before its delay
    EXPECT_EQ(read(0x88, 4), 0x01u);
    // The PS-ON and PWOK changes are latched in group 0; write 1 clears.
    EXPECT_EQ(read(0x03, 1), 0x01u);
    EXPECT_EQ(read(0x02, 1), 0x01u);
    ASSERT_EQ(write(0x02, {0x01}), I2cResult::Ok);
    EXPECT_EQ(read(0x02, 1), 0x00u);
    // Clearing the and-control bit switches the supply off at once.
    ASSERT_EQ(write(0x14, {0x76}), I2cResult::Ok);
    EXPECT_EQ(read(0x8C, 4), 0x00u);
    EXPECT_EQ(read(0x88, 4), 0x00u);
}

TEST_F(BobModel, BadPecOrCountIsNotAcknowledgedAndWritesNothing)
{
    EXPECT_EQ(write(0x08, {0x77}, false), I2cResult::Nak);
    EXPECT_EQ(read(0x08, 1), 0x00u);
    uint8_t shortMsg[] = {0x08, 0x02, 0x77};
    EXPECT_EQ(psucBus().write(kPsucAddr, shortMsg, sizeof shortMsg), I2cResult::Nak);
    EXPECT_EQ(write(0x08, {0x77}), I2cResult::Ok);
    EXPECT_EQ(read(0x08, 1), 0x77u);
    // Read-only registers keep their values.
    EXPECT_EQ(write(0xFF, {0x05}), I2cResult::Ok);
    EXPECT_EQ(read(0xFF, 1), 0x00u);
    EXPECT_EQ(read(0xF0, 2), 0x0103u);
}

TEST_F(BobModel, PulledSupplyAndItsFruRomDoNotAnswer)
{
    EXPECT_EQ(pmbus(1, 0x20, 1), 0x17);
    uint8_t off = 0;
    uint8_t hdr[8] = {};
    EXPECT_EQ(chassis_->spI2cBus(kPsuBus0 + 1).read(kPsuFruAddr, &off, 1, hdr, 8), I2cResult::Ok);
    EXPECT_EQ(hdr[0], 0x01);
    EXPECT_EQ(static_cast<uint8_t>(hdr[0] + hdr[1] + hdr[2] + hdr[3] + hdr[4] + hdr[5] + hdr[6] + hdr[7]), 0);
    vchassis({"psu", "1", "pull"});
    EXPECT_EQ(pmbus(1, 0x20, 1), -1);
    EXPECT_EQ(chassis_->spI2cBus(kPsuBus0 + 1).read(kPsuFruAddr, &off, 1, hdr, 8), I2cResult::Nak);
    EXPECT_EQ(read(0x80, 4) & 0x2u, 0u);
    EXPECT_EQ(read(0x00, 1) & 0x2u, 0x2u);   // presence change latched
    vchassis({"psu", "1", "insert"});
    EXPECT_EQ(pmbus(1, 0x20, 1), 0x17);
}

TEST_F(BobModel, ReadingsOfARunningSupplyMove)
{
    ASSERT_EQ(write(0x10, {0x04, 0x00, 0x00, 0x00}), I2cResult::Ok);   // slot 2
    ASSERT_TRUE(waitPwok(2, true));
    const int64_t vout = pmbus(2, 0x8B, 2);
    EXPECT_NEAR(static_cast<double>(vout) / 512.0, 12.0, 0.1);
    EXPECT_EQ(pmbus(2, 0x79, 2) & 0x0840, 0);   // on, power good
    std::vector<int64_t> iout;
    for (int i = 0; i < 4; ++i) {
        iout.push_back(pmbus(2, 0x8C, 2));
        clk::sleepMs(3000);
    }
    // The current wanders; two reads may meet by chance, four in a row do not.
    EXPECT_FALSE(std::all_of(iout.begin(), iout.end(), [&](int64_t w) { return w == iout.front(); }));
    for (int64_t w : iout) {
        EXPECT_EQ(w >> 11, 0x1C);   // exponent -4
        EXPECT_GT(w & 0x7FF, 30 * 16);
    }
    // A supply that is off reports OFF and no output.
    EXPECT_EQ(pmbus(0, 0x8B, 2), 0);
    EXPECT_EQ(pmbus(0, 0x79, 2) & 0x40, 0x40);
}

TEST_F(BobModel, AcLossDropsAcOkPowerGoodAndInput)
{
    ASSERT_EQ(write(0x10, {0x01, 0x00, 0x00, 0x00}), I2cResult::Ok);
    ASSERT_TRUE(waitPwok(0, true));
    vchassis({"psu", "0", "acoff"});
    EXPECT_EQ(read(0x84, 4) & 1u, 0u);
    EXPECT_EQ(read(0x88, 4) & 1u, 0u);
    EXPECT_EQ(pmbus(0, 0x88, 2) & 0x7FF, 0);
    EXPECT_EQ(pmbus(0, 0x79, 2) & 0x2000, 0x2000);
    vchassis({"psu", "0", "acon"});
    ASSERT_TRUE(waitPwok(0, true));
}

TEST_F(BobModel, FailingPowerGoodFiresTheCompareAndStuckStaysHigh)
{
    vchassis({"psu", "1", "pwok-fail"});
    ASSERT_EQ(write(0x10, {0x03, 0x00, 0x00, 0x00}), I2cResult::Ok);
    ASSERT_TRUE(waitPwok(0, true));
    clk::sleepMs(2 * kPwokDelayMs);
    EXPECT_EQ(read(0x88, 4), 0x01u);
    EXPECT_EQ(read(0xA0, 1) & 0x20u, 0x20u);
    // The fired bit stays until cleared with a 1, even when the tolerated
    // count is raised.
    ASSERT_EQ(write(0xA0, {0x01}), I2cResult::Ok);
    EXPECT_EQ(read(0xA0, 1), 0x21u);
    ASSERT_EQ(write(0xA0, {0x21}), I2cResult::Ok);
    EXPECT_EQ(read(0xA0, 1), 0x01u);   // one failing supply tolerated now
    // All supplies off clears it too.
    ASSERT_EQ(write(0xA0, {0x00}), I2cResult::Ok);
    EXPECT_EQ(read(0xA0, 1) & 0x20u, 0x20u);
    ASSERT_EQ(write(0x10, {0x00, 0x00, 0x00, 0x00}), I2cResult::Ok);
    EXPECT_EQ(read(0xA0, 1) & 0x20u, 0u);

    vchassis({"psu", "2", "pwok-stuck"});
    EXPECT_EQ(read(0x88, 4), 0x04u);
    EXPECT_EQ(read(0x8C, 4), 0x00u);
    vchassis({"psu", "2", "pwok-ok"});
    EXPECT_EQ(read(0x88, 4), 0x00u);
}

TEST_F(BobModel, VchassisCommandsAndPresenceRegisters)
{
    std::string help = vchassis({"help"});
    EXPECT_NE(help.find("psu <slot>"), std::string::npos);
    vchassis({"psu", "18", "pull"}, false);
    vchassis({"psu", "3", "explode"}, false);
    vchassis({"psu", "4", "pull"});
    std::string show = vchassis({"psu", "show"});
    EXPECT_NE(show.find("   4       0    0"), std::string::npos) << show;
    EXPECT_NE(show.find("PresentSts 0x00777577"), std::string::npos) << show;
    EXPECT_EQ(chassis_->readReg((24u << 21) | 0x40010, 2), 0x03FFu);
    EXPECT_EQ(chassis_->readReg((17u << 21) | 0x40010, 1), 0x07u);
}

} // namespace

namespace {

TEST_F(BobModel, SupplyAnswersEveryCommandOfThePmbusTableItHolds)
{
    struct Case {
        uint8_t cmd;
        unsigned len;
        int64_t value;
    } cases[] = {
        {0x21, 2, 0x1800}, {0x23, 2, 0x0005}, {0x25, 2, 0x1933}, {0x26, 2, 0x16CD}, {0x2A, 2, 0xE808},
        {0x35, 2, -2},     {0x39, 2, 0x0000}, {0xFC, 2, 0x0000}, {0xFD, 2, 0x0102}, {0xFE, 2, 0x5101},
    };
    for (const Case& k : cases) {
        const int64_t v = pmbus(1, k.cmd, k.len);
        if (k.value == -2)
            EXPECT_GT(v, 0) << std::hex << int(k.cmd);
        else
            EXPECT_EQ(v, k.value) << std::hex << int(k.cmd);
    }
    // A setting keeps what is written (word, with PEC).
    std::vector<uint8_t> w = {0x23, 0x07, 0x00};
    const uint8_t a = kPsuAddr << 1;
    w.push_back(smbusPec(w.data(), w.size(), smbusPec(&a, 1)));
    ASSERT_EQ(chassis_->spI2cBus(kPsuBus0 + 1).write(kPsuAddr, w.data(), w.size()), I2cResult::Ok);
    EXPECT_EQ(pmbus(1, 0x23, 2), 0x0007);
    // Block commands answer their byte count first.
    EXPECT_EQ(pmbus(1, 0x99, 4), 0x505A5103);   // 3, "QZP"
    // Reserved codes are not acknowledged; a failing power-good shows in
    // the manufacturer history word.
    EXPECT_EQ(pmbus(1, 0x0A, 1), -1);
    vchassis({"psu", "1", "pwok-fail"});
    EXPECT_EQ(pmbus(1, 0xFC, 2) & 0x2, 0x2);
}

TEST_F(BobModel, VchassisMakesASupplyNakFailPecOrAnswerAWrongCount)
{
    vchassis({"dev", "sp", "3", "0x3c", "nak", "0x8b", "1"});
    EXPECT_EQ(pmbus(1, 0x8B, 2), -1);
    EXPECT_GE(pmbus(1, 0x8B, 2), 0);

    vchassis({"dev", "sp", "3", "0x3c", "pec", "0x20", "1"});
    uint8_t cmd = 0x20, in[2] = {};
    ASSERT_EQ(chassis_->spI2cBus(kPsuBus0 + 1).read(kPsuAddr, &cmd, 1, in, 2), I2cResult::Ok);
    const uint8_t msg[] = {kPsuAddr << 1, 0x20, (kPsuAddr << 1) | 1, in[0]};
    EXPECT_NE(smbusPec(msg, sizeof msg), in[1]);
    EXPECT_EQ(pmbus(1, 0x20, 1), 0x17);   // the next read is right again

    vchassis({"dev", "sp", "3", "0x3c", "count", "0x99", "1"});
    uint8_t id = 0x99, blk[5] = {};
    ASSERT_EQ(chassis_->spI2cBus(kPsuBus0 + 1).read(kPsuAddr, &id, 1, blk, 5), I2cResult::Ok);
    EXPECT_EQ(blk[0], 4);   // three bytes follow
    EXPECT_EQ(pmbus(1, 0x99, 4) & 0xFF, 3);

    // The controller's block read answers a wrong count once.
    vchassis({"dev", "sp", "8", "0x44", "count", "-1", "1"});
    uint8_t off = 0x80, r[6] = {};
    ASSERT_EQ(psucBus().read(kPsucAddr, &off, 1, r, 6), I2cResult::Ok);
    EXPECT_EQ(r[0], 3);
    ASSERT_EQ(psucBus().read(kPsucAddr, &off, 1, r, 6), I2cResult::Ok);
    EXPECT_EQ(r[0], 4);
}

} // namespace

// The environment interrupt groups as the service processor sees them
// through the window: what each vchassis command latches and raises, the
// write-1-to-clear registers, the mask a fired emergency bit closes, and
// the PSU events the PSU model makes.
TEST_F(BobModel, EnvironmentGroupsLatchRaiseAndClear)
{
    using namespace sp::sim::envintr;
    const uint32_t bobc = 24u << 21, cmuc3 = 19u << 21;
    auto reg = [&](uint32_t off) { return chassis_->readReg(off, 4); };
    auto clearFactor = [&](int ch, uint32_t bits) { chassis_->writeReg((uint32_t(ch) << 21) + 0x40100, 4, bits); };
    chassis_->writeReg(bobc + kEmgMask, 4, 0xdc000000u);
    chassis_->writeReg(cmuc3 + kEmgMask, 4, 0x0133ffffu);
    struct Case {
        std::vector<std::string> cmd;
        int ch;
        uint32_t factor, detailReg, detail;
    } cases[] = {
        {{"envintr", "leak", "both"}, 24, kFactEmergency, kEmgDetail, 0xc0000000u},
        {{"envintr", "powerevent"}, 24, kFactEmergency, kEmgDetail, 0x04000000u},
        {{"envintr", "cmu", "2", "pull"}, 24, kFactPresence, kPresenceChange, 0x4u},
        {{"envintr", "giou", "1", "pull"}, 24, kFactPresence, kPresenceChange, 0x200u},
        {{"envintr", "fanu", "3", "pull"}, 24, kFactPresence, kPresenceChange, 0x80000u},
        {{"envintr", "psu", "4", "7"}, 24, kFactPsu, kPsuEvent, 0x0407u},
        {{"envintr", "fanc", "1"}, 24, kFactFanc, kFancDetail, 0x4cu},
        {{"envintr", "rail", "3", "21"}, 19, kFactEmergency, kEmgDetail, 0x00200000u},
        {{"envintr", "rail", "3", "20", "0"}, 19, kFactEmergency, kEmgDetail, 0x00100001u},
        {{"envintr", "aoc", "3", "1", "pull"}, 19, kFactPresence, kPresenceChange, 0x2u},
        {{"envintr", "thermal", "5"}, 5, kFactEmergency, kNodeThermal, 0x10u},
        // The units' own seats: the same latch and factor as envintr's.
        {{"aoc", "3", "2", "pull"}, 19, kFactPresence, kPresenceChange, 0x4u},
        {{"cmu", "6", "pull"}, 24, kFactPresence, kPresenceChange, 0x40u},
        {{"giou", "0", "pull"}, 24, kFactPresence, kPresenceChange, 0x100u},
        {{"fanu", "0", "pull"}, 24, kFactPresence, kPresenceChange, 0x10000u},
    };
    for (const Case& c : cases) {
        const uint32_t base = uint32_t(c.ch) << 21;
        vchassis(c.cmd);
        EXPECT_EQ(chassis_->controller(c.ch).factor() & c.factor, c.factor) << c.cmd[1];
        EXPECT_EQ(reg(base + c.detailReg), c.detail) << c.cmd[1];
        // Taken: the detail cleared (write 1s; the PSU queue by any write), the factor too.
        chassis_->writeReg(base + c.detailReg, 4, c.detail);
        clearFactor(c.ch, c.factor);
        EXPECT_EQ(chassis_->controller(c.ch).factor() & 0xD800u, 0u) << c.cmd[1];
        if (c.detailReg != kNodeThermal) {
            EXPECT_EQ(reg(base + c.detailReg), 0u) << c.cmd[1];
        }
    }
    // The presence status follows (a fan unit's presence input on the
    // chassis board's expander 81 too: pin 3 low while unit 3 is out);
    // the fired emergency bits closed their mask.
    EXPECT_EQ(reg(bobc + kPresence), 0x000600bbu);
    sp::sim::env::EnvDevices* env = sp::sim::env::of(*chassis_);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->board[1]->inputs() & 0xFu, 0x6u);
    vchassis({"envintr", "fanu", "3", "insert"});
    EXPECT_EQ(env->board[1]->inputs() & 0xFu, 0xEu);
    EXPECT_EQ(reg(bobc + kPresence), 0x000e00bbu);
    chassis_->writeReg(bobc + kPresenceChange, 4, 0x80000u);
    clearFactor(24, kFactPresence);
    // Both modules out, envintr's one as the model's: the modules
    // themselves pulled (they no longer answer).
    EXPECT_EQ(reg(cmuc3 + kPresence) & 7u, 0x1u);
    sp::sim::aoc::AocDevices* aoc = sp::sim::aoc::of(*chassis_);
    ASSERT_NE(aoc, nullptr);
    EXPECT_FALSE(aoc->module[3][1]->present());
    EXPECT_FALSE(aoc->module[3][2]->present());
    vchassis({"aoc", "3", "1", "insert"});
    EXPECT_TRUE(aoc->module[3][1]->present());
    EXPECT_EQ(reg(cmuc3 + kPresenceChange), 0x2u);
    EXPECT_EQ(reg(cmuc3 + kPresence) & 7u, 0x3u);
    // A seat that does not change (a seated unit seated) latches nothing.
    chassis_->writeReg(cmuc3 + kPresenceChange, 4, 0x2u);
    clearFactor(19, kFactPresence);
    vchassis({"aoc", "3", "0", "insert"});
    vchassis({"cmu", "0", "insert"});
    EXPECT_EQ(reg(cmuc3 + kPresenceChange) | reg(bobc + kPresenceChange), 0u);
    EXPECT_EQ((chassis_->controller(19).factor() | chassis_->controller(24).factor()) & kFactPresence, 0u);
    vchassis({"cmu", "8", "pull"}, false);
    vchassis({"giou", "2", "insert"}, false);
    vchassis({"fanu", "1", "out"}, false);
    EXPECT_EQ(reg(bobc + kEmgMask), 0x18000000u);
    EXPECT_EQ(reg(bobc + kEmgState), 0xc4000000u);
    chassis_->writeReg(bobc + kEmgState, 4, 0x04000000u);
    EXPECT_EQ(reg(bobc + kEmgState), 0xc0000000u);
    // A closed bit latches in the state but raises nothing.
    vchassis({"envintr", "powerevent"});
    EXPECT_EQ(chassis_->controller(24).factor() & kFactEmergency, 0u);
    EXPECT_EQ(reg(bobc + kEmgDetail), 0u);
    vchassis({"envintr", "psu", "18", "1"}, false);
    vchassis({"envintr", "thermal", "16"}, false);
    vchassis({"envintr", "rail", "3", "25"}, false);
    vchassis({"envintr", "rail", "3", "20", "x"}, false);
    EXPECT_EQ(chassis_->controller(19).factor() & kFactEmergency, 0u) << "a refused rail raises nothing";

    // A water detector getting wet raises its leak as envintr leak does
    // (its mask opened again); its signal follows the detector, the leak
    // stays latched once it is dry again.
    // envintr leak both left both detectors wet: B dries, then gets wet.
    EXPECT_EQ(reg(bobc + kEmgSignal) & 0xc0000000u, 0xc0000000u);
    chassis_->writeReg(bobc + kEmgMask, 4, 0x58000000u);
    chassis_->writeReg(bobc + kEmgState, 4, 0xc0000000u);
    vchassis({"water", "b", "dry"});
    EXPECT_EQ(reg(bobc + kEmgSignal) & 0xc0000000u, 0x80000000u);
    EXPECT_EQ(chassis_->controller(24).factor() & kFactEmergency, 0u);
    vchassis({"water", "b", "wet"});
    EXPECT_EQ(chassis_->controller(24).factor() & kFactEmergency, kFactEmergency);
    EXPECT_EQ(reg(bobc + kEmgDetail), 0x40000000u);
    EXPECT_EQ(reg(bobc + kEmgSignal) & 0xc0000000u, 0xc0000000u);
    // Wet already: no new leak.
    vchassis({"water", "b", "wet"});
    EXPECT_EQ(reg(bobc + kEmgState) & 0xc0000000u, 0x40000000u);
    EXPECT_EQ(reg(bobc + kEmgDetail), 0x40000000u);
    chassis_->writeReg(bobc + kEmgDetail, 4, 0x40000000u);
    clearFactor(24, kFactEmergency);
    vchassis({"water", "c", "wet"}, false);

    // The PSU model's own events: a running supply losing power-good, then
    // pulled; queued in order, each taken by a write.
    ASSERT_EQ(write(0x10, {0x01, 0x00, 0x00, 0x00}), I2cResult::Ok);   // PS-ON slot 0
    ASSERT_TRUE(waitPwok(0, true));
    EXPECT_EQ(reg(bobc + kPsuEvent), 0x0009u);
    chassis_->writeReg(bobc + kPsuEvent, 4, 0);
    vchassis({"psu", "0", "pwok-fail"});
    vchassis({"psu", "0", "pull"});
    EXPECT_EQ(chassis_->controller(24).factor() & kFactPsu, kFactPsu);
    std::vector<uint32_t> got;
    for (uint32_t e = reg(bobc + kPsuEvent); e != 0 && got.size() < 8; e = reg(bobc + kPsuEvent)) {
        got.push_back(e);
        chassis_->writeReg(bobc + kPsuEvent, 4, 0);
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{0x0005u, 0x0002u}));   // a removal says all

    // Energy moves with the clock.
    const uint32_t e0 = reg(0x03110010u), n0 = reg((3u << 21) + 0xa0208);
    clk::sleepMs(100);
    EXPECT_GT(reg(0x03110010u), e0);
    EXPECT_GT(reg((3u << 21) + 0xa0208), n0);
    EXPECT_EQ(chassis_->readReg((3u << 21) + 0xa0204, 1), 1u);
    // A written register holds its value; a byte write changes its byte.
    chassis_->writeReg((3u << 21) + 0xa0208, 4, 0x44332211u);
    chassis_->writeReg((3u << 21) + 0xa0209, 1, 0x99u);
    clk::sleepMs(100);
    EXPECT_EQ(reg((3u << 21) + 0xa0208), 0x44339911u);
}

namespace {

// Faults made in the power, environment and optical-module models reach
// the CMU controller as its board wires them: an emergency signal shows in
// the signal status; with its check enable set it latches in the active
// state and, through the mask, in the detail and the emergency factor
// (0x8000); an optical module's IntL is the controller's ASG bit 24 + n.
TEST_F(BobModel, ModelFaultsReachTheCmuControllerAsItsBoardWiresThem)
{
    struct Case {
        const char* what;
        std::vector<std::string> fault, repair;
        int ch;
        uint32_t bit;
    } cases[] = {
        {"CMU POL 21 low", {"power", "rail", "cmu2.pol21", "low"}, {"power", "rail", "cmu2.pol21", "ok"}, 18, 1u << 24},
        {"router 4 PSW low", {"power", "rail", "router4.psw", "low"}, {"power", "rail", "router4.psw", "ok"}, 18,
         1u << 7},
        {"router 5 POL 10 low", {"power", "rail", "router5.pol10", "low"}, {"power", "rail", "router5.pol10", "ok"},
         18, 1u << 8},
        {"router 5 POL 10 over-current", {"power", "rail", "router5.pol10", "overcurrent"},
         {"power", "rail", "router5.pol10", "ok"}, 18, 1u << 21},
        {"router 2 POL 0 over-current", {"power", "rail", "router2.pol0", "overcurrent"},
         {"power", "rail", "router2.pol0", "ok"}, 17, 1u << 17},
        {"router 3 POL 3 over-current (its power-good)", {"power", "rail", "router3.pol13", "overcurrent"},
         {"power", "rail", "router3.pol13", "ok"}, 17, 1u << 11},
        {"router 5 POL 16 low", {"power", "rail", "router5.pol16", "low"}, {"power", "rail", "router5.pol16", "ok"},
         18, 1u << 20},
        {"router 6 CPU above THERM", {"env", "thrm", "6", "0", "temp", "126"}, {"env", "thrm", "6", "0", "temp", "auto"},
         19, 1u << 6},
        {"router 7 CPU above THERM", {"env", "thrm", "7", "0", "temp", "126"}, {"env", "thrm", "7", "0", "temp", "auto"},
         19, 1u << 14},
    };
    auto reg = [&](int ch, uint32_t off) { return chassis_->readReg(static_cast<uint32_t>(ch) << 21 | off, 4); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardController& bc = chassis_->controller(c.ch);
        // Checks off (an unpowered CMU): the signal shows, nothing latches.
        bc.plainWrite(envintr::kEmgCheckEnable, 4, 0);
        bc.plainWrite(envintr::kEmgMask, 4, 0xFFFFFFFF);
        vchassis(c.fault);
        EXPECT_EQ(reg(c.ch, envintr::kEmgSignal), c.bit);
        EXPECT_EQ(reg(c.ch, envintr::kEmgState), 0u);
        EXPECT_EQ(bc.factor() & envintr::kFactEmergency, 0u);
        vchassis(c.repair);
        EXPECT_EQ(reg(c.ch, envintr::kEmgSignal), 0u);
        // Checks on (the CMU's power-on opened them): the same fault fires.
        bc.plainWrite(envintr::kEmgCheckEnable, 4, 0xFFFFFFFF);
        vchassis(c.fault);
        EXPECT_EQ(reg(c.ch, envintr::kEmgSignal), c.bit);
        EXPECT_EQ(reg(c.ch, envintr::kEmgState), c.bit);
        EXPECT_EQ(reg(c.ch, envintr::kEmgDetail), c.bit);
        EXPECT_EQ(reg(c.ch, envintr::kEmgMask), ~c.bit) << "a bit that fired is closed";
        EXPECT_NE(bc.factor() & envintr::kFactEmergency, 0u);
        vchassis(c.repair);
        chassis_->writeReg(static_cast<uint32_t>(c.ch) << 21 | envintr::kEmgState, 4, 0xFFFFFFFF);
        chassis_->writeReg(static_cast<uint32_t>(c.ch) << 21 | envintr::kEmgDetail, 4, 0xFFFFFFFF);
        vchassis({"clear", std::to_string(c.ch), "0x8000"});
    }
    // Rails without an emergency signal of their own raise none.
    chassis_->controller(18).plainWrite(envintr::kEmgCheckEnable, 4, 0xFFFFFFFF);
    vchassis({"power", "rail", "cmu2.pol22", "low"});
    EXPECT_EQ(reg(18, envintr::kEmgSignal), 0u);
    vchassis({"power", "rail", "cmu2.pol22", "bogus"}, false);
    EXPECT_NE(vchassis({"power", "show"}).find("cmu2.pol22"), std::string::npos);
}

// A node's thermal trip is the THERM output of the thermal sensor on its
// I/O side (router n's sensor 1): the node controller's thermal status
// (0x40090) bit 0x10 follows it and its coming on raises the node's
// thermal factor, as the raw injection does. A temperature past the
// sensor's ALERT limit (its stand-by setting) only shows in the sensor's
// status, and the CPU sensor's THERM is the CMU controller's trip, not the
// node's.
TEST_F(BobModel, ANodesIoSensorAboveItsThermLimitTripsItsNodeController)
{
    using namespace sp::sim::envintr;
    auto status = [&](int node) { return chassis_->readReg(static_cast<uint32_t>(node) << 21 | kNodeThermal, 4); };
    auto raised = [&](int node) { return (chassis_->controller(node).factor() & kFactEmergency) != 0; };
    auto clearFactor = [&](int node) {
        chassis_->writeReg((static_cast<uint32_t>(node) << 21) + 0x40100, 4, kFactEmergency);
    };
    // The sensor's own status register (0x02), bit 0x04 above the ALERT limit.
    auto sensorStatus = [&](int router, int sensor) {
        const uint8_t r = 0x02;
        uint8_t v = 0;
        EXPECT_EQ(chassis_->controller(router).i2cBus(env::kThrmBus).read(env::kThrmAddr[sensor], &r, 1, &v, 1),
                  I2cResult::Ok);
        return v;
    };
    // The stand-by limits of the I/O-side sensors: ALERT at 110 degrees.
    for (int router : {4, 5}) {
        const uint8_t limit[] = {0x07, 0x6E};
        ASSERT_EQ(chassis_->controller(router).i2cBus(env::kThrmBus).write(env::kThrmAddr[1], limit, sizeof limit),
                  I2cResult::Ok);
    }
    struct Case {
        const char* what;
        std::vector<std::string> fault;
        int router, sensor;
        uint32_t nodeStatus;   // the node controller's thermal status while it lasts
        uint32_t cmuSignal;    // the CMU controller's signal status meanwhile
    } cases[] = {
        {"router 4 I/O side above THERM", {"env", "thrm", "4", "1", "temp", "126"}, 4, 1, kNodeOverTemperature, 0},
        {"router 5 I/O side above THERM", {"env", "thrm", "5", "1", "temp", "200"}, 5, 1, kNodeOverTemperature, 0},
        {"router 4 I/O side past ALERT, below THERM", {"env", "thrm", "4", "1", "temp", "120"}, 4, 1, 0, 0},
        {"router 4 I/O side at THERM", {"env", "thrm", "4", "1", "temp", "125"}, 4, 1, 0, 0},
        {"router 6 CPU above THERM (the CMU's trip)", {"env", "thrm", "6", "0", "temp", "126"}, 6, 0, 0, 1u << 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int cmuc = 16 + c.router / 2;
        vchassis(c.fault);
        EXPECT_EQ(status(c.router), c.nodeStatus);
        EXPECT_EQ(raised(c.router), c.nodeStatus != 0);
        EXPECT_EQ(chassis_->readReg(static_cast<uint32_t>(cmuc) << 21 | kEmgSignal, 4), c.cmuSignal);
        if (c.sensor == 1) {
            EXPECT_NE(sensorStatus(c.router, 1) & 0x04, 0) << "past the ALERT limit";
        }
        // Taken and still hot: the status stays, the factor is not raised again.
        clearFactor(c.router);
        vchassis(c.fault);
        EXPECT_EQ(status(c.router), c.nodeStatus);
        EXPECT_FALSE(raised(c.router));
        // Cooled down: the status follows, raising nothing.
        vchassis({"env", "thrm", c.fault[2], c.fault[3], "temp", "auto"});
        EXPECT_EQ(status(c.router), 0u);
        EXPECT_FALSE(raised(c.router));
        for (int n = 0; n < 16; ++n) {
            EXPECT_EQ(status(n), 0u) << "node " << n;
        }
    }
    // The trip follows the THERM limit the sensor is given (register 0x19).
    const uint8_t therm[] = {0x19, 100};
    ASSERT_EQ(chassis_->controller(5).i2cBus(env::kThrmBus).write(env::kThrmAddr[1], therm, sizeof therm),
              I2cResult::Ok);
    vchassis({"env", "thrm", "5", "1", "temp", "101"});
    EXPECT_EQ(status(5), kNodeOverTemperature);
    EXPECT_TRUE(raised(5));
    // The raw injection stays: any status, the factor raised each time.
    clearFactor(5);
    vchassis({"envintr", "thermal", "5", "0x30"});
    EXPECT_EQ(status(5), 0x30u);
    EXPECT_TRUE(raised(5));
    EXPECT_NE(vchassis({"help"}).find("sensor 1 above 125 its node's thermal trip"), std::string::npos);
}

// A regulator's temperature (READ_TEMPERATURE_1) in its own format: POL
// LINEAR11 whole degrees, a power switch DIRECT at two counts a degree.
TEST_F(BobModel, RegulatorsReportTheTemperatureTheyAreGiven)
{
    auto temperature = [&](int ch, unsigned bus, uint8_t addr) {
        const uint8_t cmd = 0x8D;
        uint8_t w[2] = {};
        EXPECT_EQ(chassis_->controller(ch).i2cBus(bus).read(addr, &cmd, 1, w, 2), I2cResult::Ok);
        return static_cast<unsigned>(w[0] | w[1] << 8);
    };
    EXPECT_EQ(temperature(4, 1, 0x20), 25u);
    EXPECT_EQ(temperature(5, 2, 0x40), 50u);
    vchassis({"power", "rail", "router4.pol0", "temp", "91"});
    vchassis({"power", "rail", "router5.psw", "temp", "62"});
    vchassis({"power", "rail", "router5.psw", "temp", "999"}, false);
    vchassis({"power", "rail", "router5.vcc256", "temp", "30"}, false);   // only an ADC measures it
    EXPECT_EQ(temperature(4, 1, 0x20), 91u);
    EXPECT_EQ(temperature(5, 2, 0x40), 124u);
}

// The readings the chassis' threshold poll takes from the models, made
// wrong the way the hardware goes wrong: a hot supply and its stopped fan
// (PMBus LINEAR11 words), a GIOU regulator stuck low (READ_VOUT in DIRECT
// counts of 31.25 mV), the chassis board's thermal sensor hot.
TEST_F(BobModel, PolledReadingsFollowTheFaultsMadeInTheModels)
{
    auto lin11 = [](int64_t w) {
        const int e = static_cast<int>((w >> 11) & 0x1F);
        const int m = static_cast<int>(w & 0x7FF);
        return (m >= 1024 ? m - 2048 : m) * std::ldexp(1.0, e >= 16 ? e - 32 : e);
    };
    auto vout = [&](int ch, uint8_t addr) {
        const uint8_t cmd = 0x8B;
        uint8_t w[2] = {};
        EXPECT_EQ(chassis_->controller(ch).i2cBus(3).read(addr, &cmd, 1, w, 2), I2cResult::Ok);
        return static_cast<unsigned>(w[0] | w[1] << 8) * 31.25;
    };
    auto bobcTemp = [&] {
        const uint8_t reg = 0x01;
        uint8_t t = 0;
        EXPECT_EQ(chassis_->spI2cBus(1).read(0x4C, &reg, 1, &t, 1), I2cResult::Ok);
        return int{t};
    };
    // As they come: a supply that is off is cool, its fan on the stand-by
    // output; the GIOU rails up at their levels; the board at 38 degrees.
    EXPECT_NEAR(lin11(pmbus(1, 0x8D, 2)), 28.0, 3.5);
    EXPECT_NEAR(lin11(pmbus(1, 0x90, 2)), 3000.0, 150.0);
    clk::sleepMs(2 * sp::sim::power::kRiseMs);
    EXPECT_NEAR(vout(2, 0x30), 1800.0, 32.0);
    EXPECT_NEAR(vout(10, 0x32), 900.0, 32.0);
    EXPECT_EQ(bobcTemp(), 38);

    vchassis({"psu", "1", "temp", "1", "75"});
    vchassis({"psu", "1", "temp", "2", "81"});
    vchassis({"psu", "1", "fan", "stop"});
    vchassis({"power", "rail", "giou1.pol32", "low"});
    vchassis({"env", "bobc", "temp", "72"});
    EXPECT_DOUBLE_EQ(lin11(pmbus(1, 0x8D, 2)), 75.0);
    EXPECT_DOUBLE_EQ(lin11(pmbus(1, 0x8E, 2)), 81.0);
    EXPECT_DOUBLE_EQ(lin11(pmbus(1, 0x90, 2)), 0.0);
    EXPECT_EQ(vout(10, 0x32), 0.0);
    EXPECT_NEAR(vout(2, 0x32), 900.0, 32.0) << "the other GIOU's regulator";
    EXPECT_EQ(bobcTemp(), 72);
    EXPECT_NEAR(lin11(pmbus(0, 0x8D, 2)), 28.0, 3.5) << "the other supplies keep theirs";

    vchassis({"psu", "1", "fan", "1600"});
    EXPECT_DOUBLE_EQ(lin11(pmbus(1, 0x90, 2)), 1600.0);
    vchassis({"psu", "1", "temp", "1", "auto"});
    vchassis({"psu", "1", "fan", "run"});
    EXPECT_NEAR(lin11(pmbus(1, 0x8D, 2)), 28.0, 3.5);
    EXPECT_NEAR(lin11(pmbus(1, 0x90, 2)), 3000.0, 150.0);
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"psu", "1", "temp", "3", "50"}, {"psu", "1", "temp", "1", "hot"},
          {"psu", "1", "temp", "1", "500"}, {"psu", "18", "fan", "stop"}, {"psu", "1", "fan", "slow"}, {"psu", "1", "fan", "40000"},
          {"env", "bobc", "temp", "-5"}})
        vchassis(bad, false);
}

TEST_F(BobModel, AnOpticalModulesUnmaskedAlarmRaisesItsIntlAtTheCmuController)
{
    auto asg = [&] { return chassis_->readReg((18u << 21) | 0x100100, 4); };
    // The module runs: powered (power switch bit clear) and out of reset.
    ASSERT_NE(env::of(*chassis_), nullptr);
    // Expander 21 of CMU 2: outputs (register 2/3) all driven, module 0's
    // ResetL (plug-in bit 9 = port 0 bit 1 of the wire order) high.
    I2cBus& bus = chassis_->controller(18).i2cBus(0);
    const uint8_t config[] = {0x06, 0x00, 0x00};
    const uint8_t out[] = {0x02, 0x02, 0x00};
    ASSERT_EQ(bus.write(0x25, config, sizeof config), I2cResult::Ok);
    ASSERT_EQ(bus.write(0x25, out, sizeof out), I2cResult::Ok);
    EXPECT_EQ(asg(), 0u);
    // A masked flag (the mask byte 100 set) asserts nothing.
    const uint8_t mask[] = {100, 0xFF};
    I2cBus& module = chassis_->controller(18).i2cBus(0);
    ASSERT_EQ(module.write(0x50, mask, sizeof mask), I2cResult::Ok);
    vchassis({"aoc", "2", "0", "flag", "3", "0x0f"});
    EXPECT_EQ(asg() & 0x01000000u, 0u);
    // Unmasked: IntL asserts; reading the flag (clear on read) releases it.
    const uint8_t unmask[] = {100, 0x00};
    ASSERT_EQ(module.write(0x50, unmask, sizeof unmask), I2cResult::Ok);
    EXPECT_EQ(asg() & 0x01000000u, 0x01000000u);
    EXPECT_NE(vchassis({"aoc", "2", "0", "intl"}).find("IntL asserted"), std::string::npos);
    // The flag shows in the alarm summary of page 2 (byte 129 bit 7) until
    // it is read.
    const uint8_t page2[] = {127, 2};
    ASSERT_EQ(module.write(0x50, page2, sizeof page2), I2cResult::Ok);
    const uint8_t summary = 129;
    uint8_t v = 0;
    ASSERT_EQ(module.read(0x50, &summary, 1, &v, 1), I2cResult::Ok);
    EXPECT_EQ(v, 0x80);
    const uint8_t flag3 = 3;
    ASSERT_EQ(module.read(0x50, &flag3, 1, &v, 1), I2cResult::Ok);
    EXPECT_EQ(v, 0x0F);
    ASSERT_EQ(module.read(0x50, &summary, 1, &v, 1), I2cResult::Ok);
    EXPECT_EQ(v, 0x00);
    EXPECT_EQ(asg() & 0x01000000u, 0u);
    // A pulled module drives no IntL.
    vchassis({"aoc", "2", "0", "flag", "4", "0x01"});
    EXPECT_EQ(asg() & 0x01000000u, 0x01000000u);
    vchassis({"aoc", "2", "0", "pull"});
    EXPECT_EQ(asg() & 0x01000000u, 0u);
}

} // namespace
