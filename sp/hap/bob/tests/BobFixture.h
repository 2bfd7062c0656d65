#pragma once
// Fixture of the BoB plug-in tests: the plug-in (and the test plug-in BOBT)
// on the engine with the product hardware access API (HAPAPIImpl), on the
// default chassis tree, against the simulated chassis in the test process:
// I2C and PMBus on the service processor's buses and board-controller
// registers through the driver. What the plug-in prints is the API's print
// output; faults are made in the model.

#include "devlayer/DevLayer.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "VChassis.h"
#include "model/Chassis.h"
#include "model/bob/BobModel.h"
#include "model/devices/Devices.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/LockMemory.h"
#include "objtree/ResourceManager.h"
#include "objtree/SemRWLock.h"
#include "objtree/TreePath.h"
#include "objtree/NameResolver.h"
#include "platform/Clock.h"
#include "sbcfd/SbcFd.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>

namespace bobtest {

namespace fs = std::filesystem;
namespace clk = sp::platform::clock;
using namespace sp::sysobj;
using sp::hce::hce::HCE;
using sp::hce::hce::HCEInfo;

inline void startTree()
{
    // A fresh build also wires the tree: the chassis controller reaches its
    // register unit, the PSU controller and the supplies.
    sp::test::startDefaultTree();
}

struct Result {
    int rc = 0;
    uint32_t code = 0;
    std::vector<uint32_t> detail;
    std::vector<std::string> errUnits;
    uint32_t apiCode = 0;   // the context's error code (the API's, when it ended the HAP)
    std::string what;       // the engine's exception text
};

class BobHap : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        setenv("SP_TIME_SCALE", "1000", 1);
        clk::reloadScale();
        sp::test::prepareDefaultTree(root_.dir());
        startTree();
        vc_ = std::make_unique<sp::sim::VChassis>();
        vc_->installInProcess();
        chassis_ = &vc_->model();
        power_ = sp::sim::bob::of(*chassis_);
        global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
        ASSERT_GE(global_sbcfd_io, 0);
        fs::create_directories(root_.path("/sp/lib"));
        fs::create_symlink(BOB_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_BOB.so"));
        fs::create_symlink(BOBT_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_BOBT.so"));
        root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf = /sp/etc/hce.conf\n");
        root_.writeFile("/sp/etc/hce.conf", "hapmodule.number=2\n"
                                            "hapmodule.file.0=sp/lib/libzq_hap_BOB.so\n"
                                            "hapmodule.file.1=sp/lib/libzq_hap_BOBT.so\n"
                                            "haptable.number=0\n"
                                            "hapmodule.exec.exclusion.control=off\n");
        hce_ = HCE::getInstance();
        hce_->start();
        hce_->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl);
        hce_->load(false);
        clearPrints();
        clk::clearRequestedWaits();
    }

    void TearDown() override
    {
        if (global_sbcfd_io >= 0)
            sp_dev_close(global_sbcfd_io);
        global_sbcfd_io = -1;
        vc_.reset();
        Component::deleteAll();
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
    }

