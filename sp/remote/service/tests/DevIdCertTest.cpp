// Device identifiers, data items and the mail authentication settings.

#include <stdlib.h>
#include <sys/stat.h>

#include "ServiceTestSupport.h"

using namespace sp::remote::zu::test;

namespace {

class DevIdTest : public ServiceTest {};
class SmtpCertTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        writeSettings(settingsText());
        ZU_WriteChecksum(kSettings, 256, 0);
    }
    bool checksumValid()
    {
        uint32_t stored = 0;
        if (ZU_GetChecksumFromTextFile(kSettings, &stored) != 0)
            return false;
        std::string text = read(kSettings);
        text.resize(text.rfind("Chksum="));
        uint32_t sum = 0;
        for (unsigned char c : text)
            sum = (sum + c) & 0xFFFFFF;
        return sum == stored && read(kSettings).find("Chksum=") == read(kSettings).rfind("Chksum=");
    }
};

} // namespace

TEST_F(DevIdTest, IdentifierForms)
{
    const std::string good = kDevId;
    std::string allHash = "AB" + std::string(12, 'S') + std::string(12, '#') + "EI" + std::string(12, '#');
    struct { std::string id; int rc; const char* why; } cases[] = {
        {good, 0, ""},
        {allHash, 0, ""},
        {"-#" + good.substr(2), 0, ""},                                  // "-" and "#" in type
        {good.substr(0, 39), -19, "NG:length"},
        {good + "1", -19, "NG:length"},
        {"aB" + good.substr(2), -19, "NG:type"},
        {good.substr(0, 2) + "-" + good.substr(3), -19, "NG:series"},
        {good.substr(0, 14) + "FACT-0000001" + good.substr(26), -19, "NG:chkcd"},   // "-" in fact: form passes
        {good.substr(0, 28) + "SERIAL-00001", -19, "NG:serial"},
        {good.substr(0, 26) + "AA" + good.substr(28), -19, "NG:chkcd"},
        {good.substr(0, 15) + "a" + good.substr(16), -19, "NG:fact"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZU_CheckDevID(c.id.c_str()), c.rc) << c.id;
        if (c.rc != 0) {
            auto lines = logLines();
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines.back().find(c.why), std::string::npos) << lines.back();
        }
    }
    EXPECT_EQ(ZU_CheckDevID(nullptr), -19);
}

TEST_F(DevIdTest, DataItemRows)
{
    struct { uint32_t id; uint32_t event; char letter; bool lock; bool restricted; uint32_t http; } cases[] = {
        {0x0001, 101, 'I', true, false, 1},   {0x0005, 14, 'I', true, false, 5},  {0x000B, 33, 'W', false, false, 0xFF},
        {0x000D, 35, 'E', false, false, 0xFF}, {0x0013, 1, 'I', false, true, 0xFF}, {0x0017, 9005, 'I', false, false, 0xFF},
        {0x0029, 995, 'I', false, false, 0xFF}, {0x0101, 4, 'I', false, false, 0xFF},
        {0x0115, 9030, 'E', false, true, 0xFF}, {0x0116, 9031, 'W', false, true, 0xFF},
        {0x011A, 9208, 'I', false, false, 0xFF}, {0x0201, 9001, 'E', false, true, 0xFF},
        {0x0205, 9004, 'W', false, true, 0xFF}, {0x0209, 9001, 'E', false, true, 0xFF},
        {0x0301, 0, 'I', true, false, 0}, {0x0303, 0, 'I', true, false, 0xFF},
    };
    for (const auto& c : cases) {
        const zu_dataid_row* row = ZU_GetDataIDRow(c.id);
        ASSERT_NE(row, nullptr) << std::hex << c.id;
        EXPECT_EQ(row->event_no, c.event) << std::hex << c.id;
        EXPECT_EQ(ZU_DataIDLetter(row), c.letter) << std::hex << c.id;
        EXPECT_EQ((row->flags & ZU_DATAID_LOCK) != 0, c.lock) << std::hex << c.id;
        EXPECT_EQ((row->flags & ZU_DATAID_RESTRICTED) != 0, c.restricted) << std::hex << c.id;
        EXPECT_EQ(row->http_code, c.http) << std::hex << c.id;
        EXPECT_EQ(row, &ZU_dataID_class[c.id >> 8][c.id & 0xFF]);
    }
    for (uint32_t id : {0x0000u, 0x002Au, 0x0100u, 0x011Bu, 0x0200u, 0x020Au, 0x0300u, 0x0304u, 0x0401u, 0x10001u})
        EXPECT_EQ(ZU_GetDataIDRow(id), nullptr) << std::hex << id;
}

