#include "common/File.h"

#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using sp::util::File;
using sp::util::FileException;

class FileTest : public sp::test::RootedTest {
protected:
    std::string p(const std::string& abs) { return root_.path(abs); }
    unsigned modeOf(const std::string& abs)
    {
        struct stat st {};
        ::stat(p(abs).c_str(), &st);
        return st.st_mode & 07777;
    }
    template <class F>
    std::string messageOf(F f)
    {
        try {
            f();
        } catch (const FileException& e) {
            return e.what();
        }
        return "(no exception)";
    }
};

TEST_F(FileTest, StatusAndPermissions)
{
    root_.writeFile("/d/f.txt", "0123456789");
    File f(p("/d/f.txt"));
    EXPECT_TRUE(f.exists());
    EXPECT_TRUE(f.isFile());
    EXPECT_FALSE(f.isDirectory());
    EXPECT_EQ(f.length(), 10);
    ::chmod(p("/d/f.txt").c_str(), 0600);
    EXPECT_TRUE(f.setReadableAll(true));
    EXPECT_EQ(modeOf("/d/f.txt"), 0644u);
    EXPECT_TRUE(f.setExecutable(true));
    EXPECT_EQ(modeOf("/d/f.txt"), 0744u);
    EXPECT_TRUE(f.setExecutable(false));
    EXPECT_EQ(modeOf("/d/f.txt"), 0644u);
    EXPECT_TRUE(f.setWritableAll(true));
    EXPECT_EQ(modeOf("/d/f.txt"), 0666u);
    EXPECT_TRUE(f.setReadable(false));
    EXPECT_EQ(modeOf("/d/f.txt"), 0266u);
    EXPECT_TRUE(f.setExecutableAll(true));
    EXPECT_TRUE(f.canExecute());
    EXPECT_TRUE(f.setWritable(false));
    EXPECT_TRUE(f.canRead() || ::geteuid() != 0);

    File missing(p("/d/none"));
    EXPECT_FALSE(missing.exists());
    std::string expect = p("/d/none") + "not found";
    EXPECT_EQ(messageOf([&] { missing.length(); }), expect);
    EXPECT_EQ(messageOf([&] { missing.isDirectory(); }), expect);
    EXPECT_EQ(messageOf([&] { missing.isFile(); }), expect);
    EXPECT_EQ(messageOf([&] { missing.setReadable(true); }), expect);
}

TEST_F(FileTest, TouchMkdirDelete)
{
    File f(p("/t/new"));
    EXPECT_EQ(messageOf([&] { f.touch(); }), "touch failed, " + p("/t/new"));
    File d(p("/t"));
    EXPECT_EQ(d.mkdir(), 0);
    EXPECT_EQ(modeOf("/t") & 0770u, 0770u & ~static_cast<unsigned>(::umask(022) & 0777));
    EXPECT_EQ(messageOf([&] { d.mkdir(); }), "mkdir failed, " + p("/t"));
    EXPECT_EQ(f.touch(), 0);
    EXPECT_EQ(f.length(), 0);
    root_.writeFile("/t/keep", "data");
    File keep(p("/t/keep"));
    keep.touch();
    EXPECT_EQ(root_.readFile("/t/keep"), "data");
    EXPECT_EQ(f.deleteThis(), 0);
    EXPECT_FALSE(f.exists());
    EXPECT_EQ(messageOf([&] { f.deleteThis(); }), "unlink failed");
}

TEST_F(FileTest, CopyCreatesOrOverwritesTheDestination)
{
    root_.writeFile("/src", std::string(3000, 's'));
    File src(p("/src"));
    File dst(p("/dst"));
    EXPECT_EQ(src.copyTo(dst), 3000);
    EXPECT_EQ(root_.readFile("/dst"), std::string(3000, 's'));

    root_.writeFile("/empty", "");
    File empty(p("/empty"));
    File dst2(p("/dst2"));
    EXPECT_EQ(empty.copyTo(dst2), 0);
    EXPECT_TRUE(dst2.exists());

    // A longer old destination does not keep its tail.
    root_.writeFile("/short", "abc");
    root_.writeFile("/long", "0123456789");
    File s(p("/short"));
    File l(p("/long"));
    EXPECT_EQ(s.copyTo(l), 3);
    EXPECT_EQ(root_.readFile("/long"), "abc");

    File none(p("/none"));
    File out(p("/out"));
    EXPECT_EQ(none.copyTo(out), -1);

    // A source the process may only read is still copied.
    root_.writeFile("/ro", "read only");
    ::chmod(p("/ro").c_str(), 0444);
    File ro(p("/ro"));
    File roCopy(p("/ro_copy"));
    EXPECT_EQ(ro.copyTo(roCopy), 9);
}

