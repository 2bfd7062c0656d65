// The web interface in headless Chromium, served by lighttpd on a fresh
// root: sign-in, login, the main window, settings, the error window, the
// single login, log-out and the idle time-out.

#include <gtest/gtest.h>

#include <unistd.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "testsupport/TestRoot.h"
#include "remote/gateway/ZugServices.h"
#include "remote/gateway/ZugWebGui.h"
#include "remote/service/ZuService.h"

#include "WebUi.h"

using namespace sp::remote::webui::test;
using namespace sp::remote::zug::test;

namespace {

// The browser the cases share: one Chromium started for the program, and
// each case's first browser is a fresh session in it. A browser a case adds
// (a second user) is a Chromium of its own.
class SharedBrowser : public ::testing::Environment {
public:
    Browser& freshSession()
    {
        if (browser_ && browser_->ready() && browser_->freshSession())
            return *browser_;
        browser_.reset();
        if (dir_.empty()) {
            std::string tmpl = (std::filesystem::temp_directory_path() / "zugbrowser.XXXXXX").string();
            if (::mkdtemp(tmpl.data()) != nullptr)
                dir_ = tmpl;
        }
        browser_ = std::make_unique<Browser>(dir_ + "/profile");
        EXPECT_TRUE(browser_->freshSession());
        return *browser_;
    }
    void TearDown() override
    {
        browser_.reset();
        if (!dir_.empty())
            sp::test::removeTree(dir_);
    }

private:
    std::unique_ptr<Browser> browser_;
    std::string dir_;
};
SharedBrowser* const g_browser = static_cast<SharedBrowser*>(::testing::AddGlobalTestEnvironment(new SharedBrowser));

class WebUiBrowser : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        if (!haveChromium())
            GTEST_SKIP() << "chromium is not installed (scripts/setup installs it): browser tests skipped";
        installWebRoot(root_);
        web_ = std::make_unique<WebServer>(root_, timeScale());
        ASSERT_TRUE(web_->up()) << web_->errorLog();
    }
    // The time scale of the served programs.
    virtual int timeScale() const { return 1; }
    void TearDown() override
    {
        browsers_.clear();
        web_.reset();
    }
    // The case's first browser is a fresh session of the shared one.
    Browser& browser()
    {
        if (!first_) {
            first_ = &g_browser->freshSession();
            EXPECT_TRUE(first_->ready());
            return *first_;
        }
        browsers_.push_back(std::make_unique<Browser>(root_.path("/tmp/profile" + std::to_string(browsers_.size()))));
        EXPECT_TRUE(browsers_.back()->ready());
        return *browsers_.back();
    }
    // Signs in and logs in; true when the main window shows.
    bool loggedIn(Browser& b)
    {
        b.signIn(*web_);
        return b.waitFor("location.pathname == '/gui/ZUG_Main.cgi' && document.getElementById('state') != null");
    }
    // The page as a PNG in the test's output folder, for a person to look
    // at after a change to a page (kept as an artefact of the run).
    static void screenshot(Browser& b, const std::string& name)
    {
        const std::string dir = sp::test::binaryDir() + "/tests/webui/screenshots";
        std::filesystem::create_directories(dir);
        EXPECT_EQ(b.command("screenshot " + dir + "/" + name + ".png").substr(0, 3), "OK ") << name;
    }
    // An element's text, non-breaking blanks read as blanks.
    static std::string text(Browser& b, const std::string& id)
    {
        return b.eval("(document.getElementById('" + id + "') || {textContent: 'MISSING'}).textContent.replace(/\\u00a0/g, ' ')");
    }
    std::unique_ptr<WebServer> web_;
    Browser* first_ = nullptr;
    std::vector<std::unique_ptr<Browser>> browsers_;
};

