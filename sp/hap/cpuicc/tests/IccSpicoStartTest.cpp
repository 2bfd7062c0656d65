// The start of every SerDes micro-controller of a node's CPU: rings in
// order, directory places by CPU revision, the end at a failing ring, the
// resets released before the downloads.

#include "IccFixture.h"

#include "dataload/HardInfoHead.h"
#include "model/Chassis.h"
#include "model/ioc/IocModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"

#include <cstddef>

namespace {

using namespace icctest;
using sp::sim::icc::SbusRing;
namespace icc = sp::sim::icc;

constexpr uint32_t kBob = 0x3000000;

class IccSpicoStart : public IccProduct {
protected:
    const char* timeScale() const override { return "10"; }
    void setCpuRev(uint16_t rev)
    {
        sp::sysobj::Component* u = sp::sysobj::TreePath("/SYSTEM#0/NODE#0/CPU#0").getComponent();
        ASSERT_NE(u, nullptr);
        u->setProperty(PROP_CURRENT_HARD_INFO, offsetof(soc_info_t, cpu_rev), &rev, sizeof rev);
    }
    void storeWrite(unsigned w, uint32_t v)
    {
        sp::sim::Chassis& c = vc_->model();
        c.writeReg(kBob + 0x144000, 1, w >> 11);
        c.writeReg(kBob + 0x140000 + 4 * (w & 0x7FFu), 4, v);
        c.writeReg(kBob + 0x144000, 1, 0);
    }
    // Handed as the tables hand it: the node's router (its number is the
    // node's) and the node.
    Result start(std::vector<unsigned> para, unsigned* d)
    {
        return run("CPUICC_T_SPICO_START", "", std::move(para), d, "/SYSTEM#0/ROUTER#0,/SYSTEM#0/NODE#0");
    }
    bool running(int r)
    {
        return port_->withRing(r, [](SbusRing& x) { return x.allRunning(); });
    }
    uint8_t expander()
    {
        auto dev = vc_->model().controller(0).i2cBus(1).device(0x24);
        uint8_t cmd = 0x03, now = 0;
        dev->read(&cmd, 1, &now, 1);
        return now;
    }
};

TEST_F(IccSpicoStart, DefaultFlagsStartTheSevenRingsInOrder)
{
    setDebugWord(2, 1);
    unsigned d[4] = {};
    Result r = start({}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[0] << " " << r.detail[1];
    for (int ring : {icc::Hbm0, icc::Hbm1, icc::Hbm2, icc::Hbm3, icc::Pll, icc::Icc})
        EXPECT_TRUE(running(ring)) << ring;
    EXPECT_FALSE(running(icc::Pcie));
    size_t at = 0;
    for (const char* name : {"Setup HBM0_SBUS", "Setup HBM1_SBUS", "Setup HBM2_SBUS", "Setup HBM3_SBUS",
                             "Setup PLL_SBUS", "Setup ICC_SBUS", "Setup ICC_SERDES"}) {
        const size_t p = r.out.find(name, at);
        ASSERT_NE(p, std::string::npos) << name;
        at = p;
    }
    EXPECT_EQ(r.out.find("Setup PCIE"), std::string::npos);
    EXPECT_NE(r.out.find("Skip 1.5.5.1 Release POWER_ON_RESET"), std::string::npos);
    EXPECT_NE(r.out.find("target_bitmap 0x7f"), std::string::npos);
    EXPECT_EQ(writes(0x85), (std::vector<uint64_t>{0x000FFFFF}));
    EXPECT_TRUE(writes(0x81).empty());
}

TEST_F(IccSpicoStart, DirectoryPlaceFollowsTheCpuRevision)
{
    // Revision and build checks on; the 0x41 layout's PLL entry names a
    // build the image does not have.
    setDebugWord(30, 0x78);
    setDebugWord(29, 1u << 14);   // PARA[0] is the target bitmap
    storeWrite(0x38 / 4 + 1, 0x77770019);
    struct Case {
        uint16_t rev;
        int rc;
    } cases[] = {{0x4100, -1}, {0x4200, 0}, {0x4133, -1}};
    for (const Case& c : cases) {
        setCpuRev(c.rev);
        unsigned d[4] = {};
        Result r = start({0x10}, d);
        EXPECT_EQ(r.rc, c.rc) << std::hex << c.rev;
        EXPECT_EQ(r.code, c.rc ? HAP_HW_UNEXP_DATA_UE : 0u) << std::hex << c.rev;
    }
    // Bitmaps selecting nothing still release the resets.
    for (unsigned bitmap : {0u, 0x200u}) {
        port_->clearLog();
        unsigned d[4] = {};
        EXPECT_EQ(start({bitmap}, d).rc, 0);
        EXPECT_EQ(writes(0x85).size(), 1u);
    }
}

TEST_F(IccSpicoStart, FailingRingEndsTheStart)
{
    vchassis({"icc", "0", "nostart", "hbm3", "0xFD"});
    unsigned d[4] = {};
    Result r = start({}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_STATE_UE);
    for (int ring : {icc::Hbm0, icc::Hbm1, icc::Hbm2})
        EXPECT_TRUE(running(ring)) << ring;
    for (int ring : {icc::Pll, icc::Icc})
        EXPECT_FALSE(running(ring)) << ring;
}

TEST_F(IccSpicoStart, IoNodeReleasesResetsAndStartsThePcieRings)
{
    // force_pe_setup, POWER_ON_RESET through the GPIO, the core SBus reset
    // pulse; only the PCIe rings.
    setDebugWord(29, (1u << 21) | (1u << 17) | (1u << 18) | (1u << 14));
    auto dev = vc_->model().controller(0).i2cBus(1).device(0x24);
    ASSERT_NE(dev, nullptr);
    uint8_t clear[2] = {0x03, 0x00};
    dev->write(clear, 2);
    port_->setReg(0x81, 0x00000011);
    unsigned d[4] = {};
    Result r = start({0x180}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[0] << " " << r.detail[1];
    EXPECT_EQ(expander(), 0x20);   // signal 4, POWER_ON_RESET_L, driven high
    EXPECT_EQ(writes(0x81), (std::vector<uint64_t>{0x40000011, 0x00000011}));
    std::vector<uint64_t> resets;
    for (const auto& a : sp::sim::ioc::unit(vc_->model(), 0)->accesses())
        if (!a.read && a.reg == 0x00)
            resets.push_back(a.value);
    EXPECT_EQ(resets, (std::vector<uint64_t>{0xAB000000, 0xA3000000, 0x83000000}));
    EXPECT_TRUE(running(icc::Pcie));
    EXPECT_FALSE(running(icc::Hbm0));
}

} // namespace
