/*
 * Tests the ERAS database, from reading its three files to the lookups, and the tree dump and
 * debug file built around it. A test puts a small hand-made data set or the generated one under
 * the test root, then loads it through the single instance and queries nodes. Loading happens
 * inside inChild, because a loaded database is never read again in the same process and each case
 * needs an unloaded one. The hand-made set covers the edge cases with known answers, while the
 * generated set is checked for agreement between tree, HAP names, RAS codes and message catalog.
 */
#include "ras/hwerrlog/HLogERASTreeDB.h"
#include "ras/hwerrlog/HLogTreeDump.h"
#include "HLogTestSupport.h"
#include "log/eventlog/SplogApi.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sp::hardlog;

using hlog_test::inChild;

using hlog_test::fam;
using hlog_test::hapRec;
using hlog_test::rasRec;
using hlog_test::treeRec;

// Compares all four fields at once through the packed key.
bool same(eras_info_t a, eras_info_t b) { return erasKey(a) == erasKey(b); }

// Gives each test an empty root and two ways to fill it; neither loads the database, so InitDB
// must follow in the test itself.
class ErasDB : public sp::test::RootedTest {
protected:
    // A small hand-made tree: the edge cases of the reader and lookups.
    void writeSmall()
    {
        // A node is written as register, bit, level and group. The first three numbers of fam are
        // the parent's register and bit and the child's register: {2, 5, 1, 1} leads up to bit 31
        // of register 0 and down to register 7. The levels are not given, as they are one less and
        // one more than the node's own.
        std::string tree;
        tree += treeRec({0, 31, 0, 1}, fam(0, 0, 2, 0, 0, 1, 0));
        tree += treeRec({2, 5, 1, 1}, fam(0, 31, 7, 1, 0, 1, 3));
        tree += treeRec({2, 5, 1, 1}, fam(9, 9, 9, 9, 9, 9, 9)); // same key again: ignored
        tree += treeRec({7, 31, 2, 1}, fam(2, 5, 40, 4, 4, 1, 1));
        tree += treeRec({40, 31, 3, 1}, fam(7, 31, 0, 4, 4, 1, 6));
        // Names bit 30 of register 7 as its parent, for which there is no record. The path lookup
        // for register 41 depends on this gap.
        tree += treeRec({41, 31, 3, 1}, fam(7, 30, 0, 2, 0, 1, 5));
        root_.writeFile(HLOG_ERAS_TREE_FILE, tree);
        std::string ras;
        ras += rasRec({40, 31, 3, 1}, {"RAS_ONE", "", "RAS_THREE", ""}, "\x14\x01\x02\x03\x04\x05\x15", {});
        ras += rasRec({40, 31, 3, 1}, {"RAS_LATER"}, "", {1});
        // The code fills its 16 characters with no room for a NUL, and the 32 RCB numbers have no
        // 0xFF to end them, so both must be limited by their field size.
        ras += rasRec({41, 31, 3, 1}, {"RAS_SIXTEEN_CHRS"}, "", std::vector<unsigned char>(32, 7));
        // The 5 stands behind the 0xFF end mark and must never be returned.
        ras += rasRec({2, 5, 1, 1}, {}, "", {3, 4, 0xFF, 5});
        root_.writeFile(HLOG_RAS_CODE_FILE, ras);
        std::string hap;
        // The first four numbers are register, level, group and kind; a bit is not part of the
        // key, so one record serves all bits of a register. The position of a name in the list is
        // its slot.
        hap += hapRec(40, 3, 1, 3, {"R40_READ", "R40_MREAD", "", "R40_RESET"});
        hap += hapRec(41, 3, 1, 3, {"R41_READ"});
        hap += hapRec(7, 2, 1, 3, {"", "", "", "", "", "R7_RCREAD"});
        hap += hapRec(2, 1, 1, 1, {"N2_READ"});
        hap += hapRec(3, 1, 2, 2, {std::string(32, 'C')});
        hap += hapRec(4, 1, 0, 0, {"B4_READ"});
        hap += hapRec(5, 1, 1, 4, {"RN5_READ"});
        // Kind 9 is the one that the lookup refuses: the record loads, but asking for its name
        // gives -2.
        hap += hapRec(6, 1, 1, 9, {"BAD_KIND"});
        root_.writeFile(HLOG_HAP_NAME_FILE, hap);
    }

