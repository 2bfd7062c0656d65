// PSU redundancy on the simulated PSU controller: supplies pulled, AC
// lost and FRU status codes, through the BoB plug-in's register read, into
// the chassis PSU redundancy sensor and the registered errors.

#include "platform/supervise/zqpdklib_psu.h"

#include "SuperviseFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace supervise_test;
using PsuRedundancy = Supervise;

TEST_F(PsuRedundancy, TransitionsAndRegistrations)
{
    struct Step {
        const char* what;
        std::function<void(PsuRedundancy&)> change;
        int mode;
        int result;
        uint16_t sensor;
        int newErrors;
    };
    const Step steps[] = {
        {"all usable", [](PsuRedundancy&) {}, 2, 0, kRedundant, 0},
        {"slot 4 pulled", [](PsuRedundancy& t) { t.power_->setPresent(4, false); }, 2, 1, kLost, 1},
        {"still one short", [](PsuRedundancy&) {}, 2, 1, kLost, 0},
        {"AC lost on slot 10", [](PsuRedundancy& t) { t.power_->setAcOk(10, false); }, 2, 2, kShortage, 1},
        {"back, mode 1", [](PsuRedundancy& t) { t.healthy(); }, 1, 0, kShortage, 0},
        {"back, mode 3", [](PsuRedundancy&) {}, 3, 0, kRedundant, 1},
        {"FRU status 3 on slot 0", [](PsuRedundancy& t) { t.fruStatus(0, 3); }, 2, 1, kLost, 1},
        {"FRU status 4 on slot 17", [](PsuRedundancy& t) { t.fruStatus(17, 4); }, 2, 2, kShortage, 1},
        {"shortage to lost", [](PsuRedundancy& t) { t.fruStatus(17, 1); }, 2, 1, kLost, 1},
        {"back from lost", [](PsuRedundancy& t) { t.healthy(); }, 3, 0, kRedundant, 1},
        {"status unknown is not counted", [](PsuRedundancy& t) { t.fruStatus(9, 0); }, 2, 1, kLost, 1},
        {"... unless debug word 0 bit 0x10",
         [](PsuRedundancy& t) {
             t.healthy();
             t.fruStatus(9, 0);
             t.debug(0, 0x10);
         },
         3, 0, kRedundant, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(*this);
        const int before = selCount(17);
        EXPECT_EQ(zqpdklib_check_psu_redundancy(s.mode), s.result);
        EXPECT_EQ(state(kRedundancy, 17), s.sensor);
        EXPECT_EQ(selCount(17) - before, s.newErrors);
    }
    // The power-off check of a slot: that slot is not counted, nothing is
    // registered and the sensor keeps its state.
    debug(0, 0);
    healthy();
    const int before = selCount(17);
    setState(kRedundancy, 17, kRedundant);
    EXPECT_EQ(zqpdklib_check_psu_redundancy_for_psu_control(17, 3), 1);
    power_->setPresent(5, false);
    EXPECT_EQ(zqpdklib_check_psu_redundancy_for_psu_control(17, 3), 2);
    EXPECT_EQ(state(kRedundancy, 17), kRedundant);
    EXPECT_EQ(selCount(17), before);
    // Bad modes.
    for (int m : {0, 4, 17})
        EXPECT_EQ(zqpdklib_check_psu_redundancy(m), -1) << m;
    for (int m : {1, 3, 16})
        EXPECT_EQ(zqpdklib_check_psu_redundancy_for_psu_control(m, 0), -1) << m;
}

TEST_F(PsuRedundancy, SlotsEnableAndDebugWords)
{
    struct Case {
        uint8_t slots, enable;
        int pulled;  // slots pulled, from 0 up
        uint32_t word0, word8;
        int result;
        uint16_t sensor;
    } cases[] = {
        {3, 0, 0, 0, 0, 0, kRedundant},
        {3, 0, 16, 0, 0, 0, kRedundant},    // 2 usable: lost, but the check is off
        {3, 0, 17, 0, 0, 2, kShortage},     // 1 usable: shortage still counts
        {2, 0, 17, 0, 0, 0, kRedundant},    // two slots and off: never
        {4, 1, 15, 0, 0, 1, kLost},
        {4, 1, 16, 0, 0, 2, kShortage},
        {4, 0, 16, 0, 0, 2, kShortage},     // the enable matters for 2 and 3 slots only
        {18, 1, 5, 0x2, 0, 0, kRedundant},  // no check at all
        {18, 1, 5, 0, 0x2000, 0, kRedundant},
        {18, 1, 1, 0x8, 0, 1, kLost},       // other bits do not stop it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.slots) + " slots, enable " + std::to_string(c.enable) + ", " +
                     std::to_string(c.pulled) + " pulled");
        healthy();
        for (int s = 0; s < c.pulled; ++s)
            power_->setPresent(s, false);
        system(c.slots, c.enable);
        debug(0, c.word0);
        debug(8, c.word8);
        setState(kRedundancy, 17, kRedundant);
        EXPECT_EQ(zqpdklib_check_psu_redundancy(2), c.result);
        EXPECT_EQ(state(kRedundancy, 17), c.sensor);
    }
}

TEST_F(PsuRedundancy, MaintenancePsu)
{
    // A maintenance PSU (FRU status bit 3) that explains the loss: nothing
    // registered, the sensor kept, the result still 1.
    struct Case {
        const char* what;
        uint32_t field;
        bool present, acOk;
        uint16_t sensor;
        int newErrors;
    } cases[] = {
        {"not present", 0x9, false, true, kRedundant, 0},
        {"AC lost", 0x9, true, false, kRedundant, 0},
        {"status unknown", 0x8, true, true, kRedundant, 0},
        {"usable maintenance PSU, another pulled", 0x9, true, true, kLost, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        healthy();
        setState(kRedundancy, 17, kRedundant);
        fruStatus(7, c.field);
        power_->setPresent(7, c.present);
        power_->setAcOk(7, c.acOk);
        if (c.present && c.acOk && (c.field & 7) != 0)
            power_->setPresent(2, false);
        const int before = selCount(17);
        EXPECT_EQ(zqpdklib_check_psu_redundancy(2), 1);
        EXPECT_EQ(state(kRedundancy, 17), c.sensor);
        EXPECT_EQ(selCount(17) - before, c.newErrors);
    }
}

TEST(PsuRegisterBits, SlotPositions)
{
    struct Case {
        int slot;
        int byteBit, wordBit, nibble;
    } cases[] = {{0, 0, 0, 0}, {2, 2, 2, 2}, {3, 0, 8, 0}, {8, 2, 18, 2}, {9, 4, 4, 4}, {13, 5, 13, 5}, {17, 6, 22, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(getByteReg(1u << c.byteBit, c.slot), 1u);
        EXPECT_EQ(getByteReg(~(1u << c.byteBit), c.slot), 0u);
        EXPECT_EQ(getWordReg(1u << c.wordBit, c.slot), 1u);
        EXPECT_EQ(getWordReg(~(1u << c.wordBit), c.slot), 0u);
        EXPECT_EQ(getFruStatus(__builtin_bswap32(0xBu << (4 * c.nibble)), c.slot), 0xBu);
    }
}

} // namespace
