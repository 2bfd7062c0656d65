#include "semhelp/SemaphoreLock.h"

#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <signal.h>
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
