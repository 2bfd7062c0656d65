// The SMTP session against an in-process scripted server: message layout,
// the reply reader, authentication choice, STARTTLS and TLS failures, the
// broken replies (result codes, bounded by the time-out), address rules and
// the request checks.

#include "remote/mail/MailInternal.h"

#include "MailTestSupport.h"
#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mailtest::Conn;
using mailtest::ScriptedServer;

namespace {

std::string b64(const std::string& in)
{
    // EVP_EncodeBlock writes 4 characters for each 3 bytes begun, without line breaks, and a
    // closing zero: 100 bytes need 137. Twice the input plus 8 covers every length, even 1 (5 of
    // 10 bytes). The returned count leaves the zero out.
    std::vector<unsigned char> out(in.size() * 2 + 8);
    int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

// SMTP keywords are compared without regard to case. The comparison stops at the end of s, so a
// line shorter than the prefix simply does not match.
bool startsWith(const std::string& s, const char* p)
{
    return strncasecmp(s.c_str(), p, strlen(p)) == 0;
}

// A small SMTP server whose replies a test sets.
struct Smtp {
    // The replies are sent exactly as they stand, with their own CR LF. That lets a test give
    // several lines, a broken line or none at all.
    std::string greeting = "220 test ESMTP\r\n";
    std::string ehlo = "250-test\r\n250 OK\r\n";
    std::string ehloAfterTls;   // empty: same as ehlo
    std::string helo = "250 test\r\n";
    std::string rcpt = "250 OK\r\n";
    std::string data = "354 go ahead\r\n";
    std::string end = "250 queued\r\n";
    std::string starttls = "220 ready\r\n";
    bool closeAfterStarttls = false;
    bool stallAfterGreeting = false;
    bool implicitTls = false;
    // Presents the certificate that is valid for another name only.
    bool tlsOther = false;
    std::map<std::string, std::string> authReply;   // mechanism -> final reply (default 535)
    std::string cramChallenge = "<1896.697170952@postoffice.reston.mci.net>";
    // One entry per accepted DATA phase. The server thread fills this, authSeen and slowSent, so
    // tests read them only once that thread has ended.
    std::vector<std::string> messages;
    std::vector<std::string> authSeen;   // decoded credential texts
    // A slow server: before the greeting (or the EHLO reply) it sends up
    // to slowLines continuation lines, one every slowMs real milliseconds,
    // and stops when the client goes away; slowSent counts those sent.
    int slowLines = 0;
    int slowMs = 0;
    bool slowEhlo = false;
    int slowSent = 0;

    // waitClosed() is both the pause between lines and the check for a client that has left. The
    // lines are continuation lines ("220-slow"), so the reply stays unfinished until the caller
    // sends its last part. With slowLines 0 it returns true at once.
    bool sendSlowly(Conn& c, const std::string& code)
    {
        for (int i = 0; i < slowLines; ++i) {
            c.send(code + "-slow\r\n");
            ++slowSent;
            if (c.waitClosed(slowMs)) {
                return false;   // the client closed the connection
            }
        }
        return true;
    }

    // Serves one connection: TLS at once if asked for, the greeting, then a reply to each command
    // until QUIT, a closed connection or 20 seconds of silence. Only `tls` and the context belong
    // to the connection; messages, authSeen and slowSent go on growing when the same object serves
    // several.
    void serve(Conn& c)
    {
        SSL_CTX* ctx = nullptr;
        // Holds a reference to ctx and not its value, because the context is created further down;
        // every return after that then frees it.
        struct CtxFree {
            SSL_CTX*& p;
            ~CtxFree()
            {
                if (p != nullptr) {
                    SSL_CTX_free(p);
                }
            }
        } ctxFree{ctx};
        // The context is needed for TLS at the start or when the STARTTLS reply says 220.
        // Otherwise ctx stays null, and the STARTTLS branch below makes the same test before it
        // uses it.
        if (implicitTls || starttls.rfind("220", 0) == 0) {
            ctx = mailtest::serverTlsContext(tlsOther);
        }
        if (implicitTls && !c.startTls(ctx)) {
            return;
        }
        if (!slowEhlo && !sendSlowly(c, "220")) {
            return;
        }
        c.send(greeting);
        if (stallAfterGreeting) {
            // Keeps the connection open and silent until the client gives up; returning would look
            // like a close.
            c.waitClosed(20000);
            return;
        }
        bool tls = implicitTls;
        for (;;) {
            std::string line = c.readLine(20000);
            if (line.empty()) {
                return;
            }
            if (startsWith(line, "EHLO")) {
                if (slowEhlo && !sendSlowly(c, "250")) {
                    return;
                }
                // After TLS the client has to ask again, and a test can then offer different
                // extensions.
                c.send(tls && !ehloAfterTls.empty() ? ehloAfterTls : ehlo);
            } else if (startsWith(line, "HELO")) {
                c.send(helo);
            } else if (startsWith(line, "STARTTLS")) {
                c.send(starttls);
                if (closeAfterStarttls) {
                    c.closeNow();
                    return;
                }
                // After a refusal the session goes on in clear text, so a test can see what the
                // client does next.
                if (starttls.rfind("220", 0) == 0) {
                    if (!c.startTls(ctx)) {
                        return;
                    }
                    tls = true;
                }
            } else if (startsWith(line, "AUTH CRAM-MD5")) {
                c.send("334 " + b64(cramChallenge) + "\r\n");
                // The answer to a challenge is read here and not by the loop, where it would get
                // "500 unknown". Entries keep their CR LF, which the tests include in what they
                // expect.
                authSeen.push_back("CRAM-MD5 " + c.readLine());
                c.send(reply("CRAM-MD5"));
            } else if (startsWith(line, "AUTH PLAIN")) {
                // The credentials come on the command line itself; "AUTH PLAIN " is 11 characters
                // long.
                authSeen.push_back("PLAIN " + line.substr(11));
                c.send(reply("PLAIN"));
            } else if (startsWith(line, "AUTH LOGIN")) {
                c.send("334 VXNlcm5hbWU6\r\n");
                std::string u = c.readLine();
                c.send("334 UGFzc3dvcmQ6\r\n");
                std::string p = c.readLine();
                // User and password lines go into one entry, so that authSeen has one entry for
                // each mechanism tried.
                authSeen.push_back("LOGIN " + u + p);
                c.send(reply("LOGIN"));
            } else if (startsWith(line, "MAIL FROM:")) {
                c.send("250 OK\r\n");
            } else if (startsWith(line, "RCPT TO:")) {
                c.send(rcpt);
            } else if (startsWith(line, "DATA")) {
                c.send(data);
                // A client sends the message only after a 354. Reading one after a refusal would
                // swallow the next commands as text.
                if (data.rfind("354", 0) == 0) {
                    messages.push_back(c.readData());
                    c.send(end);
                }
            } else if (startsWith(line, "QUIT")) {
                c.send("221 bye\r\n");
                return;
            } else {
                c.send("500 unknown\r\n");
            }
        }
    }

    std::string reply(const std::string& mech)
    {
        auto it = authReply.find(mech);
        return it != authReply.end() ? it->second : "535 no\r\n";
    }
};

// One ZUM_SendEMail request.
struct Request {
    std::string to = "rcpt@example.com";
    std::string from = "agent@example.com";
    std::string subject = "Test";
    std::string server = "127.0.0.1";
    std::string text = "Hello\r\n";
    bool noText = false;
    std::string file;                // contents of the attached file
    std::string fileName = "report.bin";
    int fileType = TYPE_FILE;
    int fPart = 0;
    MailEnv env{};
    // All values are within the accepted range; RequestChecks shows that 59 is refused.
    MailTimeOut timeouts{300, 300, 300, 120, 180, 600};
    bool defaultTimeouts = false;
    CertInfo* cert = nullptr;
    Ipv6Info ipv6{0, 0, 0};
    int ssl = 0;
    // A marker that shows whether the call wrote here: after a success it is still in place.
    char errInfo[256] = "untouched";
    // Kept after run() so that a test can look whether the file still exists.
    std::string path;

    int run(const sp::test::TempRoot& root)
    {
        path = root.dir() + "/work/" + fileName;
        // The file is written even when `file` is empty. An empty one goes out as no attachment at
        // all, which gives the single-part mail in PlainAsciiTextWithoutAttachment.
        mailtest::writeFile(path, file);
        // The lists point into this object's strings, so it has to stay as it is until the call
        // returns.
        AddressList al = {TYPE_ADDRESS, 0, &to[0]};
        MailDataList md[2] = {{TYPE_LMEMORY, 0, noText ? nullptr : &text[0]}, {fileType, 0, &path[0]}};
        return ZUM_SendEMail(&al, 1, md, 2, from.c_str(), subject.c_str(), server.c_str(), fPart, &env,
                             defaultTimeouts ? nullptr : &timeouts, cert, &ipv6, ssl, errInfo);
    }
};

// Fixture for whole requests: the client runs in the test's own thread and the scripted server in
// another. send() leaves the lines that the server read in transcripts_.
class Session : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        std::string why;
        if (!mailtest::processesUsable(&why)) {
            GTEST_SKIP() << why;
        }
        // The test CA, as a file under the root, is the trust store.
        root_.writeFile("/etc/zumc/ca.pem", mailtest::readFile(mailtest::testPki().caCert));
        ZumSecurity sec{};
        sec.verifyPeer = 1;
        snprintf(sec.caFile, sizeof(sec.caFile), "%s", "/etc/zumc/ca.pem");
        ZUM_SetSecurity(&sec);
    }
    void TearDown() override
    {
        // Settings, environment and time scale are shared by the whole process and are put back
        // after each test, also after one that failed half-way.
        ZUM_SetSecurity(nullptr);
        unsetenv("SP_TIME_SCALE");
        unsetenv("SP_PEER_TIME_SCALE");
        sp::platform::clock::reloadScale();
    }
    void allowCleartext()
    {
        ZumSecurity sec;
        // Starts from the current settings so that the CA file and verifyPeer set above stay in
        // force.
        ZUM_GetSecurity(&sec);
        sec.allowCleartextAuth = 1;
        ZUM_SetSecurity(&sec);
    }
    std::string log() { return mailtest::readFile(ZUM_log_path(getpid())); }

