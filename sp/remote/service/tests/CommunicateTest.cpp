// Communication dispatch without a mail server: the mode switches, the
// states against data items, the parameter rules, the device command lock,
// and the event texts that are built but not sent; the next connection
// time of the schedules.

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <string>

#include "ServiceTestSupport.h"
#include "remote/service/ZuComm.h"

using namespace sp::remote::zu::test;
namespace fs = std::filesystem;

namespace {

class CommunicateTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        writeSettings(settingsText());
        ASSERT_EQ(ZU_WriteChecksum(kSettings, 256, 0), 0);
        ASSERT_EQ(ZU_SetEnv3(&site, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        ZU_ExtendEnvInfo = {-1, 0};
    }
    void TearDown() override
    {
        ZU_API_Status = ZU_STATUS_INIT;
        ServiceTest::TearDown();
    }
    int communicate(uint32_t id, uint32_t opt, int size, void* data, char* evt = nullptr, zu_extinfo2* ext = nullptr)
    {
        return ZU_Communicate(id, opt, size, data, nullptr, evt, ext);
    }
    char mnt[8] = "MNT01";
    zu_env_site2 site {nullptr, mnt, 0, 19, nullptr};
};

} // namespace

TEST_F(CommunicateTest, ModeSwitchesFollowTheStateWord)
{
    struct Case {
        uint32_t state;
        int start, afterStart, stop, afterStop;
    } cases[] = {
        {0, -3, 0, 0, 0},        {256, 0, 259, 0, 256},   {259, 3, 259, 0, 256},
        {275, 3, 275, 0, 256},   {276, 3, 276, 3, 276},   {300, -1, 300, -1, 300},
    };
    for (const Case& c : cases) {
        ZU_API_Status = c.state;
        EXPECT_EQ(ZU_StartComm(1), -19) << c.state;
        EXPECT_EQ(ZU_StartComm(0), c.start) << c.state;
        EXPECT_EQ(ZU_API_Status, c.afterStart) << c.state;
        ZU_API_Status = c.state;
        EXPECT_EQ(ZU_StopComm(), c.stop) << c.state;
        EXPECT_EQ(ZU_API_Status, c.afterStop) << c.state;
    }
    ZU_API_Status = 300;
    ZU_StartComm(0);
    EXPECT_EQ(ZU_ErrorLocation, 0x0A01FFu);
    ZU_API_Status = 256;
}

TEST_F(CommunicateTest, OutsideCommunicationModeOnlyABadExtensionComesFirst)
{
    char text[] = "x";
    EXPECT_EQ(communicate(0, 0, 0, nullptr), -5);
    EXPECT_EQ(communicate(518, 0, 0, text), -5);
    int32_t partition = 12000;
    zu_extinfo2 bad {6, {nullptr, &partition, nullptr, nullptr, nullptr, nullptr}};
    EXPECT_EQ(communicate(518, 0, 0, text, nullptr, &bad), -19);
    zu_extinfo2 wrongNum {5, {}};
    EXPECT_EQ(communicate(518, 0, 0, text, nullptr, &wrongNum), -19);
}

TEST_F(CommunicateTest, DataItemsRefusedAndAccepted)
{
    ASSERT_EQ(ZU_StartComm(0), 0);
    char evt[ZU_EVENT_TEXT];
    for (uint32_t id : {0u, 42u, 256u, 283u, 512u, 522u, 768u, 772u, 25u, 771u})
        EXPECT_EQ(communicate(id, 0, 0, nullptr, evt), -19) << id;
    communicate(25, 0, 0, nullptr, evt);
    EXPECT_EQ(ZU_ErrorLocation, 0x2C03FFu);
    EXPECT_EQ(ZU_ErrorCode, 0x2C03FFu);

    // Without HTTP: 14 still goes, 13 and 769 not.
    ZU_OpeInfo.model = 257;
    void* checked[3] = {};
    EXPECT_EQ(ZU_CommunicatePrmChk(14, 0, 0, nullptr, nullptr, nullptr, checked), 0);
    zu_errfile ef {5, nullptr};
    EXPECT_EQ(ZU_CommunicatePrmChk(13, 0, 0, &ef, nullptr, nullptr, checked), -19);
    void* fw[3] = {nullptr, evt, nullptr};
    EXPECT_EQ(ZU_CommunicatePrmChk(769, 0, 0, fw, nullptr, nullptr, checked), -19);
    ZU_OpeInfo.model = 1;
    EXPECT_EQ(ZU_CommunicatePrmChk(13, 0, 0, &ef, nullptr, nullptr, checked), 0);

    // Restricted mode: only the restricted items.
    ZU_API_Status = 276;
    EXPECT_EQ(communicate(1, 0, 0, nullptr, evt), -10);
    char text[] = "kept";
    EXPECT_EQ(communicate(518, 0, 0, text, evt), 0);
    EXPECT_EQ(std::string(evt), std::string("ZUS9011W-0000 UNITID=") + kDevId + ",kept");
    ZU_API_Status = 259;
}

