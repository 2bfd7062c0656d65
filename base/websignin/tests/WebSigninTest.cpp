// The sign-in stand-in run as the web server runs it (CGI: environment,
// request body on standard input): the slow password form and its upgrade,
// the throttling of wrong passwords (per client and per user, no lockout,
// a book that cannot be flushed), session lifetimes and the cap on live
// sessions.

#include "SigninThrottle.h"
#include "WebSigninSession.h"
#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* kUser = "operator";
const char* kSalt = "0123456789abcdef";
const char* kPass = "right-pass";

std::string sha256Hex(const std::string& text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), md, &n, EVP_sha256(), nullptr);
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < n; ++i)
        s += {d[md[i] >> 4], d[md[i] & 15]};
    return s;
}

struct Reply {
    int code = -1;
    std::string out, err;
    std::string status() const { return out.substr(0, out.find("\r\n")); }
};

class WebSignin : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        const std::string bin = sp::test::buildPath("base/websignin/websignin");
        ASSERT_TRUE(sp::platform::makeDirs(root_.path("/srv/www")));
        for (const char* name : {"/srv/www/signin.cgi", "/srv/www/MMB_GuiSessionNotice"})
            ASSERT_EQ(symlink(bin.c_str(), root_.path(name).c_str()), 0);
        root_.writeFile("/opt/zumra/zumra_def/deffile/def/ZUG_Login.def", "[Login]\nSKeyName=ZUGSESSION;x\n");
        root_.writeFile("/sp/etc/websignin.conf", std::string("User=") + kUser + "\nSalt=" + kSalt +
                                                      "\nHash=" + sha256Hex(std::string(kSalt) + kPass) + "\n");
    }
    // A role of the program started with the environment given and body on
    // its standard input; finish() collects its answer.
    struct Started {
        pid_t pid = -1;
        int out = -1, err = -1;
    };
    Started start(const char* role, const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& body = "")
    {
        int in[2], out[2], err[2];
        Started p;
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
            return p;
        std::vector<std::string> argv = sp::test::programCommand(root_.path(std::string("/srv/www/") + role));
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0), dup2(out[1], 1), dup2(err[1], 2);
            close(in[1]), close(out[0]), close(err[0]);
            for (const std::string& e : env)
                putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> a;
            for (auto& s : argv)
                a.push_back(const_cast<char*>(s.c_str()));
            a.push_back(nullptr);
            execvp(a[0], a.data());
            _exit(127);
        }
        close(in[0]), close(out[1]), close(err[1]);
        (void)!write(in[1], body.data(), body.size());
        close(in[1]);
        p.pid = pid, p.out = out[0], p.err = err[0];
        return p;
    }
    static Reply finish(const Started& p)
    {
        Reply r;
        if (p.pid < 0)
            return r;
        char buf[4096];
        for (ssize_t n; (n = read(p.out, buf, sizeof buf)) > 0;)
            r.out.append(buf, static_cast<size_t>(n));
        for (ssize_t n; (n = read(p.err, buf, sizeof buf)) > 0;)
            r.err.append(buf, static_cast<size_t>(n));
        close(p.out), close(p.err);
        int st = 0;
        waitpid(p.pid, &st, 0);
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }
    Reply run(const char* role, const std::vector<std::string>& args, const std::vector<std::string>& env,
              const std::string& body = "")
    {
        return finish(start(role, args, env, body));
    }
    Started startSignIn(const std::string& user, const std::string& pass, const std::string& client)
    {
        const std::string body = "User=" + user + "&Password=" + pass;
        return start("signin.cgi", {},
                     {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(body.size()), "REMOTE_ADDR=" + client},
                     body);
    }
    Reply signIn(const std::string& user, const std::string& pass, const std::string& client = "192.0.2.1")
    {
        return finish(startSignIn(user, pass, client));
    }
    std::vector<std::string> sessions()
    {
        std::vector<std::string> ids;
        if (DIR* d = opendir(root_.path(sp::websignin::kSessions).c_str())) {
            while (const dirent* e = readdir(d))
                if (sp::websignin::validId(e->d_name))
                    ids.push_back(e->d_name);
            closedir(d);
        }
        return ids;
    }
    int notice(const std::string& id) { return run("MMB_GuiSessionNotice", {id}, {}).code; }
    std::string book() const { return root_.readFile(kBook); }
    static long retryAfter(const Reply& r)
    {
        const size_t at = r.out.find("Retry-After: ");
        return at == std::string::npos ? -1L : atol(r.out.c_str() + at + 13);
    }
    const std::string kBook = std::string(sp::websignin::kSessions) + "failures";
};

