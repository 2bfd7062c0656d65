#include "LogTestSupport.h"
#include "log/eventlog/ErrCodeConvTable.h"
#include "log/eventlog/SplogFile.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using sp::test::LogRec;
using sp::test::nprRecord;
using sp::test::snsRecord;

ErrCodeConvTable& table()
{
    return ErrCodeConvTable::getInstance();
}

LogRec rec(const std::string& ras, uint8_t dm, uint8_t mid, uint16_t fault, selRec sel, const char* msg)
{
    LogRec r;
    r.ras = ras, r.dm = dm, r.mid = mid, r.fault = fault, r.sel = sel;
    strncpy(r.data.message, msg, sizeof r.data.message - 1);
    return r;
}

class ConvTable : public sp::test::RootedTest {
protected:
    void writeCatalogs(const std::vector<LogRec>& logs, const std::vector<std::vector<uint8_t>>& npr,
                       const std::vector<std::vector<uint8_t>>& sns)
    {
        std::vector<std::vector<uint8_t>> l;
        for (const auto& r : logs)
            l.push_back(r.bytes());
        root_.writeFile(SPLOG_MSGLOG_FILE, sp::test::joinRecords(l));
        root_.writeFile(SPLOG_MSGNPR_FILE, sp::test::joinRecords(npr));
        root_.writeFile(SPLOG_MSGSNS_FILE, sp::test::joinRecords(sns));
    }
};

