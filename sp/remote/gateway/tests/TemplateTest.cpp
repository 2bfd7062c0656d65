// Page templates, page categories, the error window's links and the agent
// message texts, as tables of cases.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "GatewayTestSupport.h"
#include "PageCapture.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugWebCheck.h"
#include "remote/gateway/ZugWebGui.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug::test;

namespace {

// Each case writes its template to this one name and hands the same absolute name to TplMain. The
// file helper takes the name relative to the test's root, so what the test writes and what the
// page code reads are the same file.
const char* const kTpl = "/opt/zumra/zumra_def/deffile/template/T.tpl";
const char* const kMachineFile = "/opt/QZKPrlib/etc/ZUG_MachineID.def";
// Tests that need a machine with an identifier write this into the machine file and pass it to
// ZUG_SetConnect. The customer file's section name is built from it too, so all three must use the
// same text.
const char* const kMachineId = "SPARMCHASSIS01FACT00000001CBSN0000000001";

// A request parameter text that names a definition file, and one that
// tries to leave a quoted attribute.
const char* const kHostileParams =
    "x=%25FILE%3A%2Fopt%2Ftpl%2FT.def%3ALoop%3AThree%25&q=%27%22%3E%3Cimg+src%3Dx+onerror%3Dalert(1)%3E";

class TemplateTest : public sp::test::RootedTest {
protected:
    // Sets up the state that all page tests share: definition files under root_, and the globals
    // CGI_Buf, cgi_prm and cgi_prm_buf, which the page code reads. A test that needs other values
    // overwrites them after this has run.
    void SetUp() override
    {
        // Has to come first, so that the files written below are what the tests see even if the
        // installed data uses the same names.
        installGatewayData(root_);
        root_.writeFile("/opt/tpl/T.def", "[Loop]\nThree=3\nZero=0\nWord=abc\n"
                                          "[Main_]\nTitle=plain\n[Main_NoEndSmtp]\nTitle=no-end-smtp\n"
                                          "[Val]\nSlot=<%CGI:3%>\nPrm=%PRM:x%\n");
        // No machine identifier: the category is NoEndSmtp without a request.
        root_.writeFile(kMachineFile, "[DevEnv]\nMachineID=\n");
        for (int i = 0; i < 4; ++i)
            CGI_Buf[i] = nullptr;
        // Slots 1 and 2 hold text that is itself a tag. A page that shows it unchanged proves that
        // slot values are not expanded a second time; slot 3 is the ordinary value.
        slots_[1] = "%PRM:x%";
        slots_[2] = "%FILE:/opt/tpl/T.def:Loop:Three%";
        slots_[3] = "three";
        // CGI_Buf keeps bare pointers into slots_, so those strings must neither change nor go
        // away while a page is being built.
        for (int i = 1; i < 4; ++i)
            CGI_Buf[i] = slots_[i].data();
        // cgi_prm points at this buffer, so a test can change the request just by rewriting the
        // buffer, without setting the pointer again.
        snprintf(cgi_prm_buf, sizeof cgi_prm_buf, "%s", kHostileParams);
        cgi_prm = cgi_prm_buf;
    }
    // The globals outlive the fixture, while slots_ is destroyed with it. Clearing the pointers
    // keeps the next test from reading freed strings or this test's request.
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i)
            CGI_Buf[i] = nullptr;
        cgi_prm = nullptr;
    }
    // Replaces the template and captures what TplMain writes along with its return code. One test
    // can call it repeatedly, because each call overwrites the previous template.
    Page run(const std::string& text)
    {
        root_.writeFile(kTpl, text);
        return capturePage(root_, [] { return TplMain(kTpl); });
    }
    // Storage behind CGI_Buf[1] to CGI_Buf[3]. Element 0 stays unused so that the index equals the
    // slot number in a tag.
    std::string slots_[4];
};

std::string repeat(const std::string& line, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += line;
    return s;
}

