#pragma once
// The hardware-log tests' chassis: the default tree and the board
// controller driver of an in-process chassis, with helpers that set the
// enable registers, debug words and unit states.

#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "hceif/HceIf.h"
#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "sbcfd/SbcFd.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace hlog_test {

using sp::sysobj::Component;

constexpr uint32_t kEnable = 0x40180;
constexpr int kCmucCh = 16, kBobcCh = 24;

// The engine's path to the chassis: the default tree and the board
// controller driver of an in-process chassis on /dev/sbc_as.
class HLogChassis : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        sp::test::installTreeConfiguration(root_.dir());
        sp::test::removeTreeStores();
        sp::test::startDefaultTree();
        vc_ = std::make_unique<sp::sim::VChassis>();
        vc_->installInProcess();
        global_sbcfd_as = sp_dev_open("/dev/sbc_as", O_RDWR);
        ASSERT_GE(global_sbcfd_as, 0);
    }
    // The engine interface of the host process with one plug-in (by
    // default the board controller's), on the driver's register path.
    void startEngine(const std::string& plugin = SBC_PLUGIN_PATH, const std::string& name = "libzq_hap_SBC.so")
    {
        global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
        ASSERT_GE(global_sbcfd_io, 0);
        std::filesystem::create_directories(root_.path("/sp/lib"));
        std::filesystem::create_symlink(plugin, root_.path("/sp/lib/" + name));
        root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf = /sp/etc/hce.conf\n");
        root_.writeFile("/sp/etc/hce.conf", "hapmodule.number=1\nhapmodule.file.0=sp/lib/" + name +
                                                "\nhaptable.number=0\nhapmodule.exec.exclusion.control=off\n");
        ASSERT_EQ(zqlib_hce_init(), 0);
    }
    void TearDown() override
    {
        if (global_sbcfd_io >= 0) {
            sp_dev_close(global_sbcfd_io);
        }
        global_sbcfd_io = -1;
        if (global_sbcfd_as >= 0) {
            sp_dev_close(global_sbcfd_as);
        }
        global_sbcfd_as = -1;
        vc_.reset();
        Component::deleteAll();
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
    }
    // Under the chassis lock: analysis threads may reach the registers.
    void setEnables(uint32_t v)
    {
        std::lock_guard<std::recursive_mutex> g(vc_->model().mutex());
        for (int ch = 0; ch < 25; ++ch) {
            vc_->model().controller(ch).plainWrite(kEnable, 4, v);
        }
    }
    uint32_t enable(int ch)
    {
        std::lock_guard<std::recursive_mutex> g(vc_->model().mutex());
        return vc_->model().controller(ch).enable() & 0x300;
    }
    static void setDebugWord(int index, uint32_t value)
    {
        Component* root = Component::getRoot();
        Component::WriteLock lock(root);
        setup_system_info_t setup;
        ASSERT_EQ(root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup), sizeof setup);
        setup.debug_flag[index] = value;
        ASSERT_EQ(root->setProperty(PROP_SETUP_INFO, &setup, sizeof setup), sizeof setup);
    }
    static void setCommon(int type, int no, uint32_t status, uint8_t outage)
    {
        Component* c = Component::getRoot()->getComponent(type, no);
        ASSERT_NE(c, nullptr);
        Component::WriteLock lock(c);
        current_common_info_t info;
        ASSERT_EQ(c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info), sizeof info);
        info.status = status;
        info.emergency_outage = outage;
        ASSERT_EQ(c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info), sizeof info);
    }
    // A job taken off its queue, so running: its identifier.
    static uint32_t runningJob(uint64_t target, uint32_t code = JOB_CODE_HLOG)
    {
        EXPECT_EQ(Job_Regist(target, code, 0, nullptr, "/var/TestHLogQ", -1), 0);
        MsgPkt_T* pkt = new MsgPkt_T;
        EXPECT_EQ(GetMsg(pkt, "/var/TestHLogQ", WAIT_NONE, 0), 0);
        job_record_t job;
        memcpy(&job, pkt->Data, sizeof job);
        delete pkt;
        return job.id;
    }
    std::unique_ptr<sp::sim::VChassis> vc_;
};

} // namespace hlog_test
