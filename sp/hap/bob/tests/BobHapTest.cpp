// The BoB plug-in on the engine with the product hardware access API
// (HAPAPIImpl), on the default chassis tree, against the simulated chassis
// in the test process: I2C and PMBus on the service processor's buses and
// board-controller registers through the driver. What the plug-in prints
// is the API's print output; faults are made in the model.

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

namespace {

namespace fs = std::filesystem;
namespace clk = sp::platform::clock;
using namespace sp::sysobj;
using sp::hce::hce::HCE;
using sp::hce::hce::HCEInfo;

void startTree()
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
        uint32_t setup[64] = {};
        std::memcpy(setup, debugFlags, sizeof setup);
        setup[2] |= 0x1;
        Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
        HCEInfo info;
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
    std::vector<std::string> prints_;
    std::vector<uint64_t> base_;
    std::mutex writesMutex_;
    std::vector<std::pair<uint32_t, uint32_t>> writes_;
};

constexpr uint32_t kInstalled = 0x80000000;

// ---------------------------------------------------------------- READ/WRITE

TEST_F(BobHap, ReadGivesTheWholeRegisterImage)
{
    unsigned img[47];
    std::fill(std::begin(img), std::end(img), 0xAAAAAAAAu);
    Result r = psuc("READ", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, img);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(img[11], 0x77u);          // PSONAndCntl of group 0
    EXPECT_EQ(img[13 + 11], 0x77u);     // ... of group 1
    EXPECT_EQ(img[10], 0u);             // PSONCntl
    EXPECT_EQ(img[39], 0x00777777u);    // PresentSts: 18 supplies
    EXPECT_EQ(img[40], 0x00777777u);    // ACOKSts
    EXPECT_EQ(img[41], 0u);             // PWOKSts
    EXPECT_EQ(img[44], 0x0Au);          // PWOKFilter
    EXPECT_EQ(img[45], 0x0103u);        // Version
    EXPECT_EQ(img[46], 0u);             // BobId
}

TEST_F(BobHap, ReadOfOneRowTouchesOnlyItsWord)
{
    // Every row of the common group on its own: one transfer, the
    // controller's register in the row's word (39 + row), nothing else
    // written.
    struct Row {
        uint8_t off;
        unsigned bytes;
    };
    const Row rows[8] = {{0x80, 4}, {0x84, 4}, {0x88, 4}, {0x8C, 4}, {0xA0, 1}, {0xA1, 2}, {0xF0, 2}, {0xFF, 1}};
    for (unsigned r = 0; r < 8; ++r) {
        SCOPED_TRACE(r);
        clearPrints();
        unsigned img[47];
        std::fill(std::begin(img), std::end(img), 0xAAAAAAAAu);
        ASSERT_EQ(psuc("READ", {0, 0, 0, 1u << r}, img).rc, 0);
        for (unsigned i = 0; i < 47; ++i)
            EXPECT_EQ(img[i], i == 39 + r ? reg(rows[r].off, rows[r].bytes) : 0xAAAAAAAAu) << i;
        EXPECT_EQ(transfers(sp::sim::bob::kPsucAddr), 1u);
    }
}

TEST_F(BobHap, WriteThenReadFruStatusOfGroupOne)
{
    unsigned img[47] = {};
    img[22] = 0x12345678;
    ASSERT_EQ(psuc("WRITE", {0, 0x200, 0, 0}, img).rc, 0);
    EXPECT_EQ(reg(0x2C, 4), 0x12345678u);   // little-endian at 0x2C
    unsigned back[47] = {};
    ASSERT_EQ(psuc("READ", {0, 0x200, 0, 0}, back).rc, 0);
    EXPECT_EQ(back[22], 0x12345678u);
    // The check enable and FRU status words as the PSU utilities select them.
    img[13 * 0 + 8] = 0x33;
    ASSERT_EQ(psuc("WRITE", {0x100, 0, 0, 0}, img).rc, 0);
    EXPECT_EQ(reg(0x08, 1), 0x33u);
}

