#include "sptrace/sptrace.h"

#include "platform/RootPath.h"
#include "sptrace/TraceRing.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" int sptrace_c_roundtrip(void);

namespace {

using sp::trace::Record;

// The level of the records whose ring is under test: one the trace ring
// keeps (detailed-debug records go to the detail ring).
constexpr unsigned kLevel = SP_TRACE_LEVEL_DEBUG;

// Runs sptrace-dump (through the target's emulator when cross-built) and
// returns its standard output; status is its exit code.
std::string runDump(const std::vector<std::string>& args, int& status)
{
    std::vector<std::string> argv{SPTRACE_DUMP_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    status = sp::test::runProgram(argv, &out);
    return out;
}

class SpTrace : public sp::test::RootedTest {
protected:
    void TearDown() override
    {
        sp_trace_end();
        ::unsetenv("SP_TRACE_MAX_BYTES");
    }
    std::vector<Record> records()
    {
        std::vector<Record> out;
        std::string err;
        size_t skipped = 0;
        EXPECT_TRUE(sp::trace::readRecords(sp::trace::traceFilePath(), out, &err, &skipped)) << err;
        EXPECT_EQ(skipped, 0u);
        return out;
    }
};

TEST_F(SpTrace, WriteKeepsEveryArgumentByPosition)
{
    const uint32_t words[4] = {0x4d2, 0x4d3, 5, 0};
    time_t before = ::time(nullptr);
    ASSERT_EQ(sp_trace_write(13, 0x8002, 37, 0x40301, words, sizeof words), 0);
    auto rs = records();
    ASSERT_EQ(rs.size(), 1u);
    const Record& r = rs[0];
    EXPECT_EQ(r.region, 13);
    EXPECT_EQ(r.level, 0x8002u);
    EXPECT_EQ(r.module, 37);
    EXPECT_EQ(r.id, 0x40301u);
    EXPECT_EQ(r.kind, SP_TRACE_KIND_DATA);
    EXPECT_EQ(r.words(), (std::vector<uint32_t> {0x4d2, 0x4d3, 5, 0}));
    EXPECT_EQ(r.pid, static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(r.tid, static_cast<uint32_t>(::syscall(SYS_gettid)));
    EXPECT_GE(r.sec, before);
    EXPECT_LE(r.sec, ::time(nullptr));
    EXPECT_TRUE(r.text().empty());
    EXPECT_EQ(sp::trace::traceFilePath(), root_.path("/var/log/sptrace/sptrace.bin"));
}

TEST_F(SpTrace, EmptyOrNegativePayloadGivesRecordWithoutData)
{
    EXPECT_EQ(sp_trace_write(1, kLevel, 1, 1, nullptr, 16), 0);
    const char x = 'x';
    EXPECT_EQ(sp_trace_write(1, kLevel, 1, 2, &x, -5), 0);
    auto rs = records();
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_TRUE(rs[0].payload.empty());
    EXPECT_TRUE(rs[1].payload.empty());
}

TEST_F(SpTrace, LongPayloadIsCutAndMarked)
{
    std::vector<uint8_t> big(5000, 0xab);
    ASSERT_EQ(sp_trace_write(1, kLevel, 1, 1, big.data(), static_cast<int>(big.size())), 0);
    auto rs = records();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].payload.size(), SP_TRACE_PAYLOAD_MAX);
    EXPECT_TRUE(rs[0].flags & SP_TRACE_FLAG_TRUNCATED);
}

TEST_F(SpTrace, TextFormsStoreTheirText)
{
    sp_trace1(0x8001, 44, 132, 2, "zqlib_proc_initialize:initialize started %d", 9, 8, 7, 6);
    sp_trace2(0x8001, 43, 6, 0x2010000, "start node=%d mask=0x%08x", 3, 0xff00);
    sp_trace4(0x8002, 40, 158, 0x54003010, "lost. ras_code=%s n=%d", "BFW_CFG_PSU_4", 5);
    sp_trace25(kLevel, 40, 158, 0x1008302, "%d %d %d %d %d", 1, 2, 3, 4, 5);
    sp_trace26(kLevel, 40, 158, 6, "%d %d %d %d %d %d", 1, 2, 3, 4, 5, 6);
    sp_trace27(kLevel, 40, 158, 7, "%d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7);
    sp_trace28(kLevel, 40, 158, 8, "%x %x %x %x %x %x %x %x", 1, 2, 3, 4, 5, 6, 7, 0xa);
    auto rs = records();
    ASSERT_EQ(rs.size(), 7u);
    EXPECT_EQ(rs[0].kind, SP_TRACE_KIND_TEXT_WORDS);
    EXPECT_EQ(rs[0].text(), "zqlib_proc_initialize:initialize started %d"); // a fixed text, not a format
    EXPECT_EQ(rs[0].words(), (std::vector<uint32_t> {9, 8, 7, 6}));
    EXPECT_EQ(rs[0].region, 44);
    EXPECT_EQ(rs[0].module, 132);
    EXPECT_EQ(rs[1].text(), "start node=3 mask=0x0000ff00");
    EXPECT_EQ(rs[1].region, 43);
    EXPECT_EQ(rs[1].module, 6);
    EXPECT_EQ(rs[1].level, 0x8001u);
    EXPECT_EQ(rs[2].text(), "lost. ras_code=BFW_CFG_PSU_4 n=5");
    EXPECT_EQ(rs[3].text(), "1 2 3 4 5");
    EXPECT_EQ(rs[4].text(), "1 2 3 4 5 6");
    EXPECT_EQ(rs[5].text(), "1 2 3 4 5 6 7");
    EXPECT_EQ(rs[6].text(), "1 2 3 4 5 6 7 a");
}

TEST(SpTraceFormat, BoundedFormatterNeverTrustsTheFormat)
{
    const uint32_t w[4] = {0xffffffffu, 0x1ff, 42, 7};
    struct Case {
        const char* format;
        const char* str;
        const char* expected;
    } cases[] = {
        {"%d %u %u", nullptr, "-1 511 42"}, {"%u", nullptr, "4294967295"},
        {"%ld %lu %llx", nullptr, "-1 511 2a"},
        {"%hhx %hx", nullptr, "ff 1ff"},
        {"%5d|%-4d|%04x", nullptr, "   -1|511 |002a"},
        {"%s and %s", "one", "one and (null)"},
        {"%s", nullptr, "(null)"},
        {"%n%d", nullptr, "-1"},
        {"%f %d", nullptr, "? 511"},
        {"%p", nullptr, "0xffffffff"},
        {"100%% %d", nullptr, "100% -1"},
        {"tail %", nullptr, "tail %"},
        {"%y %d", nullptr, "%y -1"},
        {"%d %d %d %d %d %d", nullptr, "-1 511 42 7 0 0"},
        {"%*d", nullptr, "511"},
        {"%.3s", "abcdef", "abc"},
        {"%c%c", nullptr, "\xff\xff"}, // 0xffffffff and 0x1ff as char
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sp::trace::formatText(c.format, c.str, w, 4), c.expected) << c.format;
    }
    // Huge widths are bounded; long results are cut to the text limit.
    EXPECT_LE(sp::trace::formatText("%999999999d", nullptr, w, 4).size(), 64u);
    std::string longFormat(2000, 'x');
    EXPECT_EQ(sp::trace::formatText(longFormat.c_str(), nullptr, w, 4).size(), SP_TRACE_TEXT_MAX - 1);
    EXPECT_EQ(sp::trace::formatText(nullptr, nullptr, w, 4), "");
}

TEST(SpTraceFormat, RecordLineShowsTimeProcessLevelAndData)
{
    Record r;
    r.region = 13;
    r.level = 0x8002;
    r.module = 37;
    r.id = 0x40301;
    r.pid = 100;
    r.tid = 101;
    r.sec = 86400 + 3661;
    r.nsec = 5000;
    r.kind = SP_TRACE_KIND_DATA;
    const uint32_t words[2] = {1, 0xdeadbeef};
    r.payload.assign(reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words) + 8);
    EXPECT_EQ(sp::trace::formatRecord(r),
              "1970-01-02 01:01:01.000005Z 100/101 ERROR  region=13 module=37 id=0x00040301 "
              "words 0x00000001 0xdeadbeef");
    r.payload = {'a', 'b', '"', '\n', 0};
    EXPECT_EQ(sp::trace::formatRecord(r).substr(77), "text \"ab\\\"\\n\"");
    r.payload = {1, 2, 3};
    EXPECT_EQ(sp::trace::formatRecord(r).substr(77), "bytes 01 02 03");
    r.level = 0x1234;
    EXPECT_NE(sp::trace::formatRecord(r).find(" 0x1234 "), std::string::npos);
}

