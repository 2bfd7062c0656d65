// Registration with the support centre against a loopback SMTP server: the
// files of a new registration and of an update as the centre reads them,
// the registration keys, the refusals before anything is made, the customer
// file alone (kind 7), the divided registration mail, and the work files
// made owner-only and removed.

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "CentreMailFixture.h"
#include "remote/service/ZuComm.h"
#include "remote/service/tools/ZusReader.h"

namespace fs = std::filesystem;
namespace rd = sp::remote::zu::reader;
using namespace sp::remote::zu::test;
using namespace sp::remote::zu::centretest;
using mailtest::Conn;

namespace {

const char* kCustomerFile = "/opt/QZKPrlib/etc/ZUG_Customer.def";
const char* kCfg = "/var/tmp/hw.cfg";
const char* kSetup = "/var/tmp/hw.setup";

class RegistrationTest : public CentreMailTest {
protected:
    void SetUp() override
    {
        CentreMailTest::SetUp();
        if (IsSkipped())
            return;
        root_.writeFile(kCfg, "hardware configuration\n");
        root_.writeFile(kSetup, "hardware setup\n");
        strcpy(rc.dev_id, kDevId);
        rc.mnt_id = mnt;
        rc.char_code = 0;
        rc.machine_char = 19;
        ZU_ExtendEnvInfo = {-1, 0};
        for (int i = 0; i < 29; ++i)
            field(i) = nullptr;
        field(0) = uni;
        field(1) = com;
        field(4) = adr;
        field(6) = adm;
        field(8) = aml;
        field(10) = tel;
        field(25) = ssv;
        field(26) = rsr;
    }
    char*& field(int i) { return reinterpret_cast<char**>(&cus)[i]; }
    // The settings mail to a loopback server; PartSet/PartialType choose
    // the splitting mode (0 none, 2 divided).
    void serve(int partialMode = 0, bool withMailTo = true)
    {
        startServer();
        std::string text = settingsText();
        if (!withMailTo)
            text.erase(text.find("MailTo="), strlen("MailTo=centre@example\n"));
        writeMailSettings(std::string("MailRetry=0\n") +
                              (partialMode == 2 ? "PartSet=1\nPartialType=1\n" : "PartSet=0\nPartialType=0\n"),
                          text);
    }
    std::string registrationTime()
    {
        char stamp[21] = {};
        zu_env_site2 site {const_cast<char*>(kDevId), mnt, 0, 19, nullptr};
        if (ZU_InitMachineInfo(&site, 5000, nullptr) != 0)
            return "(no store)";
        ZU_AccessMachineInfo(2, kDevId, stamp, -1);
        ZU_UninitMachineInfo();
        return stamp;
    }
    std::string workDir() const { return std::string(kTempDir) + "zcm_" + std::to_string(getpid()); }
    std::string debugLog() const
    {
        std::string all;
        for (const auto& l : logLines())
            all += l + "\n";
        return all;
    }
    // The registration file of a transfer as key=value text.
    static std::string entryText(const rd::Entry& e) { return std::string(e.data.begin(), e.data.end()); }

    char mnt[8] = "MNT01";
    char uni[8] = "U0001", com[16] = "Example Co.", adr[16] = "1 Main St", adm[16] = "Admin",
         aml[24] = "admin@example", tel[16] = "0123-456", ssv[2] = "\x01", rsr[2] = "\x00";
    char svr[16] = "127.0.0.1", from[24] = "agent@example";
    zu_customer2 cus {};
    zu_email mail {svr, nullptr, from};
    zu_rc_ext2 rc {};
};

} // namespace

TEST_F(RegistrationTest, NewRegistrationSendsRegistrationConfigurationAndAgentFiles)
{
    serve();
    ASSERT_EQ(ZU_OverSeaRegistration2(10, &cus, &mail, kCfg, nullptr, nullptr, nullptr, &rc, nullptr), 0)
        << debugLog();
    const auto m = mails();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(header(m[0], "Subject").find("ZUS0001I"), std::string::npos) << header(m[0], "Subject");
    const rd::TransferFile t = rd::parse(attachment(m[0]));
    EXPECT_EQ(t.text, std::string("ZUS0001I-0000 UNITID=") + kDevId);
    // The UTC time of the registration goes with it and is stored.
    ASSERT_EQ(t.extra.size(), 19u);
    const std::string stamp(t.extra.begin(), t.extra.end());
    EXPECT_EQ(registrationTime(), stamp);
    ASSERT_EQ(t.entries.size(), 3u);
    struct {
        uint8_t type, attribute;
    } expected[3] = {{1, 1}, {2, 1}, {33, 1}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t.entries[i].type, expected[i].type) << i;
        EXPECT_EQ(t.entries[i].attribute, expected[i].attribute) << i;
    }
    const std::string keys = entryText(t.entries[0]);
    for (const char* line : {"Cod=EUC\n", "Fmt=0x0001\n", "DtR=1\n", "IUp=0\n", "Uni=U0001\n", "SSv=1\n", "RSr=0\n",
                             "Tel=0123-456\n"})
        EXPECT_NE(keys.find(line), std::string::npos) << line << " in\n" << keys;
    EXPECT_EQ(keys.find("Mod="), std::string::npos);
    EXPECT_EQ(keys.find('['), std::string::npos) << "no category line";
    EXPECT_EQ(entryText(t.entries[1]), "hardware configuration\n");
    // Nothing of the registration stays behind, not even the directory.
    EXPECT_FALSE(root_.exists(workDir()));
}

