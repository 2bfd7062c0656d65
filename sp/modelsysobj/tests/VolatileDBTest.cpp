// The model's shared in-memory store across threads and processes.
#include "modelsysobj/VolatileDB.h"

#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <atomic>
#include <thread>
#include <vector>

namespace {

class VolatileDBTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        VolatileDB::unlinkStore("vdbtest");
        VolatileDB::setCreateSize(4u * 1024u * 1024u);
    }
    void TearDown() override
    {
        VolatileDB::unlinkStore("vdbtest");
        VolatileDB::setCreateSize(VolatileDB::DEFAULT_SIZE);
    }
};

std::string readAll(VolatileDB& db, int key, int sub)
{
    char buf[4096];
    const int n = db.read(key, sub, 0L, buf, sizeof(buf));
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0u);
}

TEST_F(VolatileDBTest, RecordsByKeyAndSubKey)
{
    VolatileDB db;
    db.initialize("vdbtest");
    char buf[16] = {'x'};
    EXPECT_EQ(db.read(8, 258, 0L, buf, sizeof(buf)), 0);
    EXPECT_TRUE(db.isValid());
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(db.write(8, 258, 0L, "abcdef", 6), 6);
    EXPECT_EQ(db.write(8, 0, 0L, "zz", 2), 2);
    EXPECT_EQ(readAll(db, 8, 258), "abcdef");
    EXPECT_EQ(readAll(db, 8, 0), "zz");
    // Offset reads and writes; a gap is filled with zeros.
    EXPECT_EQ(db.read(8, 258, 4L, buf, 10), 2);
    EXPECT_EQ(db.write(8, 258, 2L, "XY", 2), 2);
    EXPECT_EQ(readAll(db, 8, 258), "abXYef");
    EXPECT_EQ(db.write(8, 258, 8L, "!", 1), 1);
    EXPECT_EQ(readAll(db, 8, 258), std::string("abXYef\0\0!", 9));
    // Growth past the block keeps the bytes.
    std::string big(3000, 'q');
    EXPECT_EQ(db.write(8, 258, 9L, big.data(), static_cast<unsigned>(big.size())), 3000);
    EXPECT_EQ(readAll(db, 8, 258), std::string("abXYef\0\0!", 9) + big);
    db.clear(8, 258);
    EXPECT_EQ(db.read(8, 258, 0L, buf, sizeof(buf)), 0);
    EXPECT_EQ(readAll(db, 8, 0), "zz");
    EXPECT_EQ(db.recordCount(), 1u);
}

TEST_F(VolatileDBTest, FreedBlocksAreReused)
{
    VolatileDB db;
    db.initialize("vdbtest");
    std::string v(500, 'a');
    for (int i = 0; i < 200; ++i) {
        db.write(100 + i, 0, 0L, v.data(), static_cast<unsigned>(v.size()));
        db.clear(100 + i, 0);
    }
    EXPECT_LE(db.heapUsed(), 1024u);
}

TEST_F(VolatileDBTest, FullStoreFailsTheWriteOnly)
{
    VolatileDB::setCreateSize(256u * 1024u);
    VolatileDB db;
    db.initialize("vdbtest");
    std::string v(60000, 'b');
    int stored = 0;
    for (int i = 0; i < 10; ++i)
        if (db.write(i, 0, 0L, v.data(), static_cast<unsigned>(v.size())) == 60000)
            ++stored;
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 10);
    EXPECT_FALSE(db.isValid());
    EXPECT_EQ(readAll(db, 0, 0).size(), 4096u);  // first record still readable
    EXPECT_TRUE(db.isValid());
}

TEST_F(VolatileDBTest, LockIsReentrantInThreadAndExclusiveBetweenThreads)
{
    VolatileDB db;
    db.initialize("vdbtest");
    db.lock();
    db.lock();
    db.write(1, 0, 0L, "a", 1);
    std::atomic<bool> otherDone{false};
    std::thread t([&] {
        VolatileDB other;
        other.initialize("vdbtest");
        other.lock();
        otherDone = true;
        other.unlock();
    });
    db.unlock();
    // Still held once: the other thread cannot have passed.
    EXPECT_FALSE(otherDone);
    db.unlock();
    t.join();
    EXPECT_TRUE(otherDone);
}

TEST_F(VolatileDBTest, ProcessesShareRecords)
{
    VolatileDB db;
    db.initialize("vdbtest");
    const pid_t child = fork();
    if (child == 0) {
        VolatileDB c;
        c.initialize("vdbtest");
        for (int i = 0; i < 500; ++i) {
            const std::string v = "child" + std::to_string(i);
            c.write(i, 1, 0L, v.data(), static_cast<unsigned>(v.size()));
        }
        _exit(0);
    }
    for (int i = 0; i < 500; ++i) {
        const std::string v = "parent" + std::to_string(i);
        db.write(i, 2, 0L, v.data(), static_cast<unsigned>(v.size()));
    }
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(readAll(db, i, 1), "child" + std::to_string(i));
        EXPECT_EQ(readAll(db, i, 2), "parent" + std::to_string(i));
    }
    EXPECT_EQ(db.recordCount(), 1000u);
}

// User-mode emulators of the 32-bit target do not hand a dead holder's
// robust mutex over (the kernel's robust list is not emulated); a chassis
// kernel does.
bool robustMutexesWork()
{
    void* mem = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        return false;
    auto* m = static_cast<pthread_mutex_t*>(mem);
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(m, &a);
    pthread_mutexattr_destroy(&a);
    const pid_t child = fork();
    if (child == 0) {
        pthread_mutex_lock(m);
        _exit(0);
    }
    int st = 0;
    waitpid(child, &st, 0);
    const timespec deadline = sp::platform::clock::realtimeDeadline(2000);
    const int rc = pthread_mutex_timedlock(m, &deadline);
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(m);
        pthread_mutex_unlock(m);
    }
    munmap(mem, sizeof(pthread_mutex_t));
    return rc == EOWNERDEAD;
}

TEST_F(VolatileDBTest, HolderThatDiesDoesNotLockOthersOut)
{
    if (!robustMutexesWork())
        GTEST_SKIP() << "robust mutexes are not supported on this platform";
    VolatileDB db;
    db.initialize("vdbtest");
    db.write(5, 0, 0L, "kept", 4);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t child = fork();
    if (child == 0) {
        VolatileDB c;
        c.initialize("vdbtest");
        c.lock();
        c.write(6, 0, 0L, "half", 4);
        if (write(p[1], "L", 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    char c = 0;
    ASSERT_EQ(read(p[0], &c, 1), 1);
    kill(child, SIGKILL);
    int st = 0;
    waitpid(child, &st, 0);
    close(p[0]);
    close(p[1]);
    db.lock();
    EXPECT_EQ(readAll(db, 5, 0), "kept");
    EXPECT_EQ(readAll(db, 6, 0), "half");
    db.write(7, 0, 0L, "after", 5);
    db.unlock();
    EXPECT_EQ(readAll(db, 7, 0), "after");
}

} // namespace