    // The qualified name is needed, since inside this class the plain name means this method,
    // which takes no root.
    void installGenerated() { hlog_test::installGenerated(root_); }
};

TEST_F(ErasDB, ReaderRulesAndLookups)
{
    writeSmall();
    inChild([] {
        HLogERASTreeDB* db = HLogERASTreeDB::getInstance();
        ASSERT_EQ(db, HLogERASTreeDB::getInstance());
        ASSERT_EQ(db->InitDB(), 0);

        // The first record of a key wins.
        eras_unit_t u{};
        ASSERT_EQ(db->getUnitInfo(&u, {2, 5, 1, 1}), 0);
        // The ignored second record has 9 in all its numbers, so a 9 here would mean that the
        // later record had won.
        EXPECT_EQ(u.category, 1);
        EXPECT_EQ(u.priority, 3);

        // Parent and child; the child's bit stays as the caller set it.
        eras_info_t rel{0, 0, 0, 0};
        ASSERT_EQ(db->getParent(&rel, {2, 5, 1, 1}), 0);
        EXPECT_TRUE(same(rel, {0, 31, 0, 1}));
        // The 0xAA values must be overwritten, while bit 17 must survive: a register has one child
        // for a bit, but which of the child's bits is set is known only to the caller.
        rel = {0xAA, 17, 0xAA, 0xAA};
        ASSERT_EQ(db->getChildren(&rel, {2, 5, 1, 1}), 0);
        EXPECT_TRUE(same(rel, {7, 17, 2, 1}));

        // The calls run while the array is being filled, in the order of the rows, and share rel
        // and u. Only their return codes are looked at: -2 for nothing found, -5 for a null
        // pointer.
        struct Bad {
            const char* what;
            int rc;
            int want;
        } bad[] = {
            {"parent of level 0", db->getParent(&rel, {0, 31, 0, 1}), -2},
            {"child of level 3", db->getChildren(&rel, {40, 31, 3, 1}), -2},
            {"parent not in tree", db->getParent(&rel, {9, 9, 2, 1}), -2},
            {"child not in tree", db->getChildren(&rel, {9, 9, 2, 1}), -2},
            {"parent null", db->getParent(nullptr, {2, 5, 1, 1}), -5},
            {"child null", db->getChildren(nullptr, {2, 5, 1, 1}), -5},
            {"unit null", db->getUnitInfo(nullptr, {2, 5, 1, 1}), -5},
            {"unit not found", db->getUnitInfo(&u, {2, 6, 1, 1}), -2},
            {"pos null", db->getPos(nullptr, {40, 31, 3, 1}), -5},
        };
        for (const Bad& b : bad) {
            EXPECT_EQ(b.rc, b.want) << b.what;
        }

        // RAS code slots 1 and 3 filled: two codes, slot 1's first; a
        // 16-character code without NUL; the first record of a key wins.
        std::vector<std::string> codes{"stale"};
        // The list is replaced, so "stale" must be gone. This differs from getRCBNo below, which
        // adds to what the caller passes in.
        ASSERT_EQ(db->getRASCode(codes, {40, 31, 3, 1}), 0);
        EXPECT_EQ(codes, (std::vector<std::string>{"RAS_ONE", "RAS_THREE"}));
        ASSERT_EQ(db->getRASCode(codes, {41, 31, 3, 1}), 0);
        EXPECT_EQ(codes, (std::vector<std::string>{"RAS_SIXTEEN_CHRS"}));
        ASSERT_EQ(db->getRASCode(codes, {2, 5, 1, 1}), 0);
        // A node that has a record without codes succeeds with an empty list; a node with no
        // record at all gives -2, as the next line shows.
        EXPECT_TRUE(codes.empty());
        EXPECT_EQ(db->getRASCode(codes, {0, 31, 0, 1}), -2);

        // RCB numbers: appended, up to the first 0xFF, at most 32.
        std::vector<unsigned char> rcb{99};
        ASSERT_EQ(db->getRCBNo(rcb, {40, 31, 3, 1}), 0);
        // The first record of this node has no RCB numbers. The later one with the number 1 is
        // ignored, so only the caller's 99 remains.
        EXPECT_EQ(rcb, (std::vector<unsigned char>{99}));
        ASSERT_EQ(db->getRCBNo(rcb, {2, 5, 1, 1}), 0);
        EXPECT_EQ(rcb, (std::vector<unsigned char>{99, 3, 4}));
        rcb.clear();
        ASSERT_EQ(db->getRCBNo(rcb, {41, 31, 3, 1}), 0);
        // Stops at 32 by count, as this record has no end mark.
        EXPECT_EQ(rcb.size(), 32u);
        EXPECT_EQ(db->getRCBNo(rcb, {1, 1, 1, 1}), -2);

        unsigned char pos[12];
        ASSERT_EQ(db->getPos(pos, {40, 31, 3, 1}), 0);
        // The length 12 is given on both sides because the bytes contain zeros; without it the
        // expected text would end after \x15. The record supplied seven bytes and the rest must be
        // zero.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(pos), 12), std::string("\x14\x01\x02\x03\x04\x05\x15\0\0\0\0\0", 12));
    });
}

