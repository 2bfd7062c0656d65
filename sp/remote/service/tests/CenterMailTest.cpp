// Centre mail through the real mail transport to loopback SMTP servers:
// plain transfer files read back by the centre's reader, S/MIME made by
// zusmscmd and opened with the test centre key, partial mails, retries on
// the clock, result mapping and status record, attachment clean-up, the
// zone conversion through the hardware agent plug-in, the mail
// authentication record and the transport's security settings.

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>

#include "CentreMailFixture.h"
#include "platform/Clock.h"
#include "remote/service/ZuCenterMail.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuTransfer.h"
#include "remote/service/tools/ZusReader.h"

namespace fs = std::filesystem;
namespace rd = sp::remote::zu::reader;
using namespace sp::remote::zu::test;
using namespace sp::remote::zu::centretest;
using mailtest::Conn;
using mailtest::ScriptedServer;

namespace {

// Path as the library sees it, inside the test root. SmimeCommandStatuses removes the file to see
// what the command reports without its program.
const char* kSmimeProgram = "/opt/QZKPrlib/bin/zusmscmd";

// Shared ground for the tests below. SetUp puts the settings file and the library's global mail
// records into a known state, report() lays down an input file, and send() carries it through
// ZU_SendEmail to a scripted server on the loopback and returns what both sides saw. Tests then
// change one global or one file before calling send(). Global records are set afresh for each
// test, so a test may leave ZU_SendMailFormat and ZU_SMTPCertInfo changed.
class CenterMailTest : public CentreMailTest {
protected:
    void SetUp() override
    {
        CentreMailTest::SetUp();
        // A skip in the base SetUp returns from that function only, so without this check the rest
        // would run on a fixture that was not set up.
        if (IsSkipped())
            return;
        // The checksum goes into the same file, so it has to be written after the text. A test
        // that replaces the settings and wants them accepted repeats both steps in this order.
        writeSettings(settingsText() + "SMTPoverSSLMode=0\nIPPriority=1\n");
        ASSERT_EQ(ZU_WriteChecksum(kSettings, 256, 0), 0);
        // Assigning the whole record also clears an EncryptType of 1 left by an S/MIME test.
        ZU_SendMailFormat = {2, 512, 0};
        // Cleared first so that no server name or password from an earlier test stays behind. Kind
        // 1 passes ZU_CheckSMTPCert with every other field empty.
        memset(&ZU_SMTPCertInfo, 0, sizeof ZU_SMTPCertInfo);
        ZU_SMTPCertInfo.kind = 1;
        ASSERT_EQ(ZU_InitMachineInfo(&site, 5000, nullptr), 0);
        sp::platform::clock::clearRequestedWaits();
    }
    void TearDown() override
    {
        // Undoes more than one outstanding init: the loop goes on while the uninit succeeds and a
        // probe call still answers something other than -3.
        while (ZU_UninitMachineInfo() == 0 && ZU_AccessMachineInfo(7, "x", nullptr, -1) != -3) {
        }
        ZUM_SetSecurity(nullptr);
        // Done here and not in the test that sets it, because TearDown also runs after a failed
        // assertion. The variable must be gone before reloadScale reads it, or the fast clock
        // would stay on for later tests.
        unsetenv("SP_TIME_SCALE");
        sp::platform::clock::reloadScale();
        CentreMailTest::TearDown();
    }

    // The flag chooses the form in which the centre certificate is installed, DER or PEM.
    void installSmime(bool der = false) { installCentre(root_, der); }

    // A report file in the working directory (as the senders leave it).
    std::string report(const std::string& content, const char* name = "ZUFtest01.ZUS")
    {
        char dir[1024];
        // The process id in the name keeps test processes running side by side apart. The slash at
        // the end of the format lets the file name be appended directly. EXPECT is used because
        // ASSERT cannot return from a function that has a value.
        EXPECT_EQ(ZU_MakeTempDirectory(sizeof dir, dir, "zcm_%d/", static_cast<int>(getpid())), 0);
        const std::string path = dir + std::string(name);
        root_.writeFile(path, content);
        // This is the path inside the test root, as the library takes it. Direct file access has
        // to go through root_.path().
        return path;
    }

    // Both status values start at -99, so a test can tell a status the sender wrote as 0 from one
    // it did not touch. CommFileTest::run() fills in rc, mails and connections and leaves the rest
    // at these defaults.
    struct Result {
        int rc = 0;
        int32_t status[2] = {-99, -99};
        char errText[256] = "";
        std::vector<std::string> mails;
        size_t connections = 0;
    };

    // Sends one file and waits for the outcome. The connections argument is how many the server
    // will take; tests that expect a stop before the transport pass 0. The inbox belongs to the
    // caller, who can set it to refuse the recipient beforehand.
    Result send(const std::string& file, Inbox& inbox, const char* tag = nullptr, int connections = 1,
                uint16_t retry = 0, uint16_t partial = 0)
    {
        Result r;
        // The server has to exist before the mail record is filled, since its port goes into that
        // record. The handler keeps a reference to the inbox, which therefore must outlive the
        // server.
        auto server = std::make_unique<ScriptedServer>([&inbox](Conn& c, int) { inbox.serve(c); }, connections);
        char svr[] = "127.0.0.1", to[] = "centre@example.com", from[] = "agent@example.com";
        // The 30 is the wait between retries in seconds; the retry test looks for it as 30000000
        // microseconds. The arrays above are not const because the record takes plain char
        // pointers.
        zu_env_email2 mail {svr, to, from, timeout_, retry, 30, partial, server->port()};
        int32_t partition = -1;
        // Slot 0 receives the error text, slot 1 the partition and slot 2 the status pair: first 0
        // or 1 for the outcome, then the transport's own result.
        zu_extinfo2 ext {6, {r.errText, &partition, r.status, nullptr, nullptr, nullptr}};
        zu_env_extend part {-1, 0};
        // The interface takes an array of writable, zero-terminated paths, so the string is copied
        // and its terminator added by hand.
        std::vector<char> path(file.begin(), file.end());
        path.push_back('\0');
        char* files[1] = {path.data()};
        zu_comm_log log {};
        log.kind = 0x10001;
        // This name turns up in the communication log line, where the first test looks for it
        // after INET_MAIL.
        log.name = "test";
        r.rc = ZU_SendEmail(2, &mail, kDevId, tag, 1, files, &log, &ext, &part);
        // Compares the pointer and not the text: after the call the slot must again hold this very
        // buffer, also when an S/MIME file was made from the report.
        EXPECT_EQ(files[0], path.data()) << "the caller's path is restored";
        server.reset();   // a connection not made is not waited for
        // Read after the server is destroyed, because the handler fills the inbox by reference
        // while the server lives.
        r.connections = inbox.connections;
        r.mails = inbox.mails;
        return r;
    }

