// Definition files, string helpers, message texts, semaphores, checksums of
// the checked files and the language variant.

#include <grp.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "GatewayTestSupport.h"
#include "platform/DaemonPid.h"
#include "platform/RootPath.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

namespace fs = std::filesystem;
using namespace sp::remote::zug::test;

namespace {

class DefFileTest : public sp::test::RootedTest {
protected:
    void SetUp() override { installGatewayData(root_); }
    std::string read(const std::string& p) const { return root_.readFile(p); }
};

const char* kFile = "/opt/zumra/zumra_def/deffile/def/Test.def";

} // namespace

TEST_F(DefFileTest, GetDefFileDataCases)
{
    root_.writeFile(kFile,
                    "[A]\n"
                    "  Key1 =  value one  \t\n"
                    "Tab\t=x\n"
                    "'Hidden=comment\n"
                    "Exact=1234567\n"
                    "[B]\n"
                    "Later=from B\n"
                    "Long=" + std::string(7000, 'z') + "\n"
                    "Hidden=real\n");
    struct Case {
        const char* section;
        const char* key;
        int size;
        int rc;
        const char* value;
    } cases[] = {
        {"A", "Key1", 64, 0, "value one"},        // blanks around key, "=" and value go
        {"A", "Tab", 64, -203, nullptr},          // a tab before "=" is part of the key
        {"A", "Later", 64, 0, "from B"},          // the search runs on past the next header
        {"A", "Hidden", 64, 0, "real"},           // the comment line is no key line
        {"A", "Exact", 8, 0, "1234567"},          // length size - 1 fits
        {"A", "Exact", 7, -204, nullptr},         // one more does not, buffer untouched
        {"B", "Missing", 64, -203, nullptr},
        {"C", "Later", 64, -203, nullptr},
    };
    for (const Case& c : cases) {
        char buf[64] = "untouched";
        EXPECT_EQ(GetDefFileData(kFile, c.section, c.key, c.size, buf), c.rc) << c.section << "/" << c.key;
        if (c.value)
            EXPECT_STREQ(buf, c.value) << c.key;
        else
            EXPECT_STREQ(buf, "untouched") << c.key;
    }
    char buf[64];
    EXPECT_EQ(GetDefFileData("/opt/none.def", "A", "Key1", 64, buf), -201);
}

// The scheduler definition file as a FIFO (every request would wait for a
// writer), a link to /dev/zero (read without end), a file over the cap,
// empty and cut short: an error, logged with the path where the file is
// unfit to read, and never a wait.
TEST_F(DefFileTest, DefinitionFilesThatAreNoRegularFileOrTooLargeAreRefused)
{
    const std::string path = fs::canonical(root_.path(kSchDef)).string();
    const std::string shipped = read(kSchDef);
    struct Case {
        const char* kind;
        std::function<void()> make;
        int rc;                // GetDefFileData ([MsgCmn] MaxBufSize)
        int rcSettings;        // get_DataFromDefFile, mode 0
        const char* logged;    // what the gateway log says, with the path
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, -200, -200, ": not a regular file"},
        {"/dev/zero link", [&] { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }, -200, -200,
         ": not a regular file"},
        {"huge", [&] {
             root_.writeFile(kSchDef, shipped);
             ASSERT_EQ(truncate(path.c_str(), (1 << 20) + 1), 0);
         },
         -200, -200, ": file too large"},
        {"empty", [&] { root_.writeFile(kSchDef, ""); }, -203, -200, nullptr},
        {"short", [&] { root_.writeFile(kSchDef, shipped.substr(0, shipped.find("\nRetryCnt=", shipped.find("[MsgCmn]")) + 1)); }, 0, -200,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        fs::remove(path);
        c.make();
        char buf[24] = "";
        EXPECT_EQ(GetDefFileData(kSchDef, "MsgCmn", "MaxBufSize", sizeof buf, buf), c.rc);
        MsgCmnInfo cmn {};
        EXPECT_EQ(get_DataFromDefFile(0, &cmn, nullptr), c.rcSettings);
        if (c.logged) {
            int n = 0;
            std::string all;
            for (const LogLine& l : gatewayLog()) {
                n += (l.key + l.text).find("cannot read " + root_.path(kSchDef) + c.logged) != std::string::npos;
                all += l.key + " " + l.text + "\n";
            }
            EXPECT_GE(n, 1) << all;
        }
    }
    fs::remove(path);
    root_.writeFile(kSchDef, shipped);
}

