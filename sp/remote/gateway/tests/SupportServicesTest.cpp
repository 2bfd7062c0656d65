// The gateway's services beside the request entry on a fresh root: the
// system's time zone, settings export and import through their requests,
// personal data deletion, and the daemons' shared services.

#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "GatewayTestSupport.h"
#include "remote/gateway/ZugServices.h"
#include "remote/gateway/ZugSupport.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug::test;
namespace fs = std::filesystem;

namespace {

// Tests that edit this file by hand make its checksum again with ZU_WriteChecksum before they call
// the library.
const char* kSettingsFile = "/opt/QZKPrlib/etc/zidurar.dft";
const char* kCustomerDef = "/opt/QZKPrlib/etc/ZUG_Customer.def";

class SupportServicesTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        installGatewayData(root_);
        // G_schdef is global to the process, so its loaded mark would carry over from one test to
        // the next while the root changes. Clearing it gives each test the same start.
        G_schdef.loaded = 0;
    }
    std::string keyOf(const std::string& text, const std::string& key) const
    {
        // The newline in front keeps a key from matching the tail of a longer one, as Svr would in
        // SwSvr. It also means that a key on the very first line is not found. With repeated keys
        // the first one counts.
        const size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos)
            return "(none)";
        // The 2 skips the leading newline and the equals sign. For "\nTel=4\n" the match is at 0,
        // the value starts at 5 and ends before the next newline. A key without a value gives "",
        // which differs from "(none)".
        const size_t s = at + key.size() + 2;
        return text.substr(s, text.find('\n', s) - s);
    }
};

void put32(std::string& s, int32_t v)
{
    // Zone files store numbers with the high byte first. The value is shifted as unsigned so that
    // negative offsets work: -12600 becomes FF FF CE C8.
    for (int i = 3; i >= 0; --i)
        s += static_cast<char>((static_cast<uint32_t>(v) >> (i * 8)) & 0xFF);
}

// A version 1 zone file: transitions (time, type) and types (offset, dst).
std::string tzif(const std::vector<std::pair<int32_t, uint8_t>>& transitions,
                 const std::vector<std::pair<int32_t, bool>>& types)
{
    // The header is 44 bytes: the magic, a zero version byte, 15 reserved bytes and six counts.
    // The first three counts, for UT marks, standard marks and leap seconds, are zero, so those
    // tables are left out of the body.
    std::string s = "TZif";
    s += '\0';
    s += std::string(15, '\0');
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    put32(s, static_cast<int32_t>(transitions.size()));
    put32(s, static_cast<int32_t>(types.size()));
    put32(s, 4);
    // The format keeps all transition times together, followed by all type indexes, so the list is
    // walked twice and not written pair by pair.
    for (const auto& t : transitions)
        put32(s, t.first);
    for (const auto& t : transitions)
        s += static_cast<char>(t.second);
    for (const auto& t : types) {
        // A type takes six bytes: the offset in seconds, the summer time mark, and the index of
        // its name, which is 0 for all types here.
        put32(s, t.first);
        s += static_cast<char>(t.second ? 1 : 0);
        s += '\0';
    }
    // The length 4 is given explicitly so that the terminating zero is stored; it has to agree
    // with the name count of 4 in the header.
    s += std::string("ZZZ\0", 4);
    return s;
}

std::string utcText(time_t t)
{
    struct tm tm {};
    // UTC is used so that the text does not depend on the zone of the test machine. Months count
    // from 0 in tm_mon; time 0 gives "0101/0000".
    gmtime_r(&t, &tm);
    char b[64];
    snprintf(b, sizeof b, "%02d%02d/%02d%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
    return b;
}

} // namespace