TEST_F(TemplateTest, ExpandsTagsLoopsAndLinesByTheTable)
{
    // The key Three holds 3, so the body after this line is repeated three times. The line feed
    // belongs to the string because the tag stands on a line of its own, and that line leaves
    // nothing in the output.
    const std::string loop3 = "%LOOP:/opt/tpl/T.def:Loop:Three%\n";
    // For rows with rc 0, body is the exact text expected after the header. For the others body is
    // left empty, because the whole output is checked instead.
    struct Case {
        const char* what;
        std::string tpl;
        int rc;
        std::string body;
    } cases[] = {
        {"trailing blanks go, each line ends in LF", "a  \n\tb\t \n", 0, "a\n\tb\n"},
        {"a loop of 3 with its index", loop3 + "r%LOOPCNT%\n%LOOPEND%\n", 0, "r1\nr2\nr3\n"},
        {"a count of 0", "  %LOOP:/opt/tpl/T.def:Loop:Zero%\nx\n%LOOPEND%\nend\n", 0, "end\n"},
        {"a count that is no number", "%LOOP:/opt/tpl/T.def:Loop:Word%\nx\n%LOOPEND%\nend\n", 0, "end\n"},
        {"a second loop before the end", loop3 + loop3 + "%LOOPEND%\n", -200, ""},
        {"two loop tags in a line",
         "%LOOP:/opt/tpl/T.def:Loop:Three% %LOOP:/opt/tpl/T.def:Loop:Three%\n", -200, ""},
        {"a loop left open is dropped", "a\n" + loop3 + "x\n", 0, "a\n"},
        {"a loop end outside a loop is text", "%LOOPEND% stays\n", 0, "%LOOPEND% stays\n"},
        {"a null slot is empty", "[%CGI:9%]\n", 0, "[]\n"},
        {"the loop index completes a slot tag; slot values are not scanned again",
         loop3 + "<%CGI:%LOOPCNT%%>\n%LOOPEND%\n", 0, "<%PRM:x%>\n<%FILE:/opt/tpl/T.def:Loop:Three%>\n<three>\n"},
        {"a section ending in _ gets the category", "%FILE:/opt/tpl/T.def:Main_:Title%\n", 0, "no-end-smtp\n"},
        {"slot tags in a definition value", "%FILE:/opt/tpl/T.def:Val:Slot%\n", 0, "<three>\n"},
        {"parameter tags in a definition value stay text", "%FILE:/opt/tpl/T.def:Val:Prm%\n", 0, "%PRM:x%\n"},
        {"a parameter naming a definition file is text", "%PRM:x%\n", 0, "%FILE:/opt/tpl/T.def:Loop:Three%\n"},
        {"a parameter cannot leave a quoted attribute", "<input value='%PRM:q%'>\n", 0,
         "<input value='&#39;&#34;&#62;&#60;img&nbsp;src=x&nbsp;onerror=alert(1)&#62;'>\n"},
        {"a missing parameter is empty", "[%PRM:none%]\n", 0, "[]\n"},
        {"a lone percent sign", "100% sure\n", 0, "100% sure\n"},
        {"a tag without its closing sign", "x %CGI:3\n", -200, ""},
        {"a slot tag with two colons", "%CGI:3:4%\n", -200, ""},
        {"a missing section", "%FILE:/opt/tpl/T.def:Nope:Title%\n", -200, ""},
        {"a body of 1024 lines", loop3 + repeat("l\n", 1024) + "%LOOPEND%\n", 0, repeat("l\n", 3072)},
        {"a body of 1025 lines", loop3 + repeat("l\n", 1025) + "%LOOPEND%\n", -204, ""},
    };
    for (const Case& c : cases) {
        const Page p = run(c.tpl);
        EXPECT_EQ(p.rc, c.rc) << c.what;
        if (c.rc == 0) {
            EXPECT_EQ(p.body(), c.body) << c.what;
        } else {
            // text includes the header, so this also proves that no header goes out before an
            // error is found; the page has to be completely built before its first byte is
            // written.
            EXPECT_EQ(p.text, "") << c.what << ": nothing is written on failure";
        }
    }
}

