// The registration of an error in-process: record, SEL record and sensor
// state, folder and error log entry, the failure paths, and the console log.

#include "ErrRegTestSupport.h"

#include "VChassis.h"
#include "model/sbc/SbcModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

using namespace errreg_test;
namespace fs = std::filesystem;
using sp::sysobj::Component;

namespace {

// Registers errors in-process and reads back each trace they leave: the caller's link data, the
// SEL record, the sensor state, the error's folder and the error log entry. The id in the link
// data ties these together, since it is the SEL record's id, names the folder and finds the entry.
// Table tests zero the link data for every row, because an id left in it would name a temporary
// folder to take over. Later tests go below registration, to the console log, board identifiers
// and record building.
class Registration : public Fixture {};

// Scans the table from the front and returns the first entry with this name, so expected module
// and fault numbers come from the table instead of being repeated here. A name that is not in it
// throws, which makes a misspelt code fail the test at once.
const Code& code(const std::string& ras)
{
    for (const Code& c : codes())
        if (ras == c.ras)
            return c;
    throw std::runtime_error("no test code " + ras);
}

TEST_F(Registration, ZeroedLinkupMakesRecordSelAndEmptyFolder)
{
    // Fixing the next SEL id of instance 5 makes the id known beforehand, so the link data, folder
    // name, error log entry and SEL record can all be checked against the same 0x1A2B.
    ipmistack_sel_set_next_id(5, 0x1A2B);
    splog_linkup_info link;
    // A zero id in the link data means that no temporary folder is waiting, so registration makes
    // an empty folder of its own.
    memset(&link, 0, sizeof link);
    splog_info info;
    memset(&info, 0, sizeof info);
    strcpy(info.ras_code, "TST_NODE_ERR");
    info.BMCInst = 5;
    // First and last latch words are filled to show that the array is carried over from end to
    // end. The nonzero first word is also what makes status1 1 further down.
    info.latch_code[0] = 0x11223344;
    info.latch_code[7] = 0x55;
    // Copies the 13 characters without a terminator; the memset above has already zeroed what
    // follows them.
    memcpy(info.detail, "caller detail", 13);
    const time_t before = time(nullptr);
    ASSERT_EQ(zqpdklib_log_save_sel_error_log(&info, &link), 0);

    EXPECT_EQ(link.log_id, 0x1A2Bu);
    EXPECT_EQ(link.BMCInst, 5);
    // The stamp is made during the call, so only a lower bound can be checked, with one second of
    // slack. The entry must then hold the same second as the link data.
    EXPECT_GE(link.time.time.tv_sec, before - 1);
    EXPECT_TRUE(root_.exists(folder(5, 0x1A2B)));
    splog_error_log rec;
    ASSERT_TRUE(readBack(5, 0x1A2B, rec));
    EXPECT_EQ(rec.log_id, 0x1A2B);
    EXPECT_EQ(rec.time.time.tv_sec, link.time.time.tv_sec);
    EXPECT_EQ(rec.BMCInst, 5);
    EXPECT_EQ(rec.sensor_num, kPlain);
    EXPECT_EQ(rec.error_info.code.detect_module, 0x11);
    EXPECT_EQ(rec.error_info.code.module_id, 0x01);
    EXPECT_EQ(rec.error_info.code.fault_code, 0x0001);
    EXPECT_EQ(rec.error_info.incident.err_level, 0x0400);
    EXPECT_EQ(rec.error_info.incident.status1, 1);
    EXPECT_EQ(rec.error_info.parts.code1, UPID_NODE);
    EXPECT_EQ(rec.error_info.parts.spec1, 0xFF) << "a node has no board identifier";
    EXPECT_EQ(rec.error_info.parts.code2, 0);
    EXPECT_EQ(rec.error_info.parts.spec2, 0);
    EXPECT_EQ(rec.latch_code[0].latch_code, 0x11223344u);
    EXPECT_EQ(rec.latch_code[7].latch_code, 0x55u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.detail), 13), "caller detail");
    const SELEventRecord_T sel = lastSel(5);
    EXPECT_EQ(sel.ID, 0x1A2B);
    EXPECT_EQ(sel.SensorNum, kPlain);
    // The low four bits of the first event byte are the offset, here 1, and the sensor state below
    // has just that bit set: 1 << 1 = 0x0002.
    EXPECT_EQ(sel.EvtData1 & 0x0F, 1);
    EXPECT_EQ(state(kPlain, 5), 0x0002);
    struct stat st;
    ASSERT_EQ(stat(root_.path(folder(5, 0x1A2B)).c_str(), &st), 0);
    // The mask drops the file type bits from the mode, leaving the permissions: the folder is open
    // to its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The edge cases of the entry as a table: what each leaves behind.
