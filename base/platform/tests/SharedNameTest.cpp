// Shared-memory objects under fixed names of /dev/shm, which every local
// user can take first.
#include "platform/SharedName.h"
#include "testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

class ShmObjectTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    void clear()
    {
        ::unlink(path_.c_str());
        ::rmdir(path_.c_str());
    }
    const std::string name_ = "/sp_shmtest." + std::to_string(::getpid());
    const std::string path_ = "/dev/shm" + name_;
};

TEST_F(ShmObjectTest, OwnObjectIsMadeOwnerOnlyAndFoundAgain)
{
    bool made = false;
    std::string note;
    int fd = sp::platform::shmOpenOwn(name_, &made, &note);
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_TRUE(made);
    EXPECT_EQ(note, "");
    ASSERT_EQ(::write(fd, "kept", 4), 4);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    fd = sp::platform::shmOpenOwn(name_, &made, &note);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(made);
    EXPECT_EQ(note, "");
    char buf[4] = {};
    EXPECT_EQ(::pread(fd, buf, 4, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "kept");
    ::close(fd);
    // One of this user's own that grants others access is not used.
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    fd = sp::platform::shmOpenOwn(name_, &made, &note);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(made);
    EXPECT_NE(note.find(path_ + " is not this user's (file, owner 0, mode 0644): removed and made again"),
              std::string::npos)
        << note;
    ::close(fd);
}

// Another user takes the name first with each kind of object, and holds
// the lock of the file: the system's opener removes it and makes its own
// (nothing of the planted one is read), and says so; the same user's opener
// facing the system's object cannot remove it and is refused.
TEST_F(ShmObjectTest, ObjectPlantedByAnotherUserIsRemovedAndMadeAgain)
{
    if (!sp::test::canActAsOtherUser())
        GTEST_SKIP() << "needs root to act as another user";
    const std::string target = "/dev/shm/sp_shmtest.target." + std::to_string(::getpid());
    struct Plant {
        const char* kind;
        std::function<int()> make;
    } plants[] = {
        {"file", [&] {
             const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
             return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::write(fd, "planted", 7) == 7 ? 0 : 1;
         }},
        {"folder", [&] { return ::mkdir(path_.c_str(), 0777); }},
        {"FIFO", [&] { return ::mkfifo(path_.c_str(), 0666); }},
        {"link", [&] {
             const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
             return fd >= 0 && ::symlink(target.c_str(), path_.c_str()) == 0 ? 0 : 1;
         }},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.kind);
        clear();
        ASSERT_EQ(sp::test::asOtherUser(p.make), 0);
        bool made = false;
        std::string note;
        const int fd = sp::platform::shmOpenOwn(name_, &made, &note);
        ASSERT_GE(fd, 0) << strerror(errno) << " " << note;
        EXPECT_TRUE(made);
        EXPECT_NE(note.find(path_ + " is not this user's (" + p.kind + ", owner 65534"), std::string::npos) << note;
        EXPECT_NE(note.find("removed and made again"), std::string::npos) << note;
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_size, 0) << "nothing of the planted object";
        ::close(fd);
        struct stat t {};
        if (std::string(p.kind) == "link") {
            EXPECT_EQ(::stat(target.c_str(), &t), 0) << "the link's target is left alone";
        }
        ::unlink(target.c_str());
    }
    // The other user meets the system's object: refused, left as it is.
    EXPECT_EQ(sp::test::asOtherUser([&] {
                  std::string n;
                  const int r = sp::platform::shmOpenOwn(name_, nullptr, &n);
                  return r == -1 && errno == EACCES && n.find(": refused") != std::string::npos ? 0 : 1;
              }),
              0);
    struct stat st {};
    ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

} // namespace
