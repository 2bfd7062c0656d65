// The I/O controller initialisation end to end on the simulated chassis:
// firmware, SerDes checks, lane width, PE core configuration, the second
// pass and the CFS work-around.

#include "IocFixture.h"

#include "modelsysobj/ModelTypes.h"
#include "platform/Clock.h"

#include <algorithm>
#include <functional>

namespace ioctest {
namespace {

using sp::sim::icc::Pcie;
using sp::sim::icc::SbusRing;

// The CSR and request helpers read node 4 whatever node was passed to init, so they suit tests
// that keep its default.
class Init : public IocProduct {
protected:
    Result init(int node = 4)
    {
        unsigned d[4] = {};
        return run("CPUIOC_INIT", "", {}, d, nodePath(node));
    }
    bool ringRunning(int node)
    {
        return icc(node)->withRing(Pcie, [](SbusRing& r) { return r.allRunning(); });
    }
    uint32_t csrLow(uint64_t a) { return static_cast<uint32_t>(ioc(4)->csr(a)); }
    uint32_t csrHigh(uint64_t a) { return static_cast<uint32_t>(ioc(4)->csr(a) >> 32); }
    // Looks at the low 16 bits of writes to the sixteen registers 0x60 to 0x6F and ignores the
    // parameter above them: 0x00050026 counts for number 0x26. A request sent to all sixteen
    // registers counts sixteen times.
    size_t serdesRequests(uint32_t number)
    {
        size_t n = 0;
        for (const auto& a : ioc(4)->accesses())
            n += !a.read && a.reg >= 0x60 && a.reg <= 0x6F && (a.value & 0xFFFFu) == number;
        return n;
    }
};

TEST_F(Init, BringsNodeFoursControllerUp)
{
    const Result r = init();
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[0];
    EXPECT_TRUE(ringRunning(4));
    const std::vector<uint64_t> control = writes(4, 0x00);
    // The start entry's resets, RESET_N, then the PE cores out of reset.
    const std::vector<uint64_t> want = {0xAB000000, 0xA3000000, 0x83000000, 0x87000000, 0x97000000};
    EXPECT_EQ(control, want);
    EXPECT_EQ(writes(4, 0x56), std::vector<uint64_t>{1});
    EXPECT_EQ(writes(4, 0x02), std::vector<uint64_t>{0});
    EXPECT_EQ(writes(4, 0x1D).back(), 0x78000000u);
    EXPECT_EQ(writes(4, 0x19).back(), 0xFF000000u);
    // 16 lanes, the equalisation, the board's extra setting and the BIST closed.
    EXPECT_EQ(csrLow(0x30000710) & 0x003F0000u, 0x001F0000u);
    EXPECT_EQ(csrHigh(0x3000080C) & 0x1F00u, 0x1000u);
    EXPECT_EQ(csrHigh(0x30000894), defaultGen().gen3_eq_local_fs_lf);
    EXPECT_EQ(csrLow(0x62000500) & 0xFFu, 0xA5u);
    EXPECT_EQ(ioc(4)->csr(0x62008218), 0u);
    EXPECT_EQ(csrWrites(4, 0x62008220).size(), 1u + 70u + 1u - 1u);
    // The default words 0x10 and 0x1000 share no bit, so the value expected here is 0.
    EXPECT_EQ(csrLow(0x62000410), defaultGen().init_opsr[1] & defaultGen().init_opsr[3]);
    // No history writes without debug word 4 bit 28, no CFS change: the
    // summary holds 2 in bits 7-4 over the 0xC00 of the SMMU step.
    EXPECT_TRUE(csrWrites(4, 0x63000000).empty());
    EXPECT_EQ(csrLow(0x61000300), 0xC20u);
    // With all lanes in range, neither of these two SerDes requests may be sent.
    EXPECT_EQ(serdesRequests(0x887A) + serdesRequests(0x887B), 0u);
}

// In these cases the lowest set bit of the unready mask gives the width: 0x00F0 starts at bit 4
// and yields 4 lanes, 0x0001 starts at bit 0 and leaves no width to write. Debug word 40 bit 3
// accepts a short width, bit 27 keeps sixteen lanes despite the mask, and with neither the run
// fails.
TEST_F(Init, LaneWidthFromThePhyStatus)
{
    struct Case {
        uint16_t unready;
        uint32_t w40;
        int rc;
        unsigned width;   // 0: no width written
    } const cases[] = {
        {0x0000, 0, 0, 16},
        {0x00F0, 0x8, 0, 4},
        {0x0100, 0x8, 0, 8},
        {0x0004, 0x8, 0, 2},
        {0x0002, 0x8, 0, 1},
        {0x0001, 0x8, 0, 0},
        {0x0100, 0x8 | 0x8000000, 0, 16},
        {0x0100, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.unready << " " << c.w40);
        vchassis({"ioc", "4", "unready", std::to_string(c.unready)});
        setDebugWord(40, c.w40);
        // The previous case left its width in this register and its accesses in the log. Without
        // clearing both, a run that writes nothing could pass on old values.
        ioc(4)->setCsr(0x30000710, 0);
        ioc(4)->clearLog();
        sp::platform::clock::clearRequestedWaits();
        const Result r = init();
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc < 0) {
            EXPECT_EQ(r.code, HAP_HW_UNEXP_STATE_UE);
            EXPECT_EQ(r.detail[0], 0x00BFFF07u);
            EXPECT_EQ(r.errUnits, std::vector<int>{COMPO_IOC});
            EXPECT_EQ(reads(4, 0x50), 100u);
            // At least, not exactly, a hundred: other steps of the initialisation may ask for 10
            // ms waits as well.
            EXPECT_GE(waits(10), 100u);
            continue;
        }
        if (c.width == 0) {
            EXPECT_TRUE(csrWrites(4, 0x30000710).empty());
        } else {
            // The field is twice the width minus one: 8 lanes give 0xF, which lands in the
            // register as 0x000F0000.
            const uint32_t field = (c.width == 16 ? 0x1F : c.width == 8 ? 0xF : c.width == 4 ? 0x7 : c.width == 2 ? 0x3 : 0x1);
            EXPECT_EQ(csrLow(0x30000710), field << 16);
        }
    }
}

TEST_F(Init, ShortWidthIsRetriedSixteenTimes)
{
    vchassis({"ioc", "4", "unready", "0x0100"});
    // Bit 29 asks for the retries and bit 3 accepts the short width once they are used up, so the
    // run ends well with 8 lanes.
    setDebugWord(40, 0x8 | 0x20000000);
    const Result r = init();
    ASSERT_EQ(r.rc, 0);
    // Every attempt starts from the firmware load.
    EXPECT_EQ(writes(4, 0x56).size(), 16u);
    EXPECT_EQ(csrLow(0x30000710), 0x000F0000u);
}

// Word 40 bit 19 is set throughout, as is word 41 bit 8. On top of these, word 41 bit 3 adds a
// second wait of 1000 ms, bit 4 drops the one of 2000 ms and bit 5 adds one of 4000 ms.
TEST_F(Init, SecondPassPreludeWaitsAndRecordsTheFirstLinkStatus)
{
    struct Case {
        uint32_t w41;
        size_t w1000, w2000, w4000;
    } const cases[] = {{0x100, 1, 1, 0}, {0x100 | 0x8, 2, 1, 0}, {0x100 | 0x10, 1, 0, 0}, {0x100 | 0x20, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.w41);
        setDebugWord(40, 0x80000);
        setDebugWord(41, c.w41);
        // A recognisable link status: its upper half, 0xABCD, must turn up in the upper half of
        // the summary register after the run.
        ioc(4)->setCsr(0x30000080, 0xABCD1234u);
        ioc(4)->clearLog();
        sp::platform::clock::clearRequestedWaits();
        ASSERT_EQ(init().rc, 0);
        EXPECT_EQ(waits(1000), c.w1000);
        EXPECT_EQ(waits(2000), c.w2000);
        EXPECT_EQ(waits(4000), c.w4000);
        // Two passes: RESET_N twice, the PE cores back into reset between.
        const std::vector<uint64_t> control = writes(4, 0x00);
        EXPECT_EQ(std::count(control.begin(), control.end(), 0x97000000u), 2);
        // Each pass goes through 0x87000000 on its way to 0x97000000, which makes two; the third
        // is the return to reset between the passes.
        EXPECT_EQ(std::count(control.begin(), control.end(), 0x87000000u), 3);
        EXPECT_EQ(csrLow(0x61000300) >> 16, 0xABCDu);
        EXPECT_EQ(ioc(4)->csr(0x68000F00) & 1u, 1u);
    }
}

// In a failure, the low bits of the detail name the lane: 0x20 in "tx low" is bit 5 for lane 5. In
// a success the summary marks the lane from bit 16 up, so lane 3 is bit 19, with bit 12 for TX or
// bit 13 for RX. The retry cases show their number in bits 7-4: 7 for the pair 3 and 7, and only
// the low digit 3 for 0x13.
TEST_F(Init, CfsWorkAround)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> setup;
        uint32_t w41, w0;
        int rc;
        uint32_t detailOrSummary;
    } const cases[] = {
        {"all in range", {}, 0, 0, 0, 0x20},
        {"tx low", {{"cfs", "tx", "5", "0x2ff"}}, 0, 0, -1, 0x87A00000u | 0x20},
        {"tx high updated", {{"cfs", "tx", "3", "0x400"}}, 0, 0, 0, 0x1000u | 1u << 19 | 0x20},
        {"rx high, bit 14, F clear", {{"cfs", "rx", "2", "0x500"}}, 0x4000, 0, 0, 0x2000u | 1u << 18 | 0x20},
        {"rx high, bit 14, F set", {{"cfs", "rx", "2", "0x500"}}, 0x4000, 1, -1, 0x87B10000u | 1u << 2},
        {"tx high, bit 13, F clear", {{"cfs", "tx", "6", "0x401"}}, 0x2000, 0, -1, 0x87A10000u | 1u << 6},
        {"retry numbers", {{"retry", "0", "3"}, {"retry", "9", "7"}}, 0, 0, 0, 1u << 16 | 1u << 25 | 0x70},
        {"retry above 15", {{"retry", "1", "0x13"}}, 0, 0, 0, 1u << 17 | 0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts all lanes back in range, as an earlier case may have moved one. The values differ
        // by lane, so the median taken later can be told apart from its neighbours.
        for (unsigned l = 0; l < 16; ++l) {
            ioc(4)->setCfs(true, l, static_cast<uint16_t>(0x350 + l));
            ioc(4)->setCfs(false, l, static_cast<uint16_t>(0x360 + l));
            ioc(4)->setRetry(l, 1);
        }
        for (auto a : c.setup) {
            a.insert(a.begin(), {"ioc", "4"});
            vchassis(a);
        }
        setDebugWord(41, c.w41);
        setDebugWord(0, c.w0);
        // Clears summary bits left by the case before.
        ioc(4)->setCsr(0x61000300, 0);
        const Result r = init();
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc < 0) {
            EXPECT_EQ(r.code, HAP_HW_UNEXP_STATE_UE);
            EXPECT_EQ(r.detail[0], c.detailOrSummary);
            EXPECT_EQ(r.errUnits, std::vector<int>{COMPO_IOC});
        } else {
            // The mask leaves out bits 11-8 and 3-0, and with them the 0xC00 of the SMMU step.
            EXPECT_EQ(csrLow(0x61000300) & 0xFFFFF0F0u, c.detailOrSummary);
        }
        // The lane is set to the TX lower median of the sixteen.
        if (std::string(c.name) == "tx high updated") {
            // Lane 3 read 0x400 instead of 0x353. Sorted, the sixteen values run 0x350, 0x351,
            // 0x352, 0x354 and so on, so the eighth is 0x358; with 0x353 still present it would
            // have been 0x357.
            EXPECT_EQ(ioc(4)->cfs(true, 3), 0x358u);
        }
    }
}

