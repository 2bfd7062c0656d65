// Requests a browser never makes, sent to the served web interface: no
// referrer, a foreign one, a page key of 0, hostile parameters.

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <thread>
#include <tuple>
#include <chrono>

#include "WebUi.h"
#include "../common/Wait.h"
#include "remote/gateway/ZugWebGui.h"
#include "remote/service/ZuProgress.h"

using namespace sp::remote::webui::test;
using namespace sp::remote::zug::test;

namespace {

class WebUiHttp : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        installWebRoot(root_);
        web_ = std::make_unique<WebServer>(root_);
        ASSERT_TRUE(web_->up()) << web_->errorLog();
        referer_ = web_->url("/gui/ZUG_Main.cgi");
    }
    HttpReply get(const std::string& path, const std::map<std::string, std::string>& headers = {})
    {
        return httpRequest(web_->port(), "GET", path, headers);
    }
    // Signs in and logs in; the cookie header and the page key of the main window.
    void login(std::string& cookie, int& key)
    {
        const HttpReply in = httpRequest(web_->port(), "POST", "/signin.cgi", {},
                                         std::string("User=") + kUser + "&Password=" + kPassword);
        ASSERT_EQ(in.status, 303) << in.body;
        cookie = in.headers.at("set-cookie").substr(0, in.headers.at("set-cookie").find(';'));
        const HttpReply main = get("/gui/ZUG_LoginMain.cgi", {{"Cookie", cookie}});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(main.body, m, std::regex("ZUG_Main.cgi\\?LoginKey=([0-9]+)"))) << main.body;
        key = std::stoi(m[1]);
    }
    // A multipart form posted with the sign-in cookie and a referrer of the
    // web interface.
    HttpReply upload(const std::string& path, const std::string& cookie, const std::vector<FormPart>& parts)
    {
        return httpRequest(web_->port(), "POST", path,
                           {{"Cookie", cookie}, {"Referer", referer_}, {"Content-Type", kMultipartType}},
                           multipartForm(parts));
    }
    // An element's text in a page ("MISSING" when it has none).
    static std::string element(const HttpReply& r, const std::string& id)
    {
        std::smatch m;
        return std::regex_search(r.body, m, std::regex("id=\"" + id + "\"[^>]*>([^<]*)<")) ? std::string(m[1])
                                                                                        : "MISSING";
    }
    // Where a redirect page leads.
    static std::string target(const HttpReply& r)
    {
        std::smatch m;
        return std::regex_search(r.body, m, std::regex("id=\"next\" href=\"([^\"]*)\"")) ? std::string(m[1]) : "";
    }
    std::unique_ptr<WebServer> web_;
    std::string referer_;
};

TEST_F(WebUiHttp, RequestsWithoutTheRightKeyReferrerOrSignInAreRefused)
{
    std::string cookie;
    int key = 0;
    login(cookie, key);
    const std::string k = std::to_string(key);
    const std::string custFile = "/opt/QZKPrlib/etc/ZUG_Customer.def";
    const std::string before = root_.readFile(custFile);
    const std::string form = "WinName=CustSave&Comp=Evil&Dvsn=&Addres=X&Buil=&AdminName=Y&Email=a%40b.c&PostNo=&"
                             "Tel=1&Fax=&Uniq=&Country=JP&Place=&BuilName=&CEEmail=";
    struct Case {
        const char* what;
        std::string method, path, body;
        std::map<std::string, std::string> headers;
        const char* leadsTo;
    } cases[] = {
        {"key 0 on a protected page", "GET", "/gui/ZUG_Main.cgi?LoginKey=0", "",
         {{"Cookie", cookie}, {"Referer", referer_}}, "ZUG_LoginErr.cgi"},
        {"key 0 on a settings POST", "POST", "/gui/ZUG_Frame.cgi", "LoginKey=0&" + form,
         {{"Cookie", cookie}, {"Referer", referer_}}, "ZUG_LoginErr.cgi"},
        {"no key on a settings POST", "POST", "/gui/ZUG_Frame.cgi", form, {{"Cookie", cookie}, {"Referer", referer_}},
         "ZUG_LoginErr.cgi"},
        {"no referrer", "GET", "/gui/ZUG_Main.cgi?LoginKey=" + k, "", {{"Cookie", cookie}}, "ZUG_UrlErr.cgi"},
        {"a foreign referrer", "GET", "/gui/ZUG_Main.cgi?LoginKey=" + k, "",
         {{"Cookie", cookie}, {"Referer", "http://127.0.0.1:1/elsewhere/page"}}, "ZUG_UrlErr.cgi"},
        {"no sign-in cookie", "GET", "/gui/ZUG_StartUrl.cgi", "", {}, "ZUG_UrlErr.cgi"},
        {"a forged sign-in cookie", "GET", "/gui/ZUG_Main.cgi?LoginKey=" + k, "",
         {{"Cookie", "ZUGSESSION=0000000000000000000000000000000000000000"}, {"Referer", referer_}},
         "ZUG_LoginErr.cgi"},
    };
    for (const Case& c : cases) {
        const HttpReply r = httpRequest(web_->port(), c.method, c.path, c.headers, c.body);
        EXPECT_EQ(r.status, 200) << c.what;
        EXPECT_EQ(target(r).substr(0, strlen(c.leadsTo)), c.leadsTo) << c.what << "\n" << r.body;
        EXPECT_EQ(root_.readFile(custFile), before) << c.what << ": nothing stored";
    }
    // The right key still works after all that.
    const HttpReply ok = get("/gui/ZUG_Main.cgi?LoginKey=" + k, {{"Cookie", cookie}, {"Referer", referer_}});
    EXPECT_NE(ok.body.find("id=\"state\""), std::string::npos) << ok.body;
}