// The settings writer on a definition made hostile: the customer file as a
// FIFO or a link to one (the write would wait for a writer for ever, and
// every other write behind the semaphore with it), a link to /dev/zero
// (read without end, then replaced by a 0666 file holding one key), a file
// over the cap. Each is refused at once, logged with its path, and left as
// it was; a link to a regular file stays a link and its file keeps its
// mode.
TEST_F(DefFileTest, SettingsWriterRefusesFifoDeviceAndHugeFilesAndKeepsLinks)
{
    const std::string cus = "/opt/QZKPrlib/etc/ZUG_Customer.def";
    const std::string cusPath = root_.path(cus), elsewhere = root_.path("/var/tmp/elsewhere");
    ASSERT_TRUE(root_.exists(cus));
    struct Case {
        const char* kind;
        std::function<void()> make;
        const char* logged;   // what the gateway log says after the path
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(cusPath.c_str(), 0600), 0); }, ": not a regular file"},
        {"link to a FIFO",
         [&] {
             ASSERT_EQ(mkfifo(elsewhere.c_str(), 0600), 0);
             ASSERT_EQ(symlink(elsewhere.c_str(), cusPath.c_str()), 0);
         },
         ": not a regular file"},
        {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", cusPath.c_str()), 0); }, ": not a regular file"},
        {"huge",
         [&] {
             root_.writeFile(cus, "[Cus]\nCom=x\n");
             ASSERT_EQ(truncate(cusPath.c_str(), (1 << 20) + 1), 0);
         },
         ": file too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        fs::remove(cusPath);
        fs::remove(elsewhere);
        c.make();
        struct stat before {};
        ASSERT_EQ(lstat(cusPath.c_str(), &before), 0);
        // In a child with a bound: a writer that waited on the FIFO would
        // be ended by the alarm, not hang the test. The child writes
        // another file afterwards, as the next form request would.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(60);
            const int rc = SetDefFileData(cus.c_str(), "Cus", "Com", "attacker");
            const int other = SetDefFileData(kFile, "S", "K", "next");
            _exit(rc == -200 && other == 0 ? 0 : 1);
        }
        int st = 0;
        ASSERT_EQ(waitpid(child, &st, 0), child);
        ASSERT_FALSE(WIFSIGNALED(st) && WTERMSIG(st) == SIGALRM)
            << "SetDefFileData did not return within 60 s (it waited on the file)";
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 0) << "refused with -200, and the next write went through";
        EXPECT_EQ(read(kFile), "[S]\nK=next\n");
        fs::remove(root_.path(kFile));
        // Left as it was: same kind, same mode, no work file beside it.
        struct stat after {};
        ASSERT_EQ(lstat(cusPath.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_FALSE(root_.exists(cus + "_wk"));
        EXPECT_FALSE(fs::exists(elsewhere + "_wk"));
        std::string all;
        int n = 0;
        for (const LogLine& l : gatewayLog()) {
            n += (l.key + l.text).find(c.logged) != std::string::npos;
            all += l.key + " " + l.text + "\n";
        }
        EXPECT_GE(n, 1) << all;
    }
    fs::remove(cusPath);
    fs::remove(elsewhere);

    // Links to regular files: the file the link leads to is rewritten in
    // place (atomically, beside itself) with its own mode; the customer
    // file is owner-only whatever mode it had.
    struct Keep {
        std::string file;
        unsigned mode, kept;
    } keeps[] = {{kFile, 0640, 0640}, {kFile, 0604, 0604}, {cus, 0644, 0600}};
    for (const Keep& k : keeps) {
        SCOPED_TRACE(k.file + " " + std::to_string(k.mode));
        const std::string link = root_.path(k.file);
        fs::remove(link);
        root_.writeFile("/var/tmp/elsewhere", "[Sec]\n'Key=note\nKey=old\nOther=1\n");
        ASSERT_EQ(chmod(elsewhere.c_str(), k.mode), 0);
        ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);
        ASSERT_EQ(SetDefFileData(k.file.c_str(), "Sec", "Key", "new"), 0);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), elsewhere);
        EXPECT_EQ(root_.readFile("/var/tmp/elsewhere"), "[Sec]\n'Key=note\nKey=new\nOther=1\n");
        struct stat st {};
        ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, k.kept);
        EXPECT_FALSE(fs::exists(elsewhere + "_wk"));
        EXPECT_FALSE(fs::exists(link + "_wk"));
        fs::remove(link);
    }
}

