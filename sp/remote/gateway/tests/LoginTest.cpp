// The page entry check, the single login, its page keys and the questions
// to the session keeper, with a keeper command of the test that records
// what it is given.

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "GatewayTestSupport.h"
#include "PageCapture.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "remote/gateway/ZugWebGui.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug::test;

namespace {

const char* const kSid = "0123456789abcdef0123456789abcdef01234567";
const char* const kOtherSid = "fedcba9876543210fedcba9876543210fedcba98";
const char* const kReferer = "http://127.0.0.1:8080/gui/ZUG_Main.cgi";

class LoginTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        installGatewayData(root_);
        setDefValue(root_, "/opt/zumra/zumra_def/deffile/def/ZUG_Scheduler.def", "Component", "GuiPath", "/gui/");
        G_schdef.loaded = 0;
        // No machine identifier: pages ask no service state.
        root_.writeFile("/opt/QZKPrlib/etc/ZUG_MachineID.def", "[DevEnv]\nMachineID=\n");
        // The keeper answers what the answer file says and records its
        // arguments, one call a line.
        root_.writeFile("/opt/zumra/gui/command/MMB_GuiSessionNotice",
                        "#!/bin/sh\n"
                        "printf '%s|%s\\n' \"$#\" \"$1\" >> \"$SP_ROOT/var/tmp/keeper.args\"\n"
                        "case \"$1\" in " + std::string(kSid) + ") exit $(cat \"$SP_ROOT/var/tmp/keeper.answer\");; esac\n"
                        "exit 2\n");
        ::chmod(root_.path("/opt/zumra/gui/command/MMB_GuiSessionNotice").c_str(), 0700);
        answer(0);
        setenv("HTTP_COOKIE", (std::string("ZUGSESSION=") + kSid).c_str(), 1);
        setenv("HTTP_REFERER", kReferer, 1);
        setenv("SCRIPT_NAME", "/gui/ZUG_Main.cgi", 1);
        cgi_prm = nullptr;
    }
    void TearDown() override
    {
        unsetenv("HTTP_COOKIE");
        unsetenv("HTTP_REFERER");
        unsetenv("SCRIPT_NAME");
        cgi_prm = nullptr;
    }
    void answer(int code) { root_.writeFile("/var/tmp/keeper.answer", std::to_string(code) + "\n"); }
    std::vector<std::string> keeperCalls()
    {
        std::vector<std::string> out;
        if (!root_.exists("/var/tmp/keeper.args"))
            return out;
        std::string all = root_.readFile("/var/tmp/keeper.args");
        for (size_t at; (at = all.find('\n')) != std::string::npos; all.erase(0, at + 1))
            out.push_back(all.substr(0, at));
        return out;
    }
    // Sleeps until time() (the record's clock, and the file times') has
    // turned to the wall clock's next whole second. That clock is the
    // kernel's coarse one: it turns some milliseconds after the precise
    // clock does, so waking just after the precise second is not enough
    // (time() would still give the old second, and a check that takes
    // longer than that lag would see one second more idle than the case).
    static void waitForNextSecond()
    {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        struct timespec at {now.tv_sec + 1, 1000000};
        while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        const struct timespec step {0, 1000000};
        while (time(nullptr) < at.tv_sec)
            nanosleep(&step, nullptr);
    }
    // The wall-clock second the login file was last written in (-1: none).
    time_t loginFileSecond()
    {
        char name[600];
        struct stat st {};
        if (ZUG_LoginFileName(name, sizeof name) != 0 || ::stat(root_.path(name).c_str(), &st) != 0)
            return -1;
        return st.st_mtime;
    }
    ZugLoginRecord record()
    {
        ZugLoginRecord r {};
        EXPECT_EQ(LoginInfoAccess(&r, 0), 0);
        return r;
    }
    // Logs in with the test's cookie; the record after it.
    ZugLoginRecord login()
    {
        ZugLoginRecord r {};
        const Page p = capturePage(root_, [&] { return Check_LoginInfo(0, "LoginTest", &r); });
        EXPECT_EQ(p.rc, 0) << p.text;
        return record();
    }
    Page check(int mode, int32_t key, int32_t* newKey = nullptr)
    {
        static int32_t sink;
        int32_t* out = newKey ? newKey : &sink;
        return capturePage(root_, [&] {
            int32_t m = mode, k = key;
            void* rec[3] = {&m, &k, out};
            return call_APICommunicate(nullptr, 0x2000b, rec);
        });
    }
};

