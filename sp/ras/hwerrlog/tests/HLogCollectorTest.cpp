// The register collector: where an analysis starts from, and its HAP runner
// on the chassis.

#include "HLogChassis.h"
#include "HLogTestSupport.h"
#include "ras/hwerrlog/HLogAnalyzer.h"
#include "ras/hwerrlog/HLogCollector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace sp::hardlog;
using hlog_test::HLogChassis;
using hlog_test::inChild;

std::vector<std::pair<int, uint32_t>> items(std::queue<register_data_t> q)
{
    std::vector<std::pair<int, uint32_t>> out;
    for (; !q.empty(); q.pop()) {
        EXPECT_EQ(q.front().kind, REG_FACTOR_AND_MASK);
        out.emplace_back(q.front().slot, q.front().value);
    }
    return out;
}

using HLogCollectorStart = sp::test::RootedTest;

TEST_F(HLogCollectorStart, FirstQueueByGroup)
{
    using Items = std::vector<std::pair<int, uint32_t>>;
    struct Case {
        const char* what;
        unsigned char group;
        int unit;
        uint32_t words[6]; // the packet's factor and closed-enable words
        Items asg, erpas;
    } cases[] = {
        {"node from its ERPAS words", 1, 4, {0x300, 0xF0, 0x0F, 0x300, 0x30, 0xFF}, {}, {{4, 0x30}, {5, 0x0F}}},
        {"node, only ERPAS 5", 1, 4, {0x300, 0xF0, 0x0F, 0x300, 0x0F, 0x0F}, {}, {{5, 0x0F}}},
        {"node without ERPAS words: its group word", 1, 4, {0x300, 0xF0, 0x0F, 0x100, 0x0F, 0xF0}, {{0, 0x100}}, {}},
        {"node with nothing", 1, 4, {0x300, 0, 0, 0, 0, 0}, {}, {}},
        // The CMU controller: both nodes' words whatever they are, its own
        // only when set.
        {"CMU controller", 2, 5, {0x200, 0, 0x300, 0x200, 0, 0x100}, {{0, 0x100}, {1, 0}, {2, 0x200}}, {}},
        {"CMU controller quiet", 2, 5, {0x200, 0, 0, 0x100, 0, 0}, {{0, 0}, {1, 0}}, {}},
        {"BOBC", 0, 17, {0x300, 0, 0, 0x200, 0, 0}, {{0, 0x200}}, {}},
        {"BOBC quiet", 0, 17, {0x300, 0, 0, 0, 0, 0}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HLogDataManager dm(c.group, c.unit, 1);
        hlog_pkt_t p{};
        memcpy(p.word, c.words, sizeof p.word);
        p.unit = c.unit;
        dm.initData(p);
        HLogCollector col(&dm);
        EXPECT_EQ(items(col.asgQueue()), c.asg);
        EXPECT_EQ(items(col.erpasQueue()), c.erpas);
        EXPECT_TRUE(col.erasQueue().empty());
        EXPECT_TRUE(col.resultQueue().empty());
    }
    HLogDataManager other(3, 4, 1);
    EXPECT_THROW(
        {
            try {
                HLogCollector col(&other);
            } catch (int e) {
                EXPECT_EQ(e, -2);
                throw;
            }
        },
        int);
}

// HAP runners of the collector and the analyzer on a hand-made HAP table:
// a read that reaches the node controller, a HAP the engine does not know,
// and a unit in emergency outage.
TEST_F(HLogChassis, HapRunnersOnTheEngine)
{
    using hlog_test::fam;
    using hlog_test::hapRec;
    using hlog_test::treeRec;
    hlog_test::installGenerated(root_);
    root_.writeFile(HLOG_ERAS_TREE_FILE, treeRec({0, 31, 3, 1}, fam(0, 31, 0, 0, 0, 1, 1)));
    root_.writeFile(HLOG_RAS_CODE_FILE, "");
    root_.writeFile(HLOG_HAP_NAME_FILE, hapRec(0, 3, 1, 1, {"SBC_NODE_CTL_ERAS_READ", "NO_SUCH_HAP"}));
    inChild([this] {
        startEngine();
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
        vc_->model().controller(3).plainWrite(0x100140, 4, 0x12345678); // ERAS of group 31
        HLogDataManager dm(1, 4, 1);
        HLogCollector col(&dm);
        HLogAnalyzer an(&dm);
        unsigned input = 0x80000000, data[32] = {};
        EXPECT_EQ(col.execHAP({0, 31, 3, 1}, HAP_SLOT_READ, "", &input, data), 0);
        EXPECT_EQ(data[31], 0x12345678u);
        EXPECT_EQ(col.execHAP({0, 31, 3, 1}, HAP_SLOT_RESET, "", &input, data), -2) << "no HAP in the slot";
        for (int runner = 0; runner < 2; ++runner) {
            int thrown = 0;
            try {
                if (runner == 0) {
                    col.execHAP({0, 31, 3, 1}, HAP_SLOT_MASK_READ, "", &input, data);
                } else {
                    an.execHAP({0, 31, 3, 1}, HAP_SLOT_MASK_READ, "", &input, data);
                }
            } catch (int e) {
                thrown = e;
            }
            EXPECT_EQ(thrown, -3) << "runner " << runner;
        }
        setCommon(COMPO_NODE, 3, 0x80000000u, 1);
        int thrown = 0;
        try {
            col.execHAP({0, 31, 3, 1}, HAP_SLOT_READ, "", &input, data);
        } catch (int e) {
            thrown = e;
        }
        EXPECT_EQ(thrown, -7) << "unit in emergency outage";
    });
}

} // namespace
