#pragma once
// The supervision tests' chassis: the registration on a test root, the
// default tree, an in-process chassis with the BoB plug-in behind the
// engine of the host process, and helpers for the supplies and settings.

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

namespace supervise_test {

namespace fs = std::filesystem;
using sp::sysobj::Component;

constexpr uint8_t kRedundancy = 0x81;
constexpr uint16_t kRedundant = 0x0002, kLost = 0x0004, kShortage = 0x0008;

class Supervise : public errreg_test::Fixture {
public:
    std::string extraSensors(int inst) const override
    {
        if (inst != 17)
            return "";
        // PSU and fan redundancy, system status, the eight fans' FRU-E
        // sensors and the four fan units' maintenance sensors.
        std::string t = "0x81 0 0xC2 0x6F 0x00 0 PSU_Redundancy   0 0 0 0 0 0x0002\n"
                        "0x82 0 0xC2 0x6F 0x00 0 FAN_Redundancy   0 0 0 0 0 0x0002\n"
                        "0x00 0 0xC0 0x6F 0x00 0 System_Status    0 0 0 0 0 0x0002\n";
        char line[96];
        for (int i = 0; i < 8; ++i) {
            snprintf(line, sizeof line, "0x%02X 0 0xC2 0x6F 0x00 0 FAN%d_FRUE        0 0 0 0 0 0x0002\n", 0xD1 + i, i);
            t += line;
        }
        for (int u = 0; u < 4; ++u) {
            snprintf(line, sizeof line, "0x%02X 0 0xC3 0x6F 0x00 0 FANU%d_Mainte     0 0 0 0 0 0x0001\n", 0xDD + u, u);
            t += line;
        }
        return t;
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

} // namespace supervise_test