TEST_F(ErasDB, HapNamesAndUnitPaths)
{
    writeSmall();
    inChild([] {
        HLogERASTreeDB* db = HLogERASTreeDB::getInstance();
        ASSERT_EQ(db->InitDB(), 0);
        struct Case {
            eras_info_t node;
            // Index into the name list of the register's record. An empty slot still succeeds with
            // an empty name, as slot 2 of register 40 does, while 8 and -1 are out of range and
            // give -2.
            int slot;
            int unitNo;
            int rc;
            const char* hap;
            // The unit number sets the instance: 6 becomes index 5 and so ROUTER#5, and the CMU
            // controller is half the index rounded down, here CMUC#2. Two neighbouring nodes thus
            // share one controller. A path with two units separates them by a comma.
            const char* path;
        } cases[] = {
            // Node kind: unit numbers up to 17 are one-based, from 18 zero-based.
            {{2, 0, 1, 1}, 0, 4, 0, "N2_READ", "/SYSTEM#0/NODE#3"},
            {{2, 31, 1, 1}, 0, 17, 0, "N2_READ", "/SYSTEM#0/NODE#16"},
            {{2, 7, 1, 1}, 0, 18, 0, "N2_READ", "/SYSTEM#0/NODE#18"},
            // CMU controller of the node; a 32-character name without NUL.
            {{3, 0, 1, 2}, 0, 4, 0, "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", "/SYSTEM#0/CMUC#1"},
            {{4, 0, 1, 0}, 0, 17, 0, "B4_READ", "/SYSTEM#0/BOBC#0"},
            {{5, 0, 1, 1}, 0, 3, 0, "RN5_READ", "/SYSTEM#0/ROUTER#2,/SYSTEM#0/NODE#2"},
            // Router at level 3, read slot: the parent's location 4 joins the CMU controller.
            {{40, 3, 3, 1}, 0, 6, 0, "R40_READ", "/SYSTEM#0/ROUTER#5,/SYSTEM#0/CMUC#2"},
            {{40, 3, 3, 1}, 3, 6, 0, "R40_RESET", "/SYSTEM#0/ROUTER#5"},
            {{40, 3, 3, 1}, 2, 6, 0, "", "/SYSTEM#0/ROUTER#5"},
            // Parent of register 41 (bit 31) is not in the tree: one router.
            {{41, 0, 3, 1}, 0, 6, 0, "R41_READ", "/SYSTEM#0/ROUTER#5"},
            // Level 2, RC read slot: the node's own location 4.
            {{7, 31, 2, 1}, 5, 1, 0, "R7_RCREAD", "/SYSTEM#0/ROUTER#0,/SYSTEM#0/CMUC#0"},
            {{6, 0, 1, 1}, 0, 1, -2, nullptr, nullptr},
            {{9, 0, 1, 1}, 0, 1, -2, nullptr, nullptr},
            {{2, 0, 1, 1}, 8, 1, -2, nullptr, nullptr},
            {{2, 0, 1, 1}, -1, 1, -2, nullptr, nullptr},
        };
        for (const Case& c : cases) {
            // Both outputs are preset, so that a failed lookup can be seen to leave the name as it
            // was.
            std::string hap = "unchanged";
            char path[64] = "unchanged";
            EXPECT_EQ(db->getHAPName(c.node, c.slot, hap, path, c.unitNo), c.rc) << erasKey(c.node);
            if (c.rc == 0) {
                EXPECT_EQ(hap, c.hap) << erasKey(c.node);
                EXPECT_STREQ(path, c.path) << erasKey(c.node);
            } else {
                EXPECT_EQ(hap, "unchanged");
            }
        }
    });
}