TEST_F(ConvTable, CatalogKeys_FirstRecordWinsMessageOnlyRecordsAndTheTrailingZeroRecord)
{
    writeCatalogs({rec("RAS_A", 1, 2, 3, {0xC2, 0x6F, 0x05, 0}, "first"),
                   rec("RAS_A", 9, 9, 9, {0xC2, 0x6F, 0x06, 0}, "second record of RAS_A"),
                   rec("RAS_B", 1, 2, 3, {0xC1, 0x6F, 0x01, 0}, "same error code, other RAS code"),
                   rec("RAS_MSG", 0xFF, 0, 0, {0xCE, 0x6F, 0x0E, 0}, "message only")},
                  {nprRecord(UPID_NODE, "Node#%d", "Node#%d")}, {snsRecord(UPID_NODE, 0xC2, 0, 1, 14, {}, 2, 3)});
    ASSERT_EQ(table().reload(), 0);

    errCode c;
    ASSERT_EQ(table().convRASCodeToErrCode("RAS_A", &c), 0);
    EXPECT_EQ(c.detect_module, 1);
    EXPECT_EQ(c.module_id, 2);
    EXPECT_EQ(c.fault_code, 3);
    ASSERT_EQ(table().convRASCodeToErrCode("RAS_B", &c), 0); // still maps to the first record's code
    EXPECT_EQ(c.fault_code, 3);
    selRec s;
    ASSERT_EQ(table().convErrCodeToSelRec(c, &s), 0);
    EXPECT_EQ(s.event_data1, 0x05); // the first record's SEL data and message data
    errMsgData d;
    ASSERT_EQ(table().convErrCodeToErrMsgData(c, &d), 0);
    EXPECT_STREQ(d.message, "first");
    // The second RAS_A record still adds its own error code, which no RAS
    // code reaches.
    ASSERT_EQ(table().convErrCodeToSelRec({9, 9, 9}, &s), 0);
    EXPECT_EQ(s.event_data1, 0x06);
    EXPECT_EQ(table().convErrCodeToSelRec({9, 9, 8}, &s), SPLOG_ERR_NOT_FOUND);

    // A 0xFF record carries only its message.
    splogMsg m;
    ASSERT_EQ(table().convSelRecToMsg({0xCE, 0x6F, 0x0E, 0}, &m), 0);
    EXPECT_STREQ(m.msg, "message only");
    EXPECT_EQ(table().convRASCodeToErrCode("RAS_MSG", &c), SPLOG_ERR_NOT_FOUND);
    // The upper nibble of event data 1 is not part of the message key.
    ASSERT_EQ(table().convSelRecToMsg({0xC2, 0x6F, 0xA5, 0}, &m), 0);
    EXPECT_STREQ(m.msg, "first");

    // Each file is a whole number of records: one all-zero record more.
    ASSERT_EQ(table().convRASCodeToErrCode("", &c), 0);
    EXPECT_EQ(c.detect_module | c.module_id | c.fault_code, 0);
    ASSERT_EQ(table().convSelRecToMsg({0, 0, 0, 0}, &m), 0);
    EXPECT_STREQ(m.msg, "");
    char fmt[64];
    EXPECT_EQ(table().convUPIDToNPR(0, fmt, 0), 0);
    const auto sizes = table().mapSizes();
    EXPECT_EQ(sizes[0], 5u); // four message keys and the zero key
    EXPECT_EQ(sizes[3], 3u); // RAS_A, RAS_B and ""
    EXPECT_EQ(sizes[4], 2u);
    EXPECT_EQ(sizes[5], 2u);

    // Bad arguments and unknown keys.
    EXPECT_EQ(table().convRASCodeToErrCode("RAS_A", nullptr), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(table().convUPIDToNPR(UPID_NODE, fmt, 2), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(table().convUPIDToNPR(UPID_CPU, fmt, 0), SPLOG_ERR_NOT_FOUND);
}

TEST_F(ConvTable, ShortOrDamagedCatalogs_GiveErrorsAndKeepWhatWasRead)
{
    // A tail shorter than a record is stored zero-padded.
    auto r = rec("RAS_T", 4, 5, 6, {1, 2, 3, 4}, "tail").bytes();
    r.resize(100);
    root_.writeFile(SPLOG_MSGLOG_FILE, sp::test::joinRecords({r}));
    // MsgNpr.msg missing: -254 after MsgLog.msg; the sensor table stays unloaded.
    ASSERT_EQ(table().reload(), SPLOG_ERR_FILE_IO);
    errCode c;
    ASSERT_EQ(table().convRASCodeToErrCode("RAS_T", &c), 0);
    EXPECT_EQ(c.fault_code, 6);
    errMsgData d;
    ASSERT_EQ(table().convErrCodeToErrMsgData(c, &d), 0);
    EXPECT_STREQ(d.message, "tail"); // the bytes after the 100 read are zeros
    EXPECT_EQ(table().mapSizes()[5], 0u);
    // Each later init reads the files again.
    root_.writeFile(SPLOG_MSGNPR_FILE, "");
    EXPECT_EQ(table().init_table(), SPLOG_ERR_FILE_IO);
    // A catalog that cannot be read (a folder in its place) is an error too.
    mkdir(root_.path(SPLOG_MSGSNS_FILE).c_str(), 0700);
    EXPECT_EQ(table().init_table(), SPLOG_ERR_FILE_IO);
    rmdir(root_.path(SPLOG_MSGSNS_FILE).c_str());
    root_.writeFile(SPLOG_MSGSNS_FILE, "");
    EXPECT_EQ(table().init_table(), 0);
}

// A catalogue that is not a regular file of sane size: a FIFO (the load
// must not wait for a writer), a link to /dev/zero (nor read without end),
// a file over the table cap. Each is an error naming the path, and the other
// catalogues still load.
TEST_F(ConvTable, CataloguesThatAreNoRegularFileOrTooLargeAreRefusedNamingThePath)
{
    writeCatalogs({rec("RAS_T", 4, 5, 6, {1, 2, 3, 4}, "text")}, {}, {});
    ASSERT_EQ(table().reload(), 0);
    struct Case {
        const char* kind;
        std::function<void(const std::string&)> make;
        const char* reason;
    } cases[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"/dev/zero link", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
         "not a regular file"},
        {"huge", [](const std::string& p) {
             const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(ftruncate(fd, (16 << 20) + 1), 0);
             close(fd);
         },
         "file too large"},
    };
    for (const char* file : {SPLOG_MSGLOG_FILE, SPLOG_MSGNPR_FILE, SPLOG_MSGSNS_FILE}) {
        for (const Case& c : cases) {
            const std::string path = root_.path(file);
            const std::string keep = root_.readFile(file);
            unlink(path.c_str());
            c.make(path);
            testing::internal::CaptureStdout();
            EXPECT_EQ(table().reload(), SPLOG_ERR_FILE_IO) << file << " " << c.kind;
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_NE(out.find("cannot read " + path + ": " + c.reason), std::string::npos) << c.kind << ": " << out;
            unlink(path.c_str());
            root_.writeFile(file, keep);
        }
    }
    ASSERT_EQ(table().reload(), 0);
    errCode code;
    EXPECT_EQ(table().convRASCodeToErrCode("RAS_T", &code), 0);
}

TEST_F(ConvTable, SensorNumberAdjustmentPerUnitKind)
{
    writeCatalogs({}, {},
                  {snsRecord(UPID_A_LP, 0xC2, 0, 1, 49, {}, 4, 2), snsRecord(UPID_A_RP, 0xC2, 0, 1, 55, {}, 4, 2),
                   snsRecord(UPID_FANU_FAN, 0xC2, 0, 0, 209, {}, 201, 0),
                   snsRecord(UPID_SYSFMEM, 0xC2, 0, 0, 100, {}, 0, 0), snsRecord(UPID_FANC, 0xC2, 0, 0, 100, {}, 0, 0),
                   snsRecord(UPID_TRP, 0xC2, 0, 1, 25, {0, 0, 0xFF, 0, 0, 0}, 2, 3),
                   snsRecord(UPID_MEM, 0xC2, 0, 1, 250, {0x0F, 0x01, 0x03, 0, 0, 0}, 2, 3),
                   snsRecord(UPID_PSU, 0x08, 1, 0, 111, {0xFF}, 50, 0)});
    ASSERT_EQ(table().reload(), 0);
    struct Case {
        uint8_t kind;
        int keyA, keyB, inst;
        std::vector<uint8_t> layers;
        int rc, sensor, parent;
    };
    const Case cases[] = {
        {UPID_A_LP, 0xC2, 0, 3, {1, 2, 1}, 0, 49 + 1 + 4, 4},
        {UPID_A_RP, 0xC2, 0, 3, {1, 1, 0}, 0, 55 + 2, 4},
        {UPID_FANU_FAN, 0xC2, 0, 17, {2, 1}, 0, 209 + 5, 201 + 2},
        {UPID_SYSFMEM, 0xC2, 0, 17, {0, 75}, 0, 105, 0},
        {UPID_SYSFMEM, 0xC2, 0, 17, {0, 60}, 0, 160, 0},
        {UPID_FANC, 0xC2, 0, 17, {0, 85}, 0, 105, 0},
        {UPID_FANC, 0xC2, 0, 17, {0, 79}, 0, 179, 0},
        {UPID_TRP, 0xC2, 0, 5, {3, 1, 7}, 0, 32, 2},
        {UPID_MEM, 0xC2, 0, 5, {0x13, 0x02, 0x07, 9, 9, 9}, 0, (250 + 3 + 0 + 3) % 256, 2}, // wraps modulo 256
        {UPID_PSU, 0x08, 1, 17, {4}, 0, 115, 50},
        {UPID_PSU, 0x08, 0, 17, {4}, SPLOG_ERR_NOT_FOUND, -1, -1}, // direction is part of the key
        {UPID_TRP, 0xC2, 0, 17, {3, 1, 7}, SPLOG_ERR_NOT_FOUND, -1, -1}, // node sensor asked on the chassis
    };
    for (const auto& c : cases) {
        unit_position_id_t u{};
        u.nameID = c.kind;
        for (size_t i = 0; i < c.layers.size(); ++i)
            u.partLayer[i] = c.layers[i];
        splog_msg_sensor_info info;
        memset(&info, 0xEE, sizeof info);
        EXPECT_EQ(table().convUPIDToSensorData(u, c.keyA, c.keyB, &info, c.inst), c.rc) << int(c.kind);
        if (c.rc == 0) {
            EXPECT_EQ(info.sensor, c.sensor) << int(c.kind);
            EXPECT_EQ(info.parent, c.parent) << int(c.kind);
        } else {
            EXPECT_EQ(info.sensor, 0xEE) << "untouched";
        }
    }
    unit_position_id_t u{};
    EXPECT_EQ(table().convUPIDToSensorData(u, 0, 0, nullptr, 1), SPLOG_ERR_BAD_ARG);
}

TEST_F(ConvTable, ParentRules)
{
    writeCatalogs({}, {},
                  {snsRecord(1, 0xC2, 0, 0, 72, {}, 33, 0), snsRecord(2, 0xC2, 0, 1, 12, {}, 1, 1),
                   snsRecord(3, 0xC2, 0, 1, 40, {}, 1, 2), snsRecord(4, 0xC2, 0, 1, 14, {}, 2, 3)});
    ASSERT_EQ(table().reload(), 0);
    struct Case {
        int sensor, inst, rc, parent, newInst;
    };
    const Case cases[] = {
        {72, 17, 0, 33, 17}, {12, 3, 0, 1, 4},  {12, 4, 0, 1, 4},  {40, 4, 0, 1, 3},
        {40, 3, 0, 1, 3},    {14, 6, 0, 2, 6},  {12, 17, SPLOG_ERR_NOT_FOUND, -1, 17}, // chassis key differs
        {72, 1, SPLOG_ERR_NOT_FOUND, -1, 1},
    };
    for (const auto& c : cases) {
        int parent = -1, inst = c.inst;
        EXPECT_EQ(table().getParentSensorNum(c.sensor, &parent, inst), c.rc) << c.sensor << "@" << c.inst;
        EXPECT_EQ(parent, c.parent) << c.sensor << "@" << c.inst;
        EXPECT_EQ(inst, c.newInst) << c.sensor << "@" << c.inst;
    }
    // Rule 0 always names the chassis, from any instance.
    writeCatalogs({}, {}, {snsRecord(5, 0xC2, 0, 1, 90, {}, 33, 0)});
    ASSERT_EQ(table().reload(), 0);
    for (int i : {1, 2, 9, 16}) {
        int parent = 0, inst = i;
        ASSERT_EQ(table().getParentSensorNum(90, &parent, inst), 0);
        EXPECT_EQ(inst, 17);
    }
}

TEST_F(ConvTable, CheckPsuThreshold_PsuSensorRanges)
{
    struct Case {
        unsigned char kind, sensor;
        bool want;
    };
    const Case cases[] = {{UPID_PSU, 131, true},  {UPID_PSU, 166, true},  {UPID_PSU, 167, false},
                          {UPID_PSU, 170, false}, {UPID_PSU, 171, true},  {UPID_PSU, 176, true},
                          {UPID_PSU, 177, false}, {UPID_PSU, 130, false}, {UPID_FANC, 150, false}};
    for (const auto& c : cases)
        EXPECT_EQ(checkPsuThreshold(c.kind, c.sensor), c.want) << int(c.kind) << "/" << int(c.sensor);
}

TEST_F(ConvTable, HostTable_RowsAfterBoBSettingWithoutTheLastRowAndShortRowsSkipped)
{
    // The reader's last row is never a host row: with a final line feed
    // that is the empty row after it, without one the last line.
    const std::string rows = "Chassis,x\n"
                             "0,before,0,0,0,0\n"
                             "BoB-Setting,bob\n"
                             "0,nodeA,1,2,4,0\n"
                             "1,short,1,2\n"
                             "2,neg,-1,-2,200,-3\n"
                             "3,last,5,5,5,5";
    EXPECT_EQ(table().loadConfigText(rows), 2);
    EXPECT_EQ(table().loadConfigText(rows + "\n"), 3);
    auto sizes = table().mapSizes();
    EXPECT_EQ(sizes[7], 3u);
    // Sign-extended coordinates: a negative or >127 byte fills the bits above it.
    EXPECT_EQ(ErrCodeConvTable::coordinateKey(1, 2, 4, 0), 0x01020400u);
    EXPECT_EQ(ErrCodeConvTable::coordinateKey(-1, -2, 200, -3), 0xFFFFFFFDu);
    EXPECT_EQ(ErrCodeConvTable::coordinateKey(0, 0, 200, 0), 0xFFFFC800u);
    EXPECT_EQ(table().loadConfigText("BoB-Setting\n"), 0);
}

// Neighbour host names need the component tree: this node's position and
// the interconnect's extent come from the root's setup record.
class HostNames : public ConvTable {
protected:
    void SetUp() override
    {
        std::string csv = "BoB-Setting,bob\n";
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 2; ++y)
                for (int z = 0; z <= 4; z += 4)
                    for (int b = 0; b < 2; ++b)
                        csv += "0,h" + std::to_string(x) + std::to_string(y) + std::to_string(z) + std::to_string(b) +
                               "," + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + "," +
                               std::to_string(b) + "\n";
        csv += "End\n";
        root_.writeFile(SPLOG_UNIT_SETTINGS_FILE, csv);
    }
    void place(rilo_position_t self, rilo_position_t lo, rilo_position_t hi)
    {
        setup_system_info_t s{};
        s.riloPosition = self;
        s.riloSpace[0] = lo;
        s.riloSpace[1] = hi;
        sp::sysobj::Component::getRoot()->setProperty(PROP_SETUP_INFO, &s, sizeof s);
    }
    sp::test::ScopedDefaultTree tree_{root_};
};

