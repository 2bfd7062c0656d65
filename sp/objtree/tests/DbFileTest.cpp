// The database files: layout, same-length values patched in place through
// their journal, others appended, compaction, overflow, several processes
// under the named lock, the sync daemon's signals, and processes killed in
// the middle of a write, a patch or a compaction.
#include "objtree/BMCRelationalDB.h"
#include "objtree/SysobjException.h"
#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace sp::sysobj;

namespace {

const char* CURRENT = "/var/nvrdisk/current/db/current.db";
const char* SETUP = "/conf/sp/db/setup.db";
const char* FRU = "/conf/sp/db/fru.db";

uint32_t le32(const std::string& s, size_t off)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + off);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string get(BMCRelationalDB& db, const std::string& key, const std::string& preset = "<none>")
{
    std::string v = preset;
    db.getValue(key, v);
    return v;
}

class DbFileTest : public sp::test::RootedTest {
protected:
    std::string file(const char* p) { return root_.readFile(p); }
};

TEST_F(DbFileTest, MissingSetupFileIsCreatedWithHeader)
{
    BMCRelationalDB db;
    db.initialize("SETUP");
    EXPECT_EQ(db.getIndex(), 1);
    const std::string f = file(SETUP);
    ASSERT_EQ(f.size(), 32768u);
    EXPECT_EQ(f.compare(0, 7, std::string("dbfile\0", 7)), 0);
    EXPECT_EQ(f.substr(7, 5), std::string(5, '\0'));
    EXPECT_EQ(le32(f, 12), 16u);
    EXPECT_EQ(f.find_first_not_of('\0', 16), std::string::npos);
    EXPECT_EQ(db.toString(), "BMCRelationalDB");
}

