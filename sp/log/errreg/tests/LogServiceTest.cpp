// The log service: node folders and head files, the collection windows,
// the log-save threads' archives, the save entries, the sensor list and the
// trace dump.

#include "ErrRegTestSupport.h"
#include "testsupport/TestRoot.h"

#include "ipmistack/Sdr.h"
#include "log/eventlog/SplogPaths.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "sptrace/sptrace.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

using namespace errreg_test;
namespace fs = std::filesystem;

extern "C" int zqlib_checkerrorlog(int BMCInst, int logId);

namespace {

class LogService : public Fixture {
protected:
    // Entry names and sizes of a zip under the root.
    std::map<std::string, int64_t> zipEntries(const std::string& systemPath)
    {
        std::map<std::string, int64_t> out;
        archive* a = archive_read_new();
        archive_read_support_format_zip(a);
        if (archive_read_open_filename(a, root_.path(systemPath).c_str(), 65536) == ARCHIVE_OK) {
            archive_entry* e;
            while (archive_read_next_header(a, &e) == ARCHIVE_OK)
                out[archive_entry_pathname(e)] = archive_entry_size(e);
        }
        archive_read_free(a);
        return out;
    }
    // The bytes of one entry of a zip under the root (the reader checks its
    // CRC); empty when it is not there or does not read back whole.
    std::string zipEntryBytes(const std::string& systemPath, const std::string& name)
    {
        std::string out;
        archive* a = archive_read_new();
        archive_read_support_format_zip(a);
        if (archive_read_open_filename(a, root_.path(systemPath).c_str(), 65536) == ARCHIVE_OK) {
            archive_entry* e;
            while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
                if (archive_entry_pathname(e) != name)
                    continue;
                char buf[65536];
                la_ssize_t n;
                while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
                    out.append(buf, static_cast<size_t>(n));
                if (n < 0)
                    out.clear();
                break;
            }
        }
        archive_read_free(a);
        return out;
    }
    splog_head head(int node, const char* name)
    {
        splog_head h{};
        const std::string s = root_.readFile("/logs/Node" + std::to_string(node) + "/" + name);
        memcpy(&h, s.data(), std::min(s.size(), sizeof h));
        return h;
    }
    void installVersionScript()
    {
        const std::string src = sp::test::sourceDir() + "/data/usr/local/bin/sptrace_bmcfw_version_get.sh";
        ASSERT_TRUE(sp::platform::makeDirs(root_.path("/usr/local/bin")));
        fs::copy_file(src, root_.path("/usr/local/bin/sptrace_bmcfw_version_get.sh"));
    }
};

std::string headName(const splog_file& row, int node)
{
    std::string p = row.head_path;
    p.replace(p.find("%d"), 2, std::to_string(node));
    return p;
}