// One operator's session: sign-in and login, the main window with the
// state of the status daemon, a settings change stored and shown again, a
// refused value in the error window and back, log-out.
TEST_F(WebUiBrowser, OperatorSessionFromSignInToLogOut)
{
    Browser& b = browser();
    // A wrong password: the form again with the message, the user name kept.
    b.signIn(*web_, kUser, "wrong-password");
    EXPECT_EQ(b.eval("location.pathname"), "/signin.cgi");
    EXPECT_EQ(text(b, "refused").substr(0, 15), "Sign-in refused");
    EXPECT_EQ(b.eval("document.getElementById('user').value"), kUser);
    EXPECT_EQ(b.eval("document.getElementById('password').value"), "");
    screenshot(b, "signin-refused");
    ASSERT_TRUE(loggedIn(b)) << b.eval("location.href") << "\n" << b.eval("document.body.innerText") << web_->errorLog();
    screenshot(b, "main");
    EXPECT_EQ(text(b, "state"), "32");
    EXPECT_EQ(text(b, "statename"), "in service");
    EXPECT_EQ(text(b, "category").substr(0, 4), "Nrml");
    // The category by its name, its code beside it.
    EXPECT_EQ(text(b, "categoryname").substr(0, 11), "in service,");
    // One stylesheet for every page.
    EXPECT_EQ(b.eval("document.styleSheets.length"), "1");
    EXPECT_EQ(b.eval("getComputedStyle(document.body).fontFamily"), "sans-serif") << "the stylesheet applies";
    // The menu of that category, one entry per loop round.
    EXPECT_EQ(b.eval("document.querySelectorAll('#menu li').length"), "7");
    EXPECT_EQ(text(b, "menu2"), "Connection test");

    // A settings change is stored and shown again.
    b.eval("document.getElementById('menu1').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('save') != null")) << b.eval("document.body.innerText");
    const std::map<std::string, std::string> values = {
        {"Comp", "Example Ltd"}, {"Dvsn", ""},         {"Addres", "1 Main Street"}, {"Buil", ""},
        {"AdminName", "Ann"},    {"Email", "ann@example.com"}, {"PostNo", ""},      {"Tel", "03-1234-5678"},
        {"Fax", ""},             {"Uniq", ""},         {"Country", "JP"},           {"Place", ""},
        {"BuilName", ""},        {"CEEmail", ""}};
    for (const auto& [id, v] : values)
        b.eval("document.getElementById('" + id + "').value = \"" + v + "\"");
    b.eval("document.getElementById('save').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('done') && document.getElementById('done').textContent == 'stored'"))
        << b.eval("document.body.innerText") << web_->errorLog();
    for (const auto& [id, v] : values)
        EXPECT_EQ(b.eval("document.getElementById('" + id + "').value"), v) << id;
    screenshot(b, "settings");
    const std::string custFile = "/opt/QZKPrlib/etc/ZUG_Customer.def";
    const std::string stored = root_.readFile(custFile);
    EXPECT_NE(stored.find("Com=Example Ltd\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Tel=03-1234-5678\n"), std::string::npos) << stored;

    // Markup in a value the checks accept is stored and shown back as the
    // value it is: no element, no dialog.
    const std::string hostile = "'\"><img src=x onerror=alert(1)>";
    const std::string setHostile =
        "document.getElementById('Comp').value = " + std::string("\"'\\\"><img src=x onerror=alert(1)>\"");
    b.eval(setHostile);
    b.eval("document.getElementById('save').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('done') && document.getElementById('done').textContent == 'stored'"
                          " && document.getElementById('Comp').value != 'Example Ltd'"));
    EXPECT_EQ(b.eval("document.getElementById('Comp').value"), hostile);
    EXPECT_EQ(b.eval("document.querySelectorAll('img').length"), "0");
    const std::string storedHostile = root_.readFile(custFile);
    EXPECT_NE(storedHostile.find("Com=" + hostile + "\n"), std::string::npos);

    // A refused value: the error window shows the form as text, nothing
    // runs, nothing is stored, and its return leads back to the form.
    b.eval("document.getElementById('Email').value = 'no address'");
    b.eval("document.getElementById('save').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('errmsg') != null")) << b.eval("document.body.innerText");
    EXPECT_EQ(text(b, "f4"), hostile);
    EXPECT_EQ(b.eval("document.querySelectorAll('img').length"), "0");
    EXPECT_EQ(b.command("dialogs"), "OK 0");
    EXPECT_EQ(text(b, "errmsg").substr(0, 8), "ZUG_0196");
    // The window names the field and the rule it broke, and shows what was
    // typed.
    EXPECT_NE(text(b, "errmsg").find("refused: Mail address takes one mail address"), std::string::npos)
        << text(b, "errmsg");
    EXPECT_EQ(text(b, "f11"), "no address");
    EXPECT_EQ(text(b, "f13"), "03-1234-5678");
    screenshot(b, "error");
    EXPECT_EQ(root_.readFile(custFile), storedHostile) << "nothing stored";
    b.eval("document.getElementById('backform').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('save') != null")) << b.eval("document.body.innerText");
    EXPECT_EQ(b.eval("document.getElementById('Comp').value"), hostile);

    // Log-out; the main window's page is refused afterwards.
    b.eval("document.getElementById('main').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('logout') != null"));
    b.eval("document.getElementById('logout').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('signedout') != null")) << b.eval("document.body.innerText");
    b.eval("history.back(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('title') != null && location.pathname.startsWith('/gui/')"))
        << b.eval("location.href");
    EXPECT_EQ(text(b, "title"), "Not logged in") << b.eval("location.href");
}