TEST_F(SpTrace, ManyProcessesAndThreadsLoseNoRecord)
{
    constexpr int kProcs = 4;
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<std::thread> ts;
            for (int t = 0; t < kThreads; ++t) {
                ts.emplace_back([t] {
                    for (int i = 0; i < kEach; ++i) {
                        const uint32_t w[8] = {static_cast<uint32_t>(t), static_cast<uint32_t>(i)};
                        if (i % 2) {
                            sp_trace_write(7, kLevel, 7, 0x77, w, sizeof w);
                        } else {
                            sp_trace2(kLevel, 7, 7, 0x77, "t=%d i=%d", t, i);
                        }
                    }
                });
            }
            for (auto& t : ts) {
                t.join();
            }
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(k, &status, 0), k);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto rs = records();
    ASSERT_EQ(rs.size(), static_cast<size_t>(kProcs * kThreads * kEach));
    // Each thread's records come back whole and in its own order.
    std::map<uint32_t, int> nextOf;
    for (const auto& r : rs) {
        int i;
        if (r.kind == SP_TRACE_KIND_TEXT) {
            int t;
            ASSERT_EQ(std::sscanf(r.text().c_str(), "t=%d i=%d", &t, &i), 2) << r.text();
        } else {
            ASSERT_EQ(r.payload.size(), 32u);
            i = static_cast<int>(r.words()[1]);
        }
        EXPECT_EQ(nextOf[r.tid], i);
        nextOf[r.tid] = i + 1;
    }
    EXPECT_EQ(nextOf.size(), static_cast<size_t>(kProcs * kThreads));
}

TEST_F(SpTrace, FullRingWrapsKeepsTheNewestInOrderAndCountsTheOverwritten)
{
    ::setenv("SP_TRACE_MAX_BYTES", "16384", 1);
    for (uint32_t i = 0; i < 2000; ++i) {
        sp_trace_write(1, kLevel, 1, i, &i, sizeof i);
    }
    struct stat st {};
    ASSERT_EQ(::stat(root_.path(SP_TRACE_FILE).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, SP_TRACE_RING_HDR_SIZE + 16384);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    uint64_t overwritten = 0;
    std::vector<Record> all;
    ASSERT_TRUE(sp::trace::readRecords(root_.path(SP_TRACE_FILE), all, nullptr, nullptr, &overwritten));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().id, 1999u);
    EXPECT_EQ(overwritten, all.front().id);
    EXPECT_EQ(overwritten + all.size(), 2000u);
    for (size_t k = 1; k < all.size(); ++k) {
        EXPECT_EQ(all[k].id, all[k - 1].id + 1);
    }
    // A ring that exists keeps its size whatever a later process asks for.
    ::setenv("SP_TRACE_MAX_BYTES", "65536", 1);
    sp_trace_end();
    sp_trace_write(1, kLevel, 1, 2000, nullptr, 0);
    ASSERT_EQ(::stat(root_.path(SP_TRACE_FILE).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, SP_TRACE_RING_HDR_SIZE + 16384);

    int status = 0;
    std::string out = runDump({}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.rfind("(" + std::to_string(overwritten + 1) + " older records overwritten)\n", 0), 0u) << out;
}

TEST_F(SpTrace, LevelsBelowTheConfiguredOneAreDropped)
{
    const unsigned before = sp_trace_get_level();
    sp_trace_set_level(SP_TRACE_LEVEL_INFO);
    EXPECT_EQ(sp_trace_write(1, SP_TRACE_LEVEL_DEBUG, 1, 1, nullptr, 0), 0);
    EXPECT_EQ(sp_trace2(SP_TRACE_LEVEL_DEBUG2, 1, 1, 2, "dropped"), 0);
    EXPECT_EQ(sp_trace1(SP_TRACE_LEVEL_DEBUG, 1, 1, 3, "dropped"), 0);
    sp_trace_write(1, SP_TRACE_LEVEL_INFO, 1, 4, nullptr, 0);
    sp_trace2(SP_TRACE_LEVEL_ERROR, 1, 1, 5, "kept");
    sp_trace_set_level(before);
    auto rs = records();
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].id, 4u);
    EXPECT_EQ(rs[1].id, 5u);
}

