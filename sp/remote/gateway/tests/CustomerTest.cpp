// The customer definition file: import of a customer information file,
// restore of customer information from a backup, and the web interface's
// customer form.

#include <string>
#include <vector>

#include "GatewayTestSupport.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug::test;

namespace {

// Runs the import, the restore and the web form against a customer file under a test root. The
// first two tests write a source file, let ZUG_ImportCusInfo or EnvRestore bring it into the
// customer file, and read the result back by section and key; a refused source must leave that
// file as it was, or absent. The form test works on memory only: parameters come in through
// cgi_prm and page texts go out through the CGI_Buf slots. Both are globals that this fixture does
// not reset, so the test clears what it set.
const char* const kCustomerFile = "/opt/QZKPrlib/etc/ZUG_Customer.def";
const char* const kSource = "/var/tmp/custinfo.def";

class CustomerTest : public sp::test::RootedTest {
protected:
    void SetUp() override { installGatewayData(root_); }
    void custLangFlag(int v)
    {
        setDefValue(root_, kSchDef, "Component", "CustLangFlag", std::to_string(v));
        // Makes the next use read the definition file again; otherwise a flag loaded earlier would
        // stay in force.
        G_schdef.loaded = 0;
    }
    std::string value(const std::string& section, const char* key) const
    {
        char v[512] = {0};
        return GetDefFileData(kCustomerFile, section.c_str(), key, sizeof v, v) == 0 ? v : "<none>";
    }
    bool hasSection(const std::string& s) const
    {
        // The brackets are part of the search, so the plain device name is not found inside its
        // "_JP" section.
        return root_.readFile(kCustomerFile).find("[" + s + "]") != std::string::npos;
    }
};

std::string section(const std::string& name, const std::string& body) { return "[" + name + "]\n" + body; }

} // namespace

TEST_F(CustomerTest, ImportFillsTheDevicesSection)
{
    const std::string dev = kDevId;
    // The language flag decides the section written: the plain device name with 0, the name with
    // "_JP" with 1. Entries of the old section that the source lacks move along, such as UNm=Kept,
    // while Com takes the new value. The low flag value comes back as Fmt, 2 as "0x0002", and a
    // source without Cod is stored as EUC.
    struct Case {
        const char* what;
        int custLang;
        std::string before;    // empty: no destination
        std::string source;
        uint32_t flags;
        int rc;
        std::string written;   // section written
        std::vector<std::string> gone;
        std::vector<std::pair<const char*, const char*>> values;
    } cases[] = {
        {"new file", 0, "", section(dev, "Cod=ASCII\nCom=Example\nSSv=1\nRSr=0\nTel=03\n"), 2, 0, dev, {},
         {{"Cod", "ASCII"}, {"Fmt", "0x0002"}, {"Uni", kDevId}, {"SSv", "1"}, {"RSr", "0"}, {"Com", "Example"},
          {"Tel", "03"}, {"DtR", "<none>"}}},
        {"both language sections give way to the plain one", 0,
         section(dev + "_JP", "Com=Old\nUNm=Kept\n") + section(dev + "_ENG", "Com=Other\n") + section("X", "Com=x\n"),
         section(dev, "Com=New\n"), 1, 0, dev, {dev + "_JP", dev + "_ENG"},
         {{"Com", "New"}, {"UNm", "Kept"}, {"Fmt", "0x0001"}, {"Cod", "EUC"}}},
        {"language naming", 1, section(dev, "Com=Old\nDtR=20260101\n"), section(dev, "Com=New\n"), 2, 0,
         dev + "_JP", {dev}, {{"Com", "New"}, {"DtR", "20260101"}}},
        {"a converted import refuses an ASCII entry", 0, "", section(dev, "Cod=ASCII\nCom=x\n"), 0x10002, -19, "", {}, {}},
        {"UTF8 refused", 0, section(dev, "Com=Old\n"), section(dev, "Cod=UTF8\nCom=New\n"), 2, -1, "", {}, {}},
        {"no entry for the device", 0, "", section("OTHER", "Com=x\n"), 2, 5, "", {}, {}},
    };
    for (const Case& c : cases) {
        custLangFlag(c.custLang);
        ::unlink(root_.path(kCustomerFile).c_str());
        if (!c.before.empty()) {
            root_.writeFile(kCustomerFile, c.before);
            ASSERT_EQ(ZU_WriteChecksum(kCustomerFile, 256, 0), 0);
        }
        // Read after the checksum was written, so the comparison for a refused import covers the
        // checksum as well.
        const std::string was = c.before.empty() ? "" : root_.readFile(kCustomerFile);
        root_.writeFile(kSource, c.source);
        EXPECT_EQ(ZUG_ImportCusInfo(kDevId, kSource, kCustomerFile, c.flags), c.rc) << c.what;
        if (c.rc != 0) {
            if (c.before.empty()) {
                EXPECT_FALSE(root_.exists(kCustomerFile)) << c.what;
            } else {
                EXPECT_EQ(root_.readFile(kCustomerFile), was) << c.what;
            }
            // The checks below read imported values, which a refused case does not have.
            continue;
        }
        for (const auto& [k, v] : c.values)
            EXPECT_EQ(value(c.written, k), v) << c.what << " " << k;
        for (const std::string& s : c.gone)
            EXPECT_FALSE(hasSection(s)) << c.what << " " << s;
        uint32_t sum = 0;
        // The import has to leave a checksum that can be read back, also when it made the file
        // itself.
        EXPECT_EQ(ZU_GetChecksumFromTextFile(kCustomerFile, &sum), 0) << c.what;
    }
    EXPECT_EQ(ZUG_ImportCusInfo(kDevId, "/var/tmp/none.def", kCustomerFile, 2), -205);
}

