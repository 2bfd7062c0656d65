// The PCIe speed-change alarm of a node analysed through the I/O controller
// plug-in's speed-change HAP on the simulated root port and PCIe switch:
// the HAP's result bit chooses the RAS code, the call count comes from and
// goes back to the bit's quiet counter entry.

#include "HLogChassis.h"
#include "HLogTestSupport.h"
#include "ras/hwerrlog/HLogAnalyzer.h"
#include "ras/hwerrlog/HLogQuiet.h"

#include "model/Chassis.h"
#include "model/ioc/IocModel.h"
#include "platform/Clock.h"
#include "prochelp/zqlib_util.h"
#include "ras/hwerrlog/HLogERASTreeDB.h"

#include <gtest/gtest.h>

#include "testsupport/TestRoot.h"

#include <cstring>
#include <vector>

namespace {

using namespace sp::hardlog;
using hlog_test::fam;
using hlog_test::HLogChassis;
using hlog_test::inChild;
using hlog_test::rasRec;
using hlog_test::treeRec;
using sp::sysobj::Component;

constexpr int kNode = 4, kUnit = kNode + 1;
constexpr uint8_t kSpeedReg = 41, kSpeedBit = 27;
constexpr uint32_t kLinkCtlSts = 0x30000080u;

class HLogSpeedChange : public HLogChassis {
protected:
    // The chassis and the engine on a fast clock (the switch's polling
    // stop, the retrain waits), as the plug-in's own tests run them.
    void SetUp() override
    {
        setenv("SP_TIME_SCALE", sp::test::underEmulator() ? "1" : "1000", 1);
        sp::platform::clock::reloadScale();
        HLogChassis::SetUp();
    }
    void TearDown() override
    {
        HLogChassis::TearDown();
        unsetenv("SP_TIME_SCALE");
        sp::platform::clock::reloadScale();
    }
    // Register 41 of the node: the speed-change bit and the HAP's result
    // bits 20 to 23, each with a code of its own.
    void install()
    {
        hlog_test::installGenerated(root_);
        const std::string pos = std::string("\x01\0\0\0\0\0", 6) + std::string(6, '\0');
        std::string tree, ras;
        for (uint8_t bit : {kSpeedBit, uint8_t(20), uint8_t(21), uint8_t(22), uint8_t(23)}) {
            tree += treeRec({kSpeedReg, bit, 3, 1}, fam(9, 21, 0, 5, 4, 1, 2));
            ras += rasRec({kSpeedReg, bit, 3, 1}, {"TST_SPD_" + std::to_string(bit)}, pos, {});
        }
        // The summary bit above register 41 (its quiet setting walks it).
        tree += treeRec({9, 21, 2, 1}, fam(5, 31, kSpeedReg, 5, 4, 1, 2));
        root_.writeFile(HLOG_ERAS_TREE_FILE, tree);
        root_.writeFile(HLOG_RAS_CODE_FILE, ras);
        root_.writeFile(HLOG_HAP_NAME_FILE, "");
    }
    // The engine of the process with the I/O controller plug-in.
    void start()
    {
        // The in-process chassis' kernel threads (interrupts, transfer
        // completions) stay in the parent: this child installs its own.
        sp_dev_close(global_sbcfd_as);
        vc_.reset();
        vc_ = std::make_unique<sp::sim::VChassis>();
        vc_->installInProcess();
        global_sbcfd_as = sp_dev_open("/dev/sbc_as", O_RDWR);
        ASSERT_GE(global_sbcfd_as, 0);
        ASSERT_NO_FATAL_FAILURE(startEngine(CPUIOC_PLUGIN_PATH, "libzq_hap_CPUIOC.so"));
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
        bool ok = false;
        const std::string out = sp::sim::runCommand(vc_->model(), {"ioc", std::to_string(kNode), "switch", "smbus"}, ok);
        ASSERT_TRUE(ok) << out;
    }
    // The count word of the speed-change bit's quiet counter entry.
    static uint32_t count()
    {
        const QuietTable* t = quietTableOf(1);
        std::vector<unsigned char> buf(t->propertySize);
        Component* c = Component::getRoot()->getComponent(COMPO_NODE, kNode);
        EXPECT_EQ(c->getProperty(PROP_CURRENT_HARD_INFO, buf.data(), static_cast<unsigned>(buf.size())),
                  buf.size());
        quiet_info_t e;
        memcpy(&e, buf.data() + quietEntryOffset(*t, kSpeedReg, kSpeedBit), sizeof e);
        return e.count;
    }
    static void setCount(uint32_t n)
    {
        const QuietTable* t = quietTableOf(1);
        std::vector<unsigned char> buf(t->propertySize);
        Component* c = Component::getRoot()->getComponent(COMPO_NODE, kNode);
        Component::WriteLock lock(c);
        ASSERT_EQ(c->getProperty(PROP_CURRENT_HARD_INFO, buf.data(), static_cast<unsigned>(buf.size())), buf.size());
        quiet_info_t e{n, n != 0 ? 1700000000u : 0u};
        memcpy(buf.data() + quietEntryOffset(*t, kSpeedReg, kSpeedBit), &e, sizeof e);
        ASSERT_EQ(c->setProperty(PROP_CURRENT_HARD_INFO, buf.data(), static_cast<unsigned>(buf.size())), buf.size());
    }
    // The root port's link: right (the model's start) or degraded, and
    // whether a retrain brings it back.
    void link(bool degraded, bool retrainFails = false)
    {
        sp::sim::ioc::IocUnit* ioc = sp::sim::ioc::unit(vc_->model(), kNode);
        if (degraded) {
            bool ok = false;
            const std::string out =
                sp::sim::runCommand(vc_->model(), {"ioc", std::to_string(kNode), "link", "8", "3"}, ok);
            ASSERT_TRUE(ok) << out;
            ioc->setCsr(kLinkCtlSts, (ioc->csr(kLinkCtlSts) & ~0xFFFFull) | 0xC00u);
        }
        bool ok = false;
        const std::string out = sp::sim::runCommand(
            vc_->model(), {"ioc", std::to_string(kNode), "retrain", retrainFails ? "fail" : "ok"}, ok);
        ASSERT_TRUE(ok) << out;
    }
};

// The edge cases of the speed change: the HAP's result bit alone chooses
// its code; bit 20 (the link was already right) leaves the count alone,
// every other result stores it; the fourth call only switches the
// notifications off (bit 22) and the bit's own enable with them (the
// quiet setting of register 41); two result bits give the HAP error code.
TEST_F(HLogSpeedChange, ResultBitChoosesTheCodeAndTheCountIsKept)
{
    // Its forked child starts the simulated chassis' threads, which the
    // target's user-mode emulator does not survive (it aborts on its own
    // assertions); the target's kernel runs it.
    if (sp::test::underEmulator())
        GTEST_SKIP() << "a forked child starting threads does not run under this emulator";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer does not run threads started after a fork";
#endif
    install();
    inChild([this] {
        start();
        struct Case {
            const char* what;
            bool degraded, retrainFails;
            uint32_t countBefore;
            uint32_t word; // factor AND mask of register 41
            const char* code;
            uint32_t countAfter;
            bool quieted; // the speed-change bit's enable switched off
        } cases[] = {
            {"link already right: bit 20, count not stored", false, false, 0, 0x08000000, "TST_SPD_20", 0, false},
            {"degraded, third call: retrained, bit 21", true, false, 2, 0x08000000, "TST_SPD_21", 3, false},
            {"retrain without effect: bit 23", true, true, 0, 0x08000000, "TST_SPD_23", 1, false},
            {"fourth call: notifications off, bit 22", true, false, 3, 0x08000000, "TST_SPD_22", 4, true},
            {"bits 20 and 22 together: HAP error code, count stored", true, false, 3, 0x08100000, "HAP_IOC_8", 4,
             false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            link(c.degraded, c.retrainFails);
            setCount(c.countBefore);
            HLogDataManager dm(1, kUnit, 1);
            hlog_pkt_t p{};
            p.unit = kUnit;
            dm.initData(p);
            register_data_t factor{c.word, REG_FACTOR, kSpeedReg}, mask{0xFFFFFFFF, REG_MASK, kSpeedReg};
            register_data_t summary{1u << 21, REG_FACTOR, 9};
            dm.setData(&factor);
            dm.setData(&mask);
            dm.setData(&summary);
            HLogAnalyzer an(&dm);
            eras_info_t node{kSpeedReg, kSpeedBit, 3, 1};
            std::string code;
            EXPECT_EQ(an.changeSpeed(node, code), 0);
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(count(), c.countAfter);
            register_data_t after{0, REG_MASK, kSpeedReg};
            dm.getData(&after);
            EXPECT_EQ(after.value, c.quieted ? ~(1u << kSpeedBit) : 0xFFFFFFFFu);
        }
        // Not a node: -5, no HAP.
        HLogDataManager cmu(2, 3, 1);
        HLogAnalyzer an(&cmu);
        eras_info_t node{kSpeedReg, kSpeedBit, 3, 2};
        std::string code;
        EXPECT_EQ(an.changeSpeed(node, code), -5);
    });
}

} // namespace
