/*
 * Runs the sensor and chassis calls against files under a temporary root. The fixture tests write
 * one small sensor table for instance 17, attach, and then work on the shared entries in g_BMCInfo
 * that the attach filled; the two data tests build their own root and tables first. Results are
 * judged from the reply buffers, the shared entries and the debug log. In every test the tables
 * must be written before ipmistack_attach, because the attach is what loads them.
 */
#include "ipmistack/IpmiStack.h"
#include "ipmistack/Internal.h"

#include "ShippedData.h"

#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

const char* kTable = "# num lun type evtype oem analog name unit M B Rexp Bexp reading thresholds\n"
                     "0x10 0 0x01 0x01 0 1 Inlet_Temp 1 1 0 0 0 30 0 5 10 40 45 50\n"
                     "0x20 0 0x07 0x6F 0x80 0 CPU_Status 0 0 0 0 0 0x0281\n"
                     "0x30 0 0x02 0x01 0 1 P12V 4 -300 256 -3 2 60\n"
                     "0x40 0 0x01 0x01 0 1 bad_line 1 1 0 0 0 zz\n" // reading not a number
                     "0x11 1 0x01 0x01 0 1 LUN1_Temp 1 1 0 0 0 20\n";

// Each test starts with the table loaded for instance 17 only; the other instances have no
// sensors.
class IpmiStack : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        root_.writeFile("/sp/etc/ipmistack/sensors_inst17.txt", kTable);
        ASSERT_EQ(ipmistack_attach(), 0);
    }
    static mode_t mode(const std::string& p)
    {
        struct stat st;
        // 01000 lies outside the 0777 mask, so a failed stat can never equal a permission a test
        // expects.
        return stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 01000;
    }
};

TEST_F(IpmiStack, SensorTableFillsSharedEntriesAndReportsBadLines)
{
    SensorInfo_T* s = GetSensorInfo(0x10, 0, 17);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->SensorTypeCode, 1);
    EXPECT_EQ(s->EventTypeCode, 1);
    EXPECT_EQ(s->SensorReading, 30);
    // The call must hand back the shared entry itself and not a copy, since other tests change
    // readings through this pointer.
    EXPECT_EQ(&g_BMCInfo[17].SensorSharedMem.SensorInfo[0x10], s);
    EXPECT_EQ(g_BMCInfo[17].IpmiConfig.BMCSlaveAddr, 0x20);
    // LUN 1 sensors sit at number + 256.
    EXPECT_EQ(GetSensorInfo(0x11, 1, 17), &g_BMCInfo[17].SensorSharedMem.SensorInfo[0x111]);
    // Number 0x11 exists on LUN 1 only, so the LUN has to take part in the lookup.
    EXPECT_EQ(GetSensorInfo(0x11, 0, 17), nullptr);
    EXPECT_EQ(GetSensorInfo(0x40, 0, 17), nullptr);
    EXPECT_EQ(GetSensorInfo(0x10, 0, 1), nullptr);
    EXPECT_EQ(GetSensorInfo(0x10, 0, 18), nullptr);
    const std::string log = root_.readFile(IPMISTACK_DEBUG_LOG);
    // The bad row is reported with the table's path under the root and its line number, here 5.
    EXPECT_NE(log.find(root_.path("/sp/etc/ipmistack/sensors_inst17.txt") + ":5:"), std::string::npos) << log;
}

