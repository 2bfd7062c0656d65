// Port start and stop of a module shared by the two routers of CMU 0: the
// coordination byte, the init flags kept by each router's interconnect
// controller, and the LED and IntL lines.

#include "AocFixture.h"

#include "model/icc/IccModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"

using namespace aoctest;

namespace {

constexpr const char* kRouterA = "/SYSTEM#0/ROUTER#0";
constexpr const char* kRouterB = "/SYSTEM#0/ROUTER#1";
constexpr uint32_t kPort0 = 0x80;            // module 0
constexpr uint64_t kInitFlag0 = 0x097000C0;  // module 0's flag in the router

class AocPort : public AocProduct {
protected:
    void SetUp() override
    {
        AocProduct::SetUp();
        releaseAll();
        setReg(16, 0x100104, 0);
        // The CPUs of CMU 0 (nodes 0 and 1) are installed.
        for (const char* cpu : {"/SYSTEM#0/CMU#0/CPU#0", "/SYSTEM#0/CMU#0/CPU#1"}) {
            uint32_t rec[8] = {0x80000000u};
            sp::sysobj::TreePath(cpu).getComponent()->setProperty(PROP_CURRENT_COMMON_INFO, rec, sizeof rec);
        }
        setDebugWord(2, 0x1);
    }
    sp::sim::icc::IccPort& router(int node) { return *sp::sim::icc::port(vc_->model(), node); }
    void setInitFlag(int node, bool on) { router(node).setCsr(kInitFlag0, on ? 1 : 0); }
    uint8_t coord() { return module(0).peek(2, 0xCB); }
};

TEST_F(AocPort, BothSidesFindTheFlagSetAndReArmTheModule)
{
    setInitFlag(0, true);
    setInitFlag(1, true);
    module(0).poke(2, 0xCC, 0x5A);   // an initial value kept from before
    Result r = run(kRouterA, "AOC_E_RT_SBC_START", "WRITE", {kPort0});
    ASSERT_EQ(r.rc, 0) << r.what << " code " << std::hex << r.code;
    EXPECT_EQ(coord(), 0x01);
    EXPECT_EQ(router(0).csr(kInitFlag0) & 1, 0u);   // consumed
    EXPECT_EQ(reg(16, 0x100104), 0u);

    module(0).poke(0, 100, 0xFF);
    r = run(kRouterB, "AOC_E_RT_SBC_START", "WRITE", {kPort0});
    ASSERT_EQ(r.rc, 0) << r.what << " code " << std::hex << r.code;
    EXPECT_EQ(coord(), 0x00);
    EXPECT_EQ(router(1).csr(kInitFlag0) & 1, 0u);
    EXPECT_EQ(reg(16, 0x100104), 0x01000000u);      // IntL enabled
    EXPECT_EQ(module(0).peek(0, 100), 0x00);        // alarms unmasked
    EXPECT_EQ(module(0).peek(2, 0xCC), 0x5A);       // kept
    for (unsigned i = 1; i < 8; ++i)
        EXPECT_NE(module(0).peek(2, 0xCC + i), 0) << i;   // receive power stored
}

TEST_F(AocPort, SidesThatDisagreeGiveUnexpectedData)
{
    setInitFlag(1, false);
    ASSERT_EQ(run(kRouterB, "AOC_E_RT_SBC_START", "WRITE", {kPort0}).rc, 0);
    EXPECT_EQ(coord(), 0x08);
    setInitFlag(0, true);
    Result r = run(kRouterA, "AOC_E_RT_SBC_START", "WRITE", {kPort0});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020006u);
    EXPECT_EQ(r.word(1), 0x09010001u);
    EXPECT_EQ(r.word(2), 0u);
    EXPECT_EQ(r.errUnits, std::vector<std::string>{"/SYSTEM#0/CMU#0/AOC#0"});
    EXPECT_EQ(coord(), 0x09);
}

TEST_F(AocPort, BothFlagsClearSwitchTheLedOff)
{
    setLineBits(0x2602);   // AOC#0 LED on
    ASSERT_EQ(run(kRouterA, "AOC_E_RT_SBC_START", "WRITE", {kPort0}).rc, 0);
    EXPECT_EQ(lineBits() & 0x0400, 0x0400);
    ASSERT_EQ(run(kRouterB, "AOC_E_RT_SBC_START", "WRITE", {kPort0}).rc, 0);
    EXPECT_EQ(coord(), 0x0A);
    EXPECT_EQ(lineBits() & 0x0C00, 0);
}