TEST_F(RegistrationTest, ConfigurationAttributeAndOptionalFilesOfANewRegistration)
{
    struct Case {
        int32_t flags;
        bool setup, second;
        std::vector<std::pair<uint8_t, uint8_t>> entries;   // type, attribute
    } cases[] = {
        {0x100, false, false, {{1, 1}, {2, 2}, {33, 1}}},
        {0x200, false, false, {{1, 1}, {2, 17}, {33, 1}}},
        {0x300, true, false, {{1, 1}, {2, 18}, {3, 0}, {33, 1}}},
        {0, true, true, {{1, 1}, {2, 1}, {3, 0}, {33, 1}, {2, 17}, {3, 16}}},
    };
    for (const auto& c : cases) {
        inbox_.mails.clear();
        serve();
        rc.flags = c.flags;
        ASSERT_EQ(ZU_OverSeaRegistration2(1, &cus, &mail, kCfg, c.setup ? kSetup : nullptr, c.second ? kCfg : nullptr,
                                          c.second ? kSetup : nullptr, &rc, nullptr),
                  0);
        const auto m = mails();
        ASSERT_EQ(m.size(), 1u);
        const rd::TransferFile t = rd::parse(attachment(m[0]));
        ASSERT_EQ(t.entries.size(), c.entries.size()) << std::hex << c.flags;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(t.entries[i].type, c.entries[i].first) << i << " flags " << std::hex << c.flags;
            EXPECT_EQ(t.entries[i].attribute, c.entries[i].second) << i << " flags " << std::hex << c.flags;
        }
    }
}

TEST_F(RegistrationTest, UpdateSendsOnlyTheRegistrationFileWithoutTimeStamp)
{
    serve();
    const std::string before = registrationTime();
    field(27) = aml;
    field(28) = tel;
    ZU_ExtendEnvInfo = {-1, 0};
    int32_t partition = 12;
    char text[256] = "";
    int32_t pair[2] = {};
    zu_extinfo2 ext {6, {text, &partition, pair, nullptr, nullptr, nullptr}};
    ASSERT_EQ(ZU_OverSeaRegistration2(11, &cus, &mail, nullptr, nullptr, nullptr, nullptr, &rc, &ext), 0)
        << debugLog();
    const auto m = mails();
    ASSERT_EQ(m.size(), 1u);
    const rd::TransferFile t = rd::parse(attachment(m[0]));
    EXPECT_EQ(t.text, std::string("ZUS0002I-0000 UNITID=") + kDevId + " NO=0012");
    EXPECT_TRUE(t.extra.empty());
    ASSERT_EQ(t.entries.size(), 1u);
    const std::string keys = entryText(t.entries[0]);
    EXPECT_NE(keys.find("IUp=1\n"), std::string::npos) << keys;
    EXPECT_NE(keys.find("Fmt=0x0002\n"), std::string::npos) << keys;
    EXPECT_NE(keys.find("NoC=admin@example\n"), std::string::npos) << keys;
    EXPECT_EQ(registrationTime(), before);
    ZU_ExtendEnvInfo = {-1, 0};
}