// Two processes write while a third is killed in the middle of its writing:
// every record a process finished is read back, each process's records in
// the order it wrote them, and the ring goes on after the killed writer.
TEST_F(SpTrace, RingReadsBackInOrderAcrossWritersAndAKilledOne)
{
    constexpr uint32_t kEach = 3000;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    auto writer = [&](uint32_t who, bool forever) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            for (uint32_t i = 0; forever || i < kEach; ++i) {
                const uint32_t w[4] = {who, i, 0, 0};
                sp_trace_write(9, kLevel, 9, 0x99, w, sizeof w);
                if (forever && i == 500) {
                    char c = 'r';
                    (void)!::write(ready[1], &c, 1);
                }
            }
            ::_exit(0);
        }
        return pid;
    };
    pid_t victim = writer(3, true);
    ASSERT_GT(victim, 0);
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1); // it has written 500 records and goes on
    pid_t a = writer(1, false);
    pid_t b = writer(2, false);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ::kill(victim, SIGKILL);
    for (pid_t k : {victim, a, b}) {
        int status = 0;
        ASSERT_EQ(::waitpid(k, &status, 0), k);
    }
    ::close(ready[0]);
    sp_trace_write(9, kLevel, 9, 0x9a, nullptr, 0); // the ring takes records after the kill

    uint64_t overwritten = 0;
    std::vector<Record> rs;
    ASSERT_TRUE(sp::trace::readRecords(sp::trace::traceFilePath(), rs, nullptr, nullptr, &overwritten));
    ASSERT_EQ(overwritten, 0u);
    std::map<uint32_t, uint32_t> next;
    for (const auto& r : rs) {
        if (r.id == 0x9a) {
            continue;
        }
        auto w = r.words();
        ASSERT_EQ(w.size(), 4u);
        EXPECT_EQ(w[1], next[w[0]]) << "writer " << w[0]; // none lost, none out of order
        next[w[0]] = w[1] + 1;
    }
    EXPECT_EQ(next[1], kEach);
    EXPECT_EQ(next[2], kEach);
    EXPECT_GT(next[3], 500u);
    EXPECT_EQ(rs.back().id, 0x9au);
}

TEST_F(SpTrace, AFileThatIsNotARingIsKeptAsTheOlderFile)
{
    // An older trace file (a plain run of records) where the ring belongs.
    sp_trace2(kLevel, 1, 1, 1, "older");
    ASSERT_EQ(sp_trace_backup(), 0);
    sp_trace_end();
    std::string backup = root_.readFile(SP_TRACE_BACKUP_FILE);
    ::unlink(root_.path(SP_TRACE_FILE).c_str());
    root_.writeFile(SP_TRACE_FILE, backup);
    sp_trace2(kLevel, 1, 1, 2, "newer");
    EXPECT_EQ(root_.readFile(SP_TRACE_FILE_OLD), backup);
    auto all = sp::trace::readAllRecords();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].text(), "older");
    EXPECT_EQ(all[1].text(), "newer");
}

// --- a ring that is cut, or has no room -------------------------------------