TEST_F(SmtpCertTest, DefaultsOfAFileWithoutSettings)
{
    zu_pop_cert pop;
    memset(&pop, 0x55, sizeof pop);
    int32_t kind = 0;
    ASSERT_EQ(ZU_GetSMTPCert(nullptr, 2, &pop, &kind, nullptr), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(pop.port, 0);
    EXPECT_EQ(pop.wait_time, 1000);
    EXPECT_STREQ(pop.user, "");
    EXPECT_STREQ(pop.server, "");
    kind = 0;
    EXPECT_EQ(ZU_GetSMTPCert(nullptr, 4, &pop, &kind, nullptr), -19);
    EXPECT_EQ(kind, 1);
}

TEST_F(SmtpCertTest, StoredPopSettingsReadBack)
{
    zu_pop_cert pop {};
    pop.port = 110;
    pop.wait_time = 500;
    strcpy(pop.user, "popuser");
    strcpy(pop.passwd, "abc");
    strcpy(pop.server, "pop.example");
    ASSERT_EQ(ZU_SetSMTPCert(nullptr, 2, &pop, nullptr), 0);
    zu_def_key k[1] = {{"Pop3Passwd", nullptr}};
    char* buf = nullptr;
    ASSERT_EQ(ZU_ReadDefaultFile("Common", kSettings, 0, k, 1, &buf), 0);
    EXPECT_EQ(strlen(k[0].value), 4u);
    EXPECT_STRNE(k[0].value, "abc");
    free(buf);
    EXPECT_TRUE(checksumValid());
    struct stat st {};
    stat(root_.path(kSettings).c_str(), &st);
    EXPECT_EQ(st.st_mode & 077, 0u);
    stat(root_.path("/opt/QZKPrlib/etc/zidurar.bak").c_str(), &st);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    zu_pop_cert back;
    int32_t kind = 0;
    ASSERT_EQ(ZU_GetSMTPCert(nullptr, 2, &back, &kind, nullptr), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(back.port, 110);
    EXPECT_EQ(back.wait_time, 500);
    EXPECT_STREQ(back.user, "popuser");
    EXPECT_STREQ(back.passwd, "abc");
    EXPECT_STREQ(back.server, "pop.example");

    // Kind 1 changes only SmtpCert.
    ASSERT_EQ(ZU_SetSMTPCert(nullptr, 1, nullptr, nullptr), 0);
    ASSERT_EQ(ZU_GetSMTPCert(nullptr, 2, &back, &kind, nullptr), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_STREQ(back.passwd, "abc");
    EXPECT_TRUE(checksumValid());
}

TEST_F(SmtpCertTest, AuthSettingsAndRefusals)
{
    zu_auth_cert auth {};
    auth.type = 4;
    strcpy(auth.user, "u");
    strcpy(auth.passwd, "secret");
    ASSERT_EQ(ZU_SetSMTPCert(nullptr, 3, &auth, nullptr), 0);
    zu_auth_cert back;
    int32_t kind = 0;
    ASSERT_EQ(ZU_GetSMTPCert(nullptr, 3, &back, &kind, nullptr), 0);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(back.type, 4);
    EXPECT_STREQ(back.passwd, "secret");

    const std::string before = read(kSettings);
    auth.type = 5;
    EXPECT_EQ(ZU_SetSMTPCert(nullptr, 3, &auth, nullptr), -19);
    EXPECT_EQ(read(kSettings), before);
    EXPECT_EQ(ZU_SetSMTPCert(nullptr, 4, &auth, nullptr), -19);
    EXPECT_EQ(ZU_SetSMTPCert(nullptr, 2, nullptr, nullptr), -19);
    EXPECT_EQ(read(kSettings), before);
}

TEST_F(SmtpCertTest, OverlongStoredTextsAreRefused)
{
    struct { std::string line; int part; } cases[] = {
        {"Pop3UID=" + std::string(65, 'u'), 2},
        {"Pop3Svr=" + std::string(262, 's'), 2},
        {"AuthUID=" + std::string(65, 'a'), 3},
    };
    for (const auto& c : cases) {
        writeSettings("[Common]\nSmtpCert=2\n" + c.line + "\n");
        char big[512];
        memset(big, 0x77, sizeof big);
        int32_t kind = 0;
        EXPECT_EQ(ZU_GetSMTPCert(nullptr, c.part, big, &kind, nullptr), -19) << c.line.substr(0, 10);
        const size_t width = c.part == 2 ? sizeof(zu_pop_cert) : sizeof(zu_auth_cert);
        for (size_t i = width; i < sizeof big; ++i)
            ASSERT_EQ(static_cast<unsigned char>(big[i]), 0x77u);
    }
    writeSettings("[Common]\nPop3UID=" + std::string(64, 'u') + "\n");
    zu_pop_cert pop;
    int32_t kind = 0;
    EXPECT_EQ(ZU_GetSMTPCert(nullptr, 2, &pop, &kind, nullptr), 0);
    EXPECT_EQ(strlen(pop.user), 64u);
    writeSettings("[Common]\nPop3Passwd=~bad\n");
    EXPECT_EQ(ZU_GetSMTPCert(nullptr, 2, &pop, &kind, nullptr), -1);
}
