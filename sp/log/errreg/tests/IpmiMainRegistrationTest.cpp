// Registration inside the IPMI host process: a RAS code registered through
// ipmimain-ctl shows in `ipmitool -I dummy sel list`, its folder holds the
// record and the three archives, and the error-log check answers 0.

#include "ErrRegTestSupport.h"

#include "ipmistack/DummyIpmi.h"
#include "log/eventlog/ErrCodeConvTable.h"
#include "log/eventlog/SplogPaths.h"
#include "platform/Clock.h"
#include "sptrace/sptrace.h"
#include "testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <thread>

using namespace errreg_test;

namespace {

std::string program(const char* name)
{
    return sp::test::binaryDir() + "/base/ipmistack/" + name;
}

class HostProcess : public Fixture {
protected:
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st = 0;
            waitpid(pid_, &st, 0);
        }
        Fixture::TearDown();
    }
    void start()
    {
        if (!prepared_)
            prepare();
        launch();
    }
    void prepare()
    {
        prepared_ = true;
        root_.writeFile("/sp/etc/ipmimain/libraries.conf", "/usr/local/lib/libipmi_splogger.so\n");
        ASSERT_TRUE(sp::platform::makeDirs(root_.path("/usr/local/lib")));
        const std::string lib = sp::test::binaryDir() + "/lib/libipmi_splogger.so";
        ASSERT_EQ(symlink(lib.c_str(), root_.path("/usr/local/lib/libipmi_splogger.so").c_str()), 0);
        const std::string script = sp::test::sourceDir() + "/data/usr/local/bin/sptrace_bmcfw_version_get.sh";
        ASSERT_TRUE(sp::platform::makeDirs(root_.path("/usr/local/bin")));
        ASSERT_EQ(symlink(script.c_str(), root_.path("/usr/local/bin/sptrace_bmcfw_version_get.sh").c_str()), 0);
        for (const char* db : {"/var/nvrdisk/current/db/current.db", "/conf/sp/db/setup.db", "/conf/sp/db/fru.db"})
            root_.writeFile(db, db);
    }
    void launch()
    {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const auto cmd = sp::test::programCommand(program("IPMIMain"));
        pid_ = fork();
        if (pid_ == 0) {
            // The host process is ended by a signal with its log-save
            // threads running; the leak check has nothing to say about it.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            dup2(out[1], 1);
            std::vector<char*> argv;
            for (const auto& a : cmd)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string got;
        pollfd p{out[0], POLLIN, 0};
        while (got.find("ready\n") == std::string::npos && poll(&p, 1, 60000) > 0) {
            char buf[128];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
        ASSERT_NE(got.find("IPMIMain: ready"), std::string::npos) << got;
    }
    // The int result of an entry called through `ipmimain-ctl call`
    // (INT32_MIN when the answer holds none, or a number no int has).
    static int entryResult(const std::string& answer)
    {
        if (answer.rfind("rc=", 0) != 0)
            return INT32_MIN;
        const long long v = std::strtoll(answer.c_str() + 3, nullptr, 10);
        return v < INT32_MIN || v > INT32_MAX ? INT32_MIN : static_cast<int>(v);
    }
    std::string ctl(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {program("ipmimain-ctl")};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        sp::test::runProgram(argv, &out);
        return out;
    }
    // Ends the host process at once, as a power cut or a crash would.
    void killNow()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int st = 0;
            waitpid(pid_, &st, 0);
            pid_ = -1;
        }
    }
    pid_t pid_ = -1;
    bool prepared_ = false;
};