// The customer form stored from an English and a Japanese page, with the
// service library's setting CustLangFlag as shipped (0) and set (1): the
// service library's reader (the registration's) reads back what was
// stored, in the section the setting names; the sections of the other
// naming scheme are gone and the entry's other keys are kept.
TEST_F(WebUiBrowser, CustomerFormIsStoredWhereTheServiceLibraryReadsIt)
{
    Browser& b = browser();
    ASSERT_TRUE(loggedIn(b)) << b.eval("document.body.innerText") << web_->errorLog();
    char idBuf[41] = {0};
    ASSERT_EQ(sp::remote::zug::readMachineId(idBuf), 0);
    const std::string id = idBuf, custFile = "/opt/QZKPrlib/etc/ZUG_Customer.def";
    struct Case {
        int lang;          // 1 English pages, 0 Japanese
        uint32_t custLang; // CustLangFlag
        const char* company;
        const char* section;   // where it is stored: "" the plain identifier
        const char* gone[2];   // sections no longer there
        bool kept;             // the entry's other keys kept (an entry was there to read)
    } const cases[] = {
        {1, 0, "English Flag Zero Ltd", "", {"_JP", "_ENG"}, true},
        {1, 1, "English Flag One Ltd", "_ENG", {"", nullptr}, true},
        // Japanese pages now: no "_JP" section and no plain one to read from,
        // a new entry (without the keys the form does not show).
        {0, 1, "Japanese Flag One KK", "_JP", {"", nullptr}, false},
        {0, 0, "Japanese Flag Zero KK", "", {"_JP", "_ENG"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.company));
        ASSERT_EQ(Change_LangLink(c.lang), 0);
        for (const char* lang : {"JP", "ENG"})
            setDefValue(root_, std::string("/opt/zumra/zumra_def/deffile_") + lang + "/def/ZUG_Scheduler.def",
                        "Component", "CustLangFlag", std::to_string(c.custLang));
        G_schdef.loaded = 0;
        b.eval("document.getElementById('main').click(), 1");
        ASSERT_TRUE(b.waitFor("document.getElementById('menu1') != null")) << b.eval("document.body.innerText");
        b.eval("document.getElementById('menu1').click(), 1");
        ASSERT_TRUE(b.waitFor("document.getElementById('save') != null")) << b.eval("document.body.innerText");
        b.eval("document.getElementById('Comp').value = '" + std::string(c.company) + "'");
        const std::map<std::string, std::string> typed = {
            {"Tel", "03-1111-2222"}, {"Addres", "9 Sample Road"}, {"AdminName", "Ann"}, {"Email", "ann@example.com"}};
        for (const auto& [field, v] : typed)
            b.eval("document.getElementById('" + field + "').value = '" + v + "'");
        // Japanese pages ask for the readings too.
        if (c.lang == 0) {
            b.eval("document.getElementById('CompKana').value = 'SAMPLE READING'");
            b.eval("document.getElementById('AdminKana').value = 'ANN READING'");
        }
        b.eval("document.getElementById('save').click(), 1");
        ASSERT_TRUE(b.waitFor("document.getElementById('done') && document.getElementById('done').textContent == 'stored'"))
            << b.eval("document.body.innerText") << web_->errorLog();
        // The page shows what the service library now reads.
        EXPECT_EQ(b.eval("document.getElementById('Comp').value"), c.company);
        zu_customer2 cust {};
        ASSERT_EQ(ZU_GetRegistInfo(id.c_str(), custFile.c_str(), &cust, 2), 0);
        EXPECT_STREQ(cust.com, c.company);
        EXPECT_STREQ(cust.tel, "03-1111-2222");
        EXPECT_STREQ(cust.adr, "9 Sample Road");
        if (c.lang == 0) {
            EXPECT_STREQ(cust.cok, "SAMPLE READING");
        }
        // A key the form does not show is kept from the entry read.
        if (c.kept) {
            EXPECT_STREQ(cust.unm, "chassis01");
        }
        ZU_GuiFree();
        const std::string stored = root_.readFile(custFile);
        EXPECT_NE(stored.find("[" + id + c.section + "]\n"), std::string::npos) << stored;
        for (const char* g : c.gone)
            EXPECT_TRUE(!g || stored.find("[" + id + g + "]\n") == std::string::npos) << g << "\n" << stored;
        uint32_t sum = 0;
        EXPECT_EQ(ZU_GetChecksumFromTextFile(custFile.c_str(), &sum), 0) << "the checksum made anew";
    }
    ASSERT_EQ(Change_LangLink(1), 0);
}