    // Builds by hand the directory name that report() gets from its format, so the two must be
    // changed together. A directory that does not exist counts as empty.
    bool workDirEmpty()
    {
        const std::string dir = root_.path(std::string(kTempDir) + "zcm_" + std::to_string(getpid()));
        return !fs::exists(dir) || fs::is_empty(dir);
    }
    // A log that was not yet created reads as an empty string, which lets a test state that
    // nothing was logged by comparing with "".
    std::string commLog() { return root_.exists(std::string(kLogDir) + "zumracom.log") ? read(std::string(kLogDir) + "zumracom.log") : ""; }

    // Extra text for failure messages: the end of the debug log and the contents of the regular
    // files below the library's data directory. The assertion macros evaluate it only when they
    // fail.
    std::string logTail()
    {
        std::string s;
        const auto lines = logLines();
        // The comparison guards the unsigned subtraction. With 20 lines the loop starts at 8; with
        // 5 it starts at 0 instead of wrapping to a huge index.
        for (size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
            s += "\n" + lines[i];
        std::error_code ec;
        // With an error code a missing directory gives an empty loop; the other form would throw
        // and hide the failure being reported.
        for (const auto& e : fs::recursive_directory_iterator(root_.path("/var/opt/QZKPzumc"), ec))
            if (e.is_regular_file())
                s += "\n" + e.path().string() + ":\n" + mailtest::readFile(e.path().string());
        return s;
    }
    // Seconds of real time, not of the scaled clock. The retry test raises it.
    uint16_t timeout_ = 60;
    char mnt[8] = "MNT01";
    zu_env_site2 site {nullptr, mnt, 0, 0, nullptr};
};

} // namespace

TEST_F(CenterMailTest, TransferFileMailedPlainReadsBackAtTheCentre)
{
    // The content is one repeated byte, so what is checked here is length and the path through the
    // layers; the S/MIME and partial tests use mixed bytes.
    root_.writeFile("/var/tmp/config.txt", std::string(70000, 'c'));
    const char* in[1] = {"/var/tmp/config.txt"};
    char out[260] = {};
    ASSERT_EQ(0, ZU_MakeTransferFile2(264, nullptr, 0, 1, in, kDevId, "sp-host", "ZUS0019I-0001 config", nullptr, 0,
                                      out, "2026/12/14 10:00:00+0900"));
    Inbox inbox;
    // The path of the transfer file comes back in out and is mailed as it stands, without going
    // through report().
    Result r = send(out, inbox, "CONFIG");
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.status[0], 0);
    EXPECT_EQ(r.status[1], 0);
    ASSERT_EQ(r.mails.size(), 1u);
    // The number is 0001 because this is the first mail of the test; the next test shows it
    // counting on.
    EXPECT_EQ(header(r.mails[0], "Subject"), "Mirkano Quellaro(CONFIG) 0001");
    EXPECT_NE(r.mails[0].find("Mirkano Quellaro(CONFIG)\r\n"), std::string::npos);
    rd::TransferFile t = rd::parse(attachment(r.mails[0]));
    EXPECT_EQ(t.text, "ZUS0019I-0001 config");
    ASSERT_EQ(t.entries.size(), 1u);
    EXPECT_EQ(t.entries[0].data, std::vector<uint8_t>(70000, 'c'));
    // The transport removed the sent file; the log has its line.
    EXPECT_FALSE(root_.exists(out));
    EXPECT_NE(commLog().find(",INET_MAIL,test,"), std::string::npos) << commLog();
    EXPECT_NE(commLog().find(",Success"), std::string::npos);
}

// The mail number runs on from case to case, so the order of the rows matters: a row put in the
// middle shifts the numbers expected after it. The rows show that a tag is cut to 8 characters
// (ABCDEFGHIJ gives ABCDEFGH), that null and an empty tag both leave out the brackets, and that
// PartialMode 1 changes the subject but not the text.
TEST_F(CenterMailTest, SubjectsAndMailNumbers)
{
    struct Case {
        const char* tag;
        int partialMode;
        const char* subject;
        const char* text;
    } cases[] = {
        {"ABCDEFGHIJ", 2, "Mirkano Quellaro(ABCDEFGH) 0001", "Mirkano Quellaro(ABCDEFGH)"},
        {nullptr, 2, "Mirkano Quellaro 0002", "Mirkano Quellaro"},
        {"", 2, "Mirkano Quellaro 0003", "Mirkano Quellaro"},
        {"EVT", 1, "ZU-MSG 0004", "Mirkano Quellaro(EVT)"},
    };
    for (const Case& c : cases) {
        ZU_SendMailFormat.PartialMode = c.partialMode;
        Inbox inbox;
        Result r = send(report("data"), inbox, c.tag);
        ASSERT_EQ(r.rc, 0) << c.subject;
        ASSERT_EQ(r.mails.size(), 1u);
        EXPECT_EQ(header(r.mails[0], "Subject"), c.subject);
        // The search includes the blank line before the text and the line end after it, so a tag
        // that was not cut, or brackets that should be absent, would make it fail.
        EXPECT_NE(r.mails[0].find(std::string("\r\n\r\n") + c.text + "\r\n"), std::string::npos) << c.subject;
    }
}