TEST_F(Registration, EdgeCases)
{
    // An empty prepare or check is allowed and skipped by the loop. The result code and the SEL
    // flag are separate because a registration can fail after its SEL record was added.
    struct Case {
        const char* what;
        std::function<void(splog_linkup_info&)> prepare;
        std::string ras;
        int inst;
        int rc;
        bool sel;                 // a SEL record was added
        std::function<void(const splog_linkup_info&)> check;
    };
    // Each row uses an instance of its own, so folders, SEL records and pinned ids left by one row
    // cannot disturb the next.
    const Case cases[] = {
        {"unknown RAS code: substitute code, text in detail", {}, "NO_SUCH_CODE", 6, 0, true,
         [&](const splog_linkup_info& l) {
             splog_error_log rec;
             // The id is narrowed to 16 bits because the link data holds a wider id than the log
             // entry does.
             ASSERT_TRUE(readBack(6, static_cast<uint16_t>(l.log_id), rec));
             const Code& sub = code("BFW_LOG_ERR_N");
             EXPECT_EQ(rec.error_info.code.module_id, sub.mid);
             EXPECT_EQ(rec.error_info.code.fault_code, sub.fault);
             EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.detail)), "NO_SUCH_CODE");
             EXPECT_EQ(rec.sensor_num, 0x90) << "no sensor for its unit: the fallback sensor";
         }},
        {"unknown RAS code on the chassis: the chassis substitute, sensor 2", {}, "NO_SUCH_CODE", 17, 0, true,
         [&](const splog_linkup_info& l) {
             splog_error_log rec;
             ASSERT_TRUE(readBack(17, static_cast<uint16_t>(l.log_id), rec));
             EXPECT_EQ(rec.error_info.code.fault_code, code("BFW_LOG_ERR_B").fault);
             EXPECT_EQ(rec.sensor_num, 2);
             // Offset 14 gives 1 << 14 = 0x4000, the same state the fallback sensor 0x90 shows in
             // the sensor table below.
             EXPECT_EQ(state(2, 17), 1u << 14) << "offset 14 of the fallback sensor";
         }},
        {"instance 18: nothing registered", {}, "TST_NODE_ERR", 18, -253, false, {}},
        {"existing temporary folder becomes the error's folder",
         [&](splog_linkup_info& l) {
             // Id and number together name the temporary folder: 1234 is padded to five digits and
             // 2 becomes the suffix, giving TMP01234_2. Instance 4 keeps its folders under Node3,
             // one less than the instance. The marker proves that the contents moved along with
             // the folder.
             l.log_id = 1234;
             l.num = 2;
             root_.writeFile("/logs/Node3/TMP01234_2/marker", "linked");
         },
         "TST_NODE_ERR", 4, 0, true,
         [&](const splog_linkup_info& l) {
             EXPECT_EQ(root_.readFile(folder(4, l.log_id) + "/marker"), "linked");
             EXPECT_FALSE(root_.exists("/logs/Node3/TMP01234_2"));
         }},
        {"an older folder of the same id is replaced",
         [&](splog_linkup_info&) {
             // The pinned id makes the new error land on ID0042, which the next line has already
             // filled. The old file must be gone afterwards, not mixed with the new error's files.
             ipmistack_sel_set_next_id(8, 0x0042);
             root_.writeFile("/logs/Node7/ID0042/stale", "old error");
         },
         "TST_NODE_ERR", 8, 0, true,
         [&](const splog_linkup_info& l) {
             EXPECT_EQ(l.log_id, 0x42u);
             EXPECT_TRUE(root_.exists("/logs/Node7/ID0042/error"));
             EXPECT_FALSE(root_.exists("/logs/Node7/ID0042/stale"));
         }},
        {"folder step fails: SEL record, but no error log entry",
         [&](splog_linkup_info& l) {
             // Shows the order of the steps: the SEL record comes before the folder step and the
             // error log entry after it, so a failure in between returns -1 with the first present
             // and the last absent.
             l.log_id = 777; // names a temporary folder that is not there
         },
         "TST_NODE_ERR", 9, -1, true,
         [&](const splog_linkup_info& l) {
             EXPECT_FALSE(root_.exists(folder(9, l.log_id)));
             splog_error_log rec;
             EXPECT_FALSE(readBack(9, static_cast<uint16_t>(l.log_id), rec));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        splog_linkup_info link;
        memset(&link, 0, sizeof link);
        if (c.prepare)
            c.prepare(link);
        const int inst = c.inst;
        // Instance 18 is out of range and has no SEL to count, so the count is skipped for it.
        // Counting after prepare, and comparing the difference, keeps earlier records out of the
        // result.
        const int before = inst <= 17 ? selCount(inst) : 0;
        EXPECT_EQ(regist(c.ras, inst, &link), c.rc);
        if (inst <= 17) {
            EXPECT_EQ(selCount(inst) - before, c.sel ? 1 : 0);
        }
        if (c.check)
            c.check(link);
    }
}