TEST_F(LoginTest, PageKeysComeFromTheRandomSourceAndNeverRepeatTheLastOne)
{
    for (int32_t previous : {0, 1, 2, 2147483647, 123456789}) {
        for (int i = 0; i < 200; ++i) {
            int32_t k = 0;
            Set_LoginKey(previous, &k);
            ASSERT_NE(k, 0);
            ASSERT_NE(k, previous);
            ASSERT_GT(k, 0);
        }
    }
    // Not the C library's generator seeded with the process id or the time
    // of these seconds.
    std::set<int32_t> drawn;
    for (int i = 0; i < 64; ++i) {
        int32_t k = 0;
        Set_LoginKey(0, &k);
        drawn.insert(k);
    }
    EXPECT_GT(drawn.size(), 60u);
    const time_t now = time(nullptr);
    std::vector<unsigned> seeds = {static_cast<unsigned>(getpid())};
    for (int d = -5; d <= 5; ++d)
        for (int a = 0; a < 5; ++a)
            seeds.push_back(static_cast<unsigned>(now + d + a));
    for (unsigned seed : seeds) {
        srand(seed);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(drawn.count(rand()), 0u) << seed;
    }
}

TEST_F(LoginTest, OwnAddressesStopAtTheTablesCapacity)
{
    char table[4][47];
    memset(table, 'G', sizeof table);
    const int all = Get_MyIPAdressN(table, 3);
    ASSERT_GE(all, 1);
    EXPECT_LE(all, 3);
    EXPECT_EQ(table[3][0], 'G') << "nothing written past the capacity";
    bool loopback = false;
    for (int i = 0; i < all; ++i)
        loopback = loopback || strcmp(table[i], "127.0.0.1") == 0;
    EXPECT_TRUE(loopback);
    memset(table, 'G', sizeof table);
    EXPECT_EQ(Get_MyIPAdressN(table, 1), 1);
    EXPECT_EQ(table[1][0], 'G');
}

TEST_F(LoginTest, CookieReadingByTheTable)
{
    struct Case {
        const char* cookie;
        int rc;
        const char* id;
    } ids[] = {
        {"ZUGSESSION=abc", 0, "abc"},
        {"a=1;  ZUGSESSION=xyz; b=2", 0, "xyz"},
        {"ZUGSESSION=0123456789012345678901234567890123456789X; ZUGSESSION=ok", 0, "ok"},   // 41 skipped
        {"XZUGSESSION=abc", -203, ""},
        {"ZUGSESSIONX=abc", -203, ""},
        {"", -203, ""},
        {"ZUGSESSION=$(touch /tmp/x)", 0, "$(touch /tmp/x)"},
    };
    for (const Case& c : ids) {
        char out[41] = {0};
        const char* next = nullptr;
        EXPECT_EQ(Get_SessionID(c.cookie, out, &next), c.rc) << c.cookie;
        if (c.rc == 0) {
            EXPECT_STREQ(out, c.id) << c.cookie;
        }
    }
    // The next one after a match.
    const char* two = "ZUGSESSION=one; x=1; ZUGSESSION=two";
    char out[41];
    const char* next = nullptr;
    ASSERT_EQ(Get_SessionID(two, out, &next), 0);
    ASSERT_EQ(Get_SessionID(next, out, &next), 0);
    EXPECT_STREQ(out, "two");
    EXPECT_EQ(Get_SessionID(next, out, &next), -203);
    char small[5];
    EXPECT_EQ(Get_KeyDataFromCookie(" Name=abcd", "Name", sizeof small, small), 0);
    EXPECT_STREQ(small, "abcd");
    EXPECT_EQ(Get_KeyDataFromCookie("Name=abcde", "Name", sizeof small, small), -204);
    EXPECT_EQ(Get_KeyDataFromCookie("Other=abc", "Name", sizeof small, small), -203);
    // Every session cookie name must be there.
    int count = 0;
    char names[5][26];
    EXPECT_EQ(Check_SessionKey("a=1; ZUGSESSION=2", &count, names), 0);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(names[0], "ZUGSESSION");
    EXPECT_EQ(Check_SessionKey("a=1; ZUGSESSIONS=2", &count, names), -203);
}