TEST_F(RegistrationTest, RefusedBeforeAnyFileIsMade)
{
    serve();
    char customerFile[] = "/opt/QZKPrlib/etc/ZUG_Customer.def";
    struct Case {
        const char* what;
        int kind;
        bool customer, mailRecord, cfg, unpaired;
        int16_t code;
        char* registFile;
    } cases[] = {
        {"kind 3", 3, true, true, true, false, 0, nullptr},
        {"kind 18", 18, true, true, true, false, 0, nullptr},
        {"kind 0", 0, true, true, true, false, 0, nullptr},
        {"kind -1", -1, true, true, true, false, 0, nullptr},
        {"no customer record", 1, false, true, true, false, 0, nullptr},
        {"kind 7 without customer file", 7, true, true, true, false, 0, nullptr},
        {"new kind without configuration file", 8, true, true, false, false, 0, nullptr},
        {"update without mail record", 9, true, false, true, false, 0, nullptr},
        {"character code 2", 1, true, true, true, false, 2, nullptr},
        {"fields 27 and 28 unpaired", 1, true, true, true, true, 0, customerFile},
    };
    const std::string customerBefore = read(kCustomerFile);
    for (const auto& c : cases) {
        field(27) = c.unpaired ? aml : nullptr;
        rc.char_code = c.code;
        rc.regist_file = c.registFile;
        EXPECT_EQ(ZU_OverSeaRegistration2(c.kind, c.customer ? &cus : nullptr, c.mailRecord ? &mail : nullptr,
                                          c.cfg ? kCfg : nullptr, nullptr, nullptr, nullptr, &rc, nullptr),
                  -19)
            << c.what;
        EXPECT_FALSE(root_.exists(workDir())) << c.what;
    }
    EXPECT_EQ(read(kCustomerFile), customerBefore);
    EXPECT_NE(debugLog().find("error:Format error in the customer information."), std::string::npos);
    // A required customer field missing.
    rc.regist_file = nullptr;
    field(27) = nullptr;
    field(6) = nullptr;
    EXPECT_EQ(ZU_OverSeaRegistration2(1, &cus, &mail, kCfg, nullptr, nullptr, nullptr, &rc, nullptr), -19);
    EXPECT_TRUE(mails().empty());
}

TEST_F(RegistrationTest, CustomerDataOnlyChangesTheCustomerFile)
{
    serve();
    char customerFile[] = "/opt/QZKPrlib/etc/ZUG_Customer.def";
    rc.regist_file = customerFile;
    field(27) = aml;
    field(28) = tel;
    strcpy(uni, "U0777");
    ASSERT_EQ(ZU_OverSeaRegistration2(7, &cus, nullptr, nullptr, nullptr, nullptr, nullptr, &rc, nullptr), 0)
        << debugLog();
    const std::string f = read(kCustomerFile);
    EXPECT_NE(f.find("Uni=U0777\n"), std::string::npos) << f;
    EXPECT_NE(f.find("Fmt=0x0002\n"), std::string::npos) << f;
    // Kind 7 is no registration: neither DtR nor IUp is written by it.
    const size_t entry = f.rfind(std::string("[") + kDevId);
    ASSERT_NE(entry, std::string::npos);
    EXPECT_EQ(f.find("IUp=", entry), std::string::npos) << f.substr(entry);
    EXPECT_TRUE(mails().empty());
    EXPECT_FALSE(root_.exists(workDir()));
}

TEST_F(RegistrationTest, NoDestinationAddressAnywhere)
{
    serve(0, false);
    EXPECT_EQ(ZU_OverSeaRegistration2(1, &cus, &mail, kCfg, nullptr, nullptr, nullptr, &rc, nullptr), -19);
    EXPECT_NE(debugLog().find("error:No Mail To address.(-19)"), std::string::npos) << debugLog();
    EXPECT_TRUE(mails().empty());
    // The files made on the way are gone.
    EXPECT_FALSE(root_.exists(workDir()));
}

TEST_F(RegistrationTest, DividedModeSendsTheFilesAsTheRegistrationsSplitMail)
{
    serve(2);
    ASSERT_EQ(ZU_OverSeaRegistration2(1, &cus, &mail, kCfg, nullptr, nullptr, nullptr, &rc, nullptr), 0)
        << debugLog();
    EXPECT_EQ(ZU_SendMailFormat.PartialMode, 2);
    const auto m = mails();
    ASSERT_EQ(m.size(), 1u);
    const rd::TransferFile t = rd::parse(attachment(m[0]));
    EXPECT_EQ(t.text, std::string("ZUS0001I-0000 UNITID=") + kDevId);
    ASSERT_EQ(t.entries.size(), 3u);
    EXPECT_EQ(t.entries[0].type, 1);
    EXPECT_EQ(t.entries[2].type, 33);
    EXPECT_FALSE(root_.exists(workDir()));
}

TEST_F(RegistrationTest, WorkFilesAreOwnerOnly)
{
    // The registration file is looked at while the mail is in the server.
    std::string mode;
    startServer(1, [this, &mode](Conn&) {
        for (const auto& e : fs::directory_iterator(root_.path(workDir()))) {
            struct stat st {};
            if (::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                mode += (st.st_mode & 0777) == 0600 ? '1' : '0';
        }
        return true;
    });
    writeMailSettings("MailRetry=0\nPartSet=0\nPartialType=0\n");
    ASSERT_EQ(ZU_OverSeaRegistration2(1, &cus, &mail, kCfg, nullptr, nullptr, nullptr, &rc, nullptr), 0);
    server_.reset();
    EXPECT_FALSE(mode.empty());
    EXPECT_EQ(mode.find('0'), std::string::npos) << mode;
}