TEST_F(HostProcess, RegisteredErrorShowsInTheSelWithItsLogs)
{
    ASSERT_EQ(ipmistack_sel_set_next_id(5, 0x0abc), 0);
    start();
    EXPECT_EQ(ctl({"ras", "TST_NODE_ERR", "5"}), "rc=0\n");
    // The three archives are made by the log-save threads: wait (bounded)
    // until the check finds them all.
    std::string check;
    for (int i = 0; i < 600 && (check = ctl({"call", "zqlib_checkerrorlog", "5", "0xabc"})) != "rc=0\n"; ++i)
        sp::platform::clock::sleepMs(100);
    EXPECT_EQ(check, "rc=0\n");
    for (const char* f : {"error", "sp_trace_snap.zip", "configuration.zip", "sensorlist.zip", "frueinfo.txt"})
        EXPECT_TRUE(root_.exists("/logs/Node4/ID0abc/" + std::string(f))) << f;
    splog_error_log rec;
    ASSERT_TRUE(readBack(5, 0x0abc, rec));
    EXPECT_EQ(rec.sensor_num, kPlain);
    EXPECT_EQ(rec.error_info.code.module_id, 0x01);

    // Unknown codes and bad instances are answered, and the process lives on.
    EXPECT_EQ(ctl({"ras", "TST_NODE_ERR", "18"}), "rc=-1 usage: ras CODE BMCInst (1-17)\n");
    EXPECT_EQ(ctl({"ras", "NO_SUCH_CODE", "5"}), "rc=0\n");

    if (sp::test::underEmulator())
        return; // the host's ipmitool speaks the host's record layout
    setenv("IPMI_DUMMY_SOCK", root_.path(ipmistack::dummySocketPath(5)).c_str(), 1);
    std::string out;
    EXPECT_EQ(sp::test::runProgram({"/usr/bin/ipmitool", "-I", "dummy", "sel", "list"}, &out), 0) << out;
    unsetenv("IPMI_DUMMY_SOCK");
    EXPECT_NE(out.find(" abc |"), std::string::npos) << out;
    EXPECT_NE(out.find("#0x40"), std::string::npos) << out;
}


// On the chassis data as shipped: `ipmimain-ctl ras` with a code of the power
// rule registers it under its own error code and asks for its node's
// power-off.
class ShippedHostProcess : public HostProcess {
protected:
    bool shippedData() const override { return true; }
};

TEST_F(ShippedHostProcess, PowerRuleCodesAskForTheNodePowerOff)
{
    start();
    for (const char* ras : {"BOB_POW0143", "BOB_COL0023", "BOB_POL0114-0", "BOB_POL0114-1", "BOB_POL0118-0",
                            "BOB_POL0118-1", "BOB_PSW0402-0", "BOB_PSW0402-1"}) {
        SCOPED_TRACE(ras);
        g_BMCInfo[5].PowerState = 1;
        g_BMCInfo[6].PowerState = 1;
        const int sels = selCount(5);
        EXPECT_EQ(ctl({"ras", ras, "5"}), "rc=0\n");
        EXPECT_EQ(g_BMCInfo[5].PowerState, 0) << "node 4 powered off";
        EXPECT_EQ(g_BMCInfo[6].PowerState, 1) << "its partner is not";
        ASSERT_EQ(selCount(5), sels + 1);
        const SELEventRecord_T last = lastSel(5);
        splog_error_log rec;
        ASSERT_TRUE(readBack(5, last.ID, rec));
        errCode want{};
        ASSERT_EQ(ErrCodeConvTable::getInstance().convRASCodeToErrCode(ras, &want), 0);
        EXPECT_EQ(rec.error_info.code.detect_module, want.detect_module);
        EXPECT_EQ(rec.error_info.code.module_id, want.module_id);
        EXPECT_EQ(rec.error_info.code.fault_code, want.fault_code);
    }
}

