// Quiet counting, suppression and clearing on the chassis' tree, and the
// latch codes of an analysis's register dump.

#include "HLogChassis.h"
#include "HLogTestSupport.h"
#include "ras/hwerrlog/HLogAnalyzer.h"
#include "ras/hwerrlog/HLogCollector.h"
#include "ras/hwerrlog/HLogQuiet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace sp::hardlog;
using hlog_test::HLogChassis;
using hlog_test::inChild;

// Reads exactly size bytes and marks the test failed on a missing component or a different length.
// It returns a value, so it can't use the ASSERT macros; on failure the caller gets a buffer of
// the right length and goes on.
std::vector<unsigned char> property(int type, int no, int key, size_t size)
{
    std::vector<unsigned char> b(size);
    Component* c = Component::getRoot()->getComponent(type, no);
    EXPECT_NE(c, nullptr);
    if (c != nullptr) {
        EXPECT_EQ(c->getProperty(key, b.data(), static_cast<unsigned>(size)), size);
    }
    return b;
}

// Replaces the whole property, so b has to hold its full size. A failed ASSERT leaves only this
// helper, not the test that called it.
void setProperty(int type, int no, int key, const std::vector<unsigned char>& b)
{
    Component* c = Component::getRoot()->getComponent(type, no);
    ASSERT_NE(c, nullptr);
    // The component's write lock is taken before the property is set and is held until the helper
    // returns.
    Component::WriteLock lock(c);
    ASSERT_EQ(c->setProperty(key, b.data(), static_cast<unsigned>(b.size())), b.size());
}

// Copies the entry out instead of casting, because the byte buffer gives no promise about
// alignment. The offset plus the size of an entry must lie inside b.
quiet_info_t entryAt(const std::vector<unsigned char>& b, size_t at)
{
    quiet_info_t e;
    memcpy(&e, b.data() + at, sizeof e);
    return e;
}

// A property of bytes that are not zero, so that what a pass must carry
// unchanged can be compared.
std::vector<unsigned char> pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> b(size);
    for (size_t i = 0; i < size; ++i) {
        // Setting the low bit makes each byte odd and so never zero; seed 3 starts 3, 11, 17.
        // Different seeds give different contents, so properties can't be mistaken for each other.
        b[i] = static_cast<unsigned char>((i * 7 + seed) | 1);
    }
    return b;
}

// Builds the little that the data manager needs here: the time, which drives the quiet windows,
// and the one-based unit. Everything else is zero.
hlog_pkt_t packetAt(uint32_t unit, int32_t seconds)
{
    hlog_pkt_t p{};
    p.time = {seconds, 0};
    p.unit = unit;
    return p;
}

// Adds the generated ERAS files to the chassis. Tests that need a tree of their own write it after
// SetUp and before they call InitDB.
class HLogQuiet : public HLogChassis {
protected:
    void SetUp() override
    {
        // The base comes first, since the files are installed under its root directory.
        HLogChassis::SetUp();
        hlog_test::installGenerated(root_);
    }
};