TEST_F(BobHap, SingleRegisterAccessAndItsArgumentChecks)
{
    unsigned d[1] = {0x5A};
    ASSERT_EQ(psuc("WRITE_SPECIFIC", {0x48, 1}, d).rc, 0);
    EXPECT_EQ(reg(0x48, 1), 0x5Au);
    d[0] = 0;
    ASSERT_EQ(psuc("READ_SPECIFIC", {0xF0, 2}, d).rc, 0);
    EXPECT_EQ(d[0], 0x0103u);
    struct Bad {
        unsigned off, bytes;
    } bad[] = {{0x10, 0}, {0x10, 5}, {0x100, 1}, {0xFFFFFFFF, 4}};
    for (const Bad& b : bad) {
        Result r = psuc("READ_SPECIFIC", {b.off, b.bytes}, d);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x1020002u) << b.off << " " << b.bytes;
    }
    EXPECT_TRUE(printed("NG"));
}

TEST_F(BobHap, UnknownModeAndMissingControllerAreRefused)
{
    unsigned d[47] = {};
    Result r = psuc("READ_ALL", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020001u);
    EXPECT_EQ(r.errUnits, std::vector<std::string>{"/SYSTEM#0/IORC#0/PSUC#0"});
    r = psuc(nullptr, {0, 0, 0, 0}, d);
    EXPECT_EQ(r.code, 0x1020001u);
    r = run("/SYSTEM#0/NODE#0", "BOB_R_BOBC_PSUC", "READ", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020000u);
}

TEST_F(BobHap, BoardTestModeSkipsTheController)
{
    debugFlags[1] = 0x2;
    unsigned img[47];
    std::fill(std::begin(img), std::end(img), 0xAAAAAAAAu);
    ASSERT_EQ(psuc("READ", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, img).rc, 0);
    EXPECT_EQ(img[39], 0u);   // the cleared buffer, nothing read
    EXPECT_EQ(transfers(sp::sim::bob::kPsucAddr), 0u);
    EXPECT_TRUE(printed("LGA BOARD MODE: PSUC I2C Access skipped(dbgflg=1)"));
    EXPECT_EQ(call("/SYSTEM#0/BOBC#0", "PSON").rc, 0);
    EXPECT_EQ(call("/SYSTEM#0/BOBC#0", "STBYON").rc, 0);
    EXPECT_EQ(transfers(sp::sim::bob::kPsucAddr), 0u);
}

TEST_F(BobHap, BoardTestModeSkipsTheFruRomsOfSupplies)
{
    debugFlags[1] = 0x2;
    EXPECT_EQ(call("/SYSTEM#0/BOBC#0", "I2C_FRUROM", {0, 2}).rc, 0);
    EXPECT_TRUE(printed("LGA BOARD MODE: PSU-FRUROM I2C Access skipped(dbgflg=1)"));
    // Out of board test mode the ROM is read.
    clearPrints();
    debugFlags[1] = 0;
    EXPECT_EQ(call("/SYSTEM#0/BOBC#0", "I2C_FRUROM", {0, 2}).rc, 0);
    EXPECT_FALSE(printed("LGA BOARD MODE: PSU-FRUROM I2C Access skipped(dbgflg=1)"));
}

TEST_F(BobHap, ControllerAccessFailureFailsTheEntry)
{
    vchassis({"dev", "sp", "8", "0x44", "nak", "-1", "1"});
    unsigned img[47] = {};
    Result r = psuc("READ", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, img);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(transfers(sp::sim::bob::kPsucAddr), 1u);   // no retry on the controller
    EXPECT_TRUE(printed("i2c access result=-1 unit_type=294"));
}

// ---------------------------------------------------------------- ADD/REMOVE

TEST_F(BobHap, AddWithNoSupplyTouchesNothing)
{
    EXPECT_EQ(psuc("ADD", {0}, nullptr).rc, 0);
    EXPECT_EQ(transfers(sp::sim::bob::kPsucAddr), 0u);
}

