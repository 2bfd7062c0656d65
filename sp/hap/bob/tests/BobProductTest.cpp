// The BoB plug-in with the product hardware access API: the engine runs the
// entries, HAPAPIImpl reaches the simulated chassis through the device
// layer (I2C and PMBus on the service processor's buses, board-controller
// registers through the driver), all in this process.

#include "devlayer/DevLayer.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "VChassis.h"
#include "model/bob/BobModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/LockMemory.h"
#include "objtree/NameResolver.h"
#include "objtree/ResourceManager.h"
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
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace clk = sp::platform::clock;
using namespace sp::sysobj;
using sp::hce::hce::HCE;
using sp::hce::hce::HCEInfo;

struct Result {
    int rc = 0;
    uint32_t code = 0;
    std::vector<uint32_t> detail;
};

class BobProduct : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        setenv("SP_TIME_SCALE", "1000", 1);
        clk::reloadScale();
        sp::test::prepareDefaultTree(root_.dir());
        sp::test::startDefaultTree();  // a fresh build also wires the units (the INIT action)

        vc_ = std::make_unique<sp::sim::VChassis>();
        vc_->installInProcess();
        global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
        ASSERT_GE(global_sbcfd_io, 0);
        fs::create_directories(root_.path("/sp/lib"));
        fs::create_symlink(BOB_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_BOB.so"));
        fs::create_symlink(BOBT_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_BOBT.so"));
        root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf = /sp/etc/hce.conf\n");
        root_.writeFile("/sp/etc/hce.conf", "hapmodule.number=2\nhapmodule.file.0=sp/lib/libzq_hap_BOB.so\n"
                                            "hapmodule.file.1=sp/lib/libzq_hap_BOBT.so\nhaptable.number=0\n"
                                            "hapmodule.exec.exclusion.control=off\n");
        hce_ = HCE::getInstance();
        hce_->start();
        hce_->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl);
        hce_->load(false);
    }

    void TearDown() override
    {
        if (global_sbcfd_io >= 0)
            sp_dev_close(global_sbcfd_io);
        global_sbcfd_io = -1;
        vc_.reset();
        Component::deleteAll();
        sp::test::removeTreeStores();
        int id = semget(SemRWLock::KEY, 0, 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
        int shm = shmget(LockMemory::SHM_KEY, 0, 0);
        if (shm >= 0)
            shmctl(shm, IPC_RMID, nullptr);
    }

    Result run(const std::string& path, const char* hap, const char* mode, std::vector<unsigned> para,
               unsigned* data)
    {
        std::vector<Component*> units{TreePath(path).getComponent()};
        HCEInfo info;
        para.resize(std::max<size_t>(para.size(), 8), 0);
        Result r;
        try {
            hce_->execHAP(&info, units, hap, mode, para.data(), data);
        } catch (const sp::hce::hce::HCEException&) {
            r.rc = -1;
        }
        r.code = info.error.getHAPErrorCode();
        r.detail.resize(31);
        info.error.getHAPErrorDetail(r.detail.data(), 31 * 4);
        return r;
    }

    std::string vchassis(std::vector<std::string> a)
    {
        bool ok = false;
        std::string out = sp::sim::runCommand(vc_->model(), a, ok);
        EXPECT_TRUE(ok) << out;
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
    HCE* hce_ = nullptr;
};

TEST_F(BobProduct, ReadShowsASupplyPulledFromTheChassis)
{
    unsigned img[47] = {};
    Result r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "READ", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, img);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(img[11], 0x77u);
    EXPECT_EQ(img[39], 0x00777777u);
    EXPECT_EQ(img[45], 0x0103u);
    vchassis({"psu", "4", "pull"});
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "READ", {0, 0, 0, 0x3}, img).rc, 0);
    EXPECT_EQ(img[39], 0x00777577u);
    EXPECT_EQ(img[40], 0x00777577u);
}

TEST_F(BobProduct, WriteAndAddChangeTheController)
{
    unsigned img[47] = {};
    img[8] = 0x11;
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "WRITE", {0x100, 0, 0, 0}, img).rc, 0);
    auto* power = sp::sim::bob::of(vc_->model());
    EXPECT_EQ(power->readReg(0x08), 0x11);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "ADD", {0x4}, nullptr).rc, 0);
    EXPECT_EQ(power->readReg(0x08), 0x15);
    EXPECT_TRUE(power->slot(2).pson);
}

TEST_F(BobProduct, RemoveWithPowerGoodStuckHighGivesItsRasCodeAfterTwentyWaits)
{
    vchassis({"psu", "0", "pwok-stuck"});
    clk::clearRequestedWaits();
    Result r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "REMOVE", {0x1}, nullptr);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020007u);
    EXPECT_EQ(rasOf(r), "BOB_PSU0109");
    EXPECT_EQ(r.detail[4], 0u);
    EXPECT_EQ(r.detail[8], 1u);
    EXPECT_EQ(r.detail[10], 1u);
    std::vector<uint64_t> w = clk::requestedWaitsUs();
    EXPECT_EQ(std::count(w.begin(), w.end(), 150000u), 20);
}

TEST_F(BobProduct, PmbusReadOfASupplyAndTheEmergencyCheck)
{
    unsigned d[4] = {};
    Result r = run("/SYSTEM#0/BOBC#0", "BOBT_CALL", "PMBUS_READ", {1, 0x20}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(d[0], 0x17u);
    d[0] = 0x0600;
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOBT_CALL", "VOUT", {1}, d).rc, 0);
    EXPECT_EQ(d[0], 3000u);

    vchassis({"set", "cmuc0", "0x40080", "0x140"});
    r = run("/SYSTEM#0/CMUC#0", "BOBT_CALL", "EPO_CMUC", {0xFFFFFFFF}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(rasOf(r), "BOB_COL0022");
    EXPECT_EQ(r.detail[8], 0x140u);
    EXPECT_EQ(r.detail[10], 0x140u);
}

TEST_F(BobProduct, PowerOnSwitchesTheInstalledSuppliesOneAtATime)
{
    for (const char* p : {"/SYSTEM#0/PSU#0", "/SYSTEM#0/PSU#2"}) {
        uint32_t rec[8] = {0x80000000};
        TreePath(p).getComponent()->setProperty(PROP_CURRENT_COMMON_INFO, rec, sizeof rec);
    }
    uint8_t sys[2048] = {};
    sys[14] = 2;
    Component::getRoot()->setProperty(PROP_CURRENT_INFO, sys, sizeof sys);
    clk::clearRequestedWaits();
    unsigned d[4] = {};
    Result r = run("/SYSTEM#0/BOBC#0", "BOBT_CALL", "PSON", {}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(clk::requestedWaitsUs(), (std::vector<uint64_t>{1200000, 400000, 400000, 500000}));
    auto* power = sp::sim::bob::of(vc_->model());
    EXPECT_EQ(power->readReg(0x10), 0x05);
    EXPECT_EQ(power->readReg(0x16), 0xFF);
    EXPECT_TRUE(power->slot(0).pwok);
    EXPECT_FALSE(power->slot(1).pson);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOBT_CALL", "PSOFF", {}, d).rc, 0);
    EXPECT_FALSE(power->slot(0).pson);
}

TEST_F(BobProduct, PresenceThroughTheDriver)
{
    unsigned d[1] = {};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_I_BOBC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x3FFu);
    ASSERT_EQ(run("/SYSTEM#0/CMUC#5", "BOB_I_CMUC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x7u);
}

} // namespace
