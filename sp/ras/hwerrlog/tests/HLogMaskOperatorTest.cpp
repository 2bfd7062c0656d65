/*
 * Drives the mask operator, the job manager's mask opening, the unit checks and the analyzer's
 * ranking, and compares what they leave behind with fixed tables. The mask tests share one
 * pattern: set the enable registers of the 25 channels to a known start, make one call, then read
 * the registers back through the fixture. Units are one-based in the operator and analyzer calls
 * but zero-based in the registers, so unit 5 is node 4, and two nodes share one CMU controller.
 * Job tests depend on order, because a mask held back by a running job opens when that job is
 * ended.
 */
#include "ras/hwerrlog/HLogAnalyzer.h"
#include "ras/hwerrlog/HLogMaskOperator.h"
#include "HLogChassis.h"
#include "HLogTestSupport.h"
#include "ras/hwerrlog/HLogUnitCheck.h"

#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "sbcfd/SbcFd.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <map>
#include <memory>

namespace {

using sp::hardlog::HLogMaskOperator;
using sp::sysobj::Component;

using hlog_test::kBobcCh;
using hlog_test::kCmucCh;
using hlog_test::kEnable;

using hlog_test::HLogChassis;

// Each mode sets its own mix of the bits 0x100 and 0x200 on the node, on the CMU controller at
// index node / 2, or on both. Mode 1 on node 5 from 0x300 leaves 0x200 on the node and 0x100 on
// controller 5 / 2 = 2.
TEST_F(HLogChassis, NodeMaskModesReachTheEnableRegisters)
{
    struct Case {
        unsigned node;
        int mode;
        // Modes that take bits away start from 0x300 and those that add bits start from 0; from
        // the opposite start a mode that did nothing could look right.
        uint32_t start;
        int rc;
        // Channels not listed must still hold the start value, so an empty map means that the call
        // wrote nothing.
        std::map<int, uint32_t> changed; // channel -> enable bits after
    } cases[] = {
        {3, 0, 0, 0, {{3, 0x300}}},
        {5, 1, 0x300, 0, {{5, 0x200}, {kCmucCh + 2, 0x100}}},
        {4, 2, 0, 0, {{4, 0x200}, {kCmucCh + 2, 0x200}}},
        {5, 3, 0x300, 0, {{5, 0x200}}},
        {7, 4, 0, 0, {{7, 0x300}}},
        {4, 5, 0, 0, {{4, 0x200}, {5, 0x200}, {kCmucCh + 2, 0x200}}},
        {6, 6, 0, 0, {{6, 0x200}}},
        // No node after node 15, no node of unit 17: refused, nothing touched.
        {15, 5, 0, -5, {}},
        {16, 0, 0, -5, {}},
        {17, 0, 0, -5, {}},
        {2, 7, 0, -5, {}},
        {2, -1, 0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.node << " mode " << c.mode);
        // Every case resets all channels first, otherwise bits opened by an earlier case would be
        // taken for its own.
        setEnables(c.start);
        EXPECT_EQ(zqpdklib_setNodeASMask(c.node, c.mode), c.rc);
        for (int ch = 0; ch < 25; ++ch) {
            auto it = c.changed.find(ch);
            EXPECT_EQ(enable(ch), it == c.changed.end() ? c.start : it->second) << "channel " << ch;
        }
    }
}

// Mode 4 returns 0 even when it leaves the node closed, so a caller can't tell from the result
// whether the mask was opened; the test reads the register instead.
TEST_F(HLogChassis, ModeFourLeavesANodeUnderAnExclusiveJob)
{
    setEnables(0);
    ASSERT_EQ(Job_CheckRegist(JOB_UNIT_NODE(2), JOB_CODE_HLOG, 0, nullptr, "/var/TestHLogQ", -1, 0, 0,
                              JOB_UNIT_NODE(2), JOB_FLAG_EXCLUSIVE),
              0);
    // The registered job announces itself on the queue, and that message is the source of the job
    // id needed by Job_EndNotice below.
    MsgPkt_T* pkt = new MsgPkt_T;
    ASSERT_EQ(GetMsg(pkt, "/var/TestHLogQ", WAIT_NONE, 0), 0);
    job_record_t job;
    // The record is copied out before the packet is deleted, since job.id is still used at the end
    // of the test.
    memcpy(&job, pkt->Data, sizeof job);
    delete pkt;
    EXPECT_EQ(zqpdklib_setNodeASMask(2, 4), 0);
    EXPECT_EQ(enable(2), 0u);
    // Other modes are not held back; once the job ends mode 4 opens too.
    EXPECT_EQ(zqpdklib_setNodeASMask(2, 6), 0);
    EXPECT_EQ(enable(2), 0x200u);
    ASSERT_EQ(Job_EndNotice(job.id, JOB_END_OK), JOB_END_OK);
    EXPECT_EQ(zqpdklib_setNodeASMask(2, 4), 0);
    EXPECT_EQ(enable(2), 0x300u);
}

// The job manager's deferred reopening, on the chassis' enable registers.
TEST_F(HLogChassis, MaskOpenWaitsForTheLastJobInTheWay)
{
    setEnables(0);
    // The job has to be running before the mask open is requested; it is what makes the call
    // choose the second record now and keep the first for later.
    const uint32_t reset = runningJob(JOB_UNIT_NODE(3), 0x0103);
    mbc_as_intr a{}, b{};
    a.intr.fmt = b.intr.fmt = MBC_BOARD_FMT;
    // Distinct words in the two records show which one reached the register: 0x200 can come only
    // from b and 0x300 only from a.
    a.intr.u.quorva.node[3] = 0x300;
    b.intr.u.quorva.node[3] = 0x200;
    ASSERT_EQ(Job_CheckMaskOpen(&a, &b, JOB_UNIT_NODE(3) | JOB_UNIT_ROUTER(3), 0x7c00, 0, 0), 0);
    EXPECT_EQ(enable(3), 0x200u) << "the second record while the reset runs";
    ASSERT_EQ(Job_EndNotice(reset, JOB_END_OK), JOB_END_OK);
    EXPECT_EQ(enable(3), 0x300u) << "the first once it ended";

    const uint32_t poff = runningJob(JOB_UNIT_BOBC, 0x0102);
    // A second job on an unrelated node proves that the wait is tied to the unit and does not end
    // with just any job.
    const uint32_t other = runningJob(JOB_UNIT_NODE(9), 0x0101);
    mbc_as_intr all{};
    all.intr.fmt = MBC_BOARD_FMT;
    all.intr.u.quorva.bobc = 0x300;
    all.intr.u.quorva.node[5] = 0x300;
    // Node 6 has a word in the record but no bit in the set passed below, so its register must
    // stay 0: the set decides, not the record.
    all.intr.u.quorva.node[6] = 0x300; // not in the set
    all.intr.u.quorva.node[7] = 0x100;
    all.intr.u.quorva.cmuc[2] = 0x200;
    // The units free at once open together, each with its own word; the
    // one in the way waits.
    ASSERT_EQ(Job_CheckAllMaskOpen(&all, (1u << 16) | (1u << 5) | (1u << 7) | (1u << (17 + 2))), 0);
    EXPECT_EQ(enable(5), 0x300u);
    EXPECT_EQ(enable(7), 0x100u);
    EXPECT_EQ(enable(kCmucCh + 2), 0x200u);
    EXPECT_EQ(enable(6), 0u);
    EXPECT_EQ(enable(kBobcCh), 0u);
    ASSERT_EQ(Job_EndNotice(other, JOB_END_OK), JOB_END_OK);
    EXPECT_EQ(enable(kBobcCh), 0u) << "a job elsewhere ended";
    ASSERT_EQ(Job_EndNotice(poff, JOB_END_OK), JOB_END_OK);
    EXPECT_EQ(enable(kBobcCh), 0x300u);
    // A missing first record is refused with -1 before any question of jobs arises.
    EXPECT_EQ(Job_CheckMaskOpen(nullptr, &b, 0, 0, 0, 0), -1);
}

// Covers both directions of the operator: words put in by setTargetMask and fetched with getMask,
// and words read from the registers by execIOCTL.
TEST_F(HLogChassis, RecordWordsAndRegisterReadBack)
{
    HLogMaskOperator op;
    mbc_as_intr rec;
    ASSERT_EQ(op.getMask(&rec), 0);
    EXPECT_EQ(rec.intr.fmt, MBC_BOARD_FMT);
    // Kinds run from 0 to 2 here. Kind 1 takes units 1 to 16, so unit 17 is refused, while for
    // kind 0 unit 17 is the BOBC.
    EXPECT_EQ(op.setTargetMask(3, 5, 0x300), -5);
    EXPECT_EQ(op.setTargetMask(1, 17, 0x300), -5);
    EXPECT_EQ(op.setTargetMask(1, 5, 0x100), 0);
    // For kind 2 the unit names a node, and its controller is (5 - 1) / 2 = 2, which is why the
    // word turns up in cmuc[2].
    EXPECT_EQ(op.setTargetMask(2, 5, 0x200), 0);
    EXPECT_EQ(op.setTargetMask(0, 17, 0x300), 0);
    ASSERT_EQ(op.getMask(&rec), 0);
    EXPECT_EQ(rec.intr.u.quorva.node[4], 0x100u);
    EXPECT_EQ(rec.intr.u.quorva.cmuc[2], 0x200u);
    EXPECT_EQ(rec.intr.u.quorva.bobc, 0x300u);
    EXPECT_EQ(op.execIOCTL(global_sbcfd_as, 9), -5);

    for (int ch = 0; ch < 25; ++ch) {
        // Neighbouring channels get different values, 0x100 on even and 0x300 on odd ones, so a
        // read that is off by one channel shows up.
        vc_->model().controller(ch).plainWrite(kEnable, 4, ch % 2 ? 0x300 : 0x100);
    }
    HLogMaskOperator reader;
    ASSERT_EQ(reader.execIOCTL(global_sbcfd_as, 4), 0);
    ASSERT_EQ(reader.getMask(&rec), 0);
    for (int n = 0; n < 16; ++n) {
        // Only the two enable bits are compared; the rest of the word is not part of this check.
        EXPECT_EQ(rec.intr.u.quorva.node[n] & 0x300, n % 2 ? 0x300u : 0x100u) << n;
    }
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(rec.intr.u.quorva.cmuc[c] & 0x300, (kCmucCh + c) % 2 ? 0x300u : 0x100u) << c;
    }
    EXPECT_EQ(rec.intr.u.quorva.bobc & 0x300, 0x100u);

