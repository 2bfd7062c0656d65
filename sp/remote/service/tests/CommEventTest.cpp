// Event reports through ZU_Communicate to a loopback SMTP server: the
// event mail read back by the centre's reader, the power-off report tried
// once, the error report with and without a file, the connection check
// transfers, and the HTTP channel without its download component.

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "CentreMailFixture.h"
#include "platform/Clock.h"
#include "remote/service/ZuComm.h"
#include "remote/service/tools/ZusReader.h"

namespace fs = std::filesystem;
namespace rd = sp::remote::zu::reader;
using namespace sp::remote::zu::test;
using namespace sp::remote::zu::centretest;
using mailtest::Conn;

namespace {

// Fixture for reports that go the whole way from ZU_Communicate to the inbox. A test calls
// serve(), sends its reports and then reads them with mails(), which ends the server.
class CommEventTest : public CentreMailTest {
protected:
    void TearDown() override
    {
        // The server goes first because its handler uses members of this object. Communication is
        // stopped and the machine store's references are dropped before the base class takes down
        // the rest.
        server_.reset();
        ZU_StopComm();
        while (ZU_UninitMachineInfo() == 0 && ZU_AccessMachineInfo(7, "x", nullptr, -1) != -3) {
        }
        CentreMailTest::TearDown();
    }
    // A server taking `connections` connections, then the library set up
    // to mail to it (plain transfer files, no splitting) in communication mode.
    void serve(const std::string& extraSettings = "", int connections = 4, bool refuse = false)
    {
        // The handler outlives this call, so refuse is captured by value. Returning false keeps
        // the inbox from serving the connection after the 421.
        startServer(connections, [this, refuse](Conn& c) {
            if (refuse) {
                ++refused_;
                c.send("421 busy\r\n");
            }
            return !refuse;
        });
        // The settings contain the server's port, so the server has to be running by now.
        writeMailSettings("PartialType=0\nPartSet=0\n" + extraSettings);
        // A test may call serve() twice. The library is shut down so that ZU_SetEnv3 sets it up
        // afresh with the settings just written.
        ZU_StopComm();
        ZU_Terminate();
        ASSERT_EQ(ZU_SetEnv3(&site, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        ZU_SendMailFormat = {0, 512, 0};
        ZU_ExtendEnvInfo = {-1, 0};
        ASSERT_EQ(ZU_StartComm(0), 0);
    }
    // For plain mails only: the pieces of a partial mail have to be joined before the reader can
    // parse them.
    static rd::TransferFile transfer(const std::string& mail) { return rd::parse(attachment(mail)); }

    // Counted in the server's handler, so a test reads it after server_.reset().
    int refused_ = 0;
    char mnt[8] = "MNT01";
    zu_env_site2 site {nullptr, mnt, 0, 19, nullptr};
};

} // namespace

TEST_F(CommEventTest, PowerOnReportIsMailedAsATransferFile)
{
    serve();
    char evt[ZU_EVENT_TEXT] = "";
    char text[260] = "";
    // Starts at -1 so that the 0 expected in the first element shows it was written.
    int32_t pair[2] = {-1, -1};
    zu_extinfo2 ext {6, {text, nullptr, pair, nullptr, nullptr, nullptr}};
    ASSERT_EQ(ZU_Communicate(32, 0, 0, nullptr, nullptr, evt, &ext), 0);
    const std::string expected = std::string("ZUS0302I-0000 UNITID=") + kDevId + ",STATUS=POWERON";
    EXPECT_EQ(std::string(evt), expected);
    EXPECT_EQ(pair[0], 0);
    // mails() ends the server before it returns the list, so a mail still under way is not missed.
    const auto m = mails();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(header(m[0], "Subject").find("ZUS0302I"), std::string::npos) << header(m[0], "Subject");
    const rd::TransferFile t = transfer(m[0]);
    EXPECT_EQ(t.text, expected);
    EXPECT_TRUE(t.entries.empty());
    // Nothing is left in the working directory.
    const std::string work = root_.path(std::string(kTempDir) + "zcm_" + std::to_string(getpid()));
    // The names are collected into one string so that a failure shows which files were left. A
    // working directory that does not exist passes as well.
    std::string left;
    if (fs::exists(work))
        for (const auto& e : fs::directory_iterator(work))
            left += e.path().filename().string() + " ";
    EXPECT_EQ(left, "");
}

TEST_F(CommEventTest, PowerOffReportIsTriedOnce)
{
    // The settings allow three retries and the server takes four connections, so neither limits
    // the count: a single connection means that report 31 itself is not retried.
    serve("MailRetry=3\nMailRetryTerm=1\n", 4, true);
    sp::platform::clock::clearRequestedWaits();
    EXPECT_NE(ZU_Communicate(31, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
    server_.reset();
    EXPECT_EQ(refused_, 1);
    // Another report retries as the settings say.
    serve("MailRetry=1\nMailRetryTerm=1\n", 4, true);
    // Back to 0 after the first part. One try plus the one retry from MailRetry=1 makes 2.
    refused_ = 0;
    char text[] = "maintenance";
    EXPECT_NE(ZU_Communicate(2, 0, 0, text, nullptr, nullptr, nullptr), 0);
    server_.reset();
    EXPECT_EQ(refused_, 2);
}

TEST_F(CommEventTest, ErrorReportWithAndWithoutAFile)
{
    serve();
    root_.writeFile("/var/tmp/dump.txt", "register dump\n");
    char message[] = "bus error", file[] = "/var/tmp/dump.txt";
    // The data array holds the message first and then the file name; a null in second place means
    // a report without a file.
    void* textOnly[2] = {message, nullptr};
    char evt[ZU_EVENT_TEXT] = "";
    ASSERT_EQ(ZU_Communicate(521, 0, 0, textOnly, nullptr, evt, nullptr), 0);
    void* withFile[2] = {message, file};
    ASSERT_EQ(ZU_Communicate(521, 0, 1, withFile, nullptr, evt, nullptr), 0);
    const auto m = mails();
    // The inbox keeps the order of arrival, so m[0] is the report without the file. The two also
    // differ in the code of their text, 0000 and 0001.
    ASSERT_EQ(m.size(), 2u);
    const rd::TransferFile a = transfer(m[0]), b = transfer(m[1]);
    EXPECT_EQ(a.text, std::string("ZUS9001E-0000 UNITID=") + kDevId + ",bus error");
    EXPECT_TRUE(a.entries.empty());
    EXPECT_EQ(b.text, std::string("ZUS9001E-0001 UNITID=") + kDevId + ",bus error");
    ASSERT_EQ(b.entries.size(), 1u);
    const std::string content = "register dump\n";
    // Compared as bytes: the file has to pass through packing, base64 and the reader unchanged.
    EXPECT_EQ(b.entries[0].data, std::vector<uint8_t>(content.begin(), content.end()));
    EXPECT_TRUE(root_.exists("/var/tmp/dump.txt")) << "the caller's file stays";
}

TEST_F(CommEventTest, ConnectionCheckSendsTheInformationAndTheTestFile)
{
    // Peer-to-peer without HTTP: the test transfer is CntFileSize_PP.
    writeSchDef(defaultComponent() + "CntFileSize_PP=8\n");
    serve("OpeModel=288\n");
    // Checked before anything is sent, because the expected patterns below depend on this model
    // having been read from the settings.
    ASSERT_EQ(ZU_OpeInfo.model, 288);
    char agent[] = "agent", sml[] = "ops@example", aml[] = "", lang[] = "ENG";
    zu_connectinfo info {1, sml, aml, 0, lang};
    void* data[3] = {agent, &info, nullptr};
    char evt[ZU_EVENT_TEXT] = "";
    // One call sends two transfers: a small one with the information file alone, and a large one
    // with the information file and a test file.
    ASSERT_EQ(ZU_Communicate(1, ZU_OPT_CONNECT_NOAGENT, 2, data, nullptr, evt, nullptr), 0);
    const auto m = mails();
    ASSERT_EQ(m.size(), 2u);
    const rd::TransferFile first = transfer(m[0]), second = transfer(m[1]);
    // Both texts extend the event text returned in evt. PARTSET=OFF goes with the PartialMode of 0
    // that serve() sets; the next test sets 1 and gets ON.
    EXPECT_EQ(first.text, std::string(evt) + ",PATTERN=SL,SMALL,PARTSET=OFF");
    EXPECT_EQ(second.text, std::string(evt) + ",PATTERN=SL,LARGE,PARTSET=OFF");
    ASSERT_EQ(first.entries.size(), 1u);
    const std::string infoText(first.entries[0].data.begin(), first.entries[0].data.end());
    EXPECT_NE(infoText.find("Fmt=0x0001\n"), std::string::npos) << infoText;
    EXPECT_NE(infoText.find("Sml=ops@example\n"), std::string::npos);
    EXPECT_NE(infoText.find("MaL=ENG\n"), std::string::npos);
    // An empty address is written as the placeholder, back into the record too.
    EXPECT_NE(infoText.find(std::string("Aml=") + info.aml + "\n"), std::string::npos);
    // aml was passed in empty. After the call the record holds the placeholder, the same text as
    // in the file.
    EXPECT_NE(std::string(info.aml), "");
    ASSERT_EQ(second.entries.size(), 2u);
    EXPECT_EQ(second.entries[0].data, first.entries[0].data);
    // The configured size is that of both files together: the test file fills what the information
    // file leaves of 8192 bytes.
    EXPECT_EQ(second.entries[1].data.size() + first.entries[0].data.size(), 8u * 1024);
    const std::string work = root_.path(std::string(kTempDir) + "zcm_" + std::to_string(getpid()));
    EXPECT_TRUE(!fs::exists(work) || fs::is_empty(work));
}

TEST_F(CommEventTest, ConnectionCheckOverTheInternetSendsPartialMails)
{
    // Connection model 1 (Internet) with splitting mode 1 and MailPartial 64:
    // the test transfer holds 64 x 1024 x 1.2 bytes with the information
    // file, and both transfers go as partial mails the centre joins.
    std::string why;
    if (!mailtest::pythonServersAvailable(&why))
        GTEST_SKIP() << why;   // the joiner is the mail tests' Python script
    // Eight connections instead of four, to leave room for the pieces of the split transfer.
    serve("MailPartial=64\n", 8);
    ASSERT_EQ(ZU_OpeInfo.model, 1);
    // Set after serve(), which puts the mode back to 0.
    ZU_SendMailFormat.PartialMode = 1;
    char sml[] = "ops@example", aml[] = "admin@example", lang[] = "ENG";
    zu_connectinfo info {1, sml, aml, 0, lang};
    const std::string text = std::string("ZUS0101I-0000 UNITID=") + kDevId;
    // Calls the connection check directly with a ready event text, without going through
    // ZU_Communicate.
    ASSERT_EQ(ZU_ConnectChkEx(kDevId, text.c_str(), &info, nullptr, nullptr, 0), 0);

    // A transfer that fits one piece goes as a plain mail; the pieces of a
    // larger one share the id of their Content-Type.
    std::vector<std::string> ids;
    // Runs parallel to ids: transfers[i] holds the mails that share ids[i], in order of arrival.
    std::vector<std::vector<std::string>> transfers;
    for (const std::string& mail : mails()) {
        EXPECT_EQ(header(mail, "Subject").rfind("ZU-MSG ", 0), 0u) << header(mail, "Subject");
        const size_t head = mail.find("\r\n\r\n"), at = mail.find(" id=\"");
        // An id counts only if it stands before the blank line that ends the headers; a match in
        // the body, or none at all, gives an empty id. The 5 skips the characters up to and
        // including the opening quote.
        const std::string id = at < head ? mail.substr(at + 5, mail.find('"', at + 5) - at - 5) : "";
        const auto known = std::find(ids.begin(), ids.end(), id);
        // An empty id opens a new transfer each time, since two plain mails have nothing in common
        // that would join them.
        if (id.empty() || known == ids.end()) {
            ids.push_back(id);
            transfers.push_back({mail});
        } else {
            transfers[static_cast<size_t>(known - ids.begin())].push_back(mail);
        }
    }
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(ids[0], "") << "the information transfer fits one mail";
    EXPECT_GE(transfers[1].size(), 2u) << "the test transfer is larger than one piece";
    auto join = [&](const std::vector<std::string>& pieces, const std::string& name) {
        // A lone mail that is not marked as partial is parsed directly; anything else goes through
        // the script.
        if (pieces.size() == 1 && header(pieces[0], "Content-Type").find("message/partial") == std::string::npos)
            return transfer(pieces[0]);
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         sp::test::sourceDir() + "/sp/remote/mail/tests/reassemble.py",
                                         root_.path("/" + name + ".zus")};
        // The script takes the output file first and then the pieces, each written to a file of
        // its own.
        for (size_t i = 0; i < pieces.size(); ++i) {
            argv.push_back(root_.path("/" + name + "-" + std::to_string(i) + ".eml"));
            mailtest::writeFile(argv.back(), pieces[i]);
        }
        std::string out;
        EXPECT_EQ(mailtest::runProgram(argv, &out), 0) << out;
        const std::string joined = mailtest::readFile(root_.path("/" + name + ".zus"));
        return rd::parse(std::vector<uint8_t>(joined.begin(), joined.end()));
    };
    const rd::TransferFile first = join(transfers[0], "first"), second = join(transfers[1], "second");
    EXPECT_EQ(first.text, text + ",PATTERN=SP,SMALL,PARTSET=ON");
    EXPECT_EQ(second.text, text + ",PATTERN=SP,PARTIAL,PARTSET=ON");
    ASSERT_EQ(first.entries.size(), 1u);
    ASSERT_EQ(second.entries.size(), 2u);
    EXPECT_EQ(second.entries[0].data, first.entries[0].data);
    // 64 x 1024 x 1.2 is 78643.2, cut to 78643. As in the check without splitting, the total
    // covers both files.
    EXPECT_EQ(second.entries[0].data.size() + second.entries[1].data.size(), 78643u);
}

TEST_F(CommEventTest, ConnectionTestFileNeverBelowZero)
{
    serve();
    const std::string path = "/var/tmp/test.bin";
    // A negative size gives an empty file instead of an error. 4099 is 3 more than 4096, so a
    // writer that stopped at whole blocks would be noticed.
    for (long size : {0L, 1L, 4099L, -5L}) {
        ASSERT_EQ(ZU_MakeConnectTestFile(path.c_str(), size), 0);
        struct stat st {};
        ASSERT_EQ(::stat(root_.path(path).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, size < 0 ? 0 : size);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // A missing name or record is a parameter error, -19; a directory that does not exist shows up
    // as a write error, -28.
    EXPECT_EQ(ZU_MakeConnectTestFile(nullptr, 1), -19);
    EXPECT_EQ(ZU_MakeConnectTestFile("/var/none/x", 1), -28);
    EXPECT_EQ(ZU_MakeConnectInfoFile(kDevId, nullptr, nullptr), -19);
}

TEST_F(CommEventTest, HttpChannelEndsAtTheAbsentComponent)
{
    // Has to stay empty: the end of the test checks that the failed calls put nothing there.
    fs::create_directories(root_.path("/dl"));
    serve();   // model 1: with HTTP
    ASSERT_EQ(ZU_OpeInfo.model, 1);
    char text[260] = "";
    int32_t pair[2] = {0, 0};
    zu_extinfo2 ext {6, {text, nullptr, pair, nullptr, nullptr, nullptr}};
    char list[64] = "";
    void* listData[1] = {list};
    // The component's own code 99 comes back in the second element of pair, while the result is
    // its translation by ZU_DzusErrorCode, -56.
    EXPECT_EQ(ZU_Communicate(770, 0, 1, listData, nullptr, nullptr, &ext), -56);
    EXPECT_EQ(pair[0], 2);
    EXPECT_EQ(pair[1], 99);
    EXPECT_EQ(ZU_ErrorLocation, 0x520311u);
    // The mount directory, made once with 0755.
    struct stat st {};
    bool found = false;
    // Only the start of the directory's name is known here, so the data directory is searched for
    // it.
    for (const auto& e : fs::directory_iterator(root_.path(kDataDir)))
        if (e.path().filename().string().rfind("zusd", 0) == 0) {
            found = true;
            ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0755u);
        }
    EXPECT_TRUE(found);

    // A download builds event 26 first (a text only); without a name
    // nothing happens.
    char volume[] = "FWVOL", gen[] = "01";
    void* fw[3] = {nullptr, volume, gen};
    EXPECT_EQ(ZU_Communicate(769, 0, 0, fw, nullptr, nullptr, &ext), -56);
    void* noName[3] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(ZU_Communicate(769, 0, 0, noName, nullptr, nullptr, &ext), -19);
    EXPECT_EQ(ZU_Communicate(771, 0, 0, noName, nullptr, nullptr, &ext), -19);
    // The layer below ZU_Communicate makes the same parameter check itself, with its own error
    // location.
    EXPECT_EQ(ZU_CommDzus(771, &ZU_SiteInfo, &ZU_HttpInfo, 0, 0, noName, nullptr, &ext), -19);
    EXPECT_EQ(ZU_ErrorLocation, 0x3402FFu);
    // An event post over HTTP fails the same way and leaves nothing behind.
    zu_comm_log log {};
    log.name = "post";
    // The location differs from that of the list call, though the result is the same: the event
    // post fails on a path of its own.
    EXPECT_EQ(ZU_CommEventHttp(2, &ZU_SiteInfo, &ZU_HttpInfo, nullptr, 1, nullptr, "2026/12/14 10:00:00", &log,
                               &ZU_ExtendEnvInfo, &ext),
              -56);
    EXPECT_EQ(ZU_ErrorLocation, 0x410311u);
    EXPECT_TRUE(fs::is_empty(root_.path("/dl")));
    // A connection event of a model with HTTP ends there, before any mail.
    char agent[] = "agent";
    void* connect[1] = {agent};
    // Without ZU_OPT_CONNECT_NOAGENT the check starts with the HTTP part, so its failure ends the
    // call and no mail follows.
    EXPECT_EQ(ZU_Communicate(1, 0, 1, connect, nullptr, nullptr, &ext), -56);

    const auto m = mails();
    // Event 16 with the component's code after the list and the download.
    ASSERT_EQ(m.size(), 2u);
    const zu_dataid_row* row = ZU_GetDataIDRow(16);
    char head[16];
    // The prefix is built from the table row: ZUS, four digits, a letter and a dash make the 9
    // characters compared below.
    snprintf(head, sizeof head, "ZUS%04u%c-", row->event_no, ZU_DataIDLetter(row));
    for (const std::string& mail : m) {
        const std::string t = transfer(mail).text;
        EXPECT_EQ(t.substr(0, 9), head);
        // The code is written in hex: 0063 is the component's 99.
        EXPECT_NE(t.find(",ERRNO=0063"), std::string::npos) << t;
    }
}

// Needs no fixture, as the mapping depends on its argument alone.
TEST(DzusCodes, ComponentCodesMapToLibraryCodes)
{
    struct Case {
        // Several codes share one result, and neighbours can differ: 510 gives -52 but 511 gives
        // -56. Code 0 maps to -56 like 99, so the function cannot serve as a test for success.
        int code, rc;
    } cases[] = {{257, -52}, {300, -52}, {510, -52}, {304, -57}, {511, -56}, {1, -20},  {6, -20},  {5, -14},
                 {50, -14},  {10, -19},  {31, -16},  {51, -16},  {32, -27},  {34, -27}, {40, -2},  {56, -2},
                 {41, -54},  {42, -54},  {52, -54},  {43, -7},   {44, -12},  {45, -13}, {46, -13}, {49, -55},
                 {53, -57},  {54, -52},  {62, -58},  {99, -56},  {0, -56}};
    for (const Case& c : cases)
        EXPECT_EQ(ZU_DzusErrorCode(c.code), c.rc) << c.code;
}
