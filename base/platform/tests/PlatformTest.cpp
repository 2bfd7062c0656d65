/*
 * Tests how rootPath and its C form place paths under SP_ROOT, and how the clock scales waits by
 * SP_TIME_SCALE and SP_PEER_TIME_SCALE. The path tests set the root through a TempRoot or directly
 * in the environment. The clock tests set a variable, call reloadScale so that it takes effect,
 * and at the end unset it and reload, because environment and scale are shared by the whole
 * process.
 */
#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using sp::platform::rootPath;

TEST(RootPath, PrefixesAbsolutePathsOnly)
{
    sp::test::TempRoot root;
    EXPECT_EQ(rootPath("/sp/etc/sysobj.prop"), root.dir() + "/sp/etc/sysobj.prop");
    EXPECT_EQ(rootPath("relative/file"), "relative/file");
    EXPECT_EQ(rootPath(""), "");
}

// Unset, empty or "/": the machine's own paths. A chassis build uses them
// as they are; a simulator build stops the process with one line instead.
TEST(RootPath, UnsetOrSlashRootIsTheMachinesOwnPaths)
{
    const char* cases[] = {nullptr, "", "/", "//"};
    for (const char* value : cases) {
        if (value == nullptr) {
            ::unsetenv("SP_ROOT");
        } else {
            ::setenv("SP_ROOT", value, 1);
        }
        if (sp::platform::simulatorBuild()) {
            // A root of "/" is named as given, not as a missing one.
            const std::string said = value != nullptr && *value != '\0'
                                         ? "SP_ROOT=" + std::string(value) + " is the machine's own root"
                                         : std::string("SP_ROOT is not set");
            // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run.
            // The pattern allows exactly one line on standard error.
            EXPECT_EXIT(rootPath("/dev/sbc_io"), ::testing::ExitedWithCode(1),
                        "^[^\n]*: " + said + "; a simulator build never touches the machine's own paths[^\n]*\n$")
                << (value ? value : "(unset)");
        } else {
            EXPECT_EQ(rootPath("/dev/sbc_io"), "/dev/sbc_io") << (value ? value : "(unset)");
        }
    }
    ::unsetenv("SP_ROOT");
}

TEST(RootPath, RelativePathsNeedNoRoot)
{
    ::unsetenv("SP_ROOT");
    // Passes in a simulator build too: a path that gets no prefix does not ask for the root.
    EXPECT_EQ(rootPath("relative/file"), "relative/file");
}

TEST(RootPath, TrailingSlashOfRootIsDropped)
{
    ::setenv("SP_ROOT", "/tmp/x///", 1);
    // All the slashes at the end go, not just one, so the joined path has a single slash.
    EXPECT_EQ(rootPath("/conf/a"), "/tmp/x/conf/a");
    ::unsetenv("SP_ROOT");
}

TEST(RootPath, CFormRefusesShortBuffer)
{
    sp::test::TempRoot root;
    char buf[8];
    EXPECT_EQ(sp_root_path("/var/something/long", buf, sizeof buf), -1);
    // The buffer holds an empty string after the failure, not a path cut short.
    EXPECT_STREQ(buf, "");
    char big[512];
    int n = sp_root_path("/var/x", big, sizeof big);
    EXPECT_EQ(std::string(big), root.dir() + "/var/x");
    // The length without the terminating zero: 6 is the size of "/var/x".
    EXPECT_EQ(n, static_cast<int>(root.dir().size() + 6));
    EXPECT_EQ(sp_root_path(nullptr, big, sizeof big), -1);
}

TEST(RootPath, MakeDirsCreatesNestedFolders)
{
    sp::test::TempRoot root;
    EXPECT_TRUE(sp::platform::makeDirs(rootPath("/var/nvrdisk/current/db")));
    EXPECT_TRUE(root.exists("/var/nvrdisk/current/db"));
    root.writeFile("/var/file", "x");
    // A regular file stands where a folder is needed, so the call must report failure.
    EXPECT_FALSE(sp::platform::makeDirs(rootPath("/var/file/sub")));
}

TEST(Clock, WaitsAreRecordedInSystemUnits)
{
    ::setenv("SP_TIME_SCALE", "100000", 1);
    sp::platform::clock::reloadScale();
    namespace ck = sp::platform::clock;
    // The list of waits is shared by the process, so whatever was recorded before has to go first.
    ck::clearRequestedWaits();
    ck::sleepMs(10000);
    ck::sleepUs(250);
    sp_clock_sleep_ms(3);
    auto waits = ck::requestedWaitsUs();
    ASSERT_EQ(waits.size(), 3u);
    // The 10000 ms are recorded unscaled as 10000000 us, though at this scale the real sleep is
    // about 0.1 ms. The C call below lands in the same list.
    EXPECT_EQ(waits[0], 10000000u);
    EXPECT_EQ(waits[1], 250u);
    EXPECT_EQ(waits[2], 3000u);
    ck::clearRequestedWaits();
    EXPECT_TRUE(ck::requestedWaitsUs().empty());
    ::unsetenv("SP_TIME_SCALE");
    ck::reloadScale();
}