TEST_F(BobHap, RemoveThenAddASupply)
{
    unsigned img[47] = {};
    img[10] = 0x07;   // slots 0-2 on
    ASSERT_EQ(psuc("WRITE", {0x400, 0, 0, 0}, img).rc, 0);
    ASSERT_TRUE(waitPwok(1));
    reg(0x08, 1);
    ASSERT_EQ(psuc("REMOVE", {0x2}, nullptr).rc, 0);
    EXPECT_FALSE(power_->slot(1).pson);
    EXPECT_FALSE(power_->slot(1).pwok);
    EXPECT_TRUE(power_->slot(0).pson);
    EXPECT_EQ(reg(0x14, 1), 0x75u);
    EXPECT_TRUE(printed("PSU#1 Remove PSON_AndCtrl=0x77 BF"));
    EXPECT_TRUE(printed("PSU#1 Remove PSON_AndCtrl=0x75 AF"));
    EXPECT_TRUE(printed("OK"));

    ASSERT_EQ(psuc("ADD", {0x2}, nullptr).rc, 0);
    EXPECT_EQ(reg(0x14, 1), 0x77u);
    EXPECT_EQ(reg(0x08, 1), 0x02u);
    EXPECT_TRUE(power_->slot(1).pson);
    EXPECT_TRUE(printed("PSU#1 -> Byte0 Add PSON_Ctrl=0x07_00_00_00 BF"));
    EXPECT_TRUE(waitPwok(1));
}

TEST_F(BobHap, RemoveOfASupplyWhosePowerGoodStaysHighFailsAfterTwentyPolls)
{
    vchassis({"psu", "1", "pwok-stuck"});
    clk::clearRequestedWaits();
    Result r = psuc("REMOVE", {0x2}, nullptr);
    EXPECT_EQ(r.rc, -1);
    std::vector<uint64_t> w = waitsMs();
    EXPECT_EQ(std::count(w.begin(), w.end(), 150u), 20);
    EXPECT_TRUE(printed("NG - wait read count = 19"));
    EXPECT_TRUE(printed("NG - PSU#1 - PSON/PWOK is High"));
    EXPECT_EQ(r.code, 0x4020007u);
    EXPECT_EQ(rasOf(r), "BOB_PSU0109");
    EXPECT_EQ(r.detail[4], 1u);    // position 1: the supply
    EXPECT_EQ(r.detail[5], 0u);
    EXPECT_EQ(r.detail[8], 0x2u);  // para[0]
    EXPECT_EQ(r.detail[9], 0u);    // PS-ON mask
    EXPECT_EQ(r.detail[10], 0x2u); // PWOK mask
}

TEST_F(BobHap, RemoveReportsASlotAboveTwoThatStaysUp)
{
    // Slot 9 is in group 0 at bit 4; a supply there whose power-good stays
    // high is a failed removal like any other.
    vchassis({"psu", "9", "pwok-stuck"});
    Result r = psuc("REMOVE", {1u << 9}, nullptr);
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(printed("NG - PSU#9 - PSON/PWOK is High"));
    EXPECT_EQ(rasOf(r), "BOB_PSU0109");
    EXPECT_EQ(r.detail[4], 9u);
    EXPECT_EQ(r.detail[10], 1u << 9);
}

// ---------------------------------------------------------------- power on/off

