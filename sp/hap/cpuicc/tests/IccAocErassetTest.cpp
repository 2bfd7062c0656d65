// The optical module's ERASSET write, run on a CMU controller, reaching the
// interconnect through the controller's router units: the router's ERPAS
// mask register 0x21 and the SerDes control words of the module's lanes.

#include "IccFixture.h"

#include "model/router/RouterModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"

#include <algorithm>

namespace {

using namespace icctest;
using sp::sysobj::TreePath;

constexpr uint8_t kErpasMask = 0xA1;   // register 0x21: command byte 0x80 | 0x21
// The router's lane index of SerDes receivers 0x19, 0x1A (module 1) and
// 0x15, 0x16 (module 0).
constexpr int kModule1Lanes[2] = {10, 11}, kModule0Lanes[2] = {14, 15};
constexpr uint32_t kDisableWord = 0x10004;   // interrupt 1, parameter 4

class AocErasset : public IccProduct {
protected:
    const char* extraPlugin() const override { return AOC_PLUGIN_PATH; }

    void SetUp() override
    {
        IccProduct::SetUp();
        router_ = sp::sim::router::router(vc_->model(), 0);
        ASSERT_NE(router_, nullptr);
        // Module 1 of CMU 0 installed, and out of reset by the product's
        // side-band entry.
        uint32_t rec[8] = {0x80000000u};
        TreePath("/SYSTEM#0/CMU#0/AOC#1").getComponent()->setProperty(PROP_CURRENT_COMMON_INFO, rec, sizeof rec);
        unsigned d[64] = {};
        ASSERT_EQ(run("AOC_R_CMUC_RESETL_SBC_WRITE", "WRITE", {1, 1}, d, "/SYSTEM#0/CMUC#0").rc, 0);
        router_->clearCommands();
    }
    // The SerDes interrupt words the router's lane was sent.
    std::vector<uint32_t> sent(int lane)
    {
        std::vector<uint32_t> out;
        for (const auto& c : router_->commands())
            if (c.lane == lane)
                out.push_back(c.word);
        return out;
    }

    sp::sim::router::Router* router_ = nullptr;
};

TEST_F(AocErasset, RouterUnitsReachTheirCpusRegisters)
{
    struct Case {
        const char* units;
        int rc;
    } cases[] = {
        {"/SYSTEM#0/ROUTER#0", 0},
        {"/SYSTEM#0/ROUTER#0,/SYSTEM#0/ROUTER#1", 0},   // the first router's
        {"/SYSTEM#0/CMUC#0", -1},                       // neither a CPU nor a router
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        port_->setReg(kErpasMask, 0x5A5A5A5A);
        unsigned d[64] = {};
        Result r = run("CPUICC_COM_I2C_RW", "WRITE", {0x21, 0}, d, c.units);
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(port_->reg(kErpasMask), 0u);
        } else {
            EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
            EXPECT_EQ(r.detail[1], 1u) << "the CPU check";
            EXPECT_EQ(port_->reg(kErpasMask), 0x5A5A5A5Au);
        }
    }
    // The network interface of the router's CPU: an SBus command through
    // the CPU's register mailbox, here SerDes receiver 0x15's interrupt.
    unsigned d[64] = {0x00211503, kDisableWord};
    ASSERT_EQ(run("CPUICC_COM_REG_RW", "WRITE", {0, 0, 0x4A001000, 0, 0, 0, 0, 0}, d, "/SYSTEM#0/ROUTER#0").rc, 0);
    EXPECT_EQ(sent(kModule0Lanes[0]), std::vector<uint32_t>{kDisableWord});
    unsigned e[64] = {};
    Result r = run("CPUICC_COM_REG_RW", "WRITE", {0, 0, 0x4A001000, 0, 0, 0, 0, 0}, e, "/SYSTEM#0/CMUC#0");
    EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
    EXPECT_EQ(r.detail[1], 1u);
}

TEST_F(AocErasset, WritesTheRouterMaskAndDisablesTheModulesLanes)
{
    setDebugWord(2, 1);   // the entries' printed lines
    // The CMU controller alone (the routers are those that hold it), or
    // with its two routers as the error analysis hands a module's unit:
    // the routers' steps take the first router.
    for (const char* units : {"/SYSTEM#0/CMUC#0", "/SYSTEM#0/CMUC#0,/SYSTEM#0/ROUTER#0,/SYSTEM#0/ROUTER#1"}) {
        SCOPED_TRACE(units);
        router_->clearCommands();
        port_->setReg(kErpasMask, 0xFFFFFFFF);
        unsigned d[64] = {};
        d[31] = 0xFFE00000u & ~(1u << 31);   // condition 31 to mask
        Result r = run("AOC_E_ERASSET_1_WRITE", "WRITE", {0x80000000u}, d, units);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.errCode, 0u) << std::hex << r.errCode;
        EXPECT_EQ(port_->reg(kErpasMask), 0u) << "the router's ERPAS mask";
        // Module 1's two lanes: the disable word (the second control word
        // reads the lane's result register).
        for (int lane : kModule1Lanes)
            EXPECT_EQ(sent(lane), std::vector<uint32_t>{kDisableWord}) << lane;
        for (int lane : kModule0Lanes)
            EXPECT_TRUE(sent(lane).empty()) << "module 0's lane " << lane;
        for (const char* line : {"ICC_ERPASM set ; data=0", "SerDes Disable ; lane=0", "SerDes Disable ; lane=1"})
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

} // namespace