// Each case replays occurrences at given times and checks the result, the stored count and the
// exact place of the entry. The result turns 1 once the count has reached the threshold inside the
// window, and the time of the first occurrence decides when the window ends.
TEST_F(HLogQuiet, CountingWindowsAndThresholds)
{
    inChild([] {
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
        struct Step {
            int32_t at; // seconds after the first occurrence
            int rc;
            // The count stored after the step. With threshold 3 in one hour, steps at 0, 100 and
            // 200 give 1, 2, 3, and the one at 3700 starts again at 1 because more than 3600
            // seconds have passed.
            uint32_t count;
        };
        struct Case {
            const char* what;
            unsigned char group;
            int unit;
            eras_info_t node;
            const char* code;
            int type, number;
            // An entry takes 8 bytes and a register has 32 of them. Node register 47 bit 31 is at
            // 48 + ((47 - 16) * 32 + 31) * 8 = 8232, with the table starting at 48 for register
            // 16.
            size_t entry; // byte offset in the property
            size_t size;
            std::vector<Step> steps;
            // The name is expected at every step, including those that return 0, so a filled name
            // alone does not mean that the error is quiet.
            const char* quiet;
        } cases[] = {
            // Threshold 3 in one hour: the fourth occurrence opens a new window.
            {"node, window", 1, 4, {16, 0, 3, 1}, "BFW_HL_NODE_CE", COMPO_NODE, 3, 48, 16384,
             {{0, 0, 1}, {100, 0, 2}, {200, 1, 3}, {3700, 0, 1}, {3701, 0, 2}}, "BFW_HL_NODE_CEQ"},
            {"node, last entry", 1, 4, {47, 31, 3, 1}, "BFW_HL_NODE_CE", COMPO_NODE, 3, 8232, 16384,
             {{0, 0, 1}, {10, 0, 2}, {20, 1, 3}, {30, 1, 4}}, "BFW_HL_NODE_CEQ"},
            // Threshold 3, no window: the count never restarts.
            {"CMU, no window", 2, 5, {12, 0, 3, 2}, "BFW_HL_CMUC_CE", COMPO_CMU, 2, 8360, 11264,
             {{0, 0, 1}, {1, 0, 2}, {2, 1, 3}, {999999, 1, 4}}, ""},
            {"CMU, last row", 2, 5, {19, 31, 3, 2}, "BFW_HL_CMUC_CE", COMPO_CMU, 2, 8360 + (7 * 32 + 31) * 8, 11264,
             {{0, 0, 1}}, ""},
            // Threshold 0: never quiet.
            {"BIOU, never", 0, 17, {17, 31, 3, 0}, "BFW_HL_BOBC_E", COMPO_BIOU, 0, 9752, 9760,
             {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 4}, {4, 0, 5}}, ""},
            // Four in 24 hours.
            {"BIOU, first row", 0, 17, {12, 0, 3, 0}, "BFW_HL_BOBC_HIS", COMPO_BIOU, 0, 8224, 9760,
             {{0, 0, 1}, {86399, 0, 2}, {86400, 0, 1}}, "BFW_HL_BOBC_HIS"},
        };
        const int32_t t0 = 1700000000;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The entry's own offset serves as seed, which gives the cases differing surroundings.
            const std::vector<unsigned char> before = pattern(c.size, c.entry);
            std::vector<unsigned char> zeroed = before;
            // Only the entry under test starts at zero; its neighbours hold nonzero bytes, so a
            // count written one place off changes the rest and fails the comparison.
            memset(zeroed.data() + c.entry, 0, sizeof(quiet_info_t));
            setProperty(c.type, c.number, PROP_CURRENT_HARD_INFO, zeroed);
            for (const Step& s : c.steps) {
                // A new manager and analyzer for each step mean that the count can survive only in
                // the property, as it must between separate analyses.
                HLogDataManager dm(c.group, c.unit, 1);
                dm.initData(packetAt(c.unit, t0 + s.at));
                HLogAnalyzer an(&dm);
                std::string quiet;
                EXPECT_EQ(an.countQuiet(c.node, c.code, quiet), s.rc) << "at " << s.at;
                EXPECT_EQ(quiet, c.quiet);
                const auto after = property(c.type, c.number, PROP_CURRENT_HARD_INFO, c.size);
                EXPECT_EQ(entryAt(after, c.entry).count, s.count) << "at " << s.at;
                // Everything else of the property is carried unchanged.
                std::vector<unsigned char> rest = after;
                memset(rest.data() + c.entry, 0, sizeof(quiet_info_t));
                EXPECT_TRUE(rest == zeroed);
            }
        }
    });
}

// Checks the edges of each table. A register or bit outside it, or a group without a table, gives
// -5, and a unit missing from the tree gives -2; in both cases the property must be unchanged byte
// for byte.
TEST_F(HLogQuiet, RegistersWithoutARowAreRefusedAndNothingIsWritten)
{
    inChild([] {
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
        struct Case {
            unsigned char group;
            int unit;
            eras_info_t node;
            int type, number;
            size_t size;
            int rc;
        } cases[] = {
            {1, 4, {15, 31, 3, 1}, COMPO_NODE, 3, 16384, -5}, // before the node table
            {1, 4, {48, 0, 3, 1}, COMPO_NODE, 3, 16384, -5},  // after it
            {1, 4, {0, 31, 3, 1}, COMPO_NODE, 3, 16384, -5},  // the node controller's own group
            {1, 4, {16, 32, 3, 1}, COMPO_NODE, 3, 16384, -5}, // no bit 32
            {2, 5, {11, 0, 3, 2}, COMPO_CMU, 2, 11264, -5},
            {2, 5, {20, 0, 3, 2}, COMPO_CMU, 2, 11264, -5},
            {0, 17, {18, 0, 3, 0}, COMPO_BIOU, 0, 9760, -5}, // past the property's end
            {3, 4, {16, 0, 3, 3}, COMPO_NODE, 3, 16384, -5},
            {1, 17, {16, 0, 3, 1}, COMPO_NODE, 3, 16384, -2}, // node 16 is not in the tree
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << int(c.group) << " " << int(c.node.regNo) << "/" << int(c.node.bitNo));
            const std::vector<unsigned char> before = pattern(c.size, 3);
            // In the last case the unit is node 16, which has no property to look at, so node 3 is
            // watched for a stray write.
            setProperty(c.type, c.number, PROP_CURRENT_HARD_INFO, before);
            HLogDataManager dm(c.group, c.unit, 1);
            dm.initData(packetAt(c.unit, 1000));
            HLogAnalyzer an(&dm);
            std::string quiet = "kept";
            EXPECT_EQ(an.countQuiet(c.node, "BFW_HL_NODE_CE", quiet), c.rc);
            EXPECT_TRUE(property(c.type, c.number, PROP_CURRENT_HARD_INFO, c.size) == before);
        }
    });
}

