// The error analyzer's walk over collected register values and the
// registration of the chosen codes, on the log store with the test
// catalogs and the default tree (quiet counters).

#include "HLogTestSupport.h"
#include "ras/hwerrlog/HLogAnalyzer.h"

#include "../../../log/errreg/tests/ErrRegTestSupport.h"
#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"
#include "objtree/Component.h"
#include "sptrace/sptrace.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace sp::hardlog;
using hlog_test::fam;
using hlog_test::inChild;
using hlog_test::rasRec;
using hlog_test::treeRec;

// The log store and the tree are started in the child that loads the
// hand-made ERAS data (the log-save threads do not cross a fork).
class HLogAnalyzerLogs : public errreg_test::Fixture {
protected:
    void SetUp() override {}
    void TearDown() override {}
    void start()
    {
        errreg_test::Fixture::SetUp();
        sp::test::installTreeConfiguration(root_.dir());
        sp::test::removeTreeStores();
        sp::test::startDefaultTree();
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
    }
    void stop()
    {
        sp::sysobj::Component::deleteAll();
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
        errreg_test::Fixture::TearDown();
    }
    // Node error-cause registers 16 and 35 (a port) with their codes.
    void install()
    {
        const std::string pos = std::string("\x01\0\0\0\0\0", 6) + std::string(6, '\0');
        std::string tree, ras;
        struct Bit {
            uint8_t reg, bit, prio;
            const char* code;
        } bits[] = {
            {16, 31, 1, "TST_NODE_ERR"}, {16, 0, 2, "TST_ORD_1"}, {16, 5, 1, nullptr},
            {35, 31, 1, "TST_ORD_3"},    {35, 15, 1, "TST_W2"},   {36, 15, 1, "TST_W3"},
            {37, 14, 1, "TST_W4"},
        };
        for (const Bit& b : bits) {
            tree += treeRec({b.reg, b.bit, 3, 1}, fam(9, 0, 0, 0, 0, 1, b.prio));
            if (b.code != nullptr) {
                ras += rasRec({b.reg, b.bit, 3, 1}, {b.code}, pos, {});
            }
        }
        root_.writeFile(HLOG_ERAS_TREE_FILE, tree);
        root_.writeFile(HLOG_RAS_CODE_FILE, ras);
        root_.writeFile(HLOG_HAP_NAME_FILE, "");
    }
    static HLogDataManager manager(unsigned jobId = 1)
    {
        HLogDataManager dm(1, 4, jobId);
        hlog_pkt_t p{};
        p.time = {1700000000, 0};
        p.unit = 4;
        dm.initData(p);
        return dm;
    }
};

// Bits walked most significant first; the higher-priority code is
// registered (one SEL record); a second, port code is linked to it
// through the accessory log; bits without codes fall back to the hardware
// log's own error and -2.
TEST_F(HLogAnalyzerLogs, ExecRegistersTheChosenCodes)
{
    install();
    inChild([this] {
        start();
        struct Case {
            const char* what;
            std::vector<std::pair<uint8_t, uint32_t>> queue;
            int rc;
            std::string top;
            std::vector<std::string> ports;
            int sels;
            size_t accessory, fallback;
        } cases[] = {
            {"bit 31 first, bit 0 last", {{16, 0x80000001}}, 0, "TST_ORD_1", {}, 1, 0, 0},
            {"top and port code", {{16, 0x80000000}, {35, 0x80000000}}, 0, "TST_NODE_ERR", {"TST_ORD_3"}, 2, 1, 0},
            {"no code anywhere", {{16, 0x00000020}}, -2, "", {}, -1, 0, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            HLogDataManager dm = manager();
            HLogAnalyzer an(&dm);
            std::queue<register_data_t> q;
            for (auto [slot, value] : c.queue) {
                q.push({value, REG_FACTOR_AND_MASK, slot});
            }
            const int before = selCount(4);
            const size_t accessory = hlog_test::traceRecords(0x40020001), fallback = hlog_test::traceRecords(0x40020006);
            EXPECT_EQ(an.exec(q), c.rc);
            EXPECT_TRUE(q.empty());
            EXPECT_EQ(an.topRASCode(), c.top);
            EXPECT_EQ(an.portRASCodes(), c.ports);
            if (c.sels >= 0) {
                EXPECT_EQ(selCount(4) - before, c.sels);
            }
            EXPECT_EQ(hlog_test::traceRecords(0x40020001) - accessory, c.accessory);
            EXPECT_EQ(hlog_test::traceRecords(0x40020006) - fallback, c.fallback);
            EXPECT_TRUE(idle());
        }
        stop();
    });
}

// Port link errors: each gets its SEL record and no code of its own; the
// link check runs once for two bit-15 errors, the link recovery once for
// the bit-14 error; the job is handed to the node's CMU controller and
// exec answers 0 although nothing was registered.
TEST_F(HLogAnalyzerLogs, PortLinkErrorsRequestOneCheckAndOneRecovery)
{
    install();
    inChild([this] {
        start();
        EXPECT_EQ(Job_Regist(JOB_UNIT_NODE(3), JOB_CODE_HLOG, 0, nullptr, "/var/TestHLogQ", -1), 0);
        MsgPkt_T* pkt = new MsgPkt_T;
        ASSERT_EQ(GetMsg(pkt, "/var/TestHLogQ", WAIT_NONE, 0), 0);
        job_record_t job;
        memcpy(&job, pkt->Data, sizeof job);
        delete pkt;
        HLogDataManager dm = manager(job.id);
        HLogAnalyzer an(&dm);
        std::queue<register_data_t> q;
        q.push({0x8000, REG_FACTOR_AND_MASK, 35});
        q.push({0x8000, REG_FACTOR_AND_MASK, 36});
        q.push({0x4000, REG_FACTOR_AND_MASK, 37});
        const int before = selCount(4);
        const size_t checks = hlog_test::traceRecords(0x40100000), recoveries = hlog_test::traceRecords(0x40080005);
        EXPECT_EQ(an.exec(q), 0);
        EXPECT_EQ(hlog_test::traceRecords(0x40100000) - checks, 1u);
        EXPECT_EQ(hlog_test::traceRecords(0x40080005) - recoveries, 1u);
        EXPECT_TRUE(an.linkCheckRequested());
        EXPECT_TRUE(an.linkRecoverRequested());
        EXPECT_TRUE(an.topRASCode().empty());
        EXPECT_TRUE(an.portRASCodes().empty());
        EXPECT_TRUE(idle());
        EXPECT_EQ(selCount(4) - before, 3) << "one sensor record per port error";
        uint32_t flags[64] = {};
        Job_ExeclusiveTargetCheck(JOB_UNIT_NODE(3) | JOB_UNIT_CMUC(1), flags, 1);
        EXPECT_EQ(flags[3], 0u);
        EXPECT_NE(flags[33], 0u) << "the job now holds the CMU controller";
        Job_EndNotice(job.id, JOB_END_OK);
        stop();
    });
}

TEST(HLogAnalyzerLink, LinkCheckStatusOffsets)
{
    const struct {
        uint32_t status;
        int offset;
    } cases[] = {{0x32, 2}, {0xF0, 0}, {0x130, 1}, {0x4, 0}, {0x30, 1}, {0x10, 0}, {0x0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(HLogAnalyzer::linkCheckOffset(c.status), c.offset) << std::hex << c.status;
    }
}

} // namespace