TEST_F(WebUiHttp, ParametersAreShownAsTextNeverReadAsTags)
{
    const HttpReply r = get("/gui/ZUG_LoginErr.cgi?LoginErr=%25FILE%3A%2Fopt%2Fzumra%2Fzumra_def%2Fdeffile%2Fdef%2F"
                            "ZUG_Login.def%3ALogin%3ASKeyName%25+%3Cscript%3Ealert(1)%3C%2Fscript%3E");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("%FILE:/opt/zumra/zumra_def/deffile/def/ZUG_Login.def:Login:SKeyName%"), std::string::npos)
        << r.body;
    EXPECT_EQ(r.body.find("ZUGSESSION"), std::string::npos) << "the definition value is not read";
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);
    EXPECT_NE(r.body.find("&#60;script&#62;"), std::string::npos);
}

TEST_F(WebUiHttp, SignInRefusesAWrongPassword)
{
    for (const std::string& body : {std::string("User=") + kUser + "&Password=wrong", std::string("User=x&Password=") + kPassword,
                                    std::string("User=") + kUser}) {
        const HttpReply r = httpRequest(web_->port(), "POST", "/signin.cgi", {}, body);
        EXPECT_EQ(r.status, 403) << body;
        EXPECT_EQ(r.headers.count("set-cookie"), 0u) << body;
        // The form again with the message, the user name as typed, the
        // password never.
        EXPECT_NE(r.body.find("id=\"refused\""), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("Sign-in refused"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("<form id=\"signin\""), std::string::npos) << r.body;
        EXPECT_EQ(r.body.find(kPassword), std::string::npos) << r.body;
    }
    // What was typed comes back as text, not as markup. After three failures
    // from this client the next attempt is first answered 429 until its
    // delay has passed (the sign-in's own throttle): try again after it.
    HttpReply r;
    EXPECT_TRUE(sp::test::e2e::waitFor("an answer other than 429 once the sign-in's delay has passed", [&] {
        r = httpRequest(web_->port(), "POST", "/signin.cgi", {}, "User=%22%3E%3Cb%3Ex&Password=wrong");
        return r.status != 429;
    }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100)));
    EXPECT_EQ(r.status, 403);
    EXPECT_NE(r.body.find("value=\"&quot;&gt;&lt;b&gt;x\""), std::string::npos) << r.body;
}

// A second user meets the forced-logout page; its "Leave" link leads away
// (to the not-logged-in page), leaving the first user's login alone.
TEST_F(WebUiHttp, ForcedLogoutPageLeaveLinkLeadsAway)
{
    std::string first;
    int key = 0;
    login(first, key);
    const HttpReply in = httpRequest(web_->port(), "POST", "/signin.cgi", {},
                                     std::string("User=") + kUser + "&Password=" + kPassword);
    ASSERT_EQ(in.status, 303) << in.body;
    const std::string second = in.headers.at("set-cookie").substr(0, in.headers.at("set-cookie").find(';'));
    const HttpReply force = get("/gui/ZUG_LoginMain.cgi", {{"Cookie", second}});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(force.body, m, std::regex("id=\"notlogin\" href=\"([^\"]*)\""))) << force.body;
    EXPECT_EQ(std::string(m[1]), "ZUG_NotLogin.cgi") << force.body;
    const HttpReply left = get("/gui/" + std::string(m[1]), {{"Cookie", second}, {"Referer", web_->url("/gui/ZUG_LoginMain.cgi")}});
    EXPECT_EQ(left.status, 200);
    EXPECT_EQ(element(left, "title"), "You did not log in") << left.body;
    // The first user is still logged in.
    EXPECT_NE(get("/gui/ZUG_Main.cgi?LoginKey=" + std::to_string(key), {{"Cookie", first}, {"Referer", referer_}})
                  .body.find("id=\"state\""),
              std::string::npos);
}