// The quiet HAP switches the bit off in the node controller's mask register
// and in the analysis's own mask word; a second bit of the same register
// goes with the first still off.
TEST_F(HLogQuiet, ExecQuietWritesTheMaskThroughTheEngine)
{
    inChild([this] {
        // The mask write goes through the engine, so it has to be started before the first
        // execQuiet.
        startEngine();
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
        constexpr uint32_t kErasm31 = 0x100144; // ERASM of group 31
        auto erasm = [this] { return vc_->model().controller(3).plainRead(kErasm31, 4); };
        // Four bits on leave room to see that one call switches off one bit and keeps the others.
        vc_->model().controller(3).plainWrite(kErasm31, 4, 0xF0000000);
        HLogDataManager dm(1, 4, 1);
        dm.initData(packetAt(4, 1000));
        HLogAnalyzer an(&dm);

        // No register 8 word has been handed to the manager yet, so the way from the parent to
        // group 31 can't be found and the register must stay as it is.
        EXPECT_EQ(an.execQuiet({16, 30, 3, 1}), -2) << "parent status 0";
        EXPECT_EQ(erasm(), 0xF0000000u) << "no HAP ran";

        // The ERPAS word (register 8) names group 31, whose cause register
        // is 16.
        register_data_t w{0x80000000, REG_FACTOR, 8};
        // Bit 31 of register 8 is the parent status that leads to group 31. Without it the calls
        // below would end with -2 like the one above.
        dm.setData(&w);
        w = {0xF0000000, REG_MASK, 16};
        dm.setData(&w);
        EXPECT_EQ(an.execQuiet({16, 30, 3, 1}), 0);
        // Bit numbers count from the low end here: bit 30 is 0x40000000, and 0xF0000000 without it
        // is 0xB0000000.
        EXPECT_EQ(erasm(), 0xB0000000u);
        EXPECT_EQ(an.execQuiet({16, 29, 3, 1}), 0);
        // 0xB0000000 without bit 29 is 0x90000000. If the manager's own mask word had not followed
        // the first call, this write would start from 0xF0000000 and switch bit 30 on again,
        // giving 0xD0000000.
        EXPECT_EQ(erasm(), 0x90000000u);
        // Type and register number select the word to fetch, and getData fills in the value.
        register_data_t r{0, REG_MASK, 16};
        ASSERT_EQ(dm.getData(&r), 0);
        EXPECT_EQ(r.value, 0x90000000u);
        EXPECT_EQ(an.execQuiet({5, 0, 3, 1}), -2) << "not in the tree";

        // A register without a HAP in the slot runs nothing.
        unsigned input = 0, data[32] = {};
        EXPECT_EQ(an.execHAP({8, 31, 2, 1}, HAP_SLOT_MASK_WRITE, "", &input, data), -2);
    });
}