// The log file system full while errors are registered (a file system of
// its own size on /logs, mounted in this test's mount namespace, filled to
// the last byte): every registration answers, its SEL record has its
// folder, the folder is marked incomplete with no record or inventory cut
// short in it, the error-log check answers -254 for it (never 0), and the
// failed writes name their paths in the trace. Once space returns and the
// host process starts again, SEL records and folders still match one to
// one, and a new error is filed whole.
TEST_F(ShippedHostProcess, FullLogFileSystemLeavesNoFolderThatCountsAsComplete)
{
    prepare();
    sp::test::SmallFileSystem logs(root_.path("/logs"), "16m");
    if (!logs.ok())
        GTEST_SKIP() << logs.why();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(logs.fill());
    constexpr int kInst = 17;
    const std::string node = "/logs/Node16";
    const auto checkOf = [&](uint16_t id) {
        char hex[8];
        snprintf(hex, sizeof hex, "0x%x", id);
        std::string check;
        for (int i = 0; i < 600 && (check = ctl({"call", "zqlib_checkerrorlog", "17", hex})) == "rc=2\n"; ++i)
            sp::platform::clock::sleepMs(50);
        return entryResult(check);
    };
    const auto folderOf = [&](uint16_t id) {
        char name[16];
        snprintf(name, sizeof name, "/ID%04x", id);
        return node + name;
    };
    std::vector<uint16_t> full;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("registration " + std::to_string(i) + " on the full file system");
        const int sels = selCount(kInst);
        const std::string rc = ctl({"ras", "BOB_PSU0101-0", "17"});
        ASSERT_EQ(selCount(kInst), sels + 1) << rc;
        const uint16_t id = lastSel(kInst).ID;
        full.push_back(id);
        // The registration says it failed, or its folder says so.
        EXPECT_TRUE(rc != "rc=0\n" || root_.exists(folderOf(id) + "/" SPLOG_FOLDER_INCOMPLETE)) << rc;
        if (root_.exists(folderOf(id))) {
            EXPECT_EQ(checkOf(id), SPLOG_ERR_FILE_IO);
            for (const char* f : {"error", "frueinfo.txt"}) {
                struct stat st {};
                const bool there = stat(root_.path(folderOf(id) + "/" + f).c_str(), &st) == 0;
                EXPECT_TRUE(!there || (st.st_size > 0 && (std::string(f) != "error" ||
                                                          st.st_size == static_cast<off_t>(sizeof(splog_error_log)))))
                    << f << " " << st.st_size;
            }
        }
    }
    // The failed record writes named their files.
    size_t named = 0;
    std::string shown;
    for (const auto& r : sp::trace::readAllRecords()) {
        named += r.id == 0x2060008 && r.text().rfind(folderOf(full[0]) + "/error: ", 0) == 0 ? 1 : 0;
        if (r.level == SP_TRACE_LEVEL_ERROR && r.text().find("/logs/") != std::string::npos)
            shown += sp::trace::formatRecord(r) + "\n";
    }
    EXPECT_EQ(named, 1u) << shown;

    // Space back, and the host process started again.
    logs.drain();
    killNow();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    const std::string rc = ctl({"ras", "BOB_PSU0101-0", "17"});
    EXPECT_EQ(rc, "rc=0\n");
    const uint16_t fresh = lastSel(kInst).ID;
    EXPECT_EQ(checkOf(fresh), SPLOG_OK);
    splog_error_log rec;
    EXPECT_TRUE(readBack(kInst, fresh, rec));
    for (uint16_t id : full) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(root_.exists(folderOf(id) + "/" SPLOG_FOLDER_INCOMPLETE));
        EXPECT_EQ(checkOf(id), SPLOG_ERR_FILE_IO);
    }
    // One SEL record to one folder.
    int folders = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root_.path(node), ec))
        folders += e.path().filename().string().rfind("ID", 0) == 0 ? 1 : 0;
    EXPECT_EQ(folders, selCount(kInst));
    std::cout << "[ full fs  ] " << full.size() << " registrations on the full file system, " << selCount(kInst)
              << " SEL records, " << folders << " error folders after the restart" << std::endl;
}

// What an error folder holds, looked at file by file: whole when it has its
// error record, no archive half-written, nothing in progress, every linked
// kind's archive or skip marker, the environment archives its code's mask
// names (TST_ENV: both all-node archives), and every archive a whole zip.
std::string folderLacks(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string lacks;
    if (fs::file_size(dir / "error", ec) != sizeof(splog_error_log) || ec) {
        // What the folder holds instead, to tell how it came to be.
        std::string held;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            std::error_code sizeEc;
            const auto size = fs::file_size(e.path(), sizeEc);
            held += " " + e.path().filename().string() + "(" + (sizeEc ? std::string("?") : std::to_string(size)) + ")";
        }
        return "no error record;" + held;
    }
    splog_error_log rec{};
    {
        std::ifstream in(dir / "error", std::ios::binary);
        in.read(reinterpret_cast<char*>(&rec), sizeof rec);
    }
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string f = e.path().filename().string();
        if (f.size() > 5 && f.compare(f.size() - 5, 5, ".part") == 0)
            lacks += " half-written " + f;
        if (f.rfind(".in_progress", 0) == 0)
            lacks += " in progress";
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".zip") == 0) {
            std::ifstream z(e.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(z)), {});
            if (bytes.size() < 22 || bytes.compare(bytes.size() - 22, 4, "PK\x05\x06") != 0)
                lacks += " cut archive " + f;
        }
    }
    for (const char* kind : {"sp_trace_snap", "configuration", "sensorlist"})
        if (!fs::exists(dir / (std::string(kind) + ".zip"), ec) && !fs::exists(dir / (std::string(kind) + "_skip"), ec))
            lacks += std::string(" ") + kind;
    if (rec.error_info.code.module_id == 0x08)  // TST_ENV, mask 0x5
        for (const char* env : {"cmu_electrical.zip", "cmu_environment.zip"})
            if (!fs::exists(dir / env, ec))
                lacks += std::string(" ") + env;
    return lacks;
}

