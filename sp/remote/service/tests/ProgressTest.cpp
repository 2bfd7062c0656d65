// Progress of a communication as other processes read it, and the
// communication log's lines and trimming.

#include "ServiceTestSupport.h"

#include "remote/service/ZuProgress.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

namespace sp::remote::zu::test {
namespace {

const char* kDef = "' steps of a piece and their weights\n"
                   "Start = 0\nZUMRAFileDataSection = 10\nZUMRAFileCreate = 20\nSMIMEFile = 30\n"
                   "SendMailStart = 40\nSendMailEnd = 90\nEnd = 100\n";

class ProgressTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        root_.writeFile(std::string(kDataDir) + "zusprogress.def", kDef);
        G_prog.def_loaded = 0;
    }
    void TearDown() override
    {
        ZU_EndProgress();
        G_prog.def_loaded = 0;
        ServiceTest::TearDown();
    }
    // The mail transport's own record of a send at `percent` for id.
    void mailAt(int id, int percent)
    {
        root_.writeFile("/opt/QZKPzumc/def/zum_progress.def", "End = " + std::to_string(percent) + "\n");
        std::string rec(40, '\0');
        uint32_t words[4] = {1, 1, 0, 0};
        memcpy(&rec[0], words, sizeof words);
        memcpy(&rec[16], "End", 3);
        root_.writeFile("/var/opt/QZKPzumc/data/progress." + std::to_string(id), rec);
        root_.writeFile("/var/opt/QZKPzumc/data/progress." + std::to_string(id) + ".lock", "");
    }
    void at(uint32_t phase, uint32_t pieces, uint32_t piece, const char* step)
    {
        G_prog.phase = phase;
        G_prog.pieces = pieces;
        G_prog.piece = piece;
        memset(G_prog.step, 0, sizeof G_prog.step);
        strncpy(G_prog.step, step, sizeof G_prog.step - 1);
        ASSERT_EQ(0, ZU_WriteProgress());
    }
};

