// The register collector: where an analysis starts from, and its HAP runner
// on the chassis.

#include "HLogChassis.h"
#include "HLogTestSupport.h"
#include "ras/hwerrlog/HLogAnalyzer.h"
#include "ras/hwerrlog/HLogCollector.h"

#include "sptrace/sptrace.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using namespace sp::hardlog;
using hlog_test::HLogChassis;
using hlog_test::fam;
using hlog_test::hapRec;
using hlog_test::inChild;
using hlog_test::treeRec;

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

// History step on the engine: each kind that debug word 4 asks for is read
// once per analysis (HAP slot 7 of the register), bit 0 never starts one,
// a kind not asked for is skipped, a bit without tree entry ends the step
// and a category beyond the seven kinds is no int exception.
TEST_F(HLogChassis, HistoryStepReadsEachAskedKindOnce)
{
    hlog_test::installGenerated(root_);
    root_.writeFile(HLOG_ERAS_TREE_FILE,
                    treeRec({0, 31, 3, 1}, fam(0, 31, 0, 2, 0, 1, 1)) + treeRec({0, 30, 3, 1}, fam(0, 31, 0, 2, 0, 1, 1)) +
                        treeRec({0, 29, 3, 1}, fam(0, 31, 0, 3, 0, 1, 1)) + treeRec({0, 0, 3, 1}, fam(0, 31, 0, 6, 0, 1, 1)) +
                        treeRec({1, 31, 3, 1}, fam(0, 31, 0, 6, 0, 1, 1)) + treeRec({2, 31, 3, 1}, fam(0, 31, 0, 7, 0, 1, 1)));
    root_.writeFile(HLOG_RAS_CODE_FILE, "");
    const std::vector<std::string> slots = {"SBC_NODE_CTL_ERAS_READ", "", "", "", "", "", "", "SBC_NODE_CTL_HISTORY_READ"};
    root_.writeFile(HLOG_HAP_NAME_FILE, hapRec(0, 3, 1, 1, slots) + hapRec(1, 3, 1, 1, slots));
    inChild([this] {
        startEngine();
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
        setDebugWord(4, 0x02000000 | 0x80000000); // kinds 2 and 6
        auto histories = [] {
            std::vector<std::vector<uint32_t>> out;
            for (const auto& r : sp::trace::readAllRecords()) {
                if (r.id == 0x300d0000) {
                    out.push_back(r.words());
                }
            }
            return out;
        };
        const size_t before = histories().size();
        HLogDataManager dm(1, 4, 1);
        HLogCollector col(&dm);
        // Kind 2 twice and kind 3 (not asked for) in register 0, bit 0 of
        // kind 6; kind 6 in register 1.
        col.queueResult({0xE0000001u, REG_FACTOR_AND_MASK, 0});
        col.queueResult({0x80000000u, REG_FACTOR_AND_MASK, 0});
        col.queueResult({0x80000000u, REG_FACTOR_AND_MASK, 1});
        EXPECT_EQ(col.execHistory(), 0);
        EXPECT_TRUE(col.resultQueue().empty());
        auto got = histories();
        got.erase(got.begin(), got.begin() + static_cast<long>(before));
        EXPECT_EQ(got, (std::vector<std::vector<uint32_t>>{{4, 1, 0, 0}, {4, 1, 1, 0}}));
        bool ran = false;
        for (const auto& r : sp::trace::readAllRecords()) {
            ran = ran || (r.id == 0x300f0004 && r.text().rfind("04-1] HAP:SBC_NODE_CTL_HISTORY", 0) == 0);
        }
        EXPECT_TRUE(ran) << "the history HAP ran on the engine";

        // A bit without tree entry ends the step with the lookup's result,
        // the rest of the queue kept; a category above 6 throws, not an int.
        HLogCollector missing(&dm);
        missing.queueResult({0x40000000u, REG_FACTOR_AND_MASK, 1});
        missing.queueResult({0x80000000u, REG_FACTOR_AND_MASK, 0});
        EXPECT_EQ(missing.execHistory(), -2);
        EXPECT_EQ(missing.resultQueue().size(), 2u);
        HLogCollector bad(&dm);
        bad.queueResult({0x80000000u, REG_FACTOR_AND_MASK, 2});
        EXPECT_THROW(bad.execHistory(), std::out_of_range);
        EXPECT_EQ(bad.collectHistory({0, 31, 3, 1}, nullptr), -5);
    });
}