TEST_F(BobHap, PowerOnSwitchesInstalledAcOkSuppliesOneAtATime)
{
    for (const char* p : {"/SYSTEM#0/PSU#0", "/SYSTEM#0/PSU#1", "/SYSTEM#0/PSU#9"})
        setStatus(p, kInstalled);
    setStatus("/SYSTEM#0/PSU#2", kInstalled | 0x1000);   // kept off by another subsystem
    setAvailableSlots(3);
    clk::clearRequestedWaits();
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "PSON").rc, 0);
    EXPECT_TRUE(printed("acok=0x00000203(hw:0x0003ffff,fw:0x00000203)"));
    EXPECT_EQ(waitsMs(), (std::vector<uint64_t>{1200, 400, 400, 400, 500}));
    EXPECT_EQ(reg(0x10, 4), 0x13u);   // slots 0, 1 and 9
    EXPECT_EQ(reg(0xA0, 1), 0x01u);   // three slots: one failing supply tolerated
    EXPECT_EQ(reg(0x16, 1), 0xFFu);
    EXPECT_TRUE(printed("pwok compare en reg write exec"));
    EXPECT_TRUE(power_->slot(9).pson);
    EXPECT_FALSE(power_->slot(2).pson);

    // A second power-on while the compare is enabled is refused.
    Result r = call("/SYSTEM#0/BOBC#0", "PSON");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020005u);
    EXPECT_TRUE(printed("NG : pon-pon operation check"));

    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "PSOFF").rc, 0);
    EXPECT_EQ(reg(0x16, 1), 0u);
    EXPECT_EQ(reg(0x10, 4), 0u);
    EXPECT_FALSE(power_->slot(0).pson);
}

TEST_F(BobHap, PowerGoodThatNeverComesFiresTheCompare)
{
    setStatus("/SYSTEM#0/PSU#0", kInstalled);
    setStatus("/SYSTEM#0/PSU#1", kInstalled);
    setAvailableSlots(2);
    vchassis({"psu", "1", "pwok-fail"});
    Result r = call("/SYSTEM#0/BOBC#0", "PSON");
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(printed("NG - COMPARE_ISSUED PWOK"));
    EXPECT_EQ(r.code, 0x4020007u);
    EXPECT_EQ(rasOf(r), "BOB_POW0208");
    for (int i = 4; i < 12; ++i)
        EXPECT_EQ(r.detail[i], 0u) << i;
    EXPECT_EQ(reg(0x16, 1), 0u);      // the compare stays disabled
    EXPECT_TRUE(power_->slot(0).pwok);  // the supplies stay on
}

TEST_F(BobHap, UnknownSlotCountGivesCompareZeroAndTheRecoveryText)
{
    setStatus("/SYSTEM#0/PSU#0", kInstalled);
    setAvailableSlots(1);
    debugFlags[0] = 0x2;   // leave the compare disabled
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "PSON").rc, 0);
    EXPECT_TRUE(printed("current_system_info.available_psu_slots iorc frurom error recovery"));
    EXPECT_TRUE(printed("pwok compare reg write skipped(already set)"));
    EXPECT_TRUE(printed("pwok compare en reg write skipeed(dbgflg=1)"));
    EXPECT_EQ(reg(0x16, 1), 0u);
}

TEST_F(BobHap, StandbyEnablesTheCheckOfAllSixSlots)
{
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "STBYON").rc, 0);
    EXPECT_EQ(reg(0x08, 1), 0x77u);
    EXPECT_TRUE(printed("BOB#0 PSU_CheckEn=0x77"));
}

// ---------------------------------------------------------------- PMBus

TEST_F(BobHap, SupplyReadRetriesThenSucceedsWithARecoveredError)
{
    unsigned out[4] = {};
    unsigned on[1] = {0x02};
    ASSERT_EQ(psuc("WRITE_SPECIFIC", {0x10, 4}, on).rc, 0);
    ASSERT_TRUE(waitPwok(1));
    chassis_->spI2cBus(3).injectNak(sp::sim::bob::kPsuAddr, 2);
    clk::clearRequestedWaits();
    Result r = call("/SYSTEM#0/BOBC#0", "PMBUS_READ", {1, 0x8B}, out);
    // The data is valid; the error record says the access needed retries.
    EXPECT_NEAR(out[0] / 512.0, 12.0, 0.1);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020001u);
    EXPECT_EQ(waitsMs(), (std::vector<uint64_t>{100, 100}));
}