TEST_F(LoginTest, ReferrerHostsAreNumericAndCompared)
{
    struct Host {
        const char* referer;
        int rc;
        const char* host;
    } hosts[] = {
        {"http://[fe80::1]:8080/gui/", 0, "fe80::1"},
        {"http://10.0.0.1/gui/x", 0, "10.0.0.1"},
        {"https://127.0.0.1:443/", 0, "127.0.0.1"},
        {"http://10.0.0.1", -200, ""},          // nothing after the host
        {"10.0.0.1/gui/", -200, ""},            // no "//"
        {"http://[fe80::1/gui/", -200, ""},     // no "]"
        {"http:///gui/", -200, ""},
    };
    for (const Host& h : hosts) {
        char out[1024] = {0};
        EXPECT_EQ(ZUG_RefererHost(h.referer, out, sizeof out), h.rc) << h.referer;
        if (h.rc == 0) {
            EXPECT_STREQ(out, h.host) << h.referer;
        }
    }
    setDefValue(root_, ZUG_LOGIN_DEF, "Login", "IPCheckFlag", "1");
    char list[ZUG_MYIP_MAX][47] = {};
    snprintf(list[0], 47, "127.0.0.1");
    snprintf(list[1], 47, "fe80::1");
    ZugLoginRecord rec {};
    struct Check {
        const char* referer;
        int rc;
    } checks[] = {
        {"http://127.0.0.1:80/gui/", 0},
        {"http://[fe80::1]/gui/", 0},
        {"http://[fe80:0:0::1]/gui/", 0},       // the same address written otherwise
        {"http://10.1.1.1/gui/", 10},
        {"http://localhost/gui/", -200},        // names are never looked up
        {"http://127.0.0.1", -200},
    };
    for (const Check& c : checks)
        EXPECT_EQ(Check_Referer(c.referer, &rec, 2, list), c.rc) << c.referer;
    EXPECT_EQ(Check_Referer("http://10.1.1.1/gui/", &rec, 0, list), 0);
    setDefValue(root_, ZUG_LOGIN_DEF, "Login", "IPCheckFlag", "0");
    EXPECT_EQ(Check_Referer("http://10.1.1.1/gui/", &rec, 2, list), 0);
}

TEST_F(LoginTest, EntryCheckByScriptRefererAndKey)
{
    const ZugLoginRecord in = login();
    ASSERT_EQ(in.loggedIn, 1);
    ASSERT_STREQ(in.sessionId, kSid);
    ASSERT_NE(in.windowKey, in.loginKey);
    struct Case {
        const char* what;
        const char* script;
        const char* referer;   // null: none
        int key;               // 1 window key, 2 login key, 0 zero, -1 another
        int rc;
        const char* page;      // where the page sent leads ("" none)
    } cases[] = {
        {"window key", "/gui/ZUG_Main.cgi", kReferer, 1, 0, ""},
        {"key 0 on a protected page", "/gui/ZUG_Main.cgi", kReferer, 0, -210, "ZUG_LoginErr.cgi"},
        {"key 0 on a settings page", "/gui/ZUG_Frame.cgi", kReferer, 0, -210, "ZUG_LoginErr.cgi"},
        {"key 0 before a login", "/gui/ZUG_LoginMain.cgi", kReferer, 0, 0, ""},
        {"key 0 on the error page", "/gui/ZUG_LoginErr.cgi", nullptr, 0, 0, ""},
        {"another key", "/gui/ZUG_Main.cgi", kReferer, -1, -210, "ZUG_LoginErr.cgi"},
        {"no referrer", "/gui/ZUG_Main.cgi", nullptr, 1, -1, "ZUG_UrlErr.cgi"},
        {"a foreign referrer", "/gui/ZUG_Main.cgi", "http://127.0.0.1:8080/other/page", 1, -1, "ZUG_UrlErr.cgi"},
        {"a referrer naming the path after the host", "/gui/ZUG_Main.cgi", "http://127.0.0.1/x?/gui/", 1, -1,
         "ZUG_UrlErr.cgi"},
        {"agent calls need no referrer", "/gui/ZUG_CGICall.cgi", nullptr, 1, 0, ""},
    };
    for (const Case& c : cases) {
        const ZugLoginRecord before = record();
        setenv("SCRIPT_NAME", c.script, 1);
        if (c.referer)
            setenv("HTTP_REFERER", c.referer, 1);
        else
            unsetenv("HTTP_REFERER");
        const int32_t key = c.key == 1 ? before.windowKey : c.key == 2 ? before.loginKey : c.key == 0 ? 0 : 4711;
        int32_t newKey = -5;
        const Page p = check(1, key, &newKey);
        EXPECT_EQ(p.rc, c.rc) << c.what;
        EXPECT_EQ(redirectTarget(p).substr(0, strlen(c.page)), c.page) << c.what << "\n" << p.text;
        if (c.rc != 0) {
            const ZugLoginRecord after = record();
            EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << c.what << ": the record stays";
        }
    }
    EXPECT_FALSE(logWith("ZUG_1121").empty());
}