    Result run(const std::string& paths, const char* hap, const char* mode, std::vector<unsigned> para,
               unsigned* data)
    {
        std::vector<Component*> units;
        std::stringstream ss(paths);
        std::string p;
        while (std::getline(ss, p, ','))
            units.push_back(TreePath(p).getComponent());
        // The debug flags the API copies at its lock: the test's, with the
        // API's print switched on (word 2 bit 0).
        uint32_t setup[192] = {};
        std::memcpy(setup, debugFlags, sizeof debugFlags);
        std::memcpy(setup + 64, setupTail, sizeof setupTail);
        setup[2] |= 0x1;
        Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
        HCEInfo info;
        para.resize(std::max<size_t>(para.size(), 8), 0);
        Result r;
        testing::internal::CaptureStdout();
        try {
            hce_->execHAP(&info, units, hap, mode ? mode : "", para.data(), data);
        } catch (const sp::hce::hce::HCEException& e) {
            r.rc = -1;
            r.what = e.what();
        }
        r.apiCode = info.error.getErrCode();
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

    Result psuc(const char* mode, std::vector<unsigned> para, unsigned* data)
    {
        return run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", mode, para, data);
    }

    Result call(const std::string& path, const char* mode, std::vector<unsigned> para = {}, unsigned* data = nullptr)
    {
        unsigned scratch[64] = {};
        return run(path, "BOBT_CALL", mode, para, data ? data : scratch);
    }

    // What the plug-in printed through the API ("HAPI_PRINT[...]: text"
    // lines), by text.
    void keepPrints(const std::string& out)
    {
        std::stringstream ss(out);
        for (std::string line; std::getline(ss, line);) {
            auto at = line.find("]: ");
            if (line.rfind("HAPI_PRINT[", 0) == 0 && at != std::string::npos)
                prints_.push_back(line.substr(at + 3));
        }
    }
    // Every print so far, one a line (for failure messages).
    std::string prints() const
    {
        std::string all;
        for (const auto& p : prints_)
            all += p + "\n";
        return all;
    }
    bool printed(const std::string& text) const
    {
        return std::find(prints_.begin(), prints_.end(), text) != prints_.end();
    }
    // Starts a new record of prints, transfers and register writes.
    void clearPrints()
    {
        prints_.clear();
        {
            std::lock_guard<std::mutex> lk(writesMutex_);
            writes_.clear();
        }
        base_.clear();
        for (auto& [bus, addr] : watched())
            base_.push_back(device(bus, addr)->transactions());
    }
    // Transactions the devices at a 7-bit address on the service
    // processor's buses saw since the last clearPrints().
    unsigned transfers(uint8_t addr7)
    {
        unsigned n = 0;
        auto w = watched();
        for (size_t i = 0; i < w.size(); ++i) {
            if (w[i].second == addr7)
                n += static_cast<unsigned>(device(w[i].first, w[i].second)->transactions() - base_[i]);
        }
        return n;
    }
    static std::vector<std::pair<unsigned, uint8_t>> watched()
    {
        using namespace sp::sim::bob;
        return {{kPsucBus, kPsucAddr}, {kPsuBus0, kPsuAddr}, {kPsuBus0 + 1, kPsuAddr}, {kPsuBus0 + 2, kPsuAddr}};
    }
    std::shared_ptr<sp::sim::devices::ModelDevice> device(unsigned bus, uint8_t addr7)
    {
        return std::dynamic_pointer_cast<sp::sim::devices::ModelDevice>(chassis_->spI2cBus(bus).device(addr7));
    }
    // Records the writes to [from, from + 4) of the window (cabinet-0
    // offsets) in order; the registers keep their behaviour.
    void recordWrites(uint32_t from)
    {
        sp::sim::RegisterHook h;
        sp::sim::Chassis* c = chassis_;
        h.read = [c](uint32_t off, unsigned width) { return c->controller(static_cast<int>(off >> 21)).read(off & 0x1FFFFF, width); };
        h.write = [this, c](uint32_t off, unsigned width, uint32_t v) {
            {
                std::lock_guard<std::mutex> lk(writesMutex_);
                writes_.emplace_back(off, v);
            }
            c->controller(static_cast<int>(off >> 21)).write(off & 0x1FFFFF, width, v);
        };
        chassis_->addRegisterHook(from, from + 4, h);
    }
    std::vector<std::pair<uint32_t, uint32_t>> sbcWrites()
    {
        std::lock_guard<std::mutex> lk(writesMutex_);
        return writes_;
    }

    uint32_t reg(uint8_t off, unsigned bytes)
    {
        uint32_t v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v |= static_cast<uint32_t>(power_->readReg(static_cast<uint8_t>(off + i))) << (8 * i);
        return v;
    }

    void setStatus(const std::string& path, uint32_t status)
    {
        uint32_t rec[8] = {status};
        TreePath(path).getComponent()->setProperty(PROP_CURRENT_COMMON_INFO, rec, sizeof rec);
    }

    void setAvailableSlots(uint8_t n)
    {
        uint8_t rec[2048] = {};
        Component::getRoot()->getProperty(PROP_CURRENT_INFO, rec, sizeof rec);
        rec[14] = n;
        Component::getRoot()->setProperty(PROP_CURRENT_INFO, rec, sizeof rec);
    }

    bool waitPwok(int slot)
    {
        // Bounded in real time: a bound on the scaled clock shrinks with
        // the scale.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() <= end && !power_->slot(slot).pwok)
            clk::sleepMs(10);
        return power_->slot(slot).pwok;
    }

    std::string vchassis(std::vector<std::string> a)
    {
        bool ok = false;
        std::string out = sp::sim::runCommand(*chassis_, a, ok);
        EXPECT_TRUE(ok) << out;
        return out;
    }

    // The waits this thread asked for, in milliseconds.
    std::vector<uint64_t> waitsMs()
    {
        std::vector<uint64_t> out;
        for (uint64_t us : clk::requestedWaitsUs())
            out.push_back(us / 1000);
        return out;
    }

    static std::string rasOf(const Result& r)
    {
        char s[17] = {};
        for (int i = 0; i < 16; ++i)
            s[i] = static_cast<char>(r.detail[i / 4] >> (8 * (i % 4)));
        return s;
    }

    std::unique_ptr<sp::sim::VChassis> vc_;
    sp::sim::Chassis* chassis_ = nullptr;
    sp::sim::bob::BobPower* power_ = nullptr;
    HCE* hce_ = nullptr;
    uint32_t debugFlags[64] = {};
    // The root's setup data behind the debug flags (the altitude first).
    uint8_t setupTail[512] = {};
    std::vector<std::string> prints_;
    std::vector<uint64_t> base_;
    std::mutex writesMutex_;
    std::vector<std::pair<uint32_t, uint32_t>> writes_;
};

} // namespace bobtest