// A hand-made tree: node and CMU table entries of every category, error
// levels 0x10 and 0x80, and entries whose lookups fail.
void writeClearTree(sp::test::TempRoot& root)
{
    using hlog_test::fam;
    using hlog_test::rasRec;
    using hlog_test::treeRec;
    // One row of the hand-made tree. The category and the RAS code together decide which clearing
    // mode takes the entry, so rows differ in one or the other.
    struct Node {
        eras_info_t n;
        uint8_t category;
        const char* code; // null: no RAS record
    };
    const Node nodes[] = {
        {{16, 0, 3, 1}, 0, "BFW_HL_NODE_E"},  {{17, 1, 3, 1}, 1, "BFW_HL_NODE_E"},
        {{18, 2, 3, 1}, 2, "BFW_HL_NODE_E"},  {{19, 3, 3, 1}, 3, "BFW_HL_NODE_E"},
        {{20, 4, 3, 1}, 4, "BFW_HL_NODE_E"},  {{21, 5, 3, 1}, 5, "BFW_HL_NODE_E"},
        {{22, 6, 3, 1}, 6, "BFW_HL_NODE_E"},  {{40, 0, 3, 1}, 4, "BFW_HL_LINK_DN"},
        {{41, 1, 3, 1}, 5, "BFW_HL_LINK_DG"}, {{24, 8, 3, 1}, 0, nullptr},
        {{12, 0, 3, 2}, 3, "BFW_HL_CMUC_E"},  {{13, 1, 3, 2}, 0, "BFW_HL_CMUC_E"},
        {{14, 2, 3, 2}, 4, "BFW_HL_LINK_DN"},
    };
    std::string tree, ras;
    for (const Node& n : nodes) {
        tree += treeRec(n.n, fam(0, 31, 0, n.category, 0, n.n.group, 1));
        // A null code gives a tree record with no RAS record to match, so the entry is found in
        // the tree but the lookup of its code fails.
        if (n.code != nullptr) {
            ras += rasRec(n.n, {n.code}, "", {});
        }
    }
    root.writeFile(HLOG_ERAS_TREE_FILE, tree);
    root.writeFile(HLOG_RAS_CODE_FILE, ras);
    root.writeFile(HLOG_HAP_NAME_FILE, "");
}

// Node table entries of the hand-made tree, with the one that has no unit
// information (register 47, bit 31).
const std::vector<std::pair<int, int>> kNodeEntries = {{16, 0}, {17, 1}, {18, 2}, {19, 3}, {20, 4}, {21, 5},
                                                       {22, 6}, {40, 0}, {41, 1}, {24, 8}, {47, 31}};
// The categories of these three entries are 3, 0 and 4, as set in writeClearTree. Category 0 on
// register 13 is cleared by none of the modes tested below.
const std::vector<std::pair<int, int>> kCmuEntries = {{12, 0}, {13, 1}, {14, 2}};

// Compares complete properties before and after a clear, for the node, its CMU and the node's
// current information. An entry whose lookup fails, register 24 or 47, keeps its count and does
// not stop the others from being cleared.
TEST_F(HLogQuiet, ClearingByModeOnNodeAndCmuTables)
{
    writeClearTree(root_);
    inChild([] {
        struct Case {
            int node;
            unsigned mode;
            // The node table holds entries whose lookups fail, yet mode 0 expects 0 on node 4 and
            // -2 on node 5. Node 4 is even, so the CMU table, where each lookup succeeds, is
            // cleared too; node 5 has the node table alone.
            int rc;
            // Registers 21 and 41 share category 5 and differ in their code: mode 1 clears the
            // first, mode 0 the second. Registers 19 and 22, categories 3 and 6, are kept in each
            // case here.
            std::vector<int> nodeCleared; // registers
            std::vector<int> cmuCleared;  // registers, of CMU node / 2 (even nodes only)
            // Mode 1 also zeroes the eight bytes of the retrain counter in PROP_CURRENT_INFO, a
            // different property from the quiet tables.
            bool retrain;
        } cases[] = {
            {4, 0, 0, {20, 40, 41}, {12, 14}, false},
            {5, 0, -2, {20, 40, 41}, {}, false},
            {3, 1, -2, {16, 17, 18, 21}, {}, true},
            {6, 2, 0, {}, {12}, false},
            {7, 3, -2, {20}, {}, false},
            {8, 3, -2, {20}, {}, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "node " << c.node << " mode " << c.mode);
            const QuietTable& nt = *quietTableOf(1);
            const QuietTable& ct = *quietTableOf(2);
            // Empty tables (a counted entry is looked up) in otherwise used properties.
            std::vector<unsigned char> nodeProp = pattern(nt.propertySize, 5);
            // Nonzero pattern bytes inside the table would read as counted entries and be looked
            // up, adding failures the case does not intend. The bytes around the table keep the
            // pattern.
            memset(nodeProp.data() + nt.tableOffset, 0, nt.rows * 32 * sizeof(quiet_info_t));
            for (auto [r, b] : kNodeEntries) {
                const quiet_info_t e{5, 100};
                memcpy(nodeProp.data() + quietEntryOffset(nt, r, b), &e, sizeof e);
            }
            std::vector<unsigned char> cmuProp = pattern(ct.propertySize, 9);
            memset(cmuProp.data() + ct.tableOffset, 0, ct.rows * 32 * sizeof(quiet_info_t));
            for (auto [r, b] : kCmuEntries) {
                // Count 7 instead of the node's 5 keeps the two tables apart.
                const quiet_info_t e{7, 100};
                memcpy(cmuProp.data() + quietEntryOffset(ct, r, b), &e, sizeof e);
            }
            const std::vector<unsigned char> info = pattern(kNodeCurrentInfoSize, 11);
            setProperty(COMPO_NODE, c.node, PROP_CURRENT_HARD_INFO, nodeProp);
            // Written for odd nodes too: node 5 shares CMU 2 with node 4, and its clear must leave
            // that CMU alone.
            setProperty(COMPO_CMU, c.node / 2, PROP_CURRENT_HARD_INFO, cmuProp);
            setProperty(COMPO_NODE, c.node, PROP_CURRENT_INFO, info);

            EXPECT_EQ(zqpdklib_clearQuietCounter(c.node, c.mode), c.rc);

            // The expected image starts as a copy of what was written and loses just the listed
            // entries, so anything else the clear touches counts as an error.
            std::vector<unsigned char> wantNode = nodeProp;
            for (int r : c.nodeCleared) {
                // The case lists registers only, and the bit that goes with each is taken from the
                // entry table.
                for (auto [er, b] : kNodeEntries) {
                    if (er == r) {
                        memset(wantNode.data() + quietEntryOffset(nt, r, b), 0, sizeof(quiet_info_t));
                    }
                }
            }
            std::vector<unsigned char> wantCmu = cmuProp;
            for (int r : c.cmuCleared) {
                for (auto [er, b] : kCmuEntries) {
                    if (er == r) {
                        memset(wantCmu.data() + quietEntryOffset(ct, r, b), 0, sizeof(quiet_info_t));
                    }
                }
            }
            std::vector<unsigned char> wantInfo = info;
            if (c.retrain) {
                memset(wantInfo.data() + kRetrainCounterOffset, 0, 8);
            }
            const auto gotNode = property(COMPO_NODE, c.node, PROP_CURRENT_HARD_INFO, nt.propertySize);
            for (auto [r, b] : kNodeEntries) {
                const size_t at = quietEntryOffset(nt, r, b);
                // The counts are compared one by one first so that a failure names the register;
                // the comparison of the whole property then catches stray writes.
                EXPECT_EQ(entryAt(gotNode, at).count, entryAt(wantNode, at).count) << "node register " << r;
            }
            EXPECT_TRUE(gotNode == wantNode);
            EXPECT_TRUE(property(COMPO_CMU, c.node / 2, PROP_CURRENT_HARD_INFO, ct.propertySize) == wantCmu);
            EXPECT_TRUE(property(COMPO_NODE, c.node, PROP_CURRENT_INFO, kNodeCurrentInfoSize) == wantInfo);
        }
    });
}