TEST_F(ErasDB, DamagedFileLoadsNothingAndIsReadAgain)
{
    struct Case {
        const char* what;
        const char* file;
        bool remove;
        // Not used when the file is removed. A single missing byte must already be enough to fail
        // the load.
        size_t cut; // bytes taken off the end
    } cases[] = {
        {"tree missing", HLOG_ERAS_TREE_FILE, true, 0},
        {"RAS codes missing", HLOG_RAS_CODE_FILE, true, 0},
        {"HAP names missing", HLOG_HAP_NAME_FILE, true, 0},
        {"tree truncated", HLOG_ERAS_TREE_FILE, false, 5},
        {"RAS codes truncated", HLOG_RAS_CODE_FILE, false, 1},
        {"HAP names truncated", HLOG_HAP_NAME_FILE, false, 271},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewrites all three files, so that only the file of the current case is damaged.
        writeSmall();
        const std::string good = root_.readFile(c.file);
        if (c.remove) {
            fs::remove(root_.path(c.file));
        } else {
            root_.writeFile(c.file, good.substr(0, good.size() - c.cut));
        }
        // The previous case ended with a loaded database, which would answer InitDB with 0 without
        // looking at the damaged file.
        inChild([&] {
            HLogERASTreeDB* db = HLogERASTreeDB::getInstance();
            EXPECT_EQ(db->InitDB(), -4);
            // Nothing of the files that were read is taken.
            EXPECT_EQ(db->tables(), nullptr);
            eras_unit_t u{};
            // Lookups on an unloaded database answer -2, the same as for an unknown node; only
            // InitDB tells the caller that loading failed.
            EXPECT_EQ(db->getUnitInfo(&u, {2, 5, 1, 1}), -2);
            std::string hap;
            char path[64];
            EXPECT_EQ(db->getHAPName({2, 0, 1, 1}, 0, hap, path, 1), -2);
            // Mended, the next load reads again.
            root_.writeFile(c.file, good);
            // The failed attempt must not be remembered: the same instance loads once the file is
            // whole.
            EXPECT_EQ(db->InitDB(), 0);
            EXPECT_EQ(db->getUnitInfo(&u, {2, 5, 1, 1}), 0);
        });
    }
}

TEST_F(ErasDB, LoadedDatabaseIsNotReadAgain)
{
    writeSmall();
    inChild([this] {
        HLogERASTreeDB* db = HLogERASTreeDB::getInstance();
        ASSERT_EQ(db->InitDB(), 0);
        const auto* first = db->tables();
        // With the directory gone a new read would fail with -4, so the 0 below proves that no
        // file was needed. The equal pointer proves that the table was not replaced either, which
        // matters to callers that hold on to it.
        fs::remove_all(root_.path("/sp/etc/hardlog"));
        EXPECT_EQ(db->InitDB(), 0);
        EXPECT_EQ(db->tables(), first);
        eras_unit_t u{};
        EXPECT_EQ(db->getUnitInfo(&u, {40, 31, 3, 1}), 0);
    });
}