TEST_F(LoginTest, KeysRollWithTheWindowAndLoginKeys)
{
    ZugLoginRecord r = login();
    const int32_t firstWindow = r.windowKey, firstLogin = r.loginKey;
    snprintf(cgi_prm_buf, sizeof cgi_prm_buf, "WinName=x&LoginKey=%d&y=1", firstWindow);
    cgi_prm = cgi_prm_buf;
    int32_t next = 0;
    ASSERT_EQ(check(1, firstWindow, &next).rc, 0);
    r = record();
    EXPECT_EQ(r.loginKey, firstWindow) << "the window key became the login key";
    EXPECT_EQ(r.windowKey, next);
    EXPECT_NE(next, firstWindow);
    EXPECT_EQ(std::string(cgi_prm), "WinName=x&LoginKey=" + std::to_string(next) + "&y=1");
    // The previous page (now the login key) still works and keeps it.
    cgi_prm = nullptr;
    int32_t again = 0;
    ASSERT_EQ(check(1, firstWindow, &again).rc, 0);
    r = record();
    EXPECT_EQ(r.loginKey, firstWindow);
    EXPECT_EQ(r.windowKey, again);
    // The key before that is gone.
    EXPECT_EQ(check(1, firstLogin).rc, -210);
    // Agent calls keep the key.
    setenv("SCRIPT_NAME", "/gui/ZUG_CGICall.cgi", 1);
    int32_t same = 0;
    ASSERT_EQ(check(1, again, &same).rc, 0);
    EXPECT_EQ(same, again);
    EXPECT_EQ(record().windowKey, again);
    // Without a login requirement any key passes.
    setenv("SCRIPT_NAME", "/gui/ZUG_Main.cgi", 1);
    setDefValue(root_, ZUG_LOGIN_DEF, "Login", "LoginFlag", "0");
    EXPECT_EQ(check(1, 99).rc, 0);
    EXPECT_EQ(check(1, 0).rc, 0);
}

TEST_F(LoginTest, SessionKeeperGetsTheCookieAsOneArgumentAndAFailingKeeperRefuses)
{
    ZugLoginRecord r = login();
    // A hostile cookie: the keeper gets the text as one literal argument
    // (run from the root's temporary folder, where a shell would leave r1, r2).
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(root_.path("/var/tmp").c_str()), 0);
    setenv("HTTP_COOKIE", (std::string("ZUGSESSION=$(touch r1)`touch r2`; ZUGSESSION=") + kSid).c_str(), 1);
    int32_t next = 0;
    const int rc = check(1, r.windowKey, &next).rc;
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(rc, 0);
    EXPECT_FALSE(root_.exists("/var/tmp/r1") || root_.exists("/var/tmp/r2")) << "nothing of the cookie was run";
    const std::vector<std::string> calls = keeperCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "1|$(touch r1)`touch r2`");
    EXPECT_EQ(calls.back(), std::string("1|") + kSid);
    // A keeper that fails (neither valid nor not valid) refuses.
    setenv("HTTP_COOKIE", (std::string("ZUGSESSION=") + kSid).c_str(), 1);
    answer(3);
    r = record();
    const Page p = check(1, next);
    EXPECT_EQ(p.rc, -209);
    EXPECT_EQ(redirectTarget(p).substr(0, 16), "ZUG_LoginErr.cgi");
    EXPECT_FALSE(logWith("MMB-SendSession-Error").empty());
    const ZugLoginRecord unchanged = record();
    EXPECT_EQ(memcmp(&r, &unchanged, sizeof r), 0);
    // No longer valid: logged out when the stored session is in the cookie.
    answer(2);
    EXPECT_EQ(check(1, next).rc, -209);
    EXPECT_EQ(record().loggedIn, 0);
    EXPECT_FALSE(logWith("MMB-SendSession-LogOut").empty());
}