TEST_F(CenterMailTest, SmimeOpensWithTheCentreKeyToTheSameBytes)
{
    // Both certificate forms run in the same test root, the second installed over the first.
    for (bool der : {false, true}) {
        installSmime(der);
        ZU_SendMailFormat.EncryptType = 1;
        std::string content(5000, '\0');
        // As 7 is odd, i * 7 runs through all 256 byte values, zero, CR and LF among them, so any
        // text conversion on the way would show. The shifted term moves each block of 256 on by
        // one (byte 0 is 0, byte 256 is 1), so lost or swapped blocks show too.
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 7 + (i >> 8));
        const std::string path = report(content);
        Inbox inbox;
        // MailPartial is not used with S/MIME.
        Result r = send(path, inbox, "SMIME", 1, 0, 80);
        ASSERT_EQ(r.rc, 0) << (der ? "DER" : "PEM");
        ASSERT_EQ(r.mails.size(), 1u);
        // The pkcs7 type on the mail itself shows that the message as a whole is S/MIME and not a
        // plain mail with a coded attachment.
        EXPECT_NE(header(r.mails[0], "Content-Type").find("application/pkcs7-mime"), std::string::npos);
        EXPECT_EQ(centre().open(r.mails[0]), content);
        // The report and the S/MIME file are gone.
        EXPECT_FALSE(root_.exists(path));
        EXPECT_TRUE(workDirEmpty());
    }
}

TEST_F(CenterMailTest, SmimeSignedWhenASignerIsSet)
{
    installSmime();
    ZU_SendMailFormat.EncryptType = 1;
    // The centre's own test certificate and key double as the signer's, so no second pair is
    // needed.
    root_.writeFile("/opt/QZKPrlib/etc/signer.pem", centre().pem());
    root_.writeFile("/opt/QZKPrlib/etc/signer.key", centre().keyPem());
    root_.writeFile(kMailSettings, "SignerCert=/opt/QZKPrlib/etc/signer.pem\nSignerKey=/opt/QZKPrlib/etc/signer.key\n");
    // The refused mode comes first, then the same key file is sent again with mode 0600. The
    // refusal must come before the transport, so that round gets a server with no connections.
    struct Case {
        mode_t keyMode;
        int rc;
    } cases[] = {{0644, 5}, {0600, 0}};   // a key others may read is refused
    for (const Case& c : cases) {
        ::chmod(root_.path("/opt/QZKPrlib/etc/signer.key").c_str(), c.keyMode);
        const std::string path = report("signed content");
        Inbox inbox;
        Result r = send(path, inbox, nullptr, c.rc == 0 ? 1 : 0);
        ASSERT_EQ(r.rc, c.rc);
        EXPECT_FALSE(root_.exists(path)) << "removed on failure too";
        EXPECT_TRUE(workDirEmpty());
        if (c.rc != 0)
            continue;
        ASSERT_EQ(r.mails.size(), 1u);
        // The mail is encrypted around the signature: opening it with the centre key gives a
        // second S/MIME message, which is then verified on its own.
        const std::string inner = centre().open(r.mails[0]);
        BIO* in = BIO_new_mem_buf(inner.data(), static_cast<int>(inner.size()));
        BIO* content = nullptr;
        // OpenSSL sets content only when the signature is detached from the text. Otherwise it
        // stays null, which both CMS_verify and BIO_free accept.
        CMS_ContentInfo* cms = SMIME_read_CMS(in, &content);
        ASSERT_NE(cms, nullptr);
        BIO* out = BIO_new(BIO_s_mem());
        // The signer's certificate has no chain to check here, so the first flag limits the check
        // to the signature and the content. CMS_BINARY keeps line ends from being translated.
        EXPECT_EQ(CMS_verify(cms, nullptr, nullptr, content, out, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY), 1);
        char* p = nullptr;
        // p points into the memory held by out and is no copy, so the string has to be built
        // before out is freed.
        const long n = BIO_get_mem_data(out, &p);
        EXPECT_EQ(std::string(p, static_cast<size_t>(n)), "signed content");
        BIO_free(out);
        BIO_free(content);
        BIO_free(in);
        CMS_ContentInfo_free(cms);
    }
}

