// Semaphore sets shared by processes: safe creation by processes starting
// together, the semaphore reader/writer lock with undo on process death.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "objtree/SemRWLock.h"
#include "objtree/Semaphore.h"
#include "objtree/SysobjException.h"
#include "testsupport/TempRoot.h"
#include "TreeTestProcess.h"

namespace sp::sysobj {
namespace {

using Proc = testing::Child;
using testing::say;

int semValue(int key, int num)
{
    int id = semget(key, 0, 0);
    return id < 0 ? -1 : semctl(id, num, GETVAL);
}

void removeSet(int key)
{
    int id = semget(key, 0, 0);
    if (id >= 0)
        semctl(id, 0, IPC_RMID);
}

class SemLockTest : public sp::test::RootedTest {
protected:
    void TearDown() override
    {
        removeSet(SemRWLock::KEY);
        removeSet(KEY);
        SemRWLock::sem.remove();
    }
    static constexpr int KEY = 0x5a5a01;
};

TEST_F(SemLockTest, Semaphore_ProcessesCreatingTogetherAllAttach)
{
    SKIP_WITHOUT_FORK();
    constexpr int N = 8;
    std::vector<Proc> procs;
    for (int i = 0; i < N; ++i) {
        procs.push_back(Proc::start([](int wr) {
            unsigned short values[3] = {100, 7, 0};
            Semaphore s;
            s.initialize(KEY, values, 3);
            say(wr, 'k');
        }));
    }
    for (auto& p : procs) {
        EXPECT_EQ(p.next(), 'k');
        EXPECT_EQ(p.wait(), 0);
    }
    EXPECT_EQ(semValue(KEY, 0), 100);
    EXPECT_EQ(semValue(KEY, 1), 7);
    EXPECT_EQ(semValue(KEY, 2), 0);
}

TEST_F(SemLockTest, Semaphore_BufferRefusesMoreOperationsThanOneCallTakes)
{
    const auto& limits = Semaphore::getInfo();
    ASSERT_GT(limits.semopm, 0);
    ASSERT_GT(limits.semmsl, 0);
    Semaphore::Buffer b;
    for (int i = 0; i < limits.semopm; ++i)
        b.add(0, 1, 0);
    EXPECT_THROW(b.add(0, 1, 0), SysobjException);
}

TEST_F(SemLockTest, Semaphore_ListSpreadsOverSets)
{
    const int per = Semaphore::getInfo().semmsl;
    ASSERT_GT(per, 0);
    std::vector<unsigned short> values(size_t(per) + 3, 1);
    SemaphoreList list;
    list.setKeyOffset(10);
    list.initialize(KEY, values.data(), unsigned(values.size()));
    EXPECT_EQ(list.setCount(), 2u);
    EXPECT_TRUE(list.operate(per + 2, 4, 0));
    EXPECT_EQ(semValue(KEY + 10, 2), 5);
    EXPECT_FALSE(list.operate(per * 2, 1, 0));
    list.remove();
    EXPECT_EQ(semget(KEY, 0, 0), -1);
}

TEST_F(SemLockTest, SemRWLock_ReadersShareWriterExcludes)
{
    SKIP_WITHOUT_FORK();
    SemRWLock::initialize(1);
    SemRWLock lock(0);
    lock.readLock();
    Proc reader = Proc::start([](int wr) {
        SemRWLock::initialize(1);
        SemRWLock l(0);
        l.readLock();
        say(wr, 'r');
        l.readUnlock();
    });
    EXPECT_EQ(reader.next(), 'r');
    EXPECT_EQ(reader.wait(), 0);

    Proc writer = Proc::start([](int wr) {
        SemRWLock::initialize(1);
        SemRWLock l(0);
        l.writeLock();
        say(wr, 'w');
        l.writeUnlock();
    });
    EXPECT_EQ(writer.next(200), -1);  // still held by our reader
    lock.readUnlock();
    EXPECT_EQ(writer.next(), 'w');
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_EQ(semValue(SemRWLock::KEY, 0), 100);
    EXPECT_EQ(semValue(SemRWLock::KEY, 1), 0);
}

TEST_F(SemLockTest, SemRWLock_KilledHolderReleasesByUndo)
{
    SKIP_WITHOUT_FORK();
    SemRWLock::initialize(1);
    Proc holder = Proc::start([](int wr) {
        SemRWLock::initialize(1);
        SemRWLock l(0);
        l.writeLock();
        say(wr, 'w');
        pause();
    });
    ASSERT_EQ(holder.next(), 'w');
    EXPECT_EQ(semValue(SemRWLock::KEY, 0), 0);
    kill(holder.pid, SIGKILL);
    holder.wait();
    EXPECT_EQ(semValue(SemRWLock::KEY, 0), 100);
    SemRWLock lock(0);
    lock.writeLock();
    lock.writeUnlock();
}

TEST_F(SemLockTest, SemRWLock_FailedLockReportsAndLeavesSetBalanced)
{
    SemRWLock::initialize(1);
    SemRWLock lock(0);
    // The set goes away under the lock: every step fails; nothing is left
    // half taken and the failure is reported.
    SemRWLock::sem.remove();
    EXPECT_THROW(lock.writeLock(), SysobjException);
    EXPECT_THROW(lock.readLock(), SysobjException);
}

} // namespace
} // namespace sp::sysobj
