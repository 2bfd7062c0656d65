// The agent operations of the served pages through the real API daemon
// and the service library to a loopback mail server of the test: the
// connection test, and the configuration without its plug-in section.
// The pages and the daemon run on the scaled clock of scripts/spenv
// (SP_TIME_SCALE=1000): the waits on the mail server, on the daemon's
// child exchanging mail and on the daemon's answer are real time there,
// so the mail goes out as on a chassis.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <regex>

#include "CentreTestSupport.h"
#include "WebUi.h"
#include "remote/service/ZuService.h"
#include "remote/service/tools/ZusReader.h"

using namespace sp::remote::webui::test;
using namespace sp::remote::zug::test;
using namespace sp::remote::zu::centretest;

namespace {

class WebUiAgent : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        std::string why;
        if (!mailtest::processesUsable(&why))
            GTEST_SKIP() << why;
        installWebRoot(root_);
        installCentre(root_);
        web_ = std::make_unique<WebServer>(root_, kScale);
        ASSERT_TRUE(web_->up()) << web_->errorLog();
        const HttpReply in = httpRequest(web_->port(), "POST", "/signin.cgi", {},
                                         std::string("User=") + kUser + "&Password=" + kPassword);
        ASSERT_EQ(in.status, 303) << in.body;
        cookie_ = in.headers.at("set-cookie").substr(0, in.headers.at("set-cookie").find(';'));
        const HttpReply main = httpRequest(web_->port(), "GET", "/gui/ZUG_LoginMain.cgi", {{"Cookie", cookie_}});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(main.body, m, std::regex("ZUG_Main.cgi\\?LoginKey=([0-9]+)"))) << main.body;
        key_ = m[1];
    }
    void TearDown() override
    {
        daemon_.reset();
        web_.reset();
    }
    // Points the service's mail at the server and starts the API daemon.
    void startFor(int port)
    {
        const char* settings = "/opt/QZKPrlib/etc/zidurar.dft";
        setDefValue(root_, settings, "Common", "MailPort", std::to_string(port));
        // One attempt: a refused mail is not tried again (the key is not in
        // the shipped file).
        addSettings(root_, settings, "Common", {{"MailRetry", "0"}});
        // The daemon on the pages' clock; this process stays on real time.
        setenv("SP_TIME_SCALE", std::to_string(kScale).c_str(), 1);
        daemon_ = std::make_unique<Daemon>(daemonProgram(), "ZUG_APIDaemon");
        setenv("SP_TIME_SCALE", "1", 1);
        ASSERT_TRUE(waitDaemonReady());
    }
    std::string result(const std::string& query)
    {
        const HttpReply r = httpRequest(web_->port(), "GET", "/gui/ZUG_CGICall.cgi?" + query + "&LoginKey=" + key_,
                                        {{"Cookie", cookie_}});
        std::smatch m;
        if (std::regex_search(r.body, m, std::regex("<p id=\"result\">([^<]*)</p>")))
            return m[1];
        if (std::regex_search(r.body, m, std::regex("<p id=\"errmsg\">([^<]*)</p>")))
            return "ERRWIN " + std::string(m[1]);
        return "NO RESULT " + r.body;
    }
    // The gateway log, for a failure's message.
    static std::string log()
    {
        std::string all;
        for (const LogLine& l : gatewayLog())
            all += std::to_string(l.pid) + " " + l.level + " " + l.component + " " + l.key + " " + l.text + "\n";
        return all;
    }
    static constexpr int kScale = 1000;
    std::unique_ptr<WebServer> web_;
    std::unique_ptr<Daemon> daemon_;
    std::string cookie_, key_;
};

TEST_F(WebUiAgent, ConnectionTestReachesTheLoopbackCentre)
{
    Inbox inbox;
    auto server = std::make_unique<mailtest::ScriptedServer>([&inbox](Conn& c, int) { inbox.serve(c); }, 4);
    startFor(server->port());
    EXPECT_EQ(result("Kind=Connect&Run=1"), "ZUG_0058:&nbsp;Connection&nbsp;test&nbsp;passed.") << web_->errorLog() << log();
    server.reset();
    // What reached the centre are the service's mails of the connection notice.
    ASSERT_FALSE(inbox.mails.empty()) << log();
    for (const std::string& mail : inbox.mails)
        EXPECT_FALSE(header(mail, "Subject").empty()) << mail.substr(0, 400);
}

// A centre that refuses the recipient: the page shows the message the
// agent's error maps to, not the success text.
TEST_F(WebUiAgent, RefusedConnectionTestShowsTheAgentsMessage)
{
    Inbox inbox;
    inbox.refuseRecipient = true;
    auto server = std::make_unique<mailtest::ScriptedServer>([&inbox](Conn& c, int) { inbox.serve(c); }, 16);
    startFor(server->port());
    EXPECT_EQ(result("Kind=Connect&Run=1"), "ZUG_2004:&nbsp;Mail&nbsp;to&nbsp;the&nbsp;support&nbsp;centre&nbsp;failed:&nbsp;the&nbsp;"
                                      "mail&nbsp;server&nbsp;refused&nbsp;the&nbsp;mail&nbsp;or&nbsp;its&nbsp;recipient&nbsp;"
                                      "(result&nbsp;-72,&nbsp;error&nbsp;-6)&nbsp;550&nbsp;no&nbsp;such&nbsp;user.")
        << web_->errorLog() << log();
    server.reset();
    EXPECT_TRUE(inbox.mails.empty());
}

