// The command frame: per-node command locks and their call record.
#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/nodecmd/SRAMData.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// cmd_end returns nothing, so its refusal of node 16 shows only in errno and cmd_error_info. The
// call field tells the two apart: 20 after cmd_start, 24 after cmd_end.
TEST(CmdFrame, NodeAboveFifteenIsRefusedAndRecorded)
{
    struct Case {
        bool start;
        uint32_t call;
    };
    for (const Case c : {Case{true, 20}, Case{false, 24}}) {
        // Cleared for each case, or the EINVAL left by cmd_start would also satisfy the check
        // after cmd_end.
        errno = 0;
        if (c.start)
            EXPECT_EQ(cmd_start(16), -5);
        else
            cmd_end(16);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(cmd_error_info.call, c.call);
        EXPECT_EQ(cmd_error_info.flags, 0x20);
        EXPECT_EQ(cmd_error_info.result, -5);
        EXPECT_EQ(cmd_error_info.error, 22);
        EXPECT_EQ(cmd_error_info.pid, static_cast<uint32_t>(getpid()));
    }
}

TEST(CmdFrame, HeldLockTimesOutAndOtherNodesAreFree)
{
    setenv("SP_TIME_SCALE", "1000", 1);
    sp::platform::clock::reloadScale();
    ASSERT_EQ(cmd_start(3), 0);
    EXPECT_EQ(cmd_error_info.result, 0);
    EXPECT_EQ(cmd_error_info.flags, 0);
    // Another thread waits out the ten seconds.
    int other = 0, busy = 0;
    std::vector<uint64_t> waits;
    std::thread t([&] {
        other = cmd_start(4);
        cmd_end(4);
        // Drops what the uncontended node 4 pair may have recorded, so the list holds just the
        // wait for node 3.
        sp::platform::clock::clearRequestedWaits();
        busy = cmd_start(3);
        waits = sp::platform::clock::requestedWaitsUs();
    });
    t.join();
    unsetenv("SP_TIME_SCALE");
    sp::platform::clock::reloadScale();
    // The clock records the wait as requested, before scaling: 10000000 us is the full ten
    // seconds, although the test runs far faster.
    EXPECT_EQ(waits, std::vector<uint64_t>{10000000});
    EXPECT_EQ(other, 0);
    EXPECT_EQ(busy, -6);
    // The failure happened in the other thread but is read here, so the record is shared between
    // threads; the join above orders the two accesses.
    EXPECT_EQ(cmd_error_info.error, ETIMEDOUT);
    cmd_end(3);
    EXPECT_EQ(cmd_error_info.result, 0);
}

TEST(HwdStatus, MergeKeepsWhatThePreviousBootFound)
{
    struct Case {
        uint8_t old, value, stored;
    };
    // A 1 replaces 0 and 0x82 but leaves 4 and 0x81 standing, while 0x81 and 0x82 do replace a
    // plain value: 4 with 0x82 gives 0x82. Values 0 and 7 change nothing here.
    for (const Case c : {Case{0, 1, 1}, Case{4, 1, 4}, Case{0x81, 1, 0x81}, Case{0x82, 1, 1}, Case{4, 0x82, 0x82},
                         Case{1, 0x81, 0x81}, Case{0x82, 0, 0x82}, Case{4, 7, 4}}) {
        unsigned char b = c.old;
        HWDData::set_status(&b, c.value);
        EXPECT_EQ(b, c.stored) << std::hex << int(c.old) << " + " << int(c.value);
    }
}

TEST(BootFiles, ScriptNumberChoosesTheFile)
{
    struct Case {
        uint8_t no, type;
        const char* path;
    };
    // The number is printed in decimal with at least two digits, top bit included: 0x81 gives 129.
    // Just 0xFF lets the type choose, 16 for file 00 and 32 for file 01.
    for (const Case& c : {Case{5, 16, "/conf/sp/bootscr/bootscr05.txt"}, Case{7, 16, "/conf/sp/bootscr/bootscr07.txt"},
                          Case{0x81, 16, "/conf/sp/bootscr/bootscr129.txt"},
                          Case{0x80, 32, "/conf/sp/bootscr/bootscr128.txt"},
                          Case{0xFF, 16, "/conf/sp/bootscr/bootscr00.txt"},
                          Case{0xFF, 32, "/conf/sp/bootscr/bootscr01.txt"},
                          Case{200, 16, "/conf/sp/bootscr/bootscr200.txt"}})
        EXPECT_EQ(nodecmd::bootScriptPath(c.no, c.type), c.path);
    EXPECT_EQ(nodecmd::pnvPath(3), "/conf/sp/pnvdata/pnvdata03.txt");
}

TEST(BootFiles, FirmwareVersionLine)
{
    struct Case {
        const char* line;
        bool ok;
        int major, minor;
    };
    for (const Case& c : {Case{"FW_VERSION=1.2.3.4\n", true, 1, 2}, Case{"FW_VERSION=1.2.3\n", true, 1, 2},
                          Case{"FW_VERSION=7\n", false, 0, 0}, Case{"VERSION=1.2.3\n", false, 0, 0},
                          Case{"", false, 0, 0}}) {
        int major = 0, minor = 0;
        EXPECT_EQ(nodecmd::parseFwVersion(c.line, major, minor), c.ok) << c.line;
        // The numbers are compared only for an accepted line; a refused one promises nothing about
        // them.
        if (c.ok) {
            EXPECT_EQ(major, c.major);
            EXPECT_EQ(minor, c.minor);
        }
    }
}

} // namespace
