// The model's shared in-memory store across threads and processes.
#include "modelsysobj/VolatileDB.h"

#include "objtree/SysobjException.h"
#include "platform/Clock.h"
#include "testsupport/TempRoot.h"
#include "testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <atomic>
#include <algorithm>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

// Each test starts without a store and with a small creation size. The size is a static setting,
// so TearDown puts the default back for whatever runs next in the same process.
class VolatileDBTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        // A store left by a run that was killed would otherwise be opened with its old records and
        // its old size, since the creation size applies to new objects.
        VolatileDB::unlinkStore("vdbtest");
        VolatileDB::setCreateSize(4u * 1024u * 1024u);
    }
    void TearDown() override
    {
        VolatileDB::unlinkStore("vdbtest");
        VolatileDB::setCreateSize(VolatileDB::DEFAULT_SIZE);
    }
};

// Returns at most the first 4096 bytes of a value. A missing record and a failed read both come
// back as an empty string, so tests that must tell them apart also look at isValid().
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
    // The marker byte shows that a read which finds no record leaves the caller's buffer
    // untouched; such a miss returns 0 and still counts as valid.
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
    // The value is 6 bytes long, so a write at offset 8 has to create bytes 6 and 7 as zeros and
    // makes the length 9. The expected string needs its explicit length because of those embedded
    // zeros.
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

// A value of 500 bytes plus the 24-byte record header is 524 bytes, which takes a 1024-byte block.
// If clear() did not give the block back for the next write, 200 rounds would need about 200 KiB;
// with reuse the heap stays at one block.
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
    // 60000 bytes plus the record header round up to a 64 KiB block. Four of those would fill the
    // 256 KiB object completely, and the header and hash table need room too, so at most three
    // writes can succeed.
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
    // The last write of the loop failed, and isValid() reports the latest operation. The
    // successful read below turns it true again.
    EXPECT_FALSE(db.isValid());
    // The size is 4096 and not 60000 because readAll() stops at its buffer size.
    EXPECT_EQ(readAll(db, 0, 0).size(), 4096u);  // first record still readable
    EXPECT_TRUE(db.isValid());
}

// The main thread holds the lock twice, and the write inside takes it a third time and gives it
// back. The second thread opens the same store through an object of its own, so exclusion has to
// come from the mutex in shared memory.
TEST_F(VolatileDBTest, LockIsReentrantInThreadAndExclusiveBetweenThreads)
{
    VolatileDB db;
    db.initialize("vdbtest");
    db.lock();
    db.lock();
    db.write(1, 0, 0L, "a", 1);
    // Atomic because the main thread reads the flag while the other thread may still be running.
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

// Parent and child write at the same time under the same keys, with sub key 1 for the child and 2
// for the parent. 500 keys with two sub keys each must end as exactly 1000 records; a lost insert
// would lower the count or a value.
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
        // _exit() skips destructors and the rest of the test program, which must go on in the
        // parent alone.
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
    // The mapping has to be shared: with a private one the child would lock its own copy and the
    // parent would find the mutex free.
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
        // Exiting without unlocking is the point: it makes the child a dead holder.
        pthread_mutex_lock(m);
        _exit(0);
    }
    int st = 0;
    waitpid(child, &st, 0);
    // pthread_mutex_timedlock() takes an absolute time on the realtime clock. The limit turns a
    // platform without hand-over into a false result after about two seconds instead of an endless
    // wait.
    const timespec deadline = sp::platform::clock::realtimeDeadline(2000);
    const int rc = pthread_mutex_timedlock(m, &deadline);
    if (rc == EOWNERDEAD) {
        // A mutex obtained with EOWNERDEAD must be marked consistent before it is unlocked, or it
        // becomes permanently unusable.
        pthread_mutex_consistent(m);
        pthread_mutex_unlock(m);
    }
    munmap(mem, sizeof(pthread_mutex_t));
    return rc == EOWNERDEAD;
}