TEST_F(BobHap, SupplyReadFailingFourTimesIsAnAccessError)
{
    unsigned out[4] = {0xDEAD};
    chassis_->spI2cBus(2).injectNak(sp::sim::bob::kPsuAddr, 4);
    clk::clearRequestedWaits();
    Result r = call("/SYSTEM#0/BOBC#0", "PMBUS_READ", {0, 0x88}, out);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020000u);
    EXPECT_EQ(waitsMs(), (std::vector<uint64_t>{100, 100, 100, 100}));
    EXPECT_EQ(out[0], 0xDEADu);
}

TEST_F(BobHap, CommandsWithoutAThirtyTwoBitRowAreRefusedWithoutAccess)
{
    for (unsigned code : {0x34u, 0x1Au, 0xFCu}) {
        unsigned out[4] = {};
        Result r = call("/SYSTEM#0/BOBC#0", "PMBUS_READ", {0, code}, out);
        EXPECT_EQ(r.rc, -1) << code;
        EXPECT_EQ(r.code, 0x1020002u) << code;
    }
    EXPECT_EQ(transfers(sp::sim::bob::kPsuAddr), 0u);
    unsigned out[4] = {};
    Result r = call("/SYSTEM#0/BOBC#0", "PMBUS_READ", {18, 0x8B}, out);
    EXPECT_EQ(r.code, 0x1020000u);   // no PSU#18
    EXPECT_TRUE(printed("PSU max_unit=18"));
}

TEST_F(BobHap, VoutConversionCachesTheModeOfEverySupplyNumber)
{
    auto* psuCache = static_cast<uint8_t*>(dlsym(dlopen(BOB_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), "vout_mode_psu"));
    auto* polCache = static_cast<uint8_t*>(dlsym(dlopen(BOB_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), "vout_mode_pol"));
    ASSERT_NE(psuCache, nullptr);
    ASSERT_NE(polCache, nullptr);
    unsigned d[1] = {0x0600};
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "VOUT", {2}, d).rc, 0);
    EXPECT_EQ(d[0], 3000u);
    // Supply 12 answers at slot 2's address; its entry lies beyond three
    // supplies and must not land in the regulators' cache.
    uint8_t pol[40];
    std::memcpy(pol, polCache, sizeof pol);
    d[0] = 0x1800;
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "VOUT", {12}, d).rc, 0);
    EXPECT_EQ(d[0], 12000u);
    EXPECT_EQ(psuCache[12], 0x17);
    EXPECT_EQ(std::memcmp(pol, polCache, sizeof pol), 0);
}

TEST_F(BobHap, LinearConversionIsSigned)
{
    struct Case {
        uint32_t word;
        int32_t value;
    } cases[] = {{0xD280, 10000}, {0x0805, 10000}, {0xF7EC, -5000}, {0xE7FF, -62}, {0x5BFF, 2095104000}};
    for (const Case& c : cases) {
        unsigned d[1] = {c.word};
        ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "LINEAR", {}, d).rc, 0) << std::hex << c.word;
        EXPECT_EQ(static_cast<int32_t>(d[0]), c.value) << std::hex << c.word;
    }
    unsigned d[1] = {0x63FF};
    Result r = call("/SYSTEM#0/BOBC#0", "LINEAR", {}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020005u);
    EXPECT_EQ(d[0], 0x63FFu);
}

TEST_F(BobHap, ErrorStatusReadsOnlyTheSelectedRegistersOfSelectedSupplies)
{
    vchassis({"psu", "1", "acoff"});
    unsigned d[64];
    std::fill(std::begin(d), std::end(d), 0xEEEEEEEEu);
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "PMBUS_STATUS", {0x2, 0x109}, d).rc, 0);
    // Unit 1 of the list is PSU#1: words 16 + j.
    EXPECT_EQ(d[16 + 0] & 0x2000, 0x2000u);   // STATUS_WORD: input
    EXPECT_EQ(d[16 + 3], 0x18u);              // STATUS_INPUT
    EXPECT_EQ(d[16 + 8], 0x1u);               // 0xFC: AC lost in the fault history
    EXPECT_EQ(d[16 + 1], 0xEEEEEEEEu);
    EXPECT_EQ(d[0], 0xEEEEEEEEu);
}

