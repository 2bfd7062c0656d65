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

// Short lists (a lock's one to three operations) and longer ones take
// different storage: every list is applied whole, in order, in one call,
// and a list emptied by clear() starts again from nothing.
TEST_F(SemLockTest, Semaphore_BufferAppliesEveryOperationOfShortAndLongLists)
{
    unsigned short values[8] = {};
    Semaphore s;
    s.initialize(KEY, values, 8);
    Semaphore::Buffer b;
    for (size_t n : {1u, 3u, 4u, 5u, 8u}) {
        b.clear();
        for (size_t i = 0; i < n; ++i)
            b.add(static_cast<int>(i), static_cast<short>(i + 1), 0);
        ASSERT_EQ(b.size(), n);
        ASSERT_TRUE(s.operate(b)) << n;
    }
    // Semaphore i was raised by i + 1 in every list longer than i.
    const int lists[8] = {5, 4, 4, 3, 2, 1, 1, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(semValue(KEY, i), lists[i] * (i + 1)) << i;
    // A later operation that cannot proceed fails the whole list: the
    // earlier ones of the same call leave no trace, however long the list.
    b.clear();
    for (int i = 0; i < 5; ++i)
        b.add(i, 1, 0);
    b.add(7, -100, IPC_NOWAIT);
    EXPECT_FALSE(s.operate(b));
    EXPECT_EQ(semValue(KEY, 0), 5);
    EXPECT_EQ(semValue(KEY, 7), 8);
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