// Lanes 4 to 12 are too high, which leaves seven others. The eighth of the sorted sixteen is then
// itself 0x450 and cannot serve as a replacement. The error names lane 4, the lowest of the nine,
// and no lane is changed.
TEST_F(Init, NineHighLanesLeaveNoMedianToTake)
{
    for (unsigned l = 0; l < 9; ++l)
        ioc(4)->setCfs(true, l + 4, 0x450);
    const Result r = init();
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.detail[0], 0x87A10000u | 1u << 4);
    EXPECT_EQ(serdesRequests(0x887A), 0u);
    EXPECT_EQ(ioc(4)->cfs(true, 4), 0x450u);
}

// Each setup breaks one check, and the last byte of the detail tells which one stopped the run.
TEST_F(Init, FailingChecksNameTheirPlace)
{
    struct Case {
        const char* name;
        std::function<void(Init&)> setup;
        uint32_t code, detail;
    };
    const Case cases[] = {
        {"mode 4 answer differs",
         [](Init& t) {
             gen_ioc_info_t g = defaultGen();
             // The lanes still answer 5, so only the word for this pair of lanes disagrees.
             g.int_reg_setting_exp45[0] = 0x1;
             t.setGen(4, g);
         },
         HAP_HW_UNEXP_STATE_UE, 0x00BFFF05u},
        {"mode 5 answer differs",
         [](Init& t) {
             gen_ioc_info_t g = defaultGen();
             g.int_reg_setting_mode[0] = 0x80000005u;
             g.int_reg_setting_sernum[0] = 3;
             g.int_reg_setting_exp01[0] = 0x6;
             t.setGen(4, g);
         },
         HAP_HW_UNEXP_STATE_UE, 0x00BFFF06u},
        {"core status after the debug load",
         [](Init& t) {
             t.setDebugWord(40, 0x1);
             t.vchassis({"ioc", "4", "sts5", "0x8000"});
         },
         HAP_HW_UNEXP_STATE_UE, 0x00BFFF04u},
        {"SBus busy before the debug load",
         [](Init& t) {
             t.setDebugWord(40, 0x1);
             t.vchassis({"ioc", "4", "sbus", "stuck"});
         },
         HAP_HW_UNEXP_STATE_UE, 0x00BFFF02u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes everything a setup may have changed; otherwise an earlier check could stop the
        // run before the one under test.
        setGen(4, defaultGen());
        setDebugWord(40, 0);
        vchassis({"ioc", "4", "sts5", "0"});
        vchassis({"ioc", "4", "sbus", "ok"});
        c.setup(*this);
        ioc(4)->clearLog();
        const Result r = init();
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.detail[0], c.detail);
        EXPECT_EQ(r.errUnits, std::vector<int>{COMPO_IOC});
        if (c.detail == 0x00BFFF02u) {
            EXPECT_EQ(reads(4, 0x58), 100u);
        }
    }
}

// Word 40 bit 8 ends the initialisation after two register writes. The size check on the log
// covers reads too, so nothing else may touch the controller. Passing two nodes afterwards is
// refused with the unit error.
TEST_F(Init, PllSettingsOnlyAndUnitChecks)
{
    setDebugWord(40, 0x100);
    ASSERT_EQ(init().rc, 0);
    EXPECT_EQ(writes(4, 0x54), std::vector<uint64_t>{0x081F00005000003Full});
    EXPECT_EQ(writes(4, 0x53), std::vector<uint64_t>{0x0000000600BFBF00ull});
    EXPECT_EQ(ioc(4)->accesses().size(), 2u);
    unsigned d[4] = {};
    const Result two = run("CPUIOC_INIT", "", {}, d, nodePath(4) + "," + nodePath(5));
    EXPECT_EQ(two.rc, -1);
    EXPECT_EQ(two.code, HAP_ARG_UNIT_CEI);
    EXPECT_EQ(two.detail[0], 0x00BFFF00u);
}

} // namespace
} // namespace ioctest
