/*
 * Checks the error log folder test, the archive entry points with their semaphore slots, and the
 * zip writers, all beneath a temporary root. Archives are read back through libarchive, so a
 * writer is judged by what an ordinary reader gets from its output, and two of the tests use the
 * general writer's archive of the same files as the reference. The functions under test take
 * system paths such as /var/tmp/err.zip; root_.path() gives the real path that stat, chmod and the
 * reader need. The fixture makes the two-slot semaphore set before each test and removes it
 * afterwards.
 */
#include "log/eventlog/SplogFile.h"
#include "log/eventlog/SplogPaths.h"
#include "log/eventlog/SplogZip.h"

#include "platform/RootPath.h"
#include "testsupport/TempRoot.h"
#include "testsupport/TestRoot.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern "C" {
// BMCInst counts from 1 while the folders count from 0: instance 3 with log 0x1a means
// /logs/Node2/ID001a. Instances outside 1 to 17 answer SPLOG_ERR_BAD_ARG. The result is 0 for a
// complete folder, 2 for one not complete yet, otherwise an error code.
int zqlib_checkerrorlog(int BMCInst, int logId);
int zqlib_geterrorlog(int BMCInst, int logId, const char* output);
// After a single call these tell which set and which slot that call used. Concurrent calls share
// them, so the threaded test asks the kernel for the slot values instead.
extern int sem_id;
extern uint16_t sem_num;
extern uint32_t exe_flg;
}

namespace {

// What a reader takes from each entry of a zip, in the archive's order.
struct ReadEntry {
    std::string data;
    time_t mtime = 0;
    unsigned mode = 0;
    int64_t uid = -1;
    int64_t gid = -1;
    // The entry's name is not part of the comparison; callers compare it separately. The mode
    // includes the file type bits, so a folder never equals a regular file here.
    bool operator==(const ReadEntry& o) const
    {
        return data == o.data && mtime == o.mtime && mode == o.mode && uid == o.uid && gid == o.gid;
    }
};

// Gives a vector, not a map, so that the order of entries and any repeated name stay visible. An
// archive that can't be opened gives an empty result, which the callers' checks on size or count
// then catch.
std::vector<std::pair<std::string, ReadEntry>> readZipEntries(const std::string& path)
{
    std::vector<std::pair<std::string, ReadEntry>> out;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, path.c_str(), 10240) != ARCHIVE_OK) {
        archive_read_free(a);
        return out;
    }
    archive_entry* e;
    // The entry belongs to the reader and is reused for the next header, so its fields and name
    // are copied out on each round. Any status other than ARCHIVE_OK ends the loop, the normal end
    // of the archive included.
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        ReadEntry r;
        char buf[4096];
        la_ssize_t n;
        // Zero is the end of the entry and a negative value an error; both stop the loop and keep
        // the bytes got so far.
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
            r.data.append(buf, static_cast<size_t>(n));
        r.mtime = archive_entry_mtime(e);
        r.mode = archive_entry_mode(e);
        r.uid = archive_entry_uid(e);
        r.gid = archive_entry_gid(e);
        out.emplace_back(archive_entry_pathname(e), r);
    }
    archive_read_free(a);
    return out;
}

// Reads a zip back: entry name -> contents.
std::map<std::string, std::string> readZip(const std::string& path)
{
    std::map<std::string, std::string> out;
    // Drops times, modes and owners. If a name occurs twice, the later entry's contents win.
    for (auto& [name, entry] : readZipEntries(path))
        out[name] = entry.data;
    return out;
}

// Takes a real path, unlike root_.exists(), which is given a system path. A relative name is
// looked up in the working directory, and any failure of stat counts as absent.
bool fileExists(const char* p)
{
    struct stat st;
    return stat(p, &st) == 0;
}

// Each of the two semaphores in the set stands for one archive that may run at a time: it reads 1
// while its slot is free. Tests pass set_ to semctl and to the lock calls to see or occupy slots.
class ErrorLogArchive : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(splog_semaphore_create(SPLOG_SEMKEY_ARCHIVE, &set_, 2), 0);
        // The archives are written here, and a writer does not make a missing output folder: the
        // test with /no/such/folder expects -1.
        ASSERT_TRUE(sp::platform::makeDirs(root_.path("/var/tmp"), 0700));
    }
    // System V semaphore sets outlive the process that made them, so without this the set would
    // stay in the kernel after the run.
    void TearDown() override { splog_semaphore_remove(set_); }
    int set_ = -1;
};

