// Requests a browser never makes, sent to the served web interface: no
// referrer, a foreign one, a page key of 0, hostile parameters.

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "WebUi.h"
#include "remote/gateway/ZugWebGui.h"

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
    }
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
    struct Case {
        const char* query;
        const char* shown;
    } cases[] = {
        {"Kind=Connect", "ZUG_0058:&nbsp;Connection&nbsp;test&nbsp;passed."},
        {"Kind=Config&Target=0", "ZUG_0058"},
        {"Kind=Config&Target=1", "ZUG_0058"},
        {"Kind=AgentInfo", "ZUG_0058"},
    };
    for (const Case& c : cases) {
        // Agent calls keep the page key.
        const HttpReply r = get("/gui/ZUG_CGICall.cgi?" + std::string(c.query) + "&LoginKey=" + std::to_string(key),
                                {{"Cookie", cookie}});
        EXPECT_NE(r.body.find("<p id=\"result\">" + std::string(c.shown) + "</p>"), std::string::npos)
            << c.query << "\n" << r.body;
    }
    EXPECT_FALSE(logWith("ZUG_0058").empty());
    // Without the daemon the test fails with the agent message of its code.
    daemon.reset();
    const HttpReply r = get("/gui/ZUG_CGICall.cgi?Kind=Connect&LoginKey=" + std::to_string(key), {{"Cookie", cookie}});
    EXPECT_NE(r.body.find("<p id=\"result\">ZUG_0056:&nbsp;Connection&nbsp;test&nbsp;failed&nbsp;(result&nbsp;-"),
              std::string::npos)
        << r.body;
}

} // namespace