// A port clear zeroes the whole row of its register, whether or not the tree knows the bits;
// arguments that are refused must write nothing.
TEST_F(HLogQuiet, PortClearAndArgumentsOutOfRange)
{
    const QuietTable& nt = *quietTableOf(1);
    const std::vector<unsigned char> before = pattern(nt.propertySize, 1);
    setProperty(COMPO_NODE, 2, PROP_CURRENT_HARD_INFO, before);
    EXPECT_EQ(zqpdklib_clearQuietCounter_linkup(2, 0), 0);
    std::vector<unsigned char> want = before;
    // Port 0 is register 40, whose row starts at 48 + (40 - 16) * 32 * 8 = 6192 and is 32 * 8 =
    // 256 bytes long, ending at 6448.
    memset(want.data() + 6192, 0, 6448 - 6192); // register 40
    EXPECT_TRUE(property(COMPO_NODE, 2, PROP_CURRENT_HARD_INFO, nt.propertySize) == want);

    // The clear above has changed the property, so the pattern is put back before the refused
    // calls are judged.
    setProperty(COMPO_NODE, 2, PROP_CURRENT_HARD_INFO, before);
    const std::vector<unsigned char> cmu = pattern(11264, 2);
    // CMU 1 is the one belonging to node 2, and a refused clear of that node must not reach it
    // either.
    setProperty(COMPO_CMU, 1, PROP_CURRENT_HARD_INFO, cmu);
    // Port 10, node 17, mode 4 and node -1 each fail the range check with -1, which comes before
    // the lookup in the tree that gives -2.
    EXPECT_EQ(zqpdklib_clearQuietCounter_linkup(2, 10), -1);
    EXPECT_EQ(zqpdklib_clearQuietCounter_linkup(17, 0), -1);
    EXPECT_EQ(zqpdklib_clearQuietCounter(17, 0), -1);
    EXPECT_EQ(zqpdklib_clearQuietCounter(2, 4), -1);
    EXPECT_EQ(zqpdklib_clearQuietCounter(-1, 0), -1);
    // Node 16 passes the range check but is not in the tree: nothing written.
    EXPECT_EQ(zqpdklib_clearQuietCounter(16, 0), -2);
    EXPECT_EQ(zqpdklib_clearQuietCounter_linkup(16, 0), -2);
    EXPECT_TRUE(property(COMPO_NODE, 2, PROP_CURRENT_HARD_INFO, nt.propertySize) == before);
    EXPECT_TRUE(property(COMPO_CMU, 1, PROP_CURRENT_HARD_INFO, 11264) == cmu);
}