// Runs `body` in a child whose error output goes to `errFile`; its exit code
// (128 + signal when a signal ended it).
int runTracingChild(const std::string& errFile, const std::function<int()>& body)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 2);
        }
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A process traces while another cuts the ring file short under it (to
// nothing, or inside the record area): the writer is not ended by a bus
// error, says once that it leaves the ring, and its later records are in a
// new ring (the cut file is kept as the older one).
TEST_F(SpTrace, ACutRingFileNeverEndsItsWriters)
{
    struct Cut {
        off_t size;
    };
    for (const Cut cut : {Cut {0}, Cut {SP_TRACE_RING_HDR_SIZE + 8192}}) {
        SCOPED_TRACE("cut to " + std::to_string(cut.size));
        ::setenv("SP_TRACE_MAX_BYTES", "65536", 1);
        const std::string ring = root_.path(SP_TRACE_FILE);
        const std::string errFile = root_.path("/stderr.txt");
        const int code = runTracingChild(errFile, [&] {
            for (uint32_t i = 0; i < 100; ++i) {
                sp_trace_write(9, kLevel, 9, 0x90, &i, sizeof i);
            }
            if (::truncate(ring.c_str(), cut.size) != 0) {
                return 5;
            }
            // The area is written all round: every cut page is met.
            for (uint32_t i = 0; i < 4000; ++i) {
                sp_trace_write(9, kLevel, 9, 0x91, &i, sizeof i);
            }
            sp_trace2(kLevel, 9, 9, 0x92, "after the cut");
            return 0;
        });
        EXPECT_EQ(code, 0) << "the writer was ended (by a bus error: 135, or 1 under the address sanitizer)";
        const std::string err = root_.readFile("/stderr.txt");
        EXPECT_EQ(countOf(err, "sptrace: " + ring + ": the trace ring "), 1u) << err;
        EXPECT_NE(err.find("tracing goes on in a new ring"), std::string::npos) << err;
        // An emptied file is made a ring again in its place; one cut inside
        // its records is kept as the older file beside a new ring.
        struct stat st {};
        if (cut.size == 0) {
            EXPECT_NE(::stat(root_.path(SP_TRACE_FILE_OLD).c_str(), &st), 0);
        } else {
            ASSERT_EQ(::stat(root_.path(SP_TRACE_FILE_OLD).c_str(), &st), 0);
            EXPECT_EQ(st.st_size, cut.size);
        }
        const std::vector<Record> rs = records();
        ASSERT_FALSE(rs.empty());
        EXPECT_EQ(rs.back().id, 0x92u);
        EXPECT_EQ(rs.back().text(), "after the cut");
        ::unlink(root_.path(SP_TRACE_FILE_OLD).c_str());
        ::unlink(ring.c_str());
    }
}

// The ring file removed under a writer: within about a second (the file is
// looked at once a second) the writer says once that it leaves the ring,
// and its records go to a new ring in the file's place.
TEST_F(SpTrace, ARemovedRingFileIsMadeAgainForItsWriters)
{
    const std::string ring = root_.path(SP_TRACE_FILE);
    const std::string errFile = root_.path("/stderr.txt");
    const int code = runTracingChild(errFile, [&] {
        sp_trace2(kLevel, 9, 9, 0x93, "before");
        if (::unlink(ring.c_str()) != 0) {
            return 5;
        }
        // Records go on; wait (bounded: 30 s) until one is in a ring at the
        // file's place.
        for (int i = 0; i < 3000; ++i) {
            sp_trace2(kLevel, 9, 9, 0x94, "after the removal");
            std::vector<Record> rs;
            if (::access(ring.c_str(), F_OK) == 0 && sp::trace::readRecords(ring, rs, nullptr) && !rs.empty() &&
                rs.back().id == 0x94) {
                return 0;
            }
            ::usleep(10000);
        }
        return 6;
    });
    EXPECT_EQ(code, 0) << "5: not removed, 6: no new ring within 30 s";
    const std::string err = root_.readFile("/stderr.txt");
    EXPECT_EQ(countOf(err, "sptrace: " + ring + ": the trace ring was cut short, removed or replaced"), 1u) << err;
    const std::vector<Record> rs = records();
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(rs.front().id, 0x94u);  // the old ring went with its file
}

// The trace folder on a file system of its own that fills up: a ring made
// while there was room keeps taking records (its blocks were reserved when
// it was made); a ring made without its blocks (sparse, as older writers
// made it) and a ring that cannot be made at all are refused once, said
// once, and the program goes on; once room is made again tracing resumes.
TEST_F(SpTrace, AFullTraceFileSystemNeverEndsTheTracingPrograms)
{
    const std::string dir = root_.path(SP_TRACE_DIR);
    ASSERT_TRUE(sp::platform::makeDirs(dir));
    const std::string errFile = root_.path("/stderr.txt");
    const int code = runTracingChild(errFile, [&] {
        // A file system of 256 KiB for the trace folder, in a mount
        // namespace of this child only.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("sp-trace-test", dir.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
            return 77;
        }
        ::setenv("SP_TRACE_MAX_BYTES", "65536", 1);
        const std::string ring = root_.path(SP_TRACE_FILE);
        auto fill = [&] {
            const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            std::vector<char> block(4096, 'f');
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            ::close(fd);
        };
        // 1. Made with room, then the file system fills: records go on.
        if (sp_trace_start() != 0) {
            return 10;
        }
        fill();
        for (uint32_t i = 0; i < 5000; ++i) {
            sp_trace_write(9, kLevel, 9, 0xa0, &i, sizeof i);
        }
        std::vector<Record> rs;
        if (!sp::trace::readRecords(ring, rs, nullptr) || rs.empty() || rs.back().id != 0xa0) {
            return 11;
        }
        // 2. The ring's blocks given back (as a ring made sparse), the file
        // system full: the ring is refused, not written into.
        sp_trace_end();
        {
            const int fd = ::open(ring.c_str(), O_RDWR);
            if (fd < 0 || ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, SP_TRACE_RING_HDR_SIZE,
                                      65536) != 0) {
                return 12;
            }
            ::close(fd);
        }
        fill();
        for (uint32_t i = 0; i < 5000; ++i) {
            if (sp_trace_write(9, kLevel, 9, 0xa1, &i, sizeof i) != -1) {
                return 13;
            }
        }
        // 3. No ring at all and no room to make one.
        ::unlink(ring.c_str());
        fill();
        for (uint32_t i = 0; i < 100; ++i) {
            if (sp_trace_write(9, kLevel, 9, 0xa2, &i, sizeof i) != -1) {
                return 14;
            }
        }
        if (::access(ring.c_str(), F_OK) == 0) {
            struct stat st {};
            if (::stat(ring.c_str(), &st) != 0 || st.st_size != 0) {
                return 15;  // a ring without its blocks was left behind
            }
        }
        // 4. Room again: records resume (tried again once a second).
        ::unlink((dir + "/filler").c_str());
        bool resumed = false;
        for (int tries = 0; tries < 3000 && !resumed; ++tries) {
            resumed = sp_trace2(kLevel, 9, 9, 0xa3, "room again") == 0;
            if (!resumed) {
                ::usleep(10000);
            }
        }
        if (!resumed) {
            return 16;  // waited 30 s for tracing to resume
        }
        rs.clear();
        if (!sp::trace::readRecords(ring, rs, nullptr) || rs.empty() || rs.back().text() != "room again") {
            return 17;
        }
        return 0;
    });
    if (code == 77) {
        GTEST_SKIP() << "no mount namespace here for a small file system";
    }
    EXPECT_EQ(code, 0) << "the child's step (a bus error ends it with 135, or 1 under the address sanitizer)";
    const std::string err = root_.readFile("/stderr.txt");
    // Said once for steps 2 and 3 together: the second failure comes before
    // a ring was mapped again.
    EXPECT_EQ(countOf(err, "tracing stops until the ring can be made"), 1u) << err;
    EXPECT_NE(err.find(root_.path(SP_TRACE_FILE) + ": "), std::string::npos) << err;
}

TEST_F(SpTrace, FilesThatAreNotRegularAreRefusedByName)
{
    ASSERT_EQ(::mkfifo(root_.path("/fifo").c_str(), 0600), 0);
    ASSERT_TRUE(sp::platform::makeDirs(root_.path("/folder")));
    for (std::string path : {root_.path("/fifo"), root_.path("/folder"), std::string("/dev/zero")}) {
        std::vector<Record> out;
        std::string err;
        EXPECT_FALSE(sp::trace::readRecords(path, out, &err)) << path;
        EXPECT_NE(err.find(path), std::string::npos) << err;
        int status = 0;
        runDump({path}, status);
        EXPECT_EQ(status, 1) << path;
    }
    // The same in the ring's place: records are refused, nothing blocks.
    ASSERT_TRUE(sp::platform::makeDirs(root_.path(SP_TRACE_DIR)));
    ASSERT_EQ(::mkfifo(root_.path(SP_TRACE_FILE).c_str(), 0600), 0);
    EXPECT_EQ(sp_trace_write(1, kLevel, 1, 1, nullptr, 0), -1);
    // A start that fails says why, naming the file: a FIFO or a folder.
    for (bool folder : {false, true}) {
        if (folder) {
            ASSERT_EQ(::unlink(root_.path(SP_TRACE_FILE).c_str()), 0);
            ASSERT_TRUE(sp::platform::makeDirs(root_.path(SP_TRACE_FILE)));
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(sp_trace_start(), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("sp_trace_start: " + root_.path(SP_TRACE_FILE) + ": "), std::string::npos) << err;
    }
}

TEST_F(SpTrace, ReaderSkipsDamagedBytesAndReadsTheRest)
{
    for (uint32_t i = 0; i < 3; ++i) {
        sp_trace2(kLevel, 1, 1, i, "record %d", i);
    }
    ASSERT_EQ(sp_trace_backup(), 0);
    std::string path = root_.path(SP_TRACE_BACKUP_FILE);
    std::string bytes = root_.readFile(SP_TRACE_BACKUP_FILE);
    auto rs = records();
    ASSERT_EQ(rs.size(), 3u);
    size_t first = (48 + rs[0].payload.size() + 7) & ~size_t(7);
    // Garbage between record 0 and 1, and a cut record at the end.
    std::string damaged = bytes.substr(0, first) + std::string(24, '\x5a') + bytes.substr(first) + bytes.substr(0, 30);
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged; }
    std::vector<Record> out;
    size_t skipped = 0;
    ASSERT_TRUE(sp::trace::readRecords(path, out, nullptr, &skipped));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].text(), "record 2");
    EXPECT_EQ(skipped, 24u + 30u);
    std::string err;
    std::vector<Record> none;
    EXPECT_FALSE(sp::trace::readRecords(root_.path("/nope"), none, &err));
    EXPECT_NE(err.find("/nope"), std::string::npos);
    EXPECT_EQ(sp_trace_read(root_.path("/nope").c_str(), nullptr, nullptr), -1);
}