TEST_F(ErasDB, ConcurrentFirstLoadsPublishOneTable)
{
    writeSmall();
    inChild([] {
        HLogERASTreeDB* db = HLogERASTreeDB::getInstance();
        std::vector<std::thread> threads;
        // The threads only count their failures, and the one check is made after all of them are
        // joined.
        std::atomic<int> failures{0};
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                // Each thread loads and then looks up at once. A return of 0 must therefore mean
                // that the whole table is already visible to this thread, even if another one did
                // the reading. Priority 6 is the value in the node's own record.
                if (db->InitDB() != 0) {
                    ++failures;
                }
                eras_unit_t u{};
                if (db->getUnitInfo(&u, {40, 31, 3, 1}) != 0 || u.priority != 6) {
                    ++failures;
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_EQ(failures.load(), 0);
    });
}

// The installed data of the chassis: every node of the tree leads up to a
// level-0 register, every register that the tree names has its HAP table,
// every RAS code is in the message catalog with its SEL and quiet data.
TEST_F(ErasDB, GeneratedDataIsConsistent)
{
    installGenerated();
    inChild([] {
        HLogERASTreeDB* db = HLogERASTreeDB::getInstance();
        ASSERT_EQ(db->InitDB(), 0);
        const auto* t = db->tables();
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(t->tree.empty());
        for (const auto& [key, f] : t->tree) {
            // Unpacks the key from its highest byte down as register, bit, level and group:
            // 0x1F1F0301 is register 31, bit 31, level 3, group 1.
            eras_info_t n{uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
            SCOPED_TRACE(testing::Message() << std::hex << key);
            eras_info_t cur = n;
            // Climbs one level per turn, so a level-3 node takes three steps and a level-0 node
            // none. The counter l only limits the steps; cur is what moves.
            for (int l = n.level; l > 0; --l) {
                eras_info_t up{};
                ASSERT_EQ(db->getParent(&up, cur), 0);
                // The parent summarises this register.
                eras_info_t down{0, cur.bitNo, 0, 0};
                // Goes back down from the parent just found. Only the register is compared,
                // because getChildren leaves the bit as it was passed in.
                ASSERT_EQ(db->getChildren(&down, up), 0);
                EXPECT_EQ(down.regNo, cur.regNo);
                cur = up;
            }
            std::string hap;
            char path[64];
            // Any unit number would do here; 1 is used for all nodes and the path is not examined.
            EXPECT_EQ(db->getHAPName(n, HAP_SLOT_READ, hap, path, 1), 0);
            EXPECT_FALSE(hap.empty());
            (void)f;
        }
        for (const auto& [key, m] : t->ras) {
            SCOPED_TRACE(testing::Message() << std::hex << key);
            // The cast keeps the low byte after the shift, which is the level in the packed key.
            EXPECT_EQ(uint8_t(key >> 8), 3) << "RAS codes belong to level-3 nodes";
            for (const std::string& code : m.rasCodes) {
                unsigned short lv = 0;
                EXPECT_EQ(db->getErrLv(&lv, code), 0) << code;
                EXPECT_NE(lv, 0) << code;
                unsigned threshold = 0, period = 0;
                std::string ras = code, quiet = "none";
                EXPECT_EQ(db->getQuietInfo(ras, &threshold, &period, quiet), 0) << code;
                // The registration finds its message and unit names.
                errCode c;
                // Ends the check at once on failure, because the parts of c are used for the
                // lookups that follow.
                ASSERT_EQ(zqlib_log_conv_ras_code_to_fault_code(code.c_str(), &c), 0) << code;
                splog_error_log rec{};
                // The message, part and FRU texts are looked up from a record, so the three parts
                // of the fault code are placed in an otherwise empty one.
                rec.error_info.code = {c.detect_module, c.module_id, c.fault_code};
                char msg[256] = {}, parts[128], frus[64];
                EXPECT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_MESSAGE, &rec, msg), 0) << code;
                EXPECT_GT(strlen(msg), 0u) << code;
                EXPECT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_PART_NAME, &rec, parts), 0) << code;
                EXPECT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_FRU_NAME, &rec, frus), 0) << code;
            }
        }
    });
}