TEST_F(IpmiStack, ReadingsAnswerThresholdAndDiscreteForms)
{
    // Comparison bits count from the inner threshold outwards, low side first. Reading 3 is under
    // 10 and 5, giving bits 0 and 1 = 0x03; 47 is over 40 and 45, giving bits 3 and 4 = 0x18. For
    // the discrete 0x0281 the low byte 0x81 appears twice, and the high byte 0x02 is joined with
    // 0x80 to make 0x82.
    struct Case {
        uint8_t sensor;
        uint16_t reading;
        uint8_t cc, raw, comparison, optional;
    } cases[] = {
        {0x10, 30, 0, 30, 0x00, 0x80},     // inside every threshold
        {0x10, 3, 0, 3, 0x03, 0x80},       // below LNC and LC, not LNR (0 = not set)
        {0x10, 47, 0, 47, 0x18, 0x80},     // above UNC and UC
        {0x20, 0x0281, 0, 0x81, 0x81, 0x82}, // discrete: state bits 0-14
        {0x99, 0, CC_SENSOR_NOT_PRESENT, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Sensor 0x99 has no entry, so nothing is set and the call itself must answer for the
        // missing sensor.
        if (SensorInfo_T* s = GetSensorInfo(c.sensor, 0, 17))
            s->SensorReading = c.reading;
        uint8_t req = c.sensor;
        GetSensorReadingRes_T res{};
        const int len = GetSensorReading(&req, 1, reinterpret_cast<uint8_t*>(&res), 17);
        EXPECT_EQ(res.CompletionCode, c.cc) << int(c.sensor);
        // An error reply is the completion code alone, one byte long, so the other fields are not
        // looked at.
        if (c.cc != 0) {
            EXPECT_EQ(len, 1);
            continue;
        }
        EXPECT_EQ(len, 5);
        EXPECT_EQ(res.SensorReading, c.raw);
        EXPECT_EQ(res.ComparisonStatus, c.comparison) << int(c.reading);
        EXPECT_EQ(res.OptionalStatus, c.optional);
    }
    // The reading request is exactly one byte; a second byte is refused by length even though
    // sensor 0x10 exists.
    uint8_t req[2] = {0x10, 0};
    GetSensorReadingRes_T res{};
    EXPECT_EQ(GetSensorReading(req, 2, reinterpret_cast<uint8_t*>(&res), 17), 1);
    EXPECT_EQ(res.CompletionCode, CC_REQ_INV_LEN);
}

TEST_F(IpmiStack, TypeAndFactorsComeFromTheFullRecord)
{
    // The type request uses only the first byte, the factors request both.
    uint8_t req[2] = {0x30, 0};
    GetSensorTypeRes_T t{};
    ASSERT_EQ(GetSensorType(req, 1, reinterpret_cast<uint8_t*>(&t), 17), 3);
    EXPECT_EQ(t.SensorType, 2);
    EXPECT_EQ(t.EventTypeCode, 1);

    GetSensorReadingFactorRes_T f{};
    ASSERT_EQ(GetSensorReadingFactors(req, 2, reinterpret_cast<uint8_t*>(&f), 17), 8);
    EXPECT_EQ(f.CompletionCode, 0);
    // M = -300 in 10 bits = 0x2D4; B = 256 = 0x100; R = -3, B exp = 2.
    EXPECT_EQ(f.M_LSB, 0xD4);
    // The top two bits of the 10-bit value sit in bits 7-6: 0x2D4 >> 8 = 0x2. The shift drops the
    // tolerance bits that share the byte.
    EXPECT_EQ(f.M_MSB_Tolerance >> 6, 0x2);
    EXPECT_EQ(f.B_LSB, 0x00);
    EXPECT_EQ(f.B_MSB_Accuracy >> 6, 0x1);
    EXPECT_EQ(f.RExp_BExp, 0xD2);
    // The cast to a signed byte comes before the shift so that the sign is kept: 0xD2 is -46, and
    // shifted by 4 it gives -3.
    EXPECT_EQ(static_cast<int8_t>(f.RExp_BExp) >> 4, -3);

    req[0] = 0x20; // discrete: no factors
    // The sensor exists, yet the answer is the same code as for a missing one. f still holds the
    // earlier success, so the call must overwrite its completion code.
    EXPECT_EQ(GetSensorReadingFactors(req, 2, reinterpret_cast<uint8_t*>(&f), 17), 1);
    EXPECT_EQ(f.CompletionCode, CC_SENSOR_NOT_PRESENT);
}

TEST_F(IpmiStack, AnotherProcessSeesAndChangesTheSameSensors)
{
    // The child inherits the attached mapping. Its write reaches the parent only if that memory is
    // shared; a private mapping would leave the table's 0x0281 in place.
    const pid_t pid = fork();
    if (pid == 0) {
        SensorInfo_T* s = GetSensorInfo(0x20, 0, 17);
        // A failed check in the child would not be recorded in the parent's test result, so the
        // child reports through its exit status. It leaves by _exit to keep the parent's exit
        // handlers and buffered output from running twice.
        if (!s || pthread_mutex_lock(&g_BMCInfo[17].SensorSharedMemMutex) != 0)
            _exit(1);
        s->SensorReading = 0x0004;
        pthread_mutex_unlock(&g_BMCInfo[17].SensorSharedMemMutex);
        _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(GetSensorInfo(0x20, 0, 17)->SensorReading, 0x0004);
    EXPECT_EQ(mode(root_.path(IPMISTACK_BMCINFO_FILE)), 0600u);
    EXPECT_EQ(mode(root_.path(IPMISTACK_DIR)), 0700u);
}

TEST_F(IpmiStack, MutexOfADeadHolderIsTakenOver)
{
    if (sp::test::underEmulator())
        GTEST_SKIP() << "the emulator does not hand over robust mutexes";
    const pid_t pid = fork();
    if (pid == 0) {
        // The child ends while still holding the lock. With a robust mutex the next locker is told
        // that the owner died and can take over; with a plain one it would wait for ever.
        pthread_mutex_lock(&g_BMCInfo[17].SensorSharedMemMutex);
        _exit(0);
    }
    int st = 0;
    // Waiting for the child first makes sure that the holder is dead before the lock is wanted.
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    uint8_t req = 0x10;
    GetSensorReadingRes_T res{};
    GetSensorReading(&req, 1, reinterpret_cast<uint8_t*>(&res), 17);
    EXPECT_EQ(res.CompletionCode, 0);
    EXPECT_EQ(API_ChassisPowerOff(17), 0);
}

TEST_F(IpmiStack, ChassisCallsSetThePowerStateAndAreLogged)
{
    // Instance 3 has no sensor table, yet it starts powered on and takes chassis calls.
    EXPECT_EQ(g_BMCInfo[3].PowerState, 1);
    EXPECT_EQ(API_ChassisPowerOff(3), 0);
    EXPECT_EQ(g_BMCInfo[3].PowerState, 0);
    EXPECT_EQ(API_ChassisPowerReset(3), 0);
    EXPECT_EQ(g_BMCInfo[3].PowerState, 1);
    // Only the reset is counted, not the power off before it.
    EXPECT_EQ(g_BMCInfo[3].PowerResets, 1u);
    EXPECT_NE(API_ChassisPowerOff(0), 0);
    EXPECT_NE(API_ChassisPowerReset(18), 0);
    // The format comes before the source name and line, and its values come last. The logger puts
    // level, name and line in front and ends the line itself.
    IDBG_LINUXAPP_DbgOut(130, "failed %d of %s", "zqpdklib_x.cpp", 42, 7, "node");
    IDBG_LINUXAPP_Runtime_DbgOut(135, "runtime %x", "y.cpp", 9, 0xab);
    const std::string log = root_.readFile(IPMISTACK_DEBUG_LOG);
    EXPECT_NE(log.find("power off requested, instance 3"), std::string::npos);
    EXPECT_NE(log.find("power reset requested, instance 3"), std::string::npos);
    EXPECT_NE(log.find("L130 zqpdklib_x.cpp:42 failed 7 of node\n"), std::string::npos) << log;
    EXPECT_NE(log.find("L135 y.cpp:9 runtime ab\n"), std::string::npos);
    EXPECT_EQ(mode(root_.path(IPMISTACK_DEBUG_LOG)), 0600u);
}

// Under the stack's fixed file names: a FIFO (whose open for writing waits
// for a reader for ever), a FIFO someone reads, a link to a file elsewhere,
// another user's file. The stack's debug log never writes into it: it is
// removed and the log made again, this user's own and owner-only.
TEST_F(IpmiStack, FixedFileIsNeverWrittenThroughAFifoOrALink)
{
    const std::string log = root_.path(IPMISTACK_DEBUG_LOG);
    const std::string target = root_.path("/tmp/elsewhere.log");
    // Kept outside the loop because the plant that opens it and the clean-up that closes it run at
    // different points of a round.
    int reader = -1;
    struct Plant {
        const char* kind;
        bool asRoot; // made another user's by a change of owner
        std::function<void()> make;
    } plants[] = {
        {"FIFO", false, [&] { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); }},
        {"FIFO read by someone", false, [&] {
             ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
             // A non-blocking open for reading returns without a writer. With this reader present
             // a writer's open succeeds at once, so only a check of the file type can tell the
             // FIFO from a proper log.
             reader = open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(reader, 0);
         }},
        {"link", false, [&] {
             root_.writeFile("/tmp/elsewhere.log", "kept\n");
             ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
         }},
        {"another user's file", true, [&] {
             root_.writeFile(IPMISTACK_DEBUG_LOG, "planted\n");
             // The mode is already the wanted 0600, which leaves the owner as the only thing wrong
             // with this file.
             ASSERT_EQ(chmod(log.c_str(), 0600), 0);
             ASSERT_EQ(chown(log.c_str(), sp::test::kOtherUser, sp::test::kOtherUser), 0);
         }},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.kind);
        if (p.asRoot && geteuid() != 0) {
            printf("skipped %s: needs root to give a file to another user\n", p.kind);
            continue;
        }
        // Clears the log left by the round before, since mkfifo and symlink fail on an existing
        // name. The first round may find nothing to remove, so the result is not checked.
        unlink(log.c_str());
        p.make();
        // An ASSERT inside make() returns from the lambda only, so the loop has to stop the test
        // itself.
        if (HasFatalFailure())
            return;
        // Should the write wait on the FIFO, a reader comes after a while:
        // the test then fails on what it finds rather than hangs.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        int rescue = -1;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(m);
            // Opening the read end releases a writer stuck in open. A descriptor in rescue
            // therefore records that the time ran out before done was set.
            if (!sp::platform::clock::waitFor(cv, lock, 10000, [&] { return done; }))
                rescue = open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        });
        IDBG_LINUXAPP_DbgOut(130, "after the %s", "x.cpp", 1, p.kind);
        {
            // Setting done under the lock keeps the wake-up from falling between the watchdog's
            // check and its sleep.
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_one();
        // After the join, rescue can be read without the lock; the thread must also end before m,
        // cv and done go out of scope.
        watchdog.join();
        EXPECT_LT(rescue, 0) << "the write waited on the FIFO";
        // Resetting each descriptor to -1 keeps a later round from closing a number that may by
        // then belong to another file.
        for (int* fd : {&rescue, &reader})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        struct stat st {};
        // lstat looks at the name itself; stat would follow a link and report the regular file
        // behind it.
        ASSERT_EQ(lstat(log.c_str(), &st), 0);
        ASSERT_TRUE(S_ISREG(st.st_mode)) << "the debug log is still a " << p.kind;
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        const std::string text = root_.readFile(IPMISTACK_DEBUG_LOG);
        EXPECT_NE(text.find(std::string("L130 x.cpp:1 after the ") + p.kind + "\n"), std::string::npos) << text;
        // The old content must be gone too, so appending to the planted file and then correcting
        // its owner would not pass.
        EXPECT_EQ(text.find("planted"), std::string::npos) << text;
    }
    // The whole content is compared, so even one line appended through the link would show.
    EXPECT_EQ(root_.readFile("/tmp/elsewhere.log"), "kept\n") << "the link's target is left alone";
}