    setEnables(0);
    HLogMaskOperator all;
    // From closed registers reOpenMask raises 0x200 alone on each channel; 0x100 stays off.
    EXPECT_EQ(all.reOpenMask(), 0);
    for (int ch = 0; ch < 25; ++ch) {
        EXPECT_EQ(enable(ch), 0x200u) << ch;
    }
    EXPECT_FALSE(all.busy());
}

// With the hold set, afterInterrupt still reports 0, so only the register shows that the enables
// were left alone.
TEST_F(HLogChassis, AfterInterruptHonoursTheDebugHold)
{
    setEnables(0);
    setDebugWord(4, 2);
    HLogMaskOperator held;
    EXPECT_EQ(held.afterInterrupt(0, 17, 0x300), 0);
    EXPECT_EQ(enable(kBobcCh), 0u) << "the debug hold keeps the enables closed";

    setDebugWord(4, 0);
    HLogMaskOperator op;
    EXPECT_EQ(op.afterInterrupt(2, 6, 0x200), 0);
    EXPECT_EQ(enable(kCmucCh + 2), 0x200u);
    // Unit 18 lies above the node range and unit 0 below it, as units count from 1.
    EXPECT_EQ(op.afterInterrupt(1, 18, 0x300), -5);
    EXPECT_EQ(op.afterInterrupt(1, 0, 0x300), -5);
    EXPECT_FALSE(op.busy());
}

