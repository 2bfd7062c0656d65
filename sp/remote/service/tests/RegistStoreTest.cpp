// The customer definition file store on the installed definition files
// (Japanese active, CustLangFlag 0): merge into a device's entry, the other
// language's entry removed, the backup copy file, and a failed update that
// leaves the file as it was.

#include <string.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "GatewayTestSupport.h"
#include "ServiceTestSupport.h"

using namespace sp::remote::zu::test;
namespace fs = std::filesystem;

namespace {

const char* kCustomer = "/opt/QZKPrlib/etc/ZUG_Customer.def";

class RegistStoreTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        sp::remote::zug::test::installGatewayData(root_);
        G_schdef.loaded = 0;
    }
    // A key table with the given keys set.
    struct Table {
        zu_def_key keys[36];
        Table() { memcpy(keys, ZU_Regist_Key_Table, sizeof keys); }
        Table& set(const char* key, const char* value)
        {
            for (auto& k : keys)
                if (strcmp(k.key, key) == 0)
                    k.value = const_cast<char*>(value);
            return *this;
        }
    };
    std::string file() { return read(kCustomer); }
};

} // namespace

TEST_F(RegistStoreTest, UpdateMergesIntoTheDevicesEntry)
{
    const std::string other = "ABSERIES000001FACT00000002IASERIAL000002";
    root_.writeFile(kCustomer, "[" + std::string(kDevId) + "]\nCod=EUC\nUni=OLD\nCom=Old Company\nTel=0123\n[" + other +
                                   "]\nUni=OTHER\n[" + kDevId + "_ENG]\nUni=ENGLISH\n");
    ASSERT_EQ(ZU_WriteChecksum(kCustomer, 256, 0), 0);
    Table t;
    t.set("UNm", "New Name").set("Com", "New Company");
    ASSERT_EQ(ZU_UpdateRegist(kDevId, kCustomer, t.keys), 0);
    const std::string f = file();
    // The entry moved to the end with the stored keys kept; the English
    // entry of the device is gone, the other device untouched.
    const size_t at = f.find("[" + std::string(kDevId) + "]");
    ASSERT_NE(at, std::string::npos) << f;
    EXPECT_GT(at, f.find("[" + other + "]"));
    EXPECT_EQ(f.find("_ENG]"), std::string::npos) << f;
    EXPECT_NE(f.find("Uni=OTHER"), std::string::npos);
    for (const char* line : {"Cod=EUC\n", "Uni=OLD\n", "Com=New Company\n", "Tel=0123\n", "UNm=New Name\n"})
        EXPECT_NE(f.find(line, at), std::string::npos) << line << f;
    EXPECT_EQ(f.find("Old Company"), std::string::npos);
    uint32_t sum = 0;
    EXPECT_EQ(ZU_GetChecksumFromTextFile(kCustomer, &sum), 0);
    EXPECT_FALSE(root_.exists(std::string(kCustomer) + ".bak"));
    // Read back as a customer record.
    zu_customer2 c {};
    ASSERT_EQ(ZU_GetRegistInfo(kDevId, kCustomer, &c, 2), 0);
    EXPECT_STREQ(c.unm, "New Name");
    EXPECT_STREQ(c.uni, "OLD");
    ZU_GuiFree();

    // A new file gets the category with the given keys only.
    const char* fresh = "/opt/QZKPrlib/etc/new.def";
    ASSERT_EQ(ZU_UpdateRegist(kDevId, fresh, Table().set("Uni", "U1").keys), 0);
    EXPECT_EQ(read(fresh).rfind("[" + std::string(kDevId) + "]\nUni=U1\n", 0), 0u) << read(fresh);
    EXPECT_EQ(ZU_UpdateRegist(kDevId, nullptr, t.keys), -19);
    EXPECT_EQ(ZU_UpdateRegist(kDevId, fresh, nullptr), -19);
}

TEST_F(RegistStoreTest, BackupCopyHasNoCategoryAndNoChecksum)
{
    const char* copy = "/var/tmp/zu_bkcus.def";
    ASSERT_EQ(ZU_UpdateRegist(kDevId, copy, Table().set("Uni", "U1").set("Tel", "99").keys), 0);
    EXPECT_EQ(read(copy), "Uni=U1\nTel=99\n");
}

