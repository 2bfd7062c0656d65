// The daemon's own resend files: the error-log sync file with its
// "LOG OVERFLOW" trimming, the removal of a resent entry's line, the sync
// event list and the names of store entries.

#include <sys/stat.h>

#include <filesystem>

#include "GatewayTestSupport.h"
#include "remote/daemons/ApiDaemon.h"

using namespace sp::remote::apid;
using namespace sp::remote::zug::test;
namespace fs = std::filesystem;

namespace {

const char* kErrLog = "/var/opt/zumra/sync/errlog.txt";

class ApiResend : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        installGatewayData(root_);
        fs::create_directories(root_.path("/var/opt/zumra/sync"));
        snprintf(infra_.ErrLogFile, sizeof infra_.ErrLogFile, "%s", kErrLog);
        infra_.errlog.ErrLogSize = 1;   // KiB
        infra_.errlog.ErrLogMode = 1;
    }
    std::string file() { return root_.exists(kErrLog) ? root_.readFile(kErrLog) : "(none)"; }
    InfraInfo infra_ {};
};

// Lines of `n` characters each ("<i>xxx...\n").
std::string lines(int count, size_t n)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += std::string(1, static_cast<char>('a' + i)) + std::string(n - 2, 'x') + "\n";
    return s;
}

} // namespace

TEST_F(ApiResend, ErrorLogLinesAndOverflow)
{
    // Appended while it fits: time, comma, the quoted text.
    ASSERT_EQ(create_ErrLogFile("ZUS0001E first", infra_), 0);
    std::string t = file();
    ASSERT_EQ(t.size(), 14u + 23u) << t;
    EXPECT_EQ(t.substr(19), ",\"ZUS0001E first\"\n");
    EXPECT_EQ(t[4], '.');
    EXPECT_EQ(t[10], ' ');
    struct stat st {};
    ASSERT_EQ(::stat(root_.path(kErrLog).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    struct Case {
        std::string before;
        size_t textLen;
        std::string keptPrefix;   // what stays of the old lines after the marker
    } cases[] = {
        // 1000 bytes, the marker and a 73-byte line: one old line goes.
        {lines(10, 100), 50, lines(10, 100).substr(100)},
        // Already trimmed (913 bytes) and a 223-byte line: two go, the
        // marker is written once.
        {"LOG OVERFLOW\n" + lines(9, 100), 200, lines(9, 100).substr(200)},
        // One long old line: dropped entirely.
        {std::string(1000, 'y') + "\n", 10, ""},
    };
    for (const Case& c : cases) {
        root_.writeFile(kErrLog, c.before);
        const std::string text = "ZUS0002E " + std::string(c.textLen - 9, 'z');
        ASSERT_EQ(create_ErrLogFile(text.c_str(), infra_), 0);
        t = file();
        ASSERT_EQ(t.rfind("LOG OVERFLOW\n", 0), 0u) << t.substr(0, 40);
        EXPECT_EQ(t.find("LOG OVERFLOW", 1), std::string::npos);
        EXPECT_LE(t.size(), 1024u);
        EXPECT_EQ(t.substr(13, c.keptPrefix.size()), c.keptPrefix);
        EXPECT_EQ(t.substr(t.size() - text.size() - 2), text + "\"\n");
        EXPECT_FALSE(root_.exists(std::string(kErrLog) + ".bk"));
    }
    // A file whose old part has no line end is refused and stays.
    root_.writeFile(kErrLog, std::string(1020, 'q'));
    EXPECT_EQ(create_ErrLogFile("ZUS0003E x", infra_), -200);
    EXPECT_EQ(file(), std::string(1020, 'q'));
}

TEST_F(ApiResend, ResentEntryTakesItsLineAlong)
{
    const std::string a = "2026.01.02 03:04:05,\"ZUS0001E-0001 disk\"\n";
    const std::string b = "2026.01.02 03:04:06,\"ZUS0002E-0002 fan\"\n";
    const std::string b2 = "2026.01.02 03:04:07,\"ZUS0002E-0002 fan again\"\n";
    const std::string store = "/var/opt/zumra/ppwarranty/";
    struct Case {
        std::string before, entry, after;
    } cases[] = {
        {a + b, "ZUS0001E-0001_1.100", b},
        {"LOG OVERFLOW\n" + a + b, "ZUS0002E-0002_1.100", "LOG OVERFLOW\n" + a},
        // A second entry of the same event takes the later line.
        {a + b + b2, "ZUS0002E-0002_2_S.100", a + b},
        {a, "ZUS0009E-0009_1.100", a},
        {a, "ZUS0001E-0001_1.100", "(none)"},
        // The marker alone stays: older events were dropped unsent.
        {"LOG OVERFLOW\n" + a, "ZUS0001E-0001_1.100", "LOG OVERFLOW\n"},
    };
    for (const Case& c : cases) {
        root_.writeFile(kErrLog, c.before);
        root_.writeFile(store + c.entry + "/RetryParam", "x");
        ASSERT_EQ(delete_InfradownFile((store + c.entry).c_str(), kErrLog), 0) << c.entry;
        EXPECT_FALSE(root_.exists(store + c.entry));
        EXPECT_EQ(file(), c.after) << c.entry;
    }
    root_.writeFile(kErrLog, "2026.01.02,\"ZUS0001E-0001 no end");
    EXPECT_EQ(delete_InfradownFile((store + "ZUS0001E-0001_1.1").c_str(), kErrLog), -200);
    EXPECT_EQ(delete_InfradownFile("no-slash", kErrLog), -200);
}

TEST_F(ApiResend, SyncEventListFlags)
{
    snprintf(infra_.EventList, sizeof infra_.EventList, "ZUS0001E 1\nZUS0002W 0\nZUS0003I 2\nZUS0004E");
    struct Case {
        const char* code;
        int rc, flag;
    } cases[] = {{"ZUS0001E", 0, 1}, {"ZUS0002W", 0, 0}, {"ZUS0003I", 0, 2}, {"ZUS0004E", -203, -1},
                 {"ZUS0009E", -203, -1}, {"ZUS", -203, -1}};
    for (const Case& c : cases) {
        int flag = -1;
        EXPECT_EQ(chk_SyncEvent(infra_, c.code, &flag), c.rc) << c.code;
        EXPECT_EQ(flag, c.flag) << c.code;
    }
    int flag = 0;
    EXPECT_EQ(get_SyncEventCode(0x0201, "ZUS0001E-0000 text", infra_, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(get_SyncEventCode(0x0201, "ZUS0002W-0000 text", infra_, &flag), -203);
}

TEST_F(ApiResend, StoreEntryNamesStayInTheStore)
{
    struct Case {
        const char* text;
        bool own, files;
        int rc;
        const char* name;
    } cases[] = {
        {"ZUS0001E-0001 disk failed", true, true, 0, "ZUS0001E-0001_2_S.1700000000"},
        {"ZUS0001E-0001", false, false, 0, "ZUS0001E-0001_1.1700000000"},
        {"ZUS0001E-0001", false, true, 0, "ZUS0001E-0001_1_S.1700000000"},
        {"../../etc/x", true, false, -200, ""},
        {"ZUS0001E/../x", true, false, -200, ""},
        {"ab..cd", true, false, -200, ""},
        {"", true, false, -200, ""},
    };
    for (const Case& c : cases) {
        std::string name;
        EXPECT_EQ(storeEntryName(c.text, c.own, c.files, 1700000000, name), c.rc) << c.text;
        EXPECT_EQ(name, c.name) << c.text;
    }
    EXPECT_FALSE(logWith("entry name(../../etc/x) error").empty());
}