// The child dies while it holds the store's lock between operations, with its write already
// complete. The next holder must get the lock, find both the older record and the child's record,
// and be able to write.
TEST_F(VolatileDBTest, HolderThatDiesDoesNotLockOthersOut)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer does not model a robust mutex taken over from a process that died holding it "
                    "(it reports the taker's unlock as one of a mutex it never locked)";
#endif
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
        // The byte is sent after lock() and write(), so once the parent has read it the child is
        // known to hold the lock.
        if (write(p[1], "L", 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    char c = 0;
    ASSERT_EQ(read(p[0], &c, 1), 1);
    // SIGKILL cannot be caught, so no handler or destructor gets a chance to release the lock.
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

// A writer killed at random points while it rewrites large values (one
// 64 KiB value whole, and a 16 KiB stretch inside a larger one) leaves each
// value as it was before or after the interrupted write, never part old and
// part new. The kill moment is drawn from a fixed seed so a failure repeats.
TEST_F(VolatileDBTest, WriterKilledMidWriteLeavesEveryValueWhole)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer does not model a robust mutex taken over from a process that died holding it "
                    "(it reports the taker's unlock as one of a mutex it never locked)";
#endif
    if (!robustMutexesWork())
        GTEST_SKIP() << "robust mutexes are not supported on this platform";
    // The rewritten stretch covers bytes 8 KiB to 24 KiB of a 40 KiB value, leaving 8 KiB before
    // it and 16 KiB after it that must stay zero.
    constexpr unsigned WHOLE = 64u * 1024u;
    constexpr unsigned PART_AT = 8192u;
    constexpr unsigned PART = 16u * 1024u;
    constexpr unsigned FRAME = 40u * 1024u;
    constexpr int KILLS = 50;
    VolatileDB db;
    db.initialize("vdbtest");
    const std::vector<uint8_t> zero(FRAME, 0);
    db.write(1, 0, 0L, zero.data(), FRAME);
    std::mt19937 rnd(20261216u);
    int torn = 0;
    for (int k = 0; k < KILLS; ++k) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(p[0]);
            VolatileDB c;
            c.initialize("vdbtest");
            std::vector<uint8_t> v(WHOLE);
            // Each generation fills both writes with one byte value, and neighbouring generations
            // differ. A value mixed from two generations therefore shows two different bytes.
            for (uint32_t gen = 1;; ++gen) {
                memset(v.data(), static_cast<int>(gen & 0xff), v.size());
                c.write(0, 0, 0L, v.data(), WHOLE);
                c.write(1, 0, static_cast<long>(PART_AT), v.data(), PART);
                // Signalled after both writes of the first generation, so record 0 exists before
                // any kill. Later generations skip the pipe and run without pause.
                if (gen == 1 && write(p[1], "W", 1) != 1)
                    _exit(2);
            }
        }
        // With the parent's write end closed, a child that dies early makes the read return 0,
        // which fails the assertion instead of blocking for ever.
        close(p[1]);
        char c = 0;
        ASSERT_EQ(read(p[0], &c, 1), 1);
        close(p[0]);
        // A random moment inside the next few rewrites.
        const struct timespec at = {0, static_cast<long>(std::uniform_int_distribution<int>(0, 400)(rnd)) * 1000L};
        nanosleep(&at, nullptr);
        kill(child, SIGKILL);
        int st = 0;
        ASSERT_EQ(waitpid(child, &st, 0), child);
        // The buffers are one byte larger than the values, so a value that had grown would return
        // a larger count and fail the check.
        std::vector<uint8_t> whole(WHOLE + 1), frame(FRAME + 1);
        // This first read after the kill is also what takes the lock over if the child died
        // holding it.
        ASSERT_EQ(db.read(0, 0, 0L, whole.data(), WHOLE + 1), static_cast<int>(WHOLE));
        ASSERT_EQ(db.read(1, 0, 0L, frame.data(), FRAME + 1), static_cast<int>(FRAME));
        const bool wholeOk = std::all_of(whole.begin(), whole.begin() + WHOLE, [&](uint8_t b) { return b == whole[0]; });
        const uint8_t* part = frame.data() + PART_AT;
        // Comparing with the stretch's own first byte accepts any generation, old or new, as long
        // as it is uniform; the bytes around it must still be the zeros written at the start.
        const bool partOk = std::all_of(part, part + PART, [&](uint8_t b) { return b == part[0]; }) &&
                            std::all_of(frame.begin(), frame.begin() + PART_AT, [](uint8_t b) { return b == 0; }) &&
                            std::all_of(frame.begin() + PART_AT + PART, frame.begin() + FRAME, [](uint8_t b) { return b == 0; });
        if (!wholeOk || !partOk)
            ++torn;
    }
    EXPECT_EQ(torn, 0) << "of " << KILLS << " kills";
    // The store stays usable and its blocks are reused, not leaked per write.
    EXPECT_EQ(db.recordCount(), 2u);
    // With the 24-byte record header the 64 KiB value needs a 128 KiB block and the 40 KiB value a
    // 64 KiB one. Losing even one 64 KiB block per kill would add about 3 MiB over 50 kills, well
    // past this limit.
    EXPECT_LT(db.heapUsed(), 1u * 1024u * 1024u);
}

} // namespace