// The steps build on each other: outage bits and the job set in one step remain in place for the
// checks that follow.
TEST_F(HLogChassis, UnitChecks)
{
    setCommon(COMPO_BIOU, 0, 0x80000000u, 0);
    EXPECT_FALSE(checkHLogReady());
    // Readiness needs 0x40000000 besides 0x80000000, which alone was not enough above.
    setCommon(COMPO_BIOU, 0, 0xC0000000u, 0);
    EXPECT_TRUE(checkHLogReady());

    setDebugWord(0, 0x5);
    EXPECT_TRUE(checkDebugFlag(0, 0x4));
    EXPECT_FALSE(checkDebugFlag(0, 0x2));
    // Index 64 answers false even with every flag bit asked for.
    EXPECT_FALSE(checkDebugFlag(64, 0xFFFFFFFF));

    // Kind 5 is reported as an outage although none was set, so an unknown kind errs towards
    // holding back.
    EXPECT_EQ(checkEmergencyOutage(5, 3), 1u);
    EXPECT_EQ(checkEmergencyOutage(1, 3), 0u);
    setCommon(COMPO_NODE, 2, 0x80000000u, 1);
    // Node 2 is unit 3, hence the change from 0 to 1 for the same arguments.
    EXPECT_EQ(checkEmergencyOutage(1, 3), 1u);
    setCommon(COMPO_CMUC, 1, 0x80000000u, 1);
    EXPECT_EQ(checkEmergencyOutage(2, 4), 1u) << "CMU controller of node 3";
    // Unit 2 belongs to controller (2 - 1) / 2 = 0, which has no outage set; unit 4 belongs to
    // controller 1, which has.
    EXPECT_EQ(checkEmergencyOutage(2, 2), 0u);

    // Jobs in the way, by kind.
    EXPECT_EQ(checkCurrentJobOnGoing(3, 17), 0u);
    // The job sits on router 9, so unit 10 is affected for kinds 1 and 4, whereas kind 3 reports
    // it for unit 17 as well.
    ASSERT_EQ(Job_Regist(JOB_UNIT_ROUTER(9), 0x8200, 0, nullptr, "/var/TestHLogQ", -1), 0);
    struct Case {
        int kind, unit;
        unsigned want;
    } cases[] = {
        {3, 17, 1}, {1, 10, 1}, {1, 9, 0}, {2, 10, 0}, {0, 10, 0}, {4, 10, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkCurrentJobOnGoing(c.kind, c.unit), c.want) << c.kind << " " << c.unit;
    }
    // The analysis may not register its own error while such a job runs.
    EXPECT_EQ(registHLogError("BFW_HL_BOBC_E"), -1);
}