TEST_F(WebSignin, OldPasswordFormIsUpgradedToTheSlowOneAtTheNextSignIn)
{
    Reply r = signIn(kUser, kPass);
    EXPECT_EQ(r.status(), "Status: 303 See Other") << r.out << r.err;
    const std::string conf = root_.readFile("/sp/etc/websignin.conf");
    EXPECT_NE(conf.find("\nHash=pbkdf2-sha256:100000:"), std::string::npos) << conf;
    EXPECT_EQ(conf.find(sha256Hex(std::string(kSalt) + kPass)), std::string::npos) << conf;
    EXPECT_NE(conf.find("User=operator\nSalt=0123456789abcdef\n"), std::string::npos) << conf;
    struct stat st {};
    ASSERT_EQ(stat(root_.path("/sp/etc/websignin.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The slow form signs in; a wrong password does not.
    EXPECT_EQ(signIn(kUser, kPass).status(), "Status: 303 See Other");
    EXPECT_EQ(signIn(kUser, "wrong").status(), "Status: 403 Forbidden");
    EXPECT_EQ(sessions().size(), 2u);
}

TEST_F(WebSignin, WrongPasswordsAreDelayedPerClientAndUserAndNeverLockOut)
{
    // Each failure is counted for the client and, when the name is the
    // user's, for the user; other names get no row.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(signIn(kUser, "wrong").status(), "Status: 403 Forbidden") << i;
    EXPECT_EQ(signIn("someone", "wrong", "192.0.2.9").status(), "Status: 403 Forbidden");
    std::string rows = book();
    EXPECT_NE(rows.find("c:192.0.2.1 3 "), std::string::npos) << rows;
    EXPECT_NE(rows.find("u:operator 3 "), std::string::npos) << rows;
    EXPECT_NE(rows.find("c:192.0.2.9 1 "), std::string::npos) << rows;
    EXPECT_EQ(rows.find("someone"), std::string::npos) << rows;
    struct stat st {};
    ASSERT_EQ(stat(root_.path(kBook).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Eight failures just now: the next attempt of the user (from a client
    // not known) or of the client (for any name) must wait 32 s, and one
    // made sooner is refused without looking at the password. (A book of
    // an older program, with a fourth word, is read.)
    const uint64_t now = sp::platform::clock::nowMs();
    const std::string justNow = std::to_string(now);
    root_.writeFile(kBook, "u:operator 8 " + justNow + " 0\nc:192.0.2.1 8 " + justNow + " 0\n");
    // The answer is the sign-in form again (the pages' stylesheet), with
    // the wait and the user name as typed, as text.
    struct Early {
        std::string user, client, shown;
    } early[] = {{kUser, "192.0.2.2", kUser},
                 {"someone", "192.0.2.1", "someone"},
                 {"%22%3E%3Cb%3Ex", "192.0.2.1", "&quot;&gt;&lt;b&gt;x"}};
    for (const Early& e : early) {
        const Reply r = signIn(e.user, kPass, e.client);
        EXPECT_EQ(r.status(), "Status: 429 Too Many Requests") << e.user << " " << e.client;
        EXPECT_GT(retryAfter(r), 0);
        EXPECT_LE(retryAfter(r), 32);
        EXPECT_NE(r.out.find("<p id=\"refused\" role=\"alert\">Too many failed sign-ins: try again in " +
                             std::to_string(retryAfter(r)) + " s.</p>"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("<form id=\"signin\""), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("<link rel=\"stylesheet\" href=\"/gui/zug.css\">"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("name=\"User\" value=\"" + e.shown + "\""), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("<b>"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(sessions().empty());
    // A name that is no user does not wait for the user's failures.
    EXPECT_EQ(signIn("someone", "wrong", "192.0.2.2").status(), "Status: 403 Forbidden");

    // Nine failures, the last 65 s ago: the tenth is reported, and locks
    // nobody out. The client's delays grow on (128 s now); the user's stop
    // at 60 s, so the operator is never kept out for long.
    const std::string past = std::to_string(now - 65000);
    root_.writeFile(kBook, "u:operator 9 " + past + "\nc:192.0.2.1 9 " + past + "\n");
    Reply r = signIn(kUser, "wrong");
    EXPECT_EQ(r.status(), "Status: 403 Forbidden") << r.out;
    EXPECT_NE(r.err.find("websignin: user operator: 10 failed sign-ins in a row, each next attempt delayed"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("websignin: client 192.0.2.1: 10 failed sign-ins in a row"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("locked"), std::string::npos) << r.err;
    r = signIn(kUser, kPass);
    EXPECT_EQ(r.status(), "Status: 429 Too Many Requests");
    EXPECT_GT(retryAfter(r), 60);
    EXPECT_LE(retryAfter(r), 128);
    r = signIn(kUser, kPass, "192.0.2.3");
    EXPECT_EQ(r.status(), "Status: 429 Too Many Requests");
    EXPECT_GT(retryAfter(r), 0);
    EXPECT_LE(retryAfter(r), 60);
    // Once the user's delay is over a right password passes from another
    // client; that clears the user's count and this client's, and makes
    // the client a known one.
    root_.writeFile(kBook, "u:operator 30 " + past + "\nc:192.0.2.1 30 " + justNow + "\n");
    EXPECT_EQ(signIn(kUser, kPass, "192.0.2.3").status(), "Status: 303 See Other");
    rows = book();
    EXPECT_EQ(rows.find("u:operator"), std::string::npos) << rows;
    EXPECT_NE(rows.find("c:192.0.2.1 30 "), std::string::npos) << rows;
    EXPECT_NE(rows.find("k:192.0.2.3 0 "), std::string::npos) << rows;
}

// The attack that flushed the older book: 1,000 addresses with one wrong
// password each (names that are no user, so each leaves a row), then 40
// wrong passwords for the user from one more client. The flood's first
// rows are counted by the book's own code in this process, as the program
// counts them (FailureBook, stamped now, written in its text form); its
// last addresses go through the program, which loads the nearly full book,
// adds their rows and writes it back (a thousand program starts cost
// minutes under the emulator and prove nothing more). The book keeps the
// guesser's row and the user's, so the guesses are slowed: few of the 40
// are looked at, the rest refused unseen, and a right password within the
// delay is refused too. Meanwhile the operator signs in from the client he
// used before, and a client never seen waits no longer than the user's
// longest delay.
TEST_F(WebSignin, BookFlushThenGuessingIsThrottledAndTheOperatorStillSignsIn)
{
    const std::string operatorClient = "192.0.2.10", guesser = "198.51.100.7";
    ASSERT_EQ(signIn(kUser, kPass, operatorClient).status(), "Status: 303 See Other");
    // The password stored in its quick old form again: every wrong password
    // below is hashed, and the slow form would make the flood take minutes.
    root_.writeFile("/sp/etc/websignin.conf", std::string("User=") + kUser + "\nSalt=" + kSalt +
                                                  "\nHash=" + sha256Hex(std::string(kSalt) + kPass) + "\n");

    const auto floodClient = [](int i) {
        return "203.0." + std::to_string(113 + i / 250) + "." + std::to_string(i % 250 + 1);
    };
    constexpr int kFlood = 1000, kFloodThroughProgram = 10;
    {
        namespace ws = sp::websignin;
        const uint64_t now = sp::platform::clock::nowMs();
        ws::FailureBook flood;
        flood.load(book(), now);
        for (int i = 0; i < kFlood - kFloodThroughProgram; ++i)
            flood.fail(ws::bookKey('c', floodClient(i)), "", now);
        root_.writeFile(kBook, flood.save(now));
    }
    for (int i = kFlood - kFloodThroughProgram; i < kFlood; ++i)
        ASSERT_EQ(signIn("guess" + std::to_string(i), "wrong", floodClient(i)).status(), "Status: 403 Forbidden")
            << floodClient(i);
    std::string rows = book();
    size_t clientRows = 0;
    for (size_t at = rows.find("\nc:"); at != std::string::npos; at = rows.find("\nc:", at + 1))
        ++clientRows;
    EXPECT_EQ(clientRows + 1, 1000u) << "the flood filled the book";
    EXPECT_NE(rows.find("c:" + floodClient(0) + " 1 "), std::string::npos) << "the flood's first row kept";
    EXPECT_NE(rows.find("c:" + floodClient(kFlood - 1) + " 1 "), std::string::npos) << "the program's last row";

    int looked = 0, refused = 0;
    for (int i = 0; i < 40; ++i) {
        const Reply r = signIn(kUser, "wrong-" + std::to_string(i), guesser);
        if (r.status() == "Status: 403 Forbidden")
            ++looked;
        else if (r.status() == "Status: 429 Too Many Requests")
            ++refused;
        else
            ADD_FAILURE() << r.status();
    }
    EXPECT_GE(looked, 3);
    // Ten failures need the guesser to wait 1 + 2 + ... + 64 s between them.
    EXPECT_LE(looked, 10);
    EXPECT_EQ(looked + refused, 40);
    rows = book();
    EXPECT_NE(rows.find("c:" + guesser + " " + std::to_string(looked) + " "), std::string::npos) << rows;
    EXPECT_NE(rows.find("u:operator " + std::to_string(looked) + " "), std::string::npos) << rows;
    EXPECT_NE(rows.find("k:" + operatorClient + " 0 "), std::string::npos) << rows;

    // The guesser's right password, its delay still running, is refused
    // unseen. (The book as a guesser that kept on leaves it: at least 8
    // failures, the last just now, so that no slowness of this machine can
    // let the delay end in between.)
    const std::string justNow = std::to_string(sp::platform::clock::nowMs());
    std::string stamped;
    std::istringstream in(rows);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string key;
        unsigned count = 0;
        f >> key >> count;
        if (key == "c:" + guesser || key == "u:operator")
            count = std::max(count, 8u);
        stamped += key + " " + std::to_string(count) + " " +
                   (key[0] == 'k' ? line.substr(line.rfind(' ') + 1) : justNow) + "\n";
    }
    root_.writeFile(kBook, stamped);
    Reply r = signIn(kUser, kPass, guesser);
    EXPECT_EQ(r.status(), "Status: 429 Too Many Requests") << r.out;
    // A client never seen waits for the user's delay, at most 60 s.
    r = signIn(kUser, kPass, "192.0.2.77");
    EXPECT_EQ(r.status(), "Status: 429 Too Many Requests") << r.out;
    EXPECT_LE(retryAfter(r), 60);
    EXPECT_EQ(sessions().size(), 1u) << "only the operator's first sign-in";
    // The operator's own client signs in during the attack.
    r = signIn(kUser, kPass, operatorClient);
    EXPECT_EQ(r.status(), "Status: 303 See Other") << r.out << r.err;
    EXPECT_EQ(sessions().size(), 2u);
}

// Guessing in parallel: rounds of 8 and of 32 wrong passwords for the user
// sent at once, each from an address of its own, the rounds back to back.
// Every request sees the failures of those before it, so the user's delay
// holds whatever the number of clients: from the third failure each next
// check waits 1, 2, 4 ... s, so in T seconds at most 3 + log2(T + 1)
// passwords are looked at, all others refused unseen; the book counts
// exactly those looked at.
TEST_F(WebSignin, ParallelGuessesFromManyAddressesAreThrottledAsOneAfterAnother)
{
    struct Case {
        int clients, rounds;
    } cases[] = {{8, 3}, {32, 2}};
    for (const Case& c : cases) {
        ::unlink(root_.path(kBook).c_str());
        const uint64_t began = sp::platform::clock::nowMs();
        int looked = 0, refused = 0;
        for (int round = 0; round < c.rounds; ++round) {
            std::vector<Started> started;
            for (int i = 0; i < c.clients; ++i)
                started.push_back(startSignIn(kUser, "guess-" + std::to_string(round * c.clients + i),
                                              "198.51." + std::to_string(100 + round) + "." + std::to_string(i + 1)));
            for (const Started& p : started) {
                const Reply r = finish(p);
                if (r.status() == "Status: 403 Forbidden")
                    ++looked;
                else if (r.status() == "Status: 429 Too Many Requests")
                    ++refused;
                else
                    ADD_FAILURE() << c.clients << ": " << r.status() << r.err;
            }
        }
        const double seconds = static_cast<double>(sp::platform::clock::nowMs() - began) / 1000.0;
        const int allowance = static_cast<int>(sp::websignin::kFreeFailures) + 1 + static_cast<int>(std::log2(seconds + 1));
        EXPECT_GE(looked, static_cast<int>(sp::websignin::kFreeFailures) + 1) << c.clients;
        EXPECT_LE(looked, allowance) << c.clients << " clients, " << seconds << " s";
        EXPECT_EQ(looked + refused, c.clients * c.rounds);
        const std::string rows = book();
        EXPECT_NE(rows.find("u:operator " + std::to_string(looked) + " "), std::string::npos)
            << c.clients << ": " << rows;
    }
    EXPECT_TRUE(sessions().empty());
}

// The book itself, written and read back between attempts as the program
// does: a flood five times its bound of clients that fail once each never
// pushes out the row of a client that keeps failing, the user's row or the
// clients known from a sign-in; the flood's own oldest rows go.
TEST(FailureBook, AFloodOfOtherKeysPushesOutOnlyItsOwnOldestRows)
{
    namespace ws = sp::websignin;
    uint64_t now = 50ull * 24 * 3600 * 1000;
    ws::FailureBook book;
    const std::string user = ws::bookKey('u', kUser), guesser = ws::bookKey('c', "198.51.100.7");
    for (int i = 0; i < 100; ++i)
        book.pass(ws::bookKey('c', "192.0.2." + std::to_string(i)), user, now - 1000 + i);
    for (int i = 0; i < 8; ++i)
        book.fail(guesser, user, now);   // 32 s to wait
    for (int i = 0; i < 5 * static_cast<int>(ws::kMaxClientRows); ++i) {
        ++now;
        book.fail(ws::bookKey('c', "203.0.113." + std::to_string(i)), "", now);
        if (i % 100 == 0)
            book.load(book.save(now), now);
    }
    book.load(book.save(now), now);
    EXPECT_EQ(book.at(guesser, now).count, 8u);
    EXPECT_EQ(book.at(user, now).count, 8u);
    EXPECT_GT(book.waitFor(guesser, user, now), 0u);
    // The latest 64 sign-ins stay known, the older ones go.
    EXPECT_TRUE(book.known(ws::bookKey('c', "192.0.2.99"), now));
    EXPECT_TRUE(book.known(ws::bookKey('c', "192.0.2.36"), now));
    EXPECT_FALSE(book.known(ws::bookKey('c', "192.0.2.35"), now));
    // A known client does not wait for the user's failures; an unknown one
    // does, at most the user's longest wait.
    EXPECT_EQ(book.waitFor(ws::bookKey('c', "192.0.2.99"), user, now), 0u);
    EXPECT_GT(book.waitFor(ws::bookKey('c', "192.0.2.200"), user, now), 0u);
    EXPECT_LE(book.waitFor(ws::bookKey('c', "192.0.2.200"), user, now), ws::kUserMaxWaitMs);
    // The flood kept its latest rows only.
    EXPECT_EQ(book.rows(), ws::kMaxClientRows + ws::kMaxKnownRows + 1);
    EXPECT_EQ(book.at(ws::bookKey('c', "203.0.113.4999"), now).count, 1u);
    EXPECT_EQ(book.at(ws::bookKey('c', "203.0.113.0"), now).count, 0u);
}

TEST_F(WebSignin, SessionsEndAfterTheirIdleAndAbsoluteLifetimesAndAreCapped)
{
    ASSERT_EQ(signIn(kUser, kPass).status(), "Status: 303 See Other");
    ASSERT_EQ(sessions().size(), 1u);
    const std::string id = sessions()[0];
    EXPECT_EQ(notice(id), 0);
    EXPECT_EQ(notice(std::string(40, 'a')), 2);

    const uint64_t now = sp::platform::clock::nowMs();
    const std::string dir = root_.path(sp::websignin::kSessions);
    auto put = [&](const std::string& sid, uint64_t made, uint64_t used) {
        ::unlink((dir + sid).c_str());
        ASSERT_TRUE(sp::websignin::writeSession(dir + sid, made, used, true));
    };
    struct Case {
        const char* what;
        uint64_t made, used;
        int code;
    } cases[] = {
        {"used a moment ago", now - 5000, now - 1000, 0},
        {"idle too long", now - sp::websignin::kIdleMs - 10000, now - sp::websignin::kIdleMs - 1000, 2},
        {"made too long ago", now - sp::websignin::kLifetimeMs - 1000, now - 1000, 2},
        {"stamps ahead of the clock", now + 3600000, now + 3600000, 2},
    };
    for (const Case& c : cases) {
        put(id, c.made, c.used);
        EXPECT_EQ(notice(id), c.code) << c.what;
        EXPECT_EQ(root_.exists(std::string(sp::websignin::kSessions) + id), c.code == 0) << c.what;
    }
    root_.writeFile(std::string(sp::websignin::kSessions) + id, "");
    EXPECT_EQ(notice(id), 2) << "a file without stamps";

    // Sixteen live sessions: a new sign-in ends the oldest; an ended one is
    // swept away at the same time.
    for (int i = 0; i < 16; ++i) {
        char sid[41];
        snprintf(sid, sizeof sid, "%040x", i + 1);
        put(sid, now - 100000 + static_cast<uint64_t>(i), now - 1000);
    }
    put(std::string(40, 'e'), now - sp::websignin::kLifetimeMs - 1, now - 1);
    Reply r = signIn(kUser, kPass);
    ASSERT_EQ(r.status(), "Status: 303 See Other");
    EXPECT_NE(r.err.find("session limit of 16 reached"), std::string::npos) << r.err;
    const auto live = sessions();
    EXPECT_EQ(live.size(), 16u);
    char oldest[41];
    snprintf(oldest, sizeof oldest, "%040x", 1);
    EXPECT_FALSE(root_.exists(std::string(sp::websignin::kSessions) + oldest));
    EXPECT_FALSE(root_.exists(std::string(sp::websignin::kSessions) + std::string(40, 'e')));
}

} // namespace