TEST_F(FileTest, CopyAndCompareRefuseWhatIsNotARegularFile)
{
    // A FIFO with no writer, a device that never ends and a directory: each
    // is refused at once, as source or destination, and nothing is written.
    ASSERT_EQ(::mkfifo(p("/fifo").c_str(), 0600), 0);
    ::mkdir(p("/dir").c_str(), 0700);
    root_.writeFile("/src", "data");
    for (const std::string& odd : {p("/fifo"), std::string("/dev/zero"), p("/dir")}) {
        SCOPED_TRACE(odd);
        File from(odd);
        File to(p("/copy"));
        EXPECT_EQ(from.copyTo(to), -1);
        File src(p("/src"));
        File dest(odd);
        EXPECT_EQ(src.copyTo(dest), -1);
        File a(p("/src"));
        File b(odd);
        EXPECT_EQ(a.compareTo(b), -1);
    }
}

TEST_F(FileTest, CompareByLengthThenBytes)
{
    root_.writeFile("/a", std::string(10, 'a'));
    root_.writeFile("/b", std::string(7, 'a'));
    root_.writeFile("/c", std::string(10, 'a'));
    root_.writeFile("/d", std::string(9, 'a') + "b");
    struct Case {
        const char* x;
        const char* y;
        int sign; // expected sign; 3 for the exact value 3
    } cases[] = {{"/a", "/b", 3}, {"/a", "/c", 0}, {"/a", "/d", -1}, {"/d", "/a", 1}};
    for (const auto& c : cases) {
        File x(p(c.x));
        File y(p(c.y));
        int r = x.compareTo(y);
        if (c.sign == 3) {
            EXPECT_EQ(r, 3);
        } else {
            EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.x << " " << c.y;
        }
    }
    File a(p("/a"));
    File none(p("/none"));
    EXPECT_EQ(a.compareTo(none), -1);
}

TEST_F(FileTest, RenameMovesThePathAndClosesTheDestinationDescriptor)
{
    root_.writeFile("/from", "x");
    root_.writeFile("/to", "old");
    File from(p("/from"));
    File to(p("/to"));
    File other(p("/other"));
    to.copyTo(other); // gives `to` a descriptor
    ASSERT_GE(to.descriptor(), 0);
    from.renameTo(to);
    EXPECT_EQ(to.descriptor(), -1);
    EXPECT_EQ(from.getPath(), p("/to"));
    EXPECT_EQ(root_.readFile("/to"), "x");
    File gone(p("/gone"));
    EXPECT_EQ(messageOf([&] { gone.renameTo(to); }), "rename failed");
}

TEST_F(FileTest, ParentAbsolutePathAndListing)
{
    root_.writeFile("/a/b.txt", "");
    std::string real = File(root_.dir()).getAbsolutePath();
    EXPECT_EQ(File(p("/a/b.txt")).getParent().getPath(), real + "/a/");
    EXPECT_EQ(File(p("/a")).getParent().getPath(), real);
    EXPECT_EQ(File("/").getAbsolutePath(), "/");
    EXPECT_EQ(messageOf([] { File("/").getParent(); }), "no parent");
    EXPECT_EQ(File("/tmp").getParent().getPath(), "/");
    EXPECT_EQ(messageOf([&] { File(p("/none")).getAbsolutePath(); }), "E: getAbsPath of " + p("/none"));

    std::vector<File> files {File("kept")};
    EXPECT_EQ(File(p("/a")).listFiles(files), 0);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].getPath(), "kept");
    EXPECT_EQ(files[1].getPath(), "b.txt");
    root_.writeFile("/e/x", "");
    File(p("/e/x")).deleteThis();
    std::vector<File> none;
    EXPECT_EQ(File(p("/e")).listFiles(none), 0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(messageOf([&] { File(p("/a/b.txt")).listFiles(none); }), "illegal operation, listFiles");
}

} // namespace
