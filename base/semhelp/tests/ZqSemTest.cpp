// The named channel semaphores: exclusion between processes and threads,
// release pairing, dead-holder recovery, distinct keys for the channel names.

#include "semhelp/ZqSem.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <signal.h>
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

} // namespace
