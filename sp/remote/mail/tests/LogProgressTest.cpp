// Communication log (writers, rotation, clean-up) and the progress records
// (files, locks, percentage), each on a fresh temporary root.

#include "remote/mail/MailInternal.h"

#include "MailTestSupport.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const char kLogDir[] = "/var/opt/QZKPzumc/log";

// The log file is found through this process's own pid. TearDown closes the log even when an
// ASSERT leaves a test early, so the next test starts with nothing open.
class CommLog : public sp::test::RootedTest {
protected:
    std::string logPath() { return ZUM_log_path(getpid()); }
    std::string logText() { return mailtest::readFile(logPath()); }
    void TearDown() override { ZUM_log_finalize(); }
};

// Matches on the start of the name only, so rotated generations such as a name ending in ".log1"
// are counted too, while other.log is not.
int countPrefixed(const std::string& dir)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().rfind("zusmtp", 0) == 0) {
            ++n;
        }
    }
    return n;
}

} // namespace

TEST_F(CommLog, WritersFormatTheirLines)
{
    EXPECT_EQ(3, ZUM_comlog(3, "before init"));   // nothing open: returns the level
    ASSERT_EQ(0, ZUM_log_init());
    ZUM_comlog(1, "plain line");
    ZUM_comlog_auth(1, "AUTH PLAIN c2VjcmV0");
    // Set directly before the call, because the writer takes the number from errno and a library
    // call in between could change it.
    errno = 13;
    ZUM_comlog_eno(1, "with errno");
    ZUM_comlog_printf(1, "%s", std::string(200, 'x').c_str());
    ZUM_comlog_printf_nolimit(1, "%s", std::string(200, 'y').c_str());
    ZUM_comlog_nodate(1, "no date");
    ZUM_log_finalize();
    EXPECT_EQ(1, ZUM_comlog(1, "after finalize"));

    std::string t = logText();
    EXPECT_NE(std::string::npos, t.find(" plain line\n"));
    EXPECT_NE(std::string::npos, t.find(" ******\n"));
    EXPECT_EQ(std::string::npos, t.find("c2VjcmV0"));
    EXPECT_NE(std::string::npos, t.find(" with errno errno=13\n"));
    // The limited writer cuts 200 characters to 128: a run of 128 followed by the newline must be
    // there, and a run of 129 must not.
    EXPECT_NE(std::string::npos, t.find(" " + std::string(128, 'x') + "\n"));
    EXPECT_EQ(std::string::npos, t.find(std::string(129, 'x')));
    EXPECT_NE(std::string::npos, t.find(std::string(200, 'y') + "\n"));
    // The newline before the text shows that it starts its line, with no date in front.
    EXPECT_NE(std::string::npos, t.find("\nno date\n"));
    EXPECT_EQ(std::string::npos, t.find("before init"));
    EXPECT_EQ(std::string::npos, t.find("after finalize"));
    // Date prefix "YYYY/MM/DD hh:mm:ss ".
    ASSERT_GE(t.size(), 20u);
    EXPECT_EQ('/', t[4]);
    EXPECT_EQ(' ', t[19]);
}

TEST_F(CommLog, RotatesAboveTheSizeLimit)
{
    const std::string dir = root_.path(kLogDir);
    fs::create_directories(dir);
    // 19979 bytes: appended to.
    mailtest::writeFile(logPath(), std::string(19979, 'a'));
    ASSERT_EQ(0, ZUM_log_init());
    ZUM_comlog(1, "next");
    ZUM_log_finalize();
    // Growth past 19979 shows that the line was appended; together with the second half this pins
    // the limit between 19979 and 19980 bytes.
    EXPECT_GT(fs::file_size(logPath()), 19979u);
    EXPECT_FALSE(fs::exists(logPath() + "1"));

    // 19980 bytes: becomes generation 1, a new file starts; older
    // generations shift up.
    mailtest::writeFile(logPath(), std::string(19980, 'b'));
    mailtest::writeFile(logPath() + "1", "gen1");
    ASSERT_EQ(0, ZUM_log_init());
    ZUM_comlog(1, "fresh");
    ZUM_log_finalize();
    EXPECT_EQ(19980u, fs::file_size(logPath() + "1"));
    // The older generation has to move from 1 to 2 before the full log takes over the name ending
    // in 1, or its content would be lost.
    EXPECT_EQ("gen1", mailtest::readFile(logPath() + "2"));
    EXPECT_EQ(std::string::npos, logText().find('b'));
}

