/*
 * Builds one folder of ordinary, empty, linked, oversized and special files, then drives the same
 * reader call over it from a table of cases. Each case has its own cap and expected outcome:
 * either the data, or -1 with errno, emptied data and a message naming the path. A flag tells a
 * path that could not be opened from one refused for its type or size.
 */
#include "platform/RegularFile.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

TEST(RegularFile, ReadsRegularFilesAndRefusesEverythingElseNamingThePath)
{
    sp::test::TempRoot root;
    const std::string dir = root.dir();
    root.writeFile("/etc/plain", "a=1\n");
    root.writeFile("/etc/empty", "");
    ASSERT_EQ(::mkfifo((dir + "/etc/fifo").c_str(), 0600), 0);
    // Links are followed, so this case is refused for the character device it leads to, not for
    // being a link.
    ASSERT_EQ(::symlink("/dev/zero", (dir + "/etc/zero").c_str()), 0);
    ASSERT_EQ(::symlink("plain", (dir + "/etc/link").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (dir + "/etc/loop").c_str()), 0);
    ASSERT_EQ(::mkdir((dir + "/etc/folder").c_str(), 0700), 0);
    root.writeFile("/etc/huge", "");
    ASSERT_EQ(::truncate((dir + "/etc/huge").c_str(), 64 << 20), 0); // sparse, 64 MiB
    // The cap is inclusive: these 100 bytes are read whole with cap 100 and refused with cap 99.
    root.writeFile("/etc/atcap", std::string(100, 'x'));

    struct Case {
        const char* name;
        size_t cap;
        int err;  // 0: read
        const char* text;
        const char* reason;
        bool openFailed;
    } cases[] = {
        {"plain", 100, 0, "a=1\n", nullptr, false},
        {"link", 100, 0, "a=1\n", nullptr, false},
        {"empty", 100, 0, "", nullptr, false},
        {"atcap", 100, 0, nullptr, nullptr, false},
        {"atcap", 99, EFBIG, nullptr, "cannot read %: file too large", false},
        {"huge", sp::platform::kTableFileMax, EFBIG, nullptr, "cannot read %: file too large", false},
        {"fifo", 100, EINVAL, nullptr, "cannot read %: not a regular file", false},
        {"zero", 100, EINVAL, nullptr, "cannot read %: not a regular file", false},
        {"folder", 100, EISDIR, nullptr, "cannot read %: Is a directory", false},
        {"missing", 100, ENOENT, nullptr, "cannot open %: No such file or directory", true},
        {"loop", 100, ELOOP, nullptr, "cannot open %: ", true},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/etc/" + c.name;
        std::string data = "stale", error;
        // Starts as the opposite of the expected value, so a failing call that does not set it is
        // caught; the stale text in data does the same for clearing.
        bool openFailed = !c.openFailed;
        const int rc = sp::platform::readRegularFile(path, data, c.cap, &error, &openFailed);
        if (c.err == 0) {
            EXPECT_EQ(rc, 0) << c.name << ": " << error;
            if (c.text)
                EXPECT_EQ(data, c.text) << c.name;
            else
                EXPECT_EQ(data.size(), 100u) << c.name;
            continue;
        }
        EXPECT_EQ(rc, -1) << c.name;
        EXPECT_EQ(errno, c.err) << c.name;
        EXPECT_TRUE(data.empty()) << c.name;
        EXPECT_EQ(openFailed, c.openFailed) << c.name;
        std::string want = c.reason;
        want.replace(want.find('%'), 1, path);
        // Only the start is compared, so the loop case, whose reason ends after the colon, accepts
        // whatever system text follows.
        EXPECT_EQ(error.compare(0, want.size(), want), 0) << c.name << ": " << error;
    }
}

} // namespace