TEST_F(ProgressTest, PercentagesAsAnotherProcessReadsThem)
{
    struct Case {
        uint32_t phases, phase, pieces, piece;
        const char* step;
        int mail;
        int expected;
    } cases[] = {
        {1, 1, 1, 1, "SendMailStart", 50, 65},   // 40 + (90 - 40) x 50 / 100
        {3, 2, 1, 1, "End", -1, 66},             // (100 x 2 + 100 - 100) / 3
        {1, 1, 2, 2, "SMIMEFile", -1, 65},       // (200 + 30 - 100) / 2
        {1, 1, 1, 1, "NoSuchStep", -1, 0},
    };
    int id = 4100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ++id;
        if (c.mail >= 0)
            mailAt(id, c.mail);
        ASSERT_EQ(0, ZU_StartProgress(id, c.phases, 1));
        at(c.phase, c.pieces, c.piece, c.step);
        pid_t child = fork();
        if (child == 0)
            _exit(ZU_GetProgress(id) == c.expected ? 0 : 1);
        int st = 0;
        waitpid(child, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        EXPECT_EQ(c.expected, ZU_GetProgress(id));
        ZU_EndProgress();
    }
    struct stat st {};
    ASSERT_EQ(0, ::stat(root_.path("/var/tmp/progress.4101").c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777);
}

TEST_F(ProgressTest, RestartKeepsPhasesAndPhaseAndClearsTheRest)
{
    ASSERT_EQ(0, ZU_StartProgress(7, 3, 1));
    at(2, 4, 3, "SMIMEFile");
    ZU_EndProgress();
    ASSERT_EQ(0, ZU_StartProgress(7, 9, 1));
    EXPECT_EQ(3u, G_prog.phases);
    EXPECT_EQ(2u, G_prog.phase);
    EXPECT_EQ(0u, G_prog.pieces);
    EXPECT_EQ(0u, G_prog.piece);
    EXPECT_STREQ("", G_prog.step);
}

TEST_F(ProgressTest, FailuresLeaveProgressOff)
{
    EXPECT_EQ(0, ZU_GetProgress(99)) << "no file yet";
    EXPECT_EQ(-1, ZU_StartProgress(8, 1, 2));
    EXPECT_EQ(0, G_prog.active);
    std::string eight = kDef;
    eight += "Extra = 5\n";
    root_.writeFile(std::string(kDataDir) + "zusprogress.def", eight);
    EXPECT_EQ(-1, ZU_StartProgress(8, 1, 1));
    EXPECT_EQ(0, G_prog.active);
    EXPECT_EQ(0, ZU_WriteProgress()) << "off: nothing written";
    // A record started with no phases answers 0 instead of dividing by it.
    root_.writeFile(std::string(kDataDir) + "zusprogress.def", kDef);
    G_prog.def_loaded = 0;
    ASSERT_EQ(0, ZU_StartProgress(9, 0, 1));
    at(1, 1, 1, "End");
    EXPECT_EQ(0, ZU_GetProgress(9));
    // Deleting removes the file and its lock; a second delete fails.
    ZU_EndProgress();
    EXPECT_EQ(0, ZU_DeleteProgress(9));
    EXPECT_FALSE(root_.exists("/var/tmp/progress.9"));
    EXPECT_FALSE(root_.exists("/var/tmp/.progress.9.lock"));
    EXPECT_EQ(-1, ZU_DeleteProgress(9));
}

class CommLogTest : public ServiceTest {
protected:
    std::string logPath() const { return std::string(kLogDir) + "zumracom.log"; }
    static std::string line(time_t t, int n)
    {
        struct tm tm {};
        localtime_r(&t, &tm);
        char head[32];
        strftime(head, sizeof head, "%Y.%m.%d %H:%M:%S", &tm);
        std::string l = std::string(head) + ",INET_MAIL,old" + std::to_string(n) + ",1byte,1msec,Success";
        l.resize(99, 'x');
        return l + "\n";
    }
    zu_env_etc settings(uint32_t kb, uint32_t days)
    {
        zu_env_etc e{};
        e.log_size = kb;
        e.log_day = days;
        return e;
    }
};

TEST_F(CommLogTest, LineFormatAndRefusedKinds)
{
    zu_env_etc s = settings(64, 0);
    zu_comm_log rec{};
    rec.start = 1700000000;
    rec.kind = 0x20000 | 288;
    rec.name = "FIRMWARE-LIST";
    rec.bytes = 1234;
    rec.msec = 56;
    rec.result = -1;
    ASSERT_EQ(0, ZU_CommLogPrint(&s, &rec));
    std::string text = read(logPath());
    EXPECT_NE(std::string::npos, text.find(",PTOP_HTTP,FIRMWARE-LIST,1234byte,56msec,Error\n")) << text;
    for (uint32_t kind : {0x10000u | 2u, 0x50000u | 1u}) {
        rec.kind = kind;
        EXPECT_EQ(-19, ZU_CommLogPrint(&s, &rec));
    }
    EXPECT_EQ(text, read(logPath()));
    // Size 0 switches the log off.
    zu_env_etc off = settings(0, 0);
    rec.kind = 0x10000 | 1;
    EXPECT_EQ(0, ZU_CommLogPrint(&off, &rec));
    EXPECT_EQ(text, read(logPath()));
}

TEST_F(CommLogTest, TrimmingBySizeAndByDays)
{
    const time_t now = time(nullptr);
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += line(now - 60, i);
    ASSERT_EQ(1000u, ten.size());
    zu_comm_log rec{};
    rec.start = static_cast<int32_t>(now);
    rec.kind = 0x10000 | 1;
    rec.name = "ab";            // 9 + 2 + 1 + 1 + 7 + 33 = 53 bytes
    rec.bytes = 1;
    rec.msec = 1;
    struct Case {
        uint32_t days;
        bool oldestDropped;
    } cases[] = {{0, true}, {90, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        root_.writeFile(logPath(), ten);
        zu_env_etc s = settings(1, c.days);
        ASSERT_EQ(0, ZU_CommLogPrint(&s, &rec));
        std::string text = read(logPath());
        EXPECT_EQ(c.oldestDropped, text.find("old0,") == std::string::npos);
        EXPECT_NE(std::string::npos, text.find("old1,"));
        EXPECT_NE(std::string::npos, text.find(",ab,1byte,1msec,Success\n"));
        EXPECT_EQ(c.oldestDropped ? 900u + 53u : 1053u, text.size());
    }
    // Lines older than the kept days go first, even past the size.
    std::string old;
    for (int i = 0; i < 10; ++i)
        old += line(now - (i < 5 ? 10 : 0) * 86400, i);
    root_.writeFile(logPath(), old);
    zu_env_etc s = settings(1, 3);
    ASSERT_EQ(0, ZU_CommLogPrint(&s, &rec));
    std::string text = read(logPath());
    EXPECT_EQ(std::string::npos, text.find("old0,"));
    EXPECT_NE(std::string::npos, text.find("old9,"));
    // A line whose time does not parse ends the print; the log stays.
    root_.writeFile(logPath(), "garbage line\n" + ten);
    EXPECT_EQ(-1, ZU_CommLogPrint(&s, &rec));
    EXPECT_EQ("garbage line\n" + ten, read(logPath()));
}

TEST_F(CommLogTest, LogInfoTimesAndSizes)
{
    root_.writeFile("/var/tmp/report.bin", std::string(777, 'r'));
    zu_comm_log rec{};
    zu_clock_stamp clock{};
    ASSERT_EQ(0, ZU_SetLogInfo(0, &rec, "/var/tmp/report.bin", &clock));
    EXPECT_EQ(777, rec.bytes);
    EXPECT_NEAR(time(nullptr), rec.start, 2);
    usleep(20000);
    ASSERT_EQ(0, ZU_SetLogInfo(1, &rec, nullptr, &clock));
    EXPECT_GE(rec.msec, 15);
    EXPECT_EQ(-27, ZU_SetLogInfo(0, &rec, "/var/tmp/missing", nullptr));
    EXPECT_EQ(0x600102u, ZU_ErrorLocation);
    EXPECT_EQ(0, rec.bytes);
    rec.name = "EVENT";
    ASSERT_EQ(0, ZU_SetLogInfo(0, &rec, nullptr, nullptr));
    EXPECT_EQ(5, rec.bytes);
}

TEST_F(CommLogTest, AgentStateAndRestart)
{
    int state = 0, detail = 7;
    EXPECT_EQ(0, ZU_GetStatusSSAgent(&state, &detail, 0));
    EXPECT_EQ(0x10000, state);
    EXPECT_EQ(-19, ZU_GetStatusSSAgent(nullptr, &detail, 0));
    EXPECT_EQ(0, ZU_RestartServices(3));
}

} // namespace
} // namespace sp::remote::zu::test