TEST_F(SpTrace, DumpBufferHoldsTheNewestRecordsBehindThirtyTwoFreeBytes)
{
    for (uint32_t i = 0; i < 100; ++i) {
        sp_trace_write(2, kLevel, 2, i, &i, sizeof i);
    }
    std::vector<uint8_t> buf(SP_TRACE_DUMP_SIZE, 0xee);
    ASSERT_EQ(sp_trace_dump(buf.data()), 0);
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(buf[i], 0);
    }
    std::memcpy(buf.data(), "FW 01.02.03", 11); // what the log store does
    std::string file = root_.path("/var/tmp/dump");
    ASSERT_TRUE(sp::platform::makeDirs(root_.path("/var/tmp")));
    { std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(buf.data()), buf.size()); }
    std::vector<Record> out;
    ASSERT_TRUE(sp::trace::readRecords(file, out));
    ASSERT_EQ(out.size(), 100u);
    EXPECT_EQ(out[99].id, 99u);

    // A small buffer keeps the newest ones only.
    std::vector<uint8_t> small(64 + 56 * 10);
    ASSERT_EQ(sp_trace_dump_n(small.data(), small.size()), 0);
    { std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(small.data()), small.size()); }
    out.clear();
    ASSERT_TRUE(sp::trace::readRecords(file, out));
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out.front().id, 90u);
    EXPECT_EQ(sp_trace_dump_n(small.data(), 10), -1);
    EXPECT_EQ(sp_trace_dump(nullptr), -1);
}

TEST_F(SpTrace, BackupCopiesEveryRecord)
{
    for (uint32_t i = 0; i < 5; ++i) {
        sp_trace_write(3, kLevel, 3, i, &i, sizeof i);
    }
    ASSERT_EQ(sp_trace_backup(), 0);
    std::vector<Record> out;
    ASSERT_TRUE(sp::trace::readRecords(root_.path(SP_TRACE_BACKUP_FILE), out));
    EXPECT_EQ(out.size(), 5u);
}

// A record of an older file stored with more room than it needs (and
// something in it) goes into the backup as the ring's writer stores it.
TEST_F(SpTrace, BackupStoresEveryRecordAsTheWriterDoes)
{
    sp_trace2(kLevel, 1, 1, 1, "first");
    sp_trace2(kLevel, 1, 1, 2, "second");
    ASSERT_EQ(sp_trace_backup(), 0);
    const std::string plain = root_.readFile(SP_TRACE_BACKUP_FILE);
    sp_trace_record_hdr h {};
    ASSERT_GT(plain.size(), sizeof h);
    std::memcpy(&h, plain.data(), sizeof h);
    const size_t first = h.size;
    h.size = static_cast<uint16_t>(h.size + 8);
    std::string odd = plain.substr(0, first) + std::string(8, '\x5a') + plain.substr(first);
    std::memcpy(&odd[0], &h, sizeof h);
    sp_trace_end();
    ASSERT_EQ(::unlink(root_.path(SP_TRACE_FILE).c_str()), 0);
    { std::ofstream(root_.path(SP_TRACE_FILE_OLD), std::ios::binary) << odd; }
    ASSERT_EQ(sp_trace_backup(), 0);
    EXPECT_EQ(root_.readFile(SP_TRACE_BACKUP_FILE), plain);
}

TEST_F(SpTrace, BackupAndDumpFromOneReadHoldTheSameRecords)
{
    for (uint32_t i = 0; i < 7; ++i) {
        sp_trace_write(3, kLevel, 3, i, &i, sizeof i);
    }
    std::vector<uint8_t> buf(SP_TRACE_DUMP_SIZE, 0xee);
    int failed = -1;
    ASSERT_EQ(sp_trace_backup_dump(buf.data(), nullptr, &failed), 0);
    EXPECT_EQ(failed, 0);
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(buf[i], 0);
    }
    std::vector<Record> backup;
    ASSERT_TRUE(sp::trace::readRecords(root_.path(SP_TRACE_BACKUP_FILE), backup));
    std::string file = root_.path("/var/tmp/dump");
    ASSERT_TRUE(sp::platform::makeDirs(root_.path("/var/tmp")));
    { std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(buf.data()), buf.size()); }
    std::vector<Record> dumped;
    ASSERT_TRUE(sp::trace::readRecords(file, dumped));
    ASSERT_EQ(backup.size(), 7u);
    ASSERT_EQ(dumped.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(backup[i].id, i);
        EXPECT_EQ(dumped[i].id, i);
        EXPECT_EQ(dumped[i].payload, backup[i].payload);
    }

    // The backup holds the records byte for byte as the dump does.
    sp_trace_dump_hdr dh {};
    std::memcpy(&dh, buf.data() + SP_TRACE_DUMP_HDR_OFFSET, sizeof dh);
    const std::string backupBytes = root_.readFile(SP_TRACE_BACKUP_FILE);
    EXPECT_EQ(backupBytes,
              std::string(reinterpret_cast<const char*>(buf.data()) + SP_TRACE_DUMP_DATA_OFFSET, dh.bytes));
    // Asked for the records only: the same bytes up to their end, the
    // buffer after them left as it was.
    std::vector<uint8_t> part(SP_TRACE_DUMP_SIZE, 0xee);
    size_t used = 0;
    ASSERT_EQ(sp_trace_backup_dump(part.data(), &used, &failed), 0);
    EXPECT_EQ(failed, 0);
    ASSERT_EQ(used, SP_TRACE_DUMP_DATA_OFFSET + dh.bytes);
    EXPECT_TRUE(std::equal(part.begin(), part.begin() + used, buf.begin()));
    EXPECT_EQ(std::count(part.begin() + used, part.end(), 0xee), static_cast<long>(SP_TRACE_DUMP_SIZE - used));

    // Which half failed is told: no buffer is the dump's, a backup that
    // cannot be put in place (a folder in its way) is the backup's.
    EXPECT_EQ(sp_trace_backup_dump(nullptr, nullptr, &failed), -1);
    EXPECT_EQ(failed, 2);
    ASSERT_EQ(::unlink(root_.path(SP_TRACE_BACKUP_FILE).c_str()), 0);
    ASSERT_TRUE(sp::platform::makeDirs(root_.path(std::string(SP_TRACE_BACKUP_FILE) + "/in-the-way")));
    EXPECT_EQ(sp_trace_backup_dump(buf.data(), nullptr, &failed), -1);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(sp_trace_backup_dump(buf.data(), nullptr, nullptr), -1);
}