TEST(Clock, ScaleConvertsToRealDurations)
{
    namespace ck = sp::platform::clock;
    struct Case {
        const char* env;
        double scale;
    } cases[] = {{"1000", 1000.0}, {"", 1.0}, {"0.5", 1.0}, {"junk", 1.0}, {"-4", 1.0}, {"inf", 1.0}};
    for (const auto& c : cases) {
        ::setenv("SP_TIME_SCALE", c.env, 1);
        ck::reloadScale();
        EXPECT_DOUBLE_EQ(ck::timeScale(), c.scale) << c.env;
        // Counted in nanoseconds: 10000 ms at scale 1000 gives 10000000, which is 10 ms.
        EXPECT_EQ(ck::realDuration(10000).count(), static_cast<int64_t>(10000e6 / c.scale)) << c.env;
    }
    ::unsetenv("SP_TIME_SCALE");
    ck::reloadScale();
}

TEST(Clock, PollTimeoutKeepsInfiniteAndRoundsUp)
{
    ::setenv("SP_TIME_SCALE", "1000", 1);
    sp::platform::clock::reloadScale();
    EXPECT_EQ(sp_clock_poll_timeout(-1), -1);
    EXPECT_EQ(sp_clock_poll_timeout(0), 0);
    // 1 ms at scale 1000 would be 0.001 ms; rounding down to 0 would turn a wait into a poll that
    // returns at once.
    EXPECT_EQ(sp_clock_poll_timeout(1), 1);
    EXPECT_EQ(sp_clock_poll_timeout(5000), 5);
    ::unsetenv("SP_TIME_SCALE");
    sp::platform::clock::reloadScale();
}

// Waits on a real-time peer (a mail server, a child doing that exchange)
// keep their real length whatever SP_TIME_SCALE says; only
// SP_PEER_TIME_SCALE (tests of a peer's time-out) shortens them.
TEST(Clock, PeerWaitsStayRealTimeOnTheScaledClock)
{
    namespace ck = sp::platform::clock;
    struct Case {
        const char* scale;
        const char* peerScale;   // nullptr: not set
        int pollMs;              // a peer poll of 5000 ms
        double nowRate;          // peer clock ms per real ms
    } cases[] = {{"1000", nullptr, 5000, 1.0}, {"1", nullptr, 5000, 1.0}, {"1000", "60", 83, 60.0},
                 {"1000", "junk", 5000, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scale) + " / " + (c.peerScale ? c.peerScale : "unset"));
        ::setenv("SP_TIME_SCALE", c.scale, 1);
        if (c.peerScale)
            ::setenv("SP_PEER_TIME_SCALE", c.peerScale, 1);
        else
            ::unsetenv("SP_PEER_TIME_SCALE");
        ck::reloadScale();
        // Cleared for each case, so that front() below is the 5000 ms poll of this case.
        ck::clearRequestedWaits();
        EXPECT_EQ(sp_clock_peer_poll_timeout(5000), c.pollMs);
        EXPECT_EQ(sp_clock_peer_poll_timeout(-1), -1);
        EXPECT_EQ(sp_clock_peer_poll_timeout(0), 0);
        // The wait is recorded in the system's units, as the scaled ones.
        ASSERT_FALSE(ck::requestedWaitsUs().empty());
        EXPECT_EQ(ck::requestedWaitsUs().front(), 5000000u);
        // The peer clock advances at the peer rate: 20 real ms of sleep.
        const uint64_t before = ck::peerNowMs();
        struct timespec ts {0, 20 * 1000 * 1000};
        // Sleeps through the system call and not through the clock under test, so the 20 ms are
        // real.
        nanosleep(&ts, nullptr);
        const double advanced = static_cast<double>(ck::peerNowMs() - before);
        // The 1 allows for the clock counting whole milliseconds: at rate 60 at least 1199 must
        // have passed.
        EXPECT_GE(advanced, 20.0 * c.nowRate - 1.0);
        // Wide enough for a busy machine, yet at rate 1 the limit is 1000, while a clock wrongly
        // running at scale 1000 would show about 20000.
        EXPECT_LT(advanced, 20.0 * c.nowRate * 50.0);
    }
    ::unsetenv("SP_TIME_SCALE");
    ::unsetenv("SP_PEER_TIME_SCALE");
    ck::reloadScale();
}

} // namespace