TEST_F(LogService, StartPreparesEveryNodeFolder)
{
    // Node0 consistent, Node1 damaged, Node5 missing, TMP leftovers.
    for (int n = 0; n < 17; ++n)
        EXPECT_TRUE(root_.exists("/logs/Node" + std::to_string(n) + "/error")) << n;
    root_.writeFile("/logs/Node0/TMP00042/x", "left over");
    root_.writeFile("/logs/Node0/ID0001/error", std::string(128, 'e'));
    root_.writeFile("/logs/Node1/error", "short");
    fs::remove_all(root_.path("/logs/Node5"));
    // Sets left from an earlier run are reset.
    int semid = semget(SPLOG_SEMKEY_NODE + 3, 0, 0);
    ASSERT_GE(semid, 0);
    semctl(semid, 0, SETVAL, 0);

    ASSERT_EQ(zqpdklib_log_start(), 0);
    EXPECT_FALSE(root_.exists("/logs/Node0/TMP00042"));
    EXPECT_TRUE(root_.exists("/logs/Node0/ID0001/error")) << "consistent node kept";
    for (int n : {1, 5}) {
        for (const auto& row : splog_file_info) {
            struct stat st;
            ASSERT_EQ(stat(root_.path(headName(row, n)).c_str(), &st), 0) << headName(row, n);
            EXPECT_EQ(st.st_size, row.head_size);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
    semid = semget(SPLOG_SEMKEY_NODE + 3, 0, 0);
    EXPECT_EQ(semctl(semid, 0, GETVAL), 1);
    semid = semget(SPLOG_SEMKEY_ARCHIVE, 0, 0);
    EXPECT_EQ(semctl(semid, 1, GETVAL), 1);

    // Without /logs nothing is made, and the start still succeeds.
    fs::remove_all(root_.path("/logs"));
    EXPECT_EQ(zqpdklib_log_start(), 0);
    EXPECT_FALSE(root_.exists("/logs"));
}

// At start no save is under way: every error folder a dead process left is
// made whole or marked incomplete. Archives half-written go; a folder left
// in progress gets the environment archives its mask names; a folder
// without its whole error record keeps its SEL record's name, loses the cut
// record and is marked incomplete, with a trace naming it and its SEL
// record; each linked kind without archive or marker gets its marker; and
// the error-log check then answers 0 for every whole folder and -254 for
// every incomplete one. What is not an error folder is left as it is.
TEST_F(LogService, StartMakesEveryErrorFolderADeadProcessLeftWholeOrMarksItIncomplete)
{
    const char* kinds[] = {"sp_trace_snap", "configuration", "sensorlist"};
    const std::string rec(sizeof(splog_error_log), '\0');
    const unsigned long long envMask = 0x5;  // both all-node environment archives
    const std::string inProgress(reinterpret_cast<const char*>(&envMask), sizeof envMask);
    struct Case {
        const char* folder;
        std::vector<std::pair<std::string, std::string>> has;  // files in the folder before the start
        std::vector<std::string> marked;  // kinds that get a skip marker
        bool lost;  // marked incomplete
        std::vector<std::string> made;  // files the start makes
    } cases[] = {
        {"/logs/Node4/ID0010", {{"error", rec}, {"frueinfo.txt", ""}}, {"sp_trace_snap", "configuration", "sensorlist"}, false, {}},
        {"/logs/Node4/ID0011", {{"error", rec}, {"configuration.zip", ""}}, {"sp_trace_snap", "sensorlist"}, false, {}},
        {"/logs/Node4/ID0012", {{"error", rec}, {"sp_trace_snap.zip", ""}, {"configuration_skip", ""}}, {"sensorlist"}, false, {}},
        {"/logs/Node16/ID0fff", {{"error", rec}}, {"sp_trace_snap", "configuration", "sensorlist"}, false, {}},
        {"/logs/Node4/ID0013", {{"error", rec}, {"sp_trace_snap.zip", ""}, {"configuration.zip", ""}, {"sensorlist.zip", ""}}, {}, false, {}},
        // A save killed while it wrote its archive.
        {"/logs/Node4/ID0014", {{"error", rec}, {"sensorlist.zip.part", ""}, {"sp_trace_snap.zip", ""}}, {"configuration", "sensorlist"}, false, {}},
        // Killed before the record was stored.
        {"/logs/Node4/ID0015", {{"frueinfo.txt", ""}, {SPLOG_FOLDER_IN_PROGRESS, inProgress}}, {}, true, {}},
        {"/logs/Node4/ID0016", {{"cmu_electrical.zip.part", ""}}, {}, true, {}},
        // Killed after the record's file was made, before the record was
        // written into it (or with only part of it written).
        {"/logs/Node4/ID0018", {{"error", ""}, {"frueinfo.txt", ""}, {SPLOG_FOLDER_IN_PROGRESS, inProgress}}, {}, true, {}},
        {"/logs/Node4/ID0019", {{"error", rec.substr(0, 64)}, {"sp_trace_snap.zip", ""}}, {}, true, {}},
        // Killed while it wrote the record (made empty, then written), its
        // archives already there.
        {"/logs/Node4/ID0020", {{"error", ""}, {"sp_trace_snap.zip", ""}, {"configuration.zip", ""}, {"sensorlist.zip", ""}}, {}, true, {}},
        {"/logs/Node4/ID0021", {{"error", rec.substr(0, rec.size() / 2)}, {"configuration_skip", ""}}, {}, true, {}},
        // Killed in its own steps, an environment archive half-written.
        {"/logs/Node4/ID0017", {{"error", rec}, {SPLOG_FOLDER_IN_PROGRESS, inProgress}, {"cmu_electrical.zip.part", ""}},
         {"sp_trace_snap", "configuration", "sensorlist"}, false, {"cmu_electrical.zip", "cmu_environment.zip", "frueinfo.txt"}},
        {"/logs/Node4/notes", {{"x", ""}}, {}, false, {}},
    };
    // The SEL records of the folders that lose their record (0x16 is gone
    // from the SEL).
    for (int id : {0x15, 0x18, 0x19, 0x20, 0x21}) {
        ASSERT_EQ(ipmistack_sel_set_next_id(5, static_cast<uint16_t>(id)), 0);
        SELEventRecord_T r{};
        r.Type = 2;
        r.SensorNum = static_cast<uint8_t>(id);
        AddSELRes_T res{};
        AddSELEntry(reinterpret_cast<uint8_t*>(&r), 16, reinterpret_cast<uint8_t*>(&res), 5);
        ASSERT_EQ(res.RecID, id);
    }
    for (const Case& c : cases) {
        ASSERT_TRUE(sp::platform::makeDirs(root_.path(c.folder), 0700));
        for (const auto& f : c.has)
            root_.writeFile(std::string(c.folder) + "/" + f.first, f.second);
    }
    ASSERT_EQ(zqpdklib_log_start(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string name = fs::path(c.folder).filename().string();
        const int inst = std::stoi(fs::path(c.folder).parent_path().filename().string().substr(4)) + 1;
        if (c.lost) {
            EXPECT_TRUE(root_.exists(std::string(c.folder) + "/" SPLOG_FOLDER_INCOMPLETE));
            EXPECT_FALSE(root_.exists(std::string(c.folder) + "/" SPLOG_FOLDER_IN_PROGRESS));
            EXPECT_FALSE(root_.exists(std::string(c.folder) + "/error")) << "a cut record stays";
            EXPECT_EQ(zqlib_checkerrorlog(inst, std::stoi(name.substr(2), nullptr, 16)), SPLOG_ERR_FILE_IO);
            const std::string held = name == "ID0016" ? "not in the SEL (sensor 0x00" : "kept (sensor 0x" + name.substr(4);
            size_t traced = 0;
            for (const auto& r : sp::trace::readAllRecords())
                if (r.id == 0x60010009 && r.text() == root_.path(c.folder) + ": error record lost; SEL record 0x" +
                                                          name.substr(2) + " " + held + ", time 0)")
                    ++traced;
            EXPECT_EQ(traced, 1u) << held;
            continue;
        }
        for (const char* k : kinds) {
            const bool want = std::find(c.marked.begin(), c.marked.end(), k) != c.marked.end() ||
                              std::find_if(c.has.begin(), c.has.end(), [&](const auto& f) {
                                  return f.first == std::string(k) + "_skip";
                              }) != c.has.end();
            EXPECT_EQ(root_.exists(std::string(c.folder) + "/" + k + "_skip"), want) << k;
        }
        for (const auto& f : c.has) {
            const bool leftover = f.first == SPLOG_FOLDER_IN_PROGRESS ||
                                  (f.first.size() > 5 && f.first.compare(f.first.size() - 5, 5, ".part") == 0);
            EXPECT_EQ(root_.exists(std::string(c.folder) + "/" + f.first), !leftover) << f.first;
        }
        for (const auto& f : c.made)
            EXPECT_TRUE(root_.exists(std::string(c.folder) + "/" + f)) << f;
        if (name.rfind("ID", 0) == 0) {
            EXPECT_EQ(zqlib_checkerrorlog(inst, std::stoi(name.substr(2), nullptr, 16)), SPLOG_OK);
        }
    }
    // While a folder is being made, or one of its archives written, the
    // check waits.
    const std::string f = "/logs/Node4/ID0013";
    root_.writeFile(f + "/" + SPLOG_FOLDER_IN_PROGRESS, inProgress);
    EXPECT_EQ(zqlib_checkerrorlog(5, 0x13), 2);
    fs::remove(root_.path(f + "/" + SPLOG_FOLDER_IN_PROGRESS));
    root_.writeFile(f + "/cmu_environment.zip.part", "");
    EXPECT_EQ(zqlib_checkerrorlog(5, 0x13), 2);
    fs::remove(root_.path(f + "/cmu_environment.zip.part"));
    EXPECT_EQ(zqlib_checkerrorlog(5, 0x13), SPLOG_OK);
}

// A registration cut between its SEL record and its folder (killed, or the
// folder could not be made) leaves its note: the next start makes the
// folder of every SEL record added since the note that a registration
// wrote (event data 2 0xFF) and that has none, marked incomplete and
// traced; records from before the note, records of other writers and
// records that have their folder are left as they are, and the note goes.
TEST_F(LogService, StartMakesTheFolderOfASelRecordLeftWithoutOne)
{
    struct Rec {
        uint16_t id;
        uint8_t data2;
        bool folderBefore;
        bool folderAfter;
    } recs[] = {
        {0x2f, 0xFF, false, false},  // before the note
        {0x30, 0xFF, false, true},   // the cut registration's
        {0x31, 0xFF, true, true},    // one that got its folder
        {0x32, 0x00, false, false},  // not a registration's
        {0x33, 0xFF, false, true},   // another cut one
    };
    ASSERT_EQ(ipmistack_sel_set_next_id(5, 0x2f), 0);
    for (const Rec& r : recs) {
        SELEventRecord_T e{};
        e.Type = 2;
        e.EvtData2 = r.data2;
        AddSELRes_T res{};
        AddSELEntry(reinterpret_cast<uint8_t*>(&e), 16, reinterpret_cast<uint8_t*>(&res), 5);
        ASSERT_EQ(res.RecID, r.id);
        char folder[32];
        snprintf(folder, sizeof folder, "/logs/Node4/ID%04x", r.id);
        if (r.folderBefore)
            root_.writeFile(std::string(folder) + "/error", std::string(sizeof(splog_error_log), '\0'));
    }
    root_.writeFile("/logs/Node4/.sel_pending_0030_1234", "");
    ASSERT_EQ(zqpdklib_log_start(), 0);
    EXPECT_FALSE(root_.exists("/logs/Node4/.sel_pending_0030_1234"));
    const auto traces = sp::trace::readAllRecords();
    for (const Rec& r : recs) {
        char folder[32];
        snprintf(folder, sizeof folder, "/logs/Node4/ID%04x", r.id);
        SCOPED_TRACE(folder);
        EXPECT_EQ(root_.exists(folder), r.folderAfter);
        const bool made = r.folderAfter && !r.folderBefore;
        EXPECT_EQ(root_.exists(std::string(folder) + "/" SPLOG_FOLDER_INCOMPLETE), made);
        if (r.folderAfter) {
            EXPECT_EQ(zqlib_checkerrorlog(5, r.id), made ? SPLOG_ERR_FILE_IO : SPLOG_OK);
        }
        char text[96];
        snprintf(text, sizeof text, ": made for SEL record 0x%04x, registered without its folder", r.id);
        size_t traced = 0;
        for (const auto& t : traces)
            traced += t.id == 0x60010009 && t.text() == root_.path(folder) + text ? 1 : 0;
        EXPECT_EQ(traced, made ? 1u : 0u);
    }
}

// A save that fails leaves the kind's marker: the folder is complete and
// says which log it lacks (here the configuration, whose databases are
// missing).
TEST_F(LogService, FailedSaveLeavesTheKindsMarker)
{
    installVersionScript();
    for (const char* db : {"/var/nvrdisk/current/db/current.db", "/conf/sp/db/setup.db", "/conf/sp/db/fru.db"})
        fs::remove(root_.path(db));
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    ASSERT_EQ(regist("TST_NODE_ERR", 2, &link), 0);
    ASSERT_TRUE(idle());
    const std::string f = folder(2, link.log_id);
    EXPECT_FALSE(root_.exists(f + "/configuration.zip"));
    EXPECT_TRUE(root_.exists(f + "/configuration_skip"));
    for (const char* kind : {"sp_trace_snap", "sensorlist"}) {
        EXPECT_TRUE(root_.exists(f + "/" + kind + ".zip")) << kind;
        EXPECT_FALSE(root_.exists(f + "/" + kind + "_skip")) << kind;
    }
    EXPECT_EQ(zqlib_checkerrorlog(2, link.log_id), SPLOG_OK);
}

// An error folder has one maker, the registration. A folder that went with
// its error while the log-save threads still had requests for it (here the
// node's logs re-initialised while the threads wait for their kinds' sets)
// is not made again by them: no folder without an error record, no archive
// and no head entry for it.
TEST_F(LogService, AFolderGoneWithItsErrorIsNeverMadeAgain)
{
    installVersionScript();
    for (const char* db : {"/var/nvrdisk/current/db/current.db", "/conf/sp/db/setup.db", "/conf/sp/db/fru.db"})
        root_.writeFile(db, db);
    std::vector<int> sets;
    for (int key : {SPLOG_SEMKEY_TRACE_SNAP, SPLOG_SEMKEY_CONFIGURATION, SPLOG_SEMKEY_SENSORLIST}) {
        int set = -1;
        ASSERT_EQ(splog_semaphore_get(key, &set), 0);
        ASSERT_EQ(splog_semaphore_lock(set, 0, 0), 0);
        sets.push_back(set);
    }
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    const int registered = regist("TST_NODE_ERR", 3, &link);
    const std::string f = folder(3, link.log_id);
    const bool made = root_.exists(f + "/error");
    const int reinit = zqpdklib_log_init(3);
    for (int set : sets)
        ASSERT_EQ(splog_semaphore_unlock(set, 0), 0);
    ASSERT_EQ(registered, 0);
    EXPECT_TRUE(made);
    EXPECT_EQ(reinit, 0);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(root_.exists(f)) << "made again by a log-save thread";
    EXPECT_EQ(zqlib_checkerrorlog(3, static_cast<int>(link.log_id)), SPLOG_ERR_NOT_FOUND);
    for (const char* name : {"sp_trace_snap", "configuration", "sensorlist"}) {
        EXPECT_EQ(head(2, name).state & SPLOG_STATE_WRITTEN, 0u) << name;
        EXPECT_EQ(head(2, name).next_slot, 0u) << name;
    }
}

// A process forked after the start inherits none of the save threads: its
// own start makes them, and what it registers is saved.
TEST_F(LogService, StartInAForkedChildMakesItsOwnSaveThreads)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer does not run threads started after a fork";
#endif
    if (sp::test::underEmulator())
        GTEST_SKIP() << "qemu-user cannot start threads in the forked child of a process with threads";
    installVersionScript();
    for (const char* db : {"/var/nvrdisk/current/db/current.db", "/conf/sp/db/setup.db", "/conf/sp/db/fru.db"})
        root_.writeFile(db, db);
    const pid_t child = fork();
    if (child == 0) {
        int rc = zqpdklib_log_start() == 0 ? 0 : 1;
        splog_linkup_info link;
        memset(&link, 0, sizeof link);
        if (rc == 0 && regist("TST_NODE_ERR", 3, &link) != 0)
            rc = 2;
        // Bounded: a child without save threads would wait here in vain.
        if (rc == 0 && !sp::splogipmi::linkExceptionsIdle(static_cast<uint64_t>(20000 * sp::platform::clock::timeScale())))
            rc = 3;
        if (rc == 0 && zqlib_checkerrorlog(3, link.log_id) != SPLOG_OK)
            rc = 4;
        _exit(rc);
    }
    ASSERT_GT(child, 0);
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "1 start, 2 registration, 3 saves never done, 4 folder incomplete";
    // The parent's threads still serve the parent.
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    ASSERT_EQ(regist("TST_W2", 3, &link), 0);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(root_.exists(folder(3, link.log_id) + "/configuration.zip"));
}

TEST_F(LogService, LogInitRecreatesOneNode)
{
    EXPECT_EQ(zqpdklib_log_init(0), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(zqpdklib_log_init(18), SPLOG_ERR_BAD_ARG);
    ASSERT_EQ(regist("TST_NODE_ERR", 17), 0);
    ASSERT_TRUE(idle());
    root_.writeFile("/logs/Node16/TMP00001/x", "");
    ASSERT_EQ(zqpdklib_log_init(17), 0);
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(root_.path("/logs/Node16"))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, static_cast<size_t>(SPLOG_FILE_TYPE_NUM)) << "only the head files";
    EXPECT_EQ(head(16, "error").next_slot, 0u);
    EXPECT_EQ(head(16, "error").head_size, 4128u);
}

TEST_F(LogService, TemporaryFolderRemoval)
{
    splog_linkup_info l;
    memset(&l, 0, sizeof l);
    l.BMCInst = 3;
    EXPECT_EQ(splog_remove_TNPFolder(&l), 0) << "log id 0: nothing to remove";
    l.log_id = 55;
    EXPECT_EQ(splog_remove_TNPFolder(&l), SPLOG_ERR_NOT_FOUND);
    root_.writeFile("/logs/Node2/TMP00055_1/x", "");
    l.num = 1;
    EXPECT_EQ(splog_remove_TNPFolder(&l), 0);
    EXPECT_FALSE(root_.exists("/logs/Node2/TMP00055_1"));
    l.BMCInst = 18;
    EXPECT_EQ(splog_remove_TNPFolder(&l), SPLOG_ERR_BAD_ARG);
}

// The windows of the three kinds: what one registration gets.
TEST_F(LogService, CollectionWindows)
{
    installVersionScript();
    for (const char* db : {"/var/nvrdisk/current/db/current.db", "/conf/sp/db/setup.db", "/conf/sp/db/fru.db"})
        root_.writeFile(db, db);
    struct Step {
        const char* ras;
        bool collected;
        bool waitWindow; // a minute passes first
    } steps[] = {
        {"TST_NODE_ERR", true, false}, // first code opens the window
        {"TST_W2", true, false},
        {"TST_NODE_ERR", false, false}, // already collected
        {"TST_W3", true, false},
        {"TST_W4", false, false}, // a fourth code
        {"TST_NEVER", false, false},
        {"TST_W4", true, true}, // the window has expired: a new one
        {"TST_NEVER", false, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.ras);
        if (s.waitWindow && sp::platform::clock::timeScale() < 1000) {
            setenv("SP_TIME_SCALE", "1000", 1);
            sp::platform::clock::reloadScale();
            sp::platform::clock::sleepMs(61000);
        }
        splog_linkup_info link;
        memset(&link, 0, sizeof link);
        ASSERT_EQ(regist(s.ras, 2, &link), 0);
        ASSERT_TRUE(idle());
        const std::string f = folder(2, link.log_id);
        for (const char* kind : {"sp_trace_snap", "configuration", "sensorlist"}) {
            EXPECT_EQ(root_.exists(f + "/" + kind + ".zip"), s.collected) << kind;
            EXPECT_EQ(root_.exists(f + "/" + kind + "_skip"), !s.collected) << kind;
        }
        EXPECT_EQ(root_.readFile(f + "/frueinfo.txt"), "CMU#0 present\n");
    }
    unsetenv("SP_TIME_SCALE");
    sp::platform::clock::reloadScale();
}

TEST_F(LogService, ArchivesHoldTheirFilesAndWrapAtTen)
{
    installVersionScript();
    root_.writeFile("/sp/etc/sp_version", "SPFW 02.34.56 test\n");
    root_.writeFile("/var/nvrdisk/current/db/current.db", "current");
    root_.writeFile("/conf/sp/db/setup.db", "setup");
    root_.writeFile("/conf/sp/db/fru.db", "fru");
    for (int i = 1; i <= 17; ++i)
        ASSERT_EQ(ipmistack::writeSdrFile(i), 0);

    splog_linkup_info first{};
    for (int i = 0; i < 12; ++i) {
        splog_linkup_info link;
        memset(&link, 0, sizeof link);
        link.BMCInst = 4;
        link.log_id = 0x100 + static_cast<uint32_t>(i);
        link.time.time.tv_sec = 1000 + i;
        if (i == 0)
            first = link;
        ASSERT_EQ(splog_make_IDfolder(&link, 0), 0) << "the registration makes the folder the archives go into";
        for (splog_type t : {0x80000u, 0x50000u, 0x60000u})
            ASSERT_EQ(splog_save_link_exception_log(t, &link), 0) << std::hex << t << " " << i;
    }
    for (const char* name : {"sp_trace_snap", "configuration", "sensorlist"}) {
        const splog_head h = head(3, name);
        EXPECT_EQ(h.next_slot, 2u) << name;
        EXPECT_EQ(h.oldest_slot, 2u) << name;
        EXPECT_EQ(h.state & 3u, 3u) << name;
        EXPECT_FALSE(root_.exists(folder(4, first.log_id) + "/" + name + ".zip")) << "the oldest slot was freed";
        EXPECT_TRUE(root_.exists(folder(4, first.log_id) + "/" + name + "_skip")) << "its place is marked";
    }
    EXPECT_EQ(zqlib_checkerrorlog(4, static_cast<int>(first.log_id)), SPLOG_OK);
    const std::string f = folder(4, 0x10b);
    auto config = zipEntries(f + "/configuration.zip");
    EXPECT_EQ(config.count("var/nvrdisk/current/db/current.db"), 1u);
    EXPECT_EQ(config.count("conf/sp/db/fru.db"), 1u);
    auto trace = zipEntries(f + "/sp_trace_snap.zip");
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace.begin()->first, "var/tmp/sp_trace_dump_n3_id010b");
    EXPECT_EQ(trace.begin()->second, 0x800000);
    // The entry reads back as the dump was written: the version, the
    // dump's header and records, zeros to the end.
    const std::string dump = zipEntryBytes(f + "/sp_trace_snap.zip", "var/tmp/sp_trace_dump_n3_id010b");
    ASSERT_EQ(dump.size(), 0x800000u);
    EXPECT_EQ(dump.substr(0, 19), std::string("SPFW 02.34.56 test") + '\0');
    sp_trace_dump_hdr dh{};
    std::memcpy(&dh, dump.data() + SP_TRACE_DUMP_HDR_OFFSET, sizeof dh);
    EXPECT_EQ(std::string(dh.magic, 8), SP_TRACE_DUMP_MAGIC);
    EXPECT_GT(dh.count, 0u);
    EXPECT_EQ(dump.find_first_not_of('\0', SP_TRACE_DUMP_DATA_OFFSET + dh.bytes), std::string::npos);
    root_.writeFile("/var/tmp/unzipped", dump);
    std::vector<sp::trace::Record> unzipped;
    ASSERT_TRUE(sp::trace::readRecords(root_.path("/var/tmp/unzipped"), unzipped));
    EXPECT_EQ(unzipped.size(), dh.count);
    auto sensors = zipEntries(f + "/sensorlist.zip");
    EXPECT_EQ(sensors.count("var/tmp/sensorlist_n3_id010b/sensorlist17.txt"), 1u);
    EXPECT_GT(sensors["var/tmp/sensorlist_n3_id010b/sensorlist17.txt"], 0);
    EXPECT_FALSE(root_.exists("/var/tmp/sensorlist_n3_id010b")) << "the work files are removed";
    EXPECT_FALSE(root_.exists("/var/tmp/sp_trace_dump_n3_id010b"));
    struct stat st;
    ASSERT_EQ(stat(root_.path(f + "/sensorlist.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Refusals.
    EXPECT_EQ(splog_save_link_exception_log(0x80000, nullptr), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(splog_save_link_exception_log(0x10000, &first), SPLOG_ERR_BAD_ARG);
    // A missing database file is left out; with none there the zip fails:
    // no archive, no marker, the head unchanged.
    fs::remove(root_.path("/conf/sp/db/fru.db"));
    first.log_id = 0x200;
    ASSERT_EQ(splog_make_IDfolder(&first, 0), 0);
    EXPECT_EQ(splog_save_link_exception_log(0x50000, &first), 0);
    config = zipEntries(folder(4, 0x200) + "/configuration.zip");
    EXPECT_EQ(config.count("conf/sp/db/setup.db"), 1u);
    EXPECT_EQ(config.count("conf/sp/db/fru.db"), 0u);
    fs::remove(root_.path("/conf/sp/db/setup.db"));
    fs::remove(root_.path("/var/nvrdisk/current/db/current.db"));
    first.log_id = 0x201;
    ASSERT_EQ(splog_make_IDfolder(&first, 0), 0);
    EXPECT_EQ(splog_save_link_exception_log(0x50000, &first), SPLOG_ERR_SYSTEM);
    EXPECT_FALSE(root_.exists(folder(4, 0x201) + "/configuration.zip"));
    EXPECT_EQ(head(3, "configuration").next_slot, 3u);
}

TEST_F(LogService, TraceDumpIsHeadedByTheVersion)
{
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    link.BMCInst = 17;
    link.log_id = 0x2a;
    // No version file and no script: no dump.
    EXPECT_EQ(splog_get_trc_dump_file(&link), "");
    EXPECT_EQ(splog_get_trc_dump_file(nullptr), "");
    struct Case {
        std::string version;
        std::string head; // expected first 32 bytes, zero-padded
    } cases[] = {
        {"SPFW 01.02.03\nsecond line\n", std::string("SPFW 01.02.03") + std::string(19, '\0')},
        {std::string(40, 'v') + "\n", std::string(32, 'v')},
        {"\nrest\n", ""},
    };
    for (const auto& c : cases) {
        root_.writeFile("/tmp/.bmcfw_version_temp", c.version);
        const std::string path = splog_get_trc_dump_file(&link);
        if (c.head.empty()) {
            EXPECT_EQ(path, "") << "an empty first line";
            continue;
        }
        ASSERT_EQ(path, "/var/tmp/sp_trace_dump_n16_id002a");
        const std::string dump = root_.readFile(path);
        ASSERT_EQ(dump.size(), 0x800000u);
        EXPECT_EQ(dump.substr(0, 32), c.head);
        // Then the dump: its header, the records, zeros to the end.
        sp_trace_dump_hdr h{};
        std::memcpy(&h, dump.data() + SP_TRACE_DUMP_HDR_OFFSET, sizeof h);
        EXPECT_EQ(std::string(h.magic, 8), SP_TRACE_DUMP_MAGIC);
        EXPECT_GT(h.count, 0u);
        EXPECT_EQ(dump.find_first_not_of('\0', SP_TRACE_DUMP_DATA_OFFSET + h.bytes), std::string::npos);
        std::vector<sp::trace::Record> records;
        ASSERT_TRUE(sp::trace::readRecords(root_.path(path), records));
        EXPECT_EQ(records.size(), h.count);
        fs::remove(root_.path(path));
    }
    // The script makes a missing version file.
    fs::remove(root_.path("/tmp/.bmcfw_version_temp"));
    installVersionScript();
    const std::string path = splog_get_trc_dump_file(&link);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(root_.readFile(path).substr(0, 14), std::string("SPFW 01.00.00") + '\0');
    fs::remove(root_.path(path));
    // A script that hangs (with a process of its own) is given up at its
    // limit: that dump is not made, the thread goes on, and the next dump
    // runs the script again.
    fs::remove(root_.path("/tmp/.bmcfw_version_temp"));
    const std::string script = "/usr/local/bin/sptrace_bmcfw_version_get.sh";
    fs::remove(root_.path(script));
    root_.writeFile(script, "#!/bin/sh\nsleep 600 &\nwait\n");
    fs::permissions(root_.path(script), fs::perms::owner_all);
    EXPECT_EQ(splog_get_trc_dump_file(&link), "");
    fs::remove(root_.path(script));
    installVersionScript();
    EXPECT_EQ(splog_get_trc_dump_file(&link), "/var/tmp/sp_trace_dump_n16_id002a");
}

TEST_F(LogService, AllNodeEnvironmentArchives)
{
    for (int n = 0; n < 16; ++n)
        root_.writeFile("/logs/Node" + std::to_string(n) + "/cmu_environment", "env" + std::to_string(n));
    root_.writeFile("/logs/Node9/cmu_electrical", "own electrical");
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    ipmistack_sel_set_next_id(10, 10);
    ASSERT_EQ(regist("TST_ENV", 10, &link), 0);
    ASSERT_EQ(link.log_id, 10u);
    const std::string f = folder(10, 10);
    auto env = zipEntries(f + "/cmu_environment.zip");
    EXPECT_EQ(env.count("var/tmp/cmu_environment_n9_id0010/cmu_environment_n0"), 1u);
    EXPECT_EQ(env.count("var/tmp/cmu_environment_n9_id0010/cmu_environment_n15"), 1u);
    EXPECT_FALSE(root_.exists(f + "/cmu_environment")) << "bit 2 archives, so the own copy is not made";
    auto el = zipEntries(f + "/cmu_electrical.zip");
    EXPECT_EQ(el.size(), 17u) << "the work folder and the ring of each of the 16 nodes";
    EXPECT_FALSE(root_.exists("/var/tmp/cmu_environment_n9_id0010"));

    // Own copies (bits 1, 3, 4), into the folder the registration made
    // before it posted anything for the error.
    splog_error_log rec{};
    rec.BMCInst = 10;
    link.log_id = 11;
    root_.writeFile("/logs/Node9/aoc_environment", "aoc");
    ASSERT_EQ(splog_make_IDfolder(&link, 0), 0);
    splog_check_link_exception_log(&rec, &link, 0x1A);
    ASSERT_TRUE(idle());
    EXPECT_EQ(root_.readFile(folder(10, 11) + "/cmu_electrical"), "own electrical");
    EXPECT_EQ(root_.readFile(folder(10, 11) + "/aoc_environment"), "aoc");
}

TEST_F(LogService, SaveEntries)
{
    std::vector<uint8_t> data(1 << 20, 0x11);
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    uint32_t size;
    struct Case {
        splog_type type;
        uint32_t firstWord; // scan types: the record size
        int rc;
    } cases[] = {
        {0x80000, 0, SPLOG_ERR_BAD_ARG},           {0x50000, 0, SPLOG_ERR_BAD_ARG},
        {0x04030000, 0, SPLOG_ERR_BAD_ARG},        {0x120000, 0, SPLOG_ERR_BAD_ARG},
        {0x120000, 0xFFFFFFFFu, SPLOG_ERR_BAD_ARG}, {0x120000, 64, 0},
        {0x70000, 0, 0},
        // Not refused as a type; the store keeps sensor lists only in error
        // folders, so a save before the registration finds no place.
        {0x60000, 0, SPLOG_ERR_FILE_IO},
    };
    for (const auto& c : cases) {
        size = c.firstWord;
        memcpy(data.data(), &size, 4);
        EXPECT_EQ(zqpdklib_log_save_link_log(c.type, data.data(), &link, 5), c.rc) << std::hex << c.type;
    }
    EXPECT_NE(link.link_type & (1ull << 21), 0u);
    EXPECT_NE(link.link_type & (1ull << 60), 0u);
    EXPECT_EQ(zqpdklib_log_save_link_log(0x70000, nullptr, &link, 5), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(zqpdklib_log_save_link_log(0x70000, data.data(), nullptr, 5), SPLOG_ERR_BAD_ARG);

    std::vector<uint8_t> env(64, 0);
    EXPECT_EQ(zqpdklib_log_save_env(0x04030000, env.data(), 5), 0);
    int32_t stamp;
    memcpy(&stamp, env.data(), 4);
    EXPECT_GT(stamp, 0) << "stamped with the current time";
    EXPECT_EQ(zqpdklib_log_save_env(0x04030000, nullptr, 5), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(zqpdklib_log_save_env(0x70000, env.data(), 5), SPLOG_ERR_BAD_ARG);
    std::vector<uint8_t> cons(8192, 'c');
    EXPECT_EQ(zqpdklib_log_save_env(SPLOG_TYPE_CONSDUMP_SNAP, cons.data(), 5), SPLOG_ERR_FILE_IO);
    EXPECT_EQ(zqpdklib_log_save_oscons_snap(cons.data(), 5), 0);
    EXPECT_EQ(root_.readFile("/logs/Node4/consdump-snap.txt").substr(8, 8), std::string(8, 'c'));
    EXPECT_EQ(zqpdklib_log_save_oscons_snap(nullptr, 5), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(zqpdklib_log_save_oscons_snap(cons.data(), 0), SPLOG_ERR_BAD_ARG);
}

} // namespace
