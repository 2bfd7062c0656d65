/*
 * Runs one HAP at a time through the HCE engine and hands its outcome back as plain values. SetUp
 * needs its order: the tree and the simulated chassis come first, then the device open, then the
 * configuration files, and the engine loads the plug-in last. A test shapes the model or
 * debugFlags, calls run(), and then looks at the Result, the model accessors, the stored prints
 * and the recorded polling-stop writes. Prints, polling writes and requested waits add up over the
 * runs of a test, so a test that loops over cases clears what it compares exactly.
 */
#pragma once
// Fixture of the PCIe switch plug-in tests: the plug-in on the engine with
// the product hardware access API (HAPAPIImpl), on the default chassis tree,
// against the simulated chassis in the test process: the switch, its
// expander and the I/O controller's PESMU window behind the node
// controllers, the polling-stop byte of the chassis controller. What the
// plug-in prints is the API's print output; faults are made in the model.

#include "dataload/CmuHardInfo.h"
#include "devlayer/DevLayer.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "VChassis.h"
#include "model/Chassis.h"
#include "model/env/EnvModel.h"
#include "model/pciesw/PcieSwModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "sbcfd/SbcFd.h"
#include "testsupport/TempRoot.h"
#include "testsupport/TestRoot.h"
#include "testtree/DefaultTree.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace pciesw_test {

namespace fs = std::filesystem;
namespace clk = sp::platform::clock;
namespace model = sp::sim::pciesw;
using namespace sp::sysobj;
using sp::hce::hce::HCE;
using sp::hce::hce::HCEInfo;

constexpr uint32_t kArgUnit = 0x1020000;
constexpr uint32_t kArgPara = 0x1020002;
constexpr uint32_t kAccessUe = 0x4020000;
constexpr uint32_t kAccessCe = 0x4020001;
// The chassis controller's window (cabinet-0 offset) and its polling-stop byte.
constexpr uint32_t kPollingStop = 0x3000000 + 0x110018;

// Outcome of one run(): rc is 0, or -1 when the engine threw HCEException. The code, the 31 detail
// words and the tree paths of the error units are filled in either case.
struct Result {
    int rc = 0;
    uint32_t code = 0;
    std::vector<uint32_t> detail;
    std::vector<std::string> errUnits;
};

// The 128-byte error record.
struct Record {
    uint8_t b[128] = {};
    Record() = default;
    // Fills the code (at most 16 characters, zero-padded) and the bdf, low byte first: 0x0810
    // gives b[18] = 0x10 and b[19] = 0x08. The other bytes stay 0.
    Record(const char* code, uint16_t bdf)
    {
        std::strncpy(reinterpret_cast<char*>(b), code, 16);
        b[18] = static_cast<uint8_t>(bdf);
        b[19] = static_cast<uint8_t>(bdf >> 8);
    }
    std::string code() const
    {
        // A 16-character code fills its field without a terminator, so the 17th byte supplies it.
        char s[17] = {};
        std::memcpy(s, b, 16);
        return s;
    }
    // Latch words start at byte 32 and are read in host byte order; i must stay within 0 to 23 to
    // remain inside the 128 bytes.
    uint32_t latch(int i) const
    {
        uint32_t v;
        std::memcpy(&v, b + 32 + 4 * i, 4);
        return v;
    }
    // Six bytes per position: k = 0 covers bytes 20 to 25 and k = 1 covers 26 to 31. A larger k
    // would run into the latch words.
    std::vector<uint8_t> pos(int k) const { return std::vector<uint8_t>(b + 20 + 6 * k, b + 26 + 6 * k); }
    unsigned* words() { return reinterpret_cast<unsigned*>(b); }
};

class PcieswTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        // The scale has to be in the environment before reloadScale() picks it up.
        setenv("SP_TIME_SCALE", sp::test::underEmulator() ? "1" : "1000", 1);
        clk::reloadScale();
        sp::test::prepareDefaultTree(root_.dir());
        sp::test::startDefaultTree();
        vc_ = std::make_unique<sp::sim::VChassis>();
        // The chassis is installed before /dev/sbc_io is opened, so that the open reaches the
        // model.
        vc_->installInProcess();
        chassis_ = &vc_->model();
        global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
        ASSERT_GE(global_sbcfd_io, 0);
        fs::create_directories(root_.path("/sp/lib"));
        // The link name has to match hapmodule.file.0 in hce.conf below, and both must exist
        // before load().
        fs::create_symlink(PCIESW_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_PCIESW.so"));
        root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf = /sp/etc/hce.conf\n");
        root_.writeFile("/sp/etc/hce.conf", "hapmodule.number=1\n"
                                            "hapmodule.file.0=sp/lib/libzq_hap_PCIESW.so\n"
                                            "haptable.number=0\n"
                                            "hapmodule.exec.exclusion.control=off\n");
        hce_ = HCE::getInstance();
        hce_->start();
        hce_->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl);
        hce_->load(false);
        // Every write of the polling-stop byte, in order; the byte keeps
        // its behaviour.
        sp::sim::RegisterHook h;
        sp::sim::Chassis* c = chassis_;
        // Hands the access on to the controller model. The upper bits of the offset select the
        // controller: 0x3110018 >> 21 is 24, with 0x110018 left as the offset inside its window.
        h.read = [c](uint32_t off, unsigned width) {
            return c->controller(static_cast<int>(off >> 21)).read(off & 0x1FFFFF, width);
        };
        h.write = [this, c](uint32_t off, unsigned width, uint32_t v) {
            {
                // The lock covers only the log and is released before the write goes on to the
                // model.
                std::lock_guard<std::mutex> lk(pollMutex_);
                pollWrites_.push_back(v & 0xFF);
            }
            c->controller(static_cast<int>(off >> 21)).write(off & 0x1FFFFF, width, v);
        };
        chassis_->addRegisterHook(kPollingStop, kPollingStop + 1, h);
        // Drops the waits requested during SetUp, so that a test sees only those of its own runs.
        clk::clearRequestedWaits();
    }

    void TearDown() override
    {
        // The descriptor is closed while the chassis still exists. It is negative if the open in
        // SetUp failed, and TearDown runs then too.
        if (global_sbcfd_io >= 0)
            sp_dev_close(global_sbcfd_io);
        global_sbcfd_io = -1;
        // The register hook captured this fixture, so the chassis goes while pollMutex_ and
        // pollWrites_ are still alive.
        vc_.reset();
        Component::deleteAll();
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
    }

    // Executes one HAP on the single unit at path. debugFlags become the first 64 words of the
    // root's setup information, standard output is captured around the call, and the error data is
    // then read from info whether or not the engine threw. A null mode is passed as an empty
    // string.
    Result run(const std::string& path, const char* hap, const char* mode, std::vector<unsigned> para,
               unsigned* data)
    {
        std::vector<Component*> units{TreePath(path).getComponent()};
        uint32_t setup[192] = {};
        std::memcpy(setup, debugFlags, sizeof debugFlags);
        // Set in the local copy, so debugFlags keeps exactly what the test put there.
        setup[2] |= 0x1;   // the API's print lines
        Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
        HCEInfo info;
        // The HAP gets at least eight parameter words, the ones not given being 0.
        para.resize(std::max<size_t>(para.size(), 8), 0);
        Result r;
        testing::internal::CaptureStdout();
        try {
            hce_->execHAP(&info, units, hap, mode ? mode : "", para.data(), data);
        } catch (const sp::hce::hce::HCEException&) {
            r.rc = -1;
        }
        keepPrints(testing::internal::GetCapturedStdout());
        r.code = info.error.getHAPErrorCode();
        r.detail.resize(31);
        info.error.getHAPErrorDetail(r.detail.data(), 31 * 4);
        std::vector<Component*> eu;
        info.error.getErrUnitList(eu);
        for (Component* c : eu) {
            TreePath tp;
            c->getTreePath(tp);
            r.errUnits.push_back(tp.toString());
        }
        return r;
    }

    static std::string node(int n) { return "/SYSTEM#0/NODE#" + std::to_string(n); }

    // Keeps only lines that begin with "HAPI_PRINT[" and stores the text after the first "]: ".
    // Other captured output is dropped.
    void keepPrints(const std::string& out)
    {
        std::stringstream ss(out);
        for (std::string line; std::getline(ss, line);) {
            auto at = line.find("]: ");
            if (line.rfind("HAPI_PRINT[", 0) == 0 && at != std::string::npos)
                prints_.push_back(line.substr(at + 3));
        }
    }
    // Compares the whole stored text; a part of a line does not match.
    bool printed(const std::string& text) const
    {
        return std::find(prints_.begin(), prints_.end(), text) != prints_.end();
    }

    model::Switch& sw(int n) { return *model::of(*chassis_)->node(n)->sw; }
    model::Pesmu& pesmu(int n) { return *model::of(*chassis_)->node(n)->pesmu; }
    sp::sim::env::GpioExpander& expander(int n) { return *sp::sim::env::of(*chassis_)->router[n][1]; }
    uint8_t pollingStop() { return static_cast<uint8_t>(chassis_->readReg(kPollingStop, 1)); }
    std::vector<uint32_t> pollWrites()
    {
        std::lock_guard<std::mutex> lk(pollMutex_);
        return pollWrites_;
    }
    void clearPollWrites()
    {
        std::lock_guard<std::mutex> lk(pollMutex_);
        pollWrites_.clear();
    }
    uint64_t switchTransfers(int n) { return sw(n).transactions(); }

    std::string vchassis(std::vector<std::string> a)
    {
        bool ok = false;
        std::string out = sp::sim::runCommand(*chassis_, a, ok);
        EXPECT_TRUE(ok) << out;
        return out;
    }

    std::vector<uint64_t> waitsMs()
    {
        std::vector<uint64_t> out;
        // Whole milliseconds, rounded down: 1500 us counts as 1 and 900 us as 0.
        for (uint64_t us : clk::requestedWaitsUs())
            out.push_back(us / 1000);
        return out;
    }

    // The waits the plug-in asked for (the driver's own time-outs left out).
    std::vector<uint64_t> pluginWaits()
    {
        std::vector<uint64_t> out;
        // The choice goes by length alone, so a plug-in wait of a new length must be added here
        // before tests can see it.
        for (uint64_t ms : waitsMs())
            if (ms == 5 || ms == 10 || ms == 100 || ms == 1000)
                out.push_back(ms);
        return out;
    }

    // The CMU's generation data of the switch parameters.
    void setCmuHard(const std::string& cmuPath, const current_cmu_hard_info_t& hard)
    {
        TreePath(cmuPath).getComponent()->setProperty(PROP_CURRENT_HARD_INFO, &hard, sizeof hard);
    }

    std::unique_ptr<sp::sim::VChassis> vc_;
    sp::sim::Chassis* chassis_ = nullptr;
    HCE* hce_ = nullptr;
    // Stays in force for later runs of the same test until the test changes it.
    uint32_t debugFlags[64] = {};
    std::vector<std::string> prints_;
    std::mutex pollMutex_;
    std::vector<uint32_t> pollWrites_;
};

} // namespace pciesw_test