// The records a dump buffer holds (read as the dump file would be).
std::vector<Record> dumped(sp::test::TempRoot& root, const std::vector<uint8_t>& buf, size_t used)
{
    const std::string file = root.path("/var/tmp/snapshot");
    EXPECT_TRUE(sp::platform::makeDirs(root.path("/var/tmp")));
    { std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(buf.data()), used); }
    std::vector<Record> out;
    EXPECT_TRUE(sp::trace::readRecords(file, out));
    return out;
}

// Successive snapshots: the first reads the whole ring; each later one
// holds the records since the one before (at least the newest
// SP_TRACE_SNAPSHOT_CONTEXT bytes), and the backup, brought up to date by
// appending, holds byte for byte what a whole backup would.
TEST_F(SpTrace, SnapshotsHoldWhatCameSinceAndKeepTheBackupWhole)
{
    const std::string payload(100, 'p');
    uint32_t id = 0;
    const auto traceSome = [&](int n) {
        for (int i = 0; i < n; ++i, ++id) {
            sp_trace_write(3, kLevel, 3, id, payload.data(), static_cast<int>(payload.size()));
        }
    };
    const std::string backupPath = root_.path(SP_TRACE_BACKUP_FILE);
    const auto backupIsWhole = [&](const char* when) {
        const std::string snap = root_.readFile(SP_TRACE_BACKUP_FILE);
        ASSERT_EQ(sp_trace_backup(), 0);
        EXPECT_EQ(snap, root_.readFile(SP_TRACE_BACKUP_FILE)) << when;
        std::vector<Record> all;
        ASSERT_TRUE(sp::trace::readRecords(backupPath, all));
        ASSERT_EQ(all.size(), id) << when;
        EXPECT_EQ(all.back().id, id - 1) << when;
    };
    std::vector<uint8_t> buf(SP_TRACE_DUMP_SIZE, 0xee);
    size_t used = 0;
    int failed = -1;
    struct stat st {};

    traceSome(1200); // within SP_TRACE_SNAPSHOT_MAX
    ASSERT_EQ(sp_trace_snapshot(buf.data(), &used, &failed), 0);
    EXPECT_EQ(failed, 0);
    std::vector<Record> d = dumped(root_, buf, used);
    ASSERT_EQ(d.size(), 1200u) << "the first snapshot: the newest up to the most it holds";
    EXPECT_EQ(buf[used], 0xee) << "filled up to the records' end only";
    {
        const std::string snap = root_.readFile(SP_TRACE_BACKUP_FILE);
        ASSERT_EQ(sp_trace_backup(), 0);
        EXPECT_EQ(snap, root_.readFile(SP_TRACE_BACKUP_FILE));
    }
    // The whole backup just written replaced the snapshot's file: the next
    // snapshot writes it whole again, then appends.
    ASSERT_EQ(sp_trace_snapshot(buf.data(), &used, &failed), 0);
    ASSERT_EQ(::stat(backupPath.c_str(), &st), 0);
    const ino_t ino = st.st_ino;

    // A few records since: the newest context's worth, which holds them.
    traceSome(100);
    ASSERT_EQ(sp_trace_snapshot(buf.data(), &used, &failed), 0);
    d = dumped(root_, buf, used);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back().id, id - 1);
    EXPECT_GE(d.size(), 100u);
    EXPECT_LT(d.size(), 3100u / 4) << "not the whole ring";
    EXPECT_LE(used - SP_TRACE_DUMP_DATA_OFFSET, size_t {SP_TRACE_SNAPSHOT_CONTEXT});
    ASSERT_EQ(::stat(backupPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, ino) << "appended to, not rewritten";
    backupIsWhole("after an append");

    // More than the context since: all of them, from the first one on.
    ASSERT_EQ(sp_trace_snapshot(buf.data(), &used, &failed), 0); // rewrites the replaced backup
    traceSome(1000);
    const uint32_t firstSince = id - 1000;
    ASSERT_EQ(sp_trace_snapshot(buf.data(), &used, &failed), 0);
    d = dumped(root_, buf, used);
    ASSERT_EQ(d.size(), 1000u);
    EXPECT_EQ(d.front().id, firstSince);
    backupIsWhole("after a longer append");

    // More than SP_TRACE_SNAPSHOT_MAX since: the newest that much holds.
    traceSome(8000);
    ASSERT_EQ(sp_trace_snapshot(buf.data(), &used, &failed), 0);
    d = dumped(root_, buf, used);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back().id, id - 1);
    EXPECT_GT(d.front().id, id - 8000);
    EXPECT_LE(used - SP_TRACE_DUMP_DATA_OFFSET, size_t {SP_TRACE_SNAPSHOT_MAX});
    EXPECT_GT(used - SP_TRACE_DUMP_DATA_OFFSET, size_t {SP_TRACE_SNAPSHOT_MAX} / 10 * 9) << "(the ring adds a stamp to each)";
    backupIsWhole("after many records");

    // A backup changed by another (cut short): written whole again.
    ASSERT_EQ(sp_trace_snapshot(buf.data(), &used, &failed), 0);
    ASSERT_EQ(::truncate(backupPath.c_str(), 4096), 0);
    traceSome(5);
    ASSERT_EQ(sp_trace_snapshot(buf.data(), &used, &failed), 0);
    backupIsWhole("after the backup was cut");

    EXPECT_EQ(sp_trace_snapshot(nullptr, &used, &failed), -1);
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(sp_trace_snapshot(buf.data(), nullptr, &failed), -1);
}