// The mail settings and the certificate from the browser: a change stored
// through the API daemon and shown again, a refused one leading back to
// the form; a certificate the test's authority signed picked in the file
// input and installed as the other generation, a stranger refused.
TEST_F(WebUiBrowser, MailSettingsAndCertificateFromTheBrowser)
{
    Browser& b = browser();
    ASSERT_TRUE(loggedIn(b)) << b.eval("document.body.innerText") << web_->errorLog();
    // An element shown on the page (not hidden by the stylesheet).
    const auto shown = [&](const std::string& id) {
        return b.eval("(function () { var e = document.getElementById('" + id +
                      "'); return e ? e.offsetParent !== null : 'none'; })()");
    };
    // The error window of a settings page: its message, the generic return
    // link not offered, and its way back to the form followed.
    const auto refusedAndBack = [&](const std::string& what, const std::string& message, const std::string& form) {
        EXPECT_TRUE(b.waitFor("document.getElementById('errmsg') != null")) << what << ": " << b.eval("document.body.innerText");
        screenshot(b, "refused-" + form);
        // One way back to the form is offered, not two.
        EXPECT_EQ(b.eval("Array.from(document.querySelectorAll('button, a')).filter(e => e.offsetParent !== null)"
                         ".map(e => e.id).join(' ')"),
                  "backpage main")
            << what;
        EXPECT_EQ(text(b, "errmsg"), message) << what;
        EXPECT_EQ(shown("back"), "false") << what;
        EXPECT_EQ(shown("backpage"), "true") << what;
        b.eval("document.getElementById('backpage').click(), 1");
        EXPECT_TRUE(b.waitFor("document.getElementById('" + form + "') != null"))
            << what << ": " << b.eval("document.body.innerText");
    };
    const auto open = [&](const char* menu, const std::string& form) {
        b.eval("document.getElementById('main').click(), 1");
        ASSERT_TRUE(b.waitFor("document.getElementById('" + std::string(menu) + "') != null"));
        b.eval("document.getElementById('" + std::string(menu) + "').click(), 1");
        ASSERT_TRUE(b.waitFor("document.getElementById('" + form + "') != null")) << b.eval("document.body.innerText");
    };

    // Without the API daemon, on the shipped data: each page says its own
    // outcome at once and leads back to its form, the typed mail settings
    // kept.
    EXPECT_EQ(text(b, "menu5"), "Mail settings");
    open("menu5", "mailform");
    b.eval("document.getElementById('MailTo').value = 'typed@centre.example.org'");
    b.eval("document.getElementById('MailRetry').value = '7'");
    b.eval("document.getElementById('save').click(), 1");
    refusedAndBack("mail settings without the daemon",
                   "ZUG_0308: The API daemon does not run: the mail settings were not stored.", "mailform");
    EXPECT_EQ(b.eval("document.getElementById('MailTo').value"), "typed@centre.example.org");
    EXPECT_EQ(b.eval("document.getElementById('MailRetry').value"), "7");
    open("menu6", "certform");
    b.eval("document.getElementById('save').click(), 1");
    refusedAndBack("no certificate chosen", "ZUG_0314: No certificate file was chosen.", "certform");
    ASSERT_TRUE(makeTestCertificates(root_));
    std::filesystem::remove(root_.path("/opt/zumra/zumra_def/deffile/def/ZUG_CAC.def"));
    ASSERT_EQ(b.command(std::string("setfile CertFile ") + root_.path(kStrangerPem)), "OK true");
    b.eval("document.getElementById('save').click(), 1");
    refusedAndBack("a certificate on the shipped data",
                   "ZUG_0310: The certificate was not verified: the certificate authority file "
                   "/opt/zumra/zumra_def/deffile/def/ZUG_CAC.def is not installed (result -200: general failure).",
                   "certform");
    open("menu7", "backupform");
    b.eval("document.getElementById('upload').click(), 1");
    refusedAndBack("no backup file chosen",
                   "ZUG_0312: No backup file was chosen: choose a settings backup, a customer backup or both.",
                   "backupform");
    root_.writeFile("/tmp/six.txt", "hello\n");
    ASSERT_EQ(b.command(std::string("setfile EnvFile ") + root_.path("/tmp/six.txt")), "OK true");
    b.eval("document.getElementById('upload').click(), 1");
    refusedAndBack("a text of six bytes as settings",
                   "ZUG_0313: The backup file zu_bkenv.def was refused: it holds no OpeModel line, so it is no "
                   "settings backup.",
                   "backupform");
    EXPECT_EQ(text(b, "envfile"), "not uploaded yet");

    // With the API daemon and the test's authority.
    auto daemon = std::make_unique<Daemon>(daemonProgram(), "ZUG_APIDaemon");
    ASSERT_TRUE(waitDaemonReady());
    ASSERT_TRUE(makeTestCertificates(root_));
    b.eval("document.getElementById('main').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('menu5') != null"));

    b.eval("document.getElementById('menu5').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('mailform') != null")) << b.eval("document.body.innerText");
    EXPECT_EQ(b.eval("document.getElementById('MailTo').value"), "centre@support.example.com");
    b.eval("document.getElementById('MailTo').value = 'desk@centre.example.org'");
    b.eval("document.getElementById('MailRetryTerm').value = '45'");
    b.eval("document.getElementById('save').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('done') && document.getElementById('done').textContent == 'stored'"))
        << b.eval("document.body.innerText") << web_->errorLog();
    EXPECT_EQ(b.eval("document.getElementById('MailTo').value"), "desk@centre.example.org");
    EXPECT_EQ(b.eval("document.getElementById('MailRetryTerm').value"), "45");
    const std::string settings = "/opt/QZKPrlib/etc/zidurar.dft";
    const std::string stored = root_.readFile(settings);
    EXPECT_NE(stored.find("MailTo=desk@centre.example.org\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("MailRetryTerm=45\n"), std::string::npos) << stored;
    // A refused value: the error window naming the range, nothing stored,
    // back to the form as it was typed.
    b.eval("document.getElementById('MailTimeout').value = '5'");
    b.eval("document.getElementById('MailTo').value = 'other@centre.example.org'");
    b.eval("document.getElementById('save').click(), 1");
    refusedAndBack("a time-out out of range",
                   "ZUG_0306: The mail settings were refused: Time-out is out of range (60 to 3600).", "mailform");
    EXPECT_EQ(root_.readFile(settings), stored);
    EXPECT_EQ(b.eval("document.getElementById('MailTimeout').value"), "5");
    EXPECT_EQ(b.eval("document.getElementById('MailTo').value"), "other@centre.example.org");
    EXPECT_EQ(b.eval("document.getElementById('MailRetryTerm').value"), "45");
    EXPECT_EQ(text(b, "done"), "") << "nothing stored";

    // The certificate, picked as a user picks a file.
    open("menu6", "certform");
    struct Case {
        const char* file;
        const char* done;   // null: refused with `error`
        const char* error;
    } cases[] = {{kLeafPem, "installed", nullptr},
                 {kStrangerPem, nullptr,
                  "ZUG_0304: The certificate was not verified: it does not chain to a trusted certificate authority "
                  "(result -234)."}};
    const std::string etc = "/opt/QZKPrlib/etc/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(b.command(std::string("setfile CertFile ") + root_.path(c.file)), "OK true");
        b.eval("document.getElementById('save').click(), 1");
        if (c.done) {
            ASSERT_TRUE(b.waitFor("document.getElementById('done') && document.getElementById('done').textContent == '" +
                                  std::string(c.done) + "'"))
                << b.eval("document.body.innerText");
        } else {
            refusedAndBack(c.file, c.error, "certform");
        }
        std::error_code e;
        // A name in the link's own folder, so the installation can be moved.
        EXPECT_EQ(std::filesystem::read_symlink(root_.path(etc + "zusmscmd.def"), e).string(), "zusmscmd2.def");
        EXPECT_EQ(root_.readFile(etc + "zusmscmd2.def"), root_.readFile(kLeafPem));
        EXPECT_FALSE(root_.exists("/var/tmp/CertFile.wk"));
        if (!c.done)
            break;
    }
}