// The analyzer's choice among the RAS codes of the chassis' ERAS data,
// with error levels from the message catalog.
TEST_F(HLogChassis, AnalyzerRanksTheUnitsCodes)
{
    hlog_test::installGenerated(root_);
    hlog_test::inChild([] {
        using namespace sp::hardlog;
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
        // Unit 3 is not unit 5, so flag 2 picks the second code here and the first one with dm5
        // below.
        HLogDataManager dm(1, 3, 1);
        HLogAnalyzer an(&dm);

        std::string code;
        EXPECT_EQ(an.getRASCode({16, 31, 3, 1}, code, 0), 0);
        EXPECT_EQ(code, "BFW_HL_NODE_E");
        // Several codes: the first, or with flag 2 the second off unit 5.
        EXPECT_EQ(an.getRASCode({16, 30, 3, 1}, code, 0), 0);
        EXPECT_EQ(code, "BFW_MEM_UE");
        EXPECT_EQ(an.getRASCode({16, 30, 3, 1}, code, 2), 0);
        EXPECT_EQ(code, "BFW_MEM_CE");
        HLogDataManager dm5(1, 5, 1);
        HLogAnalyzer an5(&dm5);
        EXPECT_EQ(an5.getRASCode({16, 30, 3, 1}, code, 2), 0);
        EXPECT_EQ(code, "BFW_MEM_UE");
        // A failed lookup must leave the caller's string as it was, which a preset text makes
        // visible.
        code = "kept";
        EXPECT_EQ(an.getRASCode({16, 28, 3, 1}, code, 0), -2) << "no codes for the bit";
        EXPECT_EQ(code, "kept");
        // A physical port is looked up by its logical number (identity in
        // the default tree): register 40 - p.
        EXPECT_EQ(an.getRASCode({32, 31, 3, 1}, code, 0), 0);
        EXPECT_EQ(code, "BFW_RTR_PORT_E");

        // Top code: error level first, then priority, category, bit.
        EXPECT_EQ(an.getPriority({17, 31, 3, 1}, "BFW_HL_NODE_HIS"), 0);
        EXPECT_EQ(an.topRASCode(), "BFW_HL_NODE_HIS") << "the first candidate is taken";
        EXPECT_EQ(an.getPriority({16, 31, 3, 1}, "BFW_HL_NODE_E"), 0);
        EXPECT_EQ(an.topRASCode(), "BFW_HL_NODE_E") << "higher error level";
        EXPECT_EQ(an.getPriority({16, 30, 3, 1}, "BFW_MEM_UE"), 0);
        EXPECT_EQ(an.topRASCode(), "BFW_MEM_UE") << "same level, higher priority";
        EXPECT_EQ(an.getPriority({16, 31, 3, 1}, "BFW_HL_NODE_E"), 0);
        EXPECT_EQ(an.topRASCode(), "BFW_MEM_UE") << "lower priority does not displace";

        // Same level and unit information: the higher bit wins, in either order.
        HLogAnalyzer bits(&dm);
        // The same pair is offered in both orders: here the second offer must lose, below it must
        // win.
        bits.getPriority({9, 20, 3, 1}, "BFW_HL_NODE_E");
        bits.getPriority({9, 3, 3, 1}, "BFW_HL_NODE_E");
        EXPECT_EQ(bits.topAS().bitNo, 20);
        HLogAnalyzer bits2(&dm);
        bits2.getPriority({9, 3, 3, 1}, "BFW_HL_NODE_E");
        bits2.getPriority({9, 20, 3, 1}, "BFW_HL_NODE_E");
        EXPECT_EQ(bits2.topAS().bitNo, 20);

        // Ports: levels 3, 1, 2, 4 in that order leave 4, 3, 2.
        HLogAnalyzer ports(&dm);
        // Registers 31 to 34 go to a list of three port codes sorted by error level. The last
        // offer has the highest level and takes the first place, which pushes out the lowest,
        // BFW_HL_NODE_HIS.
        const struct {
            eras_info_t node;
            const char* code;
        } offers[] = {
            {{31, 31, 3, 1}, "BFW_PSU_FAIL"},   // 0x1000
            {{32, 31, 3, 1}, "BFW_HL_NODE_HIS"}, // 0x0200
            {{33, 31, 3, 1}, "BFW_RTR_PORT_E"}, // 0x0400
            {{34, 31, 3, 1}, "BFW_MEM_UE"},     // 0x4000
        };
        for (const auto& o : offers) {
            EXPECT_EQ(ports.getPriority(o.node, o.code), 0);
        }
        EXPECT_EQ(ports.portRASCodes(), (std::vector<std::string>{"BFW_MEM_UE", "BFW_PSU_FAIL", "BFW_RTR_PORT_E"}));
        // portAS uses the same order as portRASCodes, so index 0 is register 34, the source of
        // BFW_MEM_UE.
        EXPECT_EQ(ports.portAS(0).regNo, 34);
        EXPECT_EQ(ports.portAS(1).regNo, 31);
        EXPECT_EQ(ports.portAS(2).regNo, 33);
        EXPECT_TRUE(ports.topRASCode().empty()) << "ports never take the top code";
        // The last argument selects the list: 1 is the port list, where a code already held is
        // accepted but not added again, and 2 is refused.
        EXPECT_EQ(ports.setTopAS({31, 31, 3, 1}, "BFW_PSU_FAIL", 1), 0);
        EXPECT_EQ(ports.portRASCodes().size(), 3u) << "every code once";
        EXPECT_EQ(ports.setTopAS({31, 31, 3, 1}, "X", 2), -5);

        // Factory mode off: nothing changes, even an empty code.
        std::string empty;
        EXPECT_EQ(an.changeFactoryMode({0, 30, 3, 1}, empty, 0), 0);
        EXPECT_TRUE(empty.empty());
    });
}

} // namespace