    // Runs the request against the scripted server (connections: how many
    // the server accepts).
    int send(Smtp& smtp, Request& req, int connections = 1, bool ipv6 = false)
    {
        // The server thread works on `smtp` by reference, so that object has to outlive `srv`,
        // which is destroyed when send() returns. The port is known only once the server listens,
        // hence it is put into the request here.
        ScriptedServer srv([&smtp](Conn& c, int) { smtp.serve(c); }, connections, ipv6);
        req.env.port = srv.port();
        int rc = req.run(root_);
        transcripts_ = srv.transcripts();
        return rc;
    }
    std::vector<std::string> commands() const
    {
        // Joins the lines of all connections, one connection after the other. Every line read is
        // in there, the message text as well as the commands.
        std::vector<std::string> all;
        for (const auto& t : transcripts_) {
            all.insert(all.end(), t.begin(), t.end());
        }
        return all;
    }
    // Message lines are searched too, so the prefix should be one that the mail text does not use.
    bool sent(const char* prefix) const
    {
        for (const auto& l : commands()) {
            if (startsWith(l, prefix)) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::vector<std::string>> transcripts_;
};

} // namespace

// For tests that call the engine's functions directly. Nothing is set up but the root, so they
// open and close the log and set the server table themselves where they need it.
class Engine : public sp::test::RootedTest {
};

// A resolved IPv4 address for the engine's server table: the loopback
// address with the given port.
struct AnyIpv4 {
    // ai points at a4 in the same object. A copy would still point at the original's address, so
    // the object is used where it is made and has to outlive the engine's use of it. The zeroed
    // ai_next ends the list after this one entry.
    struct sockaddr_in a4 {};
    struct addrinfo ai {};
    // Port 0 is for tests that check requests without connecting.
    explicit AnyIpv4(int port = 0)
    {
        a4.sin_family = AF_INET;
        a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a4.sin_port = htons(static_cast<uint16_t>(port));
        ai.ai_family = AF_INET;
        ai.ai_socktype = SOCK_STREAM;
        ai.ai_addr = reinterpret_cast<struct sockaddr*>(&a4);
        ai.ai_addrlen = sizeof(a4);
    }
};

TEST_F(Session, PlainAsciiTextWithoutAttachment)
{
    Smtp smtp;
    Request req;
    // The text has no line end of its own; the expected message shows that one is added.
    req.text = "Hello\r\nSecond line";
    ASSERT_EQ(0, send(smtp, req));
    ASSERT_EQ(1u, smtp.messages.size());
    // The whole message is compared, so an added, missing or moved header line fails the test.
    EXPECT_EQ("From: agent@example.com\r\n"
              "To: rcpt@example.com\r\n"
              "Subject: Test\r\n"
              "X-Mailer: ZQSMA version 1.0\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=US-ASCII\r\n"
              "Content-Transfer-Encoding: 7bit\r\n\r\n"
              "Hello\r\nSecond line\r\n",
              smtp.messages[0]);
    EXPECT_STREQ("untouched", req.errInfo);
    EXPECT_TRUE(sent("QUIT"));
}

TEST_F(Session, TextAndSmallFileMakeMultipart)
{
    Smtp smtp;
    Request req;
    req.text = ".leading dot\r\n.\r\nend";
    req.file = std::string(100, 'A');
    ASSERT_EQ(0, send(smtp, req));
    ASSERT_EQ(1u, smtp.messages.size());
    const std::string& m = smtp.messages[0];
    size_t b = m.find("boundary=\"");
    ASSERT_NE(std::string::npos, b);
    // The boundary is chosen by the mail code, so it is cut out of the message first: the searched
    // text is 10 characters long and the value runs to the next quote.
    std::string boundary = m.substr(b + 10, m.find('"', b + 10) - b - 10);
    EXPECT_EQ(0u, boundary.rfind("--------Multipart_Boundary_", 0));
    // A base64 line holds 54 raw bytes (72 characters), so the 100 bytes make one line of 54 and
    // one of 46. The dot lines stand as given because readData() has already taken the doubled
    // dots off.
    std::string body = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n boundary=\"" + boundary +
                       "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n--" + boundary +
                       "\r\nContent-Type: text/plain; charset=US-ASCII\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                       ".leading dot\r\n.\r\nend\r\n--" +
                       boundary +
                       "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                       "Content-Disposition: attachment;\r\n filename=\"report.bin\"\r\n\r\n" +
                       b64(std::string(54, 'A')) + "\r\n" + b64(std::string(46, 'A')) + "\r\n--" + boundary +
                       "--\r\n";
    EXPECT_NE(std::string::npos, m.find(body)) << m;
    EXPECT_EQ(72u, b64(std::string(54, 'A')).size());
    EXPECT_EQ(64u, b64(std::string(46, 'A')).size());
}

TEST_F(Session, BodyLineEndsGoOutAsCrLfBeforeDotsAreDoubled)
{
    // What the receiver gets (dots already taken off as SMTP does). A bare
    // LF or CR is a line end of its own; the dot rule follows those lines.
    struct Case {
        const char* what;
        std::string text;
        bool smime;
        std::string received;
    };
    const std::string smimeHead = "MIME-Version: 1.0\r\nContent-Type: application/pkcs7-mime\r\n\r\n";
    // In "CR before CR LF" the first CR ends the line "a" and the CR LF after it ends an empty
    // line, so three lines arrive. Text that stops without a line end gets one.
    const Case cases[] = {
        {"bare LF", "a\nb", false, "a\r\nb\r\n"},
        {"bare CR", "a\rb", false, "a\r\nb\r\n"},
        {"CR LF stays one line end", "a\r\nb", false, "a\r\nb\r\n"},
        {"CR before CR LF", "a\r\r\nb", false, "a\r\n\r\nb\r\n"},
        {"dot line after bare LF", "a\n.\nb", false, "a\r\n.\r\nb\r\n"},
        {"dot line after bare CR", "a\r.\rb", false, "a\r\n.\r\nb\r\n"},
        {"leading dot after bare LF", "a\n.x\n..y", false, "a\r\n.x\r\n..y\r\n"},
        {"Japanese line with bare LF", "\xa4\xa2\nz", false, "\x1b$B$\"\x1b(B\r\nz\r\n"},
        {"S/MIME with bare CR", "MIME-Version: 1.0\rContent-Type: application/pkcs7-mime\r\rQUJD\r.\rlast\r",
         true, smimeHead + "QUJD\r\n.\r\nlast\r\n"},
    };
    for (const auto& c : cases) {
        Smtp smtp;
        Request req;
        // An S/MIME file brings its own header and takes the place of the text, so the case's
        // bytes go into the file and no text is given.
        if (c.smime) {
            req.noText = true;
            req.fileType = TYPE_SMIMEFILE;
            req.file = c.text;
        } else {
            req.text = c.text;
        }
        ASSERT_EQ(0, send(smtp, req)) << c.what;
        ASSERT_EQ(1u, smtp.messages.size()) << c.what;
        const std::string& m = smtp.messages[0];
        size_t body = m.find("\r\n\r\n");
        ASSERT_NE(std::string::npos, body) << c.what;
        // For S/MIME the comparison starts at the header that the file brought, otherwise right
        // after the first blank line, whose search text is 4 characters long.
        std::string got = c.smime ? m.substr(m.find("MIME-Version")) : m.substr(body + 4);
        EXPECT_EQ(c.received, got) << c.what;
        // On the wire every line ends in CR LF and holds no other CR or LF.
        for (const auto& line : commands()) {
            // The first CR or LF has to be the second last character: "a" with CR LF has 3
            // characters and its CR at 1. An earlier hit would be a bare line end inside the line.
            EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << c.what << ": " << line;
        }
    }
}

TEST_F(Session, JapaneseSubjectAndText)
{
    Smtp smtp;
    Request req;
    // The input is EUC-JP and goes out as ISO-2022-JP: the same codes with the top bit cleared,
    // between two escape sequences. In the text below, 0xa4 0xa2 becomes 0x24 0x22.
    req.subject = "Report \xc6\xfc\xcb\xdc end";
    req.text = "\xa4\xa2\r\n";
    ASSERT_EQ(0, send(smtp, req));
    ASSERT_EQ(1u, smtp.messages.size());
    const std::string& m = smtp.messages[0];
    // Only the Japanese part becomes an encoded word; "Report " and " end" stay readable.
    EXPECT_NE(std::string::npos, m.find("Subject: Report =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= end\r\n"));
    EXPECT_NE(std::string::npos, m.find("Content-Type: text/plain; charset=ISO-2022-JP\r\n"));
    EXPECT_NE(std::string::npos, m.find("\x1b$B$\"\x1b(B\r\n\r\n"));

    // The same subject given in ISO-2022-JP (escape sequences are allowed
    // in header text, line breaks are not).
    Smtp smtp2;
    Request req2;
    // These are the bytes of the first subject after conversion, so both must give the same header
    // line.
    req2.subject = "Report \x1b$BF|K\\\x1b(B end";
    ASSERT_EQ(0, send(smtp2, req2));
    ASSERT_EQ(1u, smtp2.messages.size());
    EXPECT_NE(std::string::npos, smtp2.messages[0].find("Subject: Report =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= end\r\n"));
}

TEST_F(Session, ControlCharactersInHeaderTextAreEncoded)
{
    struct Case {
        const char* what;
        std::string subject;
        std::string fileName;
        std::string expect;   // a header line the message must hold
    };
    // A control character makes its word an encoded word, which also takes in Japanese text that
    // follows: in the second case it runs from "Report" to the last Japanese character and leaves
    // " end" plain. Quotes and backslashes in a file name are not encoded but get a backslash in
    // front.
    const Case cases[] = {
        {"tab in the subject", "a\tb", "report.bin", "Subject: =?ISO-2022-JP?B?" + b64("a\tb") + "?=\r\n"},
        {"0x01 before Japanese text", "Report\x01 \xc6\xfc\xcb\xdc end", "report.bin",
         "Subject: =?ISO-2022-JP?B?" + b64("Report\x01 \x1b$BF|K\\\x1b(B") + "?= end\r\n"},
        {"unknown escape sequence", "x\x1b$Zy", "report.bin", "Subject: =?ISO-2022-JP?B?" + b64("x\x1b$Zy") + "?=\r\n"},
        {"tab in the file name", "Test", "a\tb.bin", " filename=\"=?ISO-2022-JP?B?" + b64("a\tb.bin") + "?=\"\r\n"},
        {"quote and backslash in the file name", "Test", "a\"b\\c.bin", " filename=\"a\\\"b\\\\c.bin\"\r\n"},
    };
    for (const auto& c : cases) {
        Smtp smtp;
        Request req;
        req.subject = c.subject;
        req.fileName = c.fileName;
        req.file = "data";
        ASSERT_EQ(0, send(smtp, req)) << c.what;
        ASSERT_EQ(1u, smtp.messages.size()) << c.what;
        const std::string& m = smtp.messages[0];
        EXPECT_NE(std::string::npos, m.find(c.expect)) << c.what << "\n" << m;
        // No header line, of the message or of its parts, carries a raw
        // control character.
        size_t at = 0;
        // Walks the whole message line by line; each line has to end in CR LF.
        while (at < m.size()) {
            size_t eol = m.find("\r\n", at);
            ASSERT_NE(std::string::npos, eol);
            std::string line = m.substr(at, eol - at);
            // A line counts as header when it holds ": " or begins with a space, as a folded line
            // does. The text and the base64 data do neither.
            bool header = line.find(": ") != std::string::npos || (!line.empty() && line[0] == ' ');
            if (header) {
                // Unsigned, because with a signed char the bytes from 0x80 up would be negative
                // and count as below 0x20.
                for (unsigned char ch : line) {
                    EXPECT_FALSE(ch < 0x20 || ch == 0x7F) << c.what << ": " << line;
                }
            }
            at = eol + 2;
        }
    }
}

TEST_F(Engine, MailCheckRefusesWhatCannotGoOutAsGiven)
{
    // Raw header text with control characters (the date, the extra line and
    // the content type are written as they are), and a text or attachment
    // that does not hold what its length says.
    AnyIpv4 any;
    ASSERT_EQ(0, ZUM_log_init());
    // The server table is set before any check is run. Its address has port 0, since nothing here
    // connects.
    ASSERT_EQ(0, mail_init(&any.ai, 1, nullptr, "client.example"));
    struct Case {
        const char* what;
        const char* date;
        const char* extra;
        const char* type;
        const char* text;
        int length;
        const char* data;
        int rc;
    } cases[] = {
        {"plain", "Mon, 14 Dec 2026 10:00:00 +0000", "X-Id: 1", "application/octet-stream", "abc", 3, "abc", 0},
        {"tab in the date", "Mon,\t14 Dec 2026", nullptr, "application/octet-stream", nullptr, 0, "abc", -62},
        {"0x01 in the extra line", nullptr, "X-Id: \x01", "application/octet-stream", nullptr, 0, "abc", -62},
        {"tab in the content type", nullptr, nullptr, "application/\toctet-stream", nullptr, 0, "abc", -62},
        {"no text, length 5", nullptr, nullptr, "application/octet-stream", nullptr, 5, "abc", -62},
        {"negative length", nullptr, nullptr, "application/octet-stream", "abc", -1, "abc", -62},
        {"no attachment data", nullptr, nullptr, "application/octet-stream", "abc", 3, nullptr, -62},
    };
    Ipv6Info ipv6{0, 0, 0};
    // The first case has every field filled and passes, so date, extra line, type, text and data
    // are each accepted in a proper form.
    for (const auto& c : cases) {
        MailSession s{};
        MailHeader h{};
        // MailHeader has plain char pointers, so the literals are cast. That holds only while the
        // check does not write through them.
        h.from = const_cast<char*>("me@x");
        h.to = const_cast<char*>("a@x");
        h.date = const_cast<char*>(c.date);
        h.extra = const_cast<char*>(c.extra);
        // A zeroed entry ends the attachment list.
        MailAppend ap[2] = {{c.type, "f.bin", c.data, 3}, {}};
        EXPECT_EQ(c.rc, ZUM_check_param(&s, &h, c.text, c.length, ap, nullptr, 0, &ipv6)) << c.what;
    }
    ZUM_log_finalize();
}

TEST_F(Session, SplitMailHasPartialHeaders)
{
    Smtp smtp;
    Request req;
    req.fPart = 1;
    // Four fragments of 47103 bytes and one of 11588 make the five mails, each over a connection
    // of its own. A fragment size that is a multiple of 3 keeps the base64 groups whole, so no
    // padding falls into the middle of the data.
    req.file.resize(200000);
    for (size_t i = 0; i < req.file.size(); ++i) {
        // i * 7 alone would repeat every 256 bytes; i >> 9 changes the pattern each 512 bytes, so
        // that data from a wrong place is more likely to be noticed.
        req.file[i] = static_cast<char>(i * 7 + (i >> 9));
    }
    ASSERT_EQ(0, send(smtp, req, 5));
    ASSERT_EQ(5u, smtp.messages.size());
    std::string id;
    for (int k = 0; k < 5; ++k) {
        const std::string& m = smtp.messages[static_cast<size_t>(k)];
        size_t p = m.find(" id=\"");
        ASSERT_NE(std::string::npos, p);
        // The searched text is 5 characters long. All fragments have to carry the same id, since a
        // receiver joins them by it.
        std::string thisId = m.substr(p + 5, m.find('"', p + 5) - p - 5);
        if (k == 0) {
            id = thisId;
        }
        EXPECT_EQ(id, thisId);
        EXPECT_NE(std::string::npos, m.find("; number=" + std::to_string(k + 1) + "; total=5\r\n"));
        // The content header of the inner mail stands only in the first fragment and the closing
        // boundary only in the last; those between carry only data below their own headers.
        EXPECT_EQ(k == 0, m.find("Content-Type: multipart/mixed;") != std::string::npos);
        EXPECT_EQ(k == 4, m.find("--\r\n", m.size() - 4) != std::string::npos) << k;
        // Inner subject only in the first.
        size_t first = m.find("Subject: Test");
        // Every fragment has the subject in its outer header; a second one, that of the inner
        // mail, may follow only in the first.
        EXPECT_EQ(k == 0, m.find("Subject: Test", first + 1) != std::string::npos);
    }
    // Fragment size: (46 * 1024 / 3) * 3 = 47103 bytes of raw data.
    EXPECT_NE(std::string::npos, smtp.messages[1].find(b64(req.file.substr(47103, 54))));
    EXPECT_EQ(5u, transcripts_.size());
}

TEST_F(Session, SmimeAttachmentEndsTheHeaderAfterMailer)
{
    Smtp smtp;
    Request req;
    req.noText = true;
    req.fileType = TYPE_SMIMEFILE;
    // The file's bare LFs become CR LF, and its own MIME header follows X-Mailer directly. A blank
    // line written before it would push that header into the body.
    req.file = "MIME-Version: 1.0\nContent-Type: application/pkcs7-mime\n\nQUJD\n.hidden\nlast";
    ASSERT_EQ(0, send(smtp, req));
    ASSERT_EQ(1u, smtp.messages.size());
    EXPECT_EQ("From: agent@example.com\r\nTo: rcpt@example.com\r\nSubject: Test\r\nX-Mailer: ZQSMA version 1.0\r\n"
              "MIME-Version: 1.0\r\nContent-Type: application/pkcs7-mime\r\n\r\nQUJD\r\n.hidden\r\nlast\r\n",
              smtp.messages[0]);
}

TEST_F(Session, MultiLineGreetingAndLongEhlo)
{
    Smtp smtp;
    smtp.greeting = "220-first line\r\n220 second line\r\n";
    smtp.ehlo = "250-host\r\n250-AUTH LOGIN PLAIN CRAM-MD5\r\n250-STARTTLS\r\n250 OK\r\n";
    smtp.authReply["CRAM-MD5"] = "235 ok\r\n";
    AuthCertInfo auth{};
    // All mechanisms are allowed, and CRAM-MD5 is used although there is no TLS and
    // allowCleartextAuth is off, since it does not send the password itself. The STARTTLS offer is
    // left alone because ssl is 0.
    auth.type = 255;
    // User, password and the server's default challenge belong together; changing one of them
    // changes the response expected below.
    snprintf(auth.user, sizeof(auth.user), "tim");
    snprintf(auth.passwd, sizeof(auth.passwd), "tanstaaftanstaaf");
    CertInfo cert{CERT_TYPE_AUTH, 0, &auth};
    Request req;
    req.cert = &cert;
    ASSERT_EQ(0, send(smtp, req));
    ASSERT_EQ(1u, smtp.authSeen.size());
    // RFC 2195's example response.
    EXPECT_EQ("CRAM-MD5 dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n", smtp.authSeen[0]);
    std::string l = log();
    // The log names the mechanism but has stars where the response stood; even the encoded form
    // may not appear.
    EXPECT_NE(std::string::npos, l.find("AUTH CRAM-MD5"));
    EXPECT_NE(std::string::npos, l.find("******"));
    EXPECT_EQ(std::string::npos, l.find("dGltIGI5"));
}

TEST_F(Session, RefusedMechanismsAreTriedInOrder)
{
    // Without TLS, PLAIN and LOGIN would otherwise not be tried at all.
    allowCleartext();
    Smtp smtp;
    // The server lists LOGIN first. The client keeps its own order, CRAM-MD5, PLAIN, LOGIN, and
    // goes on after each 535 until LOGIN gets its 235.
    smtp.ehlo = "250-host\r\n250-AUTH LOGIN PLAIN CRAM-MD5\r\n250 OK\r\n";
    smtp.authReply["LOGIN"] = "235 ok\r\n";
    AuthCertInfo auth{};
    auth.type = 255;
    snprintf(auth.user, sizeof(auth.user), "user");
    snprintf(auth.passwd, sizeof(auth.passwd), "secret-pw");
    CertInfo cert{CERT_TYPE_AUTH, 0, &auth};
    Request req;
    req.cert = &cert;
    ASSERT_EQ(0, send(smtp, req));
    ASSERT_EQ(3u, smtp.authSeen.size());
    EXPECT_EQ(0u, smtp.authSeen[0].rfind("CRAM-MD5", 0));
    // The length is given because the text holds zero bytes: 4 + 1 + 4 + 1 + 9 = 19.
    EXPECT_EQ("PLAIN " + b64(std::string("user\0user\0secret-pw", 19)) + "\r\n", smtp.authSeen[1]);
    EXPECT_EQ("LOGIN " + b64("user") + "\r\n" + b64("secret-pw") + "\r\n", smtp.authSeen[2]);
    std::string l = log();
    // The password may not be logged as it is, nor in base64, which is no more than another
    // spelling of it.
    EXPECT_EQ(std::string::npos, l.find("secret-pw"));
    EXPECT_EQ(std::string::npos, l.find(b64("secret-pw")));
    EXPECT_EQ(std::string::npos, l.find(b64(std::string("user\0user\0secret-pw", 19))));
    EXPECT_NE(std::string::npos, l.find("AUTH LOGIN"));
}

TEST_F(Session, CleartextPasswordsAreRefusedWithoutTls)
{
    // Default settings: the server offers only PLAIN and LOGIN over a plain
    // connection: no AUTH command at all, the mail goes without it (2).
    Smtp smtp;
    smtp.ehlo = "250-host\r\n250-AUTH LOGIN PLAIN\r\n250 OK\r\n";
    // The server would accept PLAIN, so the result 2 comes from the client's own refusal.
    smtp.authReply["PLAIN"] = "235 ok\r\n";
    AuthCertInfo auth{};
    auth.type = 255;
    snprintf(auth.user, sizeof(auth.user), "user");
    snprintf(auth.passwd, sizeof(auth.passwd), "pw");
    CertInfo cert{CERT_TYPE_AUTH, 0, &auth};
    Request req;
    req.cert = &cert;
    EXPECT_EQ(2, send(smtp, req));
    EXPECT_FALSE(sent("AUTH"));
    EXPECT_EQ(1u, smtp.messages.size());
    EXPECT_NE(std::string::npos, log().find("PLAIN/LOGIN refused without TLS"));
}

// The request allows CRAM-MD5 only and the server offers PLAIN only. That does not stop the mail:
// it goes out without AUTH and the result is 2.
TEST_F(Session, MechanismNotOfferedSendsNoAuth)
{
    Smtp smtp;
    smtp.ehlo = "250-host\r\n250-AUTH PLAIN\r\n250 OK\r\n";
    AuthCertInfo auth{};
    auth.type = 4;   // CRAM-MD5 only
    snprintf(auth.user, sizeof(auth.user), "user");
    CertInfo cert{CERT_TYPE_AUTH, 0, &auth};
    Request req;
    req.cert = &cert;
    EXPECT_EQ(2, send(smtp, req));
    EXPECT_FALSE(sent("AUTH"));
}

// A HELO reply lists no extensions, so there is no mechanism to use although the request carries
// credentials: the mail goes out and the result is 2.
TEST_F(Session, EhloRefusedFallsBackToHelo)
{
    Smtp smtp;
    smtp.ehlo = "502 not here\r\n";
    AuthCertInfo auth{};
    auth.type = 255;
    snprintf(auth.user, sizeof(auth.user), "user");
    CertInfo cert{CERT_TYPE_AUTH, 0, &auth};
    Request req;
    req.cert = &cert;
    EXPECT_EQ(2, send(smtp, req));
    EXPECT_TRUE(sent("HELO "));
    EXPECT_EQ(1u, smtp.messages.size());
}

// A server that refuses EHLO has offered no STARTTLS. With ssl 1 that ends the request with -27
// before HELO or any mail, unless allowPlainFallback permits the clear-text way.
TEST_F(Session, RefusedEhloInStartTlsModeGoesOnInClearOnlyWhenAllowed)
{
    for (const int allowed : {0, 1}) {
        ZumSecurity sec;
        ZUM_GetSecurity(&sec);
        sec.allowPlainFallback = allowed;
        ZUM_SetSecurity(&sec);
        Smtp smtp;
        smtp.ehlo = "500 what\r\n";
        Request req;
        req.ssl = 1;
        EXPECT_EQ(allowed ? 0 : -27, send(smtp, req)) << allowed;
        EXPECT_EQ(allowed == 1, sent("HELO ")) << allowed;
        EXPECT_EQ(allowed ? 1u : 0u, smtp.messages.size()) << allowed;
    }
}

TEST_F(Session, BrokenRepliesGiveTheirCodes)
{
    struct Case {
        const char* what;
        std::function<void(Smtp&)> setup;
        int ssl;
        int code;
        // Tells whether the server got a message, not whether it accepted one: after a refused end
        // of data the text had already arrived.
        bool mailSent;
    };
    // ReplyLineLimit shows that 526 bytes are still read; this line is one longer. The valid "220
    // ok" behind it must not save the reply.
    std::string longLine = "250-" + std::string(521, 'x') + "\r\n";   // 527 bytes with CR LF
    const Case cases[] = {
        {"greeting 554", [](Smtp& s) { s.greeting = "554 go away\r\n"; }, 0, -6, false},
        {"recipient refused", [](Smtp& s) { s.rcpt = "550 no such user\r\n"; }, 0, -6, false},
        {"DATA refused", [](Smtp& s) { s.data = "451 later\r\n"; }, 0, -6, false},
        {"end of data refused", [](Smtp& s) { s.end = "552 too big\r\n"; }, 0, -6, true},
        {"STARTTLS not offered", [](Smtp&) {}, 1, -27, false},
        {"STARTTLS 454",
         [](Smtp& s) {
             s.ehlo = "250-host\r\n250-STARTTLS\r\n250 OK\r\n";
             s.starttls = "454 TLS not available\r\n";
         },
         1, -27, false},
        {"EHLO refused in STARTTLS mode: no clear-text downgrade", [](Smtp& s) { s.ehlo = "500 what\r\n"; }, 1, -27,
         false},
        {"closes during the handshake",
         [](Smtp& s) {
             s.ehlo = "250-host\r\n250-STARTTLS\r\n250 OK\r\n";
             s.closeAfterStarttls = true;
         },
         1, -27, false},
        {"certificate for another name", [](Smtp& s) { s.implicitTls = true; s.tlsOther = true; }, 2, -27, false},
        {"over-long reply line", [longLine](Smtp& s) { s.greeting = longLine + "220 ok\r\n"; }, 0, -7, false},
        {"endless continuation lines",
         [](Smtp& s) {
             s.greeting.clear();
             // 600 continuation lines and no last one: the reader has to give up with -7 instead
             // of collecting on.
             for (int i = 0; i < 600; ++i) {
                 s.greeting += "220-more\r\n";
             }
         },
         0, -7, false},
        {"endless EHLO reply",
         [](Smtp& s) {
             s.ehlo.clear();
             for (int i = 0; i < 600; ++i) {
                 s.ehlo += "250-more\r\n";
             }
         },
         0, -7, false},
        {"HELO never answered with 250",
         [](Smtp& s) {
             s.ehlo = "502 no\r\n";
             // Six complete refusals go out for one HELO, so a client that reads on finds another
             // 550 waiting.
             s.helo = "550 a\r\n550 b\r\n550 c\r\n550 d\r\n550 e\r\n550 f\r\n";
         },
         0, -4, false},
    };
    for (const auto& c : cases) {
        // A new server object per case, so that messages holds only this case's mail.
        Smtp smtp;
        c.setup(smtp);
        Request req;
        req.ssl = c.ssl;
        EXPECT_EQ(c.code, send(smtp, req)) << c.what;
        EXPECT_EQ(c.mailSent, !smtp.messages.empty()) << c.what;
        // After a TLS failure (-27) not even MAIL FROM may have gone out; that would mean a fall
        // back to clear text.
        EXPECT_FALSE(sent("MAIL FROM") && !c.mailSent && c.code == -27) << c.what;
    }
}

TEST_F(Session, AuthenticationRefusedAndMailRefused)
{
    // CRAM-MD5 refused, then the recipient refused: the authentication
    // failure is what the caller learns (-25), with the server's reply.
    Smtp smtp;
    smtp.ehlo = "250-host\r\n250-AUTH CRAM-MD5\r\n250 OK\r\n";
    smtp.rcpt = "550 relaying denied\r\n";
    AuthCertInfo auth{};
    auth.type = 255;
    snprintf(auth.user, sizeof(auth.user), "user");
    snprintf(auth.passwd, sizeof(auth.passwd), "pw");
    CertInfo cert{CERT_TYPE_AUTH, 0, &auth};
    Request req;
    req.cert = &cert;
    EXPECT_EQ(-25, send(smtp, req));
    // errInfo carries the last refusal, the recipient's, with its CR LF, although the code speaks
    // of the authentication.
    EXPECT_STREQ("550 relaying denied\r\n", req.errInfo);

    // No usable mechanism and the mail refused: -26.
    Smtp smtp2;
    smtp2.ehlo = "250-host\r\n250-AUTH PLAIN\r\n250 OK\r\n";
    smtp2.rcpt = "550 relaying denied\r\n";
    Request req2;
    // cert still points at auth, so the second request sees this change.
    auth.type = 4;
    req2.cert = &cert;
    EXPECT_EQ(-26, send(smtp2, req2));
}

TEST_F(Session, ReplyLineLimit)
{
    // 526 bytes with CR LF are read; the 554 greeting's text reaches ErrInfo.
    Smtp smtp;
    smtp.greeting = "554 " + std::string(520, 'y') + "\r\n";
    Request req;
    EXPECT_EQ(-6, send(smtp, req));
    // errInfo has 256 bytes, so the reply is cut to 255 characters and a closing zero.
    EXPECT_EQ(255u, strlen(req.errInfo));
    EXPECT_EQ(0, strncmp(req.errInfo, "554 yyy", 7));
    // The client takes its leave with QUIT even after a refused greeting.
    EXPECT_TRUE(sent("QUIT"));
}

TEST_F(Session, ImplicitTlsVerifiesAndSavesTheCertificate)
{
    Smtp smtp;
    smtp.implicitTls = true;
    Request req;
    req.ssl = 2;
    ASSERT_EQ(0, send(smtp, req));
    EXPECT_EQ(1u, smtp.messages.size());
    // The certificate that the server showed is kept as a PEM file, which has to match the
    // original byte for byte.
    std::string saved = root_.readFile("/var/opt/QZKPzumc/data/smtpcert.pem");
    EXPECT_EQ(mailtest::readFile(mailtest::testPki().serverCert), saved);
    struct stat st;
    ASSERT_EQ(0, stat(root_.path("/var/opt/QZKPzumc/data/smtpcert.pem").c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777);
    time_t before = st.st_mtime;

    // Same certificate again: the file is not rewritten.
    struct timespec old[2] = {{before - 100, 0}, {before - 100, 0}};
    // The time is set 100 seconds back first. A rewrite within the same second could otherwise
    // leave st_mtime looking unchanged.
    utimensat(AT_FDCWD, root_.path("/var/opt/QZKPzumc/data/smtpcert.pem").c_str(), old, 0);
    Smtp again;
    again.implicitTls = true;
    Request req2;
    req2.ssl = 2;
    ASSERT_EQ(0, send(again, req2));
    ASSERT_EQ(0, stat(root_.path("/var/opt/QZKPzumc/data/smtpcert.pem").c_str(), &st));
    EXPECT_EQ(before - 100, st.st_mtime);
}

TEST_F(Session, VerificationFailuresAndTheSettingThatTurnsItOff)
{
    // No CA file: the system's store does not know the test CA.
    ZUM_SetSecurity(nullptr);
    {
        Smtp smtp;
        smtp.implicitTls = true;
        Request req;
        req.ssl = 2;
        // Verification is on without any settings, so an unknown CA ends the request with -27.
        EXPECT_EQ(-27, send(smtp, req));
        EXPECT_NE(std::string::npos, log().find("certificate not accepted"));
    }
    // Verification off for a peer that needs it: the wrong name passes.
    ZumSecurity sec{};
    // The settings start from zero, so no CA file is named either. A certificate from an unknown
    // CA and for another name gets through, and the log has to say that it was not verified.
    sec.verifyPeer = 0;
    ZUM_SetSecurity(&sec);
    Smtp smtp;
    smtp.implicitTls = true;
    smtp.tlsOther = true;
    Request req;
    req.ssl = 2;
    EXPECT_EQ(0, send(smtp, req));
    EXPECT_NE(std::string::npos, log().find("not verified"));
}

TEST_F(Session, StartTlsUpgradesAndAuthenticatesWithPlain)
{
    Smtp smtp;
    // AUTH is offered only after TLS. A successful login therefore shows that the client sent a
    // second EHLO and used that answer instead of the first.
    smtp.ehlo = "250-host\r\n250-STARTTLS\r\n250 OK\r\n";
    smtp.ehloAfterTls = "250-host\r\n250-AUTH PLAIN LOGIN\r\n250 OK\r\n";
    // PLAIN is used here without allowCleartextAuth, because the connection is encrypted by then.
    smtp.authReply["PLAIN"] = "235 ok\r\n";
    AuthCertInfo auth{};
    auth.type = 2;   // PLAIN
    snprintf(auth.user, sizeof(auth.user), "user");
    snprintf(auth.passwd, sizeof(auth.passwd), "pw");
    CertInfo cert{CERT_TYPE_AUTH, 0, &auth};
    Request req;
    req.ssl = 1;
    req.cert = &cert;
    ASSERT_EQ(0, send(smtp, req));
    ASSERT_EQ(1u, smtp.authSeen.size());
    EXPECT_EQ(1u, smtp.messages.size());
}

TEST_F(Session, StallsEndWithinTheTimeOut)
{
    // The mail server's time-outs are real time; the peer scale makes them
    // 60 times shorter here: the 60-second time-outs take one second.
    setenv("SP_TIME_SCALE", "60", 1);
    setenv("SP_PEER_TIME_SCALE", "60", 1);
    // The scale is read again after the variables are set; TearDown() takes both back.
    sp::platform::clock::reloadScale();
    struct Case {
        const char* what;
        std::function<void(Smtp&)> setup;
        int ssl;
    };
    // An empty greeting followed by the stall is a server that accepts the connection and then
    // says nothing. With ssl 2 the client is left waiting for the handshake instead of a reply.
    const Case cases[] = {
        {"no reply to EHLO", [](Smtp& s) { s.stallAfterGreeting = true; }, 0},
        {"no greeting", [](Smtp& s) { s.greeting = ""; s.stallAfterGreeting = true; }, 0},
        {"no TLS handshake", [](Smtp& s) { s.greeting = ""; s.stallAfterGreeting = true; }, 2},
    };
    for (const auto& c : cases) {
        Smtp smtp;
        c.setup(smtp);
        Request req;
        // RequestChecks refuses 59, so a test cannot simply ask for a shorter time-out and needs
        // the scale.
        req.timeouts = {60, 60, 60, 60, 60, 60};
        req.ssl = c.ssl;
        if (c.ssl == 2) {
            smtp.implicitTls = false;   // accepts TCP, never answers the ClientHello
        }
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(-4, send(smtp, req)) << c.what;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        // The server would hold on for 20 real seconds, so a result within 10 comes from the
        // client's time-out.
        EXPECT_LT(ms, 10000) << c.what;
    }
}

TEST_F(Session, SlowRepliesEndWithinTheTimeOut)
{
    // The mail server's time-outs are real time; the peer scale makes them
    // 60 times shorter here: the 60-second time-outs take one second.
    // The server sends a line every 0.3 s, well inside the time-out of a
    // line, 25 lines in all: the whole reply would take 7.5 s.
    setenv("SP_TIME_SCALE", "60", 1);
    setenv("SP_PEER_TIME_SCALE", "60", 1);
    sp::platform::clock::reloadScale();
    struct Case {
        const char* what;
        bool ehlo;
    };
    const Case cases[] = {{"greeting", false}, {"EHLO reply", true}};
    for (const auto& c : cases) {
        Smtp smtp;
        smtp.slowLines = 25;
        smtp.slowMs = 300;
        // Puts the slow lines before the EHLO reply instead of the greeting.
        smtp.slowEhlo = c.ehlo;
        Request req;
        req.timeouts = {60, 60, 60, 60, 60, 60};
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(-4, send(smtp, req)) << c.what;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        // With one second for the whole reply and 0.3 s between lines, only about four lines get
        // out. A time-out that began anew with each line would let all 25 through.
        EXPECT_LT(smtp.slowSent, 25) << c.what << ": the client waited for the whole reply";
        EXPECT_LT(ms, 25 * 300) << c.what;
        EXPECT_TRUE(smtp.messages.empty()) << c.what;
    }
}

TEST_F(Session, ErrorNumberIsTheFailuresOwn)
{
    // After a connection (whose non-blocking connect said EINPROGRESS) a
    // failure without a system error reports none; a refused connection
    // reports ECONNREFUSED.
    struct Case {
        const char* what;
        std::function<void(Conn&)> serve;
        bool tls;
        int code;
        // The error number as decimal text; 111 is ECONNREFUSED on Linux.
        const char* errInfo;
    };
    const Case cases[] = {
        {"peer closes mid-reply", [](Conn& c) { c.send("220-partial"); c.closeNow(); }, false, -7, "0"},
        {"peer closes a TLS connection mid-reply",
         [](Conn& c) {
             SSL_CTX* ctx = mailtest::serverTlsContext();
             // The reply breaks off inside an established TLS session; the result has to be the
             // same -7 and "0" as without TLS.
             if (c.startTls(ctx)) {
                 c.send("220-partial");
             }
             c.closeNow();
             SSL_CTX_free(ctx);
         },
         true, -7, "0"},
        {"nobody listens", nullptr, false, -10, "111"},
    };
    for (const auto& c : cases) {
        Request req;
        req.ssl = c.tls ? 2 : 0;
        std::unique_ptr<ScriptedServer> srv;
        // An empty std::function is false; that case needs a port without a listener instead of a
        // server.
        if (c.serve) {
            srv = std::make_unique<ScriptedServer>([&c](Conn& conn, int) { c.serve(conn); });
            req.env.port = srv->port();
        } else {
            req.env.port = mailtest::freePort();
        }
        // Calls run() directly, because send() would start an Smtp server of its own.
        EXPECT_EQ(c.code, req.run(root_)) << c.what;
        EXPECT_STREQ(c.errInfo, req.errInfo) << c.what;
    }
}

TEST_F(Engine, WaitsAndConnectionsRecordTheirOwnErrorNumber)
{
    // A wait that runs out records ETIMEDOUT.
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    // A leftover value, set on purpose, so that the check sees whether the wait recorded its own.
    g_err_no = EINPROGRESS;
    ZumWait w{10};
    // Nothing is written to the other end, so POLLIN cannot come, and 0 means that the wait ran
    // out.
    EXPECT_EQ(0, ZUM_poll(sv[0], POLLIN, &w, 1));
    EXPECT_EQ(ETIMEDOUT, g_err_no);
    close(sv[0]);
    close(sv[1]);

    // A connection that is made leaves no error number behind.
    ScriptedServer srv([](Conn& c, int) { c.waitClosed(); });
    struct sockaddr_in a4 {};
    a4.sin_family = AF_INET;
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a4.sin_port = htons(static_cast<uint16_t>(srv.port()));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ZUM_log_init());
    int seconds = 60;
    EXPECT_EQ(0, ZUM_connectWithTimeout(fd, reinterpret_cast<struct sockaddr*>(&a4), sizeof(a4), &seconds, 1));
    EXPECT_EQ(0, g_err_no);
    ZUM_log_finalize();
    // Closing this end lets the handler's waitClosed() return now instead of after its 10 seconds.
    close(fd);
}

TEST_F(Session, PeerClosingMidReplyGivesReceiveFailure)
{
    Smtp smtp;
    smtp.greeting = "220-partial";   // no line end, then the peer closes
    smtp.stallAfterGreeting = false;
    // Neither a line end nor a last line: what has arrived may not be taken for a reply.
    ScriptedServer srv([](Conn& c, int) { c.send("220-partial"); c.closeNow(); });
    Request req;
    req.env.port = srv.port();
    EXPECT_EQ(-7, req.run(root_));
    EXPECT_NE(std::string::npos, log().find("func_read() loop out"));
}

TEST_F(Session, TempFileIsDeletedOnlyAfterSuccess)
{
    {
        Smtp smtp;
        Request req;
        req.fileType = TYPE_TEMPFILE;
        req.file = "data";
        EXPECT_EQ(0, send(smtp, req));
        // A TYPE_TEMPFILE is removed by the send itself once the mail has been accepted.
        EXPECT_FALSE(fs::exists(req.path));
    }
    Smtp smtp;
    smtp.rcpt = "550 no\r\n";
    Request req;
    req.fileType = TYPE_TEMPFILE;
    req.file = "data";
    // The refused request leaves the file in place, so its data is still there for another try.
    EXPECT_EQ(-6, send(smtp, req));
    EXPECT_TRUE(fs::exists(req.path));
}

TEST_F(Session, ProgressRecordFollowsTheSend)
{
    // Gives each step its percentage. The last step stands at 100, which is what
    // ZUM_get_progress() has to report at the end.
    root_.writeFile("/opt/QZKPzumc/def/zum_progress.def",
                    "Start = 0\nPOPCert = 2\nSMTPConnect = 5\nEHLOCmd = 8\nAuthCert = 10\nMailCmd = 12\n"
                    "RcptCmd = 14\nDataCmd = 15\nDataEnd = 95\nQuitCmd = 98\nEnd = 100\n");
    ASSERT_EQ(0, ZUM_start_progress(getpid(), 1));
    Smtp smtp;
    Request req;
    req.fPart = 1;
    req.env.Partial_size = 10;   // 7 KB of raw data per mail
    // 20000 bytes at 7 KB (7168) per mail come to 2.8, so there are three mails.
    req.file = std::string(20000, 'z');
    // Read before and after, so that only this send counts. The limit is fewer than 810 syncs for
    // the three mails together.
    unsigned long syncs = ZUM_progress_sync_count();
    ASSERT_EQ(0, send(smtp, req, 3));
    EXPECT_EQ(3u, smtp.messages.size());
    ZumProgressRecord r;
    ASSERT_EQ(0, ZUM_read_progress(getpid(), &r));
    EXPECT_STREQ("End", r.step);
    // Both the number of fragments and the current one have to stand at 3 when the last mail is
    // out.
    EXPECT_EQ(3u, r.fragments);
    EXPECT_EQ(3u, r.current);
    EXPECT_EQ(100, ZUM_get_progress(getpid()));
    EXPECT_LT(ZUM_progress_sync_count() - syncs, 3u * 270u);
    ZUM_end_progress();
    ZUM_delete_progress(getpid());
}

TEST_F(Session, IpVersionsAndAddressRules)
{
    // IPv6 loopback.
    {
        Smtp smtp;
        Request req;
        req.server = "::1";
        req.ipv6 = {0, 2, 1};
        // The server has to listen on ::1 as well, hence the last argument.
        EXPECT_EQ(0, send(smtp, req, 1, true));
        EXPECT_EQ(1u, smtp.messages.size());
    }
    // IPv4-mapped addresses only when allowed.
    {
        Request req;
        req.server = "::ffff:127.0.0.1";
        // The address rule refuses the request before a connection is tried, so the port does not
        // matter.
        req.env.port = 1;
        EXPECT_EQ(-10, req.run(root_));
        EXPECT_NE(std::string::npos, log().find("ERROR:ZUM_CheckIPList IPList NG."));
        EXPECT_STREQ("0", req.errInfo) << "no system error behind an address rule";
    }
    {
        Smtp smtp;
        Request req;
        req.server = "::ffff:127.0.0.1";
        // The first field lets mapped addresses through. The connection then arrives at the
        // server's ordinary 127.0.0.1.
        req.ipv6 = {1, 0, 0};
        EXPECT_EQ(0, send(smtp, req));
    }
    // A link-local address without scope is never tried.
    {
        Request req;
        req.server = "fe80::1";
        req.env.port = 1;
        EXPECT_EQ(-10, req.run(root_));
    }
}

TEST_F(Session, SecondAddressIsUsedWhenTheFirstRefuses)
{
    // Engine level: a resolved list of ::1 (nobody listens there on this
    // port) and then 127.0.0.1 (the scripted server). Two fragments: both go
    // over the second address.
    Smtp smtp;
    ScriptedServer srv([&smtp](Conn& c, int) { smtp.serve(c); }, 2);
    struct sockaddr_in6 a6 {};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    a6.sin6_port = htons(static_cast<uint16_t>(srv.port()));
    struct sockaddr_in a4 {};
    a4.sin_family = AF_INET;
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a4.sin_port = htons(static_cast<uint16_t>(srv.port()));
    struct addrinfo ai4 {};
    ai4.ai_family = AF_INET;
    ai4.ai_socktype = SOCK_STREAM;
    ai4.ai_addr = reinterpret_cast<struct sockaddr*>(&a4);
    ai4.ai_addrlen = sizeof(a4);
    struct addrinfo ai6 {};
    ai6.ai_family = AF_INET6;
    ai6.ai_socktype = SOCK_STREAM;
    ai6.ai_addr = reinterpret_cast<struct sockaddr*>(&a6);
    ai6.ai_addrlen = sizeof(a6);
    // ::1 comes first in the list and is tried first. The nodes and addresses are locals of the
    // test, so they have to stay until ZUM_mail_send() has returned.
    ai6.ai_next = &ai4;

    ASSERT_EQ(0, ZUM_log_init());
    ASSERT_EQ(0, mail_init(&ai6, 1, nullptr, "client.example"));
    int t[6] = {60, 60, 60, 60, 60, 60};
    ZUM_mail_setparam(t, 1);   // 1 KB per fragment
    // 1500 bytes at 1 KB per fragment make two mails, and so the two connections the server is set
    // up for.
    std::string data(1500, 'q');
    MailHeader h{};
    h.from = const_cast<char*>("a@example.com");
    // Two recipients in one header field; each needs a RCPT TO of its own.
    h.to = const_cast<char*>("b@example.com, c@example.com");
    MailAppend ap[2] = {{"application/octet-stream", "f.bin", data.data(), static_cast<int32_t>(data.size())}, {}};
    Ipv6Info ipv6 = {0, 0, 0};
    EXPECT_EQ(0, ZUM_mail_send(&h, nullptr, 0, ap, nullptr, 0, &ipv6));
    ZUM_log_finalize();
    // The server thread fills smtp.messages, so it has to end before they are read.
    srv.join();
    EXPECT_EQ(2u, smtp.messages.size());
    std::string l = log();
    size_t first = l.find("mail_connect() 0001 time(s) tried");
    EXPECT_NE(std::string::npos, first);
    // The entry just found is 33 characters long, so a search from 40 on looks for a second one.
    // Over both fragments there may be one "tried" entry in all, and none that says 0002.
    EXPECT_EQ(std::string::npos, l.find("time(s) tried", first + 40));
    EXPECT_EQ(std::string::npos, l.find("0002 time(s)"));
    // Both recipients in both fragments.
    auto tr = srv.transcripts();
    ASSERT_EQ(2u, tr.size());
    for (const auto& conn : tr) {
        int rcpts = 0;
        for (const auto& line : conn) {
            rcpts += startsWith(line, "RCPT TO:") ? 1 : 0;
        }
        EXPECT_EQ(2, rcpts);
    }
}

TEST_F(Session, RequestChecks)
{
    struct Case {
        const char* what;
        std::function<void(Request&)> change;
        // -5 stands for a bad recipient, -1 for the other checks.
        int code;
        const char* message;
    };
    // A line end in an address or subject would start a command or header line of its own, and a
    // comma would add a recipient. Such requests are refused whole; nothing is cut out to make
    // them fit.
    const Case cases[] = {
        {"partial size 5 with splitting", [](Request& r) { r.fPart = 1; r.env.Partial_size = 5; }, -1,
         "ERROR:ZUM_CheckParam MailEnv->Partial_size=5."},
        {"subject of 65 bytes", [](Request& r) { r.subject = std::string(65, 's'); }, -1,
         "ERROR:ZUM_CheckParam MailTitle length=65."},
        {"S/MIME with splitting", [](Request& r) { r.fileType = TYPE_SMIMEFILE; r.noText = true; r.fPart = 1; }, -1,
         "ERROR:ZUM_CheckParam TYPE_SMIMEFILE and fPart=1."},
        {"time-out below 60", [](Request& r) { r.timeouts.datasend_timeout = 59; }, -1,
         "ERROR:ZUM_CheckParam MailTimeOut.datasend_timeout"},
        {"SSL mode 3", [](Request& r) { r.ssl = 3; }, -1, "ERROR:ZUM_CheckParam SSLMode=3."},
        {"recipient with CR LF and a command",
         [](Request& r) { r.to = "a@example.com>\r\nRCPT TO:<evil@example.com"; }, -5, "forbidden character"},
        {"recipient list", [](Request& r) { r.to = "a@example.com,evil@example.com"; }, -5, "forbidden character"},
        {"sender with LF", [](Request& r) { r.from = "a@example.com\nBcc: x@example.com"; }, -1,
         "FromAddress holds"},
        {"subject with CR LF", [](Request& r) { r.subject = "x\r\nBcc: evil@example.com"; }, -1,
         "MailTitle holds"},
        {"file name with a line break", [](Request& r) { r.fileName = "a\r\nb.bin"; }, -1, "file name holds"},
        {"POP user with CR LF",
         [](Request& r) {
             // Static, because the request keeps only pointers and run() is called after this
             // function has returned.
             static PopCertInfo pop{};
             snprintf(pop.user, sizeof(pop.user), "u\r\nDELE 1");
             snprintf(pop.server, sizeof(pop.server), "127.0.0.1");
             static CertInfo c{CERT_TYPE_POP, 0, &pop};
             r.cert = &c;
         },
         -1, "POP user or passwd"},
    };
    for (const auto& c : cases) {
        Request req;
        c.change(req);
        req.env.port = 1;   // never reached
        EXPECT_EQ(c.code, req.run(root_)) << c.what;
        // The log text tells which check refused the request, since many of them share the code
        // -1.
        EXPECT_NE(std::string::npos, log().find(c.message)) << c.what;
    }
    // Partial size 5 passes when splitting is off (then the port fails).
    Request ok;
    ok.env.Partial_size = 5;
    ok.env.port = mailtest::freePort();
    // -10 is the failed connection, so the request got past all the checks.
    EXPECT_EQ(-10, ok.run(root_));
}

TEST_F(Engine, RecipientListsAndChecks)
{
    AnyIpv4 any;
    struct addrinfo& ai = any.ai;
    // Nine as the second argument and an empty name are both refused; the accepted call then sets
    // the table for the checks below.
    EXPECT_EQ(-62, mail_init(&ai, 9, nullptr, "d"));
    EXPECT_EQ(-62, mail_init(&ai, 1, nullptr, ""));
    ASSERT_EQ(0, mail_init(&ai, 1, nullptr, "client.example"));
    // An empty entry between commas and an address without @ are refused. Nine recipients over To,
    // Cc and Bcc are too many, although each list holds only three.
    struct Case {
        const char* to;
        const char* cc;
        const char* bcc;
        int rc;
        int count;
    } cases[] = {
        {"a@x, b@x", nullptr, nullptr, 0, 2},
        {"a@x,,b@x", nullptr, nullptr, -62, 0},
        {"a@x,b@x,c@x", "d@x,e@x,f@x", "g@x,h@x,i@x", -62, 0},
        {"a@x", "b@x", "c@x", 0, 3},
        {"nobody", nullptr, nullptr, -62, 0},
    };
    Ipv6Info ipv6{0, 0, 0};
    for (const auto& c : cases) {
        MailSession s{};
        MailHeader h{};
        h.from = const_cast<char*>("me@x");
        h.to = const_cast<char*>(c.to);
        h.cc = const_cast<char*>(c.cc);
        h.bcc = const_cast<char*>(c.bcc);
        EXPECT_EQ(c.rc, ZUM_check_param(&s, &h, nullptr, 0, nullptr, nullptr, 0, &ipv6)) << c.to;
        if (c.rc == 0) {
            EXPECT_EQ(c.count, s.rcptCount);
            // Both accepted cases have b@x second: once with the space after the comma taken off,
            // once from Cc, which follows To.
            EXPECT_STREQ("b@x", s.rcpt[1].address);
        }
    }
    MailSession s{};
    MailHeader h{};
    // 257 characters with an @ at index 3: it has the form of an address, so the length is the
    // reason for the refusal.
    std::string longFrom(256, 'f');
    longFrom[3] = '@';
    longFrom += "g";
    h.from = &longFrom[0];
    h.to = const_cast<char*>("a@x");
    EXPECT_EQ(-62, ZUM_check_param(&s, &h, nullptr, 0, nullptr, nullptr, 0, &ipv6));
    MailAuth au{};
    // Type 5 is not accepted. The user is filled in and the sender is put back to a good one
    // below, so that neither of them causes the -62.
    au.type = 5;
    snprintf(au.user, sizeof(au.user), "u");
    MailCert mc{MAILCERT_AUTH, 0, &au};
    h.from = const_cast<char*>("me@x");
    MailSession s2{};
    EXPECT_EQ(-62, ZUM_check_param(&s2, &h, nullptr, 0, nullptr, &mc, 0, &ipv6));

    // Time-outs: -1 keeps, 0 stores.
    int keep[6] = {-1, 0, -1, -1, -1, -1};
    int before = g_MailTimeout[0];
    // Entry 0 has to stay as it was and entry 1 has to become 0: zero counts as a value, and only
    // -1 means no change.
    ZUM_mail_setparam(keep, -1);
    EXPECT_EQ(before, g_MailTimeout[0]);
    EXPECT_EQ(0, g_MailTimeout[1]);
}

TEST_F(Engine, ExtraHeaderLineWithALeadingDotDoesNotEndTheMessage)
{
    Smtp smtp;
    ScriptedServer srv([&smtp](Conn& c, int) { smtp.serve(c); });
    AnyIpv4 server(srv.port());
    ASSERT_EQ(0, ZUM_log_init());
    ASSERT_EQ(0, mail_init(&server.ai, 1, nullptr, "client.example"));
    int t[6] = {60, 60, 60, 60, 60, 60};
    // The fragment size is far above the four-byte text, so it goes out as one mail.
    ZUM_mail_setparam(t, 65535);
    MailHeader h{};
    h.from = const_cast<char*>("a@example.com");
    h.to = const_cast<char*>("b@example.com");
    // Sent as it is, this line would end the DATA phase, and the rest of the message would be read
    // as commands. It has to go out with its dot doubled; readData() takes the extra one off
    // again.
    h.extra = const_cast<char*>(".");
    Ipv6Info ipv6 = {0, 0, 0};
    std::string text = "body";
    EXPECT_EQ(0, ZUM_mail_send(&h, text.c_str(), static_cast<int>(text.size()), nullptr, nullptr, 0, &ipv6));
    ZUM_log_finalize();
    srv.join();
    ASSERT_EQ(1u, smtp.messages.size());
    const std::string& m = smtp.messages[0];
    // The dot line is back in the header, and X-Mailer and the text behind it show that the
    // message went on.
    EXPECT_NE(std::string::npos, m.find("\r\n.\r\nX-Mailer: ZQSMA version 1.0\r\n")) << m;
    EXPECT_EQ("body\r\n", m.substr(m.size() - 6)) << m;
}

TEST(MailStatus, FixedEntriesAndErrorCodes)
{
    // Both start at -1, so the values checked below must have been written by the call.
    int a = -1;
    int b = -1;
    EXPECT_EQ(0, MpZu_GetStatusSSAgent(&a, &b));
    EXPECT_EQ(65793, a);
    EXPECT_EQ(0, b);
    // Starts non-empty, so the check sees that the failing call clears it.
    char buf[8] = "x";
    EXPECT_EQ(-10, MpZu_GetOPHostName(buf, &a));
    EXPECT_STREQ("", buf);
    // The number set is translated when read back: 5 gives 2 and 13 gives 14. ZUM_get_errcode()
    // returns the 13 as it was set.
    ZUM_set_errno(5);
    EXPECT_EQ(2, ZUM_get_errno());
    ZUM_set_errno(13);
    EXPECT_EQ(14, ZUM_get_errno());
    EXPECT_EQ(13, ZUM_get_errcode());
}