// "Send the configuration" says "sent" only when the mail reached the
// centre: on the shipped data (no plug-in makes a configuration, and the
// daemon answers its items without sending) the page says nothing was
// sent; with the hardware agent's plug-in the mail arrives, or the page
// names what failed (the centre refusing the recipient, no mail server at
// the port), the agent's words beside its codes.
TEST_F(WebUiAgent, ConfigurationIsSentOrThePageSaysWhyNot)
{
    struct Case {
        const char* what;
        bool plugin;     // the hardware agent's plug-in makes the configuration
        bool serve;      // a mail server listens
        bool refuse;     // it refuses the recipient
        const char* shown;
    } const cases[] = {
        {"shipped data", false, true, false,
         "ZUG_0066:&nbsp;No&nbsp;configuration&nbsp;was&nbsp;sent:&nbsp;no&nbsp;plug-in&nbsp;of&nbsp;this&nbsp;chassis&nbsp;"
         "makes&nbsp;one&nbsp;(section&nbsp;[GetHInfo]&nbsp;of&nbsp;/opt/zumra/zumra_def/deffile/def/APILib_HardAP.plg&nbsp;"
         "names&nbsp;no&nbsp;library)."},
        {"centre up", true, true, false, "ZUG_0063:&nbsp;The&nbsp;configuration&nbsp;was&nbsp;sent."},
        {"recipient refused", true, true, true,
         "ERRWIN ZUG_2004:&nbsp;Mail&nbsp;to&nbsp;the&nbsp;support&nbsp;centre&nbsp;failed:&nbsp;the&nbsp;mail&nbsp;server&nbsp;"
         "refused&nbsp;the&nbsp;mail&nbsp;or&nbsp;its&nbsp;recipient&nbsp;(result&nbsp;-72,&nbsp;error&nbsp;-6)&nbsp;550&nbsp;no&nbsp;such&nbsp;user."},
        {"no mail server", true, false, false,
         "ERRWIN ZUG_2006:&nbsp;Mail&nbsp;to&nbsp;the&nbsp;support&nbsp;centre&nbsp;failed:&nbsp;the&nbsp;mail&nbsp;server&nbsp;could&nbsp;"
         "not&nbsp;be&nbsp;reached&nbsp;(name&nbsp;not&nbsp;resolved,&nbsp;or&nbsp;no&nbsp;connection&nbsp;made)&nbsp;(result&nbsp;-74,&nbsp;"
         "error&nbsp;-10)&nbsp;111&nbsp;(Connection&nbsp;refused)."},
    };
    const std::string plg = "/opt/zumra/zumra_def/deffile/def/APILib_HardAP.plg";
    const std::string shipped = root_.readFile(plg);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root_.writeFile(plg, shipped);
        if (c.plugin) {
            installTestPlugins(root_);
            setDefValue(root_, plg, "GetHConfig", "LibFile", std::string(kPluginDir) + "libzug_testplugin.so");
            setDefValue(root_, plg, "GetHConfig", "API", "tp_MakeConfigFile");
            setDefValue(root_, plg, "GetHConfig", "ExecFlag", "1");
        }
        Inbox inbox;
        inbox.refuseRecipient = c.refuse;
        auto server = std::make_unique<mailtest::ScriptedServer>([&inbox](Conn& conn, int) { inbox.serve(conn); }, 16);
        const int port = server->port();
        if (!c.serve)
            server.reset();
        startFor(port);
        const std::string shown = result("Kind=Config&Target=0");
        EXPECT_EQ(shown.substr(0, strlen(c.shown)), c.shown) << shown << web_->errorLog() << log();
        server.reset();
        EXPECT_EQ(!inbox.mails.empty(), c.plugin && c.serve && !c.refuse) << inbox.mails.size() << " mails";
        daemon_.reset();
    }
}

} // namespace

namespace {

// The hardware agent's configuration from its plug-in: all four items, the
// plug-in's file among what reached the centre.
TEST_F(WebUiAgent, ConfigurationWithItsPluginSectionSendsThePluginsFile)
{
    installTestPlugins(root_);
    const std::string plg = "/opt/zumra/zumra_def/deffile/def/APILib_HardAP.plg";
    setDefValue(root_, plg, "GetHConfig", "LibFile", std::string(kPluginDir) + "libzug_testplugin.so");
    setDefValue(root_, plg, "GetHConfig", "API", "tp_MakeConfigFile");
    setDefValue(root_, plg, "GetHConfig", "ExecFlag", "1");
    Inbox inbox;
    auto server = std::make_unique<mailtest::ScriptedServer>([&inbox](Conn& c, int) { inbox.serve(c); }, 8);
    startFor(server->port());
    EXPECT_EQ(result("Kind=Config&Target=0"), "ZUG_0063:&nbsp;The&nbsp;configuration&nbsp;was&nbsp;sent.") << web_->errorLog() << log();
    std::string received;
    for (const LogLine& l : logWith("ZUG_1809"))
        received += l.text + " ";
    EXPECT_EQ(received, "40006 40102 40007 40103 ") << log();
    server.reset();
    bool pluginFile = false;
    for (const std::string& mail : inbox.mails) {
        const std::string plain = centre().open(mail);
        if (plain.empty())
            continue;
        for (const auto& e : sp::remote::zu::reader::parse(std::vector<uint8_t>(plain.begin(), plain.end())).entries)
            pluginFile = pluginFile || std::string(e.data.begin(), e.data.end()) ==
                                           "hardware configuration of the test plug-in\n";
    }
    EXPECT_TRUE(pluginFile) << inbox.mails.size() << " mails";
}

} // namespace