TEST_F(DbFileTest, ShortFileIsExtendedLongFileIsKept)
{
    root_.writeFile(CURRENT, std::string(10000, '\0'));
    {
        BMCRelationalDB db;
        db.initialize("anything");
        EXPECT_EQ(db.getIndex(), 0);
    }
    struct stat st;
    ASSERT_EQ(stat(root_.path(CURRENT).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 3145728);
    {
        std::ofstream f(root_.path(CURRENT), std::ios::binary | std::ios::app);
        f << std::string(4u * 1024 * 1024 - 3145728, '\0');
    }
    BMCRelationalDB db;
    db.initialize("current");
    ASSERT_EQ(stat(root_.path(CURRENT).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4 * 1024 * 1024);
}

TEST_F(DbFileTest, SameLengthValuesArePatchedInPlaceOthersAppended)
{
    BMCRelationalDB db;
    db.initialize("SETUP");
    const std::string v16(16, 'a');
    db.setValue("sysobj3.258", v16);
    std::string f = file(SETUP);
    EXPECT_EQ(f.compare(16, 12, std::string("sysobj3.258\0", 12)), 0);
    EXPECT_EQ(le32(f, 48), 11u);
    EXPECT_EQ(le32(f, 52), 16u);
    EXPECT_EQ(le32(f, 56), 16u);
    EXPECT_EQ(f.substr(60, 4), std::string("\0BDN", 4));
    EXPECT_EQ(f.substr(64, 16), v16);
    EXPECT_EQ(le32(f, 12), 80u);

    db.setValue("sysobj3.258", v16);  // unchanged: nothing written
    EXPECT_EQ(file(SETUP), f);

    // Same length: the changed bytes in place (offsets 64 to 79), through
    // the patch journal beside the file, which holds just those bytes.
    std::string v16b = v16;
    v16b[3] = 'b';
    v16b[12] = 'b';
    db.setValue("sysobj3.258", v16b);
    std::string g = file(SETUP);
    EXPECT_EQ(g.substr(64, 16), v16b);
    EXPECT_EQ(g.substr(60, 4), std::string("\0BDN", 4));
    g.replace(64, 16, v16);
    EXPECT_EQ(g, f) << "only the value's bytes changed";
    EXPECT_EQ(db.getDeadCount(), 0);
    const std::string journal = root_.readFile(std::string(SETUP) + ".patch");
    EXPECT_EQ(journal.size(), 16u + 48u + 8u + 10u) << "one range, bytes 3 to 12";
    EXPECT_EQ(journal.substr(journal.size() - 10), v16b.substr(3, 10));
    struct stat jst {};
    ASSERT_EQ(stat(root_.path(std::string(SETUP) + ".patch").c_str(), &jst), 0);
    EXPECT_EQ(jst.st_mode & 0777, 0600u);
    db.setValue("sysobj3.258", std::string(16, 'b'));
    EXPECT_EQ(file(SETUP).substr(64, 16), std::string(16, 'b'));
    EXPECT_EQ(le32(file(SETUP), 12), 80u);

    db.setValue("sysobj3.258", std::string(17, 'c'));  // other length: appended
    f = file(SETUP);
    EXPECT_EQ(f.substr(60, 4), "YEKD");
    EXPECT_EQ(f.compare(80, 11, "sysobj3.258"), 0);
    EXPECT_EQ(le32(f, 80 + 36), 80u);
    EXPECT_EQ(f.substr(80 + 48, 17), std::string(17, 'c'));
    EXPECT_EQ(le32(f, 12), 160u);
    EXPECT_EQ(db.getDeadCount(), 1);
    EXPECT_EQ(get(db, "sysobj3.258"), std::string(17, 'c'));
    EXPECT_EQ(get(db, "sysobj99"), "<none>");  // absent: caller's string untouched

    BMCRelationalDB again;
    again.initialize("SETUP");
    EXPECT_EQ(again.getDeadCount(), 1);
    EXPECT_EQ(again.getLiveCount(), 1u);
    EXPECT_EQ(get(again, "sysobj3.258"), std::string(17, 'c'));
}

TEST_F(DbFileTest, CompactionAtThreshold)
{
    BMCRelationalDB db;
    db.initialize("FRU");  // threshold 2
    db.setValue("sysobj4.261", "one");
    db.setValue("sysobj5.261", "two");
    db.setValue("sysobj4.261", "three");
    // Same length as "three": patched in place, no dead record.
    db.setValue("sysobj4.261", "four!");
    ASSERT_EQ(db.getDeadCount(), 1);
    EXPECT_EQ(le32(file(FRU), 12), 16u + 3 * 64u);
    db.setValue("sysobj4.261", "five");   // a second change of length
    ASSERT_EQ(db.getDeadCount(), 2);
    // Due now, but a read does not compact: the next write does.
    EXPECT_EQ(get(db, "sysobj5.261"), "two");
    EXPECT_EQ(db.getDeadCount(), 2);
    db.setValue("sysobj5.261", "two");  // unchanged, but compacts first
    EXPECT_EQ(db.getDeadCount(), 0);
    const std::string f = file(FRU);
    EXPECT_EQ(f.substr(0, 12), std::string(12, '\0'));
    EXPECT_EQ(f.compare(16, 11, "sysobj5.261"), 0);
    EXPECT_EQ(f.compare(16 + 64, 11, "sysobj4.261"), 0);
    EXPECT_EQ(le32(f, 12), 16u + 64u + 64u);
    EXPECT_EQ(f.find_first_not_of('\0', 16 + 128), std::string::npos);
    EXPECT_FALSE(root_.exists(std::string(FRU) + ".gc"));
    EXPECT_EQ(get(db, "sysobj4.261"), "five");

    // Another process that loaded the file counts its dead records, but
    // as a reader it leaves them: only a write compacts, whoever makes it.
    db.setValue("sysobj4.261", "six!!!");
    db.setValue("sysobj4.261", "sev!");
    ASSERT_EQ(db.getDeadCount(), 2);
    const pid_t reader = fork();
    if (reader == 0) {
        BMCRelationalDB other;
        other.initialize("FRU");
        std::string v;
        for (int i = 0; i < 5; ++i)
            other.getValue("sysobj4.261", v);
        _exit(other.getDeadCount() == 2 && v == "sev!" ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(reader, &st, 0), reader);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(le32(file(FRU), 12), 16u + 64u + 64u + 64u + 64u) << "the reader compacted";
    BMCRelationalDB other;
    other.initialize("FRU");
    EXPECT_EQ(other.getDeadCount(), 2);
    other.setValue("sysobj6.261", "x");
    EXPECT_EQ(other.getDeadCount(), 0);
    EXPECT_EQ(get(db, "sysobj4.261"), "sev!");
}

// Rewrites of unchanged length (a record updated field by field, as the
// units' trouble areas are) leave no dead record and never move the end:
// the file is not compacted for them, and a process that holds the index
// sees each new value without a reload.
TEST_F(DbFileTest, SameLengthRewritesLeaveNoDeadRecords)
{
    BMCRelationalDB db;
    db.initialize("SETUP");  // 32 KiB, threshold 5
    db.setValue("sysobj3.258", "kept");
    std::string area(6000, 'a');
    db.setValue("sysobj10.258", area);
    const uint32_t end = db.getEnd();
    BMCRelationalDB reader;
    reader.initialize("SETUP");
    for (int i = 0; i < 12; ++i) {
        for (size_t at = static_cast<size_t>(i) * 300; at < area.size(); at += 1700)
            area[at] = static_cast<char>('b' + i);
        db.setValue("sysobj10.258", area);
        ASSERT_EQ(db.getDeadCount(), 0) << i;
        ASSERT_EQ(db.getEnd(), end) << i;
        ASSERT_EQ(get(reader, "sysobj10.258"), area) << i;
        ASSERT_EQ(reader.getEnd(), end) << i;
    }
    EXPECT_EQ(get(db, "sysobj3.258"), "kept");
    BMCRelationalDB again;
    again.initialize("SETUP");
    EXPECT_EQ(get(again, "sysobj10.258"), area);
    EXPECT_EQ(again.getLiveCount(), 2u);
    EXPECT_EQ(again.getDeadCount(), 0);
}

// The patch journal's place: a link there is replaced, not followed; a
// committed journal found damaged changes nothing of the file and is
// reported, the flag cleared.
TEST_F(DbFileTest, PatchJournalInTheWayOrDamaged)
{
    root_.writeFile("/elsewhere", "not the journal");
    BMCRelationalDB db;
    db.initialize("SETUP");
    db.setValue("sysobj3.258", std::string(40, 'a'));
    const std::string journal = root_.path(std::string(SETUP) + ".patch");
    ASSERT_EQ(symlink(root_.path("/elsewhere").c_str(), journal.c_str()), 0);
    db.setValue("sysobj3.258", std::string(40, 'b'));
    EXPECT_EQ(get(db, "sysobj3.258"), std::string(40, 'b'));
    EXPECT_EQ(root_.readFile("/elsewhere"), "not the journal");
    struct stat st {};
    ASSERT_EQ(lstat(journal.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(db.getDeadCount(), 0);

    // The flag set over a journal whose bytes were spoilt.
    std::string j = root_.readFile(std::string(SETUP) + ".patch");
    j[j.size() - 1] = 'x';
    root_.writeFile(std::string(SETUP) + ".patch", j);
    {
        const int fd = open(root_.path(SETUP).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        const char flag = 2;
        ASSERT_EQ(pwrite(fd, &flag, 1, 8), 1);
        close(fd);
    }
    BMCRelationalDB again;
    again.initialize("SETUP");
    EXPECT_EQ(get(again, "sysobj3.258"), std::string(40, 'b'));
    EXPECT_EQ(file(SETUP)[8], '\0');
    again.setValue("sysobj3.258", std::string(40, 'c'));
    EXPECT_EQ(get(db, "sysobj3.258"), std::string(40, 'c'));
}

TEST_F(DbFileTest, OverflowKeepsOldValueAndDeadRecordsAreReclaimedFirst)
{
    BMCRelationalDB db;
    db.initialize("SETUP");  // 32 KiB
    db.setValue("sysobj3.258", std::string(100, 'o'));
    // Too large however the file is compacted.
    try {
        db.setValue("sysobj3.258", std::string(32768 - 300, 'x'));
        FAIL() << "no overflow";
    } catch (const SysobjException& e) {
        EXPECT_NE(std::string(e.what()).find("Dbfile overflow."), std::string::npos);
    }
    EXPECT_EQ(get(db, "sysobj3.258"), std::string(100, 'o'));
    // Fill with records that die: four rewrites below the threshold of 5.
    for (int i = 0; i < 4; ++i)
        db.setValue("sysobj10.258", std::string(7000 + i, 'd'));
    EXPECT_EQ(db.getDeadCount(), 3);
    // Does not fit behind the end, fits once the dead records are gone.
    db.setValue("sysobj11.258", std::string(7000, 'n'));
    EXPECT_EQ(get(db, "sysobj11.258"), std::string(7000, 'n'));
    EXPECT_EQ(get(db, "sysobj10.258"), std::string(7003, 'd'));
    EXPECT_EQ(get(db, "sysobj3.258"), std::string(100, 'o'));
    EXPECT_EQ(db.getDeadCount(), 0);
    // A rewrite whose old record must go to make room replaces it atomically.
    db.setValue("sysobj10.258", std::string(20000, 'r'));
    EXPECT_EQ(get(db, "sysobj10.258"), std::string(20000, 'r'));
    EXPECT_EQ(get(db, "sysobj11.258"), std::string(7000, 'n'));
}

TEST_F(DbFileTest, InvalidKeysAreRefused)
{
    BMCRelationalDB db;
    db.initialize("SETUP");
    EXPECT_THROW(db.setValue("", "x"), SysobjException);
    EXPECT_THROW(db.setValue(std::string(32, 'k'), "x"), SysobjException);
    db.setValue(std::string(31, 'k'), "x");
    EXPECT_EQ(get(db, std::string(31, 'k')), "x");
}

TEST_F(DbFileTest, DamagedFilesAreReportedByPathAndLeftAsTheyAre)
{
    {
        BMCRelationalDB db;
        db.initialize("SETUP");
        db.setValue("sysobj3.258", "good");
        db.setValue("sysobj4.258", std::string(100, 'v'));
    }
    const std::string good = file(SETUP);
    const std::string path = root_.path(SETUP);
    // Each damage: what is put in the file's place, and what the error says.
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string says;
    } cases[] = {
        {"value past the end of the file",
         [&] {
             std::string f = good;
             const size_t at = 16 + 64;  // the second record's header
             f[at + 40] = '\xff';
             f[at + 41] = '\xff';
             f[at + 42] = '\xff';
             f[at + 43] = '\x7f';
             root_.writeFile(SETUP, f);
         },
         "record at offset 80"},
        {"truncated in a value", [&] { root_.writeFile(SETUP, good.substr(0, 16 + 64 + 48 + 20)); },
         "runs past the end of the file"},
        // Bytes changed inside the records (a flash that lost bits): a
        // record marker that is neither of the two, a record made to look
        // like the end before the end the header records.
        {"a record marker changed",
         [&] {
             std::string f = good;
             f[16 + 44] ^= 0x5a;
             root_.writeFile(SETUP, f);
         },
         "record at offset 16 has no record marker"},
        {"a record zeroed before the recorded end",
         [&] {
             std::string f = good;
             f[16] = '\0';
             root_.writeFile(SETUP, f);
         },
         "no record at offset 16, before the recorded end"},
        // Emptied or cut inside its header: damage, never read as a database
        // without records (every value would be lost without a word).
        {"empty", [&] { root_.writeFile(SETUP, ""); }, "header incomplete (0 bytes); kept as " + path + ".damaged"},
        {"cut inside the header", [&] { root_.writeFile(SETUP, good.substr(0, 10)); },
         "header incomplete (10 bytes); kept as " + path + ".damaged"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"a directory", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, "dbfile open failed"},
        {"a link to a good file",
         [&] {
             root_.writeFile("/tmp/elsewhere.db", good);
             ASSERT_EQ(symlink(root_.path("/tmp/elsewhere.db").c_str(), path.c_str()), 0);
         },
         "a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        ::rmdir(path.c_str());
        c.damage();
        struct stat before {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        std::string what = "(no exception)";
        try {
            BMCRelationalDB db;
            db.initialize("SETUP");
        } catch (const SysobjException& e) {
            what = e.what();
        }
        EXPECT_NE(what.find(path), std::string::npos) << what;
        EXPECT_NE(what.find(c.says), std::string::npos) << what;
        // Nothing was written into or through it.
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    ::unlink(path.c_str());
    EXPECT_EQ(root_.readFile("/tmp/elsewhere.db"), good);
    // The damaged files were kept aside, as they were found, in turn.
    const std::string aside[] = {
        std::string(SETUP) + ".damaged",   std::string(SETUP) + ".damaged.1", std::string(SETUP) + ".damaged.2",
        std::string(SETUP) + ".damaged.3", std::string(SETUP) + ".damaged.4", std::string(SETUP) + ".damaged.5"};
    EXPECT_EQ(root_.readFile(aside[0]).substr(0, 16 + 64 + 40), good.substr(0, 16 + 64 + 40));
    EXPECT_EQ(root_.readFile(aside[1]), good.substr(0, 16 + 64 + 48 + 20));
    EXPECT_EQ(root_.readFile(aside[2]).substr(16 + 48), good.substr(16 + 48));
    EXPECT_EQ(root_.readFile(aside[3]).substr(17), good.substr(17));
    EXPECT_EQ(root_.readFile(aside[4]), "");
    EXPECT_EQ(root_.readFile(aside[5]), good.substr(0, 10));
}

// --- several processes -------------------------------------------------------

TEST_F(DbFileTest, TwoProcessesShareTheFileUnderItsLock)
{
    BMCRelationalDB db;
    db.initialize("current");
    db.setValue("sysobj3.262", "base");
    const pid_t child = fork();
    if (child == 0) {
        BMCRelationalDB c;
        c.initialize("current");
        for (int i = 0; i < 100; ++i) {
            c.setValue("sysobj" + std::to_string(100 + i % 20) + ".262", std::string(1 + i % 37, 'c'));
            std::string v;
            c.getValue("sysobj3.262", v);
            if (v != "base")
                _exit(3);
        }
        _exit(0);
    }
    for (int i = 0; i < 100; ++i)
        db.setValue("sysobj" + std::to_string(200 + i % 20) + ".262", std::string(1 + i % 41, 'p'));
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    // This process sees the other's appends: its end differs, it reloads.
    for (int k = 0; k < 20; ++k) {
        const int last = 80 + k;  // the child's last write of key 100 + k
        EXPECT_EQ(get(db, "sysobj" + std::to_string(100 + k) + ".262"), std::string(1 + last % 37, 'c'));
        EXPECT_EQ(get(db, "sysobj" + std::to_string(200 + k) + ".262"), std::string(1 + last % 41, 'p'));
    }
    BMCRelationalDB fresh;
    fresh.initialize("current");
    EXPECT_EQ(fresh.getLiveCount(), 41u);
}

TEST_F(DbFileTest, ReloadWhenAnotherProcessAppended)
{
    BMCRelationalDB db;
    db.initialize("FRU");
    db.setValue("sysobj3.261", "mine");
    const uint32_t before = db.getEnd();
    const pid_t child = fork();
    if (child == 0) {
        BMCRelationalDB c;
        c.initialize("FRU");
        c.setValue("sysobj3.261", "theirs, longer");
        _exit(0);
    }
    int st = 0;
    waitpid(child, &st, 0);
    EXPECT_EQ(db.getEnd(), before);
    EXPECT_EQ(get(db, "sysobj3.261"), "theirs, longer");
    EXPECT_GT(db.getEnd(), before);
    EXPECT_EQ(db.getDeadCount(), 1);
}

// A process named like the sync daemon that reports every signal it gets
// as one byte on a pipe.
class SyncDaemon {
public:
    SyncDaemon()
    {
        if (pipe(fds_) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds_[0]);
            prctl(PR_SET_NAME, "sysobj_syncd", 0, 0, 0);
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGUSR1);
            sigaddset(&set, SIGUSR2);
            sigprocmask(SIG_BLOCK, &set, nullptr);
            const char ready = 'R';
            if (write(fds_[1], &ready, 1) != 1)
                _exit(2);
            for (;;) {
                int sig = 0;
                if (sigwait(&set, &sig) != 0)
                    _exit(3);
                const char c = static_cast<char>(sig);
                if (write(fds_[1], &c, 1) != 1)
                    _exit(4);
            }
        }
        close(fds_[1]);
        char c = 0;
        if (read(fds_[0], &c, 1) != 1)
            pid_ = -1;
    }
    ~SyncDaemon()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int st = 0;
            waitpid(pid_, &st, 0);
        }
        close(fds_[0]);
    }
    // The next signal number reported, or 0 when none came within the bound.
    int next(int boundMs = 5000)
    {
        pollfd p = {fds_[0], POLLIN, 0};
        if (poll(&p, 1, boundMs) != 1)
            return 0;
        char c = 0;
        return read(fds_[0], &c, 1) == 1 ? c : 0;
    }
    // Signals already reported (no wait).
    std::vector<int> drain()
    {
        std::vector<int> out;
        for (int s; (s = next(0)) != 0;)
            out.push_back(s);
        return out;
    }
    pid_t pid() const { return pid_; }

private:
    int fds_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST_F(DbFileTest, OnlySetupAndFruWritesSignalTheSyncDaemon)
{
    BMCRelationalDB cur, setup, fru;
    cur.initialize("current");
    setup.initialize("SETUP");
    fru.initialize("FRU");
    // No daemon: writes work.
    setup.setValue("sysobj3.258", "x");
    {
        SyncDaemon d;
        ASSERT_GT(d.pid(), 0);
        cur.setValue("sysobj3.262", "current");
        cur.setValue("sysobj3.262", "current, again");
        setup.setValue("sysobj3.258", "y");  // same length
        EXPECT_EQ(d.next(), SIGUSR1);
        fru.setValue("sysobj3.261", "fru record");
        EXPECT_EQ(d.next(), SIGUSR2);
        setup.setValue("sysobj4.258", "appended");
        EXPECT_EQ(d.next(), SIGUSR1);
        for (int s : d.drain())
            EXPECT_TRUE(s == SIGUSR1 || s == SIGUSR2) << s;
        // A burst of current writes and then one marker write: the first
        // signal is the marker's.
        for (int i = 0; i < 20; ++i)
            cur.setValue("sysobj5.262", std::string(1 + i, 'c'));
        fru.setValue("sysobj3.261", "fru record, again");  // (an unchanged value is not written)
        EXPECT_EQ(d.next(), SIGUSR2);
    }
    // The daemon is gone: the cached id fails once, then lookups find none.
    setup.setValue("sysobj3.258", "z");
    setup.setValue("sysobj3.258", "w");
    EXPECT_EQ(get(setup, "sysobj3.258"), "w");
}

// --- killed writers ----------------------------------------------------------

int g_killAt = -1;
void killAtStep(int s)
{
    if (s == g_killAt)
        kill(getpid(), SIGKILL);
}

struct KillCase {
    int step;
    bool compaction;
    bool patch = false;   // a same-length rewrite (in place, through the journal)
};

class DbFileKillTest : public DbFileTest, public ::testing::WithParamInterface<KillCase> {};

std::map<std::string, std::string> baseline()
{
    std::map<std::string, std::string> m;
    for (int i = 0; i < 12; ++i)
        m["sysobj" + std::to_string(10 + i) + ".258"] = std::string(5 + i * 7, static_cast<char>('A' + i));
    return m;
}

TEST_P(DbFileKillTest, CommittedRecordsSurvive)
{
    const KillCase kc = GetParam();
    const auto base = baseline();
    // The patch's victim has 82 bytes: two runs of them change, apart.
    const std::string victim = kc.patch ? "sysobj21.258" : "sysobj10.258";
    std::string newValue(kc.compaction ? 5 : 200, 'N');
    if (kc.patch) {
        newValue = base.at(victim);
        newValue.replace(0, 10, 10, 'N');
        newValue.replace(70, 12, 12, 'N');
    }
    uint32_t endBefore = 0;
    {
        BMCRelationalDB db;
        db.initialize("SETUP");  // compaction threshold 5
        for (const auto& kv : base)
            db.setValue(kv.first, kv.second);
        if (kc.compaction) {
            // Four dead records; the fifth (made by the child) triggers.
            for (int i = 0; i < 5; ++i)
                db.setValue("sysobj30.258", std::string(10 + i, 'z'));
        }
        endBefore = db.getEnd();
    }
    const pid_t child = fork();
    if (child == 0) {
        BMCRelationalDB db;
        db.initialize("SETUP");
        g_killAt = kc.step;
        BMCRelationalDB::setStepHook(killAtStep);
        if (kc.compaction) {
            db.setValue("sysobj30.258", std::string(20, 'z'));  // fifth dead record
            db.setValue(victim, base.at(victim));  // unchanged, but compacts first
        } else {
            db.setValue(victim, newValue);
        }
        _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << "step " << kc.step << " not reached";

    BMCRelationalDB db;
    db.initialize("SETUP");
    for (const auto& kv : base) {
        const std::string v = get(db, kv.first);
        if (kv.first == victim && kc.patch) {
            // Journal committed (the flag set): the next holder finishes it.
            EXPECT_EQ(v, kc.step >= 22 ? newValue : kv.second) << "step " << kc.step;
        } else if (kv.first == victim && !kc.compaction) {
            EXPECT_TRUE(v == kv.second || v == newValue) << "step " << kc.step;
        } else {
            EXPECT_EQ(v, kv.second) << kv.first << " step " << kc.step;
        }
    }
    if (kc.compaction) {
        EXPECT_EQ(get(db, "sysobj30.258"), std::string(20, 'z'));
    }
    EXPECT_FALSE(root_.exists(std::string(SETUP) + ".gc") && kc.step >= 12);
    if (kc.patch) {
        EXPECT_EQ(db.getEnd(), endBefore) << "step " << kc.step;
        EXPECT_EQ(db.getDeadCount(), 0) << "step " << kc.step;
        EXPECT_EQ(file(SETUP)[8], '\0') << "step " << kc.step;
    }
    // The file stays usable: more writes and a clean reload.
    db.setValue("sysobj40.258", "after");
    db.setValue(victim, std::string(33, 'Q'));
    BMCRelationalDB again;
    again.initialize("SETUP");
    EXPECT_EQ(get(again, "sysobj40.258"), "after");
    EXPECT_EQ(get(again, victim), std::string(33, 'Q'));
    for (const auto& kv : base) {
        if (kv.first != victim) {
            EXPECT_EQ(get(again, kv.first), kv.second);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Write, DbFileKillTest,
                         ::testing::Values(KillCase{1, false}, KillCase{2, false}, KillCase{3, false},
                                           KillCase{4, false}, KillCase{5, false}));
INSTANTIATE_TEST_SUITE_P(Patch, DbFileKillTest,
                         ::testing::Values(KillCase{20, false, true}, KillCase{21, false, true},
                                           KillCase{22, false, true}, KillCase{23, false, true},
                                           KillCase{24, false, true}, KillCase{25, false, true}));
INSTANTIATE_TEST_SUITE_P(Compaction, DbFileKillTest,
                         ::testing::Values(KillCase{10, true}, KillCase{11, true}, KillCase{12, true},
                                           KillCase{13, true}, KillCase{14, true}, KillCase{15, true}));

} // namespace