// Dump records: size, RCB, data length, kind, then the latch words.
std::string latchRecord(uint32_t rcb, uint32_t length, uint32_t kind, const std::vector<uint32_t>& words,
                        uint32_t size = 0)
{
    // The size covers the 16-byte head and the words unless the caller gives another to build a
    // damaged record. Zero stands for the computed size, so a record of size 0 has to be made from
    // plain zero bytes.
    const uint32_t head[4] = {size != 0 ? size : uint32_t(16 + 4 * words.size()), rcb, length, kind};
    std::string r(reinterpret_cast<const char*>(head), sizeof head);
    r.append(reinterpret_cast<const char*>(words.data()), 4 * words.size());
    return r;
}

// Runs the scan on a dump and returns just the codes found, so that a case can compare them as a
// list.
std::vector<uint32_t> scan(const std::string& dump, std::vector<unsigned char> rcbs, int kind)
{
    uint32_t codes[8];
    for (uint32_t& c : codes) {
        // A marker that is no latch code shows whether the scan writes beyond the number of codes
        // it returns.
        c = 0xDEAD;
    }
    const int n = HLogAnalyzer::scanLatchCodes(reinterpret_cast<const unsigned char*>(dump.data()), dump.size(),
                                               rcbs, kind, codes);
    // n has to be between 0 and 8, the size of codes, for this range to be valid.
    std::vector<uint32_t> out(codes, codes + n);
    for (int i = n; i < 8; ++i) {
        EXPECT_EQ(codes[i], 0xDEADu) << "words after the last code are left";
    }
    return out;
}

using HLogLatch = sp::test::RootedTest;

// A latch code is 0x9C000000 with the RCB number in the second byte and the bit position at the
// low end. Positions count from the high bit of the first word and run on through later words:
// 0x40000000 in the second word of RCB 5 is 32 + 1 = 33, giving 0x9C050021.
TEST_F(HLogLatch, DumpRecordsToLatchCodes)
{
    using V = std::vector<uint32_t>;
    struct Case {
        const char* what;
        // The length field limits the data read. With length 2, the word 0x80018001 gives
        // positions 0 and 15 from its upper half, and the lower half is ignored.
        std::string dump;
        // Only records of these RCBs and of the wanted kind count; the others are stepped over by
        // their size. A size below the 16-byte head ends the scan, since the next record can't be
        // found from it.
        std::vector<unsigned char> rcbs;
        int kind;
        // At most eight codes come back, in dump order: five bits of RCB 1 leave room for three of
        // the five in RCB 2.
        V codes;
    } cases[] = {
        {"first and last bit", latchRecord(5, 4, 2, {0x80000001}), {5}, 2, {0x9C050000, 0x9C05001F}},
        {"second word", latchRecord(5, 8, 2, {0, 0x40000000}), {5}, 2, {0x9C050021}},
        {"two bytes only", latchRecord(5, 2, 2, {0x80018001}) + latchRecord(6, 4, 2, {1}), {5, 6}, 2,
         {0x9C050000, 0x9C05000F, 0x9C06001F}},
        {"other kind skipped", latchRecord(5, 4, 3, {1}) + latchRecord(5, 4, 2, {2}), {5}, 2, {0x9C05001E}},
        {"other RCB skipped", latchRecord(4, 4, 2, {1}), {5}, 2, {}},
        {"eight of ten", latchRecord(1, 4, 2, {0xF8000000}) + latchRecord(2, 4, 2, {0x1F}), {1, 2}, 2,
         {0x9C010000, 0x9C010001, 0x9C010002, 0x9C010003, 0x9C010004, 0x9C02001B, 0x9C02001C, 0x9C02001D}},
        {"size 0 ends", std::string(16, '\0') + latchRecord(5, 4, 2, {1}), {5}, 2, {}},
        {"record shorter than its head ends", latchRecord(5, 4, 2, {1}, 8) + latchRecord(5, 4, 2, {2}), {5}, 2, {}},
        {"length past the record stays in it", latchRecord(5, 64, 2, {1}) + latchRecord(9, 4, 2, {0xFFFFFFFF}), {5},
         2, {0x9C05001F}},
        {"truncated data", latchRecord(5, 8, 2, {0x80000000, 1}).substr(0, 22), {5}, 2, {0x9C050000}},
        {"no kind for the category", latchRecord(5, 4, 2, {1}), {5}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scan(c.dump, c.rcbs, c.kind), c.codes);
    }
    // Index is the category, value the data kind. Categories from 8 up have no kind and give -1,
    // with which a scan finds nothing.
    const int kinds[] = {2, 7, 3, 6, 5, 4, 1, 0};
    for (unsigned cat = 0; cat < 8; ++cat) {
        EXPECT_EQ(HLogAnalyzer::latchDataKind(cat), kinds[cat]);
    }
    EXPECT_EQ(HLogAnalyzer::latchDataKind(8), -1);
    EXPECT_EQ(HLogAnalyzer::latchDataKind(255), -1);
}

