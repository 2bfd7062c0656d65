#include "log/eventlog/SplogFile.h"

#include "platform/RootPath.h"
#include "testsupport/TempRoot.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

extern "C" {
int zqlib_checkerrorlog(int BMCInst, int logId);
int zqlib_geterrorlog(int BMCInst, int logId, const char* output);
extern int sem_id;
extern uint16_t sem_num;
extern uint32_t exe_flg;
}

namespace {

// Reads a zip back: entry name -> contents.
std::map<std::string, std::string> readZip(const std::string& path)
{
    std::map<std::string, std::string> out;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, path.c_str(), 10240) != ARCHIVE_OK) {
        archive_read_free(a);
        return out;
    }
    archive_entry* e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        std::string data;
        char buf[4096];
        la_ssize_t n;
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
            data.append(buf, static_cast<size_t>(n));
        out[archive_entry_pathname(e)] = data;
    }
    archive_read_free(a);
    return out;
}

bool fileExists(const char* p)
{
    struct stat st;
    return stat(p, &st) == 0;
}

class ErrorLogArchive : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(splog_semaphore_create(SPLOG_SEMKEY_ARCHIVE, &set_, 2), 0);
        ASSERT_TRUE(sp::platform::makeDirs(root_.path("/var/tmp"), 0700));
    }
    void TearDown() override { splog_semaphore_remove(set_); }
    int set_ = -1;
};

TEST_F(ErrorLogArchive, FolderIsCompleteWhenEachLogIsThereOrSkipped)
{
    struct Case {
        int inst;
        int id;
        std::vector<std::string> files;
        int result;
    } cases[] = {
        {1, 0x1a, {"configuration_skip", "sp_trace_snap.zip", "sensorlist.zip"}, 0},
        {1, 0x1a, {"sp_trace_snap.zip", "configuration.zip"}, 2},
        {17, 0x1234, {"sp_trace_snap_skip", "configuration_skip", "sensorlist_skip"}, 0},
        {17, 0x1234, {}, 2},
    };
    for (const auto& c : cases) {
        const std::string folder = sp::splog::format("/logs/Node%d/ID%04x", c.inst - 1, c.id);
        sp::test::removeTree(root_.path(folder));
        ASSERT_TRUE(sp::platform::makeDirs(root_.path(folder), 0700));
        for (const auto& f : c.files)
            root_.writeFile(folder + "/" + f, "");
        EXPECT_EQ(zqlib_checkerrorlog(c.inst, c.id), c.result) << folder;
    }
    EXPECT_EQ(zqlib_checkerrorlog(1, 0x99), SPLOG_ERR_NOT_FOUND);
    EXPECT_EQ(zqlib_checkerrorlog(0, 0x1a), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(zqlib_checkerrorlog(18, 0x1a), SPLOG_ERR_BAD_ARG);
}

TEST_F(ErrorLogArchive, ArchiveHoldsTheFolderUnderItsSystemPath)
{
    root_.writeFile("/logs/Node2/ID001a/error", std::string(128, 'E'));
    root_.writeFile("/logs/Node2/ID001a/sub/detail", "detail text");
    ASSERT_EQ(zqlib_geterrorlog(3, 0x1a, "/var/tmp/err.zip"), 0);
    const auto entries = readZip(root_.path("/var/tmp/err.zip"));
    ASSERT_EQ(entries.count("logs/Node2/ID001a/error"), 1u);
    EXPECT_EQ(entries.at("logs/Node2/ID001a/error"), std::string(128, 'E'));
    EXPECT_EQ(entries.at("logs/Node2/ID001a/sub/detail"), "detail text");
    EXPECT_EQ(entries.count("logs/Node2/ID001a/sub/"), 1u);
    struct stat st;
    ASSERT_EQ(stat(root_.path("/var/tmp/err.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(exe_flg & 0x2);
    EXPECT_EQ(sem_id, set_);
    EXPECT_EQ(semctl(set_, 0, GETVAL), 1);

    EXPECT_EQ(zqlib_geterrorlog(3, 0x1b, "/var/tmp/none.zip"), SPLOG_ERR_NOT_FOUND);
    EXPECT_EQ(semctl(set_, 0, GETVAL), 1);
    EXPECT_EQ(zqlib_geterrorlog(3, 0x1a, nullptr), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(zqlib_geterrorlog(18, 0x1a, "/var/tmp/x.zip"), SPLOG_ERR_BAD_ARG);
}

TEST_F(ErrorLogArchive, HostileOutputPathStaysAFileName)
{
    root_.writeFile("/logs/Node0/ID0001/error", "e");
    const std::string hostile = "/var/tmp/out.zip $(touch pwned); touch pwned2 > x #";
    ASSERT_EQ(zqlib_geterrorlog(1, 1, hostile.c_str()), 0);
    EXPECT_EQ(readZip(root_.path(hostile)).count("logs/Node0/ID0001/error"), 1u);
    EXPECT_FALSE(fileExists("pwned"));
    EXPECT_FALSE(fileExists("pwned2"));
}

TEST_F(ErrorLogArchive, TwoSlotsAdmitTwoCallersAndAThirdIsRefused)
{
    root_.writeFile("/logs/Node0/ID0001/error", "e");
    ASSERT_EQ(splog_semaphore_lock(set_, IPC_NOWAIT, 0), 0); // one archive running
    EXPECT_EQ(zqlib_geterrorlog(1, 1, "/var/tmp/a.zip"), 0);  // the second slot
    EXPECT_EQ(sem_num, 1);
    ASSERT_EQ(splog_semaphore_lock(set_, IPC_NOWAIT, 1), 0); // both running
    EXPECT_EQ(zqlib_geterrorlog(1, 1, "/var/tmp/b.zip"), SPLOG_ERR_SYSTEM);
    EXPECT_FALSE(root_.exists("/var/tmp/b.zip"));
    splog_semaphore_unlock(set_, 0);
    splog_semaphore_unlock(set_, 1);
}

// Each call gives back the slot it took, whatever other threads do to the
// shared globals meanwhile: after concurrent archives both slots are free
// exactly once.
TEST_F(ErrorLogArchive, ConcurrentCallersReleaseTheirOwnSlots)
{
    root_.writeFile("/logs/Node0/ID0001/error", std::string(20000, 'x'));
    std::vector<std::thread> threads;
    std::vector<int> results(8, 1);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const int rc = zqlib_geterrorlog(1, 1, sp::splog::format("/var/tmp/c%d.zip", t).c_str());
                if (rc != 0 && rc != SPLOG_ERR_SYSTEM)
                    results[t] = rc;
            }
        });
    for (auto& th : threads)
        th.join();
    for (int r : results)
        EXPECT_EQ(r, 1);
    EXPECT_EQ(semctl(set_, 0, GETVAL), 1);
    EXPECT_EQ(semctl(set_, 1, GETVAL), 1);
}

} // namespace