// A ring that wrapped past the previous snapshot's records: the backup is
// what the ring holds now, written whole, and it never grows past twice
// the ring.
TEST_F(SpTrace, SnapshotAfterTheRingWrappedWritesTheBackupWhole)
{
    ::setenv("SP_TRACE_MAX_BYTES", "16384", 1);
    const std::string payload(40, 'q');
    uint32_t id = 0;
    std::vector<uint8_t> buf(SP_TRACE_DUMP_SIZE);
    size_t used = 0;
    int failed = -1;
    for (int round = 0; round < 40; ++round) {
        // Rounds below and above the ring's size.
        const int n = round % 3 == 2 ? 400 : 20;
        for (int i = 0; i < n; ++i, ++id) {
            sp_trace_write(3, kLevel, 3, id, payload.data(), static_cast<int>(payload.size()));
        }
        ASSERT_EQ(sp_trace_snapshot(buf.data(), &used, &failed), 0) << round;
        std::vector<Record> backup;
        ASSERT_TRUE(sp::trace::readRecords(root_.path(SP_TRACE_BACKUP_FILE), backup));
        ASSERT_FALSE(backup.empty());
        EXPECT_EQ(backup.back().id, id - 1) << round;
        for (size_t k = 1; k < backup.size(); ++k) {
            ASSERT_EQ(backup[k].id, backup[k - 1].id + 1) << round << " no gap, no repeat";
        }
        EXPECT_LE(root_.readFile(SP_TRACE_BACKUP_FILE).size(), 2u * 16384u) << round;
        const std::vector<Record> d = dumped(root_, buf, used);
        const std::vector<Record> ring = records();
        ASSERT_FALSE(d.empty());
        EXPECT_EQ(d.back().id, id - 1);
        EXPECT_LE(ring.front().id, d.front().id + 0u) << "the context is within the ring";
    }
}

// A follower's looks between writes give what a whole read of the trace
// gives then: before the ring is full, across its wraps (the overwritten
// records gone, their count told), and with an entry reserved but not yet
// stamped, which shows once it is.
// The chatty records (detailed debug, the simulated driver's) go to the
// detail ring: however many there are, the trace ring keeps the product's
// records; a whole read and a follower give both rings by time.
TEST_F(SpTrace, DetailRecordsGoToTheirOwnRingAndLeaveTheHistory)
{
    ::setenv("SP_TRACE_MAX_BYTES", "16384", 1);
    sp::trace::RecordFollower follower;
    ASSERT_EQ(sp_trace2(SP_TRACE_LEVEL_INFO, 127, 144, 0x100, "refused (reason %d)", 7), 0);
    // Several laps of the detail ring: both forms that go there.
    for (uint32_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(i % 2 ? sp_trace_write_detail(19, SP_TRACE_LEVEL_INFO, 13, 0x200 + i, &i, sizeof i)
                        : sp_trace2(SP_TRACE_LEVEL_DEBUG2, 35, 140, 0x200 + i, "chatty %d", i),
                  0);
    }
    ASSERT_EQ(sp_trace2(SP_TRACE_LEVEL_ERROR, 127, 144, 0x101, "last"), 0);

    uint64_t overwritten = 0;
    std::vector<Record> history;
    ASSERT_TRUE(sp::trace::readRecords(root_.path(SP_TRACE_FILE), history, nullptr, nullptr, &overwritten));
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(overwritten, 0u);
    EXPECT_EQ(history[0].text(), "refused (reason 7)");
    EXPECT_EQ(history[1].id, 0x101u);
    std::vector<Record> detail;
    ASSERT_TRUE(sp::trace::readRecords(root_.path(SP_TRACE_DETAIL_FILE), detail, nullptr, nullptr, &overwritten));
    ASSERT_FALSE(detail.empty());
    EXPECT_GT(overwritten, 0u) << "the detail ring wrapped";
    EXPECT_EQ(detail.back().id, 0x200u + 2999);
    EXPECT_EQ(detail.back().module, 13u);

    // Both, by time: the first history record before every detail one, the
    // last after them.
    const std::vector<Record> all = sp::trace::readAllRecords(&overwritten);
    EXPECT_EQ(overwritten, 0u) << "the count is the trace ring's";
    ASSERT_EQ(all.size(), detail.size() + 2);
    EXPECT_EQ(all.front().id, 0x100u);
    EXPECT_EQ(all.back().id, 0x101u);
    const std::vector<const Record*> seen = follower.look();
    ASSERT_EQ(seen.size(), all.size());
    for (size_t k = 0; k < all.size(); ++k)
        EXPECT_EQ(seen[k]->id, all[k].id) << k;

    int status = 0;
    const std::string out = runDump({"-r", "127"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("refused (reason 7)"), std::string::npos) << out;
}

TEST_F(SpTrace, FollowerLooksGiveWhatAWholeReadGives)
{
    ::setenv("SP_TRACE_MAX_BYTES", "16384", 1);
    const auto keep = [](const Record& r) { return r.region == 5 && r.id % 3 != 0; };
    sp::trace::RecordFollower follower(keep);
    auto same = [&](const char* when) {
        uint64_t overwritten = 0, followed = 0;
        const std::vector<Record> whole = sp::trace::readAllRecords(&overwritten, keep);
        const std::vector<const Record*> seen = follower.look(&followed);
        EXPECT_EQ(followed, overwritten) << when;
        ASSERT_EQ(seen.size(), whole.size()) << when;
        for (size_t k = 0; k < whole.size(); ++k) {
            EXPECT_EQ(seen[k]->id, whole[k].id) << when;
            EXPECT_EQ(seen[k]->region, whole[k].region) << when;
            EXPECT_EQ(seen[k]->payload, whole[k].payload) << when;
        }
    };
    same("no trace file");
    uint32_t id = 0;
    auto write = [&](int n) {
        for (int i = 0; i < n; ++i, ++id) {
            // Payloads of several sizes, two regions.
            const std::string text(id % 40, static_cast<char>('a' + id % 26));
            sp_trace2(kLevel, 5 - static_cast<int>(id % 2), 1, id, text.c_str());
        }
    };
    write(10);
    same("a few records");
    same("nothing new");
    write(100);
    same("more, not full yet");
    for (int lap = 0; lap < 6; ++lap) {
        write(97 + lap * 31);
        same("across the wrap");
    }

    // An entry reserved and filled, not stamped: left out, and the records
    // after it read; once stamped it is there, in its place.
    std::string error;
    sp::trace::RingMap* map = sp::trace::mapRing(root_.path(SP_TRACE_FILE), &error);
    ASSERT_NE(map, nullptr) << error;
    sp_trace_record_hdr h {};
    h.magic = SP_TRACE_MAGIC;
    h.size = 56;
    h.kind = SP_TRACE_KIND_DATA;
    h.region = 5;
    h.id = 1000001;
    h.length = 4;
    const uint32_t word = 0x5a5a5a5a;
    {
        sp::trace::RingWriter late(*map, h.size);
        late.put(&h, sizeof h);
        late.put(&word, sizeof word);
        late.pad();
        write(20);
        same("an entry not stamped");
        late.commit();
    }
    same("the entry stamped");
    bool there = false;
    for (const Record* r : follower.look())
        there = there || r->id == 1000001;
    EXPECT_TRUE(there);
    sp::trace::unmapRing(map);
    write(400);
    same("after another lap");
    // A new ring in the old one's place is read from its start.
    sp_trace_end();
    ASSERT_EQ(::unlink(root_.path(SP_TRACE_FILE).c_str()), 0);
    write(5);
    same("a new ring");
}

TEST_F(SpTrace, RecordsFollowTheRootOfTheMoment)
{
    sp_trace2(kLevel, 1, 1, 1, "first root");
    {
        sp::test::TempRoot other;
        sp_trace2(kLevel, 1, 1, 2, "second root");
        std::vector<Record> out;
        ASSERT_TRUE(sp::trace::readRecords(other.path(SP_TRACE_FILE), out));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].text(), "second root");
    }
    sp_trace2(kLevel, 1, 1, 3, "first again");
    auto rs = records();
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[1].text(), "first again");
}

