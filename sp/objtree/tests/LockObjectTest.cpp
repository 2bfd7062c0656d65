// Tree exceptions, the per-thread counter and the lock objects.
#include "objtree/Counter.h"
#include "objtree/LockObject.h"
#include "objtree/SysobjException.h"
#include "objtree/SystemObject.h"
#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <atomic>

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

using namespace sp::sysobj;

namespace {

TEST(Counter_, CountsPerThread)
{
    Counter c;
    EXPECT_EQ(c.down(), 0);
    EXPECT_EQ(c.up(), 1);
    EXPECT_EQ(c.up(), 2);
    EXPECT_EQ(c.down(), 1);
    int other = -1;
    std::thread t([&] {
        other = c.count();
        c.up();
    });
    t.join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(c.count(), 1);
    c.clear();
    EXPECT_EQ(c.count(), 0);
    c.up();
    c.clearAll();
    EXPECT_EQ(c.count(), 0);
}

// Threads that come and go in any order each keep their own count: entries
// made, changed and removed while other threads hold theirs.
TEST(Counter_, ManyThreadsInAnyOrderKeepTheirOwnCounts)
{
    Counter c;
    c.up();
    constexpr int kThreads = 12;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const int depth = 1 + i % 4;
            for (int round = 0; round < 200; ++round) {
                for (int d = 1; d <= depth; ++d)
                    if (c.up() != d)
                        ++wrong;
                if (round == 0 && ready.fetch_add(1) + 1 == kThreads)
                    go = true;
                while (!go)
                    std::this_thread::yield();
                if (c.count() != depth)
                    ++wrong;
                for (int d = depth - 1; d >= 0; --d)
                    if (c.down() != d)
                        ++wrong;
                if (c.down() != 0)
                    ++wrong;
            }
            c.clear();
            if (c.count() != 0)
                ++wrong;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(c.count(), 1);
    EXPECT_EQ(c.down(), 0);
    EXPECT_EQ(c.down(), 0);
}

// A count that went back to 0 goes on as a fresh one: down() there gives 0
// and changes nothing, in the thread itself and in many threads that each
// used the counter once.
TEST(Counter_, CountBackAtZeroStaysAtZeroAcrossManyThreads)
{
    Counter c;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(c.up(), 1);
        EXPECT_EQ(c.down(), 0);
        EXPECT_EQ(c.down(), 0);
        EXPECT_EQ(c.count(), 0);
    }
    EXPECT_EQ(c.up(), 1);
    for (int i = 0; i < 200; ++i) {
        int seen[4] = {-1, -1, -1, -1};
        std::thread t([&] {
            seen[0] = c.up();
            seen[1] = c.down();
            seen[2] = c.down();
            seen[3] = c.count();
        });
        t.join();
        ASSERT_EQ(seen[0], 1) << "thread " << i;
        ASSERT_EQ(seen[1], 0) << "thread " << i;
        ASSERT_EQ(seen[2], 0) << "thread " << i;
        ASSERT_EQ(seen[3], 0) << "thread " << i;
    }
    EXPECT_EQ(c.count(), 1);
    EXPECT_EQ(c.down(), 0);
    EXPECT_EQ(c.down(), 0);
}

TEST(SysobjException_, FromErrnoCarriesSystemTextAndCode)
{
    SysobjException e(ENOENT);
    EXPECT_EQ(e.getErrCode(), 0x250000u);
    EXPECT_STREQ(e.what(), strerror(ENOENT));
    UnavailableComponentException u("rev changed.");
    EXPECT_EQ(u.getErrCode(), 0x250000u);
    EXPECT_STREQ(u.what(), "rev changed.");
    try {
        SYSOBJ_THROW("PropertyLocator", "Invalid key.");
    } catch (const SysobjException& t) {
        const std::string w = t.what();
        EXPECT_NE(w.find("FAULT at PropertyLocator("), std::string::npos) << w;
        EXPECT_NE(w.find("Invalid key."), std::string::npos) << w;
    }
}