TEST_F(ErasDB, GeneratedLookupsByNode)
{
    installGenerated();
    inChild([] {
        HLogERASTreeDB* db = HLogERASTreeDB::getInstance();
        ASSERT_EQ(db->InitDB(), 0);
        struct Case {
            eras_info_t node;
            // Counts from one for these nodes: 5 gives NODE#4, and 3 gives ROUTER#2 together with
            // CMUC#1.
            int unitNo;
            const char* read;
            const char* path;
            eras_unit_t unit;
            std::vector<std::string> codes;
            std::vector<unsigned char> rcb;
        } cases[] = {
            {{12, 31, 3, 0}, 17, "SBC_BOBC_ERAS_READ", "/SYSTEM#0/BOBC#0", {1, 0, 1}, {"BFW_PSU_FAIL"}, {0, 1}},
            {{13, 31, 3, 0}, 17, "SBC_BOBC_ERAS_READ", "/SYSTEM#0/BOBC#0", {2, 0, 1}, {"BFW_HL_BOBC_PW", "BFW_HL_BOBC_E"}, {2}},
            {{16, 31, 3, 2}, 5, "SBC_CMUC_ERAS_READ", "/SYSTEM#0/CMUC#2", {1, 0, 1}, {"BFW_CMU_FRUE"}, {0, 1, 2}},
            {{16, 30, 3, 1}, 3, "SBC_NODE_CTL_ERAS_READ", "/SYSTEM#0/NODE#2", {2, 0, 2}, {"BFW_MEM_UE", "BFW_MEM_CE"}, {1, 2}},
            {{31, 31, 3, 1}, 3, "CPUICC_E_RNR_ERAS_READ", "/SYSTEM#0/ROUTER#2,/SYSTEM#0/CMUC#1", {4, 4, 2},
             {"BFW_RTR_PORT_E", "BFW_HL_PORT_Q"}, {}},
            {{41, 27, 3, 1}, 16, "CPUIOC_ERAS_READ", "/SYSTEM#0/NODE#15", {1, 0, 2}, {"BFW_HL_PCIE_SPD"}, {}},
            {{41, 22, 3, 1}, 5, "CPUIOC_ERAS_READ", "/SYSTEM#0/NODE#4", {1, 0, 3}, {"IOC_AS_SPD_Q"}, {}},
            // The CPU's level words and the network interface's ERAS.
            {{20, 31, 3, 1}, 5, "CPU_E_ERAS_READ", "/SYSTEM#0/NODE#4", {0, 0, 1}, {"BFW_CPU_CORE_UE"}, {}},
            {{20, 20, 3, 1}, 5, "CPU_E_ERAS_READ", "/SYSTEM#0/NODE#4", {0, 0, 2}, {"BFW_CPU_CORE_CE"}, {}},
            {{21, 30, 3, 1}, 5, "CPU_E_ERAS_READ", "/SYSTEM#0/NODE#4", {0, 0, 1}, {"BFW_CPU_CHIP_UE"}, {}},
            {{22, 21, 3, 1}, 5, "CPU_E_ERAS_READ", "/SYSTEM#0/NODE#4", {0, 0, 2}, {"BFW_CPU_CHIP_CE"}, {}},
            {{23, 13, 3, 1}, 5, "CPUICC_E_RNI_ERAS_READ", "/SYSTEM#0/NODE#4", {5, 0, 2}, {"BFW_RNI_E"}, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << erasKey(c.node));
            std::string hap;
            char path[64];
            ASSERT_EQ(db->getHAPName(c.node, HAP_SLOT_READ, hap, path, c.unitNo), 0);
            EXPECT_EQ(hap, c.read);
            EXPECT_STREQ(path, c.path);
            eras_unit_t u{};
            ASSERT_EQ(db->getUnitInfo(&u, c.node), 0);
            EXPECT_EQ(u.category, c.unit.category);
            EXPECT_EQ(u.location, c.unit.location);
            EXPECT_EQ(u.priority, c.unit.priority);
            std::vector<std::string> codes;
            ASSERT_EQ(db->getRASCode(codes, c.node), 0);
            EXPECT_EQ(codes, c.codes);
            // Must be new for each case, as getRCBNo appends and would otherwise carry over the
            // numbers of the case before.
            std::vector<unsigned char> rcb;
            ASSERT_EQ(db->getRCBNo(rcb, c.node), 0);
            EXPECT_EQ(rcb, c.rcb);
        }

        // The CPU's alarm-status bits lead to its ERPAS (cores, chip, the
        // chip's group bits) and to the network interface's and the
        // router's; each ERPAS bit to its level word.
        struct Down {
            eras_info_t node;
            // Several bits may share a child: bits 31, 27 and 26 of register 5 all lead to
            // register 11, while bit 25 leads to 12 and bit 24 to 9.
            uint8_t child;
            const char* read;
        } const downs[] = {
            {{5, 31, 1, 1}, 11, "CPU_E_ERPAS_READ"},        {{5, 27, 1, 1}, 11, "CPU_E_ERPAS_READ"},
            {{5, 26, 1, 1}, 11, "CPU_E_ERPAS_READ"},        {{5, 25, 1, 1}, 12, "CPUICC_E_RNI_ERPAS_READ"},
            {{5, 24, 1, 1}, 9, "CPUICC_E_RNR_ERPAS_READ"}, {{11, 0, 2, 1}, 20, "CPU_E_ERAS_READ"},
            {{11, 1, 2, 1}, 21, "CPU_E_ERAS_READ"},         {{11, 2, 2, 1}, 22, "CPU_E_ERAS_READ"},
            {{12, 0, 2, 1}, 23, "CPUICC_E_RNI_ERAS_READ"},
        };
        for (const Down& d : downs) {
            SCOPED_TRACE(testing::Message() << std::hex << erasKey(d.node));
            eras_info_t child{0, 0, 0, 0};
            ASSERT_EQ(db->getChildren(&child, d.node), 0);
            EXPECT_EQ(child.regNo, d.child);
            std::string hap;
            char path[64];
            // The child still has the caller's bit 0. That is enough here, since HAP names are
            // found without regard to the bit.
            ASSERT_EQ(db->getHAPName(child, HAP_SLOT_READ, hap, path, 5), 0);
            EXPECT_EQ(hap, d.read);
        }

        // Quiet data from the catalog: a quiet code is taken, "-" leaves the caller's.
        std::string ras = "BFW_HL_PORT_Q", quiet = "mine";
        unsigned threshold = 0, period = 0;
        ASSERT_EQ(db->getQuietInfo(ras, &threshold, &period, quiet), 0);
        EXPECT_EQ(threshold, 16u);
        EXPECT_EQ(period, 3600u);
        EXPECT_EQ(quiet, "BFW_HL_PORT_Q");
        ras = "BFW_PSU_FAIL", quiet = "mine";
        ASSERT_EQ(db->getQuietInfo(ras, &threshold, &period, quiet), 0);
        // "mine" survives because this code has "-" in the catalog, and the call still returns 0.
        // A caller must therefore set quiet beforehand to recognise this case.
        EXPECT_EQ(quiet, "mine");
        ras = "NO_SUCH_CODE";
        // An unknown code gives -2, whereas an empty code or a null pointer counts as a bad
        // argument and gives -5.
        EXPECT_EQ(db->getQuietInfo(ras, &threshold, &period, quiet), -2);
        ras = "";
        EXPECT_EQ(db->getQuietInfo(ras, &threshold, &period, quiet), -5);
        EXPECT_EQ(db->getQuietInfo(ras, nullptr, &period, quiet), -5);

        unsigned short lv = 0;
        ASSERT_EQ(db->getErrLv(&lv, "BFW_MEM_UE"), 0);
        EXPECT_EQ(lv, 0x4000);
        EXPECT_EQ(db->getErrLv(nullptr, "BFW_MEM_UE"), -5);
        EXPECT_NE(db->getErrLv(&lv, "NO_SUCH_CODE"), 0);

        sel_info_t sel{};
        unsigned char type = 0;
        unsigned char pos[6] = {0, 0, 0, 0, 0, 0};
        EXPECT_EQ(db->getSELInfo(nullptr, &type, pos, "BFW_MEM_UE", 3), -5);
        // The sensor type comes from the catalog's SEL data of the code.
        db->getSELInfo(&sel, &type, pos, "BFW_MEM_UE", 3);
        EXPECT_EQ(type, 0xC2);
    });
}