TEST_F(CommunicateTest, ParameterRules)
{
    root_.writeFile("/var/tmp/agent.err", "e");
    char text[] = "message", evt[ZU_EVENT_TEXT] = "", longText[900];
    memset(longText, 'a', sizeof longText - 1);
    longText[sizeof longText - 1] = '\0';
    char path[] = "/var/tmp/agent.err", missing[] = "/var/tmp/none";
    void* file1[1] = {path};
    void* noFile[1] = {missing};
    void* two[2] = {path, path};
    void* withNull[2] = {path, nullptr};
    void* err2[2] = {text, path};
    void* err2Missing[2] = {text, missing};
    void* err2NoText[2] = {nullptr, nullptr};
    char t19[] = "2026/12/14 10:00:00", t24[] = "2026/12/14 10:00:00+0900", t20[] = "2026/12/14 10:00:00+";
    struct Case {
        uint32_t id, opt;
        int size;
        void* data;
        const char* evt;
        char* time;
        int rc;
    } cases[] = {
        {11, 0, 0, nullptr, nullptr, nullptr, -19},     {23, 0, 0, text, nullptr, nullptr, 0},
        {14, 0, 0, nullptr, nullptr, nullptr, 0},       {14, 0x2, 0, nullptr, nullptr, nullptr, -19},
        {14, 0x82, 0, nullptr, nullptr, nullptr, 0},    {258, 0, 1, file1, evt, nullptr, 0},
        {258, 0x1, 1, file1, evt, nullptr, -19},        {258, 0, 0, file1, evt, nullptr, -19},
        {258, 0, 1, file1, nullptr, nullptr, -19},      {770, 0, 0, file1, nullptr, nullptr, -19},
        {277, 0, 1, file1, nullptr, nullptr, 0},        {277, 0, 2, two, nullptr, nullptr, -19},
        {277, 0, 1, noFile, nullptr, nullptr, -19},     {278, 0, 0, nullptr, nullptr, nullptr, 0},
        {279, 0, 1, two, evt, nullptr, -19},            {279, 0, 2, two, evt, nullptr, 0},
        {281, 0, 2, withNull, evt, nullptr, -19},       {282, 0, 2, two, evt, nullptr, 0},
        {518, 0, 0, text, evt, nullptr, 0},             {518, 0, 0, text, nullptr, nullptr, -19},
        {519, 0, 0, longText, evt, nullptr, -19},       {521, 0, 0, err2, nullptr, nullptr, 0},
        {521, 0, 1, err2, nullptr, nullptr, 0},         {521, 0x1, 1, err2, nullptr, nullptr, -19},
        {521, 0, 2, err2, nullptr, nullptr, -19},       {521, 0, 1, err2Missing, nullptr, nullptr, -19},
        {521, 0, 0, err2NoText, nullptr, nullptr, -19}, {32, 0, 0, nullptr, nullptr, t19, 0},
        {32, 0, 0, nullptr, nullptr, t24, 0},           {32, 0, 0, nullptr, nullptr, t20, -19},
    };
    for (const Case& c : cases) {
        zu_extinfo2 ext {6, {nullptr, nullptr, nullptr, nullptr, nullptr, c.time}};
        void* checked[3] = {};
        EXPECT_EQ(ZU_CommunicatePrmChk(c.id, c.opt, c.size, c.data, c.evt, &ext, checked), c.rc)
            << c.id << " opt " << c.opt << " size " << c.size;
    }
}