TEST_F(LoginTest, OneLoginAtATimeAndTheOtherSessionCannotTakeIt)
{
    ZugLoginRecord r = login();
    // A second browser session (valid for the keeper) gets the forced-logout page.
    root_.writeFile("/opt/zumra/gui/command/MMB_GuiSessionNotice", "#!/bin/sh\nexit 0\n");
    setenv("HTTP_COOKIE", (std::string("ZUGSESSION=") + kOtherSid).c_str(), 1);
    ZugLoginRecord second {};
    Page p = capturePage(root_, [&] { return Check_LoginInfo(0, "LoginTest", &second); });
    EXPECT_EQ(p.rc, -210);
    EXPECT_TRUE(p.has("id=\"force\"")) << p.text;
    // Its pages with the first browser's key are refused: the login stays
    // with the first session.
    EXPECT_EQ(check(1, r.windowKey).rc, -209);
    EXPECT_STREQ(record().sessionId, kSid);
    // Forcing out, then logging in, moves the login.
    ASSERT_EQ(ZUG_ForceLogout(), 0);
    p = capturePage(root_, [&] { return Check_LoginInfo(0, "LoginTest", &second); });
    EXPECT_EQ(p.rc, 0);
    EXPECT_STREQ(record().sessionId, kOtherSid);
    setenv("HTTP_COOKIE", (std::string("ZUGSESSION=") + kSid).c_str(), 1);
    EXPECT_EQ(check(1, r.windowKey).rc, -210);
}

TEST_F(LoginTest, IdleTimeOutAndTheWebServersSessionEnd)
{
    const ZugLoginRecord loggedIn = login();
    ZugLoginRecord r = loggedIn;
    setDefValue(root_, ZUG_LOGIN_DEF, "AutoOff", "Time", "600");
    // The time-out runs on the system's clock: on a clock scaled 60 times,
    // 9 wall-clock seconds are 540 idle seconds, 11 are 660.
    struct Case {
        int idle, mode, rc, loggedIn, scale;
    } cases[] = {{599, 0, 0, 1, 1}, {601, 0, -209, 0, 1}, {601, 1, -209, 0, 1}, {9, 0, 0, 1, 60}, {11, 1, -209, 0, 60}};
    for (const Case& c : cases) {
        setenv("SP_TIME_SCALE", std::to_string(c.scale).c_str(), 1);
        sp::platform::clock::reloadScale();
        // The record holds whole wall-clock seconds and the check reads the
        // clock again: the idle time it sees is c.idle only while the clock
        // stays in the second the record was written in. A case whose
        // second turned before the check was done (a slow or loaded
        // machine) saw a longer idle time and tells nothing: it is run
        // again from the start of the next second. Only a session that
        // stays open after the longer idle time shows as much as the case
        // asks (under the emulator a check can take about a second).
        // A login that ends is written back right after the check read the
        // clock, so the check saw the second `at` when that file's time
        // (the same coarse wall clock) is still in it, however long the
        // rest of the check took.
        Page p;
        for (int attempt = 0;; ++attempt) {
            const time_t at = time(nullptr);
            r = loggedIn;
            r.lastAccess = static_cast<int32_t>(at - c.idle);
            ASSERT_EQ(LoginInfoAccess(&r, 1), 0);
            p = check(c.mode, r.windowKey);
            if (time(nullptr) == at || (c.rc == 0 && p.rc == 0) || (c.rc != 0 && loginFileSecond() == at))
                break;
            ASSERT_LT(attempt, 20) << "the clock's second turned during every check (idle " << c.idle << ")";
            waitForNextSecond();
        }
        EXPECT_EQ(p.rc, c.rc) << c.idle;
        const ZugLoginRecord after = record();
        EXPECT_EQ(after.loggedIn, c.loggedIn) << c.idle;
        if (c.rc == 0) {
            EXPECT_EQ(memcmp(&r, &after, sizeof r), 0) << "a time check changes nothing";
        } else {
            EXPECT_NE(p.text.find("ZUG_1125"), std::string::npos) << p.text;
        }
    }
    setenv("SP_TIME_SCALE", "1", 1);
    sp::platform::clock::reloadScale();
    // The web server's time-out notice: a foreign id changes nothing.
    r = record();
    r.loggedIn = 1;
    ASSERT_EQ(LoginInfoAccess(&r, 1), 0);
    void* foreign[1] = {const_cast<char*>(kOtherSid)};
    EXPECT_EQ(call_APICommunicate(nullptr, 0x20020, foreign), 0);
    EXPECT_EQ(record().loggedIn, 1);
    EXPECT_FALSE(logWith(std::string("SID is exclude.\nZCM : ") + kSid + "\nSTO : " + kOtherSid).empty());
    void* own[1] = {const_cast<char*>(kSid)};
    EXPECT_EQ(call_APICommunicate(nullptr, 0x20020, own), 0);
    EXPECT_EQ(record().loggedIn, 0);
    struct stat st {};
    char name[600];
    ASSERT_EQ(ZUG_LoginFileName(name, sizeof name), 0);
    ASSERT_EQ(::stat(root_.path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 1196);
}

} // namespace