TEST_F(HostNames, NeighbourPerPort_XWrapsYDoesNotZRounded)
{
    const rilo_position_t lo{0, 0, 0, 0}, hi{2, 1, 7, 1};
    struct Case {
        rilo_position_t self;
        int inst, sensor; // sensor 25 + logical port
        int rc;
        const char* host;
    };
    const Case cases[] = {
        {{1, 0, 4, 0}, 1, 25, 0, "h1040"},          // port 0: itself, Z rounded down
        {{1, 0, 5, 1}, 1, 25 + 9, 0, "h1041"},      // port 9: itself
        {{2, 0, 0, 0}, 1, 25 + 6, 0, "h0000"},      // port 6 at the maximum X wraps to the minimum
        {{0, 0, 0, 0}, 1, 25 + 4, 0, "h2000"},      // port 4 at the minimum X wraps to the maximum
        {{0, 0, 0, 0}, 1, 25 + 7, 0, "h0000"},      // port 7 at the minimum Y stays
        {{0, 1, 0, 0}, 1, 25 + 8, 0, "h0100"},      // port 8 at the maximum Y stays
        {{0, 0, 0, 0}, 1, 25 + 8, 0, "h0100"},      // port 8 steps Y
        {{0, 0, 0, 1}, 1, 25 + 3, 0, "h0000"},      // port 3 wraps B
        {{0, 0, 0, 0}, 1, 25 + 5, 0, "h0001"},      // port 5 wraps B
        {{0, 0, 0, 0}, 3, 25 + 1, 0, "h0000"},      // port 1, node 2: Z 0 + 2 + 1 = 3, rounded down to 0
        {{0, 0, 4, 0}, 4, 25 + 1, 0, "h0000"},      // Z 4 + 3 + 1 = 8 above the maximum: the minimum
        {{0, 0, 0, 0}, 1, 25 + 2, 0, "h0040"},      // Z 0 + 0 - 1 below the minimum: the maximum 7 -> 4
        {{0, 0, 0, 0}, 1, 40, -1, ""},              // no port for this sensor
        {{2, 1, 4, 1}, 1, 25 + 6, 0, "h0141"},
    };
    for (const auto& c : cases) {
        place(c.self, lo, hi);
        ASSERT_EQ(table().loadConfigcsv(), 0);
        splog_error_log log{};
        log.sensor_num = static_cast<uint8_t>(c.sensor);
        log.BMCInst = static_cast<uint8_t>(c.inst);
        char out[256];
        memset(out, 0, sizeof out);
        const int rc = table().getRemoteHostName(&log, out);
        SCOPED_TRACE(std::string("sensor ") + std::to_string(c.sensor) + " inst " + std::to_string(c.inst));
        EXPECT_EQ(rc, c.rc);
        EXPECT_STREQ(out, c.host);
    }
}