TEST_F(CommunicateTest, ConnectElementsAreCheckedAndKeptAtTheirIndexes)
{
    char agent[] = "agent", lang[] = "ENG";
    std::string tooLong(240, 'a');
    zu_connectinfo good {1, nullptr, nullptr, 0, lang}, badFmt {2, nullptr, nullptr, 0, lang},
        badFormat {1, nullptr, nullptr, 2, lang}, noLang {1, nullptr, nullptr, 0, nullptr};
    char k1[] = "LogMonLvl", kBad[] = "Other", v[] = "1";
    zu_extitem items[1] = {{k1, 0, v}}, badItems[1] = {{kBad, 0, v}};
    zu_extagentinfo ext {1, items}, extBad {1, badItems}, extNone {0, items};
    struct Case {
        int size;
        void* d[3];
        int rc;
        bool kept1;
    } cases[] = {
        {1, {agent, nullptr, nullptr}, 0, false},       {2, {agent, nullptr, nullptr}, -19, false},
        {3, {agent, nullptr, &ext}, 0, false},          {3, {agent, &good, &ext}, 0, true},
        {4, {agent, &good, &ext}, -19, false},          {1, {tooLong.data(), nullptr, nullptr}, -19, false},
        {2, {agent, &badFmt, nullptr}, -19, false},     {2, {agent, &badFormat, nullptr}, -19, false},
        {2, {agent, &noLang, nullptr}, -19, false},     {3, {agent, nullptr, &extBad}, -19, false},
        {3, {agent, nullptr, &extNone}, -19, false},
    };
    for (const Case& c : cases) {
        void* checked[3] = {};
        void* data[3] = {c.d[0], c.d[1], c.d[2]};
        EXPECT_EQ(ZU_CommunicatePrmChk(1, 0, c.size, data, nullptr, nullptr, checked), c.rc) << c.size;
        if (c.rc == 0) {
            EXPECT_EQ(checked[0], c.d[0]);
            EXPECT_EQ(checked[1] != nullptr, c.kept1) << c.size;
        }
    }
}