// The writer reads the root when it maps the ring, never per record: other
// threads may change the environment meanwhile (a plain setenv is not seen;
// changeRoot is the way a process moves its root).
TEST_F(SpTrace, TheRootIsReadWhenTheRingIsMappedNotPerRecord)
{
    sp_trace2(kLevel, 1, 1, 1, "first root");
    sp::test::TempRoot other;  // through changeRoot
    sp_trace2(kLevel, 1, 1, 2, "other root");
    ::setenv("SP_ROOT", root_.dir().c_str(), 1);  // behind the writer's back
    sp_trace2(kLevel, 1, 1, 3, "still the other root");
    std::vector<Record> out;
    ASSERT_TRUE(sp::trace::readRecords(other.path(SP_TRACE_FILE), out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].text(), "still the other root");
    EXPECT_EQ(records().size(), 1u);

    // Records written while another thread keeps setting the environment.
    std::atomic<bool> stop {false};
    std::thread setter([&] {
        for (int i = 0; !stop.load(); ++i)
            ::setenv("SP_TRACE_TEST_NOISE", (i & 1) ? "a" : "bb", 1);
    });
    for (int i = 0; i < 2000; ++i)
        sp_trace2(kLevel, 1, 1, 4, "busy");
    stop = true;
    setter.join();
    ::unsetenv("SP_TRACE_TEST_NOISE");
    out.clear();
    ASSERT_TRUE(sp::trace::readRecords(other.path(SP_TRACE_FILE), out));
    EXPECT_EQ(out.size(), 2002u);
}

TEST_F(SpTrace, RecordAfterTheRootWasTakenAwayIsDroppedNotFatal)
{
    sp_trace2(kLevel, 1, 1, 1, "with a root");
    const std::string dir = root_.dir();
    sp::platform::changeRoot(nullptr);  // as a test's teardown does
    sp_trace2(kLevel, 1, 1, 2, "no root");  // ended the process before
    sp::platform::changeRoot(dir.c_str());
    sp_trace2(kLevel, 1, 1, 3, "root again");
    const std::vector<Record> out = records();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].text(), "with a root");
    EXPECT_EQ(out[1].text(), "root again");
}

TEST_F(SpTrace, StartFailsWhenTheFolderCannotBeMade)
{
    root_.writeFile("/var/log/sptrace", "a file where the folder should be");
    EXPECT_NE(sp_trace_start(), 0);
    EXPECT_EQ(sp_trace_write(1, kLevel, 1, 1, nullptr, 0), -1);
    EXPECT_EQ(sp_trace_end(), 0);
}

TEST_F(SpTrace, CallableFromC)
{
    EXPECT_EQ(sptrace_c_roundtrip(), 20);
}

TEST_F(SpTrace, DumpToolPrintsTheRecordsThisProgramWrote)
{
    const uint32_t words[4] = {0x4d2, 0x4d3, 5, 0};
    sp_trace_write(13, 0x8002, 37, 0x40301, words, sizeof words);
    sp_trace2(0x8001, 43, 6, 0x2010000, "platform init start node=%d", 4);
    sp_trace_write(105, 0x8001, 130, 0x3b000, "abc", 4);
    int status = 0;
    std::string out = runDump({}, status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    std::vector<std::string> l;
    for (std::string s; std::getline(lines, s);) {
        l.push_back(s);
    }
    ASSERT_EQ(l.size(), 3u) << out;
    std::string pidTid = std::to_string(::getpid()) + "/" + std::to_string(::syscall(SYS_gettid));
    EXPECT_NE(l[0].find(pidTid + " ERROR  region=13 module=37 id=0x00040301 "
                                 "words 0x000004d2 0x000004d3 0x00000005 0x00000000"),
              std::string::npos)
        << l[0];
    EXPECT_NE(l[1].find("INFO   region=43 module=6 id=0x02010000 text \"platform init start node=4\""),
              std::string::npos)
        << l[1];
    EXPECT_NE(l[2].find("region=105 module=130 id=0x0003b000 text \"abc\""), std::string::npos) << l[2];

    // Filters and an unreadable file.
    out = runDump({"-m", "6"}, status);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    out = runDump({root_.path("/missing.bin")}, status);
    EXPECT_EQ(status, 1);
    out = runDump({"-r"}, status);
    EXPECT_EQ(status, 2);
}

} // namespace