// Splits the dump into rows and cells at newlines and commas. There is no handling of quotes, so a
// cell must not contain a comma. A last line without a newline still becomes a row.
std::vector<std::vector<std::string>> csvLines(const std::string& text)
{
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::string cell;
        std::istringstream l(line);
        while (std::getline(l, cell, ',')) {
            cols.push_back(cell);
        }
        // getline reports no cell after a final comma: "a," would yield one cell and not two. The
        // empty one is added here, or a row ending in an empty column would come out too short.
        if (!line.empty() && line.back() == ',') {
            cols.push_back("");
        }
        out.push_back(cols);
    }
    return out;
}

TEST_F(ErasDB, TreeDumpOfChosenNodes)
{
    installGenerated();
    inChild([this] {
        // Runs before any input file has been written, and must fail instead of writing an empty
        // dump.
        EXPECT_EQ(HLogERASTreeTEST(), -4) << "no input file";
        HLogERASTreeDB* db = HLogERASTreeDB::getInstance();
        ASSERT_EQ(db->InitDB(), 0);
        // register, bit, group, level
        const std::string input = "0,9,1,0\n31,31,1,3\n12,31,0,3\n";
        // The second pass takes the same input without its last newline and must give the same
        // rows. The input has group before level, the reverse of the order in eras_info_t.
        for (const std::string& in : {input, input.substr(0, input.size() - 1)}) {
            root_.writeFile(HLOG_TREE_INPUT_FILE, in);
            ASSERT_EQ(HLogERASTreeTEST(), 0);
            const auto lines = csvLines(root_.readFile(HLOG_TREE_OUTPUT_FILE));
            ASSERT_EQ(lines.size(), 3u) << "every node, with or without the final newline";
            for (const auto& l : lines) {
                ASSERT_EQ(l.size(), 31u);
                // Columns 0 to 3 are the node, 4 to 7 its parent and 8 to 11 its child, each as
                // register, bit, group and level. A missing parent or child is written as 255 in
                // all four, so a child that exists shows 255 for its bit alone.
                EXPECT_EQ(l[9], "255") << "a child's bit is never known";
            }
            // Level 0: no parent; its child is the ASG register.
            EXPECT_EQ(std::vector<std::string>(lines[0].begin() + 4, lines[0].begin() + 12),
                      (std::vector<std::string>{"255", "255", "255", "255", "4", "255", "1", "1"}));
            // Column 12 holds the RAS code; RAS codes belong to level-3 nodes, so this level-0 row
            // has a dash.
            EXPECT_EQ(lines[0][12], "-");
            EXPECT_EQ(lines[0][22], "SBC_NODE_ASG_READ");
            EXPECT_EQ(lines[0][29], "");
            EXPECT_EQ(lines[0][30], "/SYSTEM#0/NODE#0");
            // An interconnect port (register 31: physical port 9): the whole line.
            EXPECT_EQ(lines[1], (std::vector<std::string>{
                                    "31", "31", "1", "3", "9", "9", "1", "2", "255", "255", "255", "255",
                                    "BFW_RTR_PORT_E", "2090000", "2100000", "-", "0", "0", "4", "4", "1024", "255",
                                    "CPUICC_E_RNR_ERAS_READ", "CPUICC_E_RNR_ERASM_READ", "CPUICC_E_RNR_ERASM_WRITE",
                                    "", "", "", "", "", "/SYSTEM#0/ROUTER#0"}));
            // The BOBC's PSU error: first RCB number, catalog data.
            EXPECT_EQ(lines[2][12], "BFW_PSU_FAIL");
            EXPECT_EQ(lines[2][14], "16000000");
            EXPECT_EQ(lines[2][20], "4096");
            // This node's RCB numbers are 0 and 1, and the dump shows just the first. The port in
            // the row before has none and shows 255.
            EXPECT_EQ(lines[2][21], "0");
            EXPECT_EQ(lines[2][29], "SBC_BOBC_HISTORY_READ");
            EXPECT_EQ(lines[2][30], "/SYSTEM#0/BOBC#0");
        }
    });
}