TEST_F(WebUiHttp, AgentOperationsThroughTheApiDaemon)
{
    std::string cookie;
    int key = 0;
    login(cookie, key);
    // The API daemon's canned stand-in answers the events itself: this
    // shows the pages' side.
    auto daemon = std::make_unique<Daemon>(standinProgram(), "ZUG_APIDaemon");
    ASSERT_TRUE(waitDaemonReady());
    // The connection test first says that it is under way and leads on to
    // the test itself (the page stays until the answer is in).
    const HttpReply first = get("/gui/ZUG_CGICall.cgi?Kind=Connect&LoginKey=" + std::to_string(key), {{"Cookie", cookie}});
    EXPECT_EQ(element(first, "underway"), "Connection&nbsp;test&nbsp;under&nbsp;way&nbsp;...") << first.body;
    EXPECT_NE(first.body.find("id=\"run\" href=\"ZUG_CGICall.cgi?Kind=Connect&#38;Run=1&#38;LoginKey=" +
                              std::to_string(key) + "\""),
              std::string::npos)
        << first.body;
    EXPECT_NE(first.body.find("<script>location.replace("), std::string::npos) << first.body;
    // The configuration of an agent without a plug-in that makes one: the
    // daemon would answer without sending anything, and the page says so.
    for (const auto& [target, section, file] :
         {std::tuple<const char*, const char*, const char*>{"0", "[GetHInfo]", "APILib_HardAP.plg"},
          {"1", "[GetSInfo]", "APILib_VOLTQ.plg"}}) {
        const HttpReply r = get("/gui/ZUG_CGICall.cgi?Kind=Config&Target=" + std::string(target) + "&LoginKey=" +
                                    std::to_string(key),
                                {{"Cookie", cookie}});
        EXPECT_EQ(element(r, "result"),
                  "ZUG_0066:&nbsp;No&nbsp;configuration&nbsp;was&nbsp;sent:&nbsp;no&nbsp;plug-in&nbsp;of&nbsp;this&nbsp;chassis&nbsp;"
                  "makes&nbsp;one&nbsp;(section&nbsp;" + std::string(section) + "&nbsp;of&nbsp;/opt/zumra/zumra_def/deffile/def/" +
                      file + "&nbsp;names&nbsp;no&nbsp;library).")
            << target;
    }
    for (const auto& [file, section] : {std::pair<const char*, const char*>{"APILib_HardAP.plg", "GetHConfig"},
                                        {"APILib_VOLTQ.plg", "GetSConfig"}}) {
        const std::string plg = std::string(kDefDir) + file;
        setDefValue(root_, plg, section, "LibFile", std::string(kPluginDir) + "libzug_testplugin.so");
        setDefValue(root_, plg, section, "API", "tp_MakeConfigFile");
    }
    struct Case {
        const char* query;
        const char* shown;
    } cases[] = {
        {"Kind=Connect&Run=1", "ZUG_0058:&nbsp;Connection&nbsp;test&nbsp;passed."},
        {"Kind=Config&Target=0", "ZUG_0063:&nbsp;The&nbsp;configuration&nbsp;was&nbsp;sent."},
        {"Kind=Config&Target=1", "ZUG_0063:&nbsp;The&nbsp;configuration&nbsp;was&nbsp;sent."},
        {"Kind=AgentInfo", "ZUG_0065:&nbsp;The&nbsp;agent&nbsp;information&nbsp;was&nbsp;sent."},
    };
    for (const Case& c : cases) {
        // Agent calls keep the page key.
        const HttpReply r = get("/gui/ZUG_CGICall.cgi?" + std::string(c.query) + "&LoginKey=" + std::to_string(key),
                                {{"Cookie", cookie}});
        EXPECT_NE(r.body.find("<p id=\"result\">" + std::string(c.shown) + "</p>"), std::string::npos)
            << c.query << "\n" << r.body;
    }
    EXPECT_FALSE(logWith("ZUG_0058").empty());
    // A daemon that runs but does not answer (stopped) is told apart from a
    // time-out of the connection, which the agent reports in its own words.
    auto shown = [&] {
        const HttpReply r =
            get("/gui/ZUG_CGICall.cgi?Kind=Connect&Run=1&LoginKey=" + std::to_string(key), {{"Cookie", cookie}});
        return element(r, "result");
    };
    ASSERT_EQ(kill(daemon->pid(), SIGSTOP), 0);
    EXPECT_EQ(shown(), "ZUG_0060:&nbsp;The&nbsp;API&nbsp;daemon&nbsp;did&nbsp;not&nbsp;answer&nbsp;the&nbsp;connection&nbsp;"
                       "test&nbsp;in&nbsp;time&nbsp;(result&nbsp;-216:&nbsp;time-out):&nbsp;the&nbsp;connection&nbsp;"
                       "itself&nbsp;was&nbsp;not&nbsp;judged.");
    ASSERT_EQ(kill(daemon->pid(), SIGCONT), 0);
    // Without the daemon the page says so at once, without waiting for an
    // answer.
    daemon.reset();
    EXPECT_EQ(shown(), "ZUG_0059:&nbsp;The&nbsp;API&nbsp;daemon&nbsp;does&nbsp;not&nbsp;run:&nbsp;the&nbsp;connection&nbsp;"
                       "was&nbsp;not&nbsp;tested.");
}

