#include "parts/LibSemaphore.h"

#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

using sp::dev::parts::LibSemaphore;

namespace {

// Keys of this test program only (the launcher gives it a private IPC
// namespace); every test removes what it made.
constexpr key_t kKey = 0x5a7e0001;

struct SetCleanup {
    key_t key;
    ~SetCleanup()
    {
        LibSemaphore s(key);
        if (s.get() == 0)
            s.remove();
    }
};

// Waits up to `ms` for one byte on fd; true when it came.
bool waitByte(int fd, int ms)
{
    struct pollfd p = {fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, sp_clock_poll_timeout(ms));
    } while (r < 0 && errno == EINTR);
    if (r != 1)
        return false;
    char c;
    return read(fd, &c, 1) == 1;
}

// Some emulators of the 32-bit target cannot run a second thread or a
// forked child here (the child dies at once). Tests that need them are
// skipped there, after a probe in a child process that cannot harm us.
bool forkWorks()
{
    static int works = -1;
    if (works < 0) {
        pid_t pid = fork();
        if (pid == 0)
            _exit(7);
        int st = 0;
        works = pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 7;
    }
    return works == 1;
}

int exitCode(pid_t pid)
{
    int st = 0;
    if (waitpid(pid, &st, 0) != pid)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

} // namespace

TEST(LibSemaphore, CreateGivesOneAndGetOpensTheSameSet)
{
    SetCleanup c{kKey};
    LibSemaphore a(kKey);
    EXPECT_FALSE(a.isValid());
    ASSERT_EQ(a.create(), 0);
    EXPECT_EQ(a.getValue(), 1);
    LibSemaphore b(kKey);
    ASSERT_EQ(b.get(), 0);
    EXPECT_EQ(b.getId(), a.getId());
    // A second create opens the existing set without resetting it.
    ASSERT_EQ(a.lock(), 0);
    LibSemaphore again(kKey);
    ASSERT_EQ(again.create(), 0);
    EXPECT_EQ(again.getValue(), 0);
    EXPECT_EQ(a.unlock(), 0);
}

TEST(LibSemaphore, GetWithoutSetFailsAndLockRefused)
{
    LibSemaphore s(kKey + 1);
    EXPECT_EQ(s.get(), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(s.lock(), -1);
    EXPECT_EQ(s.unlock(), -1);
}

TEST(LibSemaphore, UnlockNeverGivesBackMoreThanTaken)
{
    SetCleanup c{kKey};
    LibSemaphore s(kKey);
    ASSERT_EQ(s.create(), 0);
    EXPECT_EQ(s.unlock(), -1);
    EXPECT_EQ(s.getValue(), 1);
    ASSERT_EQ(s.lock(), 0);
    EXPECT_EQ(s.holds(), 1);
    EXPECT_EQ(s.tryLock(), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(s.unlock(), 0);
    EXPECT_EQ(s.getValue(), 1);
}

TEST(LibSemaphore, DestructorGivesBackHolds)
{
    SetCleanup c{kKey};
    LibSemaphore owner(kKey);
    ASSERT_EQ(owner.create(), 0);
    {
        LibSemaphore s(kKey);
        ASSERT_EQ(s.get(), 0);
        ASSERT_EQ(s.lock(), 0);
        EXPECT_EQ(owner.getValue(), 0);
    }
    EXPECT_EQ(owner.getValue(), 1);
}

TEST(LibSemaphore, OtherProcessWaitsUntilReleased)
{
    if (!forkWorks())
        GTEST_SKIP() << "no child processes on this platform";
    SetCleanup c{kKey};
    LibSemaphore s(kKey);
    ASSERT_EQ(s.create(), 0);
    ASSERT_EQ(s.lock(), 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(p[0]);
        LibSemaphore mine(kKey);
        if (mine.get() != 0 || mine.lock() != 0)
            _exit(2);
        (void)!write(p[1], "L", 1);
        mine.unlock();
        _exit(0);
    }
    close(p[1]);
    // The child cannot have the semaphore while we hold it.
    EXPECT_FALSE(waitByte(p[0], 100));
    ASSERT_EQ(s.unlock(), 0);
    EXPECT_TRUE(waitByte(p[0], 10000));
    EXPECT_EQ(exitCode(pid), 0);
    close(p[0]);
    EXPECT_EQ(s.getValue(), 1);
}

TEST(LibSemaphore, DeadHolderIsUndoneByTheKernel)
{
    if (!forkWorks())
        GTEST_SKIP() << "no child processes on this platform";
    SetCleanup c{kKey};
    LibSemaphore s(kKey);
    ASSERT_EQ(s.create(), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        LibSemaphore mine(kKey);
        if (mine.get() != 0 || mine.lock() != 0)
            _exit(2);
        _exit(0); // no unlock, no destructor: SEM_UNDO gives it back
    }
    EXPECT_EQ(exitCode(pid), 0);
    EXPECT_EQ(s.getValue(), 1);
    EXPECT_EQ(s.tryLock(), 0);
    EXPECT_EQ(s.unlock(), 0);
}

TEST(LibSemaphore, RemovedSetFailsLaterLocks)
{
    LibSemaphore s(kKey + 2);
    ASSERT_EQ(s.create(), 0);
    LibSemaphore other(kKey + 2);
    ASSERT_EQ(other.get(), 0);
    ASSERT_EQ(s.remove(), 0);
    EXPECT_FALSE(s.isValid());
    EXPECT_EQ(other.lock(), -1);
}