TEST_F(SupportServicesTest, TimeZoneOfTheSystem)
{
    // The time is read once, and the transitions are placed a day or two around it, so the
    // expected current type does not depend on the date of the run.
    const int32_t now = static_cast<int32_t>(time(nullptr));
    // In the rule, the start is written in standard time and the end in summer time. With offsets
    // of 3600 and 7200 seconds, the start is the transition plus 3600 and the end is its
    // transition plus 7200. Level 2 goes with summer time in force; otherwise the level is 1 and
    // there is no rule. Damaged files give -200 but still fill in "+0000".
    struct Case {
        const char* what;
        std::string file;
        int rc, level;
        std::string std, dst, rule;
    } cases[] = {
        {"Tokyo", "", 0, 1, "+0900", "", ""},
        {"no summer time now", tzif({{now - 86400, 1}, {now + 86400, 0}}, {{3600, false}, {-12600, false}}), 0, 1,
         "-0330", "", ""},
        {"summer time in force", tzif({{now - 86400, 1}, {now + 86400, 0}}, {{3600, false}, {7200, true}}), 0, 2,
         "+0100", "+0200",
         utcText(now - 86400 + 7200 - 3600) + "," + utcText(now + 86400 + 3600 + 3600)},
        {"summer time over", tzif({{now - 2 * 86400, 1}, {now - 86400, 0}}, {{3600, false}, {7200, true}}), 0, 1,
         "+0100", "", ""},
        {"no transitions", tzif({}, {{-3600, false}}), 0, 1, "-0100", "", ""},
        {"not a zone file", "TZ=UTC\n", -200, 1, "+0000", "", ""},
        {"counts past the end", tzif({{now, 0}}, {{0, false}}).substr(0, 50), -200, 1, "+0000", "", ""},
        {"type index past the types", tzif({{now - 10, 5}}, {{0, false}}), -200, 1, "+0000", "", ""},
    };
    // Neither copy_file nor the later look-up makes the folder, so it has to exist before the
    // first row.
    fs::create_directories(root_.path("/etc"));
    for (const Case& c : cases) {
        if (c.file.empty())
            fs::copy_file("/usr/share/zoneinfo/Asia/Tokyo", root_.path("/etc/localtime"),
                          fs::copy_options::overwrite_existing);
        else
            root_.writeFile("/etc/localtime", c.file);
        char buffer[64];
        // The filling removes stray zero bytes, so a text written here without its terminator
        // would not look correct by luck.
        memset(buffer, 'x', sizeof buffer);
        zu_timezone tz {};
        EXPECT_EQ(Get_tzinfo(buffer, &tz), c.rc) << c.what;
        EXPECT_EQ(tz.tz_level, c.level) << c.what;
        // This stops the test on a null pointer, since the next line builds a string from it. The
        // summer time fields may be null, and null is treated as absent.
        ASSERT_NE(tz.std_gmt_off, nullptr) << c.what;
        EXPECT_EQ(std::string(tz.std_gmt_off), c.std) << c.what;
        EXPECT_EQ(tz.dst_gmt_off ? std::string(tz.dst_gmt_off) : "", c.dst) << c.what;
        EXPECT_EQ(tz.dst_rule ? std::string(tz.dst_rule) : "", c.rule) << c.what;
        EXPECT_EQ(tz.zone_info, nullptr);
    }
    // St. John's in December: standard time, half an hour west.
    fs::copy_file("/usr/share/zoneinfo/America/St_Johns", root_.path("/etc/localtime"),
                  fs::copy_options::overwrite_existing);
    char buffer[64];
    zu_timezone tz {};
    ASSERT_EQ(Get_tzinfo(buffer, &tz), 0);
    struct tm tm {};
    const time_t t = time(nullptr);
    gmtime_r(&t, &tm);
    // Newfoundland is on standard time throughout December, January and February, months 11, 0 and
    // 1. In other months only the return value is checked, because the offset depends on the date.
    if (tm.tm_mon == 11 || tm.tm_mon < 2) {
        EXPECT_STREQ(tz.std_gmt_off, "-0330");
        EXPECT_EQ(tz.tz_level, 1);
    }
    ::unlink(root_.path("/etc/localtime").c_str());
    // A missing zone file is handled like a damaged one: the error code is returned together with
    // a usable "+0000".
    EXPECT_EQ(Get_tzinfo(buffer, &tz), -200);
    EXPECT_STREQ(tz.std_gmt_off, "+0000");
}