// Follows the way from an analysis to its dump: the unit gives the node's folder, the link-up
// information the subfolder, and the tree the RCB numbers and category to scan for.
TEST_F(HLogQuiet, LatchCodesFromTheAnalysisFolder)
{
    inChild([this] {
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
        HLogDataManager dm(1, 4, 1);
        dm.initData(packetAt(4, 1000));
        HLogAnalyzer an(&dm);
        uint32_t codes[8] = {};
        EXPECT_EQ(an.getErrLatch(nullptr, {16, 30, 3, 1}), -5);
        // A missing dump gives -4, which keeps it apart from a dump that was read but holds no
        // matching record; that one gives 0.
        EXPECT_EQ(an.getErrLatch(codes, {16, 30, 3, 1}), -4) << "no dump";

        // Node 3's memory error: RCBs 1 and 2, category 2 (data kind 3).
        splog_linkup_info link{};
        // The log id is padded to five digits and a nonzero num is appended, so 12 and 2 lead to
        // TMP00012_2. With num 0 further down, the name is TMP00012 without a suffix.
        link.log_id = 12;
        link.num = 2;
        dm.setLinkupInfo(&link);
        root_.writeFile("/logs/Node3/TMP00012_2/scan_rc_rt",
                        latchRecord(1, 4, 3, {0x1}) + latchRecord(2, 4, 2, {0x2}) + latchRecord(2, 4, 3, {0x4}));
        EXPECT_EQ(an.getErrLatch(codes, {16, 30, 3, 1}), 0);
        // Word 0x1 of RCB 1 is position 31, or 0x1F. The next record has data kind 2 and is
        // skipped, so the second code comes from word 0x4 of RCB 2, position 29.
        EXPECT_EQ(codes[0], 0x9C01001Fu);
        EXPECT_EQ(codes[1], 0x9C02001Du);
        EXPECT_EQ(codes[2], 0u);

        link.num = 0;
        dm.setLinkupInfo(&link);
        root_.writeFile("/logs/Node3/TMP00012/scan_rc_rt", latchRecord(1, 4, 3, {0x80000000}));
        // A fresh array for each call, so codes left from the earlier dump can't pass for new
        // ones.
        uint32_t more[8] = {};
        EXPECT_EQ(an.getErrLatch(more, {16, 30, 3, 1}), 0);
        EXPECT_EQ(more[0], 0x9C010000u);
        // A node without RCB numbers matches no record.
        uint32_t none[8] = {};
        EXPECT_EQ(an.getErrLatch(none, {0, 29, 3, 1}), 0);
        EXPECT_EQ(none[0], 0u);
    });
}

