// The transport against real servers on the loopback, started here: an
// SMTP server (aiosmtpd) with AUTH, STARTTLS and implicit TLS, dovecot for
// POP before SMTP, and a scripted POP3 server for the broken replies.

#include "remote/mail/MailInternal.h"

#include "MailTestSupport.h"
#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mailtest::ChildServer;
using mailtest::Conn;
using mailtest::ScriptedServer;

namespace {

const std::string kTestDir = SP_MAIL_TEST_DIR;
const char kUser[] = "mailer";
const char kPass[] = "s3cret-Pass";

// One request with working defaults: a text part and a file part for one recipient. Tests change
// fields and then call run(). The request lists take non-const char pointers, so they point
// straight into these strings; the object has to stay alive and unchanged until run() returns.
struct Send {
    std::string to = "centre@example.com";
    std::string from = "agent@example.com";
    std::string subject = "Report 0001";
    std::string server = "127.0.0.1";
    std::string text = "Mirkano Quellaro\r\n";
    std::string file = "payload";
    int fPart = 0;
    MailEnv env{};
    CertInfo* cert = nullptr;
    Ipv6Info ipv6{0, 0, 0};
    // 0 is a plain connection, 1 STARTTLS and 2 TLS from the first byte.
    int ssl = 0;
    char errInfo[256] = "";

    int run(const sp::test::TempRoot& root)
    {
        std::string path = root.dir() + "/work/transfer.dat";
        mailtest::writeFile(path, file);
        AddressList al = {TYPE_ADDRESS, 0, &to[0]};
        MailDataList md[2] = {{TYPE_LMEMORY, 0, &text[0]}, {TYPE_FILE, 0, &path[0]}};
        return ZUM_SendEMail(&al, 1, md, 2, from.c_str(), subject.c_str(), server.c_str(), fPart, &env, nullptr,
                             cert, &ipv6, ssl, errInfo);
    }
};

// Makes the process trust the test CA and gives the child server a directory for the mails it
// receives. Each test starts its own server through smtp().
class RealServers : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        std::string why;
        if (!mailtest::pythonServersAvailable(&why)) {
            GTEST_SKIP() << why;
        }
        root_.writeFile("/etc/zumc/ca.pem", mailtest::readFile(mailtest::testPki().caCert));
        ZumSecurity sec{};
        sec.verifyPeer = 1;
        snprintf(sec.caFile, sizeof(sec.caFile), "%s", "/etc/zumc/ca.pem");
        ZUM_SetSecurity(&sec);
        outdir_ = root_.dir() + "/received";
        fs::create_directories(outdir_);
    }
    void TearDown() override
    {
        // The settings and the time scale belong to the process, not to the fixture, so leftovers
        // would carry over to the next test. The variables go before reloadScale() so that it
        // finds them gone.
        ZUM_SetSecurity(nullptr);
        unsetenv("SP_TIME_SCALE");
        unsetenv("SP_PEER_TIME_SCALE");
        sp::platform::clock::reloadScale();
    }

    // Returns once the child has a port or its wait has run out, so callers check ok() before they
    // use port(). The tests take "plain" for plain and STARTTLS sessions and "tls" for implicit
    // TLS. With authRequireTls false the server does not insist on TLS for AUTH, which leaves that
    // decision to the client. The returned pointer owns the child process.
    std::unique_ptr<ChildServer> smtp(const std::string& mode, const std::string& host = "127.0.0.1",
                                      bool authRequireTls = true)
    {
        const auto& pki = mailtest::testPki();
        auto s = std::make_unique<ChildServer>(std::vector<std::string>{
            "/usr/bin/python3", kTestDir + "/smtp_server.py", "--host", host, "--mode", mode, "--cert",
            pki.serverCert, "--key", pki.serverKey, "--outdir", outdir_, "--user", kUser, "--password", kPass,
            "--auth-require-tls", authRequireTls ? "1" : "0"});
        return s;
    }

    std::vector<std::string> received()
    {
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(outdir_)) {
            if (e.path().extension() == ".eml") {
                files.push_back(e.path().string());
            }
        }
        // Directory order is not defined, and plain text order would put msg-10 before msg-2. All
        // paths share the directory, so comparing lengths first gives numeric order.
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return files;
    }
    // Mails count from 1. A missing file reads as "", so a search in it fails the check and
    // nothing worse.
    std::string meta(size_t n) { return mailtest::readFile(outdir_ + "/msg-" + std::to_string(n) + ".json"); }
    std::string log() { return mailtest::readFile(ZUM_log_path(getpid())); }

    std::string outdir_;
};