TEST_F(SupportServicesTest, ExportThenImportIntoTheSameInstallation)
{
    std::string text = root_.readFile(kSettingsFile);
    // Existing lines with these keys are taken out first, repeated ones included, so the values
    // inserted below are the only ones. Erasing starts after the newline in front, which keeps the
    // neighbouring lines apart.
    for (const char* key : {"SwSvr=", "PartSet=", "MailPartial=", "AuthPasswd="})
        for (size_t at; (at = text.find(std::string("\n") + key)) != std::string::npos;)
            text.erase(at + 1, text.find('\n', at + 1) - at);
    // The 9 is the length of the "[Common]" heading with its newline, so the new lines become the
    // first of that section. PartSet=0 beside MailPartial=30 sets up the export check further
    // down.
    text.insert(text.find("[Common]\n") + 9, "SwSvr=sw.example\nPartSet=0\nMailPartial=30\nAuthPasswd=ENCODED\n");
    root_.writeFile(kSettingsFile, text);
    ASSERT_EQ(ZU_WriteChecksum(kSettingsFile, 256, 0), 0);
    // The copy is taken after the checksum was made, so it shows the settings exactly as the
    // export finds them.
    const std::string before = root_.readFile(kSettingsFile);
    char out[] = "/var/tmp/exported.def";
    int32_t code = 16, zero = 0;
    // The record passes its arguments by position: path, character code and a zero for the export.
    // The import below uses the same first slot but reads its mode from the third.
    void* exp[5] = {out, &code, &zero, nullptr, nullptr};
    ASSERT_EQ(ZUG_APICommunicate(kDevId, 0x20007, exp), 0);
    const std::string file = root_.readFile(out);
    struct stat st {};
    ASSERT_EQ(::stat(root_.path(out).c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the export carries the encoded passwords";
    EXPECT_NE(file.find("CharacterCode=16\n"), std::string::npos) << file;
    // The settings hold 30, but with PartSet 0 the export writes 0 in its place.
    EXPECT_NE(file.find("MailPartial=0\n"), std::string::npos) << "PartSet 0 exports no partial size";
    EXPECT_NE(file.find("AuthPasswd=ENCODED\n"), std::string::npos);
    EXPECT_EQ(file.find("MachineID="), std::string::npos);
    EXPECT_EQ(file.find("MailTo="), std::string::npos);
    // The export is a flat list of keys; no bracket means no section headings.
    EXPECT_EQ(file.find('['), std::string::npos);

    int32_t mode = 0;
    void* imp[5] = {out, &zero, &mode, nullptr, nullptr};
    ASSERT_EQ(ZUG_APICommunicate(kDevId, 0x2000f, imp), 0);
    const std::string after = root_.readFile(kSettingsFile);
    // These keys keep their values for two reasons: some travel through the export unchanged,
    // while MachineID and MailTo are missing from it. The import must merge into the present
    // settings, as replacing them would lose the missing ones.
    for (const char* key : {"SwSvr", "MailSvr", "MailFrom", "AuthPasswd", "MachineID", "MailTo", "MntID"})
        EXPECT_EQ(keyOf(after, key), keyOf(before, key)) << key;
    EXPECT_EQ(keyOf(after, "OpeModel"), "1");
    // This is the code passed to the export, carried back in by the exported file.
    EXPECT_EQ(keyOf(after, "CharacterCode"), "16");
    EXPECT_NE(keyOf(after, "Chksum"), "(none)");
    // The backup holds the settings from before the import, still with 30 where the imported file
    // said 0.
    EXPECT_EQ(keyOf(root_.readFile("/opt/QZKPrlib/etc/zidurar.bak"), "MailPartial"), "30");
}

TEST_F(SupportServicesTest, ImportCorrectionsAndModeBits)
{
    // A row gives the input text, the mode bits, the result and the settings wanted afterwards.
    // MailPartial=5 is raised to 64 and turns PartSet on, while 0 turns it off. Out-of-range
    // values are replaced: EventDivision 63 becomes 512. With 0x4 and 0x8 both set, 0x4 wins,
    // giving PartialType and EncryptType 1. Refused rows check the result alone.
    struct Case {
        const char* what;
        std::string input;
        int32_t mode;
        int rc;
        std::vector<std::pair<const char*, const char*>> want;
    } cases[] = {
        {"no SwSvr", "MailSvr=m\n", 0, -19, {}},
        {"no SwSvr allowed", "MailSvr=m\n", 0x1, 0, {{"MailSvr", "m"}}},
        {"partial 5", "SwSvr=s\nMailPartial=5\n", 0, 0, {{"MailPartial", "64"}, {"PartSet", "1"}}},
        {"partial 0", "SwSvr=s\nMailPartial=0\n", 0, 0, {{"MailPartial", "0"}, {"PartSet", "0"}}},
        {"plain split without cipher", "SwSvr=s\nPartialType=0\n", 0, 0, {{"PartialType", "1"}, {"EncryptType", "1"}}},
        {"ranges", "SwSvr=s\nNetType=3\nNetProtocol=2\nSmtpCert=4\nAuthType=0\nEventDivision=63\nSMTPoverSSLMode=3\n",
         0, 0,
         {{"NetType", "0"}, {"NetProtocol", "1"}, {"SmtpCert", "1"}, {"AuthType", "1"}, {"EventDivision", "512"},
          {"SMTPoverSSLMode", "0"}}},
        {"protocol bit", "SwSvr=s\nNetProtocol=0\n", 0x2, 0, {{"NetProtocol", "1"}}},
        {"S/MIME split", "SwSvr=s\nPartSet=0\n", 0x4, 0, {{"PartSet", "1"}, {"PartialType", "1"}, {"EncryptType", "1"}}},
        {"plain split", "SwSvr=s\nEncryptType=1\n", 0x8, 0, {{"PartSet", "1"}, {"PartialType", "0"}, {"EncryptType", "0"}}},
        {"both split bits", "SwSvr=s\n", 0xC, 0, {{"PartialType", "1"}, {"EncryptType", "1"}}},
        {"error log stays", "SwSvr=s\nErrLogFile=/tmp/x\n", 0, 0, {{"ErrLogFile", "/var/opt/QZKPrlib/log/zuerrlog.txt"}}},
        {"last of any category", "[A]\nSwSvr=one\n[B]\nSwSvr=two\n", 0, 0, {{"SwSvr", "two"}}},
        {"mode bit 0x10", "SwSvr=s\n", 0x10, -19, {}},
    };
    char in[] = "/var/tmp/import.def";
    int32_t zero = 0;
    // The rows share one root, so an import works on the settings left by the rows before it. A
    // row should list only keys that its own input or mode decides.
    for (const Case& c : cases) {
        root_.writeFile(in, c.input);
        // The case is const, but the request record takes plain void pointers, so the mode is
        // passed through a local copy.
        int32_t mode = c.mode;
        void* rec[5] = {in, &zero, &mode, nullptr, nullptr};
        EXPECT_EQ(ZUG_APICommunicate(kDevId, 0x2000f, rec), c.rc) << c.what;
        const std::string after = root_.readFile(kSettingsFile);
        for (const auto& w : c.want)
            EXPECT_EQ(keyOf(after, w.first), w.second) << c.what << " " << w.first;
    }
    // Argument checks of the library itself.
    EXPECT_EQ(ZU_ImportEnv(nullptr, "/var/tmp/none.def", 0, 0, nullptr, nullptr), -19);
    // The input file was last written by the final row and does contain SwSvr, which leaves the
    // third argument, 2, as the thing refused.
    EXPECT_EQ(ZU_ImportEnv(nullptr, in, 2, 0, nullptr, nullptr), -19);
    EXPECT_EQ(ZU_ExportEnv(nullptr, "/var/tmp/e.def", 0, 1, nullptr, nullptr), -19);
    EXPECT_EQ(ZU_ExportEnv(nullptr, "", 0, 0, nullptr, nullptr), -19);
}

TEST_F(SupportServicesTest, PersonalDataDeletion)
{
    const std::string id = kDevId;
    // The customer file is replaced whole, with its three sections in a fixed order and a new
    // checksum, so no step sees data from the step before. A failing assertion in here leaves just
    // this helper, not the test.
    auto customer = [&](const std::string& jp, const std::string& eng, const std::string& plain) {
        root_.writeFile(kCustomerDef, "[" + id + "_JP]\n" + jp + "[" + id + "_ENG]\n" + eng + "[" + id + "]\n" + plain);
        ASSERT_EQ(ZU_WriteChecksum(kCustomerDef, 256, 0), 0);
    };
    // Nothing is done without the switch.
    customer("Cod=EUC\nAdm=Taro\n", "", "");
    // With a second argument of 0 the call reports success and deletes nothing. The same holds
    // below after the connection file has been removed.
    EXPECT_EQ(Delete_PersonalInfo(kDevId, 0), 0);
    EXPECT_NE(root_.readFile(kCustomerDef).find("Adm=Taro\n"), std::string::npos);
    ::unlink(root_.path("/opt/QZKPrlib/etc/ZUG_Cnt.def").c_str());
    EXPECT_EQ(Delete_PersonalInfo(kDevId, 0), 0);
    EXPECT_NE(root_.readFile(kCustomerDef).find("Adm=Taro\n"), std::string::npos);

    // Only the English section holds contact data: only it is blanked.
    customer("Cod=EUC\nUni=U1\n", "Cod=EUC\nAdm=John\nAml=john@example\nTel=1\n", "Uni=U3\n");
    int mask = -1;
    EXPECT_EQ(Check_PersonalInfo(kDevId, &mask), 0);
    // The mask has a bit for each file holding contact data: 1 for the customer file, 2 for its
    // .bak copy and 4 for zu_bkcus.def.
    EXPECT_EQ(mask, 1);
    EXPECT_EQ(Delete_PersonalInfo(kDevId, 1), 0);
    std::string f = root_.readFile(kCustomerDef);
    EXPECT_EQ(f.find("John"), std::string::npos) << f;
    // Uni is not contact data: it survives the deletion, and a file that holds nothing else is not
    // reported, which is why the next check returns -203.
    EXPECT_NE(f.find("Uni=U1\n"), std::string::npos);
    EXPECT_NE(f.find("Uni=U3\n"), std::string::npos);
    EXPECT_EQ(Check_PersonalInfo(kDevId, &mask), -203);
    EXPECT_NE(keyOf(f, "Chksum"), "(none)");

    // "ASCII" keeps the name reading.
    customer("Cod=ASCII\nAdm=Taro\nAdK=TARO\nFax=2\n", "", "");
    EXPECT_EQ(Delete_PersonalInfo(kDevId, 1), 0);
    f = root_.readFile(kCustomerDef);
    // AdK stays because this section's Cod is ASCII; Adm beside it is removed all the same.
    EXPECT_NE(f.find("AdK=TARO\n"), std::string::npos) << f;
    EXPECT_EQ(f.find("Adm=Taro"), std::string::npos) << f;

    // The backup copies go; then no file holds any.
    customer("Cod=EUC\nUni=U1\n", "", "");
    root_.writeFile("/opt/QZKPrlib/etc/ZUG_Customer.def.bak", "[" + id + "_JP]\nTel=3\n");
    root_.writeFile("/var/tmp/zu_bkcus.def", "Cod=EUC\nOMl=a@b\n");
    EXPECT_EQ(Check_PersonalInfo(kDevId, &mask), 0);
    // 6 is 2 + 4, both backup copies. The customer file adds nothing, as it holds just Cod and
    // Uni.
    EXPECT_EQ(mask, 6);
    EXPECT_EQ(Delete_PersonalInfo(kDevId, 1), 0);
    // Backup copies are removed as files, whereas in the customer file the values are blanked and
    // the sections stay.
    EXPECT_FALSE(root_.exists("/opt/QZKPrlib/etc/ZUG_Customer.def.bak"));
    EXPECT_FALSE(root_.exists("/var/tmp/zu_bkcus.def"));
    EXPECT_EQ(Check_PersonalInfo(kDevId, &mask), -203);
    // The index goes by the file name and ignores the folder. Index 2 matches mask bit 4, which is
    // 1 shifted left by 2.
    EXPECT_EQ(Get_PersonalTbl_Index("/x/zu_bkcus.def"), 2);
    EXPECT_EQ(Get_PersonalTbl_Index("/x/other.def"), -205);
    EXPECT_EQ(Delete_PersonalData(kDevId, "/var/tmp/other.def"), -205);
    // Through the request that asks for it.
    customer("Cod=EUC\nTel=4\n", "", "");
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 0x2002a, nullptr), 0);
    EXPECT_EQ(root_.readFile(kCustomerDef).find("Tel=4"), std::string::npos);
}

