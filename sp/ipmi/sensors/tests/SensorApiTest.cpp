/*
 * Runs the sensor state, event record, ownership and save-area calls against small sensor tables
 * made for each test. The fixture writes one table per instance, attaches the stack and then sets
 * up the save area; the tests rely on that order. A test usually puts a reading straight into the
 * sensor table, makes one call, and compares the live state, the saved copy and the event log.
 * Instance 17 is the chassis and instances 1 to 16 are the nodes, which share one table text. The
 * last two tests work on the save area itself, across processes and when it cannot be made.
 */
#include "ipmi/sensors/zqpdklib_sensor.h"

#include "ipmistack/DummyIpmi.h"
#include "ipmistack/IpmiStack.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A chassis and a node with a few sensors of each kind the calls treat
// differently: discrete (FRU 0xC1), threshold, and OEM owner bits.
const char* kChassis = "0x21 0 0xC1 0x6F 0x00 0 BOBC_FRU 0 0 0 0 0 0x0002\n"
                       "0x30 0 0xC2 0x6F 0x00 0 Some_FRUE 0 0 0 0 0 0x0000\n"
                       "0x31 0 0xC2 0x6F 0x01 0 Not_Chassis 0 0 0 0 0 0x0000\n"
                       "0x32 0 0x00 0x6F 0x00 0 No_Type 0 0 0 0 0 0x0000\n"
                       "0x01 0 0x01 0x01 0x00 1 Inlet_Temp 1 1 0 0 0 25 0 5 10 40 45 50\n";
// The fifth column holds the owner bits that the ownership test reads back. The last column of a
// discrete row is its starting reading, so sensor 0x0a starts at 0x0002.
const char* kNode = "0x0a 0 0xC1 0x6F 0x03 0 FRU_Err_Status 0 0 0 0 0 0x0002\n"
                    "0x0c 0 0xC2 0x6F 0x02 0 CMU_FRUE 0 0 0 0 0 0x0000\n"
                    "0x0d 0 0xC2 0x6F 0x01 0 Even_Only 0 0 0 0 0 0x0000\n"
                    "0x0e 0 0xC2 0x6F 0x04 0 Inst3_11 0 0 0 0 0 0x0000\n"
                    "0x0f 0 0xC2 0x6F 0x08 0 Inst5 0 0 0 0 0 0x0000\n";

// The helpers read the sensor table and save area directly, not through the calls under test, so a
// wrong call cannot hide behind an equally wrong read.
class SensorApi : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        root_.writeFile("/sp/etc/ipmistack/sensors_inst17.txt", kChassis);
        for (int i = 1; i <= 16; ++i) {
            char name[64];
            // The instance number is padded to two digits: instance 5 gets sensors_inst05.txt.
            snprintf(name, sizeof name, "/sp/etc/ipmistack/sensors_inst%02d.txt", i);
            root_.writeFile(name, kNode);
        }
        ASSERT_EQ(ipmistack_attach(), 0);
        ASSERT_EQ(ZQAPI_MemSensorAreaInit(), 0);
    }
    // The result of the lookup is used unchecked, so the sensor must be in the instance's table.
    static uint16_t state(uint8_t sensor, int inst) { return GetSensorInfo(sensor, 0, inst)->SensorReading; }
    static uint16_t saved(uint8_t sensor, int inst)
    {
        // A slot of Sensor_Save_Mapp is an address held as an integer, and the block there is
        // indexed by sensor number. Use this only while the area is mapped; after a failed init
        // the slot is all ones and must not be dereferenced.
        return reinterpret_cast<const mem_sensor_info*>(Sensor_Save_Mapp[inst])[sensor].SensorReading;
    }
    static SELEventRecord_T selRecord(int inst, uint16_t id)
    {
        SELEventRecord_T rec{};
        uint16_t next = 0;
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value. A failed lookup marks the test failed and the caller still gets a record.
        EXPECT_EQ(ipmistack_sel_get(inst, id, &rec, &next), 0);
        return rec;
    }
    // Callers compare two counts, so records already in the log do not matter.
    static int selCount(int inst)
    {
        SELInfo_T info{};
        ipmistack_sel_info(inst, &info);
        return info.Entries;
    }
};

