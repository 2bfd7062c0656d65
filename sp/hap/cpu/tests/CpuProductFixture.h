#pragma once
// Fixture of the CPU plug-in with the product hardware access API: the engine runs
// the entries (and, through the test plug-in, the internal routines), and
// HAPAPIImpl reaches the simulated CPU's service port through the board
// controller driver, all in this process.

#include "devlayer/DevLayer.h"
#include "hapapi/HAPAPIImpl.h"
#include "hap/cpu/fru/CpuFruFixture.h"
#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "VChassis.h"
#include "model/Chassis.h"
#include "model/cpu/CpuModel.h"
#include "model/cpu/DebugPort.h"
#include "model/devices/Devices.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "modelsysobj/ModelTypes.h"
#include "modelsysobj/VolatileDB.h"
#include "objtree/Component.h"
#include "objtree/LockMemory.h"
#include "objtree/SemRWLock.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "sbcfd/SbcFd.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace clk = sp::platform::clock;
using namespace sp::sysobj;
using sp::hce::hce::HCE;
using sp::hce::hce::HCEInfo;
using sp::sim::cpu::CpuPort;


struct Result {
    int rc = 0;
    uint32_t code = 0;
    uint32_t errCode = 0;   // the API's or the HAP's
    std::vector<uint32_t> detail;
    std::vector<int> errUnits;   // their component types
    std::string hap;             // the HAP that failed
};

class CpuProduct : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        // A fast clock, as the chassis runs, also under a user-mode emulator:
        // a driver time-out there waits out a completion still in flight in
        // real time (the simulated kernel's allowance), and on the real clock
        // every poll that ends on its 60 s guard would poll for a minute.
        setenv("SP_TIME_SCALE", "1000", 1);
        clk::reloadScale();
        sp::test::installTreeConfiguration(root_.dir());
        editTree();
        sp::test::removeTreeStores();
        sp::test::startDefaultTree();

        vc_ = std::make_unique<sp::sim::VChassis>();
        vc_->installInProcess();
        global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
        ASSERT_GE(global_sbcfd_io, 0);
        fs::create_directories(root_.path("/sp/lib"));
        fs::create_symlink(CPU_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_CPU.so"));
        fs::create_symlink(CPUT_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_CPUT.so"));
        root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf = /sp/etc/hce.conf\n");
        std::string conf = "hapmodule.file.0=sp/lib/libzq_hap_CPU.so\nhapmodule.file.1=sp/lib/libzq_hap_CPUT.so\n";
        int modules = 2;
        for (const auto& m : moreModules()) {
            fs::create_symlink(m.second, root_.path("/sp/lib/" + m.first));
            conf += "hapmodule.file." + std::to_string(modules++) + "=sp/lib/" + m.first + "\n";
        }
        root_.writeFile("/sp/etc/hce.conf", "hapmodule.number=" + std::to_string(modules) + "\n" + conf +
                                                "haptable.number=0\nhapmodule.exec.exclusion.control=off\n");
        hce_ = HCE::getInstance();
        hce_->start();
        hce_->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl);
        hce_->load(false);
        port_ = sp::sim::cpu::port(vc_->model(), 0);
        ASSERT_NE(port_, nullptr);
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

    // Changes to the copied tree configuration before the tree is built.
    virtual void editTree() {}
    // Plug-ins loaded beside the CPU's: file name under /sp/lib and the built file.
    virtual std::vector<std::pair<std::string, std::string>> moreModules() { return {}; }
    void setCoresPerCpu(int n)
    {
        const std::string path = root_.path("/sp/etc/compo_sysobj.csv");
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        const std::string from = "component,CORE,52";
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), "component,CORE," + std::to_string(n));
        std::ofstream(path, std::ios::trunc) << text;
    }
    Result run(const char* hap, const char* mode, std::vector<unsigned> para, unsigned* data,
               const std::string& path = "/SYSTEM#0/NODE#0")
    {
        return run(hap, mode, std::move(para), data, TreePath(path).getComponent());
    }
    Result run(const char* hap, const char* mode, std::vector<unsigned> para, unsigned* data, Component* unit)
    {
        return run(hap, mode, std::move(para), data, std::vector<Component*>{unit});
    }
    Result run(const char* hap, const char* mode, std::vector<unsigned> para, unsigned* data,
               std::vector<Component*> units)
    {
        HCEInfo info;
        para.resize(std::max<size_t>(para.size(), 64), 0);
        Result r;
        try {
            hce_->execHAP(&info, units, hap, mode, para.data(), data);
        } catch (const sp::hce::hce::HCEException&) {
            r.rc = -1;
        }
        r.code = info.error.getHAPErrorCode();
        r.errCode = info.error.getErrCode();
        r.detail.resize(31);
        info.error.getHAPErrorDetail(r.detail.data(), 31 * 4);
        std::vector<Component*> eu;
        info.error.getErrUnitList(eu);
        for (Component* u : eu)
            r.errUnits.push_back(u->getType());
        r.hap = info.error.getErrHAPName();
        return r;
    }

    // The units of tree paths, comma-separated.
    static std::vector<Component*> unitsOf(const std::string& paths)
    {
        std::vector<Component*> units;
        size_t from = 0;
        while (true) {
            const size_t comma = paths.find(',', from);
            units.push_back(TreePath(paths.substr(from, comma == std::string::npos ? comma : comma - from)).getComponent());
            if (comma == std::string::npos)
                return units;
            from = comma + 1;
        }
    }
    // A vchassis command on the chassis of the test; it must succeed.
    std::string vchassis(std::vector<std::string> args)
    {
        bool ok = false;
        std::string out = sp::sim::runCommand(vc_->model(), args, ok);
        EXPECT_TRUE(ok) << out;
        return out;
    }

    // CPUT_CALL with the routine's PARA words and the unit numbers.
    Result call(const std::string& mode, std::vector<unsigned> para4, std::vector<unsigned> unitNos, unsigned* data)
    {
        para4.resize(8, 0);
        para4.push_back(static_cast<unsigned>(unitNos.size()));
        para4.insert(para4.end(), unitNos.begin(), unitNos.end());
        return run("CPUT_CALL", mode.c_str(), para4, data);
    }

    void setDebugWord(unsigned word, uint32_t value)
    {
        uint8_t setup[768] = {};
        Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
        memcpy(setup + 4 * word, &value, 4);
        Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
    }

    // Acknowledged writes of one command, as the data bytes each carried.
    std::vector<std::vector<uint8_t>> writes(uint8_t cmd)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& t : port_->transfers())
            if (!t.read && t.acked && t.command == cmd)
                out.push_back(t.data);
        return out;
    }
    // The select words and core bitmap words written, in order.
    std::vector<uint32_t> selectionLog()
    {
        std::vector<uint32_t> out;
        for (const auto& t : port_->transfers())
            if (!t.read && t.acked && (t.command == 0x81 || t.command == 0xB0) && t.data.size() == 4)
                out.push_back((uint32_t(t.data[0]) << 24) | (uint32_t(t.data[1]) << 16) |
                              (uint32_t(t.data[2]) << 8) | t.data[3]);
        return out;
    }

    // JTAG loads of one instruction, in order.
    std::vector<uint32_t> jtagLoads(uint8_t instruction)
    {
        std::vector<uint32_t> out;
        for (const auto& j : port_->jtag())
            if (j.load && j.instruction == instruction)
                out.push_back(j.value);
        return out;
    }

    std::unique_ptr<sp::sim::VChassis> vc_;
    HCE* hce_ = nullptr;
    CpuPort* port_ = nullptr;
};

} // namespace