TEST_F(CommLog, KeepsTheNewestFilesOnly)
{
    const std::string dir = root_.path(kLogDir);
    fs::create_directories(dir);
    // Modification times lie in the past and one second apart, which gives the files a definite
    // age order: i = 0 is the oldest, i = 24 the newest.
    time_t base = time(nullptr) - 1000;
    for (int i = 0; i < 25; ++i) {
        std::string p = dir + "/zusmtp9" + std::to_string(i) + ".log";
        mailtest::writeFile(p, "x");
        struct utimbuf ut = {base + i, base + i};
        utime(p.c_str(), &ut);
    }
    mailtest::writeFile(dir + "/other.log", "kept");
    ASSERT_EQ(0, ZUM_log_init());   // own file missing: 19 old stay, then the new one
    ZUM_log_finalize();
    EXPECT_EQ(20, countPrefixed(dir));
    EXPECT_TRUE(fs::exists(dir + "/zusmtp924.log"));
    // The 19 newest of the 25 are i = 6 to 24, so i = 5 is the newest file that has to go.
    EXPECT_FALSE(fs::exists(dir + "/zusmtp95.log"));
    EXPECT_TRUE(fs::exists(dir + "/other.log"));

    // Appending to an existing own file keeps 20 in all.
    for (int i = 0; i < 5; ++i) {
        mailtest::writeFile(dir + "/zusmtp8" + std::to_string(i) + ".log", "x");
    }
    ASSERT_EQ(0, ZUM_log_init());
    ZUM_log_finalize();
    EXPECT_EQ(20, countPrefixed(dir));
    EXPECT_TRUE(fs::exists(logPath()));
}

// ---------------------------------------------------------------------------

namespace {

// Ten steps with their percentages. The stretch from DataCmd (20) to DataEnd (90) is filled in
// proportion to the bytes sent, which is where the 70 in the tests comes from.
const char kDef[] =
    "' mail progress weights\n"
    "Start = 0\n"
    "POPCert = 5\n"
    "SMTPConnect = 10\n"
    "EHLOCmd = 12\n"
    "AuthCert = 14\n"
    "MailCmd = 16\n"
    "RcptCmd = 18\n"
    "DataCmd = 20\n"
    "DataEnd = 90\n"
    "QuitCmd = 100\n";

// Every test starts with a valid definition file in the fresh root and may replace it. TearDown
// ends the recording, so state held by the process does not reach the next test.
class Progress : public sp::test::RootedTest {
protected:
    void SetUp() override { root_.writeFile("/opt/QZKPzumc/def/zum_progress.def", kDef); }
    void TearDown() override { ZUM_end_progress(); }

    // Builds what a recording process would leave behind, a lock file and the raw bytes of the
    // struct, so the reader can be tested for any pid without starting a recording.
    void writeRecord(int pid, const ZumProgressRecord& r)
    {
        root_.writeFile("/var/opt/QZKPzumc/data/progress." + std::to_string(pid) + ".lock", "");
        root_.writeFile("/var/opt/QZKPzumc/data/progress." + std::to_string(pid),
                        std::string(reinterpret_cast<const char*>(&r), sizeof(r)));
    }
};

ZumProgressRecord rec(uint32_t frags, uint32_t cur, uint32_t total, uint32_t sent, const char* step)
{
    ZumProgressRecord r{};
    r.fragments = frags;
    r.current = cur;
    r.total = total;
    r.sent = sent;
    snprintf(r.step, sizeof(r.step), "%s", step);
    return r;
}

} // namespace

TEST_F(Progress, PercentageFromRecordAndWeights)
{
    // Fragments share the 100 percent equally. The second of two at QuitCmd gives (200 + 100 -
    // 100) / 2 = 100, and the first row's 155 / 2 is cut to 77.
    struct Case {
        ZumProgressRecord r;
        int percent;
    } cases[] = {
        {rec(2, 2, 1000, 500, "DataCmd"), 77},   // (200 + 20 - 100 + 70*500/1000) / 2
        {rec(2, 2, 1000, 500, "QuitCmd"), 100},
        {rec(1, 1, 0, 0, "Start"), 0},
        {rec(1, 1, 0, 0, "NoSuchStep"), 0},
        {rec(0, 1, 0, 0, "QuitCmd"), 0},          // no fragment count: nothing to divide by
        {rec(3, 0, 0, 0, "SMTPConnect"), 0},      // no fragment number yet
        {rec(1, 1, 100, 500, "DataCmd"), 90},     // sent beyond the total counts as the total
    };
    int pid = 4242;
    for (const auto& c : cases) {
        writeRecord(pid, c.r);
        EXPECT_EQ(c.percent, ZUM_get_progress(pid)) << c.r.step << " " << c.r.fragments;
    }
    EXPECT_EQ(0, ZUM_get_progress(999999));   // no files: empty record
    // A short record cannot be read.
    root_.writeFile("/var/opt/QZKPzumc/data/progress.4242", "short");
    // A record that is present but too short is an error, unlike the missing record above, which
    // counts as 0 percent.
    EXPECT_EQ(-1, ZUM_get_progress(pid));
}