// The served programs on a scaled clock: 300 system seconds pass in one
// real second.
// The connection test from the main window's menu: a page says that it is
// under way and leads on to the test; with no API daemon the answer says so
// at once, in words of its own rather than a time-out.
TEST_F(WebUiBrowser, ConnectionTestSaysItIsUnderWayAndThatNoDaemonRuns)
{
    Browser& b = browser();
    ASSERT_TRUE(loggedIn(b)) << b.eval("document.body.innerText") << web_->errorLog();
    EXPECT_EQ(text(b, "menu2"), "Connection test");
    b.eval("document.getElementById('menu2').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('result') != null")) << b.eval("document.body.innerText");
    // It came through the page that says the test is under way.
    EXPECT_NE(b.eval("document.referrer").find("/gui/ZUG_CGICall.cgi?Kind=Connect&LoginKey="), std::string::npos)
        << b.eval("document.referrer");
    EXPECT_NE(b.eval("location.search").find("Kind=Connect&Run=1"), std::string::npos) << b.eval("location.href");
    EXPECT_EQ(text(b, "result"), "ZUG_0059: The API daemon does not run: the connection was not tested.");
    screenshot(b, "connection-test");
}

// Every operation of the main window's menu, without the API daemon and
// with it (its canned stand-in answers the events): each lands on a page
// that says the operation's own outcome at once and leads back to the main
// window with the session: a link shown on the page, carrying the page
// key, that opens the main window (not the login error). The pages around
// them lead on as well: an error window of any kind, the refused form back
// to what was typed, the signed-out page (styled like the others), the
// login error asked for without parameters, the other user's "Leave".
TEST_F(WebUiBrowser, EveryOperationSaysItsOwnOutcomeAndLeadsBackToTheMainWindow)
{
    Browser& b = browser();
    ASSERT_TRUE(loggedIn(b)) << b.eval("document.body.innerText") << web_->errorLog();
    // The page's link to the main window: shown, with a page key; followed.
    const auto backToMain = [&](const std::string& where) {
        const std::string href = b.eval(
            "(function () { var a = document.getElementById('main');"
            " return a && a.offsetParent !== null ? a.getAttribute('href') : 'NO SHOWN LINK'; })()");
        EXPECT_TRUE(std::regex_search(href, std::regex("^ZUG_Main\\.cgi\\?&?LoginKey=[1-9][0-9]*")))
            << where << ": " << href << "\n" << b.eval("document.body.innerText");
        b.eval("document.getElementById('main').click(), 1");
        EXPECT_TRUE(b.waitFor("location.pathname == '/gui/ZUG_Main.cgi' && document.getElementById('state') != null"))
            << where << ": " << b.eval("location.href") << "\n" << b.eval("document.body.innerText");
    };
    const auto shown = [&](const std::string& id) {
        return b.eval("(function () { var e = document.getElementById('" + id + "'); return e ? e.offsetParent !== null : 'none'; })()");
    };
    struct Op {
        const char* menu;
        const char* name;
        const char* without;  // the outcome without the daemon
        const char* with;     // with it
    } const ops[] = {
        {"menu2", "Connection test", "ZUG_0059: The API daemon does not run: the connection was not tested.",
         "ZUG_0058: Connection test passed."},
        {"menu3", "Send the configuration", "ZUG_0061: The API daemon does not run: the configuration was not sent.",
         "ZUG_0066: No configuration was sent: no plug-in of this chassis makes one (section [GetHInfo] of "
         "/opt/zumra/zumra_def/deffile/def/APILib_HardAP.plg names no library)."},
        {"menu4", "Send the agent information",
         "ZUG_0064: The API daemon does not run: the agent information was not sent.",
         "ZUG_0065: The agent information was sent."},
    };
    std::unique_ptr<Daemon> daemon;
    for (const bool withDaemon : {false, true}) {
        if (withDaemon) {
            daemon = std::make_unique<Daemon>(standinProgram(), "ZUG_APIDaemon");
            ASSERT_TRUE(waitDaemonReady());
        }
        for (const Op& op : ops) {
            const std::string where = std::string(op.name) + (withDaemon ? " with the daemon" : " without the daemon");
            EXPECT_EQ(text(b, op.menu), op.name);
            b.eval("document.getElementById('" + std::string(op.menu) + "').click(), 1");
            ASSERT_TRUE(b.waitFor("document.getElementById('result') != null"))
                << where << ": " << b.eval("document.body.innerText") << web_->errorLog();
            EXPECT_EQ(text(b, "result"), withDaemon ? op.with : op.without) << where;
            backToMain(where);
        }
    }
    daemon.reset();

    // The settings pages lead back too; the backup page names what it holds.
    for (const char* menu : {"menu1", "menu5", "menu6", "menu7"}) {
        b.eval("document.getElementById('" + std::string(menu) + "').click(), 1");
        ASSERT_TRUE(b.waitFor("location.pathname != '/gui/ZUG_Main.cgi' && document.getElementById('main') != null"))
            << menu << ": " << b.eval("document.body.innerText");
        if (std::string(menu) == "menu7") {
            EXPECT_EQ(text(b, "envfile"), "not uploaded yet");
            EXPECT_EQ(text(b, "custfile"), "not uploaded yet");
        }
        backToMain(menu);
    }

    // An error window of a kind without a form (a page request refused):
    // no empty form, its return link and the main-window link shown.
    b.eval("var a = document.getElementById('menu2'); a.href = a.href.replace('Kind=Connect', 'Kind=Nothing'); a.click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('errmsg') != null")) << b.eval("document.body.innerText");
    EXPECT_EQ(text(b, "errmsg").substr(0, 8), "ZUG_1121");
    EXPECT_EQ(shown("fields"), "false") << "no empty customer form";
    EXPECT_EQ(shown("backform"), "false");
    EXPECT_EQ(shown("back"), "true");
    screenshot(b, "error-other");
    backToMain("error window of a refused page");

    // The refused customer form: back to the form shows what was typed;
    // the window's own "Back" (which would have no page key) is not shown.
    b.eval("document.getElementById('menu1').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('save') != null"));
    const std::map<std::string, std::string> typed = {
        {"Comp", "Typed Company Ltd"}, {"Addres", "2 Side Street"}, {"AdminName", "Bo"},
        {"Email", "not an address"},   {"Tel", "03-9999-0000"},     {"Country", "JP"}};
    for (const auto& [id, v] : typed)
        b.eval("document.getElementById('" + id + "').value = \"" + v + "\"");
    b.eval("document.getElementById('save').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('errmsg') != null")) << b.eval("document.body.innerText");
    EXPECT_EQ(text(b, "errmsg").substr(0, 8), "ZUG_0196");
    EXPECT_EQ(shown("fields"), "true");
    EXPECT_EQ(shown("back"), "false") << "the return link without a page key is not offered";
    EXPECT_EQ(shown("main"), "true");
    b.eval("document.getElementById('backform').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('save') != null")) << b.eval("document.body.innerText");
    for (const auto& [id, v] : typed)
        EXPECT_EQ(b.eval("document.getElementById('" + id + "').value"), v) << id << ": the typed value, blanks kept";
    backToMain("the form after the error window");

    // The signed-out page: the one stylesheet, a way to sign in again.
    b.eval("document.getElementById('logout').click(), 1");
    ASSERT_TRUE(b.waitFor("document.getElementById('signedout') != null")) << b.eval("document.body.innerText");
    EXPECT_EQ(b.eval("document.styleSheets.length"), "1");
    EXPECT_EQ(b.eval("getComputedStyle(document.body).fontFamily"), "sans-serif") << "the stylesheet applies";
    EXPECT_EQ(shown("signin"), "true");
    screenshot(b, "signed-out");

    // The login error asked for without parameters: a page with its
    // message and a way to log in, not a server error.
    const HttpReply bare = httpRequest(web_->port(), "GET", "/gui/ZUG_LoginErr.cgi");
    EXPECT_EQ(bare.status, 200) << bare.body;
    EXPECT_NE(bare.body.find("id=\"again\""), std::string::npos) << bare.body;
    b.goTo(web_->url("/gui/ZUG_LoginErr.cgi"));
    ASSERT_TRUE(b.waitFor("document.getElementById('loginerr') != null")) << b.eval("document.body.innerText");
    EXPECT_EQ(text(b, "loginerr").substr(0, 8), "ZUG_1123");
    EXPECT_EQ(shown("again"), "true");

    // Another browser meets a login held and leaves: a page with ways on.
    ASSERT_TRUE(loggedIn(b)) << b.eval("document.body.innerText");
    Browser& other = browser();
    other.signIn(*web_);
    ASSERT_TRUE(other.waitFor("document.getElementById('notlogin') != null")) << other.eval("document.body.innerText");
    other.eval("document.getElementById('notlogin').click(), 1");
    ASSERT_TRUE(other.waitFor("document.getElementById('title') != null && location.pathname == '/gui/ZUG_NotLogin.cgi'"))
        << other.eval("location.href");
    EXPECT_EQ(other.eval("document.querySelectorAll('a[href]').length"), "2") << other.eval("document.body.innerHTML");
    other.eval("document.getElementById('signout').click(), 1");
    ASSERT_TRUE(other.waitFor("document.getElementById('signedout') != null")) << other.eval("document.body.innerText");
}