// Each row starts from its own reading, so rows do not depend on the state left by the row before.
TEST_F(SensorApi, StateCallsChangeExactlyTheirOffsets)
{
    struct Case {
        const char* what;
        uint16_t before;
        std::function<uint8_t()> call;
        uint8_t rc;
        uint16_t after;
        int sel; // records added
    };
    // Declared ahead of the table because the lambdas hold it by reference and write to it when
    // the loop calls them.
    uint16_t id = 0;
    // A state is a bit mask by offset: setting offset 4 on 0x0002 gives 0x0012. WS takes the
    // offset from the low nibble, so 0x13 means offset 3 and gives 0x0008. The ex calls leave one
    // offset alone: 0x8013 with offset 2 becomes 0x0004. A null record id gives 255 and an unknown
    // sensor 203, both without a state change or a record.
    const Case cases[] = {
        {"WoS sets", 0x0002, [] { return zqpdklib_SetSensorWoS(0x21, 1, 4, 17); }, 0, 0x0012, 0},
        {"WoS clears with dir 0", 0x0012, [] { return zqpdklib_SetSensorWoS(0x21, 0, 4, 17); }, 0, 0x0002, 0},
        {"WoS clears with any dir but 1", 0x0012, [] { return zqpdklib_SetSensorWoS(0x21, 2, 1, 17); }, 0, 0x0010, 0},
        {"WoS offset 16 changes nothing", 0x0002, [] { return zqpdklib_SetSensorWoS(0x21, 1, 16, 17); }, 0, 0x0002, 0},
        {"WS offset from the low nibble", 0x0000, [&id] { return zqpdklib_SetSensorWS(0x21, 1, 0x13, 0xFF, 0, 17, &id); },
         0, 0x0008, 1},
        {"exWoS only the offset", 0x8013, [] { return zqpdklib_exSetSensorWoS(0x21, 2, 17); }, 0, 0x0004, 0},
        {"exWoS offset already alone", 0x0004, [] { return zqpdklib_exSetSensorWoS(0x21, 2, 17); }, 0, 0x0004, 0},
        {"exWS clears then sets with one record", 0x0006,
         [&id] { return zqpdklib_exSetSensorWS(0x21, 0x02, 0xFF, 0, 17, &id); }, 0, 0x0004, 1},
        {"exWS same offset again: new record", 0x0004,
         [&id] { return zqpdklib_exSetSensorWS(0x21, 0x02, 0xFF, 0, 17, &id); }, 0, 0x0004, 1},
        {"WS without record id", 0x0000, [] { return zqpdklib_SetSensorWS(0x21, 1, 3, 0, 0, 17, nullptr); }, 255, 0, 0},
        {"exWS without record id", 0x0001, [] { return zqpdklib_exSetSensorWS(0x21, 3, 0, 0, 17, nullptr); }, 255, 1, 0},
        {"unknown sensor WoS", 0x0001, [] { return zqpdklib_SetSensorWoS(0x77, 1, 1, 17); }, 203, 1, 0},
        {"unknown sensor exWoS", 0x0001, [] { return zqpdklib_exSetSensorWoS(0x77, 1, 17); }, 203, 1, 0},
        {"unknown sensor WS", 0x0001, [&id] { return zqpdklib_SetSensorWS(0x77, 1, 1, 0, 0, 17, &id); }, 203, 1, 0},
        {"unknown sensor exWS", 0x0001, [&id] { return zqpdklib_exSetSensorWS(0x77, 1, 0, 0, 17, &id); }, 203, 1, 0},
    };
    for (const auto& c : cases) {
        SensorInfo_T* s = GetSensorInfo(0x21, 0, 17);
        // Sensor 0x21 is watched even in the rows that call for 0x77, which shows that a refused
        // call does not touch another sensor.
        s->SensorReading = s->PreviousState = c.before;
        const int records = selCount(17);
        EXPECT_EQ(c.call(), c.rc) << c.what;
        EXPECT_EQ(state(0x21, 17), c.after) << c.what;
        EXPECT_EQ(s->PreviousState, c.after) << c.what;
        EXPECT_EQ(selCount(17) - records, c.sel) << c.what;
        // The starting value is written only to the live table, so after a refused call the saved
        // copy may still be that of an earlier row. After the "WS without record id" row, for
        // example, the live state is 0 while 0x0004 was saved last.
        if (c.rc == 0) {
            EXPECT_EQ(saved(0x21, 17), c.after) << c.what << ": saved";
        }
    }
    // The check answers an unknown sensor with 203, not 0, so a caller must compare with 1 and not
    // just test for nonzero.
    EXPECT_EQ(isValidSensorBMCInst(0x77, 17), 203);
    EXPECT_EQ(ZQAPI_SaveSensorTypeSEL(0x77, 1, 1, 0, 0, 17, &id), 203);
    EXPECT_EQ(ZQAPI_SaveSensorTypeSEL(0x21, 1, 1, 0, 0, 17, nullptr), 255);
}