TEST_F(SupportServicesTest, PersonalDataOfTheInstalledFiles)
{
    // The installed customer file holds the demo device's contact data in
    // its "_JP", "_ENG" and plain sections; the installed backup copy of
    // the remote support process (in the temporary folder) holds it too.
    const std::string device = "SPARMCHASSIS01FACT00000001CBSN0000000001";
    const char* backup = "/var/tmp/zu_bkcus.def";
    // The data folder of the sources mirrors the paths under the root, so the same path names both
    // source and target.
    fs::copy_file(sp::test::sourceDir() + "/data" + backup, root_.path(backup));
    zu_customer2 c {};
    // Reading the entry first proves that there is something to delete; without it the later
    // checks could pass on a file that never held the data. The fields are compared before
    // ZU_GuiFree and not read after it.
    ASSERT_EQ(ZU_GetRegistInfo(device.c_str(), backup, &c, 2), 0);
    EXPECT_STREQ(c.uni, "SP-CHASSIS-01");
    EXPECT_STREQ(c.adm, "Taro Example");
    ZU_GuiFree();
    int mask = -1;
    ASSERT_EQ(Check_PersonalInfo(device.c_str(), &mask), 0);
    EXPECT_EQ(mask, 1 | 4);

    ASSERT_EQ(Delete_PersonalInfo(device.c_str(), 1), 0);
    EXPECT_FALSE(root_.exists(backup));
    const std::string f = root_.readFile(kCustomerDef);
    for (const char* suffix : {"_JP]", "_ENG]", "]"}) {
        // The closing bracket is part of each suffix, so the plain heading cannot match the "_JP"
        // or "_ENG" one, which start with the same identifier.
        const size_t at = f.find("[" + device + suffix);
        ASSERT_NE(at, std::string::npos) << suffix;
        // The text is cut at the next heading because keyOf returns the first match and would
        // otherwise run on into a later section. The last section reaches to the end of the file.
        const std::string section = f.substr(at, f.find("\n[", at + 1) - at);
        EXPECT_EQ(keyOf(section, "Uni"), "SP-CHASSIS-01") << suffix;
        for (const char* key : {"Adm", "Aml", "Tel", "Fax", "OMl"})
            EXPECT_EQ(keyOf(section, key), "") << suffix << " " << key;
        // The English entry is "ASCII": its name reading stays.
        EXPECT_EQ(keyOf(section, "AdK"), std::string(suffix) == "_ENG]" ? "TARO EXAMPLE" : "") << suffix;
    }
    // The checksum is made again for the changed file.
    root_.writeFile("/var/tmp/check.def", f.substr(0, f.rfind("Chksum=")));
    ASSERT_EQ(ZU_WriteChecksum("/var/tmp/check.def", 256, 0), 0);
    // The customer file is copied without its checksum line, the line is made again, and the two
    // are compared byte for byte. A stale checksum, or one in another place, would show here.
    EXPECT_EQ(root_.readFile("/var/tmp/check.def"), f);
    // The name reading kept in the English entry still counts as contact
    // data of the customer file.
    EXPECT_EQ(Check_PersonalInfo(device.c_str(), &mask), 0);
    // In the earlier test the check returned -203 after the deletion, as nothing was left there.
    // Here AdK remains in the ASCII section, so bit 1 stays set, while bit 4 went with the backup
    // file.
    EXPECT_EQ(mask, 1);
}