// The progress page reads the progress record of the process named; it is
// polled, so it keeps the page key, and takes no referrer.
TEST_F(WebUiHttp, ProgressPageShowsTheRecordOfTheNamedProcess)
{
    std::string cookie;
    int key = 0;
    login(cookie, key);
    const std::string k = std::to_string(key);
    const int id = 4242;
    ASSERT_EQ(ZU_StartProgress(id, 1, 1), 0);
    struct Step {
        const char* step;
        const char* percent;
        const char* state;
        bool refresh;
    } steps[] = {{"SendMailEnd", "95", "running", true}, {"End", "100", "done", false}};
    for (const Step& s : steps) {
        G_prog.phase = G_prog.pieces = G_prog.piece = 1;
        memset(G_prog.step, 0, sizeof G_prog.step);
        strncpy(G_prog.step, s.step, sizeof G_prog.step - 1);
        ASSERT_EQ(ZU_WriteProgress(), 0);
        const HttpReply r = get("/gui/ZUG_Progress.cgi?Id=" + std::to_string(id) + "&LoginKey=" + k, {{"Cookie", cookie}});
        EXPECT_EQ(element(r, "percent"), s.percent) << r.body;
        EXPECT_EQ(element(r, "progress"), s.state) << r.body;
        EXPECT_EQ(r.body.find("content=\"2\"") != std::string::npos, s.refresh) << r.body;
        EXPECT_NE(r.body.find("ZUG_Main.cgi?LoginKey=" + k + "\""), std::string::npos) << "the key is kept";
    }
    ZU_EndProgress();
    // A process without a record has made no progress yet.
    EXPECT_EQ(element(get("/gui/ZUG_Progress.cgi?Id=4243&LoginKey=" + k, {{"Cookie", cookie}}), "percent"), "0");
    // Only a process number names a record.
    for (const char* bad : {"", "Id=&", "Id=abc&", "Id=-3&", "Id=0&", "Id=..%2F..%2Fetc%2Fpasswd&", "Id=12x&"}) {
        const HttpReply r = get("/gui/ZUG_Progress.cgi?" + std::string(bad) + "LoginKey=" + k, {{"Cookie", cookie}});
        EXPECT_EQ(element(r, "errmsg").substr(0, 8), "ZUG_1121") << bad << "\n" << r.body;
    }
    // Still the page key of a login.
    EXPECT_EQ(target(get("/gui/ZUG_Progress.cgi?Id=4242&LoginKey=0", {{"Cookie", cookie}})).substr(0, 16),
              "ZUG_LoginErr.cgi");
    // The key still works on the pages that renew it.
    EXPECT_NE(get("/gui/ZUG_Main.cgi?LoginKey=" + k, {{"Cookie", cookie}, {"Referer", referer_}}).body.find("id=\"state\""),
              std::string::npos);
}