namespace {

// Maps the test's store as a stranger to it would, to damage it.
class RawStore {
public:
    // Leaves base_ null when the object is missing or cannot be mapped, so callers check base()
    // before they touch header(). The descriptor stays open because some cases resize the object
    // through it.
    RawStore()
    {
        fd_ = shm_open("/sp_vdb.vdbtest", O_RDWR, 0);
        struct stat st {};
        if (fd_ >= 0 && fstat(fd_, &st) == 0) {
            size_ = static_cast<size_t>(st.st_size);
            void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
            base_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
        }
    }
    ~RawStore()
    {
        if (base_)
            munmap(base_, size_);
        if (fd_ >= 0)
            close(fd_);
    }
    int fd() const { return fd_; }
    uint8_t* base() const { return base_; }
    size_t size() const { return size_; }
    VdbHeader* header() const { return reinterpret_cast<VdbHeader*>(base_); }

private:
    int fd_ = -1;
    size_t size_ = 0;
    uint8_t* base_ = nullptr;
};

} // namespace

// Every case starts from a fresh store with one record, damages it in one way and opens it again.
// Damage to the header must stop initialize(); damage to a record or a bucket passes initialize()
// and must be caught when the record is looked up.
TEST_F(VolatileDBTest, DamagedStoresAreReportedByPathAndNeverReadPastTheirEnd)
{
    const std::string path = "/dev/shm/sp_vdb.vdbtest";
    struct Case {
        const char* name;
        std::function<void(RawStore&)> damage;
        const char* says;  // on initialize; null: initialize works, the read fails
    } cases[] = {
        {"truncated", [](RawStore& s) { ASSERT_EQ(ftruncate(s.fd(), 8192), 0); }, "too small"},
        {"grown", [](RawStore& s) { ASSERT_EQ(ftruncate(s.fd(), 8u * 1024 * 1024), 0); }, "header size"},
        {"random header",
         [](RawStore& s) {
             // Overwrites the 32 bytes ahead of the free list heads. The first four become 11, 48,
             // 85 and 122, which is not the magic number.
             for (int i = 0; i < 32; ++i)
                 s.base()[i] = static_cast<uint8_t>(i * 37 + 11);
         },
         "no store header"},
        {"heap top past the end", [](RawStore& s) { s.header()->heapTop = 0xfffffff0u; }, "heap top"},
        {"value length past the end",
         [](RawStore& s) {
             // The store holds a single record, written into an empty heap, so it lies at
             // heapStart.
             auto* r = reinterpret_cast<VdbRecord*>(s.base() + s.header()->heapStart);
             r->length = 0x7fffff00u;
         },
         nullptr},
        {"record offset outside the heap",
         [](RawStore& s) {
             // Which bucket holds the record depends on the hash, so each bucket in use is
             // redirected; 0 marks an empty one and is left alone.
             auto* buckets = reinterpret_cast<uint32_t*>(s.base() + s.header()->bucketsOffset);
             for (uint32_t i = 0; i < s.header()->bucketCount; ++i)
                 if (buckets[i] != 0)
                     buckets[i] = 0xfffffff0u;
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VolatileDB::unlinkStore("vdbtest");
        {
            // This object lives in its own scope so that it is gone before the store is damaged.
            VolatileDB db;
            db.initialize("vdbtest");
            ASSERT_EQ(db.write(1, 0, 0L, "value", 5u), 5);
        }
        {
            RawStore raw;
            ASSERT_NE(raw.base(), nullptr);
            c.damage(raw);
        }
        VolatileDB db;
        std::string what = "(no exception)";
        try {
            db.initialize("vdbtest");
            char buf[64];
            // read() turns the damage into a result of 0 and an invalid state, while readMethod()
            // lets the exception through. The direct call below is what delivers the message to
            // check. When initialize() has already thrown, none of these lines run.
            EXPECT_EQ(db.read(1, 0, 0L, buf, sizeof buf), 0);
            EXPECT_FALSE(db.isValid());
            db.readMethod(1, 0, 0L, buf, sizeof buf);
        } catch (const sp::sysobj::SysobjException& e) {
            what = e.what();
        }
        EXPECT_NE(what.find("shared store damaged: " + path), std::string::npos) << what;
        if (c.says) {
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
        }
    }
}

// Another user makes the store first, a whole store holding a record of
// its own and its set-up lock held for ever: the store is removed and made
// again as this user's own, nothing of the planted one is read, and the
// set-up does not wait on the stranger's lock.
TEST_F(VolatileDBTest, StorePlantedByAnotherUserIsMadeAgainAndNothingOfItIsRead)
{
    if (!sp::test::canActAsOtherUser())
        GTEST_SKIP() << "needs root to act as another user";
    // The planted store is a byte copy of a real one, so its header and record are well formed and
    // only its owner can give it away.
    std::string image;
    {
        VolatileDB db;
        db.initialize("vdbtest");
        ASSERT_EQ(db.write(1, 0, 0L, "planted", 7u), 7);
        RawStore raw;
        ASSERT_NE(raw.base(), nullptr);
        image.assign(reinterpret_cast<const char*>(raw.base()), raw.size());
    }
    VolatileDB::unlinkStore("vdbtest");
    const pid_t holder = sp::test::stayAsOtherUser([&] {
        // O_EXCL makes the holder fail if a store is already there, so the object is sure to
        // belong to the other user. fchmod() follows because the umask may have reduced the mode
        // passed to open().
        const int fd = open("/dev/shm/sp_vdb.vdbtest", O_RDWR | O_CREAT | O_EXCL, 0666);
        return fd >= 0 && fchmod(fd, 0666) == 0 &&
                       write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size()) &&
                       flock(fd, LOCK_EX) == 0
                   ? 0
                   : 1;
    });
    ASSERT_GT(holder, 0);
    VolatileDB db;
    // Comparing the text, not just a flag, puts the exception's message into the failure output.
    std::string what = "(none)";
    try {
        db.initialize("vdbtest");
    } catch (const sp::sysobj::SysobjException& e) {
        what = e.what();
    }
    // The holder is ended only after initialize() has returned, so its flock was in place during
    // the whole set-up.
    sp::test::endOtherUser(holder);
    EXPECT_EQ(what, "(none)");
    char buf[16] = {};
    EXPECT_EQ(db.read(1, 0, 0L, buf, sizeof buf), 0) << "the planted record is not read";
    EXPECT_EQ(db.write(2, 0, 0L, "own", 3u), 3);
    struct stat st {};
    ASSERT_EQ(stat("/dev/shm/sp_vdb.vdbtest", &st), 0);
    // The test runs as root, so owner 0 together with mode 0600 shows that the object was made
    // anew and not taken over with its wide permissions.
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}