TEST_F(CustomerTest, RestoreOfCustomerInformationChoosesTheImportFlags)
{
    const std::string backup = "/var/tmp/up/zu_bkcus.def";
    // The backup text has no section header; the values are looked up under the device's own
    // section after the restore. The null cod and com of the refused case are not read.
    struct Case {
        std::string text;
        int rc;
        const char *cod, *com;
    } cases[] = {
        {"Cod=ASCII\nCom=Example\n", 0, "ASCII", "Example"},
        {"Com=Plain\n", 0, "EUC", "Plain"},            // no Cod: converted import, taken as EUC
        {"Cod=EUC\r\nCom=Ends\r\n", 0, "EUC", "Ends"}, // line ends converted first
        {"Cod=UTF8\nCom=x\n", -200, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ::unlink(root_.path(kCustomerFile).c_str());
        root_.writeFile(backup, c.text);
        EXPECT_EQ(EnvRestore(kDevId, 0, backup.c_str()), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(value(kDevId, "Cod"), c.cod) << c.text;
            EXPECT_EQ(value(kDevId, "Com"), c.com) << c.text;
            EXPECT_EQ(value(kDevId, "Fmt"), "0x0002") << c.text;
        } else {
            EXPECT_FALSE(root_.exists(kCustomerFile));
        }
    }
    EXPECT_EQ(EnvRestore(kDevId, 0, "/var/tmp/up/none.def"), -205);
    // The backup still holds the UTF8 text that kind 0 has just refused, so the 0 shows that kind
    // 7 does not judge the content.
    EXPECT_EQ(EnvRestore(kDevId, 7, backup.c_str()), 0);
    root_.writeFile(backup, "NetProtocol=1\n");
    EXPECT_EQ(EnvRestore(kDevId, 1, backup.c_str()), -200);   // no OpeModel
}

TEST_F(CustomerTest, FormFromRequestParametersAndToPageBuffers)
{
    // Every parameter that mode 1 needs is present, though many are empty: an empty value is
    // accepted here, a missing parameter is refused.
    const std::string good =
        "Comp=Example+Ltd&Dvsn=&Addres=1+Main+St&Buil=&AdminName=Ann&Email=ann%40example.com&PostNo=&Tel=03-1234"
        "&Fax=&Uniq=&Country=JP&Place=&BuilName=&CEEmail=";
    // A refusal names the parameter: one too long or missing, or the
    // field whose check failed.
    struct Case {
        // The length cases cut the good text at its first "&" and put a new Comp in front: 60
        // characters pass, 61 are refused.
        std::string params;
        int mode;
        int rc;
        const char* field;
        int reason;
    } cases[] = {
        {good, 1, 0, nullptr, ZUG_REFUSED_NONE},
        {good + "&CompKana=x&AdminKana=x", 0, -200, "Comp", ZUG_REFUSED_CHARS},   // Japanese form: not full-width
        {"Comp=" + std::string(61, 'A') + good.substr(good.find('&')), 1, -200, "Comp", ZUG_REFUSED_LENGTH},
        {"Comp=" + std::string(60, 'A') + good.substr(good.find('&')), 1, 0, nullptr, ZUG_REFUSED_NONE},
        {good.substr(0, good.find("&CEEmail=")), 1, -200, "CEEmail", ZUG_REFUSED_LENGTH},   // a parameter missing
        {good, 0, -200, "CompKana", ZUG_REFUSED_LENGTH},        // kana parameters needed in mode 0
    };
    for (const Case& c : cases) {
        std::string text = c.params;
        cgi_prm = text.data();
        ZugCustomerForm f {};
        EXPECT_EQ(Get_CGIParamCust(&f, c.mode, 1), c.rc) << c.params.substr(0, 40) << " mode " << c.mode;
        // Holds the outcome of the latest check, so it is read straight after the call. After a
        // success the field must be null again, even if the case before was refused.
        const ZugRefusal r = PRMCheck_refusal();
        EXPECT_STREQ(r.field, c.field) << c.params.substr(0, 40) << " mode " << c.mode;
        EXPECT_EQ(r.reason, c.reason) << c.params.substr(0, 40) << " mode " << c.mode;
        if (c.rc == 0 && c.mode == 1) {
            EXPECT_STREQ(f.email, "ann@example.com");
            EXPECT_EQ(f.companyKana[0], 0);
        }
    }
    // The last text it pointed to ended with the loop.
    cgi_prm = nullptr;

    ZugCustomerForm f {};
    snprintf(f.company, sizeof f.company, "A&B 'Co' <x>");
    snprintf(f.country, sizeof f.country, "JP");
    char keep[] = "kept";
    CGI_Buf[5] = keep;
    EXPECT_EQ(Set_CustData(&f), 0);
    // The escaping is done in place, so the form's own field now holds the longer text.
    EXPECT_STREQ(f.company, "A&#38;B&nbsp;&#39;Co&#39;&nbsp;&#60;x&#62;");
    // Compares addresses: the slot points into the form and holds no copy, so the form must
    // outlive the use of the page buffers.
    EXPECT_EQ(CGI_Buf[4], f.company);
    EXPECT_EQ(CGI_Buf[16], f.country);
    EXPECT_EQ(CGI_Buf[5], keep);     // an empty field leaves its slot
    // These slots point at locals of this test and would dangle once it returns.
    CGI_Buf[4] = CGI_Buf[5] = CGI_Buf[16] = nullptr;
}
