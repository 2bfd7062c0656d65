// The register collector's steps on the engine and the board controller
// model: from a unit's alarm-status group words down to the error-cause
// registers, the RCB freeze, and the release afterwards.

#include "HLogChassis.h"
#include "HLogTestSupport.h"
#include "ras/hwerrlog/HLogCollector.h"

#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"
#include "sptrace/sptrace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace sp::hardlog;
using hlog_test::fam;
using hlog_test::hapRec;
using hlog_test::HLogChassis;
using hlog_test::inChild;
using hlog_test::treeRec;

constexpr uint32_t kAsgm = 0x100104, kSbchWord = 0x100120, kFreeze = 0x10011C;
constexpr uint32_t kEras31 = 0x100140, kErasm31 = 0x100144;

using Items = std::vector<std::pair<int, uint32_t>>;
Items stepItems(std::queue<register_data_t> q)
{
    Items out;
    for (; !q.empty(); q.pop()) {
        out.emplace_back(q.front().slot, q.front().value);
    }
    return out;
}

// A node's tree (group 1) and, for the CMU controller (group 2), the two
// node-side registers below its group words:
//   group word bit 8 -> ERPAS 4 (the controller's ASG), bit 9 -> ERPAS 5
//   (the channel block's summary word); ERPAS 4 bit 31 -> ERAS 8 (ASG
//   again), bit 30 -> ERAS 9 (no HAP); ERPAS 5 bits 30 and 24 -> ERAS 10
//   (the channel word), whose bit 31 is an interconnect unit;
//   ERAS 8 bit 31 -> error-cause register 16 (ERAS group 31), bit 30 -> 17.
class HLogCollectSteps : public HLogChassis {
protected:
    void install(const std::string& freezeHap = "SBC_NODE_CTL_RC_FREEZE")
    {
        hlog_test::installGenerated(root_);
        // An earlier child's engine left its plug-in link.
        std::filesystem::remove(root_.path("/sp/lib/libzq_hap_SBC.so"));
        std::string tree;
        for (uint8_t g : {1, 2}) {
            tree += treeRec({0, 8, 0, g}, fam(0, 0, 4, 0, 0, g, 0)) + treeRec({0, 9, 0, g}, fam(0, 0, 5, 0, 0, g, 0));
        }
        tree += treeRec({4, 31, 1, 1}, fam(0, 8, 8, 0, 0, 1, 1)) + treeRec({4, 30, 1, 1}, fam(0, 8, 9, 0, 0, 1, 1)) +
                treeRec({5, 30, 1, 1}, fam(0, 9, 10, 0, 0, 1, 1)) + treeRec({5, 24, 1, 1}, fam(0, 9, 10, 0, 0, 1, 1)) +
                treeRec({8, 31, 2, 1}, fam(4, 31, 16, 0, 0, 1, 1)) + treeRec({8, 30, 2, 1}, fam(4, 31, 17, 0, 0, 1, 1)) +
                treeRec({10, 31, 2, 1}, fam(5, 30, 18, 4, 4, 1, 1));
        root_.writeFile(HLOG_ERAS_TREE_FILE, tree);
        root_.writeFile(HLOG_RAS_CODE_FILE, "");
        const std::vector<std::string> asg = {"SBC_NODE_ASG_READ", "SBC_NODE_ASGM_READ"};
        const std::vector<std::string> sbch = {"SBC_NODE_SBCH_ERPAS_READ", "SBC_NODE_ASGM_READ"};
        const std::vector<std::string> eras = {"SBC_NODE_ASG_READ",       "",
                                               "",
                                               "SBC_NODE_CTL_ERAS_RESET", freezeHap,
                                               "SBC_NODE_CTL_RC_READ",    "SBC_NODE_CTL_RC_RELEASE"};
        const std::vector<std::string> cause = {"SBC_NODE_CTL_ERAS_READ", "SBC_NODE_CTL_ERASM_READ"};
        root_.writeFile(HLOG_HAP_NAME_FILE, hapRec(4, 1, 1, 1, asg) + hapRec(5, 1, 1, 1, sbch) + hapRec(4, 1, 2, 1, asg) +
                                                hapRec(5, 1, 2, 1, sbch) + hapRec(8, 2, 1, 1, eras) +
                                                hapRec(10, 2, 1, 1, {"SBC_NODE_SBCH_ERPAS_READ"}) +
                                                hapRec(16, 3, 1, 1, cause) + hapRec(17, 3, 1, 1, cause));
    }
    void start()
    {
        startEngine();
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
    }
    // An ERAS group 31 error on a node controller that the model's ASG
    // reports and the analysis sees as factor AND mask `active`.
    void raise(int ch, uint32_t eras, uint32_t erasm)
    {
        auto& sbc = vc_->model().controller(ch);
        sbc.plainWrite(kEras31, 4, eras);
        sbc.plainWrite(kErasm31, 4, erasm);
        sbc.plainWrite(kAsgm, 4, 0xFFFFFFFF);
    }
    // CMU 2's collection, inside the CMU controller's running job `cmuJob`,
    // of node 4's words (slot 0, packet words 2 and 5) with bits 8 and 9
    // and ERPAS 5's node bit set: nothing of its own to collect, so the
    // collection's result (2).
    int collectNode4OfCmu2(uint32_t cmuJob)
    {
        raise(4, 0x1, 0x1);
        vc_->model().controller(4).plainWrite(kSbchWord, 4, 0x01000000);
        HLogDataManager dm(2, 5, cmuJob);
        dm.initData(packet({0, 0, 0x300, 0, 0, 0x300}, 5));
        HLogCollector col(&dm);
        std::queue<register_data_t> result;
        const int rc = col.exeCollect(result);
        EXPECT_TRUE(col.erpas5Bit24());
        EXPECT_TRUE(result.empty());
        return rc;
    }
    static uint64_t exclusive(uint64_t units)
    {
        uint32_t flags[64] = {};
        Job_ExeclusiveTargetCheck(units, flags, 1);
        uint64_t held = 0;
        for (int b = 0; b < 64; ++b) {
            held |= flags[b] != 0 ? 1ull << b : 0;
        }
        return held;
    }
    static hlog_pkt_t packet(std::initializer_list<uint32_t> words, uint32_t unit)
    {
        hlog_pkt_t p{};
        size_t i = 0;
        for (uint32_t w : words) {
            p.word[i++] = w;
        }
        p.time = {1700000000, 5};
        p.unit = unit;
        return p;
    }
};

