// The named channel semaphores: exclusion between processes and threads,
// release pairing, dead-holder recovery, distinct keys for the channel names,
// and the per-process ids kept across a removal of the semaphore and a fork.

#include "semhelp/ZqSem.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace {

std::string chName(int ch)
{
    char b[32];
    snprintf(b, sizeof b, "/hcelock_sbc_ch_v0x%02x", ch);
    return b;
}

class ZqSem : public sp::test::RootedTest {
protected:
    void TearDown() override
    {
        for (int ch = 0; ch <= 25; ++ch)
            zqlib_sem_remove(chName(ch).c_str());
        zqlib_sem_remove("/zq_test_sem");
    }
};

bool waitFor(const std::function<bool()>& pred, int realMs = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST_F(ZqSem, ChannelNamesHaveDistinctKeys)
{
    std::set<key_t> keys;
    for (int ch = 0; ch <= 25; ++ch)
        keys.insert(zqlib_sem_key(chName(ch).c_str()));
    EXPECT_EQ(keys.size(), 26u);
}

TEST_F(ZqSem, LockSurvivesHandleCloseAndUnlockNeedsALock)
{
    const char* n = "/zq_test_sem";
    zqlib_sem_t* h = zqlib_sem_open(n);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(zqlib_sem_is_locked(n), 0);
    // Releasing a free semaphore is refused: it would admit two holders.
    EXPECT_LT(zqlib_sem_unlock(h, n), 0);
    ASSERT_EQ(zqlib_sem_lock(h, n), 0);
    EXPECT_EQ(zqlib_sem_close(h), 0);
    EXPECT_EQ(zqlib_sem_is_locked(n), 1);
    EXPECT_EQ(zqlib_sem_last_pid(n), getpid());
    h = zqlib_sem_open(n);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(zqlib_sem_unlock(h, n), 0);
    EXPECT_EQ(zqlib_sem_close(h), 0);
    EXPECT_EQ(zqlib_sem_is_locked(n), 0);
    EXPECT_EQ(zqlib_sem_open(nullptr), nullptr);
    EXPECT_LT(zqlib_sem_lock(nullptr, n), 0);
    EXPECT_LT(zqlib_sem_close(nullptr), 0);
}

TEST_F(ZqSem, SecondThreadWaitsForTheHolder)
{
    const char* n = "/zq_test_sem";
    zqlib_sem_t* h = zqlib_sem_open(n);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(zqlib_sem_lock(h, n), 0);
    std::atomic<bool> got{false};
    std::thread t([&] {
        zqlib_sem_t* h2 = zqlib_sem_open(n);
        zqlib_sem_lock(h2, n);
        got = true;
        zqlib_sem_unlock(h2, n);
        zqlib_sem_close(h2);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    ASSERT_EQ(zqlib_sem_unlock(h, n), 0);
    t.join();
    EXPECT_TRUE(got.load());
    zqlib_sem_close(h);
}

TEST_F(ZqSem, KilledHolderGivesTheSemaphoreBack)
{
    const std::string n = chName(3);
    int pfd[2];
    ASSERT_EQ(pipe(pfd), 0);
    pid_t pid = fork();
    if (pid == 0) {
        zqlib_sem_t* h = zqlib_sem_open(n.c_str());
        if (h == nullptr || zqlib_sem_lock(h, n.c_str()) != 0)
            _exit(2);
        zqlib_sem_close(h);
        char c = 'L';
        if (write(pfd[1], &c, 1) != 1)
            _exit(3);
        pause();
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    close(pfd[1]);
    char c = 0;
    ASSERT_EQ(read(pfd[0], &c, 1), 1);
    close(pfd[0]);
    EXPECT_EQ(zqlib_sem_is_locked(n.c_str()), 1);
    EXPECT_EQ(zqlib_sem_last_pid(n.c_str()), pid);
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    // The kernel undid the dead process's hold.
    EXPECT_TRUE(waitFor([&] { return zqlib_sem_is_locked(n.c_str()) == 0; }));
    zqlib_sem_t* h = zqlib_sem_open(n.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(zqlib_sem_lock(h, n.c_str()), 0);
    EXPECT_EQ(zqlib_sem_unlock(h, n.c_str()), 0);
    zqlib_sem_close(h);
}

TEST_F(ZqSem, ProcdownAbortEndsTheProcess)
{
    pid_t pid = fork();
    if (pid == 0) {
        zqlib_procdown_abort();
        _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(st));
}

// The id the semaphore of a name has now (-1 when there is none), looked up
// past the process's own ids.
int currentId(const char* n)
{
    return semget(zqlib_sem_key(n), 1, 0);
}

// Removes the semaphore through a handle of its own, as another process's
// clean-up does: this process still has the old id.
void removeBehindTheHandles(const char* n)
{
    const int id = currentId(n);
    ASSERT_GE(id, 0);
    ASSERT_EQ(semctl(id, 0, IPC_RMID), 0);
}

int waiters(const char* n)
{
    const int id = currentId(n);
    return id < 0 ? -1 : semctl(id, 0, GETNCNT);
}

// Opens, locks, releases and closes in a child process; its exit code is 0
// when every step succeeded.
pid_t lockInChild(const char* n)
{
    const pid_t pid = fork();
    if (pid == 0) {
        zqlib_sem_t* h = zqlib_sem_open(n);
        const bool ok = h != nullptr && zqlib_sem_lock(h, n) == 0 && zqlib_sem_unlock(h, n) == 0;
        zqlib_sem_close(h);
        _exit(ok ? 0 : 1);
    }
    return pid;
}

int exitCode(pid_t pid)
{
    int st = 0;
    if (waitpid(pid, &st, 0) != pid)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st);
}

// A child that makes the semaphore again (its own lookup) and holds it until
// a byte comes on release[0]; ready[1] gets 'L' once it holds it.
pid_t holdInChild(const char* n, int ready[2], int release[2])
{
    const pid_t pid = fork();
    if (pid == 0) {
        zqlib_sem_t* h = zqlib_sem_open(n);
        char c = (h != nullptr && zqlib_sem_lock(h, n) == 0) ? 'L' : 'F';
        if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 1)
            _exit(2);
        _exit(zqlib_sem_unlock(h, n) == 0 ? 0 : 1);
    }
    return pid;
}

enum class Meanwhile { Removed, MadeAgainElsewhere, MadeAgainAndHeldElsewhere };

TEST_F(ZqSem, ALockAfterTheSemaphoreWasRemovedFindsItAgainAndStillExcludes)
{
    const char* n = "/zq_test_sem";
    for (Meanwhile m : {Meanwhile::Removed, Meanwhile::MadeAgainElsewhere, Meanwhile::MadeAgainAndHeldElsewhere}) {
        SCOPED_TRACE(static_cast<int>(m));
        // A first lock and release: this process now knows the id.
        zqlib_sem_t* h = zqlib_sem_open(n);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(zqlib_sem_lock(h, n), 0);
        ASSERT_EQ(zqlib_sem_unlock(h, n), 0);
        zqlib_sem_close(h);
        const int oldId = currentId(n);
        removeBehindTheHandles(n);

        int ready[2] = {-1, -1}, release[2] = {-1, -1};
        pid_t holder = -1;
        if (m == Meanwhile::MadeAgainElsewhere) {
            ASSERT_EQ(exitCode(lockInChild(n)), 0);
            EXPECT_NE(currentId(n), oldId);
        } else if (m == Meanwhile::MadeAgainAndHeldElsewhere) {
            ASSERT_EQ(pipe(ready), 0);
            ASSERT_EQ(pipe(release), 0);
            holder = holdInChild(n, ready, release);
            char c = 0;
            ASSERT_EQ(read(ready[0], &c, 1), 1);
            ASSERT_EQ(c, 'L');
        }

        h = zqlib_sem_open(n);
        ASSERT_NE(h, nullptr);
        std::atomic<int> got{1};
        std::thread locker([&] { got = zqlib_sem_lock(h, n); });
        if (holder > 0) {
            // The lock waits for the holder of the semaphore made anew.
            EXPECT_TRUE(waitFor([&] { return waiters(n) == 1; }));
            EXPECT_EQ(got.load(), 1);
            EXPECT_EQ(write(release[1], "r", 1), 1);
        }
        locker.join();
        ASSERT_EQ(got.load(), 0);
        if (holder > 0) {
            EXPECT_EQ(exitCode(holder), 0);
        }
        for (int fd : {ready[0], ready[1], release[0], release[1]}) {
            if (fd >= 0)
                close(fd);
        }
        EXPECT_EQ(zqlib_sem_is_locked(n), 1);
        EXPECT_EQ(zqlib_sem_last_pid(n), getpid());
        EXPECT_NE(currentId(n), oldId);

        // Another process waits until this one releases it.
        const pid_t other = lockInChild(n);
        EXPECT_TRUE(waitFor([&] { return waiters(n) == 1; }));
        int st = 0;
        EXPECT_EQ(waitpid(other, &st, WNOHANG), 0);
        ASSERT_EQ(zqlib_sem_unlock(h, n), 0);
        EXPECT_EQ(exitCode(other), 0);
        zqlib_sem_close(h);
        EXPECT_EQ(zqlib_sem_is_locked(n), 0);
    }
}

TEST_F(ZqSem, AReleaseAfterTheSemaphoreWasRemovedKeepsThePairingRule)
{
    const char* n = "/zq_test_sem";
    // Held, then removed and made again (free) by another process: the
    // release reaches the new semaphore and is refused, as a release of a
    // free one always is; nothing lets two holders in.
    zqlib_sem_t* h = zqlib_sem_open(n);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(zqlib_sem_lock(h, n), 0);
    removeBehindTheHandles(n);
    ASSERT_EQ(exitCode(lockInChild(n)), 0);
    errno = 0;
    EXPECT_EQ(zqlib_sem_unlock(h, n), -2);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(zqlib_sem_is_locked(n), 0);
    EXPECT_EQ(zqlib_sem_lock(h, n), 0);
    EXPECT_EQ(zqlib_sem_unlock(h, n), 0);
    zqlib_sem_close(h);

    // The release by name after a removal finds the semaphore made again,
    // and makes none itself when there is none.
    h = zqlib_sem_open(n);
    ASSERT_EQ(zqlib_sem_lock(h, n), 0);
    zqlib_sem_close(h);
    removeBehindTheHandles(n);
    EXPECT_EQ(zqlib_sem_unlock_name(n), -1);
    EXPECT_EQ(zqlib_sem_is_locked(n), -1);
    ASSERT_EQ(exitCode(lockInChild(n)), 0);
    EXPECT_EQ(zqlib_sem_unlock_name(n), -2);
    h = zqlib_sem_open(n);
    ASSERT_EQ(zqlib_sem_lock(h, n), 0);
    zqlib_sem_close(h);
    EXPECT_EQ(zqlib_sem_unlock_name(n), 0);
    EXPECT_EQ(zqlib_sem_is_locked(n), 0);
}

TEST_F(ZqSem, AForkedChildInAnotherIpcNamespaceUsesItsOwnSemaphore)
{
    // Two fresh IPC namespaces number their semaphore sets alike. The parent
    // knows the id of the name in its namespace; its forked child moves to a
    // new one where that id names an unrelated set with the value 0: locking
    // through the parent's id would wait there for ever.
    const char* n = "/zq_test_sem";
    const pid_t outer = fork();
    if (outer == 0) {
        if (unshare(CLONE_NEWIPC) != 0)
            _exit(77);
        zqlib_sem_t* h = zqlib_sem_open(n);
        if (h == nullptr || zqlib_sem_lock(h, n) != 0 || zqlib_sem_unlock(h, n) != 0)
            _exit(2);
        zqlib_sem_close(h);
        const int known = currentId(n);
        const pid_t inner = fork();
        if (inner == 0) {
            if (unshare(CLONE_NEWIPC) != 0)
                _exit(77);
            int other = -1;
            for (int i = 0; i < 64 && other != known; ++i)
                other = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
            if (other != known)
                _exit(78);
            alarm(10);
            h = zqlib_sem_open(n);
            if (h == nullptr || zqlib_sem_lock(h, n) != 0)
                _exit(3);
            const bool own = zqlib_sem_is_locked(n) == 1 && semctl(other, 0, GETVAL) == 0;
            _exit(own && zqlib_sem_unlock(h, n) == 0 ? 0 : 4);
        }
        _exit(exitCode(inner));
    }
    ASSERT_GT(outer, 0);
    const int code = exitCode(outer);
    if (code == 77)
        GTEST_SKIP() << "no IPC namespace can be made here";
    if (code == 78)
        GTEST_SKIP() << "the new namespace did not number its sets from the start";
    EXPECT_EQ(code, 0);
}

} // namespace

namespace {

// Another user made a channel semaphore first, open to all and held (value
// 0), before any process of the system ran: an open replaces it with the
// system's own, free semaphore instead of waiting on the stranger's for
// ever; the stranger can neither take nor release the new one.
TEST_F(ZqSem, SemaphoreMadeFirstByAnotherUserIsReplaced)
{
    if (!sp::test::canActAsOtherUser())
        GTEST_SKIP() << "needs root to act as another user";
    const std::string n = chName(25);
    const key_t key = zqlib_sem_key(n.c_str());
    ASSERT_EQ(key, static_cast<key_t>(0x5ade1479));
    ASSERT_EQ(sp::test::asOtherUser([&] { return semget(key, 1, IPC_CREAT | IPC_EXCL | 0666) >= 0 ? 0 : 1; }), 0);
    ASSERT_EQ(zqlib_sem_is_locked(n.c_str()), 1);  // value 0: held by nobody that will ever release it

    zqlib_sem_t* h = zqlib_sem_open(n.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(zqlib_sem_is_locked(n.c_str()), 0);
    struct semid_ds ds {};
    union {
        int val;
        struct semid_ds* buf;
    } arg;
    arg.buf = &ds;
    ASSERT_EQ(semctl(semget(key, 1, 0), 0, IPC_STAT, arg), 0);
    EXPECT_EQ(ds.sem_perm.uid, 0u);
    EXPECT_EQ(ds.sem_perm.cuid, 0u);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
    ASSERT_EQ(zqlib_sem_lock(h, n.c_str()), 0);
    EXPECT_EQ(sp::test::asOtherUser([&] {
                  // Neither an open nor a release by name reaches it.
                  zqlib_sem_t* o = zqlib_sem_open(n.c_str());
                  return o == nullptr && errno == EACCES && zqlib_sem_unlock_name(n.c_str()) == -1 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(zqlib_sem_is_locked(n.c_str()), 1);
    EXPECT_EQ(zqlib_sem_unlock(h, n.c_str()), 0);
    zqlib_sem_close(h);
}

} // namespace
