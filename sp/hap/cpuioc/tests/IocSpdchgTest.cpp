// PCIe link speed change handling against the simulated root port and the
// node's PCIe switch (its SMBus block mode, as after its initialisation).

#include "IocFixture.h"

#include "model/Chassis.h"
#include "model/pciesw/PcieSwModel.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"

namespace ioctest {
namespace {

// Outcome bits expected in d[0]. They are ORed onto what is left of the status word passed in:
// status 0x08000001 on a link that is already right gives 0x00100001.
constexpr uint32_t kAlready = 0x00100000u, kRetrained = 0x00200000u, kNotified = 0x00400000u,
                   kStillWrong = 0x00800000u;
// The controller's base plus the same offset LOCAL_POLLING.cpp writes. Node 4 owns bit 0x10 of
// this byte, so reading 0 after a call shows that its polling was released again.
constexpr uint32_t kPollingStop = 0x3000000 + 0x110018;

// Runs the speed change entry on node 4 and judges it from three sides: the two result words, the
// register accesses logged by the I/O controller and the switch, and the waits requested from the
// simulated clock.
class Spdchg : public IocProduct {
protected:
    void SetUp() override
    {
        IocProduct::SetUp();
        vchassis({"ioc", "4", "switch", "smbus"});
        sw()->clearWrites();
        // The switch and the root port start with different masks, 0x2000 and 0x3000, so a restore
        // that mixed up the two ends would be caught.
        sw()->setReg(0, 0xFC8, 0x00002000u);   // switch AER correctable mask
        sw()->setReg(0, 0xFC4, 0x00000041u);   // and status
        rootPort()->set32(0x114, 0x00003000u);  // root port's correctable mask
        // Has to come last, so that waits() counts just what the call under test asks for.
        sp::platform::clock::clearRequestedWaits();
    }
    sp::sim::pciesw::Switch* sw() { return sp::sim::pciesw::of(vc_->model())->node(4)->sw.get(); }
    sp::sim::pciesw::Function* rootPort() { return sp::sim::pciesw::of(vc_->model())->node(4)->pesmu->function(0); }
    // The entry fills up to two words, so d must have room for both: the outcome, then the link
    // word.
    Result spdchg(unsigned count, unsigned status, unsigned* d)
    {
        return run("CPUIOC_SPDCHG", "", {count, status}, d, nodePath(4));
    }
    // Link status reads of the root port.
    size_t linkReads()
    {
        size_t n = 0;
        uint64_t addr = 0;
        for (const auto& a : ioc(4)->accesses()) {
            // A register access takes two steps: the address goes into 0x20, the data then passes
            // through 0x40. The loop remembers the latest address and counts a data read if that
            // address, cut to its low 40 bits, is the root port's link register.
            if (!a.read && a.reg == 0x20)
                addr = a.value;
            n += a.read && a.reg == 0x40 && (addr & 0xFFFFFFFFFFull) == 0x30000080u;
        }
        return n;
    }
    size_t switchWrites() { return sw()->writes().size(); }
};

TEST_F(Spdchg, LinkAlreadyRightNeedsOnlyTheIdentificationAndOneRead)
{
    // The 0xDEAD preset tells a second word that was written from one that was left alone.
    unsigned d[2] = {0, 0xDEAD};
    ASSERT_EQ(spdchg(1, 0x08000001u, d).rc, 0);
    EXPECT_EQ(d[0], kAlready | 1u);   // bit 27 of the status word dropped
    // The upper half is the PCIe link status: 0x0103 means speed code 3 (8 GT/s) in the low four
    // bits and width 0x10, sixteen lanes, in the six bits above.
    EXPECT_EQ(d[1], 0x01030000u);
    EXPECT_EQ(linkReads(), 1u);
    EXPECT_EQ(switchWrites(), 0u);
    EXPECT_EQ(vc_->model().readReg(kPollingStop, 1), 0u);
    EXPECT_EQ(waits(5), 2u);   // polling stop and restart
}

TEST_F(Spdchg, DegradedLinkIsRetrainedWithTheCorrectableErrorsMaskedAndRestored)
{
    // Eight lanes where this switch calls for sixteen, which makes the link count as degraded
    // although its speed is right.
    vchassis({"ioc", "4", "link", "8", "3"});
    // Replaces the control half of the word and keeps the status half. 0xC00 sets the two
    // bandwidth notification enables, which the check further down expects to find set again.
    ioc(4)->setCsr(0x30000080, (ioc(4)->csr(0x30000080) & ~0xFFFFull) | 0xC00u);
    unsigned d[2] = {};
    ASSERT_EQ(spdchg(3, 0, d).rc, 0);
    EXPECT_EQ(d[0], kRetrained);
    EXPECT_EQ(d[1] & 0x03FF0000u, 0x01030000u);
    // Notifications on again, bandwidth status cleared.
    EXPECT_EQ(ioc(4)->csr(0x30000080) & 0xC0000C20u, 0xC00u);
    // Both ends masked all correctable errors during the retrain, then got their masks back.
    std::vector<uint32_t> masks;
    for (const auto& w : sw()->writes())
        if (w.offset == 0xFC8)
            masks.push_back(w.value);
    // The order counts as well as the values: all ones must be written before the saved mask.
    EXPECT_EQ(masks, (std::vector<uint32_t>{0xFFFFFFFFu, 0x00002000u}));
    EXPECT_EQ(sw()->reg(0, 0xFC4), 0x41u);
    EXPECT_EQ(rootPort()->read32(0x114), 0x3000u);
    // One wait of 30 follows the retrain. The link is right at the first look after it, so no
    // polling wait of 100 is spent.
    EXPECT_EQ(waits(30), 1u);
    EXPECT_EQ(waits(100), 0u);
    EXPECT_EQ(vc_->model().readReg(kPollingStop, 1), 0u);
}

// Counts 1 to 3 retrain a wrong link in the other tests. Count 4 gives up: both notification
// enables go off, the link keeps its eight lanes and the second result word is not written.
TEST_F(Spdchg, FourthCallOnlySwitchesTheNotificationsOff)
{
    vchassis({"ioc", "4", "link", "8", "3"});
    ioc(4)->setCsr(0x30000080, (ioc(4)->csr(0x30000080) & ~0xFFFFull) | 0xC00u);
    unsigned d[2] = {0, 0xDEAD};
    ASSERT_EQ(spdchg(4, 0, d).rc, 0);
    EXPECT_EQ(d[0], kNotified);
    EXPECT_EQ(d[1], 0xDEADu);
    EXPECT_EQ(ioc(4)->csr(0x30000080) & 0xC00u, 0u);
    EXPECT_EQ(ioc(4)->csr(0x30000080) & 0x03FF0000u, 0x00830000u);   // not retrained
    EXPECT_EQ(switchWrites(), 0u);
}

TEST_F(Spdchg, LinkThatStaysWrongIsReportedAfterThePolls)
{
    // Debug word 40 sets the patience. With 0 the link is read 11 times with 10 waits between,
    // with bit 31 set twice with one wait. Three more reads come from the first look and the two
    // updates, so the totals are 14 and 5.
    struct Case {
        uint32_t w40;
        size_t reads, longWaits;
    } cases[] = {{0, 11, 10}, {0x80000000u, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w40);
        setDebugWord(40, c.w40);
        vchassis({"ioc", "4", "link", "8", "3"});
        vchassis({"ioc", "4", "retrain", "fail"});
        // Both logs are cumulative, so without clearing them the second case would also count the
        // first one's reads and waits.
        ioc(4)->clearLog();
        sp::platform::clock::clearRequestedWaits();
        unsigned d[2] = {};
        ASSERT_EQ(spdchg(2, 0, d).rc, 0);
        EXPECT_EQ(d[0], kStillWrong);
        EXPECT_EQ(linkReads(), 3 + c.reads);   // the first read and the two read-modify-writes
        EXPECT_EQ(waits(100), c.longWaits);
        // The switch's mask has to come back even when the retrain does not help.
        EXPECT_EQ(sw()->reg(0, 0xFC8), 0x2000u);
    }
    // At 2.5 GT/s expected, a retrain to 8 GT/s is still wrong; one to 2.5 GT/s is right.
    vchassis({"ioc", "4", "retrain", "ok"});
    // Relies on debug word 40 still holding 0x80000000 from the last case. Without it, sixteen
    // lanes at speed code 1 would count as wrong.
    vchassis({"ioc", "4", "train", "16", "1"});
    unsigned d[2] = {};
    ASSERT_EQ(spdchg(1, 0, d).rc, 0);
    EXPECT_EQ(d[0], kRetrained);
}

TEST_F(Spdchg, ExpectedWidthFollowsTheSwitchIdentification)
{
    // Identification 0x8716 calls for eight lanes and 0x8717 for sixteen. A link wider than
    // expected is wrong too, so the third case retrains from sixteen down to eight.
    struct Case {
        uint32_t id;
        unsigned width;
        uint32_t result;
    } cases[] = {{0x87160000u, 8, kAlready}, {0x87170000u, 8, kRetrained}, {0x87160000u, 16, kRetrained}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        sw()->setReg(0, 0, c.id);
        vchassis({"ioc", "4", "link", std::to_string(c.width), "3"});
        // Sets the width the next training reaches to the expected one, so the retrained cases end
        // well and do not run into the polls.
        vchassis({"ioc", "4", "train", c.id == 0x87160000u ? "8" : "16", "3"});
        unsigned d[2] = {};
        ASSERT_EQ(spdchg(1, 0, d).rc, 0);
        EXPECT_EQ(d[0], c.result);
    }
}

TEST_F(Spdchg, FailedSwitchAccessRestartsThePollingAndNamesTheSwitch)
{
    vchassis({"ioc", "4", "link", "8", "3"});
    // The identification read fails; then the mask sequence.
    for (const char* k : {"1", "3"}) {
        SCOPED_TRACE(k);
        vchassis({"pciesw", "4", "nak", k});
        sp::platform::clock::clearRequestedWaits();
        unsigned d[2] = {};
        const Result r = spdchg(1, 0x08000000u, d);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x4020000u);
        EXPECT_EQ(r.detail[0], 0u);
        const int swType = sp::sysobj::TreePath(nodePath(4) + "/PCIESW#0").getComponent()->getType();
        ASSERT_FALSE(r.errUnits.empty());
        EXPECT_EQ(r.errUnits.back(), swType);
        EXPECT_EQ(d[0], 0u);
        // The failure path has to release the polling as well, or the board controller would stay
        // off this switch after the call.
        EXPECT_EQ(vc_->model().readReg(kPollingStop, 1), 0u);
        EXPECT_EQ(waits(5), 2u);
        vchassis({"pciesw", "4", "nak", "0"});
    }
    // Debug word 1 bit 0: no switch access, no polling stop, all IOC steps.
    setDebugWord(1, 1);
    vchassis({"pciesw", "4", "nak", "100"});
    sp::platform::clock::clearRequestedWaits();
    unsigned d[2] = {};
    ASSERT_EQ(spdchg(1, 0, d).rc, 0);
    EXPECT_EQ(d[0], kRetrained);
    EXPECT_EQ(waits(5), 0u);
    vchassis({"pciesw", "4", "nak", "0"});
}

} // namespace
} // namespace ioctest