TEST_F(AocPort, StopHandshakeSwitchesTheLedOffWhenBothSidesStopped)
{
    setLineBits(0x2602);
    setReg(16, 0x100104, 0x01000000);
    ASSERT_EQ(run(kRouterA, "AOC_E_RT_SBC_OPP_STOP", "WRITE", {kPort0}).rc, 0);
    EXPECT_EQ(coord(), 0x10);
    EXPECT_EQ(reg(16, 0x100104), 0u);
    EXPECT_EQ(lineBits() & 0x0400, 0x0400);
    ASSERT_EQ(run(kRouterB, "AOC_E_RT_SBC_OPP_STOP", "WRITE", {kPort0}).rc, 0);
    EXPECT_EQ(coord(), 0x00);
    EXPECT_EQ(lineBits() & 0x0C00, 0);
}

TEST_F(AocPort, BeaconClearOfAPoweredModuleLeavesTheCoordinationByte)
{
    setLineBits(0x2602);
    setReg(16, 0x100104, 0x01000000);
    const unsigned before = module(0).writes(2, 0xCB);
    ASSERT_EQ(run(kRouterA, "AOC_I_RT_SBC_STOP", "WRITE", {kPort0}).rc, 0);
    EXPECT_EQ(module(0).writes(2, 0xCB), before);
    EXPECT_EQ(reg(16, 0x100104), 0u);
    EXPECT_EQ(lineBits() & 0x0C00, 0);
}

TEST_F(AocPort, EmptyPortMaskTouchesNoModule)
{
    uint64_t before = module(0).transactions() + module(1).transactions() + module(2).transactions();
    for (const char* hap : {"AOC_E_RT_SBC_START", "AOC_E_RT_SBC_OPP_STOP", "AOC_I_RT_SBC_STOP"})
        EXPECT_EQ(run(kRouterA, hap, "WRITE", {0x00}).rc, 0) << hap;
    EXPECT_EQ(module(0).transactions() + module(1).transactions() + module(2).transactions(), before);
}

TEST_F(AocPort, LedEntriesOnTheBoard)
{
    ASSERT_EQ(run(kCmuc0, "AOC_E_CMUC_LED_BLINK", "WRITE", {0x22}).rc, 0);   // modules 1 and 2
    EXPECT_EQ(lineBits() & 0xCC0C, 0x8008);
    module(1).poke(0, 101, 0xFF);
    ASSERT_EQ(run(kCmuc0, "AOC_E_CMUC_LED_LIGHT", "WRITE", {0x20}).rc, 0);
    EXPECT_EQ(lineBits() & 0xC000, 0x4000);
    EXPECT_EQ(reg(16, 0x100104), 0x02000000u);
    EXPECT_EQ(module(1).peek(0, 101), 0x00);
}

} // namespace

namespace {

// The dump gives each router its share of a module's latched flags and
// keeps the other share for the other router.
TEST_F(AocPort, DumpSplitsTheFlagsBetweenTheSides)
{
    module(0).raiseFlag(3, 0xFF);
    module(0).raiseFlag(9, 0x3C);
    unsigned data[160] = {};
    Result r = run(kCmuc0, "AOC_R_CMUC_DUMP", "READ", {0x1, 1}, data);
    ASSERT_EQ(r.rc, 0) << r.what << " code " << std::hex << r.code;
    EXPECT_EQ((data[0] >> 0) & 0xFF, 0x55u);   // byte 3, lanes of side 1
    EXPECT_EQ((data[2] >> 16) & 0xFF, 0x30u);  // byte 9, first lane of each pair
    // The other side's bits and the module's page-0 identity.
    r = run(kCmuc0, "AOC_R_CMUC_DUMP", "READ", {0x1, 2}, data);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ((data[0] >> 0) & 0xFF, 0xAAu);
    EXPECT_EQ((data[2] >> 16) & 0xFF, 0x0Cu);
    EXPECT_EQ(data[32 + (0x94 - 128) / 4], 0x4D656C6Cu);   // "Mell"
    // Now nothing is left for either side; masks follow what stayed set.
    r = run(kCmuc0, "AOC_R_CMUC_DUMP", "READ", {0x1, 0}, data);
    EXPECT_EQ((data[0] >> 0) & 0xFF, 0u);
    EXPECT_EQ(module(0).peek(0, 127), 3);   // page 3 left selected

    EXPECT_EQ(run(kCmuc0, "AOC_R_CMUC_DUMP", "READ", {0x3, 0}, data).word(4), 0x20000000u);
    EXPECT_EQ(run(kCmuc0, "AOC_R_CMUC_DUMP", "READ", {0x1, 3}, data).word(4), 0x40000000u);
}

} // namespace