// ---------------------------------------------------------------- signals

TEST_F(BobHap, EmergencyCheckSeesAnInjectedSignal)
{
    vchassis({"set", "cmuc0", "0x40080", "0x140"});
    Result r = call("/SYSTEM#0/CMUC#0", "EPO_CMUC", {0xFFFFFFFF});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020007u);
    EXPECT_EQ(rasOf(r), "BOB_COL0022");
    EXPECT_EQ(r.detail[4], 0u);   // position byte 1 = 0
    EXPECT_EQ(r.detail[8], 0x140u);
    EXPECT_EQ(r.detail[9], 0xFFFFFFFFu);
    EXPECT_EQ(r.detail[10], 0x140u);
    EXPECT_EQ(r.detail[11], 0u);
    EXPECT_TRUE(printed("emergency signal status reg.=0x00000140 chken=0xffffffff detect=0x00000140"));
    EXPECT_TRUE(printed("SBC_C signal detect rasid=BOB_COL0022 part1_pos1=0"));

    r = call("/SYSTEM#0/CMUC#0", "EPO_CMUC", {0x100});
    EXPECT_EQ(rasOf(r), "BOB_POL0300-0");
    EXPECT_EQ(r.detail[4], 10u << 8);   // position byte 1 = 10
    EXPECT_EQ(call("/SYSTEM#0/CMUC#0", "EPO_CMUC", {0x3}).rc, 0);

    // A reserved signal of the chassis controller still counts (leakage).
    vchassis({"set", "bobc", "0x40080", "0x80000000"});
    r = call("/SYSTEM#0/BOBC#0", "EPO_BOBC", {0xFFFFFFFF});
    EXPECT_EQ(rasOf(r), "RSV_LEAK");
    vchassis({"set", "node5", "0x40080", "0x10000"});
    r = call("/SYSTEM#0/NODE#5", "EPO_NODE", {0xFFFFFFFF});
    EXPECT_EQ(rasOf(r), "BOB_COL0023");
}

