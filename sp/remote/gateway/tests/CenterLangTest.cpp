// The support centre list reader and the language switch of the definition
// files, as tables of cases.

#include <sys/stat.h>

#include <filesystem>

#include "GatewayTestSupport.h"

using namespace sp::remote::zug::test;
namespace fs = std::filesystem;

namespace {

// The list tests write a centre list, read it into a table of ZugCenterInfo and compare counts,
// names and addresses, freeing the table before it is filled again. The language tests look at two
// things that have to move together, the definition link and the Lang value of the connection
// file, and at both being left alone after a failed switch. The last test compares the code of a
// customer section with a language.
const char* const kList = "/var/tmp/centres.1st";
const char* const kCnt = "/opt/QZKPrlib/etc/ZUG_Cnt.def";
const char* const kCust = "/opt/QZKPrlib/etc/ZUG_Customer.def";

class CenterLangTest : public sp::test::RootedTest {
protected:
    void SetUp() override { installGatewayData(root_); }
    // Gives the text of the link, not the folder it resolves to, so the tests see the relative
    // name such as "deffile_JP".
    std::string link() const { return fs::read_symlink(root_.path(ZUG_DEFLINK)).string(); }
    std::string lang() const
    {
        char v[16] = {0};
        return GetDefFileData(kCnt, "DevEnv", "Lang", sizeof v, v) == 0 ? v : "<none>";
    }
};

std::string centres(int n, int addrs = 1)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += "[CENTER]\nC" + std::to_string(i) + ",\"Centre " + std::to_string(i) + "\"\n[ADDRESS]\n";
        for (int a = 0; a < addrs; ++a)
            s += "a" + std::to_string(a) + "@c" + std::to_string(i) + ".example.com,extra\n";
    }
    return s;
}

} // namespace

TEST_F(CenterLangTest, CentreListReader)
{
    struct Case {
        std::string text;
        // The size of the table. 65 centres in a table of 64 give -204 with the first 64 kept,
        // while 70 addresses in one centre are cut to 64 without an error.
        int max;
        int rc;
        int count;
        std::vector<std::string> names;
        std::vector<int> addrs;
    } cases[] = {
        {"ignored before any header\n# comment\n\n  [CENTER]  \n  K1,\"East\"  \n[ADDRESS]\n x@e.com \n y@e.com,2\n"
         "[CENTER]\nK2,West\n[ADDRESS]\nz@w.com\n",
         8, 0, 2, {"East", "West"}, {2, 1}},
        {"[CENTER]\nK1,\"One\"\n[ADDRESS]\nx@e.com\n[CENTER]\nK2,\"Two\"\n", 8, 0, 1, {"One"}, {1}},   // no addresses: not counted
        {centres(64), 64, 0, 64, {}, {}},
        {centres(65), 64, -204, 64, {}, {}},
        {centres(1, 70), 4, 0, 1, {"Centre 0"}, {64}},        // the rest skipped, nothing written past the record
        {"", 4, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        root_.writeFile(kList, c.text);
        // The table has exactly max records, so a reader that goes one too far leaves the vector.
        std::vector<ZugCenterInfo> table(static_cast<size_t>(c.max));
        // Starts at -1, so that a count the reader never set is not mistaken for an empty list.
        int count = -1;
        EXPECT_EQ(GetCenterListFileData(kList, table.data(), c.max, &count), c.rc) << c.text.substr(0, 60);
        EXPECT_EQ(count, c.count);
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_STREQ(table[i].name, c.names[i].c_str());
            EXPECT_EQ(table[i].addrCount, c.addrs[i]);
        }
        if (c.rc == 0 && count > 0 && c.names.empty()) {
            const std::string want = "a0@c" + std::to_string(count - 1) + ".example.com";
            EXPECT_STREQ(table[static_cast<size_t>(count - 1)].addr[0], want.c_str());
        }
        // Frees one record beyond the count, since a centre without addresses is begun but not
        // counted. The minimum keeps this inside a full table: 64 of 64 stays 64.
        CenterInfoFree(table.data(), std::min(count + 1, c.max));
    }
    ZugCenterInfo t[2];
    int count = 0;
    EXPECT_EQ(GetCenterListFileData("/var/tmp/none.1st", t, 2, &count), -200);
}

