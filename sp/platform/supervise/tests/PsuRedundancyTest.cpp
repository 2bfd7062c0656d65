// PSU redundancy on the simulated PSU controller: supplies pulled, AC
// lost and FRU status codes, through the BoB plug-in's register read, into
// the chassis PSU redundancy sensor and the registered errors.

#include "platform/supervise/zqpdklib_psu.h"

#include "../../../log/errreg/tests/ErrRegTestSupport.h"

#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "hceif/HceIf.h"
#include "model/bob/BobModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/ProcHelpInternal.h"
#include "prochelp/SystemRecords.h"
#include "prochelp/zqlib_util.h"
#include "sbcfd/SbcFd.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using sp::sysobj::Component;

constexpr uint8_t kRedundancy = 0x81;
constexpr uint16_t kRedundant = 0x0002, kLost = 0x0004, kShortage = 0x0008;

class PsuRedundancy : public errreg_test::Fixture {
public:
    std::string extraSensors(int inst) const override
    {
        return inst == 17 ? "0x81 0 0xC2 0x6F 0x00 0 PSU_Redundancy   0 0 0 0 0 0x0002\n" : "";
    }
    void SetUp() override
    {
        Fixture::SetUp();
        if (HasFatalFailure())
            return;
        vc_ = std::make_unique<sp::sim::VChassis>();
        vc_->installInProcess();
        power_ = sp::sim::bob::of(vc_->model());
        ASSERT_NE(power_, nullptr);
        global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
        ASSERT_GE(global_sbcfd_io, 0);
        sp::test::installEnginePlugins(root_.dir(), {{BOB_PLUGIN, "libzq_hap_BOB.so"}});
        ASSERT_EQ(zqlib_hce_init(), 0);
        // The IORC's record of which PSU controller bank watches each slot.
        Component* iorc = Component::getRoot()->getComponent(COMPO_IORC, 0);
        ASSERT_NE(iorc, nullptr);
        std::vector<uint8_t> fru(sp::prochelp::FRU_INFO_SIZE, 0);
        iorc->getProperty(PROP_FRU_INFO, fru.data(), sp::prochelp::FRU_INFO_SIZE);
        auto* area = reinterpret_cast<sp::prochelp::intnl_use_area_iorc_t*>(fru.data() + sp::prochelp::IORC_AREA_OFFSET);
        for (int s = 0; s < 18; ++s) {
            area->psu_ctl[s][0] = static_cast<uint8_t>((s / 3) % 3);
            area->psu_ctl[s][1] = static_cast<uint8_t>(s);
        }
        iorc->setProperty(PROP_FRU_INFO, fru.data(), sp::prochelp::FRU_INFO_SIZE);
        zqlib_psucache_purge();
        for (int s = 0; s < 18; ++s)
            fruStatus(s, 1);
        system(18, 1);
        debug(0, 0);
        debug(8, 0);
    }
    void TearDown() override
    {
        sp_dev_close(global_sbcfd_io);
        global_sbcfd_io = -1;
        vc_.reset();
        Fixture::TearDown();
    }
    static void system(uint8_t slots, uint8_t enable)
    {
        std::vector<uint8_t> sys(2048, 0);
        Component::getRoot()->getProperty(PROP_CURRENT_INFO, sys.data(), 2048);
        sys[offsetof(current_system_info_t, available_psu_slots)] = slots;
        sys[offsetof(current_system_info_t, psu_redandancy_check_enable)] = enable;
        Component::getRoot()->setProperty(PROP_CURRENT_INFO, sys.data(), 2048);
    }
    static void debug(int word, uint32_t v)
    {
        uint32_t w[64] = {};
        Component::getRoot()->getProperty(PROP_SETUP_INFO, 0, w, sizeof w);
        w[word] = v;
        Component::getRoot()->setProperty(PROP_SETUP_INFO, 0, w, sizeof w);
    }
    // The 4-bit FRU status field of a slot in its bank's register: the
    // controller keeps it most significant byte first, which is the
    // byte-swapped order of the word the plug-in hands over.
    void fruStatus(int s, uint32_t field)
    {
        const uint8_t off = static_cast<uint8_t>(0x20 * ((s / 3) % 3) + 0x0C);
        uint32_t sw = 0;
        for (int i = 0; i < 4; ++i)
            sw = sw << 8 | power_->readReg(static_cast<uint8_t>(off + i));
        const int shift = 4 * (s % 3 + 4 * (s / 9));
        sw = (sw & ~(0xFu << shift)) | (field & 0xF) << shift;
        for (int i = 0; i < 4; ++i)
            power_->writeReg(static_cast<uint8_t>(off + i), static_cast<uint8_t>(sw >> (24 - 8 * i)));
    }
    void healthy()
    {
        for (int s = 0; s < 18; ++s) {
            power_->setPresent(s, true);
            power_->setAcOk(s, true);
            fruStatus(s, 1);
        }
    }

    sp::test::ScopedDefaultTree tree_{root_};
    std::unique_ptr<sp::sim::VChassis> vc_;
    // The steps' changes reach the supplies through here.
    sp::sim::bob::BobPower* power_ = nullptr;
};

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