// ERAS step on the engine: the node controller's ERAS groups below the
// register's bits are read in one HAP call each for factors and masks; the
// active ones go to the result queue in bit order; port registers with only
// bits 14 and 15 leave the log flag alone.
TEST_F(HLogChassis, ErasStepQueuesActiveErrorCauseRegisters)
{
    hlog_test::installGenerated(root_);
    root_.writeFile(HLOG_ERAS_TREE_FILE,
                    treeRec({8, 31, 2, 1}, fam(4, 31, 16, 0, 0, 1, 1)) + treeRec({8, 30, 2, 1}, fam(4, 31, 31, 4, 4, 1, 1)) +
                        treeRec({13, 7, 2, 1}, fam(4, 30, 17, 0, 0, 1, 1)) + treeRec({13, 31, 2, 1}, fam(4, 30, 18, 0, 0, 1, 1)));
    root_.writeFile(HLOG_RAS_CODE_FILE, "");
    const std::vector<std::string> both = {"SBC_NODE_CTL_ERAS_READ", "SBC_NODE_CTL_ERASM_READ"};
    root_.writeFile(HLOG_HAP_NAME_FILE, hapRec(16, 3, 1, 1, both) + hapRec(31, 3, 1, 1, both) +
                                            hapRec(17, 3, 1, 1, {"SBC_NODE_CTL_ERAS_READ"}) + hapRec(18, 3, 1, 1, both));
    inChild([this] {
        startEngine();
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
        struct Case {
            const char* what;
            uint32_t g31, g31m, g30, g30m; // ERAS and ERASM of groups 31 (0x100140) and 30 (0x100150)
            std::vector<std::pair<int, uint32_t>> results; // (register, factor AND mask)
            bool logFlag;
        } cases[] = {
            {"both active", 0x5, 0x4, 0xC000, 0xFFFFFFFF, {{31, 0xC000}, {16, 0x4}}, true},
            {"port bits 14 and 15 only", 0x1, 0x0, 0x4000, 0xFFFFFFFF, {{31, 0x4000}}, false},
            {"port with another bit", 0, 0, 0x4001, 0xFFFFFFFF, {{31, 0x4001}}, true},
            {"masked", 0x5, 0x0, 0xC000, 0x0, {}, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            auto& sbc = vc_->model().controller(3);
            sbc.plainWrite(0x100140, 4, c.g31);
            sbc.plainWrite(0x100144, 4, c.g31m);
            sbc.plainWrite(0x100150, 4, c.g30);
            sbc.plainWrite(0x100154, 4, c.g30m);
            HLogDataManager dm(1, 4, 1);
            HLogCollector col(&dm);
            EXPECT_EQ(col.collectERAS({0xC0000000u, REG_FACTOR, 8}), 0);
            std::vector<std::pair<int, uint32_t>> got;
            for (auto q = col.resultQueue(); !q.empty(); q.pop()) {
                EXPECT_EQ(q.front().kind, REG_FACTOR_AND_MASK);
                got.emplace_back(q.front().slot, q.front().value);
            }
            EXPECT_EQ(got, c.results);
            EXPECT_EQ(col.noResult(), c.results.empty());
            EXPECT_EQ(dm.getLogFlag(), c.logFlag);
            register_data_t f{0, REG_FACTOR, 16};
            dm.getData(&f);
            EXPECT_EQ(f.value, c.g31) << "first read stored by register";
        }
        HLogDataManager dm(1, 4, 1);
        HLogCollector col(&dm);
        EXPECT_EQ(col.collectERAS({0x1u, REG_FACTOR, 8}), -2) << "no child below bit 0";
        // Register 13 with bit 5: the start bit is 7, whose register has
        // no mask read.
        EXPECT_EQ(col.erasNode({0x80000020u, REG_FACTOR, 13}).bitNo, 7);
        EXPECT_EQ(col.erasNode({0x80000000u, REG_FACTOR, 13}).bitNo, 31);
        vc_->model().controller(3).plainWrite(0x100140, 4, 0);
        vc_->model().controller(3).plainWrite(0x100150, 4, 0);
        EXPECT_EQ(col.collectERAS({0x80000020u, REG_FACTOR, 13}), -3);
    });
}

} // namespace