TEST_F(IpmiStack, HookTableStartsEmpty)
{
    for (void* h : g_PDKHandle)
        EXPECT_EQ(h, nullptr);
}

} // namespace

namespace {

// The last field of an analog sensor's line: where the host process's scan
// reads it. A bad source makes the line wrong (reported, not loaded); good
// ones are listed for the scan, "table" ones are not.
TEST(IpmiStackData, ReadingSourcesAreCheckedAndListedForTheScan)
{
    sp::test::TempRoot root;
    root.writeFile("/sp/etc/ipmistack/sensors_inst05.txt",
                   "0x8a 0 0x01 0x01 0x03 1 CPU 1 1 0 0 0 40 0 5 10 80 85 90 sbc:4:1:0x4c:0x01\n"
                   "0x8b 0 0x01 0x01 0x03 1 POL 1 1 0 0 0 40 0 5 10 80 85 90 table\n"
                   "0x8c 0 0x01 0x01 0x03 1 BadCh 1 1 0 0 0 40 0 5 10 80 85 90 sbc:24:1:0x4c:0x01\n"
                   "0x8d 0 0x01 0x01 0x03 1 BadKind 1 1 0 0 0 40 0 5 10 80 85 90 smbus:1:0x20:0x8d\n"
                   "0x8e 0 0x01 0x01 0x03 1 Short 1 1 0 0 0 40 0 5 10 80 85 90 sbc:4:1:0x4c\n"
                   "0x8f 0 0x01 0x01 0x03 1 POL0 1 1 0 0 0 40 0 5 10 80 85 90 sbcl11:4:1:0x20:0x8d\n"
                   "0x90 0 0x01 0x01 0x03 1 PSW 1 1 0 0 0 40 0 5 10 80 85 90 sbcdir:4:2:0x40:0x8d:2\n"
                   "0x91 0 0x01 0x01 0x03 1 NoM 1 1 0 0 0 40 0 5 10 80 85 90 sbcdir:4:2:0x40:0x8d:0\n");
    root.writeFile("/sp/etc/ipmistack/sensors_inst17.txt",
                   "0x9b 0 0x01 0x01 0x00 1 PSU0 1 1 0 0 0 30 0 5 10 55 65 75 pmbus:2:0x3c:0x8d\n"
                   "0xe1 0 0x01 0x01 0x00 1 Inlet0 1 1 0 0 0 25 0 5 10 40 45 50 i2c:5:0x2f:0x02\n"
                   "0xe5 1 0x04 0x01 0x00 1 FAN0 18 60 0 0 0 100 0 10 20 0 0 0 tach:5:0x2f:0x4e\n");
    ASSERT_EQ(ipmistack_attach(), 0);
    EXPECT_NE(GetSensorInfo(0x8a, 0, 5), nullptr);
    // "table" is a valid source: the sensor loads, but it must not appear in the scan list below.
    EXPECT_NE(GetSensorInfo(0x8b, 0, 5), nullptr);
    for (uint8_t bad : {0x8c, 0x8d, 0x8e, 0x91})
        EXPECT_EQ(GetSensorInfo(bad, 0, 5), nullptr) << int(bad);
    const std::string log = root.readFile(IPMISTACK_DEBUG_LOG);
    for (const char* line : {":3: bad reading source: sbc:24:1:0x4c:0x01", ":4: bad reading source: smbus",
                             ":5: bad reading source: sbc:4:1:0x4c", ":8: bad reading source: sbcdir:4:2:0x40:0x8d:0"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    std::vector<std::string> got;
    for (const ipmistack::LiveSensor& l : ipmistack::liveSensors()) {
        char text[64];
        // Each source becomes one string: instance, index, kind as a number, channel, bus,
        // address, register, m. Changing the numeric values of the kinds would therefore change
        // the expected list.
        snprintf(text, sizeof text, "%d:%03x:%d:%d:%u:%02x:%02x:%u", l.inst, l.index, int(l.source.kind),
                 l.source.channel, l.source.bus, l.source.addr, l.source.reg, l.source.m);
        got.push_back(text);
    }
    // The order counts as well: by instance, then by index. Parts a source does not give show as
    // channel 0 and m 1, as for pmbus:2:0x3c:0x8d. The fan 0xe5 on LUN 1 has index 0xe5 + 0x100 =
    // 0x1e5.
    EXPECT_EQ(got, (std::vector<std::string>{"5:08a:1:4:1:4c:01:1", "5:08f:4:4:1:20:8d:1", "5:090:5:4:2:40:8d:2",
                                             "17:09b:6:0:2:3c:8d:1", "17:0e1:2:0:5:2f:02:1", "17:1e5:3:0:5:2f:4e:1"}));
}

TEST(IpmiStackData, InstalledSensorTablesLoadCleanly)
{
    sp::test::TempRoot root;
    ipmistack_test::installShippedSensorTables(root);
    ASSERT_EQ(ipmistack_attach(), 0);
    // Bad rows are reported in the debug log, so the absence of that file means that no row of the
    // installed tables was refused.
    EXPECT_FALSE(root.exists(IPMISTACK_DEBUG_LOG)) << root.readFile(IPMISTACK_DEBUG_LOG);
    // The owner bits: even nodes bit 0, odd bit 1, 3 and 11 also 0x04, 5
    // also 0x08; the chassis none.
    struct Case {
        // The bits add up: instance 3 is odd, 0x02 | 0x04 = 0x06, and instance 5 gives 0x02 | 0x08
        // = 0x0A. A sensor owned by both nodes has 0x01 | 0x02 = 0x03.
        int inst;
        uint8_t sensor, oem;
    } cases[] = {{17, 0x81, 0},    {17, 111, 0},     {2, 0x90, 0x01}, {1, 0x90, 0x02}, {3, 0x90, 0x06},
                 {11, 0x90, 0x06}, {5, 0x90, 0x0A},  {16, 0xA0, 0x01},
                 // the node's own sensors belong to both nodes of a CMU; the
                 // CMU's sensors to its first node (odd instance) only
                 {2, 10, 0x03},    {1, 10, 0x03},    {2, 1, 0x02},    {1, 46, 0x02}};
    for (const auto& c : cases) {
        SensorInfo_T* s = GetSensorInfo(c.sensor, 0, c.inst);
        ASSERT_NE(s, nullptr) << c.inst << " " << int(c.sensor);
        EXPECT_EQ(s->OEMField, c.oem) << c.inst;
    }
}

} // namespace