// Complete when each linked log is there or skipped; never when the
// folder's own record is cut short or the folder is marked incomplete
// (those answer -254 even with every log there), and not yet while it is
// being made.
TEST_F(ErrorLogArchive, FolderIsCompleteWhenEachLogIsThereOrSkipped)
{
    // The folder's own record must have exactly this size: 100 bytes of it, no bytes, or one byte
    // more all answer SPLOG_ERR_FILE_IO in the rows below.
    const std::string whole(sizeof(splog_error_log), '\0');
    const std::vector<std::pair<std::string, std::string>> allLogs = {
        {"sp_trace_snap.zip", ""}, {"configuration_skip", ""}, {"sensorlist.zip", ""}};
    // Adds the full set of linked logs to a row's own files, so that the row's result depends only
    // on the error record and the folder marks.
    const auto with = [&](std::vector<std::pair<std::string, std::string>> more) {
        more.insert(more.end(), allLogs.begin(), allLogs.end());
        return more;
    };
    // The first four rows have no error record and are decided by the linked logs alone: a trace
    // and a configuration without a sensor list give 2. In the last row the record is empty, yet
    // the answer is 2 and not an error, because the in-progress mark takes precedence over the
    // short record.
    struct Case {
        int inst;
        int id;
        std::vector<std::pair<std::string, std::string>> files;
        int result;
    } cases[] = {
        {1, 0x1a, {{"configuration_skip", ""}, {"sp_trace_snap.zip", ""}, {"sensorlist.zip", ""}}, 0},
        {1, 0x1a, {{"sp_trace_snap.zip", ""}, {"configuration.zip", ""}}, 2},
        {17, 0x1234, {{"sp_trace_snap_skip", ""}, {"configuration_skip", ""}, {"sensorlist_skip", ""}}, 0},
        {17, 0x1234, {}, 2},
        {5, 0x20, with({{"error", whole}}), 0},
        {5, 0x20, with({{"error", ""}}), SPLOG_ERR_FILE_IO},
        {5, 0x20, with({{"error", whole.substr(0, 100)}}), SPLOG_ERR_FILE_IO},
        {5, 0x20, with({{"error", whole + "x"}}), SPLOG_ERR_FILE_IO},
        {5, 0x20, with({{"error", whole}, {SPLOG_FOLDER_INCOMPLETE, ""}}), SPLOG_ERR_FILE_IO},
        {5, 0x20, with({{SPLOG_FOLDER_INCOMPLETE, ""}}), SPLOG_ERR_FILE_IO},
        {5, 0x20, with({{"error", ""}, {SPLOG_FOLDER_IN_PROGRESS, "12345678"}}), 2},
    };
    for (const auto& c : cases) {
        // Instance 17 with id 0x1234 becomes /logs/Node16/ID1234, and instance 5 with id 0x20
        // becomes /logs/Node4/ID0020.
        const std::string folder = sp::splog::format("/logs/Node%d/ID%04x", c.inst - 1, c.id);
        // Several rows use the same folder, so it is emptied first; otherwise a mark or record
        // from an earlier row would decide the next one.
        sp::test::removeTree(root_.path(folder));
        ASSERT_TRUE(sp::platform::makeDirs(root_.path(folder), 0700));
        std::string held;
        for (const auto& f : c.files) {
            root_.writeFile(folder + "/" + f.first, f.second);
            // Lists each file with its size, so that a failure message shows what the folder held.
            held += " " + f.first + "(" + std::to_string(f.second.size()) + ")";
        }
        EXPECT_EQ(zqlib_checkerrorlog(c.inst, c.id), c.result) << folder << held;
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
    // Entry names are the system path without its leading slash; the temporary root does not
    // appear in them.
    ASSERT_EQ(entries.count("logs/Node2/ID001a/error"), 1u);
    EXPECT_EQ(entries.at("logs/Node2/ID001a/error"), std::string(128, 'E'));
    EXPECT_EQ(entries.at("logs/Node2/ID001a/sub/detail"), "detail text");
    // Subfolders get an entry of their own, whose name ends in a slash.
    EXPECT_EQ(entries.count("logs/Node2/ID001a/sub/"), 1u);
    struct stat st;
    ASSERT_EQ(stat(root_.path("/var/tmp/err.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(exe_flg & 0x2);
    EXPECT_EQ(sem_id, set_);
    // The slot is free again after a success, and the same check below covers a call that fails
    // because the folder does not exist.
    EXPECT_EQ(semctl(set_, 0, GETVAL), 1);

    EXPECT_EQ(zqlib_geterrorlog(3, 0x1b, "/var/tmp/none.zip"), SPLOG_ERR_NOT_FOUND);
    EXPECT_EQ(semctl(set_, 0, GETVAL), 1);
    EXPECT_EQ(zqlib_geterrorlog(3, 0x1a, nullptr), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(zqlib_geterrorlog(18, 0x1a, "/var/tmp/x.zip"), SPLOG_ERR_BAD_ARG);
}

// A file of written bytes and zeros after them zips to an archive that any
// reader takes back whole (the reader checks the CRC), owner-only; the
// zeros' coded form is small.
TEST_F(ErrorLogArchive, ZeroTailedFileReadsBackWhole)
{
    std::string written;
    // The multiplier makes the numbers jump about, so neighbouring records differ: i = 1 gives
    // 7919, and i = 127 gives 1005713 % 1000003 = 5710. The text must reach 200000 bytes, the
    // largest used value below.
    for (int i = 0; written.size() < 200000; ++i)
        written += "record " + std::to_string(i * 7919 % 1000003) + ";";
    // The first used bytes come from the text and the rest, up to size, must read back as zeros.
    // The rows cover no data, no tail, ends on multiples of 65536 and ends off them, such as 3 *
    // 65536 + 17 = 196625.
    struct Case {
        uint64_t used;
        uint64_t size;
    } cases[] = {
        {0, 0},           {0, 65536},          {0, 0x800000},      {100, 0x800000},
        {65536, 131072},  {200000, 200000},    {200000, 0x800000}, {1, 65537},
        {12345, 0x10000 * 3 + 17},
    };
    for (const auto& c : cases) {
        const std::string name = "/var/tmp/dump_" + std::to_string(c.used) + "_" + std::to_string(c.size);
        std::string why;
        // Only the used bytes are handed over; the zeros exist just as a count. The name is merely
        // the entry's name, and no file is made under it here.
        ASSERT_EQ(sp::splog::zipZeroTailed("/var/tmp/z.zip", name, written.data(), c.used, c.size, 1700000000, 0600,
                                           &why),
                  0)
            << why;
        const auto entries = readZip(root_.path("/var/tmp/z.zip"));
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_EQ(entries.count(name.substr(1)), 1u) << "named without the leading '/'";
        const std::string& back = entries.at(name.substr(1));
        ASSERT_EQ(back.size(), c.size);
        EXPECT_EQ(back.compare(0, c.used, written, 0, c.used), 0);
        EXPECT_EQ(back.find_first_not_of('\0', c.used), std::string::npos);
        struct stat st;
        ASSERT_EQ(stat(root_.path("/var/tmp/z.zip").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Allows the written bytes uncompressed, plus 1 byte for each 500 of the full size, plus
        // 1024. For 100 bytes used of 0x800000 that is 100 + 16777 + 1024 = 17901.
        EXPECT_LT(static_cast<uint64_t>(st.st_size), c.used + c.size / 500 + 1024);
        // The .part name must be gone once the archive stands under its final name.
        EXPECT_FALSE(fileExists(root_.path("/var/tmp/z.zip.part").c_str()));
    }
    std::string why;
    // More bytes used than the file's size is refused with a reason, and no output is left.
    EXPECT_EQ(sp::splog::zipZeroTailed("/var/tmp/z2.zip", "/var/tmp/x", written.data(), 10, 5, 0, 0600, &why), -1);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(fileExists(root_.path("/var/tmp/z2.zip").c_str()));
    EXPECT_EQ(sp::splog::zipZeroTailed("/no/such/folder/z.zip", "/var/tmp/x", written.data(), 10, 10, 0, 0600, &why),
              -1);
}

// The databases' archive codes their blocks of zeros once, and reads back
// as the general writer's archive of the same files does: the same entries
// in the same order with the same bytes, modification times, modes and
// owners, whatever the blocks of zeros (first, between records, last, a
// file's end inside a block). A folder among the paths is archived as ever.
TEST_F(ErrorLogArchive, DatabaseFilesReadBackAsTheGeneralArchiveOfThem)
{
    constexpr size_t k = 64 * 1024;
    std::string records;
    for (int i = 0; records.size() < 3 * k; ++i)
        records += "key" + std::to_string(i) + "=value " + std::to_string(i * 7919 % 1000003) + ";";
    // Builds a file of zeros and lays pieces over it: each pair is an offset and a length, and the
    // piece is the first n bytes of records. Offset plus length must stay within size, or the
    // image would grow.
    const auto image = [&](std::vector<std::pair<size_t, size_t>> parts, size_t size) {
        std::string img(size, '\0');
        for (auto [at, n] : parts)
            img.replace(at, n, records, 0, n);
        return img;
    };
    // In current.db data fills blocks 0 and 1 and 5 bytes of block 2, blocks 3 and 4 are zeros,
    // block 5 starts with 10 bytes, and the very last byte is data, so the zeros before it do not
    // reach the file's end. zeros.db ends 17 bytes into its fourth block, and setup.db is shorter
    // than one block.
    struct Case {
        const char* path;
        std::string bytes;
        unsigned mode;
        time_t mtime;
    } cases[] = {
        {"/conf/sp/db/fru.db", image({{0, 300}}, 786432), 0600, 1700000001},
        {"/var/nvrdisk/current/db/current.db", image({{0, 2 * k + 5}, {5 * k, 10}, {48 * k - 1, 1}}, 48 * k),
         0640, 1700000000},
        {"/conf/sp/db/setup.db", image({{100, 400}}, 32768), 0600, 1699999999},
        {"/conf/sp/db/zeros.db", std::string(3 * k + 17, '\0'), 0600, 1600000000},
        {"/conf/sp/db/empty.db", "", 0600, 1600000002},
        {"/conf/sp/db/full.db", records.substr(0, 2 * k + 3), 0644, 1600000003},
    };
    std::vector<std::string> paths;
    uint64_t records_total = 0;
    for (const Case& c : cases) {
        root_.writeFile(c.path, c.bytes);
        ASSERT_EQ(chmod(root_.path(c.path).c_str(), c.mode), 0);
        const timespec times[2] = {{c.mtime, 0}, {c.mtime, 0}};
        // Set after the contents are written, since writing would move the modification time.
        ASSERT_EQ(utimensat(AT_FDCWD, root_.path(c.path).c_str(), times, 0), 0);
        // Another owner where this test may give one (it runs as root in
        // its namespace): what a reader makes of the owner is the same too.
        if (geteuid() == 0 && c.mode == 0640) {
            ASSERT_EQ(chown(root_.path(c.path).c_str(), sp::test::kOtherUser, sp::test::kOtherUser), 0);
        }
        paths.push_back(c.path);
        // Counts only the bytes that are not zero; the size limit further down is built on this
        // sum.
        records_total += c.bytes.size() - std::count(c.bytes.begin(), c.bytes.end(), '\0');
    }
    std::string why;
    // The general writer's archive of the same paths is the reference for order, contents and
    // metadata.
    ASSERT_EQ(sp::splog::zipPaths("/var/tmp/general.zip", paths, &why), 0) << why;
    ASSERT_EQ(sp::splog::zipFilesWithZeroBlocks("/var/tmp/db.zip", paths, &why), 0) << why;
    const auto general = readZipEntries(root_.path("/var/tmp/general.zip"));
    const auto db = readZipEntries(root_.path("/var/tmp/db.zip"));
    ASSERT_EQ(db.size(), std::size(cases));
    ASSERT_EQ(general.size(), db.size());
    for (size_t i = 0; i < db.size(); ++i) {
        EXPECT_EQ(db[i].first, std::string(cases[i].path).substr(1));
        EXPECT_EQ(db[i].first, general[i].first);
        EXPECT_EQ(db[i].second.data.size(), cases[i].bytes.size()) << db[i].first;
        EXPECT_TRUE(db[i].second.data == cases[i].bytes) << db[i].first;
        EXPECT_EQ(db[i].second.mtime, cases[i].mtime) << db[i].first;
        // The mask removes the file type bits, as the table holds permissions only. The whole mode
        // is compared with the reference in the next check.
        EXPECT_EQ(db[i].second.mode & 07777, cases[i].mode) << db[i].first;
        EXPECT_TRUE(db[i].second == general[i].second)
            << db[i].first << ": owner " << db[i].second.uid << ":" << db[i].second.gid << " against "
            << general[i].second.uid << ":" << general[i].second.gid << ", mtime " << db[i].second.mtime
            << " against " << general[i].second.mtime << ", mode " << std::oct << db[i].second.mode << " against "
            << general[i].second.mode;
    }
    struct stat st;
    ASSERT_EQ(stat(root_.path("/var/tmp/db.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_LT(static_cast<uint64_t>(st.st_size), records_total + 16 * 1024) << "the zeros' coded form is small";
    EXPECT_FALSE(fileExists(root_.path("/var/tmp/db.zip.part").c_str()));

    // A folder among them: the general writer's archive, whole.
    root_.writeFile("/conf/sp/db/sub/x.db", "x");
    paths.push_back("/conf/sp/db/sub");
    ASSERT_EQ(sp::splog::zipFilesWithZeroBlocks("/var/tmp/mixed.zip", paths, &why), 0) << why;
    const auto mixed = readZipEntries(root_.path("/var/tmp/mixed.zip"));
    // Two entries more than before: the folder itself and the one file in it.
    ASSERT_EQ(mixed.size(), db.size() + 2);
    EXPECT_EQ(mixed.back().first, "conf/sp/db/sub/x.db");
    // A file that is not there fails the archive and leaves none.
    paths.back() = "/conf/sp/db/gone.db";
    // The missing path has replaced the folder at the end of the list, so the files ahead of it
    // are good ones; still no partial archive may remain.
    EXPECT_EQ(sp::splog::zipFilesWithZeroBlocks("/var/tmp/gone.zip", paths, &why), -1);
    EXPECT_NE(why.find("gone.db"), std::string::npos) << why;
    EXPECT_FALSE(fileExists(root_.path("/var/tmp/gone.zip").c_str()));
}

// The archive made from items (a folder, bytes made in memory, files read
// where they are, one of them missing) reads back as the general writer's
// archive of the same folder and files on disk: names, contents, times and
// modes; the folder is a folder entry.
TEST_F(ErrorLogArchive, ItemsReadBackAsTheGeneralArchiveOfTheSameTree)
{
    std::string big;
    for (int i = 0; big.size() < 200 * 1024; ++i)
        big += "line " + std::to_string(i * 7919 % 100003) + " of the ring\n";
    // Files marked inMemory are written to disk as well, because the general writer needs the
    // whole tree. Their items carry the bytes, time and mode directly, while the others name a
    // source and take these from the file.
    struct File {
        const char* path;
        std::string bytes;
        unsigned mode;
        time_t mtime;
        bool inMemory;
    } files[] = {
        {"/var/tmp/list/a.txt", "sensor 1 ok\nsensor 2 ok\n", 0600, 1700000000, true},
        {"/var/tmp/list/b.txt", "", 0600, 1700000000, true},
        {"/var/tmp/list/c_ring", big, 0640, 1700000005, false},
        {"/var/tmp/list/d_ring", std::string(7712, '\0') + "x", 0600, 1700000006, false},
    };
    const time_t folderTime = 1700000009;
    // The order matters for the indexes used later: 0 is the folder, 1 and 2 are the items from
    // memory, 3 is c_ring and 4 is d_ring. The archive's entries have the same indexes.
    std::vector<sp::splog::ZipItem> items(1);
    items[0].kind = sp::splog::ZipItem::Folder;
    items[0].name = "/var/tmp/list";
    items[0].mtime = folderTime;
    items[0].mode = 0700;
    for (const File& f : files) {
        root_.writeFile(f.path, f.bytes);
        ASSERT_EQ(chmod(root_.path(f.path).c_str(), f.mode), 0);
        const timespec times[2] = {{f.mtime, 0}, {f.mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, root_.path(f.path).c_str(), times, 0), 0);
        sp::splog::ZipItem item;
        item.name = f.path;
        if (f.inMemory) {
            item.kind = sp::splog::ZipItem::Bytes;
            item.bytes = f.bytes;
            item.mtime = f.mtime;
            item.mode = f.mode;
        } else {
            item.kind = sp::splog::ZipItem::File;
            item.source = f.path;
        }
        items.push_back(item);
    }
    // A source that does not exist is left out without failing the archive, so five entries come
    // from six items. A source that exists but can't be read is an error, as checked further down.
    sp::splog::ZipItem gone;
    gone.kind = sp::splog::ZipItem::File;
    gone.name = "/var/tmp/list/e_ring";
    gone.source = "/var/tmp/no/such/ring";
    items.push_back(gone);
    ASSERT_EQ(chmod(root_.path("/var/tmp/list").c_str(), 0700), 0);
    const timespec times[2] = {{folderTime, 0}, {folderTime, 0}};
    // Must come after the files are made, because each new file in the folder changes the folder's
    // own modification time.
    ASSERT_EQ(utimensat(AT_FDCWD, root_.path("/var/tmp/list").c_str(), times, 0), 0);

    std::string why;
    ASSERT_EQ(sp::splog::zipItems("/var/tmp/items.zip", items, &why), 0) << why;
    ASSERT_EQ(sp::splog::zipPaths("/var/tmp/general.zip", {"/var/tmp/list"}, &why), 0) << why;
    const auto made = readZipEntries(root_.path("/var/tmp/items.zip"));
    const auto general = readZipEntries(root_.path("/var/tmp/general.zip"));
    ASSERT_EQ(made.size(), std::size(files) + 1);
    ASSERT_EQ(general.size(), made.size());
    EXPECT_EQ(made[0].first, "var/tmp/list/");
    EXPECT_TRUE(S_ISDIR(made[0].second.mode)) << std::oct << made[0].second.mode;
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].first, general[i].first);
        EXPECT_EQ(made[i].second.data.size(), general[i].second.data.size()) << made[i].first;
        EXPECT_TRUE(made[i].second.data == general[i].second.data) << made[i].first;
        EXPECT_EQ(made[i].second.mtime, general[i].second.mtime) << made[i].first;
        EXPECT_EQ(made[i].second.mode, general[i].second.mode) << made[i].first << std::oct << " "
                                                                << made[i].second.mode;
    }
    struct stat st;
    ASSERT_EQ(stat(root_.path("/var/tmp/items.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_LT(static_cast<uint64_t>(st.st_size), big.size() / 2) << "entries are deflated";
    EXPECT_FALSE(fileExists(root_.path("/var/tmp/items.zip.part").c_str()));
    // A source that cannot be read fails the archive and leaves none.
    ASSERT_EQ(chmod(root_.path("/var/tmp/list/c_ring").c_str(), 0), 0);
    // Root can read a file whatever its mode, so the failure can only be brought about as another
    // user.
    if (geteuid() != 0) {
        EXPECT_EQ(sp::splog::zipItems("/var/tmp/bad.zip", items, &why), -1);
        EXPECT_NE(why.find("c_ring"), std::string::npos) << why;
        EXPECT_FALSE(fileExists(root_.path("/var/tmp/bad.zip").c_str()));
    }
    // A ring whose bytes change between two archives (same size, same
    // time) is read anew: the second archive has its new bytes.
    ASSERT_EQ(chmod(root_.path("/var/tmp/list/c_ring").c_str(), 0640), 0);
    std::string changed = big;
    // Picks a letter that differs from the one already there, so the contents change while the
    // size stays the same.
    changed[1000] = changed[1000] == 'x' ? 'y' : 'x';
    std::string smallChanged = files[3].bytes;
    smallChanged[10] = 'z';
    root_.writeFile("/var/tmp/list/c_ring", changed);
    root_.writeFile("/var/tmp/list/d_ring", smallChanged);
    for (const char* p : {"/var/tmp/list/c_ring", "/var/tmp/list/d_ring"}) {
        const timespec t[2] = {{1700000005, 0}, {1700000005, 0}};
        // Puts c_ring back to the time it had for the first archive, so neither size nor time
        // tells of the change; only reading the bytes again does.
        ASSERT_EQ(utimensat(AT_FDCWD, root_.path(p).c_str(), t, 0), 0);
    }
    ASSERT_EQ(sp::splog::zipItems("/var/tmp/again.zip", items, &why), 0) << why;
    const auto again = readZipEntries(root_.path("/var/tmp/again.zip"));
    ASSERT_EQ(again.size(), made.size());
    EXPECT_TRUE(again[3].second.data == changed);
    EXPECT_TRUE(again[4].second.data == smallChanged);
    // The item from memory is unchanged, so its entry must be the same as in the first archive.
    EXPECT_TRUE(again[1].second.data == made[1].second.data);

    items[3].source = "/var/tmp/list";   // a folder given as a file: its folder entry
    ASSERT_EQ(sp::splog::zipItems("/var/tmp/dir.zip", items, &why), 0) << why;
    const auto dir = readZipEntries(root_.path("/var/tmp/dir.zip"));
    ASSERT_EQ(dir.size(), made.size());
    // The entry keeps the item's name with a slash added, and the count is unchanged: the folder's
    // contents are not brought in.
    EXPECT_EQ(dir[3].first, "var/tmp/list/c_ring/");
    EXPECT_TRUE(S_ISDIR(dir[3].second.mode));
}

TEST_F(ErrorLogArchive, HostileOutputPathStaysAFileName)
{
    root_.writeFile("/logs/Node0/ID0001/error", "e");
    // The spaces, $( ), ; and > must reach the file system as plain characters of the name. A
    // shell would have created pwned in the working directory, which is why the last two checks
    // use relative names without the root.
    const std::string hostile = "/var/tmp/out.zip $(touch pwned); touch pwned2 > x #";
    ASSERT_EQ(zqlib_geterrorlog(1, 1, hostile.c_str()), 0);
    EXPECT_EQ(readZip(root_.path(hostile)).count("logs/Node0/ID0001/error"), 1u);
    EXPECT_FALSE(fileExists("pwned"));
    EXPECT_FALSE(fileExists("pwned2"));
}

TEST_F(ErrorLogArchive, TwoSlotsAdmitTwoCallersAndAThirdIsRefused)
{
    root_.writeFile("/logs/Node0/ID0001/error", "e");
    // Takes slot 0 by hand, so the next call has to find slot 1, which sem_num then shows.
    ASSERT_EQ(splog_semaphore_lock(set_, IPC_NOWAIT, 0), 0); // one archive running
    EXPECT_EQ(zqlib_geterrorlog(1, 1, "/var/tmp/a.zip"), 0);  // the second slot
    EXPECT_EQ(sem_num, 1);
    // Succeeds only because the call before it gave slot 1 back; IPC_NOWAIT makes a slot still
    // held an error instead of a wait.
    ASSERT_EQ(splog_semaphore_lock(set_, IPC_NOWAIT, 1), 0); // both running
    // With both slots taken the call is refused rather than queued, and it creates no output file.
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
    // 1 means that nothing unexpected happened; only a wrong result code overwrites it. Each
    // thread writes just its own element, so no lock is needed.
    std::vector<int> results(8, 1);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const int rc = zqlib_geterrorlog(1, 1, sp::splog::format("/var/tmp/c%d.zip", t).c_str());
                // Eight threads share two slots, so refusals are expected and do not count as
                // errors.
                if (rc != 0 && rc != SPLOG_ERR_SYSTEM)
                    results[t] = rc;
            }
        });
    for (auto& th : threads)
        th.join();
    for (int r : results)
        EXPECT_EQ(r, 1);
    // A slot released twice would read 2 here and one never released 0; either would change how
    // many archives may run at once.
    EXPECT_EQ(semctl(set_, 0, GETVAL), 1);
    EXPECT_EQ(semctl(set_, 1, GETVAL), 1);
}

} // namespace