TEST_F(BobHap, SignalEntriesReadAndWriteOneController)
{
    vchassis({"set", "cmuc2", "0x40080", "0x140"});
    unsigned d[1] = {};
    ASSERT_EQ(run("/SYSTEM#0/CMUC#2", "BOB_R_CMUC_SBC", "READ_EMGSIGSTS", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x140u);
    vchassis({"set", "cmuc3", "0x400c4", "0xffffffff"});
    d[0] = 0;
    ASSERT_EQ(run("/SYSTEM#0/CMUC#3", "BOB_R_CMUC_SBC", "WRITE_EMGACTSTMSK", {}, d).rc, 0);
    EXPECT_EQ(chassis_->readReg((19u << 21) | 0x400C4, 4), 0u);
    vchassis({"set", "cmuc4", "0x400c4", "0xffffffff"});
    Result r = run("/SYSTEM#0/CMUC#4,/SYSTEM#0/CMUC#5", "BOB_R_CMUC_SBC", "WRITE_EMGACTSTMSK", {}, d);
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_TRUE(r.errUnits.empty());
    EXPECT_EQ(chassis_->readReg((20u << 21) | 0x400C4, 4), 0xFFFFFFFFu);
    r = run("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_SBC", "READ_EMGSIG", {}, d);
    EXPECT_EQ(r.code, 0x1020001u);
    d[0] = 0x1234;
    ASSERT_EQ(run("/SYSTEM#0/NODE#1", "BOB_R_NODE_SBC", "WRITE_EMGSIGCHKEN", {}, d).rc, 0);
    EXPECT_EQ(chassis_->readReg((1u << 21) | 0x40084, 4), 0x1234u);
}

TEST_F(BobHap, NodeSwitchingWritesInItsOrder)
{
    const uint32_t base = 3u << 21;
    recordWrites(base | 0x40700);
    recordWrites(base | 0x160010);
    ASSERT_EQ(call("/SYSTEM#0/NODE#3", "SIOFF").rc, 0);
    EXPECT_EQ(sbcWrites(), (std::vector<std::pair<uint32_t, uint32_t>>{{base | 0x40700, 0x01},
                                                                              {base | 0x160010, 0x80}}));
    clearPrints();
    ASSERT_EQ(call("/SYSTEM#0/NODE#3", "SION").rc, 0);
    EXPECT_EQ(sbcWrites(), (std::vector<std::pair<uint32_t, uint32_t>>{{base | 0x160010, 0x00},
                                                                              {base | 0x40700, 0x00}}));
    struct Case {
        unsigned on, standby, value;
    } cases[] = {{0, 1, 0x20}, {1, 0, 0x21}, {1, 1, 0x21}, {0, 0, 0x00}};
    for (const Case& c : cases) {
        ASSERT_EQ(call("/SYSTEM#0/NODE#3", "NODE_PON", {c.on, c.standby}).rc, 0);
        EXPECT_EQ(chassis_->readReg(base | 0x40040, 1), c.value);
    }
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "BOBC_AS", {1}).rc, 0);
    EXPECT_EQ(chassis_->readReg(0x3000000 | 0x400C4, 4), 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- presence

TEST_F(BobHap, PresenceOfCmusGiousAndOpticalModules)
{
    unsigned d[1] = {};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_I_BOBC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x3FFu);
    vchassis({"set", "bobc", "0x40010", "0x203", "2"});
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_I_BOBC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x203u);
    ASSERT_EQ(call("/SYSTEM#0/BOBC#0", "CMUGIOU", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x203u);
    vchassis({"set", "cmuc1", "0x40010", "0xfffffff7", "4"});
    ASSERT_EQ(run("/SYSTEM#0/CMUC#1", "BOB_I_CMUC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0xF7u);   // an 8-bit register
    ASSERT_EQ(run("/SYSTEM#0/CMUC#1", "BOB_I_CMUC_UNIT_PRSNT", "WRITE_PRSNTINT", {0x1234}, d).rc, 0);
    EXPECT_EQ(chassis_->readReg((17u << 21) | 0x40014, 1), 0x34u);
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_I_BOBC_UNIT_PRSNT", "WRITE_PRSNTINT", {0x1234}, d).rc, 0);
    EXPECT_EQ(chassis_->readReg(0x3000000 | 0x40014, 2), 0x1234u);
    Result r = run("/SYSTEM#0/CMUC#0,/SYSTEM#0/CMUC#1", "BOB_I_CMUC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d);
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_TRUE(printed("UNIT NG max_unit=2"));
    r = run("/SYSTEM#0/CMUC#0", "BOB_I_CMUC_UNIT_PRSNT", "READ_PRSNT", {}, d);
    EXPECT_EQ(r.code, 0x1020001u);
}

// ---------------------------------------------------------------- whole entries

TEST_F(BobHap, ReadShowsASupplyPulledFromTheChassis)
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

TEST_F(BobHap, WriteAndAddChangeTheController)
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

TEST_F(BobHap, RemoveWithPowerGoodStuckHighGivesItsRasCodeAfterTwentyWaits)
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

TEST_F(BobHap, PmbusReadOfASupplyAndTheEmergencyCheck)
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

TEST_F(BobHap, PowerOnSwitchesTheInstalledSuppliesOneAtATime)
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

TEST_F(BobHap, PresenceThroughTheDriver)
{
    unsigned d[1] = {};
    ASSERT_EQ(run("/SYSTEM#0/BOBC#0", "BOB_I_BOBC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x3FFu);
    ASSERT_EQ(run("/SYSTEM#0/CMUC#5", "BOB_I_CMUC_UNIT_PRSNT", "READ_PRSNTSTATUS", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0x7u);
}

} // namespace