TEST_F(CommunicateTest, DeviceLockHeldElsewhereGivesBusy)
{
    ASSERT_EQ(ZU_StartComm(0), 0);
    const std::string lockFile = std::string(kTempDir) + "ZUSCMDMNT01_NamedMutex_" + kDevId;
    {
        LockHolder other(lockFile.c_str());
        ASSERT_TRUE(other.locked());
        char text[] = "maintenance";
        EXPECT_EQ(communicate(2, 0, 0, text), -10);
    }
    struct stat st {};
    ASSERT_EQ(::stat(root_.path(lockFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(CommunicateTest, NoAuthenticationOptionIsUndoneAlsoOnFailure)
{
    ASSERT_EQ(ZU_StartComm(0), 0);
    ZU_SMTPCertInfo.kind = 3;
    // The serial number store is gone: the sender fails after the switch.
    while (ZU_UninitMachineInfo() == 0 && ZU_AccessMachineInfo(7, "x", nullptr, -1) != -3) {
    }
    EXPECT_NE(communicate(32, ZU_OPT_NOAUTH, 0, nullptr), 0);
    EXPECT_EQ(ZU_SMTPCertInfo.kind, 3);
}

TEST_F(CommunicateTest, EventTexts)
{
    char evt[ZU_EVENT_TEXT];
    const std::string d = kDevId;
    char fwName[] = "FW.BIN", fwLevel[] = "0102";
    zu_getfile file {};
    file.file_name = fwName;
    file.version_level = fwLevel;
    zu_errfile withFile {0x12345, &file}, noFile {0x2A, nullptr};
    char reason[] = "watchdog";
    std::string huge(5000, 'x');
    struct Case {
        uint32_t id;
        void* data;
        int partition;
        std::string text;
    } cases[] = {
        {32, nullptr, -1, "ZUS0302I-0012 UNITID=" + d + ",STATUS=POWERON"},
        {32, nullptr, 3, "ZUS0302I-0012 UNITID=" + d + " NO=0003,STATUS=POWERON"},
        {31, nullptr, -1, "ZUS0301W-0012 UNITID=" + d + ",STATUS=POWEROFF"},
        {1, nullptr, -1, "ZUS0001I-0012 UNITID=" + d + ",UNIT=MNT01,V/L=0010"},
        {11, &withFile, -1, "ZUS0011E-0012 UNITID=" + d + ",ERRNO=2345,FILE=FW.BIN,V/L=0102"},
        {16, &withFile, -1, "ZUS0016E-0012 UNITID=" + d + ",FILE=FW.BIN,V/L=0102"},
        {16, &noFile, -1, "ZUS0016E-0012 UNITID=" + d + ",ERRNO=002A"},
        {37, reason, -1, "ZUS0037I-0012 UNITID=" + d + ",RESTART=watchdog"},
    };
    for (const Case& c : cases) {
        ZU_ExtendEnvInfo.partition_no = c.partition;
        ASSERT_EQ(ZU_MakeEventText(c.id, 0, c.data, nullptr, kDevId, 12, evt), 0) << c.id;
        const zu_dataid_row* row = ZU_GetDataIDRow(c.id);
        // Event number and letter come from the data item table.
        char head[16];
        snprintf(head, sizeof head, "ZUS%04u%c", row->event_no, ZU_DataIDLetter(row));
        EXPECT_EQ(std::string(evt), head + c.text.substr(8)) << c.id;
        if (c.id == 32) {
            EXPECT_EQ(std::string(evt), c.text);
        }
    }
    ZU_ExtendEnvInfo.partition_no = -1;
    // Unbounded parts are cut so that the text fits its buffer.
    zu_getfile big {};
    big.file_name = huge.data();
    big.version_level = huge.data();
    zu_errfile bigFile {1, &big};
    for (uint32_t id : {11u, 16u, 37u, 513u}) {
        void* data = id == 37 || id == 513 ? static_cast<void*>(huge.data()) : &bigFile;
        ASSERT_EQ(ZU_MakeEventText(id, 0, data, nullptr, kDevId, 1, evt), 0);
        EXPECT_EQ(strlen(evt), 2047u) << id;
    }
    char mid[300];
    memset(mid, 'm', sizeof mid - 1);
    mid[sizeof mid - 1] = '\0';
    ZU_MakeEventText(2, 0, mid, nullptr, kDevId, 1, evt);
    EXPECT_EQ(strlen(evt), strlen("ZUS0002I-0001 UNITID=,") + d.size() + 135);
    ZU_MakeEventText(23, 0, mid, nullptr, kDevId, 1, evt);
    EXPECT_EQ(strlen(evt), strlen("ZUS0023I-0001 UNITID=,") + d.size() + 100);
}

TEST_F(CommunicateTest, TextOnlyItemsAreBuiltNotSent)
{
    ASSERT_EQ(ZU_StartComm(0), 0);
    char evt[ZU_EVENT_TEXT] = "";
    char text[] = "local note";
    // No mail server is configured: a send would fail.
    EXPECT_EQ(communicate(520, 0, 0, text, evt), 0);
    EXPECT_EQ(std::string(evt), std::string("ZUS9021W-0000 UNITID=") + kDevId + ",local note");
    EXPECT_EQ(communicate(520, 0, 0, text, evt), 0);
    EXPECT_EQ(std::string(evt).substr(0, 13), "ZUS9021W-0001");
}

namespace {

// Local time in a zone as seconds since the epoch.
time_t at(int y, int mo, int d, int h, int mi, int s)
{
    struct tm tm {};
    tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

} // namespace

TEST_F(CommunicateTest, NextConnectionTime)
{
    // The root's zone is the system zone of the library.
    const char* zone = "/usr/share/zoneinfo/Europe/Berlin";
    if (!fs::exists(zone))
        GTEST_SKIP() << "no zone data";
    fs::create_directories(root_.path("/etc"));
    fs::copy_file(zone, root_.path("/etc/localtime"), fs::copy_options::overwrite_existing);
    char probe[32];
    ZU_CompConnectionTime(nullptr, 0, probe);   // loads the root's zone
    struct Case {
        int16_t hours, minutes, kind, day;
        time_t now;
        const char* next;
    } cases[] = {
        // Friday 2026-12-11 19:00, Monday to Friday at 18:00.
        {18, 0, 2, 0, at(2026, 12, 11, 19, 0, 0), "2026/12/14 18:00:00"},
        // Wednesday 2026-12-09 09:30:00 weekly on Wednesday: seven days on.
        {9, 30, 3, 3, at(2026, 12, 9, 9, 30, 0), "2026/12/16 09:30:00"},
        {9, 30, 3, 5, at(2026, 12, 9, 9, 30, 0), "2026/12/11 09:30:00"},
        {9, 30, 3, 1, at(2026, 12, 9, 10, 0, 0), "2026/12/14 09:30:00"},
        // Every day but Sunday: Saturday evening goes to Monday.
        {8, 0, 1, 0, at(2026, 12, 12, 20, 0, 0), "2026/12/14 08:00:00"},
        {8, 0, 0, 0, at(2026, 12, 12, 20, 0, 0), "2026/12/13 08:00:00"},
        {8, 0, 4, 0, at(2026, 12, 12, 20, 0, 5), "2026/12/12 20:00:05"},
        // Across the spring change (2026-03-29) and the autumn change
        // (2026-10-25): the same wall-clock time.
        {3, 30, 0, 0, at(2026, 3, 28, 12, 0, 0), "2026/03/29 03:30:00"},
        {3, 30, 0, 0, at(2026, 10, 24, 12, 0, 0), "2026/10/25 03:30:00"},
    };
    for (const Case& c : cases) {
        zu_schedule s {c.hours, c.minutes, c.kind, c.day};
        char out[32] = "";
        EXPECT_EQ(ZU_CompConnectionTime(&s, c.now, out), 0);
        EXPECT_STREQ(out, c.next) << c.kind << " " << c.hours << ":" << c.minutes;
    }
}