// The type is a set of bits, 4 for CRAM-MD5, 2 for PLAIN and 1 for LOGIN; 255 allows all three.
// CertInfo only points at the record, so callers keep it in a local until the send is done.
AuthCertInfo authRecord(int type, const char* pass = kPass)
{
    AuthCertInfo a{};
    a.type = type;
    snprintf(a.user, sizeof(a.user), "%s", kUser);
    snprintf(a.passwd, sizeof(a.passwd), "%s", pass);
    return a;
}

} // namespace

// 200000 bytes at 47103 raw bytes per mail make four full pieces (188412 bytes) and one of 11588,
// hence five files.
TEST_F(RealServers, SplitAttachmentIsJoinedByteIdenticalByTheMailLibrary)
{
    auto server = smtp("plain");
    ASSERT_TRUE(server->ok());
    Send s;
    s.env.port = server->port();
    s.fPart = 1;
    s.file.resize(200000);
    std::mt19937 rng(11);
    for (auto& c : s.file) {
        c = static_cast<char>(rng());
    }
    ASSERT_EQ(0, s.run(root_));
    auto files = received();
    ASSERT_EQ(5u, files.size());
    std::string joined = root_.dir() + "/joined.bin";
    std::vector<std::string> argv = {"/usr/bin/python3", kTestDir + "/reassemble.py", joined};
    // reassemble.py gets the output path first and then the pieces, in the numeric order that
    // received() gives.
    argv.insert(argv.end(), files.begin(), files.end());
    std::string out;
    EXPECT_EQ(0, mailtest::runProgram(argv, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("joined 5 pieces; attachment transfer.dat subject Report 0001")) << out;
    // Compared with == inside EXPECT_TRUE so that a failure does not print 200000 binary bytes.
    EXPECT_TRUE(mailtest::readFile(joined) == s.file) << "attachment differs after joining";
}

TEST_F(RealServers, AuthMechanismsOverStartTlsAndImplicitTls)
{
    struct Case {
        const char* mode;
        int ssl;
        int type;   // request AUTH type: 4 CRAM-MD5, 2 PLAIN, 1 LOGIN
    } cases[] = {
        {"plain", 1, 4}, {"plain", 1, 2}, {"plain", 1, 1}, {"tls", 2, 4}, {"tls", 2, 2}, {"tls", 2, 1},
    };
    for (const auto& c : cases) {
        // Every case looks at msg-1, so the directory is emptied first; a file left from the case
        // before could otherwise satisfy the checks.
        fs::remove_all(outdir_);
        fs::create_directories(outdir_);
        auto server = smtp(c.mode);
        ASSERT_TRUE(server->ok());
        AuthCertInfo a = authRecord(c.type);
        CertInfo cert{CERT_TYPE_AUTH, 0, &a};
        Send s;
        s.env.port = server->port();
        s.ssl = c.ssl;
        s.cert = &cert;
        EXPECT_EQ(0, s.run(root_)) << c.mode << " type " << c.type;
        std::string m = meta(1);
        EXPECT_NE(std::string::npos, m.find("\"auth\": \"mailer\"")) << c.mode << " type " << c.type << m;
        EXPECT_NE(std::string::npos, m.find("\"tls\": true")) << m;
        std::string l = log();
        EXPECT_EQ(std::string::npos, l.find(kPass));
    }
}

// Type 255 lets the client try what the server offers. The refusals do not stop the mail: it goes
// out unauthenticated and the caller sees 2 instead of 0.
TEST_F(RealServers, WrongPasswordSendsWithoutAuthentication)
{
    auto server = smtp("tls");
    ASSERT_TRUE(server->ok());
    AuthCertInfo a = authRecord(255, "wrong");
    CertInfo cert{CERT_TYPE_AUTH, 0, &a};
    Send s;
    s.env.port = server->port();
    s.ssl = 2;
    s.cert = &cert;
    EXPECT_EQ(2, s.run(root_));
    EXPECT_NE(std::string::npos, meta(1).find("\"auth\": null"));
}

// The server would take AUTH without TLS here, so it is the client's own setting that holds PLAIN
// back: first 2 and a mail without authentication, then 0 once allowCleartextAuth is set.
TEST_F(RealServers, CleartextAuthOnlyWhenAllowed)
{
    auto server = smtp("plain", "127.0.0.1", false);
    ASSERT_TRUE(server->ok());
    AuthCertInfo a = authRecord(2);   // PLAIN
    CertInfo cert{CERT_TYPE_AUTH, 0, &a};
    Send s;
    s.env.port = server->port();
    s.cert = &cert;
    EXPECT_EQ(2, s.run(root_));
    EXPECT_NE(std::string::npos, meta(1).find("\"auth\": null"));

    ZumSecurity sec;
    // Read, change and write back, so that verifyPeer and the CA file from SetUp() stay.
    ZUM_GetSecurity(&sec);
    sec.allowCleartextAuth = 1;
    ZUM_SetSecurity(&sec);
    Send s2;
    s2.env.port = server->port();
    s2.cert = &cert;
    EXPECT_EQ(0, s2.run(root_));
    EXPECT_NE(std::string::npos, meta(2).find("\"auth\": \"mailer\""));
}

TEST_F(RealServers, Ipv6LoopbackAndAddressPreference)
{
    auto server = smtp("tls", "::1");
    ASSERT_TRUE(server->ok());
    for (int priority : {0, 1, 2}) {
        Send s;
        s.server = "::1";
        s.env.port = server->port();
        s.ssl = 2;
        s.ipv6 = {0, priority, 1};
        EXPECT_EQ(0, s.run(root_)) << priority;
    }
    EXPECT_NE(std::string::npos, log().find("INFO :IPaddressListCount OrgNum=1 ValidNum=1"));
}

// ---------------------------------------------------------------------------
// POP before SMTP.

namespace {

// Runs a private dovecot whose configuration, passwords, mail and log all lie under `dir`. The
// constructor returns when the server has greeted or the tries have run out; ready() tells which.
// The destructor stops the process, so the object has to go before the directory does.
class Dovecot {
public:
    Dovecot(const std::string& dir, int port)
    {
        const std::string conf = dir + "/dovecot.conf";
        fs::create_directories(dir + "/run");
        fs::create_directories(dir + "/state");
        fs::create_directories(dir + "/home");
        // Mail is handled as uid 65534 (see userdb below), which has to be able to create its own
        // directory here.
        chmod((dir + "/home").c_str(), 0777);
        mailtest::writeFile(dir + "/passwd", std::string(kUser) + ":{PLAIN}" + kPass + "\n");
        mailtest::writeFile(conf,
                            "protocols = pop3\n"
                            "listen = 127.0.0.1\n"
                            "base_dir = " + dir + "/run\n"
                            "state_dir = " + dir + "/state\n"
                            "log_path = " + dir + "/dovecot.log\n"
                            "ssl = no\n"
                            "disable_plaintext_auth = no\n"
                            "auth_mechanisms = plain\n"
                            "first_valid_uid = 0\n"
                            "mail_location = maildir:" + dir + "/home/%u\n"
                            "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " + dir + "/passwd\n}\n"
                            "userdb {\n  driver = static\n  args = uid=65534 gid=65534 home=" + dir + "/home/%u\n}\n"
                            "service pop3-login {\n  inet_listener pop3 {\n    port = " + std::to_string(port) +
                                "\n  }\n}\n"
                            "service imap-login {\n  inet_listener imap {\n    port = 0\n  }\n}\n");
        pid_ = fork();
        if (pid_ == 0) {
            // A group of its own keeps signals sent to the test's process group, such as Ctrl-C,
            // away from dovecot.
            setpgid(0, 0);
            // -F keeps dovecot in the foreground, so pid_ stays the master process that the
            // destructor signals and waits for.
            execl("/usr/sbin/dovecot", "dovecot", "-F", "-c", conf.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and buffered output
            // that the child copied from the test program.
            _exit(127);
        }
        // Ready when the greeting comes (bounded).
        for (int i = 0; i < 200 && !ready_; ++i) {
            // A refused connection costs 50 ms, so 200 tries give dovecot about ten seconds to
            // open its port.
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            struct sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof(a)) == 0) {
                struct pollfd p = {fd, POLLIN, 0};
                char buf[64] = {0};
                // An accepted connection is not enough: the "+OK" shows that the login process
                // answers too. One byte of buf stays free for the terminating zero.
                if (poll(&p, 1, 5000) > 0 && read(fd, buf, sizeof(buf) - 1) > 0 && strncmp(buf, "+OK", 3) == 0) {
                    ready_ = true;
                }
            } else {
                struct pollfd none = {-1, 0, 0};
                poll(&none, 0, 50);
            }
            close(fd);
        }
    }
    ~Dovecot()
    {
        // The check matters because kill(-1) would signal every process the user may signal.
        // waitpid then holds until dovecot has ended.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
    }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

PopCertInfo popRecord(int port, const char* pass = kPass)
{
    PopCertInfo p{};
    p.port = port;
    p.WaitTime = 0;
    snprintf(p.user, sizeof(p.user), "%s", kUser);
    snprintf(p.passwd, sizeof(p.passwd), "%s", pass);
    snprintf(p.server, sizeof(p.server), "127.0.0.1");
    return p;
}

} // namespace

TEST_F(RealServers, PopBeforeSmtpWithDovecot)
{
    if (access("/usr/sbin/dovecot", X_OK) != 0 || getuid() != 0) {
        GTEST_SKIP() << "dovecot needs to be installed and to drop privileges (root) to run isolated";
    }
    // dovecot's unprivileged login process walks the path to its base dir.
    chmod(root_.dir().c_str(), 0755);
    int popPort = mailtest::freePort();
    Dovecot dovecot(root_.dir() + "/dovecot", popPort);
    ASSERT_TRUE(dovecot.ready()) << mailtest::readFile(root_.dir() + "/dovecot/dovecot.log");
    auto server = smtp("plain");
    ASSERT_TRUE(server->ok());

    PopCertInfo pop = popRecord(popPort);
    CertInfo cert{CERT_TYPE_POP, 0, &pop};
    Send s;
    s.env.port = server->port();
    s.cert = &cert;
    EXPECT_EQ(0, s.run(root_));
    std::string l = log();
    EXPECT_NE(std::string::npos, l.find("INFO :ZUM_cert_pop connect ok"));
    EXPECT_NE(std::string::npos, l.find("+OK"));
    // Neither the password nor the USER command may show up in the log, although the server's +OK
    // replies do.
    EXPECT_EQ(std::string::npos, l.find(kPass));
    EXPECT_EQ(std::string::npos, l.find(std::string("USER ") + kUser));

    PopCertInfo bad = popRecord(popPort, "wrong");
    CertInfo badCert{CERT_TYPE_POP, 0, &bad};
    Send s2;
    s2.env.port = server->port();
    s2.cert = &badCert;
    // A refused POP login ends the request before SMTP: -15, the server's own reply in errInfo,
    // and still only the first mail in the directory.
    EXPECT_EQ(-15, s2.run(root_));
    EXPECT_EQ(0, strncmp(s2.errInfo, "-ERR", 4)) << s2.errInfo;
    EXPECT_EQ(1u, received().size());
}

namespace {

// A POP3 server that follows a script: the reply to each command (by
// keyword), or a delayed greeting.
struct Pop {
    std::string greeting = "+OK ready\r\n";
    std::string user = "+OK\r\n";
    std::string pass = "+OK logged in\r\n";
    std::string stat = "+OK 0 0\r\n";
    bool closeAfterStat = false;
    bool noGreeting = false;
    // Plays the script for one connection and returns on QUIT, when the client closes, or after 20
    // seconds without a line. A command it does not know gets no reply.
    void serve(Conn& c)
    {
        if (noGreeting) {
            // Holds the connection open without a word; returning at once would show the client a
            // closed connection instead of a silent one.
            c.waitClosed(20000);
            return;
        }
        c.send(greeting);
        for (;;) {
            std::string l = c.readLine(20000);
            if (l.empty()) {
                return;
            }
            if (l.rfind("USER", 0) == 0) {
                c.send(user);
            } else if (l.rfind("PASS", 0) == 0) {
                c.send(pass);
            } else if (l.rfind("STAT", 0) == 0) {
                c.send(stat);
                // The login has already counted by now, so the case expects 0 although the server
                // leaves without waiting for QUIT.
                if (closeAfterStat) {
                    c.closeNow();
                    return;
                }
            } else if (l.rfind("QUIT", 0) == 0) {
                c.send("+OK bye\r\n");
                return;
            }
        }
    }
};

// SMTP side for the POP cases: accepts one mail.
void smtpAccept(Conn& c)
{
    c.send("220 ok\r\n");
    for (;;) {
        std::string l = c.readLine(20000);
        if (l.empty()) {
            return;
        }
        if (l.rfind("DATA", 0) == 0) {
            c.send("354 go\r\n");
            // Takes the message up to its closing dot, so that a line of the body is not read as a
            // command.
            c.readData();
            c.send("250 ok\r\n");
        } else if (l.rfind("QUIT", 0) == 0) {
            c.send("221 bye\r\n");
            return;
        } else {
            c.send("250 ok\r\n");
        }
    }
}

} // namespace

// Needs no Python, because both servers run in this process. No CA is set up either: none of these
// requests uses TLS.
class PopScripted : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        std::string why;
        if (!mailtest::processesUsable(&why)) {
            GTEST_SKIP() << why;
        }
    }
    void TearDown() override
    {
        unsetenv("SP_TIME_SCALE");
        unsetenv("SP_PEER_TIME_SCALE");
        sp::platform::clock::reloadScale();
    }
};

