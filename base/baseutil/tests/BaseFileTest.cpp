// touch and copyFile under the root: owner-only files, a planted link at the
// destination replaced rather than followed, missing sources reported.

#include "baseutil/basefile.h"

#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class BaseFile : public sp::test::RootedTest {};

TEST_F(BaseFile, TouchCreatesOwnerOnlyAndKeepsContent)
{
    ASSERT_EQ(touch("/tmp/flag"), 0);
    struct stat st {};
    ASSERT_EQ(stat(root_.path("/tmp/flag").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    root_.writeFile("/tmp/kept", "abc");
    ASSERT_EQ(touch("/tmp/kept"), 0);
    EXPECT_EQ(root_.readFile("/tmp/kept"), "abc");
    EXPECT_EQ(touch("/no/such/folder/x"), -1);
    EXPECT_EQ(touch(nullptr), -1);
}

TEST_F(BaseFile, CopyReplacesAPlantedLinkInsteadOfWritingThroughIt)
{
    root_.writeFile("/tmp/src", "payload");
    root_.writeFile("/tmp/victim", "untouched");
    ASSERT_EQ(symlink(root_.path("/tmp/victim").c_str(), root_.path("/tmp/dst").c_str()), 0);
    ASSERT_EQ(copyFile("/tmp/src", "/tmp/dst"), 0);
    EXPECT_EQ(root_.readFile("/tmp/dst"), "payload");
    EXPECT_EQ(root_.readFile("/tmp/victim"), "untouched");
    struct stat st {};
    ASSERT_EQ(lstat(root_.path("/tmp/dst").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(copyFile("/tmp/missing", "/tmp/dst2"), -1);
    EXPECT_FALSE(root_.exists("/tmp/dst2"));
}

} // namespace