TEST_F(SupportServicesTest, MessagePartsAndDeviceStatusFile)
{
    char a[ZUG_MSGPART], b[ZUG_MSGPART], c[ZUG_MSGPART];
    // The text is split at colons into up to three parts. A message with two parts gives an empty
    // third, and a caller not interested in the third may pass null, as the next call does.
    ASSERT_EQ(getMessageInfo((std::string("Init:") + kDevId).c_str(), a, b, c), 0);
    EXPECT_STREQ(a, "Init");
    EXPECT_STREQ(b, kDevId);
    EXPECT_STREQ(c, "");
    ASSERT_EQ(getMessageInfo("GetStatusPart:ID:12", a, b, nullptr), 0);
    EXPECT_STREQ(b, "ID");
    EXPECT_EQ(getMessageInfo("no separator", a, b, c), -200);
    // Parts longer than the callers' buffers are cut, not written past.
    const std::string longText = std::string(200, 'x') + ":" + std::string(200, 'y') + ":" + std::string(200, 'z');
    ASSERT_EQ(getMessageInfo(longText.c_str(), a, b, c), 0);
    // A part holds at most ZUG_MSGPART - 1 characters, leaving room for the terminator.
    EXPECT_EQ(strlen(a), ZUG_MSGPART - 1u);
    EXPECT_EQ(strlen(c), ZUG_MSGPART - 1u);

    // Status records: state and flagged partitions.
    auto record = [](const std::string& id, uint32_t state, int flagged, bool terminated = true) {
        // The record starts as zeros, with the state at 0, the identifier at 8, a flag word every
        // 12 bytes from 56, and a count at 436. A 40-character identifier ends at 47, so the zero
        // at 48 terminates it. The unterminated form fills the rest with A instead.
        std::string r(ZUG_DEVREC_SIZE, '\0');
        memcpy(&r[0], &state, 4);
        if (terminated)
            memcpy(&r[8], id.c_str(), id.size());
        else
            memset(&r[8], 'A', ZUG_DEVREC_SIZE - 8);
        const uint32_t n = 4;
        for (int i = 0; i < flagged; ++i) {
            const uint32_t one = 1;
            memcpy(&r[56 + i * 12], &one, 4);
        }
        memcpy(&r[436], &n, 4);
        return r;
    };
    const std::string other = "ABSERIES000002FACT00000002IASERIAL000002";
    const std::string third = "ABSERIES000003FACT00000003IASERIAL000003";
    const std::string fourth = "ABSERIES000004FACT00000004IASERIAL000004";
    // The unterminated record comes first, so the others are found only if the search gets past it
    // by record size. The four bytes at the end are too few for a record.
    root_.writeFile("/opt/QZKPrlib/etc/ZUG_DevStat.bin", record("", 0, 0, false) + record(kDevId, 32, 1) +
                                                             record(other, 8, 1) + record(third, 0x10000, 0) +
                                                             record(fourth, 0x20010, 0) + std::string("\0\0\0\0", 4));
    // A flagged partition turns state 32 into 0x10000 but leaves state 8 alone. Without flags
    // 0x10000 passes through, and 0x20010 is reduced to its low bits, 16. An identifier that is
    // not found gives 1, also when it equals the unterminated run of A.
    struct State {
        std::string id;
        int want;
    } states[] = {{kDevId, 0x10000}, {other, 8}, {third, 0x10000}, {fourth, 16}, {"NOTTHERE", 1},
                  {std::string(ZUG_DEVREC_SIZE - 8, 'A'), 1}};
    for (const State& s : states)
        EXPECT_EQ(getDevStatFromDevFile(s.id.c_str()), s.want) << s.id.substr(0, 40);
    uint8_t rec[ZUG_DEVREC_SIZE];
    EXPECT_EQ(readDevFile(other.c_str(), rec), 0);
    // The flag is found in this record although its reported state above is 8, so the two answers
    // are independent.
    EXPECT_EQ(chk_PartitionFlg(rec), 1);
    ::unlink(root_.path("/opt/QZKPrlib/etc/ZUG_DevStat.bin").c_str());
    EXPECT_EQ(readDevFile(kDevId, rec), -203);
    // With the file gone the reading call reports -203, but the state call turns that into its
    // default state of 1.
    EXPECT_EQ(getDevStatFromDevFile(kDevId), 1);
}

