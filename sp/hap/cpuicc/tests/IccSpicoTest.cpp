// The SerDes micro-controller firmware start, by each method, its error
// rows and the free-run clock.

#include "IccFixture.h"

#include "model/Chassis.h"

namespace {

using namespace icctest;
using sp::sim::icc::SbusRing;


struct Target {
    unsigned dirOffset, rcv, clk, isSbus, isIcc, ring;
};
const Target kIccSbus{0x28, 0xFD, 2, 1, 1, 0x184};
const Target kIccSerdes{0x40, 0xFF, 0, 0, 1, 0x384};
const Target kPcieSerdes{0x48, 0xFF, 0, 0, 0, 0x385};

class IccSpico : public IccProduct {
protected:
    // A poll without a limit must make its 18 reads within its 60 s guard
    // on the system clock: the reads' real time (the simulator's own work,
    // which the scale does not shrink) counts a thousandfold at the usual
    // scale and would use the guard up on a loaded host.
    const char* timeScale() const override { return "10"; }

    // A word of the board controller's firmware store.
    uint32_t storeWord(unsigned w)
    {
        sp::sim::Chassis& c = vc_->model();
        constexpr uint32_t kBob = 0x3000000;
        c.writeReg(kBob + 0x144000, 1, w >> 11);
        const uint32_t v = c.readReg(kBob + 0x140000 + 4 * (w & 0x7FFu), 4);
        c.writeReg(kBob + 0x144000, 1, 0);
        return v;
    }
    // The setup record's words for CPUICCT_CALL "SPICO", with the ids of
    // the store's directory entry.
    std::vector<unsigned> setup(const Target& t, unsigned method, unsigned access = 0)
    {
        const uint32_t w0 = storeWord(t.dirOffset / 4), w1 = storeWord(t.dirOffset / 4 + 1);
        std::vector<unsigned> p{w0 >> 16, w0 & 0xFFFF, w1 >> 16, w1 & 0xFFFF, t.rcv, t.clk, t.isSbus, t.isIcc, 0,
                                method,  t.ring,      access};
        p.resize(64, 0);
        return p;
    }
    template <class F>
    auto ring(int r, F fn)
    {
        return port_->withRing(r, fn);
    }
    bool allRunning(int r)
    {
        return ring(r, [](SbusRing& x) { return x.allRunning(); });
    }
};

TEST_F(IccSpico, EveryMethodStartsBothInterconnectTargets)
{
    // Revision and build checks on, SPICO_STATE and core status too.
    setDebugWord(30, 0x78);
    for (unsigned method : {0u, 1u, 2u}) {
        for (const Target* t : {&kIccSbus, &kIccSerdes}) {
            unsigned d[4] = {};
            Result r = call("SPICO", setup(*t, method), d);
            ASSERT_EQ(r.rc, 0) << method << " " << t->ring << " " << std::hex << r.code << " " << r.errCode << " " << r.detail[0] << " "
                                << r.detail[1] << " " << r.detail[2] << "\n" << port_->describe();
        }
        EXPECT_TRUE(allRunning(sp::sim::icc::Icc)) << method;
        ring(sp::sim::icc::Icc, [](SbusRing& x) {
            EXPECT_TRUE(x.spico(0xFD).intact);
            EXPECT_EQ(x.spico(0xFD).imem.size(), 2493u);
            EXPECT_EQ(x.spico(0x1E).imem.size(), 8769u);
            EXPECT_EQ(x.reg(0xFE, 0x0A), 2u);
            return 0;
        });
    }
}

TEST_F(IccSpico, BuiltInImagesGoWordByWordOverTwi)
{
    port_->clearLog();
    unsigned d[4] = {};
    ASSERT_EQ(call("SPICO", setup(kIccSbus, 1), d).rc, 0);
    // Every word through the TWI slave, none through the mailbox.
    EXPECT_TRUE(writes(0xFD).empty());
    ring(sp::sim::icc::Icc, [](SbusRing& x) {
        EXPECT_EQ(x.spico(0xFD).imem.size(), 2493u);
        EXPECT_EQ(x.spico(0xFD).imem[1], 0x10450019u);
        return 0;
    });
}

TEST_F(IccSpico, NonInterconnectTargetWithCsrMethodSendsNoImage)
{
    // The PLL ring has no built-in image: the TWI modes reach the
    // interconnect ring, and the checks find no running firmware.
    Target pll{0x38, 0xFD, 1, 1, 0, 0x186};
    unsigned d[4] = {};
    Result r = call("SPICO", setup(pll, 2), d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_STATE_UE);
    EXPECT_EQ(r.detail[0], 1u);
    EXPECT_FALSE(port_->freeRunClock());
    EXPECT_TRUE(writes(0x89).empty());
    // By JTAG the board controller sends the stored image.
    ASSERT_EQ(call("SPICO", setup(pll, 0), d).rc, 0);
    EXPECT_TRUE(allRunning(sp::sim::icc::Pll));
}

TEST_F(IccSpico, InjectedErrorsGiveExactlyTheirDetailWords)
{
    setDebugWord(30, 0x78);
    const uint32_t p = 16 * 4 + 1;   // list position 9: receiver 0x1C
    struct Row {
        const Target* target;
        std::vector<std::string> inject;
        uint32_t code, d0, d1, d2;
    } rows[] = {
        {&kIccSbus, {"nostart", "icc", "0xFD"}, HAP_HW_UNEXP_STATE_UE, 0, 17, 0},
        {&kIccSbus, {"stuck", "icc", "0xFD", "2"}, HAP_HW_UNEXP_STATE_UE, 1, 17, 0},
        {&kIccSbus, {"corrupt", "icc", "0xFD", "100"}, HAP_HW_UNEXP_DATA_UE, 1, 0, 0},
        {&kIccSbus, {"stuck", "icc", "0xFD", "0"}, HAP_HW_UNEXP_STATE_UE, 6, 17, 0},
        {&kIccSbus, {"revision", "icc", "0xFD", "7"}, HAP_HW_UNEXP_DATA_UE, 2, 0x19, 7},
        {&kIccSbus, {"stuck", "icc", "0xFD", "1"}, HAP_HW_UNEXP_STATE_UE, 3, 17, 0},
        {&kIccSbus, {"build", "icc", "0xFD", "9"}, HAP_HW_UNEXP_DATA_UE, 3, 0x1045, 9},
        {&kIccSerdes, {"nostart", "icc", "0x1C"}, HAP_HW_UNEXP_STATE_UE, 16 * p + 4, 17, 0},
        {&kIccSerdes, {"stuck", "icc", "0x1C", "0x3C"}, HAP_HW_UNEXP_STATE_UE, 16 * p + 5, 17, 0},
        {&kIccSerdes, {"corrupt", "icc", "0x1C", "5"}, HAP_HW_UNEXP_DATA_UE, 16 * p + 4, 0, 0},
        {&kIccSerdes, {"stuck", "icc", "0x1C", "0"}, HAP_HW_UNEXP_STATE_UE, 16 * p + 6, 17, 0},
        {&kIccSerdes, {"revision", "icc", "0x1C", "3"}, HAP_HW_UNEXP_DATA_UE, 16 * p + 5, 0x1A, 3},
        {&kIccSerdes, {"stuck", "icc", "0x1C", "0x3F"}, HAP_HW_UNEXP_STATE_UE, 0, 0, 0},
        {&kIccSerdes, {"build", "icc", "0x1C", "4"}, HAP_HW_UNEXP_DATA_UE, 16 * p + 6, 0x2047, 4},
    };
    for (const Row& row : rows) {
        vchassis({"icc", "0", "clear", "icc"});
        std::vector<std::string> cmd{"icc", "0"};
        cmd.insert(cmd.end(), row.inject.begin(), row.inject.end());
        vchassis(cmd);
        unsigned d[4] = {};
        Result r = call("SPICO", setup(*row.target, 0), d);
        const std::string what = row.inject[0] + " " + row.inject[2] + (row.inject.size() > 3 ? " " + row.inject[3] : "");
        EXPECT_EQ(r.rc, -1) << what;
        EXPECT_EQ(r.code, row.code) << what << std::hex << " api " << r.errCode;
        std::vector<uint32_t> want(31, 0);
        want[0] = row.d0;
        want[1] = row.d1;
        want[2] = row.d2;
        EXPECT_EQ(r.detail, want) << what;
        ASSERT_EQ(r.errUnits.size(), 1u) << what;
    }
    // Debug word 28 bit 30: the same faults are no error.
    setDebugWord(28, 1u << 30);
    unsigned d[4] = {};
    EXPECT_EQ(call("SPICO", setup(kIccSerdes, 0), d).rc, 0);
}

TEST_F(IccSpico, WrongIdsCountOnlyForTheJtagMethod)
{
    setDebugWord(30, 0x30);
    vchassis({"icc", "0", "revision", "icc", "0xFD", "7"});
    unsigned d[4] = {};
    EXPECT_EQ(call("SPICO", setup(kIccSbus, 1), d).rc, 0);
    EXPECT_EQ(call("SPICO", setup(kIccSbus, 2), d).rc, 0);
    EXPECT_EQ(call("SPICO", setup(kIccSbus, 0), d).code, HAP_HW_UNEXP_DATA_UE);
    // Without the id checks the ring ends after its CRC check.
    setDebugWord(30, 0);
    EXPECT_EQ(call("SPICO", setup(kIccSbus, 0), d).rc, 0);
}

TEST_F(IccSpico, FreeRunClockIsSwitchedForTheCsrDownload)
{
    unsigned d[4] = {};
    // Off (the router cold, as at AC-on): reset asserted, clock on, reset
    // released; the clock off at the end. The words are written back as
    // read: the cold router's hold nothing else (no port clock runs).
    ASSERT_EQ(call("SPICO", setup(kIccSbus, 2), d).rc, 0);
    EXPECT_EQ(writes(0x88), (std::vector<uint64_t>{0x00000000u, 0x80000000u}));
    EXPECT_EQ(writes(0x89), (std::vector<uint64_t>{0x00800000u, 0x00000000u}));
    EXPECT_FALSE(port_->freeRunClock());

    // A later failure: the clock is switched off all the same, and the
    // failure stays the recorded error.
    vchassis({"icc", "0", "corrupt", "icc", "0xFD", "7"});
    Result r = call("SPICO", setup(kIccSbus, 2), d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(r.detail[0], 1u);
    EXPECT_FALSE(port_->freeRunClock());

    // Already running (the router powered on by its power-on entry): no
    // clock word is written, and it keeps running.
    loadShippedRouterData();
    routerPowerOn();
    ASSERT_EQ(call("SPICO", setup(kIccSbus, 2), d).rc, 0);
    EXPECT_TRUE(writes(0x88).empty());
    EXPECT_TRUE(writes(0x89).empty());
    EXPECT_TRUE(port_->freeRunClock());
}

TEST_F(IccSpico, PollsEndAfterSeventeenReadsOrTheLongGuard)
{
    unsigned d[4] = {};
    ring(sp::sim::icc::Icc, [](SbusRing& x) {
        x.busyReads = 16;   // the 17th read answers
        return 0;
    });
    EXPECT_EQ(call("SPICO", setup(kIccSbus, 2), d).rc, 0);
    ring(sp::sim::icc::Icc, [](SbusRing& x) {
        x.busyReads = 17;
        return 0;
    });
    Result r = call("SPICO", setup(kIccSbus, 2), d);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_STATE_UE);
    EXPECT_EQ(r.detail[1], 17u);
    // No limit: the poll goes on past 17 reads.
    setDebugWord(31, 1);
    EXPECT_EQ(call("SPICO", setup(kIccSbus, 2), d).rc, 0);
    // ... and a status that never comes ends on the guard.
    vchassis({"icc", "0", "stuck", "icc", "0xFD", "2"});
    Result g = call("SPICO", setup(kIccSbus, 2), d);
    EXPECT_EQ(g.code, HAP_HW_UNEXP_STATE_UE);
    EXPECT_EQ(g.detail[0], 1u);
}

TEST_F(IccSpico, PcieSerdesStartEndsWithTheStatusEntry)
{
    unsigned d[4] = {};
    ASSERT_EQ(call("SPICO", setup(kPcieSerdes, 0, 2), d).rc, 0);
    EXPECT_TRUE(ring(sp::sim::icc::Pcie, [](SbusRing& x) {
        bool all = true;
        for (uint8_t s : x.serdes())
            all = all && x.spico(s).running;
        return all;
    }));
    // A SerDes that does not start: the status entry fails, and so does
    // the start under automatic return; without it the start goes on.
    vchassis({"icc", "0", "nostart", "pcie", "5"});
    Result r = call("SPICO", setup(kPcieSerdes, 0, 2), d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_STATE_UE);
    std::vector<unsigned> p = setup(kPcieSerdes, 0, 2);
    p[63] = 1;
    EXPECT_EQ(call("SPICO", p, d).rc, 0);
}

} // namespace
