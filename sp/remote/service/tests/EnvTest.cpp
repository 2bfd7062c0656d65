// Library state and settings records: ZU_SetEnv3 and its family, the
// defaults and rules of the settings loading, the value checks.

#include <stdlib.h>

#include <filesystem>

#include "ServiceTestSupport.h"

namespace fs = std::filesystem;
using namespace sp::remote::zu::test;

namespace {

class EnvTest : public ServiceTest {
protected:
    char mnt[8] = "MNT01";
    zu_env_site2 site {nullptr, mnt, 0, 19, nullptr};

    int init(const std::string& settings)
    {
        writeSettings(settings);
        return ZU_SetEnv3(&site, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // Loads a [Common] body (plus extra text) into fresh records.
    int load(const std::string& common, const std::string& extra = "", const char* machine = nullptr)
    {
        writeSettings("[Common]\n" + common + extra);
        return ZU_SetDefaultEnv(machine, &ZU_SiteInfo, &ZU_SwInfo, nullptr, &ZU_HttpInfo, &ZU_EmailInfo, &ZU_OpeInfo,
                                &ZU_EtcInfo, &ZU_FirmInfo, nullptr);
    }
};

} // namespace

TEST_F(EnvTest, FirstCallLoadsTheSettingsAndEntersTheInitialisedState)
{
    ASSERT_EQ(init(settingsText()), 0);
    EXPECT_EQ(ZU_API_Status, 256u);
    EXPECT_STREQ(ZU_SiteInfo.machine_id, kDevId);
    EXPECT_STREQ(ZU_SiteInfo.mnt_id, "MNT01");
    EXPECT_STREQ(ZU_EmailInfo.mail_to, "centre@example");
    EXPECT_STREQ(ZU_SetupFileDirectory, "/opt/QZKPrlib/etc/");
    EXPECT_STREQ(ZU_DzusPathInfo[0], "/opt/QZKPrlib/lib");
    EXPECT_EQ(ZU_DzusPathInfo[1], ZU_SetupFileDirectory);
    EXPECT_EQ(ZU_SiteInfo.timezone, &ZU_Timezone);
    EXPECT_EQ(ZU_Timezone.tz_level, 3);
    EXPECT_GT(strlen(ZU_Myhost), 0u);
    EXPECT_EQ(ZU_GetVersion(), 0x09020001u);

    zu_env_email2 mail {};
    zu_env_operate ope {};
    ASSERT_EQ(ZU_GetEnv3(nullptr, nullptr, nullptr, nullptr, &mail, &ope), 0);
    EXPECT_EQ(mail.mail_to, ZU_EmailInfo.mail_to);   // shared, not copied
    EXPECT_EQ(ope.model, 1);

    EXPECT_EQ(ZU_Terminate(), 0);
    EXPECT_EQ(ZU_API_Status, 0u);
    EXPECT_EQ(ZU_SiteInfo.machine_id, nullptr);
    EXPECT_EQ(ZU_SetupFileDirectory, nullptr);
    EXPECT_EQ(ZU_Terminate(), 0);
    EXPECT_EQ(ZU_GetEnv3(nullptr, nullptr, nullptr, nullptr, &mail, nullptr), -3);
}

TEST_F(EnvTest, FailedFirstCallLeavesTheLibraryEmpty)
{
    EXPECT_EQ(ZU_SetEnv3(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -19);
    zu_env_site2 noMnt {};
    EXPECT_EQ(ZU_SetEnv3(&noMnt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -19);
    // Settings without a mail server: the check refuses them.
    std::string text = settingsText();
    text.replace(text.find("MailSvr="), strlen("MailSvr=smtp.example\n"), "");
    EXPECT_EQ(init(text), -19);
    EXPECT_EQ(ZU_ErrorLocation, 0x0805FFu);
    EXPECT_EQ(ZU_API_Status, 0u);
    EXPECT_EQ(ZU_SiteInfo.mnt_id, nullptr);
    for (void* h : ZU_MemoryHandle)
        EXPECT_EQ(h, nullptr);
    zu_env_site2 s {};
    EXPECT_EQ(ZU_GetEnv3(&s, nullptr, nullptr, nullptr, nullptr, nullptr), -3);
    // A missing settings file: the caller's records alone do not satisfy the check.
    fs::remove(root_.path(kSettings));
    EXPECT_EQ(ZU_SetEnv3(&site, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -19);
}

TEST_F(EnvTest, SecondCallAppliesOverridesWithoutRereading)
{
    ASSERT_EQ(init(settingsText()), 0);
    writeSettings("garbage\n");   // not read again
    char to[] = "other@example";
    zu_env_email2 mail {};
    mail.mail_to = to;
    mail.mail_timeout = 99;
    const uint16_t retry = ZU_EmailInfo.mail_retry;
    ZU_EmailInfo.mail_port = 25;
    ASSERT_EQ(ZU_SetEnv3(nullptr, nullptr, nullptr, nullptr, &mail, nullptr, nullptr), 0);
    EXPECT_STREQ(ZU_EmailInfo.mail_to, "other@example");
    EXPECT_NE(ZU_EmailInfo.mail_to, to);
    EXPECT_STREQ(ZU_EmailInfo.mail_svr, "smtp.example");
    EXPECT_STREQ(ZU_EmailInfo.mail_from, "agent@example");
    EXPECT_EQ(ZU_EmailInfo.mail_timeout, 99);
    EXPECT_EQ(ZU_EmailInfo.mail_retry, retry);
    EXPECT_EQ(ZU_EmailInfo.mail_port, 0);
    EXPECT_STREQ(ZU_HttpInfo.http_svr, "http.example");

    // An operation record that keeps the schedule is then refused whole.
    zu_env_operate ope {1, 31, {-1, 0, 0, 0}};
    EXPECT_EQ(ZU_SetEnv3(nullptr, nullptr, nullptr, nullptr, nullptr, &ope, nullptr), -19);
    EXPECT_EQ(ZU_ErrorLocation, 0x0804FFu);
    EXPECT_EQ(ZU_API_Status, 256u);
    EXPECT_STREQ(ZU_EmailInfo.mail_to, "other@example");

    ZU_API_Status = 259;
    EXPECT_EQ(ZU_SetEnv3(nullptr, nullptr, nullptr, nullptr, &mail, nullptr, nullptr), 3);
    EXPECT_EQ(ZU_Terminate(), 3);
    ZU_API_Status = 256;
}

TEST_F(EnvTest, ModelsWithoutHttpProxyAccount)
{
    struct { const char* extra; int model; bool kept; } cases[] = {
        {"OpeModel=1\nNetType=2\n", 544, false},
        {"OpeModel=1\nNetType=2\nLibMode=1\n", 544, true},
        {"OpeModel=1\n", 1, true},
    };
    for (const auto& c : cases) {
        std::string text = settingsText();
        text.replace(text.find("OpeModel=1\n"), strlen("OpeModel=1\n"), c.extra);
        text += "HttpPasswd=";
        char* enc = nullptr;
        ZU_EncodeDecodeString(0, "pw", &enc);
        text += enc;
        text += "\nHttpPxyPort=3128\n";
        free(enc);
        ASSERT_EQ(init(text), 0) << c.extra;
        EXPECT_EQ(ZU_OpeInfo.model, c.model);
        if (c.kept) {
            EXPECT_STREQ(ZU_HttpInfo.http_uid, "proxyuser");
            EXPECT_STREQ(ZU_HttpInfo.http_passwd, "pw");
            EXPECT_EQ(ZU_HttpInfo.http_pxy_port, 3128);
        } else {
            EXPECT_EQ(ZU_HttpInfo.http_uid, nullptr);
            EXPECT_EQ(ZU_HttpInfo.http_passwd, nullptr);
            EXPECT_EQ(ZU_HttpInfo.http_pxy_port, 8080);
        }
        ZU_Terminate();
    }
}

TEST_F(EnvTest, DirectoryArgumentLosesItsSlash)
{
    fs::create_directories(root_.path("/other/etc"));
    root_.writeFile("/other/etc/zidurar.dft", settingsText());
    ASSERT_EQ(ZU_SetEnv3(&site, nullptr, nullptr, nullptr, nullptr, nullptr, "/other/etc/"), 0);
    EXPECT_STREQ(ZU_SetupFileDirectory, "/other/etc");
    EXPECT_STREQ(ZU_EmailInfo.mail_svr, "smtp.example");
}

TEST_F(EnvTest, DefaultsOfAnEmptyCommon)
{
    ASSERT_EQ(load(""), 0);
    EXPECT_EQ(ZU_SiteInfo.machine_id, nullptr);
    EXPECT_EQ(ZU_SiteInfo.character_code, 0);
    EXPECT_EQ(ZU_SiteInfo.machine_char, 19);
    EXPECT_STREQ(ZU_SwInfo.sw_svr, "");
    EXPECT_EQ(ZU_SwInfo.sw_timeout, 30);
    EXPECT_EQ(ZU_SwInfo.sw_ft_port, 1105);
    EXPECT_EQ(ZU_SwInfo.sw_ft_retry, 5);
    EXPECT_EQ(ZU_SwInfo.sw_ft_retry_term, 5);
    EXPECT_EQ(ZU_SwInfo.sw_ft_timeout, 35);
    EXPECT_EQ(ZU_SwInfo.sw_ht_port, 1075);
    EXPECT_EQ(ZU_HttpInfo.http_port, 80);
    EXPECT_EQ(ZU_HttpInfo.http_pxy_port, 8080);
    EXPECT_EQ(ZU_HttpInfo.http_timeout, 35);
    EXPECT_EQ(ZU_EmailInfo.mail_timeout, 60);
    EXPECT_EQ(ZU_EmailInfo.mail_retry, 5);
    EXPECT_EQ(ZU_EmailInfo.mail_retry_term, 30);
    EXPECT_EQ(ZU_EmailInfo.mail_partial, 64);
    EXPECT_EQ(ZU_OpeInfo.model, 257);
    EXPECT_EQ(ZU_OpeInfo.ope_function, 31);
    EXPECT_EQ(ZU_OpeInfo.schedule.hours, 12);
    EXPECT_EQ(ZU_OpeInfo.schedule.day, 1);
    EXPECT_STREQ(ZU_EtcInfo.log_file, "/var/opt/QZKPrlib/log/zumracom.log");
    EXPECT_EQ(ZU_EtcInfo.log_size, 100u);
    EXPECT_EQ(ZU_EtcInfo.log_day, 90u);
    EXPECT_EQ(ZU_FirmInfo.firm_download, 1);
    EXPECT_EQ(ZU_ExtendEnvInfo.partition_no, -1);
    EXPECT_EQ(ZU_SendMailFormat.PartialMode, 2);
    EXPECT_EQ(ZU_SendMailFormat.EventDivision, 512);
    EXPECT_EQ(ZU_SendMailFormat.EncryptType, 1);
    EXPECT_EQ(ZU_IntSwitch, 0u);
}

TEST_F(EnvTest, ValueRulesOfTheLoading)
{
    ASSERT_EQ(load("SwFtPort=21\nSwFtRetry=2\nSwFtRetryTerm=4\nHttpRetry=3\nHttpRetryTerm=3\nMailTo=\n"), 0);
    EXPECT_EQ(ZU_SwInfo.sw_ft_port, 1105);
    EXPECT_EQ(ZU_SwInfo.sw_ft_timeout, 18);
    EXPECT_EQ(ZU_HttpInfo.http_timeout, 19);
    EXPECT_EQ(ZU_EmailInfo.mail_to, nullptr);

    struct { const char* keys; int model; } models[] = {
        {"", 257}, {"OpeModel=1\n", 1}, {"OpeModel=1\nNetType=1\nNetProtocol=1\n", 288},
        {"OpeModel=1\nNetType=1\n", 32}, {"OpeModel=1\nNetType=2\nNetProtocol=1\n", 800},
        {"OpeModel=1\nNetType=2\nNetProtocol=0\n", 544}, {"OpeModel=1\nNetType=0\nNetProtocol=1\n", 257},
        {"OpeModel=32\nNetType=0\nNetProtocol=0\n", 32}, {"NetType=1\n", 257},
    };
    for (const auto& m : models) {
        ASSERT_EQ(load(m.keys), 0);
        EXPECT_EQ(ZU_OpeInfo.model, m.model) << m.keys;
    }
    struct { const char* keys; int mode; } splits[] = {
        {"", 2}, {"PartialType=0\n", 1 + 1}, {"PartialType=0\nEncryptType=0\n", 1}, {"PartialType=1\n", 2},
        {"PartSet=0\nPartialType=1\n", 0}, {"PartSet=1\nPartialType=0\nEncryptType=0\n", 1},
        {"MailPartial=0\n", 0}, {"MailPartial=64\nEncryptType=0\n", 1}, {"MailPartial=64\n", 2},
        {"PartSet=1\n", 2},
    };
    for (const auto& s : splits) {
        ASSERT_EQ(load(s.keys), 0);
        EXPECT_EQ(ZU_SendMailFormat.PartialMode, s.mode) << s.keys;
    }
}

TEST_F(EnvTest, ScheduleComesFromTheMachineCategory)
{
    ASSERT_EQ(load("OpeScheHours=5\n", "[M1]\nOpeScheMinutes=30\nOpeScheInterval=3\nOpeScheDay=2\n", "M1"), 0);
    EXPECT_EQ(ZU_OpeInfo.schedule.hours, 12);
    EXPECT_EQ(ZU_OpeInfo.schedule.minutes, 30);
    EXPECT_EQ(ZU_OpeInfo.schedule.interval, 3);
    EXPECT_EQ(ZU_OpeInfo.schedule.day, 2);
    ASSERT_EQ(load("OpeScheHours=5\n", "", "M2"), 0);   // no category: defaults
    EXPECT_EQ(ZU_OpeInfo.schedule.hours, 12);
    ASSERT_EQ(load("OpeScheHours=5\n", "[M1]\nOpeScheHours=7\n", nullptr), 0);   // whole file, last counts
    EXPECT_EQ(ZU_OpeInfo.schedule.hours, 7);
}

TEST_F(EnvTest, FailedLoadLeavesTheRecordsUntouched)
{
    ASSERT_EQ(load("MailTo=kept@example\n"), 0);
    const char* before = ZU_EmailInfo.mail_to;
    EXPECT_EQ(load("MailTo=new@example\nHttpPasswd=~~\n"), -1);   // undecodable password
    EXPECT_EQ(ZU_EmailInfo.mail_to, before);
    EXPECT_STREQ(ZU_EmailInfo.mail_to, "kept@example");
    writeSettings("[Other]\nMailTo=x\n");
    EXPECT_EQ(ZU_SetDefaultEnv(nullptr, &ZU_SiteInfo, nullptr, nullptr, nullptr, &ZU_EmailInfo, nullptr, nullptr,
                               nullptr, nullptr), 5);
    EXPECT_STREQ(ZU_EmailInfo.mail_to, "kept@example");
}

TEST_F(EnvTest, CheckInfoStages)
{
    ASSERT_EQ(load("MachineID=M\nMntID=N\nHttpSvr=h\nHttpDir=d\nHttpWorkDir=w\nMailSvr=s\nMailTo=t\nMailFrom=f\n"), 0);
    EXPECT_EQ(ZU_CheckInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZU_ErrorLocation, 0u);
    char n[] = "N";
    zu_env_site2 badCode {nullptr, n, 2, 0, nullptr};
    zu_env_site2 badChar {nullptr, n, 0, -1, nullptr};
    zu_timezone tz1 {1, nullptr, nullptr, nullptr, nullptr};
    zu_env_site2 badTz {nullptr, n, 0, 0, &tz1};
    zu_env_http noDir {};
    zu_env_operate badModel {2, 31, {12, 0, 0, 1}};
    zu_env_operate badDay {1, 31, {12, 0, 4, 0}};
    zu_env_operate weekly {1, 31, {12, 0, 3, 6}};
    zu_env_operate noHttp {257, 31, {12, 0, 0, 1}};
    zu_env_email2 noMail {};
    struct { const zu_env_site2* site; const zu_env_http* http; const zu_env_email2* mail; const zu_env_operate* ope;
             int rc; uint32_t loc; } cases[] = {
        {nullptr, nullptr, nullptr, &badModel, -1, 0x0801FF},
        {&badCode, nullptr, nullptr, nullptr, -1, 0x0802FF},
        {&badChar, nullptr, nullptr, nullptr, -19, 0x0802FF},
        {&badTz, nullptr, nullptr, nullptr, -19, 0x0802FF},
        {nullptr, &noDir, nullptr, nullptr, 0, 0},
        {nullptr, nullptr, nullptr, &badDay, -1, 0x0804FF},
        {nullptr, nullptr, nullptr, &weekly, 0, 0},
        {nullptr, nullptr, &noMail, noHttp.model ? &noHttp : nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZU_CheckInfo(c.site, nullptr, nullptr, c.http, c.mail, c.ope), c.rc);
        EXPECT_EQ(ZU_ErrorLocation, c.loc);
    }
    ZU_HttpInfo.http_svr = nullptr;
    EXPECT_EQ(ZU_CheckInfo(nullptr, nullptr, nullptr, nullptr, nullptr, &noHttp), 0);   // no HTTP server needed
    EXPECT_EQ(ZU_CheckInfo(nullptr, nullptr, nullptr, nullptr, nullptr, &weekly), -19);
    EXPECT_EQ(ZU_ErrorLocation, 0x0803FFu);
    ZU_EmailInfo.mail_to = nullptr;
    EXPECT_EQ(ZU_CheckInfo(nullptr, nullptr, nullptr, nullptr, nullptr, &noHttp), -19);
    EXPECT_EQ(ZU_ErrorLocation, 0x0805FFu);
    ZU_SiteInfo.character_code = 5;
    EXPECT_EQ(ZU_CheckInfo(nullptr, nullptr, nullptr, nullptr, nullptr, &noHttp), -19);
}

TEST_F(EnvTest, ExtendedInformationSetsThePartition)
{
    struct { uint32_t word; int rc; int32_t no; uint32_t main; } cases[] = {
        {0x00100007, 0, 7, 1}, {7, 0, 7, 0}, {9999, 0, 9999, 0}, {10000, -19, 0, 0},
        {0xFFFFFFFF, 0, -1, 0}, {0xFFFFFFFE, 0, -1, 0}, {0x00300001, -19, 0, 0},
    };
    for (const auto& c : cases) {
        zu_env_extend part {0, 0};
        uint32_t word = c.word;
        zu_extinfo2 ext {6, {nullptr, &word, nullptr, nullptr, nullptr, nullptr}};
        EXPECT_EQ(ZU_SetEnvExtend(&ext, &part), c.rc) << std::hex << c.word;
        if (c.rc == 0) {
            EXPECT_EQ(part.partition_no, c.no);
            EXPECT_EQ(part.main_partition, c.main);
        }
    }
    zu_env_extend part {3, 1};
    zu_extinfo2 none {6, {}};
    EXPECT_EQ(ZU_SetEnvExtend(&none, &part), 0);
    EXPECT_EQ(part.partition_no, 3);
    zu_extinfo2 five {5, {}};
    EXPECT_EQ(ZU_SetEnvExtend(&five, &part), -19);
}

TEST_F(EnvTest, AllocCopyStringBuildsOneBlock)
{
    char* a = reinterpret_cast<char*>(1);
    char* b = nullptr;
    char* c = reinterpret_cast<char*>(1);
    zu_copy_pair pairs[] = {{"one", &a}, {"", &b}, {nullptr, &c}};
    void* block = nullptr;
    ASSERT_EQ(ZU_AllocCopyString(3, pairs, &block), 0);
    EXPECT_EQ(a, block);
    EXPECT_STREQ(a, "one");
    EXPECT_EQ(b, a + 4);
    EXPECT_STREQ(b, "");
    EXPECT_EQ(c, nullptr);
    free(block);
    zu_copy_pair none[] = {{nullptr, &a}};
    a = reinterpret_cast<char*>(1);
    ASSERT_EQ(ZU_AllocCopyString(1, none, &block), 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(a, reinterpret_cast<char*>(1));
}