TEST_F(SupportServicesTest, DeviceIdentifierList)
{
    char* buf = nullptr;
    int count = -1;
    ASSERT_EQ(createDevIDQue(&buf, &count), 0);
    EXPECT_EQ(count, 0);
    char out[41];
    EXPECT_EQ(getDevIDQue(0, out, buf, count), -203);
    auto id = [](int i) {
        char b[41];
        // The format gives exactly 40 characters, 8 + 6 + 4 + 8 + 1 + 7 + 6, so the 41-byte buffer
        // also holds the terminator.
        snprintf(b, sizeof b, "ABSERIES%06dFACT00000001IASERIAL000001", i);
        return std::string(b);
    };
    // Adding a new identifier returns -203, meaning it was not in the list yet; 0 is the answer
    // for one already present, and the count then stays. 21 entries go past one block of 20, so
    // the buffer is passed by address, as growing it may move it.
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(putDevIDQue(id(i).c_str(), &buf, &count), -203) << i;
    EXPECT_EQ(putDevIDQue(id(3).c_str(), &buf, &count), 0);
    EXPECT_EQ(count, 21);
    EXPECT_EQ(isDevIDQue(id(20).c_str(), buf, count), 20);
    // An index past the end gives the last entry rather than an error; the error is kept for an
    // empty list.
    EXPECT_EQ(getDevIDQue(99, out, buf, count), 0);
    EXPECT_EQ(std::string(out), id(20));
    int blocks = 0;
    // Here -200 means that the number of blocks has to change. Adding to 20 entries needs a second
    // block, removing one of 21 goes back to a single one, and adding to 5 changes nothing.
    EXPECT_EQ(checkReallocateMemory(0, 20, 20, &blocks), -200);
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(checkReallocateMemory(1, 21, 20, &blocks), -200);
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(checkReallocateMemory(0, 5, 20, &blocks), 0);
    int index = 0;
    ASSERT_EQ(deleteDevIDQue(id(5).c_str(), &index, &buf, &count), 0);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(count, 20);
    // The entries behind the deleted one move up by one, so identifier 6 is now at 5 and
    // identifier 20 at 19.
    EXPECT_EQ(isDevIDQue(id(6).c_str(), buf, count), 5);
    EXPECT_EQ(isDevIDQue(id(20).c_str(), buf, count), 19);
    ASSERT_EQ(deleteDevIDQue("ABSENT", &index, &buf, &count), 0);
    // Deleting an absent identifier succeeds; the index output is what tells the caller that
    // nothing was found.
    EXPECT_EQ(index, -203);
    releaseDevIDQue(buf);
}

TEST_F(SupportServicesTest, ActiveSwitchWithoutFullActivation)
{
    // Mode 1 only applies the language and repairs the certificate link:
    // the shipped one (a relative name) is sound as it stands.
    const std::string dir = "/opt/QZKPrlib/etc/";
    EXPECT_EQ(chg_active(kDevId, 1), 0);
    char target[256] = {};
    // readlink adds no terminator. The array starts as zeros and one byte is held back, so the
    // target text is terminated in any case.
    ASSERT_GT(readlink(root_.path(dir + "zusmscmd.def").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "zusmscmd1.def");
    EXPECT_EQ(root_.readFile(dir + "ZUG_Cert.bin").size(), 24u);
    // Full activation needs the daemons: the first missing one stops it.
    EXPECT_EQ(chg_active(kDevId, 2), -203);
}