// Uploaded backups are stored under their own names whatever the browser
// called them, checked, and kept only in their clean form; a refused upload
// leaves neither file.
TEST_F(WebUiHttp, BackupUploadKeepsOnlyCheckedFiles)
{
    std::string cookie;
    int key = 0;
    login(cookie, key);
    const std::string k = std::to_string(key);
    const std::string env = "/var/tmp/zu_bkenv.def", cust = "/var/tmp/zu_bkcus.def";
    // The upload form itself.
    EXPECT_NE(get("/gui/ZUG_BackupFPDEx.cgi?LoginKey=" + k, {{"Cookie", cookie}, {"Referer", referer_}})
                  .body.find("id=\"backupform\""),
              std::string::npos);
    auto file = [](const char* name, const std::string& content, const char* filename = "backup.def") {
        return FormPart(name, content, true, filename);
    };
    const FormPart keyPart {"LoginKey", k};
    std::ifstream shippedIn(sp::test::sourceDir() + "/data/var/tmp/zu_bkcus.def");
    const std::string shippedBackup((std::istreambuf_iterator<char>(shippedIn)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(shippedBackup.empty());
    struct Case {
        const char* what;
        std::vector<FormPart> parts;
        const char* error;         // null: accepted
        const char* envAfter;      // null: no file
        const char* custAfter;
    } cases[] = {
        {"settings named by the browser as a path",
         {keyPart, file("EnvFile", "OpeModel=1\nMailPort=25\nFoo=bar\n", "../../../../etc/x")}, nullptr,
         "MailPort=25\nOpeModel=1\n", nullptr},
        {"both files", {keyPart, file("EnvFile", "MailPort=26\nOpeModel=1\n"), file("CustFile", "Cod=ASCII\nCom=Example Ltd\n")},
         nullptr, "MailPort=26\nOpeModel=1\n", "Cod=ASCII\nCom=Example Ltd\n"},
        // Each refusal names the file and what in it broke which rule.
        {"a value out of range", {keyPart, file("EnvFile", "OpeModel=1\nMailPartial=5\n")},
         "ZUG_0313: The backup file zu_bkenv.def was refused: MailPartial is out of range.", nullptr, nullptr},
        {"a good settings file and a refused customer file",
         {keyPart, file("EnvFile", "MailPort=25\nOpeModel=1\n"), file("CustFile", "Com=" + std::string(61, 'a') + "\n")},
         "ZUG_0313: The backup file zu_bkcus.def was refused: Com is longer than 60 characters", nullptr, nullptr},
        {"a text of six bytes as settings", {keyPart, file("EnvFile", "hello\n")},
         "ZUG_0313: The backup file zu_bkenv.def was refused: it holds no OpeModel line", nullptr, nullptr},
        {"a text of six bytes as customer data", {keyPart, file("CustFile", "hello\n")},
         "ZUG_0313: The backup file zu_bkcus.def was refused: it holds no Com line", nullptr, nullptr},
        // The shipped customer backup dates its service start to the day,
        // longer than the key's seven characters.
        {"the shipped customer backup", {keyPart, file("CustFile", shippedBackup)},
         "ZUG_0313: The backup file zu_bkcus.def was refused: SDt is longer than 7 characters", nullptr, nullptr},
        {"no file", {keyPart, file("EnvFile", "")}, "ZUG_0312: No backup file was chosen", nullptr, nullptr},
        {"a bad import flag", {keyPart, {"ImportFlag", "2"}, file("EnvFile", "MailPort=25\n")}, "ZUG_0309", nullptr,
         nullptr},
        {"page key 0", {{"LoginKey", "0"}, file("EnvFile", "MailPort=25\n")}, "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(root_.path(env));
        std::filesystem::remove(root_.path(cust));
        const HttpReply r = upload("/gui/ZUG_BackupFPDEx.cgi", cookie, c.parts);
        if (!c.error) {
            EXPECT_EQ(element(r, "envfile"), c.envAfter ? "accepted" : "none") << c.what << "\n" << r.body;
            EXPECT_EQ(element(r, "custfile"), c.custAfter ? "accepted" : "none") << c.what;
        } else if (*c.error) {
            std::string shown = element(r, "errmsg");
            for (size_t at; (at = shown.find("&nbsp;")) != std::string::npos;)
                shown.replace(at, 6, " ");
            EXPECT_EQ(shown.substr(0, strlen(c.error)), c.error) << c.what << "\n" << r.body;
            // Its way back is the upload form.
            EXPECT_NE(r.body.find("<form id=\"pageform\" method=\"post\" action=\"ZUG_BackupFPDEx.cgi\">"),
                      std::string::npos)
                << c.what;
        } else {
            EXPECT_EQ(target(r).substr(0, 16), "ZUG_LoginErr.cgi") << c.what << "\n" << r.body;
        }
        EXPECT_EQ(root_.exists(env) ? root_.readFile(env) : "NONE", c.envAfter ? c.envAfter : "NONE") << c.what;
        EXPECT_EQ(root_.exists(cust) ? root_.readFile(cust) : "NONE", c.custAfter ? c.custAfter : "NONE") << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(root_.path("/etc/x")));
    // Settings whose network protocol does not suit the installation.
    setDefValue(root_, kSchDef, "Component", "NetProtocol", "1");
    const HttpReply r = upload("/gui/ZUG_BackupFPDEx.cgi", cookie, {keyPart, file("EnvFile", "OpeModel=1\nNetProtocol=0\n")});
    EXPECT_EQ(element(r, "errmsg").substr(0, 8), "ZUG_0311") << r.body;
    EXPECT_FALSE(root_.exists(env));
}

// The mail settings: shown from the settings file, a checked change stored
// through the API daemon's settings event and shown again, a refused one
// in the error window leading back to the mail settings.
TEST_F(WebUiHttp, MailSettingsStoredThroughTheApiDaemon)
{
    std::string cookie;
    int key = 0;
    login(cookie, key);
    const std::string k = std::to_string(key);
    auto daemon = std::make_unique<Daemon>(daemonProgram(), "ZUG_APIDaemon");
    ASSERT_TRUE(waitDaemonReady());
    const std::map<std::string, std::string> headers = {{"Cookie", cookie}, {"Referer", referer_}};
    HttpReply r = get("/gui/ZUG_Frame.cgi?WinName=EnvMail&LoginKey=" + k, headers);
    EXPECT_NE(r.body.find("id=\"MailTo\" name=\"MailTo\" value='centre@support.example.com'"), std::string::npos)
        << r.body;
    const std::string settings = "/opt/QZKPrlib/etc/zidurar.dft";
    const std::string form = "LoginKey=" + k + "&WinName=EnvMailSave&MailSvr=192.0.2.7&MailTo=desk%40centre.example.org"
                             "&MailFrom=chassis%40site.example.org&MailTimeout=120&MailRetry=3&MailRetryTerm=45";
    r = httpRequest(web_->port(), "POST", "/gui/ZUG_Frame.cgi", headers, form);
    EXPECT_EQ(element(r, "done"), "stored") << r.body << web_->errorLog();
    const std::string afterStore = root_.readFile(settings);
    for (const char* line : {"MailSvr=192.0.2.7\n", "MailTo=desk@centre.example.org\n",
                             "MailFrom=chassis@site.example.org\n", "MailTimeout=120\n", "MailRetry=3\n",
                             "MailRetryTerm=45\n", "MailPort=2525\n"})
        EXPECT_NE(afterStore.find(line), std::string::npos) << line << "\n" << afterStore;
    r = get("/gui/ZUG_Frame.cgi?WinName=EnvMail&LoginKey=" + k, headers);
    EXPECT_NE(r.body.find("value='desk@centre.example.org'"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("id=\"MailRetryTerm\" name=\"MailRetryTerm\" value='45'"), std::string::npos);
    // Markup the checks let through is shown back as text.
    r = httpRequest(web_->port(), "POST", "/gui/ZUG_Frame.cgi", headers,
                    "LoginKey=" + k + "&WinName=EnvMailSave&MailSvr=%27%22%3E%3Cimg%3E&MailTo=desk%40centre.example.org"
                    "&MailFrom=chassis%40site.example.org&MailTimeout=120&MailRetry=3&MailRetryTerm=45");
    EXPECT_EQ(element(r, "done"), "stored") << r.body;
    EXPECT_EQ(r.body.find("<img"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("value='&#39;&#34;&#62;&#60;img&#62;'"), std::string::npos) << r.body;
    EXPECT_EQ(httpRequest(web_->port(), "POST", "/gui/ZUG_Frame.cgi", headers, form).status, 200);
    const std::string stored = root_.readFile(settings);
    EXPECT_EQ(stored, afterStore);
    // Refused values: nothing stored, the window names the field and the
    // rule it broke and leads back to the form.
    const std::string longServer = "MailSvr=" + std::string(129, 'm');
    const struct {
        const char* bad;
        const char* why;
    } refusals[] = {
        {"MailTimeout=5", "refused: Time-out is out of range"},
        {"MailRetry=x", "refused: Retries takes a whole number only"},
        {"MailRetryTerm=", "refused: Retry interval is required"},
        {"MailTo=no+address", "refused: Destination address takes one mail address (name@domain"},
        {"MailSvr=", "refused: Mail server is required"},
        {"MailSvr=mail+host", "refused: Mail server takes a host name or address only"},
        {longServer.c_str(), "refused: Mail server is missing or too long"},
        {"MailFrom=a%3Cb%40c", "refused: Sender address takes one mail address (name@domain, no blanks or ( ) : ; "
                               "&#60; &#62; [ ] \\)"},
    };
    for (const auto& [bad, why] : refusals) {
        std::string f = form;
        const std::string name = std::string(bad).substr(0, std::string(bad).find('=') + 1);
        const size_t at = f.find(name);
        f.replace(at, f.find('&', at) == std::string::npos ? std::string::npos : f.find('&', at) - at, bad);
        r = httpRequest(web_->port(), "POST", "/gui/ZUG_Frame.cgi", headers, f);
        EXPECT_EQ(element(r, "errmsg").substr(0, 8), "ZUG_0306") << bad << "\n" << r.body;
        // The page keeps its blanks as non-breaking spaces.
        const std::string said = std::regex_replace(element(r, "errmsg"), std::regex("&nbsp;"), " ");
        EXPECT_NE(said.find(why), std::string::npos) << bad << "\n" << said;
        EXPECT_NE(r.body.find("href=\"ZUG_Frame.cgi?WinName=EnvMail&BackFlag=&LoginKey="), std::string::npos) << r.body;
        EXPECT_EQ(root_.readFile(settings), stored) << bad;
    }
}

// A certificate upload: verified against the authorities of the test,
// installed as the other generation, the same one again reported as in
// use, foreign and unreadable ones refused; the work file never stays.
TEST_F(WebUiHttp, CertificateUploadVerifiedAndInstalled)
{
    std::string cookie;
    int key = 0;
    login(cookie, key);
    const std::string k = std::to_string(key);
    ASSERT_TRUE(makeTestCertificates(root_));
    const std::string leaf = root_.readFile(kLeafPem);
    struct Case {
        const char* what;
        std::string content;
        const char* done;       // null: refused with `error`
        const char* error;
    } cases[] = {
        {"signed by the authority", leaf, "installed", nullptr},
        {"the same again", leaf, "in use", nullptr},
        {"self-signed stranger", root_.readFile(kStrangerPem), nullptr, "ZUG_0304"},
        {"not a certificate", std::string(300, 'x'), nullptr, "ZUG_0303"},
        {"no file", "", nullptr, "ZUG_0314"},
    };
    const std::string etc = "/opt/QZKPrlib/etc/";
    for (const Case& c : cases) {
        const HttpReply r = upload("/gui/ZUG_Frame.cgi", cookie,
                                   {{"LoginKey", k}, {"WinName", "CertSave"}, {"CertFile", c.content, true, "my.pem"}});
        if (c.done) {
            EXPECT_EQ(element(r, "done"), c.done) << c.what << "\n" << r.body << [] {
                std::string all;
                for (const LogLine& l : gatewayLog())
                    all += l.component + " " + l.key + " " + l.text + "\n";
                return all;
            }();
        } else {
            EXPECT_EQ(element(r, "errmsg").substr(0, 8), c.error) << c.what << "\n" << r.body;
            // Its way back is the certificate form.
            EXPECT_NE(r.body.find("<form id=\"pageform\" method=\"post\" action=\"ZUG_Frame.cgi\">"), std::string::npos)
                << c.what;
            EXPECT_NE(r.body.find("name=\"WinName\" value='Cert'"), std::string::npos) << c.what;
        }
        EXPECT_FALSE(root_.exists("/var/tmp/CertFile.wk")) << c.what;
        // The link names the installed generation throughout.
        std::error_code e;
        // A name in the link's own folder, so the installation can be moved.
        EXPECT_EQ(std::filesystem::read_symlink(root_.path(etc + "zusmscmd.def"), e).string(), "zusmscmd2.def")
            << c.what;
        EXPECT_EQ(root_.readFile(etc + "zusmscmd2.def"), leaf) << c.what;
    }
    // The upload form itself; a refused key stores nothing.
    EXPECT_NE(get("/gui/ZUG_Frame.cgi?WinName=Cert&LoginKey=" + k, {{"Cookie", cookie}, {"Referer", referer_}})
                  .body.find("id=\"certform\""),
              std::string::npos);
    const HttpReply refused = upload("/gui/ZUG_Frame.cgi", cookie,
                                     {{"LoginKey", "0"}, {"WinName", "CertSave"}, {"CertFile", leaf, true, "my.pem"}});
    EXPECT_EQ(target(refused).substr(0, 16), "ZUG_LoginErr.cgi") << refused.body;
    // The chassis as shipped holds no authority file: nothing verifies,
    // and the page names the file instead of a general failure.
    std::filesystem::remove(root_.path("/opt/zumra/zumra_def/deffile/def/ZUG_CAC.def"));
    for (const std::string& cert : {leaf, root_.readFile(kStrangerPem)}) {
        const HttpReply r = upload("/gui/ZUG_Frame.cgi", cookie,
                                   {{"LoginKey", k}, {"WinName", "CertSave"}, {"CertFile", cert, true, "my.pem"}});
        EXPECT_EQ(std::regex_replace(element(r, "errmsg"), std::regex("&nbsp;"), " "),
                  "ZUG_0310: The certificate was not verified: the certificate authority file "
                  "/opt/zumra/zumra_def/deffile/def/ZUG_CAC.def is not installed (result -200: general failure).")
            << r.body;
        EXPECT_EQ(root_.readFile(etc + "zusmscmd2.def"), leaf) << "nothing installed";
    }
}

// Without the keeper command the pages ask the keeper's plug-in sections
// (through the gateway's plug-in requests): the single section when it is
// set, else the extended one; no usable section refuses every session.
TEST_F(WebUiHttp, SessionKeeperPluginAnswersWhenThereIsNoCommand)
{
    std::filesystem::remove(root_.path("/opt/zumra/gui/command/MMB_GuiSessionNotice"));
    const std::string plg = std::string(kDefDir) + "APILib_HardAP.plg";
    const std::string lib = std::string(kPluginDir) + "libwebsignin_plugin.so";
    struct Case {
        const char* what;
        bool single, extended;
        const char* execFlag;
        const char* refusal;    // null: accepted; else what the refusal logs
    } cases[] = {
        {"the single section", true, false, "0", nullptr},
        {"the extended section only", false, true, "0", nullptr},
        {"no section set: no session valid", false, false, "0", "MMB-SendSession-LogOut"},
        {"no section set where one must run: the keeper fails", false, false, "1", "MMB-SendSession-Error"},
    };
    for (const Case& c : cases) {
        setDefValue(root_, plg, "SendGuiSession", "LibFile", c.single ? lib : "");
        setDefValue(root_, plg, "SendGuiSession", "API", c.single ? "ws_SendGuiSession" : "");
        setDefValue(root_, plg, "SendGuiSessionExt", "LibFile", c.extended ? lib : "");
        setDefValue(root_, plg, "SendGuiSessionExt", "API", c.extended ? "ws_SendGuiSessionExt" : "");
        setDefValue(root_, plg, "SendGuiSessionExt", "ExecFlag", c.execFlag);
        const HttpReply in = httpRequest(web_->port(), "POST", "/signin.cgi", {},
                                         std::string("User=") + kUser + "&Password=" + kPassword);
        ASSERT_EQ(in.status, 303) << in.body;
        const std::string cookie = in.headers.at("set-cookie").substr(0, in.headers.at("set-cookie").find(';'));
        const size_t refusalsBefore = c.refusal ? logWith(c.refusal).size() : 0;
        // Whoever held the login is forced out first: each case logs in anew.
        const HttpReply main = get("/gui/ZUG_LogoutForce.cgi", {{"Cookie", cookie}, {"Referer", referer_}});
        std::smatch m;
        const bool loggedIn = std::regex_search(main.body, m, std::regex("ZUG_Main.cgi\\?LoginKey=([0-9]+)"));
        EXPECT_EQ(loggedIn, c.refusal == nullptr) << c.what << "\n" << main.body;
        if (!loggedIn) {
            EXPECT_EQ(target(main).substr(0, 16), "ZUG_LoginErr.cgi") << c.what << "\n" << main.body;
            EXPECT_GT(logWith(c.refusal).size(), refusalsBefore) << c.what;
            continue;
        }
        const std::string k = m[1];
        const std::map<std::string, std::string> headers = {{"Cookie", cookie}, {"Referer", referer_}};
        EXPECT_NE(get("/gui/ZUG_Main.cgi?LoginKey=" + k, headers).body.find("id=\"state\""), std::string::npos)
            << c.what;
        // A session the sign-in never made, and the session after its sign-out.
        const std::string forged = "ZUGSESSION=" + std::string(40, 'a');
        EXPECT_EQ(target(get("/gui/ZUG_Main.cgi?LoginKey=" + k, {{"Cookie", forged}, {"Referer", referer_}})).substr(0, 16),
                  "ZUG_LoginErr.cgi")
            << c.what;
        EXPECT_EQ(httpRequest(web_->port(), "GET", "/signout.cgi", {{"Cookie", cookie}}).status, 200);
        EXPECT_EQ(target(get("/gui/ZUG_Main.cgi?LoginKey=" + k, headers)).substr(0, 16), "ZUG_LoginErr.cgi") << c.what;
    }
}

} // namespace