// Follows the arguments of a call into the stored record, for a discrete sensor first and then a
// threshold one.
TEST_F(SensorApi, SelRecordsCarryTheEventBytes)
{
    GetSensorInfo(0x21, 0, 17)->SensorReading = 0;
    uint16_t id = 0;
    ASSERT_EQ(ZQAPI_SetSensorWS(0x21, 1, 0x13, 0x44, 0x55, 17, &id), 0);
    SELEventRecord_T r = selRecord(17, id);
    EXPECT_EQ(r.Type, 0x02);
    EXPECT_EQ(r.GenID[0], g_BMCInfo[17].IpmiConfig.BMCSlaveAddr);
    EXPECT_EQ(r.EvMRev, 0x04);
    EXPECT_EQ(r.SensorType, 0xC1);
    EXPECT_EQ(r.SensorNum, 0x21);
    EXPECT_EQ(r.EvtDirType, 0x6F);
    // Data 1 keeps the low nibble of 0x13 and gets 0xA as its high nibble: 0xA3.
    EXPECT_EQ(r.EvtData1, 0xA3);
    EXPECT_EQ(r.EvtData2, 0x44);
    EXPECT_EQ(r.EvtData3, 0x55);
    // A deassertion sets bit 7 of the direction/type byte; dir 2 clears the
    // bit but reads as an assertion.
    ASSERT_EQ(ZQAPI_SetSensorWS(0x21, 0, 0x03, 0xFF, 0, 17, &id), 0);
    EXPECT_EQ(selRecord(17, id).EvtDirType, 0xEF);
    EXPECT_EQ(state(0x21, 17), 0);
    // The deassertion above already cleared offset 3; it is set again so that the next clear has
    // something to change.
    GetSensorInfo(0x21, 0, 17)->SensorReading = 0x8;
    ASSERT_EQ(ZQAPI_SetSensorWS(0x21, 2, 0x03, 0xFF, 0, 17, &id), 0);
    EXPECT_EQ(selRecord(17, id).EvtDirType, 0x6F);
    EXPECT_EQ(state(0x21, 17), 0);
    // A threshold sensor: data 1 as given, data 2 the reading.
    ASSERT_EQ(ZQAPI_SaveSensorTypeSEL(0x01, 1, 0x57, 0x99, 0x66, 17, &id), 0);
    r = selRecord(17, id);
    EXPECT_EQ(r.EvtData1, 0x57);
    // The 0x99 passed in is replaced by the reading 25 from the Inlet_Temp row.
    EXPECT_EQ(r.EvtData2, 25);
    EXPECT_EQ(r.EvtDirType, 0x01);
}