// The table covers status 0 for success, 3 for an input that is missing, 7 for an output that
// cannot be created and -19 for a null name. The steps after it remove the certificate definition
// and then the program; neither is put back, so they must stay at the end.
TEST_F(CenterMailTest, SmimeCommandStatuses)
{
    installSmime();
    root_.writeFile("/var/tmp/in.txt", "x");
    struct Case {
        const char* in;
        const char* out;
        int rc;
    } cases[] = {
        {"/var/tmp/in.txt", "/var/tmp/out.p7m", 0}, {"/var/tmp/missing", "/var/tmp/out.p7m", 3},
        {"/var/tmp/in.txt", "/var/none/out.p7m", 7}, {nullptr, "/var/tmp/out.p7m", -19},
        {"/var/tmp/in.txt", nullptr, -19},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZU_MakeSmimeMailCmd(c.in, c.out), c.rc) << (c.in ? c.in : "null") << " " << (c.out ? c.out : "null");
    struct stat st {};
    // The file checked is the one the first row made. The mask drops the file type bits, leaving
    // the permissions.
    ASSERT_EQ(::stat(root_.path("/var/tmp/out.p7m").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Names with shell characters are plain arguments.
    root_.writeFile("/var/tmp/a;touch x$(id).txt", "y");
    EXPECT_EQ(ZU_MakeSmimeMailCmd("/var/tmp/a;touch x$(id).txt", "/var/tmp/b'c.p7m"), 0);
    // The quote has to be part of the file name on disk, which shows that the name passed through
    // unchanged.
    EXPECT_TRUE(root_.exists("/var/tmp/b'c.p7m"));
    // No centre certificate; no program.
    fs::remove(root_.path("/opt/QZKPrlib/etc/zusmscmd1.def"));
    EXPECT_EQ(ZU_MakeSmimeMailCmd("/var/tmp/in.txt", "/var/tmp/out.p7m"), 4);
    fs::remove(root_.path(kSmimeProgram));
    // 127 is the status shells give for a command that was not found. The certificate definition
    // is still missing too, and the absent program decides the result.
    EXPECT_EQ(ZU_MakeSmimeMailCmd("/var/tmp/in.txt", "/var/tmp/out.p7m"), 127);
}

TEST_F(CenterMailTest, PartialMailsJoinToTheFile)
{
    std::string content(150000, '\0');
    // Keeps bits 13 to 20 of the product, which gives bytes with no short repeat, so pieces joined
    // in the wrong order would not match.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 2654435761u) >> 13);
    Inbox inbox;
    // Ten connections are an upper limit and not an expected count: each piece is a mail of its
    // own, and at least three must arrive.
    Result r = send(report(content), inbox, nullptr, 10, 0, 64);
    ASSERT_EQ(r.rc, 0);
    ASSERT_GE(r.mails.size(), 3u);
    for (size_t i = 0; i < r.mails.size(); ++i) {
        const std::string ct = header(r.mails[i], "Content-Type");
        EXPECT_NE(ct.find("message/partial"), std::string::npos) << i;
    }
    std::string why;
    // Returns without marking the test as skipped, because the checks above have already run and
    // count.
    if (!mailtest::pythonServersAvailable(&why))
        return;   // the joiner is the mail tests' Python script
    std::vector<std::string> argv = {"/usr/bin/python3", sp::test::sourceDir() + "/sp/remote/mail/tests/reassemble.py",
                                     root_.path("/joined.bin")};
    for (size_t i = 0; i < r.mails.size(); ++i) {
        const std::string p = root_.path("/piece-" + std::to_string(i) + ".eml");
        mailtest::writeFile(p, r.mails[i]);
        // The pieces go to the script in the order in which they arrived.
        argv.push_back(p);
    }
    std::string out;
    ASSERT_EQ(mailtest::runProgram(argv, &out), 0) << out;
    // Compared as a bool so that a mismatch does not print 150000 binary bytes.
    EXPECT_TRUE(mailtest::readFile(root_.path("/joined.bin")) == content);
}

// Two retries mean three connections with two waits between them. An attachment that cannot be
// read fails before any connection and is not tried again, although that row also allows two
// retries.
TEST_F(CenterMailTest, RetriesWaitOnTheClockAndFailuresRemoveTheFile)
{
    struct Case {
        const char* what;
        bool directory;        // the attachment cannot be read: -8
        uint16_t retry;
        int rc;
        // The transport's own code as it appears in status[1]; rc is the same failure after
        // mapping, as -6 becomes -72 and -8 becomes -92.
        int32_t raw;
        size_t connections;
        size_t waits;
    } cases[] = {
        {"refused recipient, retried", false, 2, -72, -6, 3, 2},
        {"refused recipient, no retry", false, 0, -72, -6, 1, 0},
        {"unreadable attachment", true, 2, -92, -8, 0, 0},
    };
    // The retry waits run on scaled time; the transport's time-outs are real
    // time (an hour: clear of a loaded machine).
    setenv("SP_TIME_SCALE", "1000", 1);
    // The scale is read from the environment here, so setenv has to come first. At 1000 a wait of
    // 30 s passes in about 30 ms.
    sp::platform::clock::reloadScale();
    timeout_ = 3600;
    for (const Case& c : cases) {
        sp::platform::clock::clearRequestedWaits();
        std::string path = report("payload");
        // A directory under the attachment's name makes reading it fail. The file has to go first,
        // since a directory cannot be created over it.
        if (c.directory) {
            fs::remove(root_.path(path));
            fs::create_directories(root_.path(path));
        }
        Inbox inbox;
        inbox.refuseRecipient = true;
        Result r = send(path, inbox, nullptr, static_cast<int>(c.connections), c.retry);
        EXPECT_EQ(r.rc, c.rc) << c.what;
        EXPECT_EQ(r.status[0], 1) << c.what;
        EXPECT_EQ(r.status[1], c.raw) << c.what;
        EXPECT_EQ(r.connections, c.connections) << c.what;
        std::vector<uint64_t> waits;
        // Other code may ask the clock for waits as well, so only those of exactly the 30 s set in
        // send() are counted.
        for (uint64_t w : sp::platform::clock::requestedWaitsUs())
            if (w == 30000000u)
                waits.push_back(w);
        EXPECT_EQ(waits.size(), c.waits) << c.what;
        if (!c.directory) {
            EXPECT_FALSE(root_.exists(path)) << c.what;
        }
        // Clears whatever is left, above all the directory of the last row, so that the name is
        // free again for report().
        fs::remove_all(root_.path(path));
    }
    EXPECT_NE(commLog().find(",Error"), std::string::npos);
}

// 0, 1 and 2 all count as sent; 2 is a mail that went out without authentication. Codes with no
// entry of their own, such as -200 and 3, end as -1 on both sides of the range.
TEST_F(CenterMailTest, TransportResultsMapToLibraryCodes)
{
    struct Case {
        int from, to;
    } cases[] = {{0, 0},     {1, 0},     {2, 0},     {-1, -19},  {-2, -14},  {-3, -27},  {-4, -7},
                 {-5, -91},  {-6, -72},  {-7, -74},  {-10, -74}, {-27, -74}, {-8, -92},  {-9, -93},
                 {-15, -79}, {-16, -79}, {-17, -79}, {-18, -79}, {-25, -79}, {-26, -79}, {-20, -76},
                 {-11, -1},  {-200, -1}, {3, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(sp::remote::zu::mailResultCode(c.from), c.to) << c.from;
}

TEST_F(CenterMailTest, ZoneOfAServerNameThroughThePlugin)
{
    sp::remote::zug::test::installTestPlugins(root_);
    const std::string plg = "/opt/zumra/zumra_def/deffile/def/APILib_HardAP.plg";
    // This definition tells the library which plug-in library and function to run for the
    // conversion; without it a name with a zone has nothing to convert it.
    root_.writeFile(plg, std::string("[CnvNetIF]\nLibFile=") + sp::remote::zug::test::kPluginDir
                             + "libzug_testplugin.so\nAPI=tp_CnvNetIF\nWaitTime=10000\nLoopCnt=1\nLoopTerm=0\nExecFlag=1\n");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"fe80::1%lan0", "fe80::1%eth0"}, {"smtp.example", "smtp.example"}, {"fe80::2%", "fe80::2%eth0"}};
    for (const Case& c : cases) {
        // The result can be longer than the input, and the caller has to provide the room:
        // "fe80::2%" grows from 8 to 12 characters. The last 1 is for the terminator.
        std::vector<char> out(strlen(c.in) + ZU_CNVNETIF_EXTRA + 1);
        EXPECT_EQ(ZU_CnvNetworkIF(c.in, out.data()), 0) << c.in;
        EXPECT_STREQ(out.data(), c.out);
    }
    // A name without a zone runs no plug-in, even when there is none.
    fs::remove(root_.path(plg));
    char out[64];
    EXPECT_EQ(ZU_CnvNetworkIF("smtp.example", out), 0);
    EXPECT_STREQ(out, "smtp.example");
}

TEST_F(CenterMailTest, ConvertedPopServerThatDoesNotFitIsRefused)
{
    sp::remote::zug::test::installTestPlugins(root_);
    root_.writeFile("/opt/zumra/zumra_def/deffile/def/APILib_HardAP.plg",
                    std::string("[CnvNetIF]\nLibFile=") + sp::remote::zug::test::kPluginDir
                        + "libzug_testplugin.so\nAPI=tp_CnvNetIF\nWaitTime=10000\nLoopCnt=1\nLoopTerm=0\nExecFlag=1\n");
    // Kind 2 brings the POP server's name into play, the one that is converted here.
    ZU_SMTPCertInfo.kind = 2;
    // 254 characters: "%a" becomes "%eth0", 257 characters for a field of 256.
    const std::string server = std::string(252, 'h') + "%a";
    // Copies 255 bytes, the 254 characters and the terminator, so the name fits its field before
    // the conversion. Afterwards it would need 258.
    memcpy(ZU_SMTPCertInfo.pop.server, server.c_str(), server.size() + 1);
    strcpy(ZU_SMTPCertInfo.pop.user, "u");
    strcpy(ZU_SMTPCertInfo.pop.passwd, "p");
    const std::string path = report("kept");
    Inbox inbox;
    Result r = send(path, inbox, nullptr, 0);
    EXPECT_EQ(r.rc, -19);
    // The result starts at -99, so 0 means the sender wrote the status but recorded no transport
    // failure. The error shows in rc alone.
    EXPECT_EQ(r.status[0], 0);
    EXPECT_TRUE(root_.exists(path)) << "interface conversion failures keep the file";
    // The call ends before the step that writes the communication log.
    EXPECT_EQ(commLog(), "");
}

TEST_F(CenterMailTest, MailAuthenticationRecordAndItsChecks)
{
    char* pop = nullptr;
    char* auth = nullptr;
    // Mode 0 encodes. The settings file holds the coded form and the record must come out with the
    // plain one. Each result is allocated for the caller and released with free() below.
    ASSERT_EQ(ZU_EncodeDecodeString(0, "pop-secret", &pop), 0);
    ASSERT_EQ(ZU_EncodeDecodeString(0, "auth-secret", &auth), 0);
    writeSettings(settingsText() + "SmtpCert=2\nPop3Svr=pop.example\nPop3Port=110\nPop3WTime=500\nPop3UID=popuser\n"
                  + "Pop3Passwd=" + pop + "\nAuthType=3\nAuthUID=authuser\nAuthPasswd=" + auth + "\n");
    ASSERT_EQ(ZU_WriteChecksum(kSettings, 256, 0), 0);
    ASSERT_EQ(ZU_SetEnvSMTPCert(nullptr, nullptr, 257), 0);
    EXPECT_EQ(ZU_SMTPCertInfo.kind, 2);
    EXPECT_STREQ(ZU_SMTPCertInfo.pop.server, "pop.example");
    EXPECT_STREQ(ZU_SMTPCertInfo.pop.passwd, "pop-secret");
    EXPECT_EQ(ZU_SMTPCertInfo.pop.wait_time, 500);
    EXPECT_EQ(ZU_CheckSMTPCert(), 0);
    // Models without mail authentication.
    ASSERT_EQ(ZU_SetEnvSMTPCert(nullptr, nullptr, 32), 0);
    EXPECT_EQ(ZU_SMTPCertInfo.kind, 1);
    EXPECT_STREQ(ZU_SMTPCertInfo.pop.server, "");
    std::string text = read(kSettings);
    // The 10 is the length of "SmtpCert=2".
    text.replace(text.find("SmtpCert=2"), 10, "SmtpCert=3");
    // The text read back ends with the old checksum line. It is cut off there, so that the call
    // below writes a new one over the changed text.
    writeSettings(text.substr(0, text.find("Chksum=")));
    ASSERT_EQ(ZU_WriteChecksum(kSettings, 256, 0), 0);
    ASSERT_EQ(ZU_SetEnvSMTPCert(nullptr, nullptr, 1), 0);
    EXPECT_EQ(ZU_SMTPCertInfo.kind, 3);
    EXPECT_EQ(ZU_SMTPCertInfo.auth.type, 3);
    EXPECT_STREQ(ZU_SMTPCertInfo.auth.passwd, "auth-secret");
    free(pop);
    free(auth);
    // The passwords never reach the debug log.
    for (const std::string& l : logLines()) {
        EXPECT_EQ(l.find("pop-secret"), std::string::npos) << l;
        EXPECT_EQ(l.find("auth-secret"), std::string::npos) << l;
    }

    // Port, wait and server are used for kind 2, type for kind 3, and user and passwd for both.
    // The line is the expected end of the debug log, or null where the record is accepted.
    struct Case {
        int kind;
        int port, wait, type;
        const char *server, *user, *passwd;
        int rc;
        const char* line;
    } cases[] = {
        {2, 110, 0, 0, "pop", "u", "p", 0, nullptr},
        {2, 65536, 0, 0, "pop", "u", "p", -1, "error:POP3 port invalid(65536)."},
        {2, -1, 0, 0, "pop", "u", "p", -1, "error:POP3 port invalid(-1)."},
        {2, 110, 0, 0, "", "u", "p", -1, "error:POP3 server name null"},
        {2, 110, 0, 0, "pop", "", "p", -1, "error:POP3 user name null."},
        {2, 110, 0, 0, "pop", "u", "", -1, "error:POP3 passwd null."},
        {2, 110, -5, 0, "pop", "u", "p", -1, "error:POP3 waittime invalid(-5)."},
        {3, 0, 0, 4, "", "u", "p", 0, nullptr},
        {3, 0, 0, 5, "", "u", "p", -1, "error:AUTH SMTP authtype invalid(5)."},
        {3, 0, 0, 0, "", "u", "p", -1, "error:AUTH SMTP authtype invalid(0)."},
        {3, 0, 0, 1, "", "", "p", -1, "error:AUTH SMTP user name not set."},
        {3, 0, 0, 1, "", "u", "", -1, "error:AUTH SMTP passwd not set."},
        {1, 0, 0, 0, "", "", "", 0, nullptr},
    };
    for (const Case& c : cases) {
        memset(&ZU_SMTPCertInfo, 0, sizeof ZU_SMTPCertInfo);
        ZU_SMTPCertInfo.kind = c.kind;
        ZU_SMTPCertInfo.pop.port = c.port;
        ZU_SMTPCertInfo.pop.wait_time = c.wait;
        strcpy(ZU_SMTPCertInfo.pop.server, c.server);
        strcpy(ZU_SMTPCertInfo.pop.user, c.user);
        strcpy(ZU_SMTPCertInfo.pop.passwd, c.passwd);
        ZU_SMTPCertInfo.auth.type = c.type;
        // The same user and password go into both halves of the record, so the kind decides which
        // half is checked: a kind 3 row passes with POP port 0 and no POP server.
        strcpy(ZU_SMTPCertInfo.auth.user, c.user);
        strcpy(ZU_SMTPCertInfo.auth.passwd, c.passwd);
        EXPECT_EQ(ZU_CheckSMTPCert(), c.rc) << (c.line ? c.line : "ok");
        if (c.line) {
            EXPECT_NE(logLines().back().find(c.line), std::string::npos) << logLines().back();
        }
    }
}

// CRAM-MD5 does not send the password itself and works with AllowClearAuth=0. PLAIN and LOGIN need
// it set to 1; the last row shows PLAIN without it, where the mail still arrives but the server
// sees no user.
TEST_F(CenterMailTest, AuthTypesReachTheServer)
{
    std::string why;
    if (!mailtest::pythonServersAvailable(&why))
        GTEST_SKIP() << why;
    const std::string outdir = root_.path("/received");
    fs::create_directories(outdir);
    // The server is told to accept authentication without TLS, so the client's AllowClearAuth
    // setting alone makes the difference between the rows.
    mailtest::ChildServer server({"/usr/bin/python3", sp::test::sourceDir() + "/sp/remote/mail/tests/smtp_server.py",
                                  "--outdir", outdir, "--user", "mailer", "--password", "s3cret-Pass",
                                  "--auth-require-tls", "0"});
    ASSERT_TRUE(server.ok());
    struct Case {
        int authType;         // settings value: 2 CRAM-MD5, 3 PLAIN, 4 LOGIN, 1 any
        const char* clear;    // AllowClearAuth
        const char* auth;     // what the server saw
    } cases[] = {{2, "0", "\"auth\": \"mailer\""}, {3, "1", "\"auth\": \"mailer\""}, {4, "1", "\"auth\": \"mailer\""},
                 {3, "0", "\"auth\": null"}};
    int n = 0;
    for (const Case& c : cases) {
        root_.writeFile(kMailSettings, std::string("AllowClearAuth=") + c.clear + "\n");
        memset(&ZU_SMTPCertInfo, 0, sizeof ZU_SMTPCertInfo);
        ZU_SMTPCertInfo.kind = 3;
        ZU_SMTPCertInfo.auth.type = c.authType;
        strcpy(ZU_SMTPCertInfo.auth.user, "mailer");
        strcpy(ZU_SMTPCertInfo.auth.passwd, "s3cret-Pass");
        char svr[] = "127.0.0.1", to[] = "centre@example.com", from[] = "agent@example.com";
        // The mail record is built here because send() starts a scripted server of its own, while
        // this test needs one that understands authentication.
        zu_env_email2 mail {svr, to, from, 60, 0, 30, 0, server.port()};
        char errText[256] = "";
        int32_t status[2] = {};
        zu_extinfo2 ext {6, {errText, nullptr, status, nullptr, nullptr, nullptr}};
        std::string path = report("auth");
        char* files[1] = {path.data()};
        zu_comm_log log {};
        log.kind = 0x10001;
        log.name = "auth";
        const int rc = ZU_SendEmail(2, &mail, kDevId, nullptr, 1, files, &log, &ext, nullptr);
        // Without clear-text AUTH the mail goes unauthenticated (transport result 2).
        EXPECT_EQ(rc, 0) << c.authType;
        ++n;
        // The server numbers its files by message from 1, so each case must deliver exactly one
        // mail; a case that sent none would make the following ones look at the wrong file.
        EXPECT_NE(mailtest::readFile(outdir + "/msg-" + std::to_string(n) + ".json").find(c.auth), std::string::npos)
            << c.authType << " " << c.clear;
    }
}

// A refused value gives -19, and the record still holds the strict defaults: the peer is verified,
// clear-text authentication and plain fallback are off. No file at all is not an error, and
// neither is an empty CAFile, but a relative path is.
TEST_F(CenterMailTest, SecuritySettingsFile)
{
    struct Case {
        const char* text;   // null: no file
        int rc;
        int verify, clear;
        const char* ca;
        int fallback = 0;
    } cases[] = {
        {nullptr, 0, 1, 0, ""},
        {"VerifyPeer=0\nAllowClearAuth=1\nCAFile=/etc/ca.pem\nPlainFallback=1\n", 0, 0, 1, "/etc/ca.pem", 1},
        {"CAFile=\n", 0, 1, 0, ""},
        {"VerifyPeer=2\n", -19, 1, 0, ""},
        {"AllowClearAuth=yes\n", -19, 1, 0, ""},
        {"CAFile=relative.pem\n", -19, 1, 0, ""},
        {"PlainFallback=2\n", -19, 1, 0, ""},
    };
    for (const Case& c : cases) {
        fs::remove(root_.path(kMailSettings));
        if (c.text)
            root_.writeFile(kMailSettings, c.text);
        // Starts as all zeros, so a verifyPeer of 1 must have been set by the call, in the refused
        // cases too.
        ZumSecurity s {};
        EXPECT_EQ(ZU_GetMailSecurity(&s, nullptr), c.rc) << (c.text ? c.text : "none");
        EXPECT_EQ(s.verifyPeer, c.verify);
        EXPECT_EQ(s.allowCleartextAuth, c.clear);
        EXPECT_STREQ(s.caFile, c.ca);
        EXPECT_EQ(s.allowPlainFallback, c.fallback);
        if (c.rc != 0) {
            EXPECT_NE(logLines().back().find(kMailSettings), std::string::npos) << logLines().back();
        }
    }
    // A damaged file stops the send before anything is sent and keeps the file.
    root_.writeFile(kMailSettings, "VerifyPeer=maybe\n");
    const std::string path = report("kept");
    Inbox inbox;
    Result r = send(path, inbox, nullptr, 0);
    EXPECT_EQ(r.rc, -19);
    EXPECT_TRUE(root_.exists(path));
}

namespace {

// The file-class sender against the loopback server: the library's mail
// settings point at it.
class CommFileTest : public CenterMailTest {
protected:
    void SetUp() override
    {
        CenterMailTest::SetUp();
        strcpy(devId, kDevId);
        // The global keeps a pointer into this fixture object, so TearDown has to clear it before
        // the object goes away.
        ZU_SiteInfo.machine_id = devId;
        ZU_OpeInfo.model = 1;
    }
    void TearDown() override
    {
        ZU_SiteInfo.machine_id = nullptr;
        // The record still points at the address arrays of this object and at the port of a server
        // that has ended.
        ZU_EmailInfo = zu_env_email2 {};
        CenterMailTest::TearDown();
    }
    // Runs fn with ZU_EmailInfo on a server of `connections` connections.
    Result run(Inbox& inbox, int connections, const std::function<int()>& fn)
    {
        auto server = std::make_unique<ScriptedServer>([&inbox](Conn& c, int) { inbox.serve(c); }, connections);
        // The addresses are members and not locals of this function because the global record goes
        // on pointing at them after it returns.
        ZU_EmailInfo = zu_env_email2 {svr, to, from, 60, 0, 30, 0, server->port()};
        Result r;
        r.rc = fn();
        server.reset();
        r.connections = inbox.connections;
        r.mails = inbox.mails;
        return r;
    }
    // The size 10 is exactly the 9 characters of the address and its terminator; a longer address
    // needs a larger array.
    char svr[10] = "127.0.0.1", to[20] = "centre@example.com", from[20] = "agent@example.com";
    char devId[48] = {};
};

} // namespace

// Here the library divides the report itself into separate transfer files, one in each mail, in
// contrast to the message/partial pieces of the transport. Two mails of 46284 bytes hold 92568,
// too few for 100000, so it takes three.
TEST_F(CommFileTest, LongReportDividedOverMailsJoinsAtTheCentre)
{
    // Coded data that does not shrink: three mails of at most 46284 bytes.
    std::string content(100000, '\0');
    uint32_t x = 12345;
    // A simple generator with a fixed start value gives the same noise in each run. With data that
    // compresses well the report would need fewer mails and the count of three would not hold.
    for (auto& c : content) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    const std::string file = report(content, "report.bin");
    ZU_SendMailFormat = {2, 64, 0};
    // For this event class the first item is the sender's text and the second is the file. The
    // text must come back at the end of each mail's message.
    const char* data[2] = {"note", file.c_str()};
    Inbox inbox;
    Result r = run(inbox, 8, [&] { return ZU_CommFile(274, nullptr, nullptr, 0, 1, data, nullptr, nullptr, nullptr); });
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.mails.size(), 3u);
    std::vector<uint8_t> joined;
    for (size_t m = 0; m < r.mails.size(); ++m) {
        EXPECT_EQ(header(r.mails[m], "Content-Type").find("message/partial"), std::string::npos);
        rd::TransferFile t = rd::parse(attachment(r.mails[m]));
        EXPECT_EQ(t.pieces, 3u);
        EXPECT_EQ(t.text.rfind("ZUS0993I-", 0), 0u) << t.text;
        EXPECT_NE(t.text.find(std::string("UNITID=") + ZU_SiteInfo.machine_id), std::string::npos) << t.text;
        EXPECT_EQ(t.text.substr(t.text.size() - 5), ",note");
        ASSERT_EQ(t.entries.size(), 1u);
        // Parts are numbered from 1, and this check on the order of arrival is what allows the
        // data to be joined by simple appending.
        EXPECT_EQ(t.entries[0].part, m + 1);
        EXPECT_EQ(t.entries[0].parts, 3u);
        EXPECT_EQ(t.entries[0].fileNo, 1u);
        joined.insert(joined.end(), t.entries[0].data.begin(), t.entries[0].data.end());
    }
    EXPECT_EQ(joined, std::vector<uint8_t>(content.begin(), content.end()));
    const std::string progress = std::string(kTempDir) + "zcm_" + std::to_string(getpid()) + "/zus_evtprog0993i";
    // The progress file stays in the working directory after the last mail, with the parts sent
    // and the total.
    EXPECT_EQ(read(progress), "3/3");
    EXPECT_TRUE(root_.exists(file)) << "without 0x0400 the input stays";
}

TEST_F(CommFileTest, ConfigurationReportInOneMail)
{
    const std::string file = report(std::string(3000, 'k'), "config.txt");
    struct Case {
        int32_t partialMode;
        uint32_t opt;
    } cases[] = {{0, 0}, {2, 0x0400}};
    for (const Case& c : cases) {
        // Written again for each case, so that no case depends on whether the one before removed
        // the input.
        root_.writeFile(file, std::string(3000, 'k'));
        ZU_SendMailFormat = {c.partialMode, 512, 0};
        const char* data[1] = {file.c_str()};
        Inbox inbox;
        // One more connection than needed, so that an unwanted second mail would be received and
        // fail the count below.
        Result r = run(inbox, 2, [&] {
            return ZU_CommFile(258, nullptr, nullptr, c.opt, 1, data, nullptr, "ZUS0019I config", nullptr);
        });
        ASSERT_EQ(r.rc, 0) << c.partialMode << logTail();
        ASSERT_EQ(r.mails.size(), 1u);
        // The first word of the message becomes the tag in the subject. Searching backwards from
        // position 0 tests whether the string starts with the text.
        EXPECT_EQ(header(r.mails[0], "Subject").rfind("Mirkano Quellaro(ZUS0019I) ", 0), 0u);
        rd::TransferFile t = rd::parse(attachment(r.mails[0]));
        EXPECT_EQ(t.pieces, 0u) << "a report in one mail carries no piece count";
        EXPECT_EQ(t.text, "ZUS0019I config");
        EXPECT_EQ(t.extra.size(), 19u);
        ASSERT_EQ(t.entries.size(), 1u);
        EXPECT_EQ(t.entries[0].data, std::vector<uint8_t>(3000, 'k'));
        // The input is removed just for the case with option 0x0400.
        EXPECT_EQ(root_.exists(file), c.opt == 0);
        // The time of the last configuration report is stored.
        char stored[64] = {};
        ASSERT_EQ(ZU_AccessMachineInfo(2, ZU_SiteInfo.machine_id, stored, -1), 0);
        // The time stored for the machine must be the same 19 characters that went out in the
        // mail's extra field, not one taken separately.
        EXPECT_EQ(std::string(stored), std::string(t.extra.begin(), t.extra.end()));
    }
}

TEST_F(CommFileTest, RefusedCalls)
{
    const std::string file = report("x", "x.txt");
    const char* data[1] = {file.c_str()};
    // Event class 264 is not accepted for divided sending, and the call below passes an accepted
    // class with a file count of 0. Both end with -19, with no server running.
    EXPECT_EQ(ZU_CommDivEvent(264, nullptr, 0, 1, data, nullptr, kDevId, "h", "t", nullptr, 0, &ZU_EmailInfo,
                              &ZU_SendMailFormat, nullptr, nullptr, nullptr),
              -19);
    EXPECT_EQ(ZU_CommDivEvent(281, nullptr, 0, 0, data, nullptr, kDevId, "h", "t", nullptr, 0, &ZU_EmailInfo,
                              &ZU_SendMailFormat, nullptr, nullptr, nullptr),
              -19);
    // A file that cannot be opened sends nothing.
    const char* missing[1] = {"/var/tmp/none"};
    Inbox inbox;
    ZU_SendMailFormat = {2, 512, 0};
    // The server takes no connection, so the missing file has to be noticed before the transport
    // starts.
    Result r = run(inbox, 0, [&] { return ZU_CommFile(281, nullptr, nullptr, 0, 1, missing, nullptr, "x", nullptr); });
    EXPECT_EQ(r.rc, -27);
    EXPECT_TRUE(r.mails.empty());
}

TEST_F(CommFileTest, AgentReportCarriesTheAgentFileWithoutSecrets)
{
    // Holds a mix of keys: OpeModel has to appear in the agent file, while MailPort, Pop3Passwd
    // and AuthUID have to be left out of it.
    writeSettings("[Common]\nMachineID=x\nMailSvr=127.0.0.1\nMailPort=2525\nPop3Passwd=cHc=\nAuthUID=au\n"
                  "OpeModel=1\nNetType=0\nNetProtocol=0\n");
    char mnt[] = "MNT1";
    ZU_SiteInfo.mnt_id = mnt;
    ZU_SendMailFormat = {0, 512, 0};
    zu_extitem item {const_cast<char*>("LogMonLvl"), 0, const_cast<char*>("2")};
    zu_extagentinfo mon {1, &item};
    // For this event class the second item is a record of extra name and value pairs and not a
    // file name.
    const void* data[2] = {"agent text", &mon};
    Inbox inbox;
    Result r = run(inbox, 2, [&] { return ZU_CommFile(265, nullptr, nullptr, 0, 2, data, nullptr, nullptr, nullptr); });
    // Cleared before the first ASSERT, which would leave the function early and keep the global
    // pointing at a local array.
    ZU_SiteInfo.mnt_id = nullptr;
    ASSERT_EQ(r.rc, 0) << logTail();
    ASSERT_EQ(r.mails.size(), 1u);
    rd::TransferFile t = rd::parse(attachment(r.mails[0]));
    EXPECT_EQ(t.text.rfind("ZUS0005I-", 0), 0u) << t.text;   // event-class row 21
    ASSERT_EQ(t.entries.size(), 1u);
    const std::string agent(t.entries[0].data.begin(), t.entries[0].data.end());
    // One line from each source: the text passed in, the extra item, the site record and the
    // settings file.
    for (const char* line : {"APInfo=agent text\n", "LogMonLvl=2\n", "MntID=MNT1\n", "OpeModel=1\n"})
        EXPECT_NE(agent.find(line), std::string::npos) << line << agent;
    for (const char* key : {"MailPort=", "Pop3Passwd=", "AuthUID="})
        EXPECT_EQ(agent.find(key), std::string::npos) << key;
    // The agent file is gone from the working directory.
    const std::string work = root_.path(std::string(kTempDir) + "zcm_" + std::to_string(getpid()));
    // Only names of the form ZUF*.ZUS count as left over; other files may stay in the directory.
    for (const auto& e : std::filesystem::directory_iterator(work))
        EXPECT_EQ(e.path().extension().string() == ".ZUS" && e.path().filename().string().rfind("ZUF", 0) == 0,
                  false)
            << e.path();
}