TEST_F(Registration, ConsoleDumpIsCollectedIntoTheErrorsFolder)
{
    sp::sim::VChassis chassis;
    chassis.installInProcess();
    // The simulated consoles count nodes from 0, so the text put on console 2 is what an error of
    // instance 3 collects.
    sp::sim::sbc::appendTxLog(chassis.model(), 2, "node 2 console: oops\n");
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    ASSERT_EQ(regist("TST_CONSOLE", 3, &link), 0);
    EXPECT_NE(link.link_type & kConsFail, 0u);
    const std::string dump = root_.readFile(folder(3, link.log_id) + "/consdump-fail.txt");
    // A search limited to position 0 is a prefix test: the dump has to begin with the console
    // text, but may go on after it.
    EXPECT_EQ(dump.rfind("node 2 console: oops\n", 0), 0u) << dump.substr(0, 64);
    splog_error_log rec;
    ASSERT_TRUE(readBack(3, static_cast<uint16_t>(link.log_id), rec));
    EXPECT_NE(rec.link_type & kConsFail, 0u);
    // No temporary folder is left behind, and the dump's head entry names
    // the final id.
    for (const auto& e : fs::directory_iterator(root_.path("/logs/Node2")))
        EXPECT_NE(e.path().filename().string().rfind("TMP", 0), 0u) << e.path();
    // The size is checked first because the entry is copied from offset 32, behind the head's
    // leading bytes. Its id must be the registered one, although the dump was collected under a
    // temporary name.
    const std::string head = root_.readFile("/logs/Node2/consdump-fail_header");
    ASSERT_GE(head.size(), 48u);
    splog_index entry;
    memcpy(&entry, head.data() + 32, sizeof entry);
    EXPECT_EQ(entry.log_id, link.log_id);
}

TEST_F(Registration, TheChassisConsoleIsTheBobControllers)
{
    sp::sim::VChassis chassis;
    chassis.installInProcess();
    // Both consoles get text, so reading the wrong one would show: instance 17 must deliver that
    // of 24, not that of 16.
    sp::sim::sbc::appendTxLog(chassis.model(), 16, "first CMU controller\n");
    sp::sim::sbc::appendTxLog(chassis.model(), 24, "BoB controller\n");
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    ASSERT_EQ(splog_get_console_log(&link, kConsFail, 17), SPLOG_ERR_BAD_ARG)
        << "link-up without instance: the linked log save refuses it";
    link.BMCInst = 17;
    // Both console bits go into one call, and the link data has to report both as collected.
    ASSERT_EQ(splog_get_console_log(&link, kConsFail | kConsPanic, 17), 0);
    EXPECT_EQ(link.link_type & (kConsFail | kConsPanic), kConsFail | kConsPanic);
    // Pads the id to five digits, so 42 becomes TMP00042. The min keeps the unsigned subtraction
    // from wrapping when the id has more than five digits. Nothing is registered here, so the
    // folder keeps its temporary name.
    const std::string tmp = "/logs/Node16/TMP" + std::string(5 - std::min<size_t>(5, std::to_string(link.log_id).size()), '0') +
                            std::to_string(link.log_id);
    EXPECT_EQ(root_.readFile(tmp + "/consdump-fail.txt").rfind("BoB controller\n", 0), 0u);
    EXPECT_EQ(splog_get_console_log(&link, 0, 17), 0) << "no console bit: nothing read";
}