TEST_F(CenterLangTest, CentreOfAnAddress)
{
    ZugCenterInfo table[4];
    int count = 0;
    ASSERT_EQ(GetCenterListFile(table, 4, &count), 0);     // the installed list
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(table[0].code, "C01");
    root_.writeFile(kList, "[CENTER]\nA,First\n[ADDRESS]\nshared@x\n[CENTER]\nB,Second\n[ADDRESS]\nshared@x\nonly@b\n");
    // The table still holds the installed list, which is freed before the same records are filled
    // again.
    CenterInfoFree(table, count);
    ASSERT_EQ(GetCenterListFileData(kList, table, 4, &count), 0);
    struct Case {
        const char* addr;
        int rc;
        // The first centre in list order wins for an address that two share, and the address has
        // to match as a whole: "shared" without its domain finds nothing.
        const char* name;
    } cases[] = {{"shared@x", 0, "First"}, {"only@b", 0, "Second"}, {"none@x", -203, ""}, {"shared", -203, ""}};
    for (const Case& c : cases) {
        // Filled beforehand to show that a failed search empties the buffer and does not leave an
        // old name in it.
        char out[128] = "stale";
        EXPECT_EQ(GetCenterFromAddr(table, count, c.addr, out), c.rc) << c.addr;
        EXPECT_STREQ(out, c.name);
    }
    CenterInfoFree(table, count);
}

// The steps build on each other, each starting from the language the one before left behind.
TEST_F(CenterLangTest, LanguageSwitchAndItsUndo)
{
    ASSERT_EQ(link(), "deffile_JP");
    const std::string before = root_.readFile(kCnt);
    EXPECT_EQ(Set_LangData(0), 11);                  // already Japanese: nothing changes
    EXPECT_EQ(root_.readFile(kCnt), before);
    EXPECT_EQ(Set_LangData(1), 10);
    EXPECT_EQ(link(), "deffile_ENG");
    EXPECT_EQ(lang(), "ENG");
    // No backup of the connection file may remain, neither after a switch nor after the undo
    // below.
    EXPECT_FALSE(root_.exists(std::string(kCnt) + ".bak"));

    // A write that fails: link and file as they were.
    const std::string english = root_.readFile(kCnt);
    // A folder under the name of the work file makes the write of the connection file fail.
    fs::create_directories(root_.path(std::string(kCnt) + "_wk"));
    EXPECT_LT(Set_LangData(0), 0);
    EXPECT_EQ(link(), "deffile_ENG");
    EXPECT_EQ(root_.readFile(kCnt), english);
    EXPECT_FALSE(root_.exists(std::string(kCnt) + ".bak"));
    // With the obstacle gone the same switch succeeds, so the failed one left nothing behind that
    // blocks it.
    fs::remove(root_.path(std::string(kCnt) + "_wk"));
    EXPECT_EQ(Set_LangData(0), 10);
    EXPECT_EQ(lang(), "JP");
    EXPECT_EQ(Set_LangData(2), -205);

    // No connection file: written afresh.
    fs::remove(root_.path(kCnt));
    // Write_LangData and Change_LangLink are called on their own here, to show that each does its
    // half of the switch: the value in the file and the link.
    EXPECT_EQ(Write_LangData(1), 0);
    EXPECT_EQ(lang(), "ENG");
    EXPECT_EQ(Change_LangLink(1), 0);
    EXPECT_EQ(link(), "deffile_ENG");
    fs::remove(root_.path(ZUG_DEFLINK));
    EXPECT_EQ(Change_LangLink(0), 0);                // a missing link is no failure
    EXPECT_EQ(link(), "deffile_JP");
}

// 10 comes back when the code of the "_JP" section for this device does not fit the language: SJIS
// with 1, or ASCII with 0. A fitting code, another section or no code at all gives 11, and a null
// device gives -200.
TEST_F(CenterLangTest, CustomerDataLanguage)
{
    struct Case {
        const char* customer;    // ZUG_Customer.def, or null for none
        int lang;
        const char* devid;
        int rc;
    } cases[] = {
        {nullptr, 1, kDevId, 11},
        {"", 1, kDevId, 11},
        {"[ABSERIES000001FACT00000001IASERIAL000001_JP]\nCod=SJIS\n", 1, kDevId, 10},
        {"[ABSERIES000001FACT00000001IASERIAL000001_JP]\nCod=SJIS\n", 0, kDevId, 11},
        {"[ABSERIES000001FACT00000001IASERIAL000001_JP]\nCod=ASCII\n", 1, kDevId, 11},
        {"[ABSERIES000001FACT00000001IASERIAL000001_JP]\nCod=ASCII\n", 0, kDevId, 10},
        {"[ABSERIES000001FACT00000001IASERIAL000001]\nCod=ASCII\n", 1, kDevId, 11},      // plain section
        {"[ABSERIES000001FACT00000001IASERIAL000001]\nName=x\n", 0, kDevId, 11},         // no code
        {"[OTHER]\nCod=SJIS\n", 1, kDevId, 11},
        {"[OTHER]\nCod=SJIS\n", 1, nullptr, -200},
    };
    for (const Case& c : cases) {
        // An empty text and a null are different cases: the first leaves an empty file, the second
        // none. Removing a file that is already missing is no error.
        if (c.customer)
            root_.writeFile(kCust, c.customer);
        else
            fs::remove(root_.path(kCust));
        EXPECT_EQ(Check_FileLang(c.lang, c.devid), c.rc) << (c.customer ? c.customer : "(none)") << " " << c.lang;
    }
}
