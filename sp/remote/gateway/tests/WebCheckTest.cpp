// Input checks of the web interface and the checks of uploaded backup
// files, as tables of cases.

#include <sys/stat.h>
#include <time.h>

#include <string>

#include "GatewayTestSupport.h"
#include "remote/gateway/ZugInternal.h"

using namespace sp::remote::zug::test;

namespace {

const char* const kLogin = "/opt/zumra/zumra_def/deffile/def/ZUG_Login.def";
const std::string kSp = "\xA1\xA1";       // full-width space (EUC-JP)
const std::string kKanji = "\xB0\xA1";    // a full-width character
const std::string kKana = "\xA5\xA2";     // a full-width katakana

class WebCheckTest : public sp::test::RootedTest {
protected:
    void SetUp() override { installGatewayData(root_); }
    void english() { ASSERT_EQ(Change_LangLink(1), 0); }
    int mode(const std::string& path) const
    {
        struct stat st {};
        return ::stat(root_.path(path).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    }
};

ZugMailForm goodMail()
{
    ZugMailForm m {};
    snprintf(m.server, sizeof m.server, "mail.example.com");
    snprintf(m.from, sizeof m.from, "agent@example.com");
    m.port = 25;
    m.certKind = 1;
    m.netProtocol = 0;
    m.sslMode = 0;
    m.ipPriority = 0;
    return m;
}

ZugCustomerForm goodCustomer(bool english)
{
    ZugCustomerForm f {};
    auto put = [](char* field, size_t size, const std::string& v) { snprintf(field, size, "%s", v.c_str()); };
    const std::string name = english ? "Example Ltd" : kKanji + kKanji;
    put(f.company, sizeof f.company, name);
    put(f.address, sizeof f.address, name);
    put(f.admin, sizeof f.admin, name);
    put(f.companyKana, sizeof f.companyKana, kKana);
    put(f.adminKana, sizeof f.adminKana, kKana);
    put(f.email, sizeof f.email, "admin@example.com");
    put(f.tel, sizeof f.tel, "+81-3-1234");
    put(f.country, sizeof f.country, "JP");
    return f;
}

} // namespace

TEST_F(WebCheckTest, RuleEngineRowsAndCharacterClasses)
{
    struct Case {
        const char* text;
        int required, cls;
        const char* extra;
        int range, min, max, rc;
    } cases[] = {
        {"", 0, 5, nullptr, 1, 1, 2, 0},           // optional and empty: nothing else looked at
        {"", 1, 0, nullptr, 0, 0, 0, -200},        // required and empty
        {"abc!", 1, 1, nullptr, 0, 0, 0, 0},
        {"a b", 1, 1, nullptr, 0, 0, 0, -200},     // blank is not printable
        {"a b", 1, 1, " ", 0, 0, 0, 0},            // unless an extra character
        {"0123", 1, 2, nullptr, 0, 0, 0, 0},
        {"12a", 1, 2, nullptr, 0, 0, 0, -200},
        {"99", 1, 3, "9", 0, 0, 0, 0},             // country 99: 9 is an extra character
        {"jp", 1, 3, "9", 0, 0, 0, -200},          // lower case refused
        {"+-()", 1, 4, nullptr, 0, 0, 0, 0},
        {"a1", 1, 4, nullptr, 0, 0, 0, -200},
        {"Ab9", 1, 8, nullptr, 0, 0, 0, 0},
        {"A-b", 1, 8, nullptr, 0, 0, 0, -200},
        {"x", 1, 42, nullptr, 0, 0, 0, 0},         // unknown class: no restriction
        {"600", 1, 2, nullptr, 1, 1, 600, 0},
        {"601", 1, 2, nullptr, 1, 1, 600, -200},
        {"abc", 1, 0, nullptr, 1, 1, 10, -200},    // a non-numeric text counts 0
        {"99999999999999", 1, 0, nullptr, 1, 0, 65535, -200},
    };
    for (const Case& c : cases) {
        ZugFieldRule t[2] {};
        t[0].value.text = c.text;
        t[0].kind = ZUG_RULE_TEXT;
        t[0].required = c.required;
        t[0].cls = c.cls;
        t[0].extra = c.extra;
        t[0].range = c.range;
        t[0].min = c.min;
        t[0].max = c.max;
        t[1].cls = ZUG_RULE_END;
        EXPECT_EQ(PRMCheck_inpdata(t), c.rc) << c.text << " class " << c.cls;
    }
    // An integer row is never empty and goes through its range.
    ZugFieldRule n[2] {};
    n[0].value.number = 0;
    n[0].kind = ZUG_RULE_INT;
    n[0].range = 1;
    n[0].min = 1;
    n[0].max = 65535;
    n[1].cls = ZUG_RULE_END;
    EXPECT_EQ(PRMCheck_inpdata(n), -200);
    EXPECT_EQ(PRMCheck_refusal().row, 0);
    EXPECT_EQ(PRMCheck_refusal().reason, ZUG_REFUSED_RANGE);
    n[0].value.number = 65535;
    EXPECT_EQ(PRMCheck_inpdata(n), 0);
    EXPECT_EQ(PRMCheck_refusal().row, -1) << "a table that runs clear resets the refusal";
    EXPECT_EQ(PRMCheck_refusal().reason, ZUG_REFUSED_NONE);
    // The refusing row of a longer table is named with its class.
    using sp::remote::zug::intRule;
    using sp::remote::zug::textRule;
    const ZugFieldRule mail[] = {intRule(25, 1, 65535), textRule("agent@example.com", 1, 5),
                                 textRule("two words", 1, 1), sp::remote::zug::kRuleEnd};
    EXPECT_EQ(PRMCheck_inpdata(mail), -200);
    EXPECT_EQ(PRMCheck_refusal().row, 2);
    EXPECT_EQ(PRMCheck_refusal().reason, ZUG_REFUSED_CHARS);
    EXPECT_EQ(PRMCheck_refusal().cls, 1);
    EXPECT_EQ(PRMCheck_refusal().field, nullptr) << "a bare table knows no form parameter";
    // With the rows' parameters the refusal names the field; a list that
    // ends before the refusing row names none.
    const char* const names[] = {"MailPort", "MailFrom", "MailTo"};
    EXPECT_EQ(PRMCheck_named(mail, names, 3), -200);
    EXPECT_STREQ(PRMCheck_refusal().field, "MailTo");
    EXPECT_EQ(PRMCheck_refusal().reason, ZUG_REFUSED_CHARS);
    EXPECT_EQ(PRMCheck_named(mail, names, 2), -200);
    EXPECT_EQ(PRMCheck_refusal().row, 2);
    EXPECT_EQ(PRMCheck_refusal().field, nullptr);
    EXPECT_EQ(PRMCheck_named(mail, nullptr, 3), -200);
    EXPECT_EQ(PRMCheck_refusal().field, nullptr);
    EXPECT_EQ(PRMCheck_data(nullptr, 1, nullptr), -200);
}

TEST_F(WebCheckTest, MailAddressClass)
{
    struct Case {
        const char* text;
        int rc;
    } cases[] = {
        {"a@b.c", 0},  {"first.last@example.com", 0}, {"@example.com", -200}, {"user@", -200},
        {"a@b@c", -200}, {"a@.example.com", -200}, {"a b@c.d", -200}, {"a;b@c.d", -200},
        {"a(b)@c.d", -200}, {"nobody", -200}, {"a[1]@c.d", -200}, {"a\\b@c.d", -200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PRMCheck_data(c.text, 5, nullptr), c.rc) << c.text;
}

TEST_F(WebCheckTest, IPv6AddressTexts)
{
    struct Case {
        const char* text;
        int rc;
    } cases[] = {
        {"mail.example.com", 0}, {"fe80::1%eth0", 0}, {"FE80::1%eth0", 0}, {"fe80::1", -200},
        {"fe80::1%", -200},      {"2001:db8::1", 0},  {"1:2:3:4:5:6:7:8", 0}, {"::1", 0},
        {"1::2::3", -200},       {"1:2:3:4:5:6:7", -200}, {"::ffff:192.0.2.1", -200}, {"2001:db8::12345", -200},
        {"2001:db8::/64", -200}, {":1:2:3:4:5:6:7", -200}, {"1:2:3:4:5:6:7:", -200}, {"2001:db8::1%eth0", -200},
        {"1:2:3:4:5:6:7:8:9", -200}, {"1:", -200}, {"2001:0db8:0000:0000:0000:0000:0000:00001", -200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PRMCheck_ipdata(c.text), c.rc) << c.text;
}

TEST_F(WebCheckTest, HostClassFollowsTheIPv6SwitchReadOncePerProcess)
{
    // Each process reads the switch at its first host check.
    struct Case {
        const char* flag;
        const char* text;
        int rc;
    } cases[] = {
        {"1", "2001:db8::1", 0}, {"1", "fe80::1", -200}, {"1", "192.0.2.1", 0}, {"1", "host name", -200},
        {"0", "2001:db8::1", -200}, {"0", "mail.example.com", 0}, {"0", "192.0.2.1", 0},
    };
    for (const Case& c : cases) {
        setDefValue(root_, kLogin, "Login", "IPv6Flag", c.flag);
        EXPECT_EQ(inChild([&] { return PRMCheck_data(c.text, 9, nullptr) == c.rc ? 0 : 1; }), 0)
            << c.flag << " " << c.text;
    }
    EXPECT_EQ(inChild([&] {
                  setDefValue(root_, kLogin, "Login", "IPv6Flag", "1");
                  if (PRMCheck_data("::1", 9, nullptr) != 0)
                      return 1;
                  setDefValue(root_, kLogin, "Login", "IPv6Flag", "0");
                  return PRMCheck_data("::1", 9, nullptr) == 0 ? 0 : 2;   // the first reading stays
              }),
              0);
    // A read failure refuses the row and is tried again at the next use.
    EXPECT_EQ(inChild([&] {
                  const std::string text = root_.readFile(kLogin);
                  ::unlink(root_.path(kLogin).c_str());
                  if (PRMCheck_data("host", 9, nullptr) != -200)
                      return 1;
                  root_.writeFile(kLogin, text);
                  return PRMCheck_data("host", 9, nullptr) == 0 ? 0 : 2;
              }),
              0);
}

TEST_F(WebCheckTest, MailInternetAndSplitSettings)
{
    ZugMailForm m = goodMail();
    EXPECT_EQ(PRMCheck_maildata(0, &m), 0);
    struct Case {
        const char* what;
        void (*change)(ZugMailForm&);
        int full, shortForm;
        const char* field;    // what the full form's refusal names
        int reason;
    } cases[] = {
        {"port 0", [](ZugMailForm& x) { x.port = 0; }, -200, 0, "MailPort", ZUG_REFUSED_RANGE},
        {"port 65536", [](ZugMailForm& x) { x.port = 65536; }, -200, 0, "MailPort", ZUG_REFUSED_RANGE},
        {"no server", [](ZugMailForm& x) { x.server[0] = 0; }, -200, -200, "MailSvr", ZUG_REFUSED_EMPTY},
        {"bad sender", [](ZugMailForm& x) { snprintf(x.from, sizeof x.from, "agent"); }, -200, -200, "MailFrom",
         ZUG_REFUSED_CHARS},
        {"protocol 2", [](ZugMailForm& x) { x.netProtocol = 2; }, -200, -200, "NetProtocol", ZUG_REFUSED_RANGE},
        {"SSL 3", [](ZugMailForm& x) { x.sslMode = 3; }, -200, 0, "SMTPoverSSLMode", ZUG_REFUSED_RANGE},
        {"priority 2", [](ZugMailForm& x) { x.ipPriority = 2; }, 0, 0, nullptr, ZUG_REFUSED_NONE},
        {"POP before SMTP complete",
         [](ZugMailForm& x) {
             x.certKind = 2;
             snprintf(x.popServer, sizeof x.popServer, "pop.example.com");
             x.popPort = 110;
             snprintf(x.user, sizeof x.user, "u");
             snprintf(x.passwd, sizeof x.passwd, "p");
         },
         0, 0, nullptr, ZUG_REFUSED_NONE},
        {"POP without user",
         [](ZugMailForm& x) {
             x.certKind = 2;
             snprintf(x.popServer, sizeof x.popServer, "pop.example.com");
             x.popPort = 110;
             snprintf(x.passwd, sizeof x.passwd, "p");
         },
         -200, 0, "Pop3UID", ZUG_REFUSED_EMPTY},
        {"AUTH kind 5",
         [](ZugMailForm& x) {
             x.certKind = 3;
             x.authKind = 5;
             snprintf(x.user, sizeof x.user, "u");
             snprintf(x.passwd, sizeof x.passwd, "p");
         },
         -200, 0, "AuthType", ZUG_REFUSED_RANGE},
        {"AUTH kind 4",
         [](ZugMailForm& x) {
             x.certKind = 3;
             x.authKind = 4;
             snprintf(x.user, sizeof x.user, "u");
             snprintf(x.passwd, sizeof x.passwd, "p");
         },
         0, 0, nullptr, ZUG_REFUSED_NONE},
        {"certification kind 4", [](ZugMailForm& x) { x.certKind = 4; }, -200, 0, "SmtpCert", ZUG_REFUSED_RANGE},
    };
    for (const Case& c : cases) {
        ZugMailForm x = goodMail();
        c.change(x);
        EXPECT_EQ(PRMCheck_maildata(0, &x), c.full) << c.what;
        EXPECT_STREQ(PRMCheck_refusal().field, c.field) << c.what;
        EXPECT_EQ(PRMCheck_refusal().reason, c.reason) << c.what;
        EXPECT_EQ(PRMCheck_maildata(2, &x), c.shortForm) << c.what;
        // The short form checks the first rows only: the same field or none.
        EXPECT_STREQ(PRMCheck_refusal().field, c.shortForm == 0 ? nullptr : c.field) << c.what;
    }
    ZugInternetForm in {};
    in.mail = goodMail();
    in.proxyPort = 0;     // a proxy port of 0 passes
    EXPECT_EQ(PRMCheck_internetdata(&in), 0);
    snprintf(in.proxy, sizeof in.proxy, "proxy host");
    EXPECT_EQ(PRMCheck_internetdata(&in), -200);

    struct Split {
        int mode, size, rc;
    } splits[] = {{0, 0, 0}, {1, 9, -200}, {1, 10, 0}, {1, 100, 0}, {1, 101, -200},
                  {2, 63, -200}, {2, 64, 0}, {2, 512, 0}, {2, 513, -200}, {3, 64, -200}};
    for (const Split& s : splits)
        EXPECT_EQ(PRMCheck_envdata(1, &m, s.mode, s.size), s.rc) << s.mode << "/" << s.size;
    EXPECT_EQ(PRMCheck_envdata(0, &in, 0, 0), -200);
    EXPECT_EQ(PRMCheck_envdata(3, &m, 0, 0), -200);
}

TEST_F(WebCheckTest, ConnectionDetailAndRequest)
{
    ZugCntDetailForm d {};
    d.mailTimeout = 60;
    d.mailRetry = 0;
    d.mailRetryTerm = 1;
    d.mail = goodMail();
    struct Case {
        const char* what;
        void (*change)(ZugCntDetailForm&);
        uint32_t formMode, state;
        int rc;
    } cases[] = {
        {"plain", [](ZugCntDetailForm&) {}, 0, 32, 0},
        {"state 64", [](ZugCntDetailForm&) {}, 0, 64, -200},
        {"state both stopped", [](ZugCntDetailForm&) {}, 0, 0x30000, 0},
        {"time-out 59", [](ZugCntDetailForm& x) { x.mailTimeout = 59; }, 0, 32, -200},
        {"retries 100", [](ZugCntDetailForm& x) { x.mailRetry = 100; }, 0, 32, -200},
        {"retry term 601", [](ZugCntDetailForm& x) { x.mailRetryTerm = 601; }, 0, 32, -200},
        {"POP wait 30001 with POP before SMTP",
         [](ZugCntDetailForm& x) {
             x.mail.certKind = 2;
             snprintf(x.mail.popServer, sizeof x.mail.popServer, "pop");
             x.mail.popPort = 110;
             snprintf(x.mail.user, sizeof x.mail.user, "u");
             snprintf(x.mail.passwd, sizeof x.mail.passwd, "p");
             x.popTimeout = 60;
             x.popWait = 30001;
         },
         1, 32, -200},
        {"POP wait ignored without POP before SMTP", [](ZugCntDetailForm& x) { x.popWait = 30001; }, 0, 32, 0},
        {"form mode 2 takes the short mail form", [](ZugCntDetailForm& x) { x.mail.port = 0; }, 2, 32, 0},
        {"form mode 2 split size", [](ZugCntDetailForm& x) { x.mail.splitMode = 1; x.mail.splitSize = 5; }, 2, 32,
         -200},
    };
    for (const Case& c : cases) {
        ZugCntDetailForm x = d;
        c.change(x);
        EXPECT_EQ(PRMCheck_cntDetail(&x, c.formMode, c.state), c.rc) << c.what;
    }

    struct Req {
        int kind, flagA, flagB;
        const char *code, *a, *b;
        int rc;
    } reqs[] = {
        {1, 1, 0, "A1", "a@b.c", "", 0},       {1, 0, 0, "A1", "a@b.c", "a@b.c", -200},
        {1, 1, 0, "A1", "", "junk", 0},        {1, 0, 1, "A1", "junk", "a@b.c", 0},
        {1, 0, 1, "A1", "", "", -200},         {8, 1, 0, "A1", "", "", -200},
        {1, 1, 0, "A-1", "", "", -200},        {1, 1, 0, "", "", "", -200},
        {1, 1, 1, "A1", "bad", "a@b.c", -200},
    };
    for (const Req& r : reqs) {
        ZugConnectForm f {};
        f.flagA = r.flagA;
        f.flagB = r.flagB;
        snprintf(f.code, sizeof f.code, "%s", r.code);
        snprintf(f.addrA, sizeof f.addrA, "%s", r.a);
        snprintf(f.addrB, sizeof f.addrB, "%s", r.b);
        EXPECT_EQ(PRMCheck_connect(r.kind, &f), r.rc) << r.kind << r.flagA << r.flagB << r.code << r.a << r.b;
    }
}

TEST_F(WebCheckTest, SchedulesStopNoticesAndFlags)
{
    struct Sched {
        int h1, m1, h2, m2, rc;
    } scheds[] = {{23, 59, -1, 99, 0}, {24, 0, -1, 0, -200}, {0, 60, -1, 0, -200}, {0, 0, 23, 59, 0},
                  {0, 0, 23, 60, -200}, {0, 0, -2, 0, -200}};
    for (const Sched& s : scheds)
        EXPECT_EQ(PRMCheck_schedule(s.h1, s.m1, s.h2, s.m2), s.rc) << s.h1 << ":" << s.m1 << " " << s.h2;

    const time_t now = time(nullptr);
    struct tm lt {};
    localtime_r(&now, &lt);
    const int year = lt.tm_year + 1900;
    // A leap year this year or next, and a century year that is not one.
    const int leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? year : year + 1;
    const bool nextLeap = (leap % 4 == 0 && leap % 100 != 0) || leap % 400 == 0;
    struct Stop {
        int kind, year;
        const char *month, *day, *hour;
        int rc;
    } stops[] = {
        {1, year, "12", "31", "23", 0},   {2, year + 1, "1", "1", "0", 0},  {3, year, "1", "1", "0", -200},
        {1, year - 1, "1", "1", "0", -200}, {1, year + 2, "1", "1", "0", -200}, {1, year, "13", "1", "0", -200},
        {1, year, "4", "31", "0", -200},  {1, year, "4", "30", "24", -200}, {1, year, "0", "1", "0", -200},
        {1, leap, "2", "29", "0", nextLeap ? 0 : -200}, {1, 2100, "2", "29", "0", -200},
    };
    for (const Stop& s : stops) {
        ZugStopNoticeForm n {};
        n.kind = s.kind;
        snprintf(n.year, sizeof n.year, "%d", s.year);
        snprintf(n.month, sizeof n.month, "%s", s.month);
        snprintf(n.day, sizeof n.day, "%s", s.day);
        snprintf(n.hour, sizeof n.hour, "%s", s.hour);
        EXPECT_EQ(PRMCheck_notifyStop(&n), s.rc) << s.year << "-" << s.month << "-" << s.day << " " << s.hour;
    }
    EXPECT_EQ(PRMCheck_chgDevName(1), 0);
    EXPECT_EQ(PRMCheck_chgDevName(2), -200);
    EXPECT_EQ(PRMCheck_chgLang(0, 3), 0);
    EXPECT_EQ(PRMCheck_chgLang(1, 0), -200);
    EXPECT_EQ(PRMCheck_chgLang(2, 1), -200);

    root_.writeFile("/opt/QZKPrlib/etc/zuschto2.1st", "[CENTER]\nK1,\"East\"\n[ADDRESS]\nx@e.com\n");
    EXPECT_EQ(PRMCheck_center("East"), 0);
    EXPECT_EQ(PRMCheck_center("West"), -200);
}

TEST_F(WebCheckTest, CustomerFormByLanguageAndMode)
{
    // A refusal names the form parameter of the field and the rule it broke.
    struct Case {
        const char* what;
        int lang, mode;
        void (*change)(ZugCustomerForm&);
        int rc;
        const char* field;
        int reason;
    } cases[] = {
        {"English", 1, 0, [](ZugCustomerForm&) {}, 0, nullptr, ZUG_REFUSED_NONE},
        {"English without kana", 1, 0, [](ZugCustomerForm& f) { f.companyKana[0] = f.adminKana[0] = 0; }, 0, nullptr,
         ZUG_REFUSED_NONE},
        {"English full-width company", 1, 0, [](ZugCustomerForm& f) { snprintf(f.company, 8, "%s", kKanji.c_str()); },
         -200, "Comp", ZUG_REFUSED_CHARS},
        {"English postal code with blank", 1, 0, [](ZugCustomerForm& f) { snprintf(f.postNo, 16, "AB1 2CD"); }, 0,
         nullptr, ZUG_REFUSED_NONE},
        {"English no mail", 1, 0, [](ZugCustomerForm& f) { f.email[0] = 0; }, -200, "Email", ZUG_REFUSED_EMPTY},
        {"country lower case", 1, 0, [](ZugCustomerForm& f) { snprintf(f.country, 8, "jp"); }, -200, "Country",
         ZUG_REFUSED_CHARS},
        {"country 99", 1, 0, [](ZugCustomerForm& f) { snprintf(f.country, 8, "99"); }, 0, nullptr, ZUG_REFUSED_NONE},
        {"telephone letters", 1, 0, [](ZugCustomerForm& f) { snprintf(f.tel, 16, "12a"); }, -200, "Tel",
         ZUG_REFUSED_CHARS},
        {"engineer mail with two at signs", 1, 0, [](ZugCustomerForm& f) { snprintf(f.ceEmail, 16, "a@b@c"); }, -200,
         "CEEmail", ZUG_REFUSED_CHARS},
        {"Japanese full-width", 0, 1, [](ZugCustomerForm&) {}, 0, nullptr, ZUG_REFUSED_NONE},
        {"Japanese without kana", 0, 1, [](ZugCustomerForm& f) { f.adminKana[0] = 0; }, -200, "AdminKana",
         ZUG_REFUSED_EMPTY},
        {"Japanese kanji as kana", 0, 1, [](ZugCustomerForm& f) { snprintf(f.adminKana, 8, "%s", kKanji.c_str()); },
         -200, "AdminKana", ZUG_REFUSED_CHARS},
        {"Japanese ASCII name, full-width mode", 0, 1, [](ZugCustomerForm& f) { snprintf(f.company, 8, "ABC"); },
         -200, "Comp", ZUG_REFUSED_CHARS},
        {"Japanese ASCII name, mode 0", 0, 0, [](ZugCustomerForm& f) { snprintf(f.company, 8, "ABC"); }, 0, nullptr,
         ZUG_REFUSED_NONE},
        {"Japanese postal code", 0, 0, [](ZugCustomerForm& f) { snprintf(f.postNo, 16, "123-4567"); }, 0, nullptr,
         ZUG_REFUSED_NONE},
        {"Japanese postal code blank", 0, 0, [](ZugCustomerForm& f) { snprintf(f.postNo, 16, "123 4567"); }, -200,
         "PostNo", ZUG_REFUSED_CHARS},
        {"Japanese name of full-width spaces only", 0, 1,
         [](ZugCustomerForm& f) { snprintf(f.company, 16, "%s", (kSp + kSp).c_str()); }, -200, "Comp",
         ZUG_REFUSED_EMPTY},
    };
    for (const Case& c : cases) {
        ZugCustomerForm f = goodCustomer(c.lang != 0);
        c.change(f);
        EXPECT_EQ(PRMCheck_custdata(&f, c.lang, c.mode), c.rc) << c.what;
        const ZugRefusal r = PRMCheck_refusal();
        EXPECT_EQ(r.reason, c.reason) << c.what;
        EXPECT_STREQ(r.field, c.field) << c.what;
    }
    // Trimming changes the record also when the check refuses it.
    ZugCustomerForm f = goodCustomer(true);
    snprintf(f.company, sizeof f.company, "  Example  ");
    snprintf(f.tel, sizeof f.tel, " 1 ");
    f.email[0] = 0;
    EXPECT_EQ(PRMCheck_custdata(&f, 1, 0), -200);
    EXPECT_STREQ(f.company, "Example");
    EXPECT_STREQ(f.tel, " 1 ");    // not a trimmed field

    struct Full {
        std::string in, out;
    } fulls[] = {{kSp + kKanji + kSp + kSp, kKanji}, {kSp + kSp, ""}, {kKanji, kKanji}, {"a" + kSp, "a" + kSp},
                 {kKanji + kSp + kKanji, kKanji + kSp + kKanji}, {"", ""}};
    for (const Full& x : fulls) {
        char buf[32];
        snprintf(buf, sizeof buf, "%s", x.in.c_str());
        PRMCheck_DeleteSpaceFullwidth(buf);
        EXPECT_EQ(std::string(buf), x.out);
    }
}

TEST_F(WebCheckTest, EnvironmentBackupIsRewrittenOrDeleted)
{
    const std::string p = "/var/tmp/up/zu_bkenv.def";
    struct Case {
        const char* what;
        bool english;
        std::string text;
        int rc;
        const char* after;   // null: deleted
    } cases[] = {
        {"known key kept, others dropped", false, "[Common]\nMailPort=25\nUnknown=1\nFoo\n", 0, "MailPort=25\n"},
        {"table order, later line wins", false, "MailRetry=3\nMailPort=25\nMailPort= 587\n", 0,
         "MailPort=587\nMailRetry=3\n"},
        {"split size 0 passes and stays 0", false, "MailPartial=0\n", 0, "MailPartial=0\n"},
        {"split size 5 deleted", false, "MailPartial=5\n", -200, nullptr},
        {"too long", false, "MailPort=123456\n", -200, nullptr},
        {"out of range", false, "MailTimeout=59\n", -200, nullptr},
        {"character code 1 in Japanese", false, "CharacterCode=1\n", 0, "CharacterCode=1\n"},
        {"character code 16 in Japanese", false, "CharacterCode=16\n", -200, nullptr},
        {"character code 16 in English", true, "CharacterCode=16\n", 0, "CharacterCode=16\n"},
        {"character code 1 in English", true, "CharacterCode=1\n", -200, nullptr},
        {"IPv6 server", false, "MailSvr=2001:db8::1\n", 0, "MailSvr=2001:db8::1\n"},
        {"bad sender", false, "MailFrom=nobody\n", -200, nullptr},
        {"empty value skipped", false, "MailPort=\nOpeModel=1\n", 0, "OpeModel=1\n"},
        {"empty file", false, "", -200, nullptr},
        {"value cut by a NUL byte", false, std::string("MailPort=\t\0\0x\nMailRetry=3\0z\n", 28), 0, "MailRetry=3\n"},
    };
    for (const Case& c : cases) {
        if (c.english) {
            english();
        }
        root_.writeFile(p, c.text);
        EXPECT_EQ(inChild([&] { return PRMCheck_envfile(p.c_str()) == c.rc ? 0 : 1; }), 0) << c.what;
        if (c.after) {
            EXPECT_EQ(root_.readFile(p), c.after) << c.what;
        } else {
            EXPECT_FALSE(root_.exists(p)) << c.what;
        }
        if (c.english) {
            ASSERT_EQ(Change_LangLink(0), 0);
        }
    }
    // Passwords stay, owner-only.
    root_.writeFile(p, "Pop3Passwd=secret\nPop3UID=me\n");
    ::chmod(root_.path(p).c_str(), 0644);
    EXPECT_EQ(PRMCheck_envfile(p.c_str()), 0);
    EXPECT_EQ(root_.readFile(p), "Pop3UID=me\nPop3Passwd=secret\n");
    EXPECT_EQ(mode(p), 0600);
    // Wrong names and things other than regular files are deleted at once.
    for (const std::string& bad : {p + ".txt", std::string("/var/tmp/up/zu_bkcus.def")}) {
        root_.writeFile(bad, "MailPort=25\n");
        EXPECT_EQ(PRMCheck_envfile(bad.c_str()), -200);
        EXPECT_FALSE(root_.exists(bad)) << bad;
    }
    root_.writeFile("/var/tmp/up/target", "MailPort=25\n");
    ::unlink(root_.path(p).c_str());
    ASSERT_EQ(::symlink(root_.path("/var/tmp/up/target").c_str(), root_.path(p).c_str()), 0);
    EXPECT_EQ(PRMCheck_envfile(p.c_str()), -200);
    EXPECT_EQ(root_.readFile("/var/tmp/up/target"), "MailPort=25\n");
    // An unknown language leaves the upload as it is.
    root_.writeFile(p, "MailPort=25\n");
    ::unlink(root_.path(ZUG_DEFLINK).c_str());
    EXPECT_EQ(PRMCheck_envfile(p.c_str()), -200);
    EXPECT_EQ(root_.readFile(p), "MailPort=25\n");
}

TEST_F(WebCheckTest, CustomerBackupIsTrimmedAndChecked)
{
    const std::string p = "/var/tmp/up/zu_bkcus.def";
    struct Case {
        const char* what;
        bool english;
        std::string text;
        int rc;
        std::string after;   // empty: deleted
    } cases[] = {
        {"full-width spaces trimmed", false, "Com=" + kSp + kKanji + kSp + "\nSSv=1\nZzz=1\n", 0,
         "Com=" + kKanji + "\nSSv=1\n"},
        {"61 characters", false, "Com=" + std::string(61, 'A') + "\n", -200, ""},
        {"kana", false, "CoK=" + kKana + "\nAdK=" + kKana + "\n", 0, "CoK=" + kKana + "\nAdK=" + kKana + "\n"},
        {"kanji as kana", false, "CoK=" + kKanji + "\n", -200, ""},
        {"flag 2", false, "RSr=2\n", -200, ""},
        {"Japanese postal code", false, "PCd=123-4567\n", 0, "PCd=123-4567\n"},
        {"English blanks trimmed", true, "Com=  Example Ltd \nPCd= AB1 2CD  \nSDt=2026/12\n", 0,
         "Com=Example Ltd\nPCd=AB1 2CD\nSDt=2026/12\n"},
        {"English has no kana keys", true, "CoK=" + kKana + "\nNoC=J9\n", 0, "NoC=J9\n"},
        {"English full-width", true, "Com=" + kKanji + "\n", -200, ""},
        {"English room exceeded", true, "Com=" + std::string(370, 'A') + "\n", -200, ""},
    };
    for (const Case& c : cases) {
        if (c.english) {
            english();
        }
        root_.writeFile(p, c.text);
        EXPECT_EQ(PRMCheck_custfile(p.c_str()), c.rc) << c.what;
        if (!c.after.empty()) {
            EXPECT_EQ(root_.readFile(p), c.after) << c.what;
        } else {
            EXPECT_FALSE(root_.exists(p)) << c.what;
        }
        if (c.english) {
            ASSERT_EQ(Change_LangLink(0), 0);
        }
    }
}

TEST_F(WebCheckTest, ImportAndAutomaticRegistrationRequests)
{
    const std::string env = "/var/tmp/up/zu_bkenv.def", cust = "/var/tmp/up/zu_bkcus.def";
    auto upload = [&] {
        root_.writeFile(env, "MailPort=25\n");
        root_.writeFile(cust, "Tel=03-1234\n");
    };
    upload();
    EXPECT_EQ(PRMCheck_import(env.c_str(), cust.c_str(), 2, 0), -200);   // neither file touched
    EXPECT_EQ(root_.readFile(env), "MailPort=25\n");
    EXPECT_EQ(PRMCheck_import(env.c_str(), cust.c_str(), 1, 2), -200);
    EXPECT_EQ(PRMCheck_import("", "", 0, 7), 0);
    EXPECT_EQ(PRMCheck_import(nullptr, nullptr, 1, 1), 0);
    EXPECT_EQ(PRMCheck_import(env.c_str(), cust.c_str(), 1, 0), 0);
    root_.writeFile(env, "MailPort=0x19\n");
    EXPECT_EQ(PRMCheck_import(env.c_str(), cust.c_str(), 0, 0), -200);
    EXPECT_FALSE(root_.exists(env));

    ZugConnectForm req {};
    req.flagA = 1;
    snprintf(req.code, sizeof req.code, "A1");
    upload();
    EXPECT_EQ(PRMCheck_autoregist(1, &req, env.c_str(), cust.c_str(), 1), 0);
    EXPECT_EQ(PRMCheck_autoregist(1, &req, env.c_str(), cust.c_str(), 2), -200);
    upload();
    EXPECT_EQ(PRMCheck_autoregist(9, &req, env.c_str(), cust.c_str(), 0), -200);   // later checks not run
    EXPECT_EQ(root_.readFile(cust), "Tel=03-1234\n");
    root_.writeFile(cust, "Tel=abc\n");
    EXPECT_EQ(PRMCheck_autoregist(1, &req, env.c_str(), cust.c_str(), 0), -200);
    EXPECT_FALSE(root_.exists(cust));
    EXPECT_EQ(root_.readFile(env), "MailPort=25\n");
}