class WebUiBrowserScaled : public WebUiBrowser {
protected:
    static constexpr int kScale = 300;
    int timeScale() const override { return kScale; }
};

// A second browser meets the single login: the forced-logout page, which
// forces the first out; then its own login ends after the idle time, a
// time-out on the programs' scaled clock.
TEST_F(WebUiBrowserScaled, SecondBrowserForcesTheFirstOutAndIdlesOut)
{
    // Logins stay for an hour of real time until the idle time is set.
    setDefValue(root_, ZUG_LOGIN_DEF, "AutoOff", "Time", std::to_string(3600 * kScale));
    Browser& first = browser();
    ASSERT_TRUE(loggedIn(first));
    Browser& second = browser();
    second.signIn(*web_);
    ASSERT_TRUE(second.waitFor("document.getElementById('force') != null")) << second.eval("document.body.innerText");
    second.eval("document.getElementById('force').click(), 1");
    ASSERT_TRUE(second.waitFor("document.getElementById('state') != null")) << second.eval("document.body.innerText");
    first.eval("document.getElementById('menu1').click(), 1");
    ASSERT_TRUE(first.waitFor("document.getElementById('loginerr') != null")) << first.eval("document.body.innerText");

    // 1800 system seconds idle are six real seconds: the next request
    // (a page later, the stamps in whole seconds) still finds the login.
    second.eval("document.getElementById('menu1').click(), 1");
    ASSERT_TRUE(second.waitFor("document.getElementById('save') != null")) << second.eval("document.body.innerText");
    const long idle = 1800;
    setDefValue(root_, ZUG_LOGIN_DEF, "AutoOff", "Time", std::to_string(idle));
    second.eval("document.getElementById('main').click(), 1");
    ASSERT_TRUE(second.waitFor("document.getElementById('menu1') != null")) << second.eval("document.body.innerText");
    second.eval("document.getElementById('menu1').click(), 1");
    ASSERT_TRUE(second.waitFor("document.getElementById('save') != null")) << second.eval("document.body.innerText");
    // The idle time and one more stamp second pass on the same clock.
    setenv("SP_TIME_SCALE", std::to_string(kScale).c_str(), 1);
    sp::platform::clock::reloadScale();
    sp::platform::clock::sleepMs(static_cast<uint64_t>(idle + kScale) * 1000);
    setenv("SP_TIME_SCALE", "1", 1);
    sp::platform::clock::reloadScale();
    second.eval("document.getElementById('main').click(), 1");
    ASSERT_TRUE(second.waitFor("document.getElementById('loginerr') != null")) << second.eval("document.body.innerText");
    EXPECT_NE(text(second, "loginerr").find("ZUG_1125"), std::string::npos) << text(second, "loginerr");
}

} // namespace