TEST(SystemObject_, StreamOperatorsCallReadAndWrite)
{
    struct Obj : SystemObject {
        int reads = 0, writes = 0;
        std::istream& read(std::istream& in) override
        {
            ++reads;
            return in;
        }
        std::ostream& write(std::ostream& out) override
        {
            ++writes;
            out << "x";
            return out;
        }
    } o;
    std::ostringstream out;
    out << o;
    std::istringstream in("abc");
    in >> o;
    EXPECT_EQ(out.str(), "x");
    EXPECT_EQ(o.reads, 1);
    EXPECT_EQ(o.writes, 1);
}

// Target that counts calls and can be told to fail.
struct CountingLock : LockObject {
    int rl = 0, ru = 0, wl = 0, wu = 0;
    bool failRead = false;
    int readLock() override
    {
        ++rl;
        if (failRead)
            throw SysobjException("busy");
        return 0;
    }
    int readUnlock() override { return ++ru, 0; }
    int writeLock() override { return ++wl, 0; }
    int writeUnlock() override { return ++wu, 0; }
};

TEST(RecursiveLockAdapter_, NestedReadsReachTargetOnce)
{
    CountingLock t;
    RecursiveLockAdapter a(&t);
    a.readLock();
    a.readLock();
    a.readUnlock();
    a.readUnlock();
    EXPECT_EQ(t.rl, 1);
    EXPECT_EQ(t.ru, 1);
}

TEST(RecursiveLockAdapter_, ReadInsideWriteStaysOffTarget)
{
    CountingLock t;
    RecursiveLockAdapter a(&t);
    a.writeLock();
    a.readLock();
    a.readUnlock();
    a.writeUnlock();
    EXPECT_EQ(t.wl, 1);
    EXPECT_EQ(t.wu, 1);
    EXPECT_EQ(t.rl, 0);
    EXPECT_EQ(t.ru, 0);
}

TEST(RecursiveLockAdapter_, TwoThreadsEachReachTarget)
{
    CountingLock t;
    RecursiveLockAdapter a(&t);
    a.readLock();
    std::thread th([&] {
        a.readLock();
        a.readUnlock();
    });
    th.join();
    a.readUnlock();
    EXPECT_EQ(t.rl, 2);
    EXPECT_EQ(t.ru, 2);
}

TEST(RecursiveLockAdapter_, FailedTargetLockRestoresDepth)
{
    CountingLock t;
    t.failRead = true;
    RecursiveLockAdapter a(&t);
    EXPECT_THROW(a.readLock(), SysobjException);
    t.failRead = false;
    a.readLock();
    EXPECT_EQ(t.rl, 2);
    a.readUnlock();
    EXPECT_EQ(t.ru, 1);
}

TEST(PthreadRWLock_, TimedWriteLockHeldByOtherProcessTimesOut)
{
    sp::test::TempRoot root;   // the time-out is traced
    void* mem = mmap(nullptr, PthreadRWLock::getSize(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    ASSERT_EQ(PthreadRWLock::setupInitialValues(mem), 0);
#if defined(__arm__)
    EXPECT_EQ(PthreadRWLock::getSize(), 32u);
#endif
    int p[2], q[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(pipe(q), 0);
    const pid_t child = fork();
    if (child == 0) {
        PthreadRWLock l(mem);
        l.writeLock();
        const char c = 'H';
        if (write(p[1], &c, 1) != 1)
            _exit(2);
        char x;
        if (read(q[0], &x, 1) < 0)
            _exit(3);
        l.writeUnlock();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(p[0], &c, 1), 1);
    PthreadRWLock l(mem);
    // No time-out set: the deadline {0, 0} has long passed.
    EXPECT_THROW(l.timedReadLock(), SysobjException);
    const timespec deadline = sp::platform::clock::realtimeDeadline(1000);
    LockObject::setTimeoutValue(&deadline);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(l.timedWriteLock(), SysobjException);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, sp::platform::clock::realDuration(1000) - std::chrono::milliseconds(20));
    const timespec none = {0, 0};
    LockObject::setTimeoutValue(&none);
    ASSERT_EQ(write(q[1], "x", 1), 1);
    int st = 0;
    waitpid(child, &st, 0);
    EXPECT_EQ(l.writeLock(), 0);
    EXPECT_EQ(l.writeUnlock(), 0);
    for (int fd : {p[0], p[1], q[0], q[1]})
        close(fd);
    munmap(mem, PthreadRWLock::getSize());
}

} // namespace