TEST_F(PopScripted, RepliesAndResultCodes)
{
    struct Case {
        const char* what;
        std::function<void(Pop&)> setup;
        int code;
        const char* errInfo;
    };
    const Case cases[] = {
        {"accepted", [](Pop&) {}, 0, ""},
        {"greeting +OKAY counts", [](Pop& p) { p.greeting = "+OKAY\r\n"; }, 0, ""},
        {"USER refused", [](Pop& p) { p.user = "-ERR unknown user\r\n"; }, -15, "-ERR unknown user"},
        {"PASS refused", [](Pop& p) { p.pass = "-ERR bad password\r\n"; }, -15, "-ERR bad password"},
        {"STAT refused", [](Pop& p) { p.stat = "-ERR locked\r\n"; }, -15, "-ERR locked"},
        {"greeting refused", [](Pop& p) { p.greeting = "-ERR busy\r\n"; }, -15, "-ERR busy"},
        {"closes after STAT", [](Pop& p) { p.closeAfterStat = true; }, 0, ""},
    };
    for (const auto& c : cases) {
        Pop pop;
        c.setup(pop);
        // The server thread uses `pop` by reference; it is declared before the server and
        // therefore destroyed after it.
        ScriptedServer popSrv([&pop](Conn& conn, int) { pop.serve(conn); });
        // When the POP login is expected to fail no mail may follow, so the SMTP side is set to
        // take no connection and only lends its port.
        ScriptedServer smtpSrv([](Conn& conn, int) { smtpAccept(conn); }, c.code == 0 ? 1 : 0);
        PopCertInfo rec = popRecord(popSrv.port(), "pop-secret");
        CertInfo cert{CERT_TYPE_POP, 0, &rec};
        Send s;
        s.env.port = smtpSrv.port();
        s.cert = &cert;
        EXPECT_EQ(c.code, s.run(root_)) << c.what;
        if (c.code != 0) {
            EXPECT_EQ(0, strncmp(s.errInfo, c.errInfo, strlen(c.errInfo))) << c.what << ": " << s.errInfo;
        }
        std::string l = mailtest::readFile(ZUM_log_path(getpid()));
        EXPECT_EQ(std::string::npos, l.find("pop-secret")) << c.what;
        EXPECT_EQ(std::string::npos, l.find("USER mailer")) << c.what;
        auto tr = popSrv.transcripts();
        ASSERT_EQ(1u, tr.size());
        if (c.code == 0) {
            EXPECT_EQ("PASS pop-secret\r\n", tr[0][1]) << c.what;
        }
    }
    EXPECT_NE(std::string::npos, mailtest::readFile(ZUM_log_path(getpid())).find("+NG"));
}