// Counts and sizes of the scheduler definition file outside their ranges
// are refused, naming the file and the key, instead of sizing memory or
// waits from them.
TEST_F(DefFileTest, SchedulerCountsOutsideTheirRangesAreRefused)
{
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        int mode;
        int rc;
    } cases[] = {
        {"ChldProc", "ChldMax", "2147483647", 1, -200}, {"ChldProc", "ChldMax", "0", 1, -200},
        {"ChldProc", "ChldMax", "256", 1, 0},           {"ChldProc", "ChldMax", "-1", 1, -200},
        {"ChldProc", "ChldMax", "8x", 1, -200},         {"ChldProc", "TimeOut", "0", 1, -200},
        {"ChldProc", "TimeOut", "600000", 1, 0},        {"ChldProc", "TimeOut", "31536001", 1, -200},
        {"ChldProc", "WaitTime", "86401", 1, -200},      {"MsgCmn", "MaxBufSize", "71", 0, -200},
        {"MsgCmn", "MaxBufSize", "72", 0, 0},           {"MsgCmn", "MaxBufSize", "65537", 0, -200},
        {"MsgCmn", "RetryCnt", "abc", 0, -200},         {"MsgCmn", "RetryTerm", "10000001", 0, -200},
        {"AckQue", "RetryCnt", "100001", 0, -200},      {"ReqQue", "RetryCnt", "", 0, -200},
    };
    const std::string shipped = read(kSchDef);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key + "=" + c.value);
        root_.writeFile(kSchDef, shipped);
        setDefValue(root_, kSchDef, c.section, c.key, c.value);
        MsgCmnInfo cmn {};
        ChldProcInfo chld {};
        EXPECT_EQ(get_DataFromDefFile(c.mode, &cmn, &chld), c.rc);
        if (std::string(c.section) == "MsgCmn" && std::string(c.key) != "RetryCnt_KillChld") {
            MsgDefInfo def {};
            EXPECT_EQ(GetMsgDefInfo(&def), c.rc);
        }
        if (c.rc != 0) {
            int n = 0;
            const std::string want = std::string(ZUG_SCHEDULER_DEF) + ": [" + c.section + "] " + c.key + "=" + c.value;
            for (const LogLine& l : gatewayLog())
                n += (l.key + l.text).find(want) != std::string::npos;
            EXPECT_GE(n, 1) << want;
        }
    }
    root_.writeFile(kSchDef, shipped);

    // The API request retries: at most 1000 attempts, an hour apart at most;
    // others are refused before anything is sent.
    const std::string retry = read(ZUG_RETRY_DEF);
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"RetryCnt", "1001"},
                                     {"RetryTerm", "3601"}, {"RetryTerm", "-1"}, {"RetryCnt", "5x"}}) {
        root_.writeFile(ZUG_RETRY_DEF, retry);
        setDefValue(root_, ZUG_RETRY_DEF, "APICom", key, value);
        EXPECT_EQ(call_APICommunicate("", 0x19, nullptr), -200) << key << "=" << value;
        int n = 0;
        const std::string want = std::string(ZUG_RETRY_DEF) + ": [APICom] " + key + "=" + value;
        for (const LogLine& l : gatewayLog())
            n += (l.key + l.text).find(want) != std::string::npos;
        EXPECT_GE(n, 1) << want;
    }
    root_.writeFile(ZUG_RETRY_DEF, retry);
}

TEST_F(DefFileTest, OverlongLinesNeverGiveAKey)
{
    // The tail of a long value looks like a key line once cut at the
    // reader's buffer; it must not be taken for one.
    std::string line = "Blob=" + std::string(6139, 'x') + "Forged=yes\n";
    root_.writeFile(kFile, "[A]\n" + line + "Other=1\n");
    char buf[64];
    EXPECT_EQ(GetDefFileData(kFile, "A", "Forged", sizeof buf, buf), -203);
    EXPECT_EQ(GetDefFileData(kFile, "A", "Other", sizeof buf, buf), 0);
    EXPECT_EQ(GetDefFileData(kFile, "A", "Blob", sizeof buf, buf), -203);
}