// Reads the log through a separate program, which checks the record bytes independently of this
// library's own structures.
TEST_F(SensorApi, IpmitoolListsTheRecords)
{
    if (sp::test::underEmulator())
        GTEST_SKIP() << "the host's ipmitool speaks the host's record layout";
    ASSERT_EQ(ipmistack::startDummyService(), 0);
    // ipmitool's dummy interface takes its socket path from this variable, so it must be set
    // before the program is started; the path is that of instance 17 under the temporary root.
    setenv("IPMI_DUMMY_SOCK", root_.path(ipmistack::dummySocketPath(17)).c_str(), 1);
    GetSensorInfo(0x21, 0, 17)->SensorReading = 0;
    uint16_t a = 0, d = 0;
    ASSERT_EQ(zqpdklib_SetSensorWS(0x21, 1, 0x13, 0xFF, 0x00, 17, &a), 0);
    ASSERT_EQ(zqpdklib_SetSensorWS(0x21, 0, 0x03, 0xFF, 0x00, 17, &d), 0);
    std::string out;
    EXPECT_EQ(sp::test::runProgram({"/usr/bin/ipmitool", "-I", "dummy", "sel", "list"}, &out), 0) << out;
    EXPECT_NE(out.find("Asserted"), std::string::npos) << out;
    EXPECT_NE(out.find("Deasserted"), std::string::npos) << out;
    // The raw record: Get SEL Entry of the first one.
    char idText[2][8];
    // The request carries the record id low byte first: id 0x0102 is sent as 0x02 0x01.
    snprintf(idText[0], sizeof idText[0], "0x%02x", a & 0xFF);
    snprintf(idText[1], sizeof idText[1], "0x%02x", a >> 8);
    EXPECT_EQ(sp::test::runProgram({"/usr/bin/ipmitool", "-I", "dummy", "raw", "0x0a", "0x43", "0", "0", idText[0],
                                    idText[1], "0", "0xff"},
                                   &out),
              0)
        << out;
    // next id (2 bytes), then the 16-byte record: ... c1 21 6f a3 ff 00
    std::string bytes;
    // ipmitool starts a new line after 16 bytes, which falls between a3 and ff here, so the search
    // works only once all white space is gone.
    for (char ch : out)
        if (!isspace(static_cast<unsigned char>(ch)))
            bytes += ch;
    EXPECT_NE(bytes.find("c1216fa3ff00"), std::string::npos) << out;
    // The variable belongs to the whole test process and would otherwise carry over into later
    // tests.
    unsetenv("IPMI_DUMMY_SOCK");
    ipmistack::stopDummyService();
}

TEST_F(SensorApi, OwnershipAndReads)
{
    struct Case {
        uint8_t sensor;
        int inst, want;
    };
    // The owner bits pick the node instances: 0x02 odd, 0x01 even, and 0x03 both, while 0x04 and
    // 0x08 name particular instances. On the chassis only a sensor with owner bits 0 counts, so
    // 0x31 with 0x01 gives 0.
    const Case cases[] = {
        {0x30, 17, 1}, {0x31, 17, 0}, {0x32, 17, 0}, {0x77, 17, 203}, // chassis: OEM 0 only; no type: 0
        {0x0a, 3, 1},  {0x0a, 4, 1},                                  // both nodes of the pair
        {0x0c, 3, 1},  {0x0c, 4, 0},                                  // odd instances (bit 1)
        {0x0d, 4, 1},  {0x0d, 3, 0},                                  // even instances (bit 0)
        {0x0e, 3, 1},  {0x0e, 11, 1}, {0x0e, 5, 0},                  // 0x04: instances 3 and 11
        {0x0f, 5, 1},  {0x0f, 7, 0},                                  // 0x08: instance 5
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidSensorBMCInst(c.sensor, c.inst), c.want) << int(c.sensor) << "@" << c.inst;
    EXPECT_EQ(GetInstSensorType(0x21, 17), 0xC1);
    EXPECT_EQ(GetInstSensorType(0x77, 17), 255);
    EXPECT_EQ(GetInstSensorOEM(0x0e, 3), 0x04);
    // 0 is also the value of a real chassis sensor, so this result alone does not tell that a
    // sensor is missing.
    EXPECT_EQ(GetInstSensorOEM(0x77, 3), 0);

    uint16_t st = 0;
    GetSensorInfo(0x30, 0, 17)->SensorReading = 0;
    ASSERT_EQ(zqpdklib_getDiscreteStatusSensorStatus(0x30, &st, 17), 0);
    // The status comes back with bit 15 set on top of the reading: 0 gives 0x8000, and 0x4201
    // below gives 0xC201.
    EXPECT_EQ(st, 0x8000);
    GetSensorInfo(0x30, 0, 17)->SensorReading = 0x4201;
    ASSERT_EQ(zqpdklib_getDiscreteStatusSensorStatus(0x30, &st, 17), 0);
    EXPECT_EQ(st, 0xC201);
    GetSensorReadingRes_T res;
    EXPECT_EQ(ZQAPI_GetSensorReading(0x77, &res, 17), -1);
    EXPECT_EQ(ZQAPI_GetSensorReading(0x30, nullptr, 17), -1);
}

