/*
 * Runs trustedFlagFile against a table of files, each prepared under the test's temporary root,
 * and compares its answer with the expected one.
 */
#include "platform/FlagFile.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using FlagFile = sp::test::RootedTest;

TEST_F(FlagFile, OnlyOwnRegularFilesNobodyElseMayWrite)
{
    struct Case {
        const char* what;
        // Gets the real path of a flag file already written there and turns it into the case.
        std::function<void(const std::string& real)> make;
        bool trusted;
    } cases[] = {
        {"owner-only", [](const std::string& p) { chmod(p.c_str(), 0600); }, true},
        {"readable by all", [](const std::string& p) { chmod(p.c_str(), 0644); }, true},
        {"group-writable", [](const std::string& p) { chmod(p.c_str(), 0620); }, false},
        {"world-writable", [](const std::string& p) { chmod(p.c_str(), 0602); }, false},
        {"symbolic link to a good file",
         [this](const std::string& p) {
             // The target would pass by itself, so only the link can be the reason for the
             // refusal.
             root_.writeFile("/tmp/real_flag", "x");
             chmod(root_.path("/tmp/real_flag").c_str(), 0600);
             fs::remove(p);
             fs::create_symlink(root_.path("/tmp/real_flag"), p);
         },
         false},
        {"directory",
         [](const std::string& p) {
             fs::remove(p);
             fs::create_directory(p);
             // Owner-only, so that the mode cannot be what gets the folder refused.
             chmod(p.c_str(), 0700);
         },
         false},
        {"missing", [](const std::string& p) { fs::remove(p); }, false},
    };
    for (const Case& c : cases) {
        root_.writeFile("/tmp/debug_flag", "x");
        const std::string real = root_.path("/tmp/debug_flag");
        c.make(real);
        // Takes the path without the root, while the cases change the file at its real path.
        EXPECT_EQ(sp::platform::trustedFlagFile("/tmp/debug_flag"), c.trusted) << c.what;
        // The case may have left a folder, a link or nothing; the next one must start from a plain
        // file.
        fs::remove_all(real);
    }
    // Only the superuser can give a file away with chown, so other users skip this part.
    if (geteuid() == 0) {
        // Another user's file, even owner-only, is not ours.
        root_.writeFile("/tmp/debug_flag", "x");
        const std::string real = root_.path("/tmp/debug_flag");
        chmod(real.c_str(), 0600);
        ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(sp::platform::trustedFlagFile("/tmp/debug_flag"));
    }
}

} // namespace