TEST_F(TemplateTest, WritesTheHeaderWithTheExactLengthAndTheScriptDates)
{
    // Slot 200 is not set by the fixture. The page code fills it with the modification time of
    // check_data.js, which is read back below for comparison.
    const Page p = run("<p>%CGI:200%</p>\n");
    ASSERT_EQ(p.rc, 0);
    struct stat st {};
    ASSERT_EQ(::stat(root_.path("/opt/zumra/gui/cgi_bin/check_data.js").c_str(), &st), 0);
    const std::string body = "<p>" + std::to_string(st.st_mtime) + "</p>\n";
    // The length counts the body only, including its last line feed and not the blank line before
    // it. With a ten-digit time that is 3 + 10 + 5 = 18 bytes.
    EXPECT_EQ(p.text, "Content-type: text/html\nExpires: 0\nPragma: no-cache\nCache-Control: no-store\n"
                      "Content-length: " + std::to_string(body.size()) + "\n\n" + body);
    // A script file only in its compressed form; then none at all.
    ::rename(root_.path("/opt/zumra/gui/cgi_bin/next_win.js").c_str(),
             root_.path("/opt/zumra/gui/cgi_bin/next_win.js.gz").c_str());
    // This template has no slot tag, yet it depends on the script files: a compressed copy is
    // enough, but with neither form present the page fails. The rename must come before the unlink
    // for both states to be seen.
    EXPECT_EQ(run("x\n").rc, 0);
    ::unlink(root_.path("/opt/zumra/gui/cgi_bin/next_win.js.gz").c_str());
    EXPECT_EQ(run("x\n").rc, -200);
    // Error 2 is ENOENT. The log names the plain script file, not its compressed form.
    EXPECT_FALSE(logWith("stat(/opt/zumra/gui/cgi_bin/next_win.js) error(2)\n").empty());
}

// An empty parameter text and a null pointer count as the same thing here. This differs from an
// unknown name among existing parameters, which gives an empty value and rc 0. The last run shows
// that it is the tag that fails, not the lack of parameters.
TEST_F(TemplateTest, ParameterTagsWithoutAnyRequestParametersFailThePage)
{
    cgi_prm_buf[0] = '\0';
    EXPECT_EQ(run("%PRM:x%\n").rc, -200);
    cgi_prm = nullptr;
    EXPECT_EQ(run("%PRM:x%\n").rc, -200);
    EXPECT_EQ(run("no tag\n").rc, 0);
}

