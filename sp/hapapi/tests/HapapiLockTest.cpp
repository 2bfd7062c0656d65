// Channel locks between processes: serialised HAPs on one channel, crossed
// node/router pairs without deadlock, and a holder killed inside a HAP.

#include "HapapiTestSupport.h"
#include "platform/Clock.h"

#include "platform/RootPath.h"
#include "semhelp/ZqSem.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace hapitest {
namespace {

unsigned long counter()
{
    std::ifstream in(sp::platform::rootPath("/tmp/rmw_counter"));
    unsigned long v = 0;
    in >> v;
    return v;
}

// Waits (bounded, real time) for a child; -1 when it did not end in time
// (it is killed then).
int waitChild(pid_t pid, int realMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    int st = 0;
    while (std::chrono::steady_clock::now() < end) {
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid)
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return -1;
}

class HapapiLock : public HapapiTest {
protected:
    // The HAPs here hold their channels for a while (waits on the clock):
    // scaled time, so the rounds take little real time. They make no
    // transfers that could reach a time-out.
    void SetUp() override
    {
        HapapiTest::SetUp();
        setenv("SP_TIME_SCALE", "1000", 1);
        sp::platform::clock::reloadScale();
    }

    // A child that runs `hap` on `paths` n times; exit 0 when all passed.
    pid_t child(const std::vector<std::string>& paths, const std::string& hap, unsigned para, int n)
    {
        pid_t pid = fork();
        if (pid == 0) {
            int bad = 0;
            for (int i = 0; i < n; ++i)
                bad += run(paths, hap, {para}, nullptr) != 0;
            _exit(bad ? 1 : 0);
        }
        return pid;
    }
};

TEST_F(HapapiLock, TwoProcessesOnOneChannelAreSerialised)
{
    HAPI_NEED_FORK();
    constexpr int kRounds = 25;
    // NODE#1 and ROUTER#1 share channel 1.
    pid_t a = child({"/SYSTEM#0/NODE#1"}, "TAPI_RMW", 3000, kRounds);
    pid_t b = child({"/SYSTEM#0/ROUTER#1"}, "TAPI_RMW", 3000, kRounds);
    EXPECT_EQ(waitChild(a, 120000), 0);
    EXPECT_EQ(waitChild(b, 120000), 0);
    EXPECT_EQ(counter(), 2ul * kRounds) << "an increment was lost: the HAPs overlapped";
}

TEST_F(HapapiLock, CrossedNodeRouterPairsRunWithoutDeadlock)
{
    HAPI_NEED_FORK();
    constexpr int kRounds = 100;
    pid_t a = child({"/SYSTEM#0/NODE#2", "/SYSTEM#0/ROUTER#5"}, "TAPI_RMW", 200, kRounds);
    pid_t b = child({"/SYSTEM#0/NODE#5", "/SYSTEM#0/ROUTER#2"}, "TAPI_RMW", 200, kRounds);
    EXPECT_EQ(waitChild(a, 120000), 0) << "deadlock";
    EXPECT_EQ(waitChild(b, 120000), 0) << "deadlock";
    EXPECT_EQ(counter(), 2ul * kRounds);
    EXPECT_EQ(zqlib_sem_is_locked(semName(2).c_str()), 0);
    EXPECT_EQ(zqlib_sem_is_locked(semName(5).c_str()), 0);
}

TEST_F(HapapiLock, ProcessKilledInsideAHapDoesNotBlockItsChannel)
{
    HAPI_NEED_FORK();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        run({"/SYSTEM#0/NODE#6"}, "TAPI_HOLD", {static_cast<unsigned>(fds[1])}, nullptr);
        _exit(1);
    }
    close(fds[1]);
    struct pollfd p{fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    close(fds[0]);
    EXPECT_EQ(zqlib_sem_is_locked(semName(6).c_str()), 1);
    EXPECT_EQ(zqlib_sem_last_pid(semName(6).c_str()), pid);
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_EQ(zqlib_sem_is_locked(semName(6).c_str()), 0);
    // The next HAP on the channel runs (bounded in a child, so a stuck lock
    // fails the test instead of hanging it).
    pid_t next = child({"/SYSTEM#0/NODE#6"}, "TAPI_RMW", 1, 1);
    EXPECT_EQ(waitChild(next, 30000), 0);
    EXPECT_EQ(counter(), 1ul);
}

TEST_F(HapapiLock, LocksInChannelOrderAndReleasesThem)
{
    Ctx c(api, units({"/SYSTEM#0/NODE#2", "/SYSTEM#0/CMUC#1"}));
    ASSERT_EQ(c.lock(), 0);
    EXPECT_EQ(zqlib_sem_is_locked(semName(2).c_str()), 1);
    EXPECT_EQ(zqlib_sem_is_locked(semName(17).c_str()), 1);
    EXPECT_EQ(c.unlock(), 0);
    EXPECT_EQ(zqlib_sem_is_locked(semName(2).c_str()), 0);
    EXPECT_EQ(zqlib_sem_is_locked(semName(17).c_str()), 0);
    // A node and its router take one channel once.
    Ctx nr(api, units({"/SYSTEM#0/NODE#1", "/SYSTEM#0/ROUTER#1"}));
    EXPECT_EQ(api->get_rsc_bit(&nr.info), 0x20002ull);
    ASSERT_EQ(nr.lock(), 0);
    EXPECT_EQ(nr.unlock(), 0);
    EXPECT_EQ(zqlib_sem_is_locked(semName(1).c_str()), 0);
}

// The channel semaphores stay open in the process: one removed and made
// again by another (a clean-up, a fresh set-up) is found again, and a
// forked child takes and gives back the channel in its own right (the
// parent's handle is not the child's).
TEST_F(HapapiLock, ChannelSemaphoreRemovedOrForkedIsFoundAgain)
{
    Ctx c(api, units({"/SYSTEM#0/NODE#4"}));
    const std::string name = semName(4);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(c.lock(), 0) << round;
        EXPECT_EQ(zqlib_sem_is_locked(name.c_str()), 1) << round;
        EXPECT_EQ(zqlib_sem_last_pid(name.c_str()), getpid());
        ASSERT_EQ(c.unlock(), 0) << round;
        EXPECT_EQ(zqlib_sem_is_locked(name.c_str()), 0) << round;
        // Removed between two HAPs: the next one makes it again.
        ASSERT_EQ(zqlib_sem_remove(name.c_str()), 0);
        EXPECT_EQ(zqlib_sem_is_locked(name.c_str()), -1);
    }
    ASSERT_EQ(c.lock(), 0);
    ASSERT_EQ(c.unlock(), 0);
    pid_t pid = fork();
    if (pid == 0) {
        Ctx in(api, units({"/SYSTEM#0/NODE#4"}));
        const bool ok = in.lock() == 0 && zqlib_sem_last_pid(name.c_str()) == getpid() &&
                        zqlib_sem_is_locked(name.c_str()) == 1 && in.unlock() == 0 &&
                        zqlib_sem_is_locked(name.c_str()) == 0;
        _exit(ok ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitChild(pid, 20000), 0);
    EXPECT_EQ(zqlib_sem_is_locked(name.c_str()), 0);
}

} // namespace
} // namespace hapitest
