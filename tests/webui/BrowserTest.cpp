// The web interface in headless Chromium, served by lighttpd on a fresh
// root: sign-in, login, the main window, settings, the error window, the
// single login, log-out and the idle time-out.

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "WebUi.h"

using namespace sp::remote::webui::test;
using namespace sp::remote::zug::test;

namespace {

class WebUiBrowser : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        if (!haveChromium())
            GTEST_SKIP() << "chromium is not installed (scripts/setup installs it): browser tests skipped";
        installWebRoot(root_);
        web_ = std::make_unique<WebServer>(root_);
        ASSERT_TRUE(web_->up()) << web_->errorLog();
    }
    void TearDown() override
    {
        browsers_.clear();
        web_.reset();
    }
    Browser& browser()
    {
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
    // An element's text, non-breaking blanks read as blanks.
    static std::string text(Browser& b, const std::string& id)
    {
        return b.eval("(document.getElementById('" + id + "') || {textContent: 'MISSING'}).textContent.replace(/\\u00a0/g, ' ')");
    }
    std::unique_ptr<WebServer> web_;
    std::vector<std::unique_ptr<Browser>> browsers_;
};

TEST_F(WebUiBrowser, SignInLogsInAndShowsTheStateOfTheStatusDaemon)
{
    Browser& b = browser();
    ASSERT_TRUE(loggedIn(b)) << b.eval("location.href") << "\n" << b.eval("document.body.innerText") << web_->errorLog();
    EXPECT_EQ(text(b, "state"), "32");
    EXPECT_EQ(text(b, "statename"), "in service");
    EXPECT_EQ(text(b, "category").substr(0, 4), "Nrml");
    // The menu of that category, one entry per loop round.
    EXPECT_EQ(b.eval("document.querySelectorAll('#menu li').length"), "4");
    EXPECT_EQ(text(b, "menu2"), "Connection test");
}

} // namespace
