#include "semhelp/SemaphoreLock.h"

#include "testsupport/TempRoot.h"
#include "testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Child that takes the lock, reports through the pipe and waits to be killed.
pid_t spawnHolder(const char* name, int& readyFd)
{
    int p[2];
    if (pipe(p) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        SemaphoreLock lock(name, 0);
        const char c = lock.isLocked() ? 'L' : 'F';
        if (write(p[1], &c, 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    close(p[1]);
    readyFd = p[0];
    return pid;
}

// A child process named `name` (its command name), ready when this returns;
// -1 when it could not be made.
pid_t namedChild(const char* name)
{
    int p[2];
    if (pipe(p) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_NAME, name, 0, 0, 0);
        const char c = 'R';
        if (write(p[1], &c, 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    close(p[1]);
    char c = 0;
    const bool ready = child > 0 && read(p[0], &c, 1) == 1;
    close(p[0]);
    return ready ? child : -1;
}

void endChild(pid_t child)
{
    kill(child, SIGKILL);
    int st = 0;
    waitpid(child, &st, 0);
}

TEST(SemaphoreLock_, ExcludesOtherProcessAndRecoversWhenHolderDies)
{
    int fd = -1;
    const pid_t child = spawnHolder("/semtest_lock", fd);
    ASSERT_GT(child, 0);
    char c = 0;
    ASSERT_EQ(read(fd, &c, 1), 1);
    close(fd);
    ASSERT_EQ(c, 'L');
    {
        SemaphoreLock busy("/semtest_lock", 50);
        EXPECT_FALSE(busy.isLocked());
    }
    endChild(child);
    SemaphoreLock mine("/semtest_lock", 0);
    EXPECT_TRUE(mine.isLocked());
}

// Another user makes the lock object first and holds its lock for ever (as
// before the start): the lock is taken all the same, on an object made
// again as this user's own, and the replacement is reported.
TEST(SemaphoreLock_, LockObjectPlantedAndHeldByAnotherUserIsMadeAgain)
{
    if (!sp::test::canActAsOtherUser())
        GTEST_SKIP() << "needs root to act as another user";
    const std::string name = "/semtest_planted." + std::to_string(getpid()), path = "/dev/shm" + name;
    unlink(path.c_str());
    const pid_t stranger = sp::test::stayAsOtherUser([&] {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        return fd >= 0 && fchmod(fd, 0666) == 0 && flock(fd, LOCK_EX) == 0 ? 0 : 1;
    });
    ASSERT_GT(stranger, 0);
    testing::internal::CaptureStderr();
    bool locked = false;
    std::string error;
    {
        SemaphoreLock lock(name, 2000);
        locked = lock.isLocked();
        error = lock.error();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    sp::test::endOtherUser(stranger);
    EXPECT_TRUE(locked) << error;
    EXPECT_NE(said.find("SemaphoreLock: " + path + " is not this user's (file, owner 65534, mode 0666): removed and made again"),
              std::string::npos)
        << said;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    unlink(path.c_str());
}

TEST(SemaphoreLock_, TwoHoldersInOneProcessExcludeEachOther)
{
    SemaphoreLock a("/semtest_same", 0);
    ASSERT_TRUE(a.isLocked());
    SemaphoreLock b("/semtest_same", 20);
    EXPECT_FALSE(b.isLocked());
    a.release();
    SemaphoreLock c("/semtest_same", 20);
    EXPECT_TRUE(c.isLocked());
}

TEST(SemaphoreLock_, GetPidByNameFindsNamedChildOnly)
{
    const pid_t child = namedChild("semtest_syncd");
    ASSERT_GT(child, 0);
    int pid = 0;
    EXPECT_EQ(get_pid_by_name("semtest_syncd", &pid), 0);
    EXPECT_EQ(pid, child);
    int other = 0;
    EXPECT_EQ(get_pid_by_name("semtest_nobody", &other), -1);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(get_pid_by_name(nullptr, &other), -1);
    endChild(child);
    EXPECT_EQ(get_pid_by_name("semtest_syncd", &pid), -1);
}

// The look-up over the ids made since an earlier one: the named child is
// found when its id is in the range and not otherwise; a thread given the
// name (its id is in /proc too, unlisted) is not a process; a range too wide
// to look at id by id is the whole look-up.
TEST(SemaphoreLock_, GetPidByNameMadeAfterLooksAtTheNewIdsOnly)
{
    const pid_t child = namedChild("semtest_newd");
    ASSERT_GT(child, 0);

    int pid = 0;
    EXPECT_EQ(get_pid_by_name_made_after("semtest_newd", child - 1, child, &pid), 0);
    EXPECT_EQ(pid, child);
    pid = 0;
    EXPECT_EQ(get_pid_by_name_made_after("semtest_newd", child, child + 3, &pid), -1);
    EXPECT_EQ(get_pid_by_name_made_after("semtest_newd", child - 4, child - 1, &pid), -1);
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(get_pid_by_name_made_after("semtest_newd", 0, 1L << 22, &pid), 0) << "the whole look-up";
    EXPECT_EQ(pid, child);
    EXPECT_EQ(get_pid_by_name_made_after("semtest_newd", child, child - 1, &pid), -1) << "an empty range";
    EXPECT_EQ(get_pid_by_name_made_after(nullptr, 0, 10, &pid), -1);

    std::atomic<pid_t> tid{0};
    std::atomic<bool> stop{false};
    std::thread named([&] {
        prctl(PR_SET_NAME, "semtest_thread", 0, 0, 0);
        tid = gettid();
        while (!stop)
            usleep(1000);
    });
    while (tid == 0)
        usleep(1000);
    int other = 0;
    EXPECT_EQ(get_pid_by_name_made_after("semtest_thread", tid.load() - 1, tid.load(), &other), -1);
    EXPECT_EQ(other, 0);
    stop = true;
    named.join();

    endChild(child);
    EXPECT_EQ(get_pid_by_name_made_after("semtest_newd", child - 1, child, &pid), -1);
}

} // namespace