TEST_F(HostNames, HostNamesOfAnErrorLocalAndRemoteAndMissingFile)
{
    place({0, 0, 0, 0}, {0, 0, 0, 0}, {2, 1, 7, 1});
    splog_error_log log{};
    log.error_info.parts.code1 = UPID_NODE;
    log.error_info.parts.code2 = UPID_TRP;
    log.sensor_num = 25 + 6;
    log.BMCInst = 1;
    char out[512];
    memset(out, 'x', sizeof out);
    ASSERT_EQ(table().getHostName(&log, out), 0);
    char self[256] = {};
    gethostname(self, sizeof self);
    EXPECT_STREQ(out, self);
    EXPECT_STREQ(out + 256, "h1000");
    // An unknown neighbour: an empty name, still 0.
    log.sensor_num = 40;
    ASSERT_EQ(table().getHostName(&log, out), 0);
    EXPECT_STREQ(out + 256, "");
    // No unit settings file: -252 and the output unwritten.
    unlink(root_.path(SPLOG_UNIT_SETTINGS_FILE).c_str());
    memset(out, 'x', sizeof out);
    EXPECT_EQ(table().getHostName(&log, out), SPLOG_ERR_NOT_FOUND);
    EXPECT_EQ(out[0], 'x');
}

TEST_F(HostNames, LookupsWhileOtherThreadsReloadTheHostTable)
{
    place({0, 0, 0, 0}, {0, 0, 0, 0}, {2, 1, 7, 1});
    ASSERT_EQ(table().loadConfigcsv(), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            splog_error_log log{};
            log.sensor_num = 25 + 6;
            log.BMCInst = 1;
            while (!stop) {
                char out[256] = {};
                if (table().getRemoteHostName(&log, out) != 0 || strcmp(out, "h1000") != 0)
                    ++wrong;
            }
        });
    for (int i = 0; i < 200; ++i)
        table().loadConfigcsv();
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