TEST_F(RegistStoreTest, FailedUpdateRestoresTheFile)
{
    const std::string before = "[" + std::string(kDevId) + "]\nUni=OLD\n";
    root_.writeFile(kCustomer, before);
    ASSERT_EQ(ZU_WriteChecksum(kCustomer, 256, 0), 0);
    const std::string original = file();
    // A file size limit just above the old file: the backup copy and the
    // removal of the old entry go through, the new entry does not.
    const std::string longName(300, 'N');
    const int rc = inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {original.size() + 8, original.size() + 8};
        setrlimit(RLIMIT_FSIZE, &lim);
        return ZU_UpdateRegist(kDevId, kCustomer, Table().set("Uni", longName.c_str()).keys) == 0 ? 0 : 1;
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(file(), original);
    EXPECT_FALSE(root_.exists(std::string(kCustomer) + ".bak"));
}

TEST_F(RegistStoreTest, InstalledCustomerFileOfTheDemoDevice)
{
    const char* device = "SPARMCHASSIS01FACT00000001CBSN0000000001";
    // Its checksum is the one the library writes.
    const std::string installed = file();
    root_.writeFile("/var/tmp/check.def", installed.substr(0, installed.rfind("Chksum=")));
    ASSERT_EQ(ZU_WriteChecksum("/var/tmp/check.def", 256, 0), 0);
    EXPECT_EQ(read("/var/tmp/check.def"), installed);
    zu_customer2 c {};
    ASSERT_EQ(ZU_GetRegistInfo(device, kCustomer, &c, 0x10002), 0);
    EXPECT_STREQ(c.uni, "SP-CHASSIS-01");
    EXPECT_STREQ(c.mal, "JP");
    ASSERT_NE(c.ssv, nullptr);
    EXPECT_EQ(c.ssv[0], 0);
    ZU_GuiFree();
    // Its entry in three sections: Japanese, English and plain. An update
    // (Japanese active, entries by the plain name) keeps only the plain one.
    const std::string dev(device);
    for (const std::string& s : {dev + "_JP]", dev + "_ENG]", dev + "]"})
        EXPECT_NE(installed.find("[" + s + "\n"), std::string::npos) << s;
    ASSERT_EQ(ZU_UpdateRegist(device, kCustomer, Table().set("UNm", "chassis02").keys), 0);
    const std::string updated = file();
    EXPECT_EQ(updated.find("_JP]"), std::string::npos) << updated;
    EXPECT_EQ(updated.find("_ENG]"), std::string::npos) << updated;
    ASSERT_EQ(ZU_GetRegistInfo(device, kCustomer, &c, 0x10002), 0);
    EXPECT_STREQ(c.unm, "chassis02");
    EXPECT_STREQ(c.uni, "SP-CHASSIS-01");
    ZU_GuiFree();
}

TEST_F(RegistStoreTest, ShiftJisCustomerDataIsReadAsEucJp)
{
    // "テスト" in Shift-JIS, and what it is in EUC-JP.
    const std::string sjis = "\x83\x65\x83\x58\x83\x67", euc = "\xA5\xC6\xA5\xB9\xA5\xC8";
    struct Case {
        const char* cod;
        int rc;
        std::string com;   // read back, for rc 0
    } cases[] = {
        {"SJIS", 0, euc},
        {"EUC", 0, sjis},   // taken as it stands
        {"ASCII", -19, ""},
        {"UTF8", -19, ""},
    };
    for (const Case& c : cases) {
        root_.writeFile(kCustomer, "[" + std::string(kDevId) + "]\nCod=" + c.cod + "\nCom=" + sjis + "\nUni=U1\n");
        ASSERT_EQ(ZU_WriteChecksum(kCustomer, 256, 0), 0);
        zu_customer2 cust {};
        EXPECT_EQ(ZU_GetRegistInfo(kDevId, kCustomer, &cust, 0x10002), c.rc) << c.cod;
        if (c.rc == 0) {
            ASSERT_NE(cust.com, nullptr) << c.cod;
            EXPECT_EQ(std::string(cust.com), c.com) << c.cod;
            EXPECT_STREQ(cust.uni, "U1") << c.cod;
        }
        ZU_GuiFree();
    }
    // The converted work copy does not stay behind.
    for (const char* dir : {"/var/tmp", "/var/tmp/zumra"}) {
        if (!fs::exists(root_.path(dir)))
            continue;
        for (const auto& e : fs::directory_iterator(root_.path(dir)))
            EXPECT_EQ(e.path().filename().string().rfind("cnvcust.", 0), std::string::npos) << e.path();
    }
}
