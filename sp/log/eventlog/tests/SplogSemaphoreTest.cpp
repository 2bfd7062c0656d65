/*
 * Exercises the splog_semaphore functions against real System V semaphore sets, judging them by
 * return codes and by asking the kernel through semctl. Tests that create a set leave its id in
 * the fixture, whose TearDown removes it, since such a set outlives the process. Two tests fork a
 * child to see what becomes of a lock when its holder exits and of a wait when signals arrive.
 */
#include "log/eventlog/SplogFile.h"

#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kKey = 8000090;

class SplogSemaphore : public sp::test::RootedTest {
protected:
    void TearDown() override
    {
        if (id_ != -1)
            splog_semaphore_remove(id_);
    }
    int id_ = -1;
};

TEST_F(SplogSemaphore, CreateResetsAHeldSetAndIsOwnerOnly)
{
    ASSERT_EQ(splog_semaphore_create(kKey, &id_, 2), 0);
    ASSERT_EQ(splog_semaphore_lock(id_, IPC_NOWAIT, 0), 0);
    EXPECT_EQ(splog_semaphore_lock(id_, IPC_NOWAIT, 0), SPLOG_ERR_BUSY);
    // Kept apart from id_ so that TearDown can still remove the first set if this second create
    // fails.
    int again = -1;
    ASSERT_EQ(splog_semaphore_create(kKey, &again, 2), 0);
    id_ = again;
    EXPECT_EQ(semctl(id_, 0, GETVAL), 1);
    EXPECT_EQ(semctl(id_, 1, GETVAL), 1);
    struct semid_ds ds;
    ASSERT_EQ(semctl(id_, 0, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
    int got = -1;
    EXPECT_EQ(splog_semaphore_get(kKey, &got), 0);
    EXPECT_EQ(got, id_);
    EXPECT_EQ(splog_semaphore_get(kKey + 1, &got), SPLOG_ERR_SYSTEM);
}

TEST_F(SplogSemaphore, BadArgumentsAreRefusedWithoutASystemCall)
{
    EXPECT_EQ(splog_semaphore_create(kKey, nullptr, 1), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(splog_semaphore_get(kKey, nullptr), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(splog_semaphore_lock(-1, 0, 0), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(splog_semaphore_unlock(-1, 0), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(splog_semaphore_remove(-1), SPLOG_ERR_BAD_ARG);
}

TEST_F(SplogSemaphore, HolderThatEndsLeavesTheLockFree)
{
    ASSERT_EQ(splog_semaphore_create(kKey, &id_, 2), 0);
    const pid_t pid = fork();
    // The child ends still holding semaphore 1. _exit skips the fixture's TearDown, which would
    // remove the set the parent is about to test.
    if (pid == 0)
        _exit(splog_semaphore_lock(id_, 0, 1) == 0 ? 0 : 1);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(splog_semaphore_lock(id_, IPC_NOWAIT, 1), 0);
}

void onSignal(int) {}

TEST_F(SplogSemaphore, ASignalDuringTheWaitDoesNotEndIt)
{
    ASSERT_EQ(splog_semaphore_create(kKey, &id_, 1), 0);
    ASSERT_EQ(splog_semaphore_lock(id_, 0, 0), 0);
    // The pipe holds the parent back until the child's handler is installed; before that, SIGUSR1
    // would kill the child.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        struct sigaction sa {};
        sa.sa_handler = onSignal; // no SA_RESTART: semop returns EINTR
        sigaction(SIGUSR1, &sa, nullptr);
        close(ready[0]);
        if (write(ready[1], "r", 1) != 1)
            _exit(3);
        _exit(splog_semaphore_lock(id_, 0, 0) == 0 ? 0 : 1);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    // Signal until the child is seen waiting on the semaphore and has had
    // signals delivered while it waits.
    // The count is read once per round: between two reads the child may be
    // out of the wait for a moment, handling a signal.
    int waiting = 0;
    // GETNCNT counts the processes waiting for the semaphore to rise. Up to 2000 polls of 1 ms
    // bound the wait to roughly two seconds.
    for (int i = 0; i < 2000 && (waiting = semctl(id_, 0, GETNCNT)) < 1; ++i)
        usleep(1000);
    ASSERT_EQ(waiting, 1);
    for (int i = 0; i < 5; ++i)
        kill(pid, SIGUSR1);
    usleep(20000);
    waiting = 0;
    for (int i = 0; i < 2000 && (waiting = semctl(id_, 0, GETNCNT)) < 1; ++i)
        usleep(1000);
    EXPECT_EQ(waiting, 1); // still waiting after the signals
    // Frees the semaphore for the child, whose exit code 0 then shows that its interrupted lock
    // call still succeeded.
    ASSERT_EQ(splog_semaphore_unlock(id_, 0), 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

} // namespace
