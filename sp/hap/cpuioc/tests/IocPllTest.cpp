// PLL start and stop, core-memory reset, the PE-core presence check and
// the SerDes core status check, through the engine on the simulated chassis.

#include "IocFixture.h"

#include "modelsysobj/ModelTypes.h"
#include "platform/Clock.h"

namespace ioctest {
namespace {

// The router with its node (the node leads to the CPU).
const std::string kRouter4 = "/SYSTEM#0/ROUTER#4,/SYSTEM#0/NODE#4";

using Pll = IocProduct;

// Runs the full start and compares the values written to each register. Since writes() looks at
// one register at a time, the order between different registers is not checked here.
TEST_F(Pll, StartWritesTheListsWaitsForLocksAndPulsesCoreMemory)
{
    unsigned d[4] = {};
    const Result r = run("CPUIOC_PLL_START", "", {}, d, kRouter4);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[0];
    EXPECT_EQ(writes(4, 0x54), std::vector<uint64_t>{0x081000005000003Full});
    EXPECT_EQ(writes(4, 0x53), std::vector<uint64_t>{0x00000006003F3F00ull});
    EXPECT_EQ(writes(4, 0x52), std::vector<uint64_t>{0x0C3CF00000000000ull});
    // Lists before the resets, 32-bit list before 64-bit list.
    EXPECT_EQ(writes(4, 0x30), std::vector<uint64_t>{0x12345678u});
    EXPECT_EQ(writes(4, 0x31), std::vector<uint64_t>{0x1122334455667788ull});
    EXPECT_EQ(writes(4, 0x32), std::vector<uint64_t>{0x9ABCDEF0u});
    // Bit 25 is set first, then bit 31. Bit 30, the one the core-memory test sees switched, then
    // falls, rises and falls again, and bit 24 is set last.
    const std::vector<uint64_t> control = {0x68000000, 0x6A000000, 0xEA000000, 0xAA000000,
                                           0xEA000000, 0xAA000000, 0xAB000000};
    EXPECT_EQ(writes(4, 0x00), control);
    EXPECT_EQ(writes(4, 0x1D), std::vector<uint64_t>{0x60000000});
    EXPECT_EQ(writes(4, 0x19), std::vector<uint64_t>{0x80000000});
    // Both locks came after a few polls, each poll followed by 10 ms.
    EXPECT_GE(reads(4, 0x51), 6u);
    // At least as many waits as polls, since other steps may also wait 10 ms.
    EXPECT_GE(waits(10), reads(4, 0x51));
}

// The last control value shows where the start stopped: the PLL lock is awaited after 0x6A000000
// and the DLL lock only after 0xEA000000, so a missing PLL lock keeps the second value from being
// written.
TEST_F(Pll, LockThatNeverComesFailsAfterAHundredPolls)
{
    struct Case {
        const char* which;
        uint32_t detail;
        uint64_t lastControl;
    } const cases[] = {{"pll", 0x012FFF02u, 0x6A000000}, {"dll", 0x012FFF03u, 0xEA000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        // Both locks are restored first, so that the lock withheld by the previous case does not
        // fail this one.
        vchassis({"ioc", "4", "pll", "lock"});
        vchassis({"ioc", "4", "dll", "lock"});
        vchassis({"ioc", "4", c.which, "nolock"});
        ioc(4)->clearLog();
        sp::platform::clock::clearRequestedWaits();
        unsigned d[4] = {};
        const Result r = run("CPUIOC_PLL_START", "", {}, d, kRouter4);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, HAP_HW_UNEXP_STATE_UE);
        EXPECT_EQ(r.detail[0], c.detail);
        EXPECT_EQ(r.errUnits, std::vector<int>{COMPO_IOC});
        const size_t polls = reads(4, 0x51);
        // Both locks are polled through the same register. In the DLL case the PLL lock comes on
        // the third poll and the hundred failing polls follow. Building a std::string makes this
        // compare text, not pointers.
        EXPECT_EQ(polls, c.which == std::string("pll") ? 100u : 100u + 3u);
        EXPECT_GE(waits(10), polls);
        EXPECT_EQ(writes(4, 0x00).back(), c.lastControl);
    }
}

TEST_F(Pll, DebugWordOneSkipsTheLockPolls)
{
    setDebugWord(1, 1);
    unsigned d[4] = {};
    ASSERT_EQ(run("CPUIOC_PLL_START", "", {}, d, kRouter4).rc, 0);
    EXPECT_EQ(reads(4, 0x51), 0u);
    // Without the polls, bit 31 is set and bit 30 cleared in a single write, 0x6A000000 to
    // 0xAA000000, so the list is one entry shorter than in a full start.
    const std::vector<uint64_t> control = {0x68000000, 0x6A000000, 0xAA000000, 0xEA000000, 0xAA000000, 0xAB000000};
    EXPECT_EQ(writes(4, 0x00), control);
}

// Both counts exceed the four slots of their lists, one hugely and one by a single entry. Four
// writes from each list make the eight expected; the untouched lists use addresses 0x31 and 0x32,
// outside the counted range.
TEST_F(Pll, ListCountsBeyondTheirSlotsAreBounded)
{
    gen_ioc_info_t g = defaultGen();
    g.i2c_reg_setting_bef32_num = 0x7FFFFFFF;
    g.i2c_reg_setting_aft64_num = 5;
    for (unsigned i = 0; i < 4; ++i) {
        g.i2c_reg_setting_bef32_addr[i] = static_cast<uint8_t>(0x40 + i);
        g.i2c_reg_setting_aft64_addr[i] = static_cast<uint8_t>(0x44 + i);
    }
    setGen(4, g);
    unsigned d[4] = {};
    ASSERT_EQ(run("CPUIOC_PLL_START", "", {}, d, kRouter4).rc, 0);
    size_t n = 0;
    for (const auto& a : ioc(4)->accesses())
        n += !a.read && a.reg >= 0x40 && a.reg <= 0x4F;
    EXPECT_EQ(n, 8u);
}

// The log begins with the fresh chassis, so each vector also proves that its register is written
// exactly once.
TEST_F(Pll, StopResetsAndClosesTheMask)
{
    unsigned d[4] = {};
    ASSERT_EQ(run("CPUIOC_PLL_STOP", "", {}, d, kRouter4).rc, 0);
    EXPECT_EQ(writes(4, 0x00), std::vector<uint64_t>{0x68000000});
    EXPECT_EQ(writes(4, 0x1D), std::vector<uint64_t>{0x40000000});
    EXPECT_EQ(writes(4, 0x19), std::vector<uint64_t>{0});
}

// Mode names are accepted in all upper or all lower case, but not mixed. The control words for on
// and off differ in bit 30 alone: 0xCB000000 against 0x8B000000. The refused "On" still leaves a
// control write in the log that was cleared for its case, so that value is checked before the
// result is told apart.
TEST_F(Pll, CoreMemoryOnOffAndModes)
{
    struct Case {
        const char* mode;
        int rc;
        uint64_t control;   // last control write
        uint32_t sbus;      // SerDes register 0x09
    } const cases[] = {{"ON", 0, 0xCB000000, 8}, {"on", 0, 0xCB000000, 8}, {"OFF", 0, 0x8B000000, 0},
                       {"off", 0, 0x8B000000, 0}, {"On", -1, 0x8B000000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ioc(4)->clearLog();
        icc(4)->withRing(sp::sim::icc::Pcie, [](sp::sim::icc::SbusRing& r) {
            // Plants a value that is neither 8 nor 0, so the register read back below must have
            // been written by this run.
            r.write(0xFF, 0x09, 0x55);
            return 0;
        });
        unsigned d[4] = {};
        const Result r = run("CPUIOC_COREMEM_CNT", c.mode, {}, d, kRouter4);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(writes(4, 0x00).back(), c.control);
        if (c.rc == 0) {
            EXPECT_EQ(icc(4)->withRing(sp::sim::icc::Pcie, [](sp::sim::icc::SbusRing& x) { return x.reg(31, 0x09); }),
                      c.sbus);
        } else {
            EXPECT_EQ(r.code, HAP_ARG_MODE_CEI);
            EXPECT_EQ(r.detail[0], 0x0FBFFF02u);
        }
    }
}

// Two routers without a node do not lead to a CPU. The mode "on" is valid for the core-memory
// procedure, which leaves the units as the only thing wrong there.
TEST_F(Pll, WrongUnitsFailBeforeAnyAccess)
{
    struct Case {
        const char* hap;
        const char* path;
        uint32_t detail;
    } const cases[] = {{"CPUIOC_PLL_START", "/SYSTEM#0/ROUTER#4,/SYSTEM#0/ROUTER#5", 0x012FFF00u},
                       {"CPUIOC_COREMEM_CNT", "/SYSTEM#0/ROUTER#4,/SYSTEM#0/ROUTER#5", 0x0FBFFF00u},
                       {"CPUIOC_PLL_STOP", "/SYSTEM#0/ROUTER#4,/SYSTEM#0/ROUTER#5", 0x013FFF00u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hap);
        unsigned d[4] = {};
        const Result r = run(c.hap, "on", {}, d, c.path);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
        EXPECT_EQ(r.detail[0], c.detail);
    }
    // Checked once after all three calls, with no clearLog before them, so SetUp must leave both
    // logs empty as well.
    EXPECT_TRUE(ioc(4)->accesses().empty());
    EXPECT_TRUE(ioc(5)->accesses().empty());
}

TEST_F(Pll, PeCoreUnusedTellsWhetherOneCpuWithOneIoc)
{
    // The 9 is neither possible answer, so a 0 or 1 afterwards was written by the procedure.
    unsigned d[4] = {9};
    EXPECT_EQ(run("CPUIOC_PECORE_UNUSED", "", {}, d, nodePath(4)).rc, 0);
    EXPECT_EQ(d[0], 0u);
    d[0] = 9;
    EXPECT_EQ(run("CPUIOC_PECORE_UNUSED_ROUT", "", {}, d, kRouter4).rc, 0);
    EXPECT_EQ(d[0], 0u);
    d[0] = 9;
    const Result two = run("CPUIOC_PECORE_UNUSED", "", {}, d, nodePath(4) + "," + nodePath(5));
    EXPECT_EQ(two.rc, -1);
    // The answer is stored even though the call fails: 1 for two nodes, with the number 2 in the
    // second detail word.
    EXPECT_EQ(d[0], 1u);
    EXPECT_EQ(two.detail[0], 0x0F9FFF00u);
    EXPECT_EQ(two.detail[1], 2u);
}

TEST_F(Pll, CoreStatusNeedsBitFiveOnEveryLane)
{
    // No start or initialisation runs in this test, so the ring is marked as running by hand
    // before the status check.
    icc(4)->withRing(sp::sim::icc::Pcie, [](sp::sim::icc::SbusRing& r) {
        r.markRunning();
        return 0;
    });
    unsigned d[4] = {};
    EXPECT_EQ(run("CPUIOC_STS5_CHECK", "", {}, d, nodePath(4)).rc, 0);
    // One read of the first status register means that the check passed at the first attempt.
    EXPECT_EQ(reads(4, 0x78), 1u);
    // One lane without bit 5: a hundred passes, then the error; accepted
    // with debug word 40 bit 7.
    vchassis({"ioc", "4", "sts5", "0x0200"});
    ioc(4)->clearLog();
    const Result r = run("CPUIOC_STS5_CHECK", "", {}, d, nodePath(4));
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.detail[0], 0x0FCFFF04u);
    EXPECT_EQ(r.errUnits, std::vector<int>{COMPO_IOC});
    EXPECT_EQ(reads(4, 0x7F), 100u);
    // The lane still lacks its bit; only the debug word changes the outcome from failure to
    // success.
    setDebugWord(40, 0x80);
    EXPECT_EQ(run("CPUIOC_STS5_CHECK", "", {}, d, nodePath(4)).rc, 0);
}

} // namespace
} // namespace ioctest
