// Debug log, file helpers, directories and time zone of the service library.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "ServiceTestSupport.h"
#include "platform/RootPath.h"

namespace fs = std::filesystem;
using namespace sp::remote::zu::test;

namespace {

class DebugLogTest : public ServiceTest {};
class FileHelperTest : public ServiceTest {};
class DirectoryTest : public ServiceTest {};
class TimeZoneTest : public ServiceTest {};

// Roots made for one zone each stay alive until the end of the test: the C
// library takes a zone file with the inode and time of the previous one for
// the same file.
struct ZoneRoots {
    std::vector<std::unique_ptr<sp::test::TempRoot>> roots;
    sp::test::TempRoot& next()
    {
        roots.push_back(std::make_unique<sp::test::TempRoot>());
        return *roots.back();
    }
    ~ZoneRoots()
    {
        while (!roots.empty())
            roots.pop_back();
    }
};

void installZone(sp::test::TempRoot& root, const std::string& zoneFile)
{
    fs::create_directories(root.path("/etc"));
    fs::copy_file(zoneFile, root.path("/etc/localtime"), fs::copy_options::overwrite_existing);
}

} // namespace

TEST_F(DebugLogTest, LineCarriesMonthDayTimeAndProcess)
{
    installZone(root_, "/usr/share/zoneinfo/UTC");
    debug_print("info :hello %d\n", 42);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::regex form(R"((Jan|Feb|Mar|Apl|May|Jun|Jul|Oug|Sep|Oct|Nov|Dec) [ 123]\d \d\d:\d\d:\d\d \[(\d+)\] info :hello 42)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, form)) << lines[0];
    EXPECT_EQ(std::stoi(m[2]), getpid());
}

TEST_F(DebugLogTest, MonthTableKeepsItsSpellings)
{
    const char* expected[12] = {"Jan", "Feb", "Mar", "Apl", "May", "Jun", "Jul", "Oug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(cMonthb[i], expected[i]);
}

TEST_F(DebugLogTest, RotatesOnlyPastTheLimit)
{
    const std::string log = std::string(kLogDir) + "zuslog.dft";
    const std::string bak = std::string(kLogDir) + "zuslog.bak";
    root_.writeFile(bak, "old backup\n");
    root_.writeFile(log, std::string(524288, 'x'));
    debug_print("first\n");
    EXPECT_EQ(read(bak), "old backup\n");
    EXPECT_GT(read(log).size(), 524288u);

    root_.writeFile(log, std::string(524289, 'y'));
    debug_print("second\n");
    EXPECT_EQ(read(bak), std::string(524289, 'y'));
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_NE(logLines()[0].find("second"), std::string::npos);
}

TEST_F(DebugLogTest, LineFromInsideTheWriterIsDropped)
{
    G_log_status_tbl[3] = {static_cast<int32_t>(getpid()), 1};
    debug_print("inner\n");
    EXPECT_FALSE(root_.exists(std::string(kLogDir) + "zuslog.dft"));
    G_log_status_tbl[3] = {0, 0};
    debug_print("outer\n");
    EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(DebugLogTest, ProcessesNeverInterleaveTheirLines)
{
    constexpr int kChildren = 4, kLines = 150;
    const std::string payload(600, 'p');
    std::vector<pid_t> pids;
    for (int c = 0; c < kChildren; ++c) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < kLines; ++i)
                debug_print("child%d line%d %s end\n", c, i, payload.c_str());
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t p : pids) {
        int st = 0;
        waitpid(p, &st, 0);
    }
    auto lines = logLines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kChildren * kLines));
    const std::regex form(R"(\w{3} [ 123]\d \d\d:\d\d:\d\d \[\d+\] child\d line\d+ p{600} end)");
    for (const auto& l : lines)
        ASSERT_TRUE(std::regex_match(l, form)) << l.substr(0, 80);
}