// RCB parameters of a node's ERAS register: which error-cause values ask
// for RCB data, the interconnect-port rules of bits 14 and 15, and the
// quiet-over prediction on the node's counter entry (threshold 16 an hour
// for the port's correctable code).
TEST_F(HLogQuiet, RcbParametersAndQuietOverCheck)
{
    using hlog_test::fam;
    using hlog_test::rasRec;
    using hlog_test::treeRec;
    // Bits 31, 30 and 29 of register 8 lead to the error-cause registers 31, 32 and 16. Bit 28 is
    // left out on purpose and serves the case without such a register.
    root_.writeFile(HLOG_ERAS_TREE_FILE,
                    treeRec({8, 31, 2, 1}, fam(4, 31, 31, 4, 4, 1, 1)) + treeRec({8, 30, 2, 1}, fam(4, 31, 32, 4, 4, 1, 1)) +
                        treeRec({8, 29, 2, 1}, fam(4, 31, 16, 0, 0, 1, 1)));
    // Bit 14 of register 31 has one RAS code and the same bit of register 32 has two; the
    // prediction can answer quiet over only for the first.
    root_.writeFile(HLOG_RAS_CODE_FILE, rasRec({31, 14, 3, 1}, {"BFW_HL_PORT_Q"}, "", {}) +
                                            rasRec({32, 14, 3, 1}, {"BFW_HL_PORT_Q", "BFW_RTR_PORT_E"}, "", {}));
    inChild([] {
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
        const QuietTable& nt = *quietTableOf(1);
        const int32_t t0 = 1700000000;
        struct Case {
            const char* what;
            uint32_t eras;  // the ERAS register's value
            uint32_t cause; // factor of every error-cause register (mask all ones)
            // The stored count and the start of its window. The check asks what the next
            // occurrence would do: 14 becomes 15 and stays below 16, while 15 becomes 16 and
            // reaches it.
            quiet_info_t entry; // node 3, register 31 bit 14
            // At 3600 seconds the hour is over, so a stored count of 15 no longer leads to the
            // threshold.
            int32_t at;         // seconds after t0
            // For the ports, bit 15 alone gives 4 and bit 15 with bit 0 gives 0. Where bit 14 is
            // set the prediction decides: 0 when the threshold would be reached, otherwise 4.
            // Register 16 follows no port rule and gives 0 even with a cause of 0.
            int rc;
        } cases[] = {
            {"port, bit 15 alone", 1u << 31, 0x8000, {0, 0}, 0, 4},
            {"port, other bit", 1u << 31, 0x8001, {0, 0}, 0, 0},
            {"port, bit 14, far from the threshold", 1u << 31, 0x4000, {14, t0}, 10, 4},
            {"port, bit 14, reaching the threshold", 1u << 31, 0xC000, {15, t0}, 10, 0},
            {"port, bit 14, window run out", 1u << 31, 0x4000, {15, t0}, 3600, 4},
            {"port, bit 14, no window open yet", 1u << 31, 0x4000, {15, 0}, 10, 0},
            {"port with two RAS codes never quiet", 1u << 30, 0x4000, {15, t0}, 10, 4},
            {"other error-cause register", 1u << 29, 0, {0, 0}, 0, 0},
            {"bit without error-cause register", 1u << 28, 0x1, {0, 0}, 0, 4},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The property is zero except for the one entry, so the prediction can draw on nothing
            // else.
            std::vector<unsigned char> prop(nt.propertySize);
            memcpy(prop.data() + quietEntryOffset(nt, 31, 14), &c.entry, sizeof c.entry);
            setProperty(COMPO_NODE, 3, PROP_CURRENT_HARD_INFO, prop);
            HLogDataManager dm(1, 4, 1);
            dm.initData(packetAt(4, t0 + c.at));
            for (uint8_t reg : {16, 31, 32}) {
                // The mask is all ones, so the factor comes through whole and the parameter can be
                // compared with c.cause directly.
                const register_data_t f{c.cause, REG_FACTOR, reg}, m{0xFFFFFFFFu, REG_MASK, reg};
                dm.setData(&f);
                dm.setData(&m);
            }
            HLogCollector col(&dm);
            unsigned input = 0, params[32];
            // The fill value marks parameters that were never written, which is what bit 28 must
            // leave.
            std::fill(std::begin(params), std::end(params), 0xAAAAAAAAu);
            EXPECT_EQ(col.getRCBParam({c.eras, REG_FACTOR, 8}, &input, params, REG_FACTOR_AND_MASK), c.rc);
            EXPECT_EQ(input, c.eras);
            // Number of the highest bit set, which is also the index of the parameter: 1u << 29
            // gives 29. The value must not be 0, for which __builtin_clz has no defined result;
            // each case sets one bit.
            const int bit = 31 - __builtin_clz(c.eras);
            EXPECT_EQ(params[bit], bit == 28 ? 0xAAAAAAAAu : c.cause);
            // Nothing is written back.
            EXPECT_TRUE(property(COMPO_NODE, 3, PROP_CURRENT_HARD_INFO, nt.propertySize) == prop);
        }
        // Lookups that fail answer with their result, not 1.
        HLogDataManager dm(1, 4, 1);
        dm.initData(packetAt(4, t0));
        HLogCollector col(&dm);
        Component* node = Component::getRoot()->getComponent(COMPO_NODE, 3);
        // Register 33 has no RAS record, so the failed lookup comes back as -2. A caller has to
        // test for 1, as taking any nonzero result for quiet over would count this failure too.
        EXPECT_EQ(col.checkQuietOver({33, 14, 3, 1}, node), -2);
        // Two codes on the bit mean no quiet over, in line with the case of bit 30 above.
        EXPECT_EQ(col.checkQuietOver({32, 14, 3, 1}, node), 0);
    });
}

} // namespace
