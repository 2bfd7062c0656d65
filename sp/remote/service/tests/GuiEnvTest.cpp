// The user-interface settings record of zidurar.dft and the whole-file
// settings writer.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "ServiceTestSupport.h"

using namespace sp::remote::zu::test;

namespace {

const std::string kCommon =
    "[Common]\nMachineID=M1\nHttpSvr=h.example.com\nMailSvr=mail.example.com\nMailRetry=7\n"
    "OpeScheHours=5\nOpeScheMinutes=6\nOpeScheInterval=3\nOpeScheDay=2\nSsvrVl=9\n";

class GuiEnvTest : public ServiceTest {
protected:
    std::string value(const char* section, const char* key)
    {
        zu_def_key k[1] = {{key, nullptr}};
        char* buf = nullptr;
        std::string v = "<none>";
        if (ZU_ReadDefaultFile(section, kSettings, 0, k, 1, &buf) == 0 && k[0].value)
            v = k[0].value;
        free(buf);
        return v;
    }
    void TearDown() override
    {
        ZU_GuiFree();
        ServiceTest::TearDown();
    }
};

} // namespace

TEST_F(GuiEnvTest, ReadingAppliesTheModelRuleAndTheDefaults)
{
    struct Case {
        const char* keys;
        int32_t kind;
    } cases[] = {
        {"", 257}, {"OpeModel=1\n", 1}, {"OpeModel=1\nNetType=2\nNetProtocol=1\n", 800},
        {"OpeModel=1\nNetType=1\n", 32}, {"OpeModel=1\nNetType=0\nNetProtocol=1\n", 257},
        {"OpeModel=544\n", 544},
    };
    for (const Case& c : cases) {
        writeSettings(kCommon + c.keys);
        int32_t kind = 0;
        ASSERT_EQ(ZU_GuiGetEnv4(kDevId, &kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(kind, c.kind) << c.keys;
    }
    // A device without a category of its own gets the default schedule,
    // whatever [Common] carries; its own category gives its values.
    writeSettings(kCommon + "[" + kDevId + "]\nOpeScheHours=23\nOpeScheMinutes=59\n");
    zu_schedule s {};
    ASSERT_EQ(ZU_GuiGetEnv4("OTHER", nullptr, nullptr, nullptr, nullptr, nullptr, &s, nullptr, nullptr), 0);
    EXPECT_EQ(std::vector<int>({s.hours, s.minutes, s.interval, s.day}), std::vector<int>({12, 0, 0, 1}));
    ASSERT_EQ(ZU_GuiGetEnv4(kDevId, nullptr, nullptr, nullptr, nullptr, nullptr, &s, nullptr, nullptr), 0);
    EXPECT_EQ(std::vector<int>({s.hours, s.minutes, s.interval, s.day}), std::vector<int>({23, 59, 0, 1}));

    char* machine = nullptr;
    zu_env_ghttp http {};
    zu_env_gmail2 mail {};
    zu_env_firm firm {};
    ASSERT_EQ(ZU_GuiGetEnv4(kDevId, nullptr, &machine, &http, &mail, nullptr, nullptr, &firm, "/opt/QZKPrlib/etc"),
              0);
    EXPECT_STREQ(machine, "M1");
    EXPECT_STREQ(http.http_svr, "h.example.com");
    EXPECT_EQ(http.http_passwd, nullptr);
    EXPECT_EQ(std::vector<int>({http.http_port, http.http_pxy_port, http.http_retry, http.http_retry_term,
                                http.http_timeout}),
              std::vector<int>({80, 8080, 5, 5, 35}));
    EXPECT_EQ(std::vector<int>({mail.mail_timeout, mail.mail_retry, mail.mail_retry_term, mail.mail_partial,
                                mail.mail_port}),
              std::vector<int>({60, 7, 30, 64, 0}));
    EXPECT_EQ(firm.firm_download, 1);
    EXPECT_EQ(firm.firm_apply, 0);
    ::unlink(root_.path(kSettings).c_str());
    EXPECT_NE(ZU_GuiGetEnv4(kDevId, nullptr, &machine, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(GuiEnvTest, WritingBackChangesOnlyTheGivenParts)
{
    writeSettings(kCommon + "MailTo=c@example.com\n");
    ASSERT_EQ(ZU_WriteChecksum(kSettings, 256, 0), 0);
    zu_env_gmail2 mail {};
    zu_env_ghttp http {};
    ASSERT_EQ(ZU_GuiGetEnv4(kDevId, nullptr, nullptr, &http, &mail, nullptr, nullptr, nullptr, nullptr), 0);
    mail.mail_svr = nullptr;           // kept as stored
    mail.mail_retry = 3;
    char passwd[] = "s3cret";
    http.http_passwd = passwd;
    const int32_t kind = 800;
    const zu_schedule sched = {4, 15, 3, 6};
    ASSERT_EQ(ZU_GuiSetEnv4(kDevId, &kind, nullptr, &http, &mail, nullptr, &sched, nullptr, nullptr), 0);
    struct Expect {
        const char *section, *key, *value;
    } expect[] = {
        {"Common", "MailSvr", "mail.example.com"}, {"Common", "MailRetry", "3"}, {"Common", "MailTo", "c@example.com"},
        {"Common", "NetType", "2"}, {"Common", "OpeModel", "1"}, {"Common", "NetProtocol", "1"},
        {"Common", "FmtLvl", "0x0003"}, {"Common", "ALvl", "0x0902"}, {"Common", "SsvrVl", "9"},
        {"Common", "MailPartial", "64"}, {"Common", "HttpPort", "80"},
        {kDevId, "OpeScheHours", "4"}, {kDevId, "OpeScheDay", "6"},
    };
    for (const Expect& e : expect)
        EXPECT_EQ(value(e.section, e.key), e.value) << e.section << " " << e.key;
    EXPECT_EQ(read(kSettings).find("s3cret"), std::string::npos);   // stored encoded
    uint32_t sum = 0;
    EXPECT_EQ(ZU_GetChecksumFromTextFile(kSettings, &sum), 0);
    // Read back in clear; written again without a read of its own.
    ASSERT_EQ(ZU_GuiGetEnv4(kDevId, nullptr, nullptr, &http, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(http.http_passwd, "s3cret");
    ZU_GuiFree();
    const zu_env_firm firm = {0, 1};
    ASSERT_EQ(ZU_GuiSetEnv4(kDevId, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &firm, nullptr), 0);
    EXPECT_EQ(value("Common", "FirmApply"), "1");
    EXPECT_EQ(value("Common", "MailRetry"), "3");
    ASSERT_EQ(ZU_GuiGetEnv4(kDevId, nullptr, nullptr, &http, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(http.http_passwd, "s3cret");

    // A connection kind outside the table leaves the file as it was.
    const std::string kept = read(kSettings);
    const int32_t bad = 2;
    EXPECT_EQ(ZU_GuiSetEnv4(kDevId, &bad, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -19);
    EXPECT_EQ(read(kSettings), kept);
}

TEST_F(GuiEnvTest, WholeFileWriter)
{
    const char* path = "/var/tmp/w.def";
    zu_def_key none[2] = {{"A", nullptr}, {"B", nullptr}};
    ASSERT_EQ(ZU_WriteDefaultFile(nullptr, path, 1, none, 2), 0);
    EXPECT_EQ(read(path), "");
    char a[] = "1", pw[] = "x";
    zu_def_key pairs[3] = {{"A", a}, {"B", nullptr}, {"AuthPasswd", pw}};
    ASSERT_EQ(ZU_WriteDefaultFile("Sect", path, 1, pairs, 3), 0);
    EXPECT_EQ(read(path), "[Sect]\nA=1\nAuthPasswd=x\n");
    struct stat st {};
    ASSERT_EQ(::stat(root_.path(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);   // carries a password
    EXPECT_EQ(ZU_WriteDefaultFile(nullptr, "/var/tmp/missing/dir/w.def", 1, pairs, 3), -27);
    EXPECT_FALSE(root_.exists("/var/tmp/missing/dir/w.def"));
}