// The customer's data files, found open to others (as an older install
// left them), are written back owner-only; other definition files keep
// their mode.
TEST_F(DefFileTest, CustomerDataFilesAreWrittenOwnerOnly)
{
    struct Case {
        std::string file;
        unsigned mode;
    } cases[] = {
        {"/opt/QZKPrlib/etc/ZUG_Customer.def", 0600},
        {"/var/tmp/up/zu_bkcus.def", 0600},
        {kFile, 0644},
    };
    for (const Case& c : cases) {
        root_.writeFile(c.file, "[Sec]\nKey=old\n");
        ASSERT_EQ(chmod(root_.path(c.file).c_str(), 0644), 0);
        EXPECT_EQ(SetDefFileData(c.file.c_str(), "Sec", "Key", "new"), 0) << c.file;
        struct stat st {};
        ASSERT_EQ(stat(root_.path(c.file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.file;
        EXPECT_NE(read(c.file).find("Key=new"), std::string::npos) << c.file;
        // The service library's whole-file replacement does the same.
        ASSERT_EQ(chmod(root_.path(c.file).c_str(), 0644), 0);
        ASSERT_EQ(sp::remote::zu::replaceFile(c.file, "[Sec]\nKey=again\n"), 0);
        ASSERT_EQ(stat(root_.path(c.file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.file;
    }
}

TEST_F(DefFileTest, SetDefFileDataCases)
{
    // New file in an existing directory: header and key only.
    ASSERT_EQ(SetDefFileData(kFile, "S", "K", "v"), 0);
    EXPECT_EQ(read(kFile), "[S]\nK=v\n");
    // Existing key with a blank before "=": kept up to "=", value replaced.
    root_.writeFile(kFile, "[S]\n'K=comment\nK = old\n[T]\nX=1\n");
    ASSERT_EQ(SetDefFileData(kFile, "S", "K", "new"), 0);
    EXPECT_EQ(read(kFile), "[S]\n'K=comment\nK =new\n[T]\nX=1\n");
    // A key missing from a section that is not the last lands at the end.
    ASSERT_EQ(SetDefFileData(kFile, "S", "Added", "2"), 0);
    EXPECT_EQ(read(kFile), "[S]\n'K=comment\nK =new\n[T]\nX=1\nAdded=2\n");
    char buf[16];
    EXPECT_EQ(GetDefFileData(kFile, "S", "Added", sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "2");
    // A last line without LF gets one before the appended lines.
    root_.writeFile(kFile, "[S]\nA=1");
    ASSERT_EQ(SetDefFileData(kFile, "U", "B", "2"), 0);
    EXPECT_EQ(read(kFile), "[S]\nA=1\n[U]\nB=2\n");
    // Missing directory: -201 and nothing made.
    EXPECT_EQ(SetDefFileData("/opt/nodir/x.def", "S", "K", "v"), -201);
    EXPECT_FALSE(root_.exists("/opt/nodir"));
    EXPECT_FALSE(root_.exists(std::string(kFile) + "_wk"));
}

TEST_F(DefFileTest, SetDefFileDataFailureLeavesFileAndNoWorkFile)
{
    root_.writeFile(kFile, "[S]\nK=v\n");
    // The work file's place is taken by a directory: the copy cannot be made.
    fs::create_directories(root_.path(std::string(kFile) + "_wk"));
    EXPECT_EQ(SetDefFileData(kFile, "S", "K", "w"), -200);
    EXPECT_EQ(read(kFile), "[S]\nK=v\n");
}

TEST_F(DefFileTest, KeyTablesAndMemoryReaders)
{
    root_.writeFile(kFile, "[A]\n Key = 1 \nKeyLong=2\n[B]\nOnlyB=3\n");
    char block[512];
    int lines = 0;
    ASSERT_EQ(Get_FileData(kFile, &lines, sizeof block, block), 0);
    EXPECT_EQ(lines, 5);
    EXPECT_EQ(Get_FileData(kFile, &lines, 8, block), static_cast<int>(read(kFile).size()));

    zug_keytable t[] = {{"Key", nullptr}, {"OnlyB", nullptr}, {nullptr, nullptr}};
    char* values = nullptr;
    ASSERT_EQ(GetKeyTableData("A", block, lines, t, &values), 0);
    ASSERT_NE(t[0].value, nullptr);
    EXPECT_STREQ(t[0].value, " 1");       // second "="-field of the first line that begins with the key
    EXPECT_EQ(t[1].value, nullptr);       // the next header ends the range
    free(values);
    ASSERT_EQ(GetKeyTableData(nullptr, block, lines, t, &values), 0);
    EXPECT_STREQ(t[1].value, "3");
    free(values);
    EXPECT_EQ(GetKeyTableData("C", block, lines, t, &values), -203);
    free(values);

    // Values past the shared 1024-byte buffer are refused, not overrun.
    std::string big = "[A]\nK1=" + std::string(600, 'a') + "\nK2=" + std::string(600, 'b') + "\n";
    root_.writeFile(kFile, big);
    std::vector<char> blk(2048);
    ASSERT_EQ(Get_FileData(kFile, &lines, static_cast<int>(blk.size()), blk.data()), 0);
    zug_keytable t2[] = {{"K1", nullptr}, {"K2", nullptr}, {nullptr, nullptr}};
    EXPECT_EQ(GetKeyTableData("A", blk.data(), lines, t2, &values), -204);
    free(values);

    const char* text = "x\n[S]\n' c\n\nK=v\nE=\n[T]\nL=1\n";
    char out[16];
    EXPECT_EQ(Get_KeyData(text, "S", "K", sizeof out, out), 0);
    EXPECT_STREQ(out, "v");
    EXPECT_EQ(Get_KeyData(text, "[S]", "E=", sizeof out, out), -203);    // empty value
    EXPECT_EQ(Get_KeyData(text, "S", "L", sizeof out, out), -203);       // stops at the next header
    EXPECT_EQ(Get_KeyData(text, "S", "K", 1, out), -204);

    zug_keytable w[] = {{"A", const_cast<char*>("1")}, {"B", nullptr}, {nullptr, nullptr}};
    ASSERT_EQ(WriteKeyTableData("S", kFile, w, 1), 0);
    EXPECT_EQ(read(kFile), "[S]\nA=1\nB=\n");
    ASSERT_EQ(WriteKeyTableData("[S]", kFile, w, 0), 0);
    EXPECT_EQ(read(kFile), "[S]\nA=1\n");
    EXPECT_EQ(WriteKeyTableData("S", kFile, w, 2), -200);

    char* names[64];
    int count = 0;
    root_.writeFile(kFile, "[One]\n  [Two] x\nK=1\n");
    ASSERT_EQ(GetDefFileCatName(kFile, names, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(names[0], "One");
    EXPECT_STREQ(names[1], "Two");
    for (int i = 0; i < count; ++i)
        free(names[i]);
}

TEST_F(DefFileTest, StringHelpers)
{
    char dst[16];
    EXPECT_EQ(ReplaceStr("abXYcdXY", "XY", "ZZ", 9, dst), -204);    // 8 + 2 exceeds 9
    EXPECT_EQ(ReplaceStr("aXYbXY", "XY", "ZZ", 7, dst), -204);
    EXPECT_EQ(ReplaceStr("aXYbXY", "XY", "ZZ", 8, dst), 0);
    EXPECT_STREQ(dst, "aZZbZZ");
    EXPECT_EQ(ReplaceStr("none", "XY", "ZZ", 5, dst), 0);
    EXPECT_STREQ(dst, "none");

    struct Slice {
        int n;
        const char* want;
    } slices[] = {{2, "b"}, {3, "c"}, {4, ""}, {0, ""}};
    for (const Slice& s : slices) {
        GetSliceStr('=', s.n, "a=b=c", dst);
        EXPECT_STREQ(dst, s.want) << s.n;
    }
    EXPECT_EQ(GetSrchCnt("aaaa", "aa"), 2);
    char line[32];
    EXPECT_EQ(mem_gets("one\r\ntwo", line, 1), 0);
    EXPECT_STREQ(line, "one");
    EXPECT_EQ(mem_gets("one\r\ntwo", line, 2), -203);
    EXPECT_EQ(mem_gets(nullptr, line, 1), -205);
    char t[16] = "\t x y \n";
    TrimLeft(t, 0);
    TrimRight(t, 0);
    EXPECT_STREQ(t, "x y");
    char p[8] = "ab";
    PadChr(p, '-', 6);
    EXPECT_STREQ(p, "ab---");
}

TEST_F(DefFileTest, MessagesAndNames)
{
    root_.writeFile(std::string(kDefDir) + "ZUG_Msg.def",
                    "[ZumraMsg]\nZUG_9001=Result $1 seen.1\nZUG_9002=Plain text2\nZUG_9003=$1,$10.0\n");
    root_.writeFile(std::string(kDefDir) + "ZUG_MsgKey.def", "'names\n2=two\n3:1=never\n-1:-10=negative\n0=zero\n");
    char out[256];
    char p1[] = "2";
    char* params[] = {p1};
    ASSERT_EQ(SetMessage("ZUG_9001", params, 1, sizeof out, out), 0);
    EXPECT_STREQ(out, "ZUG_9001: Result 2: two seen.");
    ASSERT_EQ(SetMessage("ZUG_9002", params, 1, sizeof out, out), 0);    // no "$": parameters unused
    EXPECT_STREQ(out, "ZUG_9002: Plain text");
    // Whatever the text, nothing is written past the caller's size.
    char small[8];
    memset(small, 'G', sizeof small);
    EXPECT_EQ(SetMessage("ZUG_9002", params, 1, 4, small), -204);
    EXPECT_EQ(small[4], 'G');
    char* ten[10];
    char vals[10][4];
    for (int i = 0; i < 10; ++i) {
        snprintf(vals[i], sizeof vals[i], "p%d", i + 1);
        ten[i] = vals[i];
    }
    ASSERT_EQ(SetMessage("ZUG_9003", ten, 10, sizeof out, out), 0);
    EXPECT_STREQ(out, "ZUG_9003: p1,p10.");                   // "$10" got parameter 1 and "0"
    // The composed message is bounded by the caller's size.
    EXPECT_EQ(SetMessage("ZUG_9001", params, 1, 12, out), -204);
    EXPECT_EQ(SetMessage("ZUG_9999", params, 1, sizeof out, out), -200);
    // Missing arguments are refused, not followed.
    EXPECT_EQ(SetMessage(nullptr, params, 1, sizeof out, out), -200);
    EXPECT_EQ(SetMessage("ZUG_9001", nullptr, 1, sizeof out, out), -200);
    EXPECT_EQ(SetMessage("ZUG_9001", params, 1, sizeof out, nullptr), -200);
    EXPECT_EQ(SetMessage("ZUG_9001", params, 1, 0, out), -200);

    struct Name {
        int n;
        int rc;
        const char* name;
    } names[] = {{2, 0, "two"}, {3, -203, ""}, {-5, 0, "negative"}, {0, 0, "zero"}, {7, -203, ""}};
    for (const Name& n : names) {
        char name[1024];
        EXPECT_EQ(GetMsgKeyData(n.n, name), n.rc) << n.n;
        EXPECT_STREQ(name, n.name);
    }
    root_.writeFile(std::string(kDefDir) + "ZUG_MsgKey.def", "2=two\n\n5=five\n");
    char name[1024];
    EXPECT_EQ(GetMsgKeyData(2, name), 0);
    EXPECT_EQ(GetMsgKeyData(5, name), -200);    // the blank line above it breaks the file

    int32_t pair[2] = {1, -5};
    char key[9];
    EXPECT_EQ(Get_SSAgentErr_msgID(-1, pair, key), 0);
    EXPECT_STREQ(key, "ZUG_2000");
    int32_t http[2] = {2, 1};
    EXPECT_EQ(Get_SSAgentErr_msgID(-52, http, key), 0);
    EXPECT_STREQ(key, "ZUG_2101");
    EXPECT_EQ(Get_SSAgentErr_msgID(-3, http, key), -203);
}

TEST_F(DefFileTest, SemaphoresAreOwnedPerProcessAndGivenBackByADeadHolder)
{
    int a = -1, b = -1;
    ASSERT_EQ(set_SemLock(&a, 104, ZUG_KEYFILE), 0);
    EXPECT_EQ(set_SemLock(&b, 104, ZUG_KEYFILE), -226);
    char buf[8];
    EXPECT_EQ(GetDefFileData(ZUG_SCHEDULER_DEF, "ChldProc", "ChldMax", sizeof buf, buf), -200);
    EXPECT_EQ(Unlock_Sem(a), 0);
    ASSERT_EQ(set_SemLock(&b, 104, ZUG_KEYFILE), 0);
    EXPECT_EQ(Unlock_Sem(b), 0);

    // Key file 0644, semaphore 0600.
    struct stat st {};
    ASSERT_EQ(stat(root_.path(ZUG_KEYFILE).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    struct semid_ds ds {};
    union {
        int val;
        struct semid_ds* buf;
    } arg;
    arg.buf = &ds;
    ASSERT_EQ(semctl(a, 0, IPC_STAT, arg), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);

    // 32 held: a 33rd take succeeds unrecorded, so taking it again blocks
    // (seen from a child) instead of giving -226; its release still gives it back.
    std::vector<int> held(32);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(set_SemLock(&held[static_cast<size_t>(i)], 150 + i, ZUG_KEYFILE), 0) << i << " errno " << errno;
    int extra = -1;
    ASSERT_EQ(set_SemLock(&extra, 200, ZUG_KEYFILE), 0);
    bool recorded = false;
    for (const zug_heldsem& e : G_zug_heldsem)
        recorded = recorded || e.semid == extra;
    EXPECT_FALSE(recorded);
    struct sembuf probe {0, -1, IPC_NOWAIT};
    EXPECT_NE(semop(extra, &probe, 1), 0);
    EXPECT_EQ(Unlock_Sem(extra), 0);
    for (int id : held)
        Unlock_Sem(id);
    EXPECT_EQ(inChild([] {
                  int s;
                  if (set_SemLock(&s, 200, ZUG_KEYFILE) != 0)
                      return 1;
                  return Unlock_Sem(s) == 0 ? 0 : 2;
              }),
              0);

    // A holder killed while holding gives the semaphore back.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int s;
        set_SemLock(&s, 104, ZUG_KEYFILE);
        (void)!write(ready[1], "x", 1);
        for (;;)
            pause();
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    int s = -1;
    EXPECT_EQ(set_SemLock(&s, 104, ZUG_KEYFILE), 0);
    Unlock_Sem(s);
}

TEST_F(DefFileTest, AnotherUserCannotOpenTheGatewayQueuesOrSemaphores)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    int s;
    ASSERT_EQ(set_SemLock(&s, 104, ZUG_KEYFILE), 0);
    Unlock_Sem(s);
    const key_t qkey = get_ftokID(ZUG_KEYFILE, 1);
    ASSERT_GE(get_MsgKey(qkey, 1, 1000, 1), 0);
    const key_t skey = get_ftokID(ZUG_KEYFILE, 104);
    EXPECT_EQ(inChild([&] {
                  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                      return 9;
                  // Opened the way the library opens them: refused.
                  int fails = 0;
                  fails += msgget(qkey, IPC_CREAT | 0600) < 0 && errno == EACCES;
                  fails += semget(skey, 1, IPC_CREAT | 0600) < 0 && errno == EACCES;
                  int s2 = -1;
                  fails += set_SemLock(&s2, 104, ZUG_KEYFILE) == -200;
                  fails += get_MsgKey(qkey, 1, 1000, 1) < 0;
                  return fails == 4 ? 0 : 1;
              }),
              0);
}

// Another user made the gateway's queue and a semaphore first, open to all
// (the semaphore held): the gateway does not adopt them, where the other user
// could read its requests or hold its lock for ever, but makes its own.
TEST_F(DefFileTest, QueuesAndSemaphoresMadeFirstByAnotherUserAreReplaced)
{
    if (!sp::test::canActAsOtherUser())
        GTEST_SKIP() << "needs root to act as another user";
    const key_t qkey = get_ftokID(ZUG_KEYFILE, 1);
    const key_t skey = get_ftokID(ZUG_KEYFILE, 104);
    // Nothing of the system's under the keys yet.
    if (const int old = msgget(qkey, 0); old >= 0)
        msgctl(old, IPC_RMID, nullptr);
    if (const int old = semget(skey, 0, 0); old >= 0)
        semctl(old, 0, IPC_RMID);
    ASSERT_EQ(sp::test::asOtherUser([&] {
                  return msgget(qkey, IPC_CREAT | IPC_EXCL | 0666) >= 0 && semget(skey, 1, IPC_CREAT | IPC_EXCL | 0666) >= 0
                             ? 0
                             : 1;
              }),
              0);
    const int foreignQ = msgget(qkey, 0);
    const int foreignS = semget(skey, 1, 0);
    ASSERT_GE(foreignQ, 0);
    ASSERT_GE(foreignS, 0);

    const int q = get_MsgKey(qkey, 1, 1000, 1);
    ASSERT_GE(q, 0);
    EXPECT_NE(q, foreignQ);
    struct msqid_ds qds {};
    ASSERT_EQ(msgctl(q, IPC_STAT, &qds), 0);
    EXPECT_EQ(qds.msg_perm.uid, 0u);
    EXPECT_EQ(qds.msg_perm.mode & 0777, 0600u);

    int s = -1;
    ASSERT_EQ(set_SemLock(&s, 104, ZUG_KEYFILE), 0);  // would wait for ever on the stranger's
    EXPECT_NE(s, foreignS);
    struct semid_ds sds {};
    union {
        int val;
        struct semid_ds* buf;
    } arg;
    arg.buf = &sds;
    ASSERT_EQ(semctl(s, 0, IPC_STAT, arg), 0);
    EXPECT_EQ(sds.sem_perm.uid, 0u);
    EXPECT_EQ(sds.sem_perm.mode & 0777, 0600u);
    EXPECT_EQ(semctl(s, 0, GETVAL), 0);
    EXPECT_EQ(Unlock_Sem(s), 0);
    EXPECT_EQ(semctl(s, 0, GETVAL), 1);
    // Both replacements are in the gateway log, naming their keys.
    char qk[16], sk[16];
    snprintf(qk, sizeof qk, "0x%08x", static_cast<unsigned>(qkey));
    snprintf(sk, sizeof sk, "0x%08x", static_cast<unsigned>(skey));
    auto logged = [](const char* key) {
        int n = 0;
        for (const LogLine& l : gatewayLog())
            n += (l.key + l.text).find(key) != std::string::npos && l.level == 'E';
        return n;
    };
    EXPECT_EQ(logged(qk), 1);
    EXPECT_EQ(logged(sk), 1);
    msgctl(q, IPC_RMID, nullptr);
}

TEST_F(DefFileTest, ChecksumMainResetsDamagedFiles)
{
    const std::string cnt = "/opt/QZKPrlib/etc/ZUG_Cnt.def";
    const std::string dft = "/opt/QZKPrlib/etc/zidurar.dft";
    const std::string shipped = read(dft);
    // Sound files (and ones without checksum) give 11.
    EXPECT_EQ(Check_ChecksumMain(), 11);
    // Damage both: the settings file comes back from its default, the
    // connection file only goes.
    ASSERT_EQ(ZU_WriteChecksum(cnt.c_str(), 256, 0), 0);
    root_.writeFile(cnt, "[DevEnv]\nCntStatus=PTOP\nChksum=00000001\n");
    std::string damaged = shipped;
    damaged[damaged.find("OpeModel=1")] = 'X';
    root_.writeFile(dft, damaged);
    EXPECT_EQ(Check_ChecksumMain(), 10);
    EXPECT_FALSE(root_.exists(cnt));
    EXPECT_EQ(read(dft), shipped);
    EXPECT_EQ(logWith("ZUG_0188").size(), 1u);
    EXPECT_EQ(logWith("ZUG_1133").size(), 2u);
    // A binary file exactly its data size is sound; a wrong length is damage.
    root_.writeFile("/opt/QZKPrlib/etc/ZUG_Sch.bin", std::string(52, 'x'));
    EXPECT_EQ(Check_ChecksumFromDefFile("/opt/QZKPrlib/etc/ZUG_Sch.bin", 0, 52), 11);
    root_.writeFile("/opt/QZKPrlib/etc/ZUG_Sch.bin", std::string(50, 'x'));
    EXPECT_EQ(Check_ChecksumFromDefFile("/opt/QZKPrlib/etc/ZUG_Sch.bin", 0, 52), 10);
    // Checks switched off: 11 without reading.
    setDefValue(root_, kSchDef, "Component", "ChkSumFlag", "0");
    G_schdef.loaded = 0;
    root_.writeFile(dft, damaged);
    EXPECT_EQ(Check_ChecksumMain(), 11);
    EXPECT_EQ(read(dft), damaged);
}

TEST_F(DefFileTest, LanguageVariantAndItsLock)
{
    EXPECT_EQ(CheckLang(ZUG_DEFLINK), 0);
    EXPECT_EQ(CheckLang("/opt/zumra/zumra_def/deffile_JP"), -205);     // a plain directory
    // Hold deffile.lock in another process: the switch waits for it.
    int go[2], held[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(held), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int fd = -1;
        ZU_LockFile("deffile.lock", &fd);
        (void)!write(held[1], "x", 1);
        char c;
        (void)!::read(go[0], &c, 1);
        _exit(0);
    }
    char c;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    std::atomic<int> result {-1};
    std::thread t([&] { result = Set_LangData(1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(fs::read_symlink(root_.path(ZUG_DEFLINK)).string(), "deffile_JP");
    (void)!write(go[1], "x", 1);
    t.join();
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(result.load(), 10);
    EXPECT_EQ(CheckLang(ZUG_DEFLINK), 1);
    char lang[8];
    ASSERT_EQ(GetDefFileData("/opt/QZKPrlib/etc/ZUG_Cnt.def", "DevEnv", "Lang", sizeof lang, lang), 0);
    EXPECT_STREQ(lang, "ENG");
    EXPECT_EQ(Set_LangData(1), 11);
    // The customer's language in ZUG_Cnt.def is applied.
    ASSERT_EQ(SetDefFileData_Multi("/opt/QZKPrlib/etc/ZUG_Cnt.def", "DevEnv", "Lang", "JP"), 0);
    EXPECT_EQ(Set_LangFromDefFile(), 0);
    EXPECT_EQ(CheckLang(ZUG_DEFLINK), 0);
    EXPECT_EQ(logWith("ZUG_0012").size(), 1u);
}

TEST_F(DefFileTest, ProcessAndFileUtilities)
{
    EXPECT_EQ(Exec_Command("/bin/sh", std::vector<char*>{const_cast<char*>("-c"), const_cast<char*>("exit 3")}.data(), 2), 3);
    EXPECT_EQ(Exec_Command("no-such-program-here", nullptr, 0), 1);
    // Another child of the caller stays the caller's to reap.
    pid_t other = fork();
    if (other == 0) {
        usleep(100000);
        _exit(7);
    }
    char* sleepArgs[] = {const_cast<char*>("0.3")};
    EXPECT_EQ(Exec_Command("sleep", sleepArgs, 1), 0);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_EQ(WEXITSTATUS(status), 7);

    char out[64];
    EXPECT_EQ(Exec_System("echo fine", sizeof out, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(Exec_System("/bin/sh -c 'echo broken; exit 3'", sizeof out, out), -200);
    EXPECT_STREQ(out, "broken\n");
    bool logged = false;
    for (const LogLine& l : gatewayLog())
        logged = logged || l.key.find("system() cmd=/bin/sh -c 'echo broken; exit 3' cmd_ret=3") == 0;
    EXPECT_TRUE(logged);

    const std::string f = "/var/tmp/lines.txt";
    root_.writeFile(f, "a\r\nb\nlast");
    EXPECT_EQ(chg_lineCode(1, f.c_str()), 0);
    EXPECT_EQ(read(f), "a\r\nb\r\nlast");          // the last line without LF is kept
    EXPECT_EQ(chg_lineCode(0, f.c_str()), 0);
    EXPECT_EQ(read(f), "a\nb\nlast");
    EXPECT_EQ(chg_lineCode(2, f.c_str()), -205);

    root_.writeFile("/var/tmp/x1", "abcd");
    root_.writeFile("/var/tmp/x2", "abce");
    EXPECT_EQ(Compare_File("/var/tmp/x1", "/var/tmp/x2"), 10);
    EXPECT_EQ(Compare_File("/var/tmp/x1", "/var/tmp/x1"), 11);
    char small[3];
    EXPECT_EQ(access_File(0, sizeof small, small, "/var/tmp/x1"), -200);
    EXPECT_EQ(set_random(10, 10), 10);
    EXPECT_EQ(GetProcID("no-such-proc", nullptr), -203);
}

// A daemon is found through the pid file it leaves under its root: the
// same program under another root, a pid file whose process is gone and
// one naming another program are not this root's daemon.
TEST_F(DefFileTest, DaemonsAreFoundByThePidFilesOfTheirRoot)
{
    const auto startNamed = [](const char* name, const std::string& root, int gate[2]) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(gate[1]);
            sp::platform::changeRoot(root.c_str());
            prctl(PR_SET_NAME, name, 0, 0, 0);
            if (!sp::platform::writeDaemonPidFile(name))
                _exit(1);
            char c;
            (void)!::read(gate[0], &c, 1);  // until the test closes the gate
            _exit(0);
        }
        return pid;
    };
    const auto waitFile = [](const std::string& path) {
        for (int i = 0; i < 2000 && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    sp::test::TempRoot other;  // it becomes the current root: this test's own is set back
    sp::platform::changeRoot(root_.dir().c_str());
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t elsewhere = startNamed("ZUG_CheckInfra", other.dir(), gate);
    waitFile(other.path("/var/run/zug/ZUG_CheckInfra.pid"));
    EXPECT_EQ(GetProcID("ZUG_CheckInfra", nullptr), -203) << "another root's daemon";
    const pid_t here = startNamed("ZUG_CheckInfra", root_.dir(), gate);
    waitFile(root_.path("/var/run/zug/ZUG_CheckInfra.pid"));
    EXPECT_EQ(GetProcID("ZUG_CheckInfra", nullptr), here);
    EXPECT_EQ(GetProcID("ZUG_CheckInfra", std::to_string(here).c_str()), -203) << "the excluded pid";
    // A pid file naming a process of another name (a reused pid).
    root_.writeFile("/var/run/zug/ZUG_Scheduler.pid", std::to_string(getpid()) + "\n");
    EXPECT_EQ(GetProcID("ZUG_Scheduler", nullptr), -203);
    root_.writeFile("/var/run/zug/ZUG_Scheduler.pid", "not a pid\n");
    EXPECT_EQ(GetProcID("ZUG_Scheduler", nullptr), -203);
    close(gate[0]);
    close(gate[1]);
    int st = 0;
    ASSERT_EQ(waitpid(here, &st, 0), here);
    ASSERT_EQ(waitpid(elsewhere, &st, 0), elsewhere);
    EXPECT_EQ(GetProcID("ZUG_CheckInfra", nullptr), -203) << "a pid file whose process is gone";
}

TEST_F(DefFileTest, AgentErrorMessages)
{
    char text[64] = "";
    int32_t pair[2];
    zu_extinfo2 ext;
    init_extinfo2(&ext, text, sizeof text, pair);
    EXPECT_EQ(ext.num, 6);
    char out[256];
    EXPECT_EQ(set_ssagent_errmsg(-1, &ext, out, sizeof out), -203);      // no transport reported
    pair[0] = 1;
    pair[1] = -5;
    snprintf(text, sizeof text, "server said no\r\n");
    ASSERT_EQ(set_ssagent_errmsg(-1, &ext, out, sizeof out), 0);
    EXPECT_STREQ(out, "ZUG_2000: Mail to the support centre failed: the address list is not valid (result -1, error -5) server said no.");
    EXPECT_EQ(set_ssagent_errmsg(-1, &ext, out, 20), -204);
    EXPECT_EQ(write_ssagent_errmsg(-1, &ext, "SCHLIB", "test"), 0);
    const std::vector<LogLine> l = logWith("ZUG_2000");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].level, 'E');
    EXPECT_EQ(l[0].component, "SCHLIB");
    EXPECT_EQ(l[0].text.rfind("-1,-5,server said no", 0), 0u) << l[0].text;
}