// A node's whole collection from its group word: ERPAS, ERAS and the
// error-cause register read through the node controller's HAPs, the RCB
// frozen, the job narrowed to the CMU controller (no interconnect bit);
// afterwards the RCB released and the ERAS bits reset in the model. When
// the unit went into emergency outage after the collection (as the error
// just registered may put it), the release still runs to its end and only
// then ends in the outage (-7), as a HAP outside the release does at once.
TEST_F(HLogCollectSteps, NodeCollectionDownTheTreeAndRelease)
{
    install();
    inChild([this] {
        start();
        for (const bool outage : {false, true}) {
            SCOPED_TRACE(outage ? "unit in emergency outage before the release" : "unit in service");
            raise(3, 0x40000001, 0x40000000);
            const uint32_t job = runningJob(JOB_UNIT_NODE(3));
            HLogDataManager dm(1, 4, job);
            dm.initData(packet({0x100, 0, 0, 0x100, 0, 0}, 4));
            HLogCollector col(&dm);
            std::queue<register_data_t> result;
            col.exeCollect(result);
            EXPECT_EQ(stepItems(result), (Items{{16, 0x40000000}}));
            register_data_t v{0, REG_FACTOR, 4};
            dm.getData(&v);
            EXPECT_EQ(v.value, 0x80000000u) << "ERPAS 4 read from the controller's ASG";
            v = {0, REG_FACTOR, 8};
            dm.getData(&v);
            EXPECT_EQ(v.value, 0x80000000u);
            EXPECT_TRUE(dm.getLogFlag());
            auto& sbc = vc_->model().controller(3);
            EXPECT_EQ(sbc.read(kFreeze, 4), 0x80000000u) << "group 31's RCB frozen";
            EXPECT_EQ(exclusive(JOB_UNIT_NODE(3) | JOB_UNIT_ROUTER(3) | JOB_UNIT_CMUC(1)), JOB_UNIT_CMUC(1));
            EXPECT_EQ(stepItems(col.rcbReleaseQueue()), (Items{{8, 0x80000000}}));
            EXPECT_EQ(stepItems(col.asResetQueue()), (Items{{8, 0x80000000}}));

            setCommon(COMPO_NODE, 3, 0x80000000u, outage ? 1 : 0);
            int released = 1;
            try {
                released = col.execRelease();
            } catch (int e) {
                released = e;
            }
            EXPECT_EQ(released, outage ? -7 : 0);
            EXPECT_EQ(sbc.read(kFreeze, 4), 0u) << "released";
            EXPECT_EQ(sbc.read(kEras31, 4), 0u) << "the factor bits read were reset";
            EXPECT_TRUE(col.rcbReleaseQueue().empty());
            EXPECT_TRUE(col.asResetQueue().empty());
            EXPECT_EQ(col.execRelease(), 0) << "nothing left: no HAP, no outage check";
            unsigned input = 0, data[32] = {};
            int thrown = 0;
            try {
                col.execHAP({16, 31, 3, 1}, HAP_SLOT_READ, "", &input, data);
            } catch (int e) {
                thrown = e;
            }
            EXPECT_EQ(thrown, outage ? -7 : 0) << "a HAP after the release";
            setCommon(COMPO_NODE, 3, 0x80000000u, 0);
            Job_EndNotice(job, JOB_END_OK);
        }
    });
}