TEST_F(TemplateTest, PageCategoryFollowsStateAndConnection)
{
    // Replaces the empty identifier from SetUp, with which the category would be NoEndSmtp
    // whatever the state and connection are.
    root_.writeFile(kMachineFile, std::string("[DevEnv]\nMachineID=") + kMachineId + "\n");
    Daemon status(peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
    // The state picks the first part of the name and the connection the ending: 0, 2 and 3 give
    // Int, while 1, 4 and 5 give Smtp. State 0x30000 has both the 0x10000 and 0x20000 bits set and
    // yields Stp, so the higher bit wins. State 64 belongs to no category and must fail.
    struct Case {
        uint32_t state;
        int connect;
        const char* category;
    } cases[] = {
        {8, 0, "NoEndInt"},      {16, 1, "NoEndSmtp"},  {32, 2, "NrmlInt"},   {32, 4, "NrmlSmtp"},
        {0x10000, 3, "MntInt"},  {0x10000, 5, "MntSmtp"}, {0x20000, 0, "StpInt"}, {0x30000, 1, "StpSmtp"},
        {64, 1, nullptr},
    };
    for (const Case& c : cases) {
        setDeviceState(root_, c.state);
        ASSERT_EQ(ZUG_SetConnect(kMachineId, static_cast<uint32_t>(c.connect)), 0);
        char out[16] = {0};
        const int rc = GetCtgryName(out);
        if (c.category) {
            EXPECT_EQ(rc, 0) << c.state;
            EXPECT_STREQ(out, c.category) << c.state << " " << c.connect;
        } else {
            EXPECT_EQ(rc, -200) << c.state;
        }
    }
}

class ErrWinTest : public TemplateTest {
protected:
    // Cuts the back link out of the page, up to its closing quote. The text returned in place of a
    // link makes a failed comparison readable and lets the deletion test check that a page was
    // shown at all.
    std::string link(const Page& p)
    {
        const std::string mark = "id=\"back\" href=\"";
        const size_t at = p.text.find(mark);
        if (at == std::string::npos)
            return "NO PAGE";
        const size_t b = at + mark.size();
        return p.text.substr(b, p.text.find('"', b) - b);
    }
    // Returns the raw, still escaped text up to the next opening angle bracket. A value that
    // contains a line break tag is therefore cut at the break.
    std::string field(const Page& p, const std::string& id)
    {
        const std::string mark = "id=\"" + id + "\">";
        const size_t at = p.text.find(mark);
        if (at == std::string::npos)
            return "NO FIELD";
        const size_t b = at + mark.size();
        return p.text.substr(b, p.text.find('<', b) - b);
    }
    // Opens the error window with one message parameter, "7", which takes the place of $1 in a
    // message text. key and addr end up as LoginKey and ChgAddrFlag in those links that carry
    // them.
    Page show(int kind, int key, int addr, const char* msgKey = "ZUG_0150")
    {
        return capturePage(root_, [&] {
            char p1[] = "7";
            char* params[1] = {p1};
            return DispErrMsg(msgKey, params, 1, kind, "ErrWinTest", key, addr);
        });
    }
};

TEST_F(ErrWinTest, ReturnLinksOfEachKind)
{
    root_.writeFile(kMachineFile, std::string("[DevEnv]\nMachineID=") + kMachineId + "\n");
    ASSERT_EQ(ZUG_SetConnect(kMachineId, 1), 0);
    cgi_prm_buf[0] = '\0';
    // Kind 5 copies BackFlag from the request: absent gives an empty value, Menu_Stp is passed on,
    // and Other makes the window fail. Kind 2 needs the customer fields in the request, and its
    // link carries neither key nor address flag. A null link marks a row that must fail.
    struct Case {
        int kind, key, addr;
        const char* params;
        int rc;
        const char* link;
        const char* shownKind;
    } cases[] = {
        {6, 3, 1, "", 0, "ZUG_Frame.cgi?WinName=Restore&amp;LoginKey=3&amp;ChgAddrFlag=1", "6"},
        {-1, 7, 0, "", 0, "ZUG_Main.cgi?&amp;LoginKey=7&amp;ChgAddrFlag=0", "-1"},
        {-2, 4, 0, "", 0, "ZUG_Frame.cgi?WinName=CEInit&amp;CEFlag=1&amp;InitFlag=CE&amp;LoginKey=4&amp;ChgAddrFlag=0", "-2"},
        {-5, 4, 0, "", 0, "&amp;LoginKey=4&amp;ChgAddrFlag=0", "-5"},
        {0, 4, 1, "", 0, "ChgAddrFlag=1", "0"},
        {99, 4, 0, "", 0, "ChgAddrFlag=0", "99"},
        {5, 2, 0, "", 0, "ZUG_Frame.cgi?WinName=EnvMail&amp;BackFlag=&amp;LoginKey=2&amp;ChgAddrFlag=0", "5"},
        {5, 2, 0, "BackFlag=Menu_Stp", 0,
         "ZUG_Frame.cgi?WinName=EnvMail&amp;BackFlag=Menu_Stp&amp;LoginKey=2&amp;ChgAddrFlag=0", "5"},
        {5, 2, 0, "BackFlag=Other", -200, nullptr, nullptr},
        {2, 8, 1, "Comp=A&Dvsn=&Addres=B&Buil=&AdminName=C&Email=a%40b.c&PostNo=&Tel=1&Fax=&Uniq=&Country=JP&"
                  "Place=&BuilName=&CEEmail=&RgstFlag=Up", 0, "ZUG_Frame.cgi", "2"},
    };
    for (const Case& c : cases) {
        snprintf(cgi_prm_buf, sizeof cgi_prm_buf, "%s", c.params);
        const Page p = show(c.kind, c.key, c.addr);
        EXPECT_EQ(p.rc, c.rc) << c.kind << " " << c.params;
        // A failed window writes nothing, so there is no link or kind to look at, and the null
        // pointers of that row must not reach the comparisons below.
        if (!c.link) {
            EXPECT_EQ(p.text, "") << c.kind;
            continue;
        }
        // The page shows the link HTML-escaped by the browser's rules.
        std::string l = link(p);
        // The table writes ampersands as entities, and this turns each back into a plain one
        // before comparing. The first row is thus compared as
        // ZUG_Frame.cgi?WinName=Restore&LoginKey=3&ChgAddrFlag=1.
        EXPECT_EQ(l, [&] {
            std::string s = c.link;
            for (size_t at; (at = s.find("&amp;")) != std::string::npos;)
                s.replace(at, 5, "&");
            return s;
        }()) << c.kind;
        EXPECT_EQ(field(p, "kind"), c.shownKind) << c.kind;
    }
    // WinFlag 1 makes kind 99 a 98.
    setDefValue(root_, ZUG_LOGIN_DEF, "Login", "WinFlag", "1");
    EXPECT_EQ(field(show(99, 4, 0), "kind"), "98");
    // No login needed and no key: back to the login page, no connection asked.
    setDefValue(root_, ZUG_LOGIN_DEF, "Login", "LoginFlag", "0");
    // Key 0 is what matters here: the kind 5 rows above use key 2 and lead to the EnvMail window.
    // WinFlag is still 1 from the step before.
    EXPECT_EQ(link(show(5, 0, 0)), "ZUG_LoginMain.cgi?ChgAddrFlag=0");
}

// The window deletes the customer's personal data after every kind but the
// customer form's (2) and the main window's (-1), and only when the
// connection file asks for it.
TEST_F(ErrWinTest, PersonalDataDeletionByKind)
{
    const char* const customerDef = "/opt/QZKPrlib/etc/ZUG_Customer.def";
    root_.writeFile(kMachineFile, std::string("[DevEnv]\nMachineID=") + kMachineId + "\n");
    ASSERT_EQ(ZUG_SetConnect(kMachineId, 1), 0);
    // Sent for kind 2 only, whose window shows the customer's fields. The other kinds run with an
    // empty request.
    const std::string form = "Comp=A&Dvsn=&Addres=B&Buil=&AdminName=C&Email=a%40b.c&PostNo=&Tel=1&Fax=&Uniq=&"
                             "Country=JP&Place=&BuilName=&CEEmail=";
    struct Case {
        int kind;
        const char* pdelFlag;
        bool deleted;
    } cases[] = {
        {6, "1", true}, {5, "1", true}, {-2, "1", true}, {-7, "1", true}, {0, "1", true},  {98, "1", true},
        {99, "1", true}, {2, "1", false}, {-1, "1", false}, {6, "0", false}, {0, "0", false},
    };
    for (const Case& c : cases) {
        setDefValue(root_, "/opt/QZKPrlib/etc/ZUG_Cnt.def", "DevEnv", "PDelFlag", c.pdelFlag);
        // Written anew for each row, since an earlier row may have deleted the data. The section
        // name is the machine identifier followed by _JP.
        root_.writeFile(customerDef, std::string("[") + kMachineId + "_JP]\nCod=EUC\nAdm=Taro\nTel=03-1\n");
        // The file has just been replaced, so its checksum has to be written again, after the
        // content and before the window is opened.
        ASSERT_EQ(ZU_WriteChecksum(customerDef, 256, 0), 0);
        snprintf(cgi_prm_buf, sizeof cgi_prm_buf, "%s", c.kind == 2 ? form.c_str() : "");
        const Page p = show(c.kind, 4, 0);
        EXPECT_EQ(p.rc, 0) << c.kind;
        EXPECT_NE(link(p), "NO PAGE") << c.kind << " the page comes first";
        const std::string after = root_.readFile(customerDef);
        // Compares "the entry is gone" with the expected flag, so one line covers both directions:
        // data that should have been deleted and data that should have stayed.
        EXPECT_EQ(after.find("Adm=Taro") == std::string::npos, c.deleted) << c.kind << " " << c.pdelFlag << "\n" << after;
        EXPECT_EQ(after.find("Tel=03-1") == std::string::npos, c.deleted) << c.kind;
    }
}

// The window of a customer form that failed its check shows the form as it
// was typed, so that it can be mended, instead of failing itself.
TEST_F(ErrWinTest, RefusedCustomerFormIsShownAsTyped)
{
    root_.writeFile(kMachineFile, std::string("[DevEnv]\nMachineID=") + kMachineId + "\n");
    ASSERT_EQ(ZUG_SetConnect(kMachineId, 1), 0);
    // The installed definition files are the Japanese ones, whose form
    // needs the kana fields this one lacks.
    std::string typed = "Comp=TypedCo&Dvsn=&Addres=B&Buil=&AdminName=C&Email=a%40b.c&PostNo=&"
                        "Tel=1&Fax=&Uniq=&Country=JP&Place=&BuilName=&CEEmail=&RgstFlag=New";
    // From here on cgi_prm points into typed and no longer at cgi_prm_buf, which is why the buffer
    // is filled separately with the same text before the window is shown.
    cgi_prm = typed.data();
    ZugCustomerForm form {};
    // Confirms the starting point: only a form that really is refused can show that the window
    // still displays it. An assertion is used because the rest would prove nothing otherwise.
    ASSERT_NE(Get_CGIParamCust(&form, CheckLang(ZUG_DEFLINK), 0), 0) << "the form fails its check";
    snprintf(cgi_prm_buf, sizeof cgi_prm_buf, "%s", typed.c_str());
    const Page p = show(2, 8, 0);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(link(p), "ZUG_Frame.cgi");
    EXPECT_EQ(field(p, "f4"), "TypedCo");
}

TEST_F(ErrWinTest, MessageTextIsEscapedWithLineBreaksAndCustomerFieldsShownAsText)
{
    // The old content is read before the file is rewritten, so the installed messages stay and one
    // is added. The doubled backslash puts a backslash and the letter n into the file, not a real
    // line feed; the window turns that pair into a line break tag.
    root_.writeFile("/opt/zumra/zumra_def/deffile/def/ZUG_Msg.def",
                    root_.readFile("/opt/zumra/zumra_def/deffile/def/ZUG_Msg.def") +
                        "ZUG_9990=First line\\nsecond <b>$1</b>.0\n");
    cgi_prm_buf[0] = '\0';
    Page p = show(-1, 1, 0, "ZUG_9990");
    // field() stops at the line break tag, so only the first line is compared here. The second is
    // searched for in the whole page, where the bold tags must appear as entities around the
    // inserted 7.
    EXPECT_EQ(field(p, "errmsg"), "ZUG_9990:&nbsp;First&nbsp;line");
    EXPECT_TRUE(p.has("<BR>second&nbsp;&#60;b&#62;7&#60;/b&#62;.")) << p.text;
    // A hostile customer field of the form is shown as text in the window.
    snprintf(cgi_prm_buf, sizeof cgi_prm_buf, "%s",
             "Comp=%27%22%3E%3Cimg+src%3Dx+onerror%3Dalert(1)%3E&Dvsn=&Addres=B&Buil=&AdminName=C&Email=a%40b.c&"
             "PostNo=&Tel=1&Fax=&Uniq=&Country=JP&Place=&BuilName=&CEEmail=");
    p = show(2, 1, 0);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(field(p, "f4"), "&#39;&#34;&#62;&#60;img&nbsp;src=x&nbsp;onerror=alert(1)&#62;");
    // Searches the complete page and not just field f4, so the value must not turn up as live
    // markup anywhere else either.
    EXPECT_FALSE(p.has("<img")) << p.text;
    EXPECT_FALSE(logWith("ZUG_9990").empty());
}

TEST(AgentMessageTest, ThreeFormsAndTheirDisplay)
{
    sp::test::TempRoot root;
    installGatewayData(root);
    char text[64];
    int32_t pair[2];
    zu_extinfo2 ext {};
    // A message is a key, the number of values that follow, and the values, separated by
    // semicolons: the result alone, then the error number, then the agent's text. Without usable
    // detail the caller's key is kept with the result as its single value.
    struct Case {
        int32_t protocol, number;
        const char* agentText;
        const char* message;
    } cases[] = {
        {0, 0, "", "ZUG_0056;1;-200"},               // no error detail
        {2, 7, "", "ZUG_0056;1;-200"},               // a number without a key
        {2, 20, "", "ZUG_2104;2;-200;20"},
        {1, -5, "refused by peer", "ZUG_2000;3;-200;-5;refused by peer"},
        {2, 30, "a text far too long to fit in the caller's buffer whole", "ZUG_2105;3;-200;30;a text far too long "},
    };
    // The details are stored in pair and text after ext was initialised with them, so
    // create_ssagent_msg has to find them through ext.
    for (const Case& c : cases) {
        init_extinfo2(&ext, text, sizeof text, pair);
        pair[0] = c.protocol;
        pair[1] = c.number;
        snprintf(text, sizeof text, "%s", c.agentText);
        // Deliberately small. In the last row the key, count and two numbers take 19 characters
        // with their semicolons, which leaves 20 for the text and one for the terminating zero.
        // The agent's 55 characters fit into text whole, so the cut happens here.
        char out[40] = {0};
        create_ssagent_msg(-200, &ext, "ZUG_0056", out, sizeof out);
        EXPECT_STREQ(out, c.message) << c.number;
    }
    char out[1024];
    // A null detail pointer is allowed and gives the shortest form. The result is then fed
    // straight into the display function, which checks that the two agree on the format.
    create_ssagent_msg(-7, nullptr, "ZUG_0056", out, sizeof out);
    EXPECT_STREQ(out, "ZUG_0056;1;-7");
    char html[1024];
    ASSERT_EQ(Get_SSAgentErrMessage(out, sizeof html, html), 0);
    EXPECT_STREQ(html, "ZUG_0056:&nbsp;Connection&nbsp;test&nbsp;failed&nbsp;(result&nbsp;-7).");
    char mapped[] = "ZUG_2104;2;-200;20";
    ASSERT_EQ(Get_SSAgentErrMessage(mapped, sizeof html, html), 0);
    EXPECT_NE(std::string(html).find("error&nbsp;20"), std::string::npos) << html;
    char unknown[] = "ZUG_9999;1;3";
    // A key that has no message text must be reported as an error.
    EXPECT_NE(Get_SSAgentErrMessage(unknown, sizeof html, html), 0);
}

TEST(ConnectionFileTest, NetProtocolOfASettingsFileAgainstTheScheduler)
{
    sp::test::TempRoot root;
    installGatewayData(root);
    // The codes tell the failures apart: -228 for a value that does not fit the scheduler's, -203
    // when no complete NetProtocol line is found, and -205 when there is nothing to read. Blanks
    // before the name, and a blank and carriage return after the value, do no harm.
    struct Case {
        const char* what;
        const char* text;
        const char* own;   // the scheduler's NetProtocol
        int rc;
    } cases[] = {
        {"1 passes whatever the scheduler uses", "A=1\n  NetProtocol=1 \r\n", "1", 0},
        {"0 passes with the scheduler's 0", "NetProtocol=0\n", "0", 0},
        {"0 does not fit the scheduler's 1", "NetProtocol=0\n", "1", -228},
        {"the value ends at a second =", "NetProtocol=1=2\n", "1", 0},
        {"the first such line counts", "NetProtocol=0\nNetProtocol=1\n", "1", -228},
        {"no such line", "Other=1\n", "1", -203},
        {"a last line without LF is not seen", "A=1\nNetProtocol=1", "1", -203},
        {"an empty file", "", "1", -205},
    };
    for (const Case& c : cases) {
        setDefValue(root, kSchDef, "Component", "NetProtocol", c.own);
        // Marks the scheduler's settings as not loaded, so that the value just written is read.
        // Otherwise a row could be judged by the setting of the row before it.
        G_schdef.loaded = 0;
        root.writeFile("/var/tmp/cnt.def", c.text);
        EXPECT_EQ(check_cntStat("/var/tmp/cnt.def"), c.rc) << c.what;
    }
    // A file that does not exist and a null path give the same code as an empty file.
    EXPECT_EQ(check_cntStat("/var/tmp/none.def"), -205);
    EXPECT_EQ(check_cntStat(nullptr), -205);
}

} // namespace