TEST_F(DebugLogTest, ItoaCoversTheWholeRange)
{
    struct { int v; const char* text; } cases[] = {
        {0, "0"}, {7, "7"}, {-1, "-1"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}, {1000, "1000"}};
    for (const auto& c : cases) {
        char buf[12];
        EXPECT_EQ(_itoa(c.v, buf), buf);
        EXPECT_STREQ(buf, c.text);
    }
    EXPECT_EQ(_itoa(5, nullptr), nullptr);
}

TEST_F(FileHelperTest, LockFileNamesFollowThePath)
{
    writeSchDef(std::string("DataDir=") + kDataDir + "\nLogDir=" + kLogDir + "\n");   // TempDir empty
    fs::create_directories(root_.path("/var/tmp"));
    struct { const char* path; const char* lock; } cases[] = {
        {"/opt/QZKPrlib/etc/zidurar.dft", "/var/tmp/.zidurar.dft.lock"},
        {"plainname", "/var/tmp/.plainname.lock"},
    };
    for (const auto& c : cases) {
        int fd = -1;
        ASSERT_EQ(ZU_LockFile(c.path, &fd), 0) << c.path;
        EXPECT_TRUE(root_.exists(c.lock)) << c.lock;
        struct stat st {};
        ASSERT_EQ(stat(root_.path(c.lock).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_EQ(ZU_UnlockFile(&fd), 0);
    }
    int fd = -1;
    EXPECT_EQ(ZU_LockFile(nullptr, &fd), -19);
}

TEST_F(FileHelperTest, LockFileRefusesALinkPlantedInItsPlace)
{
    root_.writeFile("/victim", "keep");
    fs::create_symlink(root_.path("/victim"), root_.path("/var/tmp/.zidurar.dft.lock"));
    int fd = -1;
    EXPECT_EQ(ZU_LockFile(kSettings, &fd), -27);
    EXPECT_EQ(read("/victim"), "keep");
    int efd = -1;
    fs::create_symlink(root_.path("/victim"), root_.path("/var/tmp/excl"));
    EXPECT_EQ(ZU_CreateExclusionFile("/var/tmp/excl", &efd), -1);
    EXPECT_EQ(ZU_ErrorLocation, 0x4A0102u);
}

TEST_F(FileHelperTest, RenameCopiesWithTheSourcesModeAndNeverOverwrites)
{
    const std::string from = std::string(kDataDir) + "zidurar.dft";
    const std::string to = std::string(kDataDir) + "zidurar.bak";
    root_.writeFile(from, "secret=1\n");
    ::chmod(root_.path(from).c_str(), 0600);
    ASSERT_EQ(ZU_RenameFile(0, from.c_str(), to.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(stat(root_.path(to).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read(to), "secret=1\n");
    EXPECT_TRUE(root_.exists(from));

    root_.writeFile(from, "changed\n");
    EXPECT_EQ(ZU_RenameFile(0, from.c_str(), to.c_str()), -27);
    EXPECT_EQ(read(to), "secret=1\n");
    EXPECT_EQ(read(from), "changed\n");

    fs::remove(root_.path(to));
    ASSERT_EQ(ZU_RenameFile(1, from.c_str(), to.c_str()), 0);
    EXPECT_FALSE(root_.exists(from));
    EXPECT_EQ(ZU_RenameFile(0, "/no/such", "/var/tmp/x"), -27);
}

TEST_F(FileHelperTest, RecordLockHeldByAnotherProcessNamesItsHolder)
{
    int fd = -1;
    ASSERT_EQ(ZU_CreateExclusionFile("/var/tmp/ZUSx_NamedMutex_MIDIF", &fd), 1);
    bool named = false;
    {
        LockHolder holder("/var/tmp/ZUSx_NamedMutex_MIDIF");
        ASSERT_TRUE(holder.locked());
        EXPECT_EQ(ZU_Getlock(fd, 1), 1);
        for (const auto& l : logLines())
            named = named || l.find("info :locked by PID=" + std::to_string(holder.pid())) != std::string::npos;
    }
    EXPECT_TRUE(named);
    EXPECT_EQ(ZU_Getlock(fd, 1), 0);
    EXPECT_EQ(ZU_Getlock(fd, 2), 0);
    close(fd);
}

TEST_F(DirectoryTest, DirectoriesAndSwitchesComeFromComponent)
{
    writeSchDef("DataDir=/opt/data\nTempDir=/var/tmp/\nLogDir=" + std::string(kLogDir) + "\nCntFileSize=10\nSchDmnTO=7\n");
    char buf[256];
    ASSERT_EQ(ZU_GetDirectory(1, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "/opt/data/");
    EXPECT_EQ(ZU_GetDirectory(4, sizeof buf, buf), 5);
    // An empty value sets no folder, as a missing key (not the root "/").
    writeSchDef("DataDir=\nTempDir=/var/tmp/\nLogDir=" + std::string(kLogDir) + "\nCntFileSize=10\nSchDmnTO=7\n");
    EXPECT_EQ(ZU_GetDirectory(1, sizeof buf, buf), 5);
    struct { int kind; uint32_t value; } cases[] = {
        {1, 0}, {2, 10240}, {3, 0}, {4, 0}, {5, 0}, {6, 1}, {7, 7}, {8, 1}, {9, 64 * 1024}};
    for (const auto& c : cases) {
        uint32_t v = 99;
        ASSERT_EQ(ZU_GetSchDefData(c.kind, &v), 0) << c.kind;
        EXPECT_EQ(v, c.value) << c.kind;
    }
    uint32_t v;
    EXPECT_EQ(ZU_GetSchDefData(10, &v), -19);
    EXPECT_EQ(ZU_GetSchDefData(1, nullptr), -19);
    EXPECT_EQ(ZU_GetDirectory(0, sizeof buf, buf), -19);
    EXPECT_EQ(ZU_GetDirectory(1, sizeof buf, nullptr), -19);
}

TEST_F(DirectoryTest, BufferAndLengthLimits)
{
    writeSchDef("DataDir=/abcdefg\n");   // "/abcdefg/": 9 characters
    char buf[256];
    EXPECT_EQ(ZU_GetDirectory(1, 9, buf), -19);
    EXPECT_EQ(ZU_GetDirectory(1, 10, buf), 0);
    EXPECT_STREQ(buf, "/abcdefg/");

    writeSchDef("DataDir=/" + std::string(253, 'd') + "\n");   // 255 with the slash
    EXPECT_EQ(ZU_GetDirectory(1, sizeof buf, buf), 0);
    writeSchDef("DataDir=/" + std::string(254, 'd') + "\n");   // 256 with the slash
    EXPECT_EQ(ZU_GetDirectory(1, sizeof buf, buf), -1);
    EXPECT_EQ(ZU_GetDirectory(1, sizeof buf, buf), -1);
}

TEST_F(DirectoryTest, MissingDefinitionFileFailsEveryLookup)
{
    fs::remove(root_.path(kSchDef));
    G_schdef.loaded = 0;
    char buf[256];
    EXPECT_EQ(ZU_GetDirectory(1, sizeof buf, buf), -27);
    uint32_t v;
    EXPECT_EQ(ZU_GetSchDefData(2, &v), -27);
}

TEST_F(DirectoryTest, WorkingDirectoryIsPrivateToItsUser)
{
    char buf[256];
    ASSERT_EQ(ZU_MakeTempDirectory(sizeof buf, buf, "zcm_%d/", 77), 0);
    EXPECT_STREQ(buf, "/var/tmp/zcm_77/");
    struct stat st {};
    ASSERT_EQ(lstat(root_.path(buf).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ZU_MakeTempDirectory(sizeof buf, buf, "zcm_%d/", 77), 0);   // reused
    EXPECT_EQ(ZU_MakeTempDirectory(10, buf, "zcm_%d/", 77), -19);
}

TEST_F(DirectoryTest, ForeignWorkingDirectoryIsNotReused)
{
    // A directory anybody may enter, a link to elsewhere, a plain file.
    fs::create_directories(root_.path("/var/tmp/zcm_1"));
    ::chmod(root_.path("/var/tmp/zcm_1").c_str(), 0777);
    fs::create_directories(root_.path("/elsewhere"));
    fs::create_directory_symlink(root_.path("/elsewhere"), root_.path("/var/tmp/zcm_2"));
    root_.writeFile("/var/tmp/zcm_3", "");
    char buf[256];
    for (int id : {1, 2, 3})
        EXPECT_EQ(ZU_MakeTempDirectory(sizeof buf, buf, "zcm_%d/", id), -1) << id;
    if (geteuid() == 0) {
        fs::create_directories(root_.path("/var/tmp/zcm_4"));
        ::chmod(root_.path("/var/tmp/zcm_4").c_str(), 0700);
        ASSERT_EQ(::chown(root_.path("/var/tmp/zcm_4").c_str(), 4242, 4242), 0);
        EXPECT_EQ(ZU_MakeTempDirectory(sizeof buf, buf, "zcm_%d/", 4), -1);
    }
}

TEST_F(DirectoryTest, RemovalTakesNoShellAndKeepsNeighbours)
{
    const std::string odd = "/var/tmp/zcm_a b'c;touch x\"";
    fs::create_directories(root_.path(odd + "/sub"));
    root_.writeFile(odd + "/sub/f", "1");
    fs::create_directories(root_.path("/var/tmp/zcm_a"));
    root_.writeFile("/var/tmp/zcm_a/keep", "1");

    EXPECT_EQ(ZU_DeleteTempDirectory(1, odd.c_str()), 0);   // not empty: kept
    EXPECT_TRUE(root_.exists(odd + "/sub/f"));
    EXPECT_EQ(ZU_DeleteTempDirectory(2, odd.c_str()), 0);
    EXPECT_FALSE(root_.exists(odd));
    EXPECT_TRUE(root_.exists("/var/tmp/zcm_a/keep"));
    EXPECT_FALSE(root_.exists("/var/tmp/x"));

    fs::create_directories(root_.path("/var/tmp/empty"));
    EXPECT_EQ(ZU_CheckDirectoryEmpty("/var/tmp/empty"), 6);
    EXPECT_EQ(ZU_CheckDirectoryEmpty("/var/tmp/zcm_a"), 7);
    EXPECT_EQ(ZU_DeleteDirectory(1, "/var/tmp/empty"), 0);
    EXPECT_FALSE(root_.exists("/var/tmp/empty"));
    EXPECT_EQ(ZU_DeleteDirectory(2, "/var/tmp/zcm_a/keep"), -19);
    EXPECT_EQ(ZU_DeleteDirectory(2, "/var/tmp/none"), 0);
    EXPECT_EQ(ZU_CheckDirectoryEmpty("/var/tmp/none"), -1);
}

TEST_F(TimeZoneTest, OffsetsOfTheSystemZone)
{
    // Etc zones name the offset with the POSIX sign (GMT-1 is one hour east).
    struct { const char* zone; const char* offset; const char* text; } cases[] = {
        {"Etc/GMT-1", "+0100", "<+01>-1"},
        {"UTC", "+0000", "UTC0"},
        {"Etc/GMT+5", "-0500", "<-05>5"},
    };
    ZoneRoots roots;
    for (const auto& c : cases) {
        sp::test::TempRoot& inner = roots.next();   // the zone in force follows the root
        installZone(inner, std::string("/usr/share/zoneinfo/") + c.zone);
        char off[6];
        ASSERT_EQ(ZU_GetGMTOffset(off), 0);
        EXPECT_STREQ(off, c.offset) << c.zone;
        char buf[256] = "";
        zu_timezone tz {0, buf, nullptr, nullptr, nullptr};
        ASSERT_EQ(ZU_GetTimeZone(&tz), 0);
        EXPECT_EQ(tz.tz_level, 3);
        EXPECT_STREQ(buf, c.text) << c.zone;
    }
}

TEST_F(TimeZoneTest, HalfHourWestAndSummerTimeZones)
{
    // A zone five and a half hours west, compiled for the test.
    root_.writeFile("/zones/src", "Zone Test/West530 -5:30 - W530\n");
    fs::create_directories(root_.path("/zones/out"));
    // zic is a program of the build machine: run as it is, never through a target emulator.
    const std::string out = root_.path("/zones/out"), src = root_.path("/zones/src");
    ASSERT_EQ(inChild([&] {
        execl("/usr/sbin/zic", "zic", "-d", out.c_str(), src.c_str(), static_cast<char*>(nullptr));
        return 127;
    }), 0);
    ZoneRoots roots;
    {
        sp::test::TempRoot& inner = roots.next();
        installZone(inner, root_.path("/zones/out/Test/West530"));
        char off[6];
        ZU_GetGMTOffset(off);
        EXPECT_STREQ(off, "-0530");
    }
    {
        sp::test::TempRoot& inner = roots.next();
        installZone(inner, "/usr/share/zoneinfo/Europe/Paris");
        char off[6];
        ZU_GetGMTOffset(off);
        time_t now = time(nullptr);
        struct tm tm {};
        localtime_r(&now, &tm);
        EXPECT_STREQ(off, tm.tm_isdst ? "+0200" : "+0100");
        char buf[256] = "";
        zu_timezone tz {0, buf, nullptr, nullptr, nullptr};
        ZU_GetTimeZone(&tz);
        EXPECT_STREQ(buf, "CET-1CEST,M3.5.0,M10.5.0/3");
        // Summer and winter days of the year convert with their own offsets.
        zu_localtime lt {};
        ASSERT_EQ(ZU_GetLocalTime(&lt, 1782907200), 0);   // 2026-07-01 12:00 UTC
        EXPECT_EQ(lt.tm_hour, 14);
        EXPECT_EQ(lt.tm_isdst, 1);
        ASSERT_EQ(ZU_GetLocalTime(&lt, 1767268800), 0);   // 2026-01-01 12:00 UTC
        EXPECT_EQ(lt.tm_hour, 13);
        EXPECT_EQ(lt.offset, -3600);
    }
}

TEST_F(TimeZoneTest, DebugLineLeavesTheZoneInForce)
{
    installZone(root_, "/usr/share/zoneinfo/Etc/GMT-1");
    char before[6], after[6];
    ZU_GetGMTOffset(before);
    debug_print("info :a line\n");
    ZU_GetGMTOffset(after);
    EXPECT_STREQ(before, "+0100");
    EXPECT_STREQ(after, "+0100");
    const char* tz = getenv("TZ");
    ASSERT_NE(tz, nullptr);
    EXPECT_EQ(std::string(tz), ":" + root_.path("/etc/localtime"));
}

TEST_F(TimeZoneTest, CheckTzInfoLevels)
{
    char z[] = "JST-9", s[] = "+0900", d[] = "+1000", r[] = "rule";
    struct { zu_timezone tz; int rc; } cases[] = {
        {{0, nullptr, nullptr, nullptr, nullptr}, 0},
        {{1, nullptr, s, nullptr, nullptr}, 0},
        {{1, nullptr, nullptr, nullptr, nullptr}, -19},
        {{2, nullptr, s, d, r}, 0},
        {{2, nullptr, s, d, nullptr}, -19},
        {{3, z, nullptr, nullptr, nullptr}, 0},
        {{3, nullptr, s, d, r}, -19},
        {{4, z, s, d, r}, -19},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZU_CheckTzInfo(&c.tz), c.rc) << c.tz.tz_level;
    EXPECT_EQ(ZU_CheckTzInfo(nullptr), -19);
}