// The scale makes the client's time-out pass 60 times faster. The script stays silent for up to 20
// real seconds, so a result within 10 shows that the client gave up by itself.
TEST_F(PopScripted, SilentServerAndNoServer)
{
    setenv("SP_TIME_SCALE", "60", 1);
    setenv("SP_PEER_TIME_SCALE", "60", 1);
    sp::platform::clock::reloadScale();
    Pop pop;
    pop.noGreeting = true;
    ScriptedServer popSrv([&pop](Conn& conn, int) { pop.serve(conn); });
    PopCertInfo rec = popRecord(popSrv.port());
    CertInfo cert{CERT_TYPE_POP, 0, &rec};
    Send s;
    // Both requests fail in the POP step, so the SMTP port is never contacted.
    s.env.port = 1;
    s.cert = &cert;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-17, s.run(root_));   // greeting time-out
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count(), 10);

    // Nothing listens on this port, so the connection is refused: -18, as against -17 for a server
    // that accepts and says nothing.
    PopCertInfo none = popRecord(mailtest::freePort());
    CertInfo noneCert{CERT_TYPE_POP, 0, &none};
    Send s2;
    s2.env.port = 1;
    s2.cert = &noneCert;
    EXPECT_EQ(-18, s2.run(root_));   // no connection
}