// The sensor step as a table: which sensor, which state, which SEL record.
TEST_F(Registration, SensorStateAndSelRecord)
{
    struct Case {
        const char* what;
        std::string ras;
        int inst;
        uint8_t direction;
        uint8_t sensor;
        int stateInst;      // the instance whose state is checked
        uint16_t before;    // state set before
        uint16_t after;     // state expected after
        int selInst;        // the instance that gets the SEL record
        uint8_t dirType;    // SEL event direction/type byte
    };
    // States are bit masks of offsets, so offset 3 is 0x0008. A deassertion clears its bit: 0x0003
    // without 0x0002 leaves 0x0001. An ordered sensor holds only its highest state: offset 3 turns
    // 0x0002 into 0x0008, while offset 1 leaves 0x0008 alone. For an ordered sensor of the
    // partner, instance 6 changes the state at instance 5 but logs to its own SEL.
    const Case cases[] = {
        {"plain assertion", "TST_NODE_ERR", 2, 0, kPlain, 2, 0x0000, 0x0002, 2, 0x6F},
        {"deassertion (0xEF)", "TST_DEASSERT", 2, 0, kPlain, 2, 0x0003, 0x0001, 2, 0xEF},
        {"ordered: a higher state is kept", "TST_ORD_1", 2, 0, kOrdered, 2, 0x0008, 0x0008, 2, 0x6F},
        {"ordered: a lower state is raised", "TST_ORD_3", 2, 0, kOrdered, 2, 0x0002, 0x0008, 2, 0x6F},
        {"ordered: the same state is set again", "TST_ORD_3", 2, 0, kOrdered, 2, 0x0008, 0x0008, 2, 0x6F},
        {"ordered sensor of the partner: state there, SEL here", "TST_ODD_ORD", 6, 0, kOddOnly, 5, 0x0001, 0x0004, 6,
         0x6F},
        {"plain sensor of the partner: state here", "TST_ODD_PLAIN", 6, 0, kOddPlain, 6, 0x0000, 0x0004, 6, 0x6F},
        {"PSU: the caller's direction picks the sensor", "TST_PSU", 17, 1, kPsuOut, 17, 0x0000, 0x0010, 17, 0x6F},
        {"PSU: direction 0", "TST_PSU", 17, 0, kPsuIn, 17, 0x0000, 0x0010, 17, 0x6F},
        {"no sensor for the unit: fallback 0x90", "TST_NO_SENSOR", 4, 0, 0x90, 4, 0x0000, 0x4000, 4, 0x6F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row sets the state it starts from, so rows that share a sensor do not depend on
        // their order.
        setState(c.sensor, c.stateInst, c.before);
        const int selBefore = selCount(c.selInst);
        splog_linkup_info link;
        memset(&link, 0, sizeof link);
        ASSERT_EQ(regist(c.ras, c.inst, &link, c.direction), 0);
        EXPECT_EQ(state(c.sensor, c.stateInst), c.after);
        // One SEL record is added even where an ordered sensor keeps its higher state and nothing
        // visible changes.
        EXPECT_EQ(selCount(c.selInst), selBefore + 1);
        const SELEventRecord_T sel = lastSel(c.selInst);
        EXPECT_EQ(sel.ID, link.log_id);
        EXPECT_EQ(sel.SensorNum, c.sensor);
        EXPECT_EQ(sel.EvtDirType, c.dirType);
        splog_error_log rec;
        ASSERT_TRUE(readBack(c.inst, sel.ID, rec));
        EXPECT_EQ(rec.sensor_num, c.sensor);
    }
}

TEST_F(Registration, BoardIdentifiers)
{
    sp::test::ScopedDefaultTree tree(root_);
    // A CMU's identifier sits in its own internal-use area.
    std::vector<Component*> cmus;
    Component::getRoot()->getComponent(COMPO_CMU, cmus);
    // The rows with layer 1 refer to the second CMU, so the tree must hold at least two.
    ASSERT_GE(cmus.size(), 2u);
    std::vector<uint8_t> fru(65536, 0);
    // The identifier is read from byte 63592 + 18 = 63610, so the image has to be large enough to
    // reach it; every other byte stays 0.
    fru[63592 + 18] = 0x37;
    cmus[1]->setProperty(PROP_FRU_INFO, fru.data(), static_cast<unsigned>(fru.size()));
    struct Case {
        uint8_t kind;
        uint8_t layer0;
        int rc;
        int id; // -1: not written
    } cases[] = {
        {UPID_NOT_DEFINE, 0, 0, 0}, {UPID_SSD, 0, 0, 0xFF}, {UPID_NODE, 0, 0, 0xFF}, {UPID_PSU, 0, 0, 0xFF},
        {UPID_CMU, 9, -1, -1},      {UPID_CMU, 1, 0, 0x37}, {UPID_AOC, 1, 0, 0x37},
    };
    for (const auto& c : cases) {
        unit_position_id_t upid{};
        upid.nameID = c.kind;
        upid.partLayer[0] = c.layer0;
        // A start value that no row expects as an identifier shows whether the output was written.
        // CMU 9 does not exist, so that call fails and must leave 0x5A in place.
        char id = 0x5A;
        EXPECT_EQ(splog_conv_board_id_get(&upid, &id), c.rc) << int(c.kind);
        // Plain char may be signed, in which case 0xFF would compare as -1; the cast avoids that.
        EXPECT_EQ(static_cast<uint8_t>(id), c.id < 0 ? 0x5A : c.id) << int(c.kind);
    }
    char id;
    EXPECT_EQ(splog_conv_board_id_get(nullptr, &id), SPLOG_ERR_BAD_ARG);
}

TEST_F(Registration, RecordBuildingArguments)
{
    splog_info info;
    memset(&info, 0, sizeof info);
    splog_error_log rec;
    memset(&rec, 0, sizeof rec);
    // The function is overloaded for caller data and link data, so a bare nullptr would not say
    // which one is meant.
    EXPECT_EQ(splog_set_errorlog_data(static_cast<splog_info*>(nullptr), &rec), SPLOG_ERR_NOT_FOUND);
    info.BMCInst = 0;
    EXPECT_EQ(splog_set_errorlog_data(&info, &rec), SPLOG_ERR_BAD_ARG);
    // A first latch word of 0 leaves status1 0 whatever the others hold.
    info.BMCInst = 3;
    strcpy(info.ras_code, "TST_NODE_ERR");
    info.latch_code[3] = 7;
    ASSERT_EQ(splog_set_errorlog_data(&info, &rec), 0);
    EXPECT_EQ(rec.error_info.incident.status1, 0);
    // The link data keeps a stamped time.
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    // The id is wider than the entry's 16-bit field, and only the low half is kept: 0x12345
    // becomes 0x2345.
    link.log_id = 0x12345;
    ASSERT_EQ(splog_set_errorlog_data(&link, &rec), 0);
    EXPECT_EQ(rec.log_id, 0x2345);
    EXPECT_NE(link.time.time.tv_sec, 0);
    // The first call stamped the zero time in the link data itself. The microseconds are then
    // changed by hand, and the second call must carry them over instead of stamping again.
    const splog_time_stamp first = link.time;
    link.time.time.tv_usec = 5;
    ASSERT_EQ(splog_set_errorlog_data(&link, &rec), 0);
    EXPECT_EQ(rec.time.time.tv_sec, first.time.tv_sec);
    EXPECT_EQ(rec.time.time.tv_usec, 5);
    // A missing record gives a different error from the missing source at the top of this test.
    EXPECT_EQ(splog_set_errorlog_data(&link, nullptr), SPLOG_ERR_SYSTEM);
}

} // namespace