TEST_F(Progress, DefinitionFileLimits)
{
    std::string twelve = kDef;
    // Two more entries bring the ten steps to twelve, and the reader must then refuse the whole
    // file although QuitCmd itself is still defined.
    twelve += "Extra = 100\nMore = 100\n";
    root_.writeFile("/opt/QZKPzumc/def/zum_progress.def", twelve);
    writeRecord(7, rec(1, 1, 0, 0, "QuitCmd"));
    EXPECT_EQ(-1, ZUM_get_progress(7));
    fs::remove(root_.path("/opt/QZKPzumc/def/zum_progress.def"));
    EXPECT_EQ(-1, ZUM_get_progress(7));
}

TEST_F(Progress, StartWriteEndDelete)
{
    int pid = getpid();
    // A second argument of 2 is refused and must leave no recording active, which the next two
    // checks confirm.
    EXPECT_EQ(-1, ZUM_start_progress(pid, 2));
    EXPECT_EQ(0, ZUM_write_progress());   // not recording: nothing to do
    EXPECT_FALSE(root_.exists("/var/opt/QZKPzumc/data/progress." + std::to_string(pid)));

    ASSERT_EQ(0, ZUM_start_progress(pid, 1));
    std::string data = "/var/opt/QZKPzumc/data/progress." + std::to_string(pid);
    struct stat st;
    ASSERT_EQ(0, stat(root_.path(data).c_str(), &st));
    EXPECT_EQ(40, st.st_size);
    // Creating a file under a common umask such as 022 would yield 0644, so this checks that the
    // record stays writable for other users too.
    EXPECT_EQ(0666u, st.st_mode & 0777);
    ZumProgressRecord& r = ZUM_progress_record();
    r.fragments = 1;
    r.current = 1;
    ZUM_progress_step("SMTPConnect");

    // Another process reads it under the lock (where fork works; the
    // reading itself is checked below in any case).
    std::string why;
    if (mailtest::processesUsable(&why)) {
        pid_t child = fork();
        if (child == 0) {
            int got = ZUM_get_progress(pid);
            // The exit status carries the result to the parent: 0 for the expected 10, 100 for an
            // error, otherwise 1 to 50, so a wrong value of 12 shows as 13. _exit skips the
            // parent's clean-up code, which must not run twice.
            _exit(got == 10 ? 0 : (got < 0 ? 100 : 1 + got % 50));
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(0, WEXITSTATUS(status));
    }
    EXPECT_EQ(10, ZUM_get_progress(pid));
    ZUM_end_progress(5);
    EXPECT_EQ(10, ZUM_get_progress(pid));   // the last record stays readable
    EXPECT_EQ(0, ZUM_delete_progress(pid));
    EXPECT_FALSE(root_.exists(data));
    EXPECT_FALSE(root_.exists(data + ".lock"));
    EXPECT_EQ(0, ZUM_delete_progress(pid));   // nothing left: still 0
}

TEST_F(Progress, DataPhaseSyncsAreBounded)
{
    ASSERT_EQ(0, ZUM_start_progress(getpid(), 1));
    ZumProgressRecord& r = ZUM_progress_record();
    r.fragments = 1;
    r.current = 1;
    ZUM_progress_step("DataCmd");
    r.total = 10 * 1024 * 1024;
    // Taken after the step change, so that only the syncs of the data phase are counted.
    unsigned long before = ZUM_progress_sync_count();
    // 10485760 bytes in steps of 54 make 194181 calls, so nearly all of them must return without a
    // sync to stay within the bound below.
    for (uint32_t sent = 0; sent < r.total; sent += 54) {
        r.sent = sent;
        ZUM_write_progress_data();
    }
    // The loop stops at 10485720, 40 bytes short. Without this last write the record would give 20
    // + 69 = 89 percent instead of 90.
    r.sent = r.total;
    ZUM_write_progress_data();
    unsigned long syncs = ZUM_progress_sync_count() - before;
    EXPECT_LE(syncs, 258u);
    EXPECT_GE(syncs, 200u);
    EXPECT_EQ(90, ZUM_get_progress(getpid()));
}