// The host process killed again and again while it registers errors (a
// fixed number of kills, at random moments drawn from a fixed seed; the
// first one while a log-save thread is held up, so at least one folder is
// surely left half-made; the bursts mix errors whose folders get all-node
// environment archives): after the next start, every error folder is whole
// or marked incomplete (its record lost with the killed process), the
// error-log check says so (0 for every whole folder, -254 for every marked
// one), and every SEL record of the instance has its folder.
TEST_F(HostProcess, KilledWhileRegisteringLeavesEveryFolderWholeOrMarkedAndOnePerSelRecord)
{
    // A kill can land inside the tree lock area's robust mutex; only the
    // kernel's robust futex list recovers that, which the target's user-mode
    // emulator does not implement: every later start would wait on it.
    if (sp::test::underEmulator())
        GTEST_SKIP() << "robust mutexes are not recovered under this emulator";
    constexpr int kKills = 24;
    std::mt19937 rnd(81u);
    int registered = 0;
    for (int k = 0; k < kKills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        start();
        if (k == 0) {
            // The configuration saver waits for this set: the first error's
            // archive cannot be finished before the kill.
            int set = -1;
            ASSERT_EQ(splog_semaphore_get(SPLOG_SEMKEY_CONFIGURATION, &set), 0);
            ASSERT_EQ(splog_semaphore_lock(set, 0, 0), 0);
            EXPECT_EQ(ctl({"ras", "TST_NODE_ERR", "5"}), "rc=0\n");
            killNow();
            continue;
        }
        std::atomic<bool> stop{false};
        std::atomic<int> stored{0};
        std::thread burst([&] {
            static const char* const kCodes[] = {"TST_ENV", "TST_NODE_ERR", "TST_ENV", "TST_W2"};
            for (int i = k; !stop && ctl({"ras", kCodes[i % 4], "5"}) == "rc=0\n"; ++i)
                ++stored;
        });
        // Let the burst start, then kill at a random moment inside it.
        for (int i = 0; i < 600 && stored == 0; ++i)
            sp::platform::clock::sleepMs(10);
        const struct timespec at = {0, static_cast<long>(std::uniform_int_distribution<int>(0, 60)(rnd)) * 1000000L};
        nanosleep(&at, nullptr);
        killNow();
        stop = true;
        burst.join();
        EXPECT_GT(stored, 0);
        registered += stored;
    }
    start();
    int folders = 0, incomplete = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root_.path("/logs/Node4"), ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("ID", 0) != 0)
            continue;
        ++folders;
        const std::string check = ctl({"call", "zqlib_checkerrorlog", "5", "0x" + name.substr(2)});
        if (std::filesystem::exists(e.path() / SPLOG_FOLDER_INCOMPLETE)) {
            ++incomplete;
            EXPECT_FALSE(std::filesystem::exists(e.path() / "error")) << name;
            EXPECT_EQ(entryResult(check), SPLOG_ERR_FILE_IO) << name;
            continue;
        }
        const std::string lacks = folderLacks(e.path());
        EXPECT_EQ(lacks, "") << name;
        EXPECT_EQ(check, lacks.empty() ? "rc=0\n" : "rc=2\n") << name << ":" << lacks;
    }
    // One SEL record to one folder.
    int withoutFolder = 0;
    const int sels = selCount(5);
    uint16_t id = 0, next = 0;
    SELEventRecord_T r;
    while (id != 0xFFFF && ipmistack_sel_get(5, id, &r, &next) == 0) {
        char name[16];
        snprintf(name, sizeof name, "/ID%04x", r.ID);
        if (!root_.exists(std::string("/logs/Node4") + name)) {
            ++withoutFolder;
            ADD_FAILURE() << "SEL record " << r.ID << " has no folder";
        }
        id = next;
    }
    EXPECT_EQ(sels, folders);
    EXPECT_GE(folders, kKills / 2) << registered << " registrations answered";
    std::cout << "[ kills    ] " << kKills << " kills, " << registered << " registrations answered, " << sels
              << " SEL records, " << folders << " error folders after the restart (" << incomplete
              << " marked incomplete), " << withoutFolder << " SEL records without a folder" << std::endl;
}

} // namespace