// Shows which instances each check looks at, by putting one of them in error at a time.
TEST_F(SensorApi, UnitErrorChecks)
{
    auto bobc = [](uint16_t v) { GetSensorInfo(0x21, 0, 17)->SensorReading = v; };
    auto node = [](int inst, uint16_t v) { GetSensorInfo(0x0a, 0, inst)->SensorReading = v; };
    // Sensor 33 (0x21) of the chassis and sensor 10 of the nodes: offsets 5 to 9 are errors.
    struct Case {
        uint16_t bob, n1, n2, n3;
        int bobc, cmuc0, rtnd0, rtnd2;
    };
    // Offsets 5 to 9 are the mask 0x03E0, so 0x0400 and 0x0010 lie just outside it. A chassis
    // error fails all four checks. Controller 0 covers instances 1 and 2, while node n is instance
    // n + 1: 0x0040 on instance 2 fails the controller but not node 0.
    const Case cases[] = {
        {0x0002, 0x0002, 0x0002, 0x0002, 0, 0, 0, 0},   {0x0020, 0x0002, 0x0002, 0x0002, -1, -1, -1, -1},
        {0x0400, 0x0010, 0x0002, 0x0002, 0, 0, 0, 0},   {0x0002, 0x0200, 0x0002, 0x0002, 0, -1, -1, 0},
        {0x0002, 0x0002, 0x0040, 0x0002, 0, -1, 0, 0},  {0x0002, 0x0002, 0x0002, 0x0100, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        bobc(c.bob);
        node(1, c.n1);
        node(2, c.n2);
        node(3, c.n3);
        EXPECT_EQ(zqpdklib_check_bobc_error(), c.bobc) << std::hex << c.bob;
        EXPECT_EQ(zqpdklib_check_cmuc_error(0), c.cmuc0) << std::hex << c.n1 << "/" << c.n2;
        EXPECT_EQ(zqpdklib_check_rtnd_error(0), c.rtnd0) << std::hex << c.n1;
        EXPECT_EQ(zqpdklib_check_rtnd_error(2), c.rtnd2) << std::hex << c.n3;
    }
}

// The child process saves, the parent resets the live values, and the recover must bring back what
// the child saved.
TEST_F(SensorApi, SavedStatesSurviveAndAreRecoveredByAnotherProcess)
{
    struct stat st;
    ASSERT_EQ(stat(root_.path(SNS_SAVE_AREA_FILE).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 18432);

    // One process sets states...
    const pid_t pid = fork();
    if (pid == 0) {
        ZQAPI_MemSensorAreaInit();
        GetSensorInfo(0x0a, 0, 5)->SensorReading = 0;
        // The results are joined with OR so that a failure of either call makes the exit status
        // nonzero. Offset 6 saves 0x0040 and offset 9 saves 0x0200, the values expected after the
        // recover.
        const int rc = zqpdklib_exSetSensorWoS(0x0a, 6, 5) | zqpdklib_SetSensorWoS(0x30, 1, 9, 17);
        GetSensorInfo(0x0a, 0, 5)->EventFlags = 0x40;
        // EventFlags was changed directly in the table, which saves nothing, so the entry has to
        // be written out explicitly.
        ZQAPI_MemSensorInfoWrite(0x0a, 5);
        // _exit ends the child without running the exit handlers it inherited from the test
        // program.
        _exit(rc);
    }
    int status = 0;
    // The child must have finished saving before the parent resets the values and recovers.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // ... the stack forgets them (a restart), and another process puts them back.
    auto forget = [] {
        // These are the starting values of the sensor tables, so a recover that did nothing would
        // leave 0x0002 and be noticed.
        GetSensorInfo(0x0a, 0, 5)->SensorReading = 0x0002;
        GetSensorInfo(0x0a, 0, 5)->EventFlags = 0;
        GetSensorInfo(0x30, 0, 17)->SensorReading = 0;
    };
    forget();
    ASSERT_EQ(ZQAPI_MemSensorAreaInit(), 0);
    ASSERT_EQ(ZQAPI_MemSensorInfoRecover(5), 0);
    ASSERT_EQ(ZQAPI_MemSensorInfoRecover(17), 0);
    EXPECT_EQ(state(0x0a, 5), 0x0040);
    EXPECT_EQ(GetSensorInfo(0x0a, 0, 5)->PreviousState, 0x0040);
    EXPECT_EQ(GetSensorInfo(0x0a, 0, 5)->EventFlags, 0x40);
    EXPECT_EQ(state(0x30, 17), 0x0200);

    // At an AC-on start the recover changes nothing.
    forget();
    // The file's presence is what counts, as it is empty. The recover still returns 0, but 0x0002
    // stays although 0x0040 is saved.
    root_.writeFile(SNS_ACON_FILE, "");
    EXPECT_EQ(ZQAPI_MemSensorInfoRecover(5), 0);
    EXPECT_EQ(state(0x0a, 5), 0x0002);
}

// Checks the flags block first with the area in place and then with no area at all.
TEST_F(SensorApi, FlagsBlockAndNoArea)
{
    Various_sharemem_t v{};
    v.job_in_sequence = 0x1122334455667788ull;
    v.hjob_regist_flag[1][17] = {17, 1, 2, 0};
    zqpdklib_Various_sharemem_write(&v);
    Various_sharemem_t back{};
    zqpdklib_Various_sharemem_read(&back);
    EXPECT_EQ(memcmp(&v, &back, sizeof v), 0);
    // The flags are in block 0 of the file.
    const std::string file = root_.readFile(SNS_SAVE_AREA_FILE);
    ASSERT_EQ(file.size(), 18432u);
    EXPECT_EQ(memcmp(file.data(), &v, sizeof v), 0);

    // Without an area (it cannot be made: a file stands where its folder
    // should be) the flags use a process buffer and saves fail.
    const std::string dir = root_.path(SNS_SAVE_AREA_DIR);
    // The folder is renamed, not removed, which frees its name for the plain file that blocks the
    // init.
    ASSERT_EQ(rename(dir.c_str(), (dir + ".aside").c_str()), 0);
    root_.writeFile(SNS_SAVE_AREA_DIR, "");
    EXPECT_EQ(ZQAPI_MemSensorAreaInit(), -1);
    // All ones is the value mmap returns on failure, and it marks each slot as unusable.
    for (uintptr_t b : Sensor_Save_Mapp)
        EXPECT_EQ(b, ~uintptr_t(0));
    zqpdklib_Various_sharemem_write(&v);
    zqpdklib_Various_sharemem_read(&back);
    // The write and read still agree within this process, even though no file is behind them.
    EXPECT_EQ(back.job_in_sequence, v.job_in_sequence);
    EXPECT_EQ(ZQAPI_MemSensorInfoWrite(0x21, 17), -1);
    EXPECT_EQ(ZQAPI_SetSensorWoS(0x21, 1, 1, 17), 255); // the state changed, the save failed
    EXPECT_EQ(ZQAPI_MemSensorInfoRecover(17), -1);
    unlink(dir.c_str());
}

} // namespace