TEST_F(ErasDB, DebugErrorFileReplacesOneRecord)
{
    splog_info prepared{};
    snprintf(prepared.ras_code, sizeof prepared.ras_code, "%s", "BFW_MEM_UE");
    prepared.BMCInst = 4;
    prepared.part1_pos[0] = 22;
    // The file is the plain memory image of one splog_info, so its size must be exactly that of
    // the struct.
    const std::string bytes(reinterpret_cast<const char*>(&prepared), sizeof prepared);
    struct Case {
        const char* what;
        std::string content;
        mode_t mode;
        // The two outcomes are independent. A file of the wrong size is not used but is still
        // removed, while one that others may write to is neither used nor removed, although its
        // bytes are the same as in the first case.
        bool replaced;
        bool removed;
    } cases[] = {
        {"owner-only, 80 bytes", bytes, 0600, true, true},
        {"writable by others", bytes, 0666, false, false},
        {"short", bytes.substr(0, 79), 0600, false, true},
        {"long", bytes + "x", 0600, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root_.writeFile(HLOG_DEBUG_ERROR_FILE, c.content);
        // Set after writing, and by chmod, so the umask has no influence on the mode under test.
        ASSERT_EQ(chmod(root_.path(HLOG_DEBUG_ERROR_FILE).c_str(), c.mode), 0);
        splog_info rec{};
        // A mark of the caller's own, which must still be there whenever the file is not used.
        snprintf(rec.ras_code, sizeof rec.ras_code, "%s", "MINE");
        debug_ras_change(&rec);
        EXPECT_STREQ(rec.ras_code, c.replaced ? "BFW_MEM_UE" : "MINE");
        EXPECT_EQ(rec.BMCInst, c.replaced ? 4 : 0);
        EXPECT_EQ(root_.exists(HLOG_DEBUG_ERROR_FILE), !c.removed);
        // Used once: a second call changes nothing.
        splog_info again{};
        debug_ras_change(&again);
        if (c.removed) {
            EXPECT_EQ(again.ras_code[0], '\0');
        }
        // Clears away the file that the second case leaves behind; where it is already gone,
        // remove simply returns false.
        std::filesystem::remove(root_.path(HLOG_DEBUG_ERROR_FILE));
    }
    // A null record must be tolerated; the test passes by getting past this call.
    debug_ras_change(nullptr);
}

} // namespace