// The ERPAS step's exclusive target: ERPAS 5 with only its node bit leaves
// the node; without it the router and CMU controller; an ERAS register
// without an interconnect bit hands the job to the CMU controller alone.
TEST_F(HLogCollectSteps, ErpasStepNarrowsTheJobsTarget)
{
    install();
    inChild([this] {
        start();
        struct Case {
            const char* what;
            uint8_t reg;
            uint32_t d, channelWord;
            uint64_t held;
            Items eras;
        } cases[] = {
            {"node bit only, interconnect below", 5, 0x01000000, 0x80000000, JOB_UNIT_NODE(3), {{10, 0x80000000}}},
            {"router bit, interconnect below", 5, 0x40000000, 0x80000000, JOB_UNIT_ROUTER(3) | JOB_UNIT_CMUC(1),
             {{10, 0x80000000}}},
            {"interconnect register reads 0", 5, 0x40000000, 0, JOB_UNIT_CMUC(1), {}},
            {"no child with a HAP", 4, 0x40000000, 0x80000000, JOB_UNIT_CMUC(1), {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            vc_->model().controller(3).plainWrite(kSbchWord, 4, c.channelWord);
            const uint32_t job = runningJob(JOB_UNIT_NODE(3) | JOB_UNIT_ROUTER(3) | JOB_UNIT_CMUC(1));
            HLogDataManager dm(1, 4, job);
            dm.initData(packet({}, 4));
            HLogCollector col(&dm);
            EXPECT_EQ(col.collectERPAS({c.d, REG_FACTOR_AND_MASK, c.reg}), 0);
            EXPECT_EQ(exclusive(JOB_UNIT_NODE(3) | JOB_UNIT_ROUTER(3) | JOB_UNIT_CMUC(1)), c.held);
            EXPECT_EQ(stepItems(col.erasQueue()), c.eras);
            EXPECT_EQ(stepItems(col.rcbReleaseQueue()), c.eras);
            Job_EndNotice(job, JOB_END_OK);
        }
    });
}

// A CMU controller's node words: a node with active group bits gets a
// node job carrying its ERPAS words, registered from inside the CMU
// controller's own running hardware-log job (which must not stand in its
// way); ERPAS 5's node bit makes the CMU analysis end with 2 (nothing of
// its own to collect).
TEST_F(HLogCollectSteps, CmuControllerRegistersTheNodeJob)
{
    install();
    inChild([this] {
        start();
        const uint32_t cmuJob = runningJob(JOB_UNIT_CMUC(2));
        EXPECT_EQ(collectNode4OfCmu2(cmuJob), 2);
        MsgPkt_T* pkt = new MsgPkt_T;
        ASSERT_EQ(GetMsg(pkt, "/var/HLogTaskManagerQ", WAIT_NONE, 0), 0);
        job_record_t job;
        memcpy(&job, pkt->Data, sizeof job);
        EXPECT_NE(GetMsg(pkt, "/var/HLogTaskManagerQ", WAIT_NONE, 0), 0) << "one node job";
        delete pkt;
        EXPECT_EQ(job.code, JOB_CODE_HLOG);
        EXPECT_EQ(job.target, JOB_UNIT_NODE(4));
        hlog_pkt_t p;
        memcpy(&p, job.param, sizeof p);
        const uint32_t want[6] = {0x300, 0x80000000, 0x01000000, 0x300, 0xFFFFFFFF, 0xFFFFFFFF};
        EXPECT_EQ(std::vector<uint32_t>(p.word, p.word + 6), std::vector<uint32_t>(want, want + 6));
        EXPECT_EQ(p.time.tv_sec, 1700000000);
        EXPECT_EQ(p.unit, 5u);
        EXPECT_EQ(p.jobId, 0u);
        Job_EndNotice(job.id, JOB_END_OK);
        Job_EndNotice(cmuJob, JOB_END_OK);
    });
}

// The node job refused because another job (here a node-control job)
// holds the node: the node's closed enables are not left closed for good
// but reopened by the job manager once that job has ended, so the error
// still latched in the node controller interrupts again.
TEST_F(HLogCollectSteps, ARefusedNodeJobHasItsEnablesReopenedOnceTheJobInTheWayEnds)
{
    install();
    inChild([this] {
        start();
        setEnables(0);
        const uint32_t inTheWay = runningJob(JOB_UNIT_NODE(4), 0x0104);
        const uint32_t cmuJob = runningJob(JOB_UNIT_CMUC(2));
        EXPECT_EQ(collectNode4OfCmu2(cmuJob), 2);
        MsgPkt_T* pkt = new MsgPkt_T;
        EXPECT_NE(GetMsg(pkt, "/var/HLogTaskManagerQ", WAIT_NONE, 0), 0) << "the node job is refused";
        delete pkt;
        EXPECT_EQ(enable(4), 0u) << "closed while the job in the way runs";
        Job_EndNotice(cmuJob, JOB_END_OK);
        EXPECT_EQ(enable(4), 0u) << "the CMU analysis' end is not what was in the way";
        Job_EndNotice(inTheWay, JOB_END_OK);
        EXPECT_EQ(enable(4), 0x300u) << "reopened once the job in the way has ended";
        setEnables(0);
    });
}

// Nothing to collect: the hardware log's own error is registered (trace
// 0x30020004) unless another job is in the way, and -2 goes on to the
// analysis thread.
TEST_F(HLogCollectSteps, NothingToCollectRegistersUnlessAJobIsInTheWay)
{
    install();
    inChild([this] {
        start();
        struct Case {
            const char* what;
            unsigned char group;
            int unit;
            bool jobInTheWay;
            size_t registered, inTheWay;
        } cases[] = {
            {"node without ERPAS", 1, 4, false, 1, 0},
            {"BOBC without group word", 0, 17, false, 1, 0},
            {"CMU controller, nodes quiet", 2, 5, false, 1, 0},
            {"node, a reset going on", 1, 4, true, 0, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const uint32_t other = c.jobInTheWay ? runningJob(JOB_UNIT_NODE(9), 0x0103) : 0;
            const size_t registered = hlog_test::traceRecords(0x30020004), inTheWay = hlog_test::traceRecords(0x3002000f);
            HLogDataManager dm(c.group, c.unit, 1);
            dm.initData(packet({}, c.unit));
            HLogCollector col(&dm);
            std::queue<register_data_t> result;
            int thrown = 0;
            try {
                col.exeCollect(result);
            } catch (int e) {
                thrown = e;
            }
            EXPECT_EQ(thrown, -2);
            EXPECT_EQ(hlog_test::traceRecords(0x30020004) - registered, c.registered);
            EXPECT_EQ(hlog_test::traceRecords(0x3002000f) - inTheWay, c.inTheWay);
            if (other != 0) {
                Job_EndNotice(other, JOB_END_OK);
            }
        }
    });
}

// RCB steps: a freeze that fails gives -3 for the step and, when every
// step failed, exeCollect returns it without an analysis log; a freeze
// HAP the engine does not know ends the collection with -3 thrown.
TEST_F(HLogCollectSteps, RcbFailuresReachTheDriver)
{
    for (const std::string hap : {"", "NO_SUCH_HAP"}) {
        SCOPED_TRACE(hap);
        install(hap);
        inChild([this, hap] {
            start();
            raise(3, 0x40000001, 0x40000000);
            HLogDataManager dm(1, 4, 1);
            dm.initData(packet({0x100, 0, 0, 0x100, 0, 0}, 4));
            HLogCollector col(&dm);
            EXPECT_EQ(col.collectRCB({0, REG_FACTOR, 8}), -2) << "zero value";
            std::queue<register_data_t> result;
            int rc = 0, thrown = 0;
            try {
                rc = col.exeCollect(result);
            } catch (int e) {
                thrown = e;
            }
            if (hap.empty()) {
                EXPECT_EQ(thrown, 0);
                EXPECT_EQ(rc, -3);
                EXPECT_EQ(stepItems(result), (Items{{16, 0x40000000}}));
            } else {
                EXPECT_EQ(thrown, -3);
            }
            EXPECT_EQ(vc_->model().controller(3).read(kFreeze, 4), 0u);
        });
    }
}

} // namespace
