// Tree-path locks between processes: the conflict rules, writer priority,
// recovery of locks and waiting marks left by killed processes, the
// journal limit, a safe first set-up of the shared area.

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "objtree/LockMemory.h"
#include "objtree/SysobjException.h"
#include "objtree/TreePathLockProvider.h"
#include "platform/Clock.h"
#include "testsupport/TempRoot.h"
#include "TreeTestProcess.h"

namespace sp::sysobj {
namespace {

using lockarea::Unit;

// Identifier paths of a small tree: 0 root; 1 and 2 below it (two CMUs);
// 3 below 1 (a node of CMU 1); 4 below 3.
const std::vector<int> ROOT = {0};
const std::vector<int> CMU1 = {1, 0};
const std::vector<int> CMU2 = {2, 0};
const std::vector<int> NODE = {3, 1, 0};
const std::vector<int> CPU = {4, 3, 1, 0};

std::unique_ptr<TreePathLockProvider> makeProvider(int max = 256, const char* shared = "enable")
{
    auto p = std::make_unique<TreePathLockProvider>();
    p->setConfiguration("sysobj.compo.shared", shared);
    p->setConfiguration("sysobj.compo.max", std::to_string(max));
    p->initialize();
    return p;
}

// Waits (bounded) until cond() holds, looking every stepUs.
bool waitUntil(const std::function<bool()>& cond, int ms = 10000, int stepUs = 1000)
{
    for (long i = 0; i < long(ms) * 1000 / stepUs; ++i) {
        if (cond())
            return true;
        usleep(static_cast<useconds_t>(stepUs));
    }
    return cond();
}

using testing::Child;
using testing::say;

// Journal records in use for the component, of the kind (any kind: 0).
int recordsOf(TreePathLockProvider& p, int component, uint8_t kind = 0)
{
    int n = 0;
    for (const auto& r : p.header()->journal)
        n += r.inUse && r.component == component && (kind == 0 || r.kind == kind) ? 1 : 0;
    return n;
}

// Journal records named in the read masks of a unit (reads granted at
// once of it, or of it and below it).
int readMarksOn(TreePathLockProvider& p, int id)
{
    int n = 0;
    for (int w = 0; w < lockarea::READ_MASK_WORDS; ++w)
        n += __builtin_popcount(p.treeLock(id)->readsHere[w] | p.treeLock(id)->readsAtOrBelow[w]);
    return n;
}

// Every read mark on units 0 to last lies on a unit that its journal
// record's path names (marks stay after their reads end, until the record
// is filled for another path).
void expectMarksOnTheirPaths(TreePathLockProvider& p, int last)
{
    for (int id = 0; id <= last; ++id)
        for (int w = 0; w < lockarea::READ_MASK_WORDS; ++w) {
            const uint32_t bits = p.treeLock(id)->readsHere[w] | p.treeLock(id)->readsAtOrBelow[w];
            for (int b = 0; b < 32; ++b) {
                if ((bits >> b & 1u) == 0)
                    continue;
                const auto& r = p.header()->journal[w * 32 + b];
                EXPECT_NE(std::find(std::begin(r.path), std::end(r.path), id), std::end(r.path))
                    << "unit " << id << " record " << w * 32 + b;
            }
        }
}

// No count and no entry left on any unit of the small tree, and no read
// mark off its record's path.
void expectSmallTreeFree(TreePathLockProvider& p)
{
    for (int id = 0; id < 5; ++id) {
        const Unit* u = p.treeLock(id);
        EXPECT_EQ(u->readers + u->writer + u->subReaders + u->subWriters + u->waiters + u->used, 0) << "unit " << id;
    }
    expectMarksOnTheirPaths(p, 4);
}

// Tells writer children looping until *stop to end, and expects each to
// end cleanly (nothing when they were already told).
void stopWriters(int* stop, std::vector<Child>& writers)
{
    __atomic_store_n(stop, 1, __ATOMIC_RELEASE);
    for (auto& w : writers)
        EXPECT_EQ(w.wait(), 0);
    writers.clear();
}

class TreePathLockTest : public sp::test::RootedTest {};

// Conflict rules, one row per pair: lock `held`, then try `asked`.
struct RuleCase {
    const char* name;
    std::vector<int> held;
    bool heldWrite;
    std::vector<int> asked;
    bool askedWrite;
    bool granted;
};

TEST_F(TreePathLockTest, TreePathLock_ConflictRulesFollowThePath)
{
    const RuleCase cases[] = {
        {"read/read same unit", CMU1, false, CMU1, false, true},
        {"read blocks write same unit", CMU1, false, CMU1, true, false},
        {"read below blocks write above", CMU1, false, ROOT, true, false},
        {"read on CMU1 leaves CMU2 writable", CMU1, false, CMU2, true, true},
        {"read above blocks write below", ROOT, false, NODE, true, false},
        {"write blocks read same unit", NODE, true, NODE, false, false},
        {"write below blocks read above", NODE, true, ROOT, false, false},
        {"write below blocks read of parent", NODE, true, CMU1, false, false},
        {"write above blocks read below", CMU1, true, CPU, false, false},
        {"write above blocks write below", CMU1, true, NODE, true, false},
        {"write on CMU1 leaves CMU2 readable", NODE, true, CMU2, false, true},
        {"write on CMU1 leaves CMU2 writable", CMU1, true, CMU2, true, true},
        {"read deep, read root", CPU, false, ROOT, false, true},
    };
    auto p = makeProvider();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p->lockPath(c.held, c.heldWrite);
        bool got = p->tryLockPath(c.asked, c.askedWrite);
        EXPECT_EQ(got, c.granted);
        if (got)
            p->unlockId(c.asked[0], c.askedWrite);
        p->unlockId(c.held[0], c.heldWrite);
        expectSmallTreeFree(*p);
    }
    EXPECT_EQ(p->lockPathCount(), 0u);
}

TEST_F(TreePathLockTest, TreePathLock_ReadersShareAcrossProcessesAndWriterWaits)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider();
    p->lockPath(CMU1, false);

    // A second process reads the same unit at once.
    Child reader = Child::start([](int wr) {
        auto q = makeProvider();
        q->lockPath(CMU1, false);
        say(wr, 'r');
        q->unlockId(1, false);
        say(wr, 'u');
    });
    EXPECT_EQ(reader.next(), 'r');
    EXPECT_EQ(reader.next(), 'u');
    EXPECT_EQ(reader.wait(), 0);

    // A writer of the unit's parent waits for this reader.
    Child writer = Child::start([](int wr) {
        auto q = makeProvider();
        q->lockPath(ROOT, true);
        say(wr, 'w');
        q->unlockId(0, true);
    });
    // The writer's wait mark goes up before its read gate closes (both in
    // one hold of the area mutex): a read granted at once between the two
    // came before the wait. Only once the writer sleeps is its wait whole.
    ASSERT_TRUE(waitUntil([&] {
        return p->treeLock(0)->waiters == 1 && __atomic_load_n(&p->header()->sleepers, __ATOMIC_ACQUIRE) == 1;
    }));
    EXPECT_EQ(p->treeLock(0)->writer, 0);
    // A new reader of the unit above defers to the waiting writer.
    if (p->tryLockPath(ROOT, false)) {
        ADD_FAILURE() << "a read of the root went before the waiting writer";
        p->unlockId(0, false);
    }
    // A reader of an unrelated branch does not, nor one below the writer's
    // unit (it is counted on the units: the writer's wait keeps reads of
    // its path and below from going without the area).
    EXPECT_TRUE(p->tryLockPath(CMU2, false));
    p->unlockId(2, false);
    EXPECT_TRUE(p->tryLockPath(NODE, false));
    EXPECT_EQ(p->treeLock(3)->readers, 1);
    p->unlockId(3, false);

    p->unlockId(1, false);
    EXPECT_EQ(writer.next(), 'w');
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_EQ(p->treeLock(0)->waiters, 0);
    EXPECT_EQ(p->treeLock(0)->used, 0);
}

// Writers that lock a node in a tight loop keep their precedence over new
// readers, but a reader that has let a few writers pass goes before the
// next one: its reads complete while the writers go on writing.
TEST_F(TreePathLockTest, TreePathLock_ReaderIsGrantedWhileWritersKeepWriting)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider();
    struct Shared {
        uint64_t grants;
        int stop;
    };
    void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* shared = static_cast<Shared*>(mem);
    std::vector<Child> writers;
    for (int w = 0; w < 7; ++w) {
        writers.push_back(Child::start([shared](int wr) {
            auto q = makeProvider();
            bool told = false;
            while (!__atomic_load_n(&shared->stop, __ATOMIC_ACQUIRE)) {
                q->lockPath(NODE, true);
                __atomic_add_fetch(&shared->grants, 1, __ATOMIC_RELAXED);
                q->unlockId(3, true);
                if (!told) {
                    say(wr, 'w');
                    told = true;
                }
            }
        }));
    }
    for (auto& w : writers)
        ASSERT_EQ(w.next(), 'w');

    constexpr int kReads = 200;
    Child reader = Child::start([](int wr) {
        auto q = makeProvider();
        say(wr, 's');
        for (int i = 0; i < kReads; ++i) {
            q->lockPath(NODE, false);
            q->unlockId(3, false);
        }
        say(wr, 'd');
        // The most writer grants one of these reads let pass while it waited.
        const uint32_t passed = q->takeMostWriterGrantsPassed();
        say(wr, static_cast<char>('0' + (passed > 9 ? 9 : passed)));
    });
    ASSERT_EQ(reader.next(), 's');
    const uint64_t before = __atomic_load_n(&shared->grants, __ATOMIC_RELAXED);
    EXPECT_EQ(reader.next(), 'd');
    const int passed = reader.next();
    EXPECT_GE(passed, '0');
    EXPECT_LE(passed, '0' + int(lockarea::READER_PATIENCE));
    EXPECT_EQ(reader.wait(), 0);
    // The writers were writing all along and still are.
    const uint64_t after = __atomic_load_n(&shared->grants, __ATOMIC_RELAXED);
    EXPECT_GT(after, before);
    // Each read lets at most a few writers pass once it waits (a reader
    // starved by the writer-first rule sees hundreds of thousands).
    EXPECT_LT(after - before, uint64_t(kReads) * 100);
    EXPECT_TRUE(waitUntil([&] { return __atomic_load_n(&shared->grants, __ATOMIC_RELAXED) > after; }));

    stopWriters(&shared->stop, writers);
    munmap(mem, sizeof(Shared));
    expectSmallTreeFree(*p);
    EXPECT_EQ(p->header()->sleepers, 0u);
}

// The scheduler state of a process ('R', 'S', ...), from /proc/<pid>/stat;
// 0 when it cannot be read.
char processState(pid_t pid)
{
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return 0;
    char text[512];
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    const char* close = strrchr(text, ')');
    return close && close[1] == ' ' ? close[2] : 0;
}

// A reader that comes to the lock area behind seven writers writing in a
// tight loop is bounded by the same rule everywhere it waits. The area's
// mutex hands over in the order of arrival, so each writer ahead of the
// reader gets at most one turn (at most one grant) before the reader's
// first turn; a writer already holding the unit may finish its write; once
// the reader waits in the area it lets READER_PATIENCE grants pass. A mutex
// that lets a running locker take it before a woken sleeper would let the
// writers pass the reader again and again at the door, uncounted.
TEST_F(TreePathLockTest, TreePathLock_ReaderBehindSevenWritersAtTheAreaMutexLetsFewPass)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider();
    constexpr int kWriters = 7;
    constexpr int kRounds = 5;
    struct Shared {
        uint64_t grants;
        int go;
        int stop;
        int round;       // the round the reader may start
        int arrived;     // the round the reader has taken its first count for
        int done;        // the round whose read was granted
        uint64_t passed[kRounds];
    };
    void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* shared = static_cast<Shared*>(mem);
    auto load = [](const int& v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); };

    std::vector<Child> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(Child::start([shared, load](int wr) {
            auto q = makeProvider();
            say(wr, 'w');
            if (!waitUntil([&] { return load(shared->go) != 0; }))
                _exit(5);
            while (!load(shared->stop)) {
                q->lockPath(NODE, true);
                __atomic_add_fetch(&shared->grants, 1, __ATOMIC_RELEASE);
                q->unlockId(3, true);
            }
        }));
    }
    Child reader = Child::start([shared, load](int wr) {
        auto q = makeProvider();
        say(wr, 'r');
        for (int i = 1; i <= kRounds; ++i) {
            if (!waitUntil([&] { return load(shared->round) == i; }))
                _exit(5);
            const uint64_t before = __atomic_load_n(&shared->grants, __ATOMIC_ACQUIRE);
            __atomic_store_n(&shared->arrived, i, __ATOMIC_RELEASE);
            q->lockPath(NODE, false);
            shared->passed[i - 1] = __atomic_load_n(&shared->grants, __ATOMIC_ACQUIRE) - before;
            q->unlockId(3, false);
            __atomic_store_n(&shared->done, i, __ATOMIC_RELEASE);
        }
    });
    for (auto& w : writers)
        ASSERT_EQ(w.next(), 'w');
    ASSERT_EQ(reader.next(), 'r');

    pthread_mutex_t* areaMutex = &p->header()->mutex;
    // A failed step leaves no child writing and the area free.
    bool held = false;
    struct Cleanup {
        std::function<void()> fn;
        ~Cleanup() { fn(); }
    } cleanup{[&] {
        if (held)
            pthread_mutex_unlock(areaMutex);
        if (!writers.empty())
            stopWriters(&shared->stop, writers);
    }};
    auto allBlocked = [&] {
        for (auto& w : writers)
            if (processState(w.pid) != 'S')
                return false;
        return true;
    };
    for (int i = 1; i <= kRounds; ++i) {
        // Hold the area while the writers line up at it (the first round
        // lets them go; later they are writing already), then the reader.
        ASSERT_EQ(pthread_mutex_lock(areaMutex), 0);
        held = true;
        __atomic_store_n(&shared->go, 1, __ATOMIC_RELEASE);
        ASSERT_TRUE(waitUntil(allBlocked)) << "round " << i;
        __atomic_store_n(&shared->round, i, __ATOMIC_RELEASE);
        ASSERT_TRUE(waitUntil([&] { return load(shared->arrived) == i && processState(reader.pid) == 'S'; }))
            << "round " << i;
        held = false;
        ASSERT_EQ(pthread_mutex_unlock(areaMutex), 0);
        ASSERT_TRUE(waitUntil([&] { return load(shared->done) == i; })) << "round " << i;
        EXPECT_LE(shared->passed[i - 1], uint64_t(kWriters + 1 + lockarea::READER_PATIENCE)) << "round " << i;
    }
    EXPECT_EQ(reader.wait(), 0);
    stopWriters(&shared->stop, writers);
    munmap(mem, sizeof(Shared));
    expectSmallTreeFree(*p);
    EXPECT_EQ(p->header()->sleepers, 0u);
}

// Readers and writers waiting for one unit take turns: a waiting writer
// goes before a reader that came after it, and that reader then goes
// before a writer that came after the first writer's grant.
TEST_F(TreePathLockTest, TreePathLock_WaitingReaderGoesAfterOneWriterGrant)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider();
    void* mem = mmap(nullptr, 3 * sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    int* release = static_cast<int*>(mem);
    // A child that locks the node, says `tag`, and holds it until told.
    auto holder = [release](int index, bool write, char tag) {
        return Child::start([=](int wr) {
            auto q = makeProvider();
            q->lockPath(NODE, write);
            say(wr, tag);
            if (!waitUntil([&] { return __atomic_load_n(&release[index], __ATOMIC_ACQUIRE) != 0; }))
                _exit(5);
            q->unlockId(3, write);
            say(wr, 'u');
        });
    };
    auto sleepers = [&] { return __atomic_load_n(&p->header()->sleepers, __ATOMIC_ACQUIRE); };

    p->lockPath(NODE, true);
    Child first = holder(0, true, 'w');
    ASSERT_TRUE(waitUntil([&] { return sleepers() == 1; }));
    Child reader = holder(1, false, 'r');
    ASSERT_TRUE(waitUntil([&] { return sleepers() == 2; }));

    // The writer that waited first goes first.
    p->unlockId(3, true);
    ASSERT_EQ(first.next(), 'w');
    EXPECT_EQ(p->treeLock(3)->readers, 0);
    Child second = holder(2, true, 'W');
    ASSERT_TRUE(waitUntil([&] { return sleepers() == 2; }));

    // The reader has let one writer pass: it goes before the second writer.
    __atomic_store_n(&release[0], 1, __ATOMIC_RELEASE);
    EXPECT_EQ(first.next(), 'u');
    EXPECT_EQ(reader.next(), 'r');
    EXPECT_EQ(p->treeLock(3)->writer, 0);
    EXPECT_EQ(p->treeLock(3)->waiters, 1);

    __atomic_store_n(&release[1], 1, __ATOMIC_RELEASE);
    EXPECT_EQ(reader.next(), 'u');
    EXPECT_EQ(second.next(), 'W');
    __atomic_store_n(&release[2], 1, __ATOMIC_RELEASE);
    EXPECT_EQ(second.next(), 'u');
    for (Child* c : {&first, &reader, &second})
        EXPECT_EQ(c->wait(), 0);
    munmap(mem, 3 * sizeof(int));
    expectSmallTreeFree(*p);
    EXPECT_EQ(p->header()->sleepers, 0u);
}

TEST_F(TreePathLockTest, TreePathLock_DeadHolderIsRecovered)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider();
    Child holder = Child::start([](int wr) {
        auto q = makeProvider();
        q->lockPath(NODE, true);
        say(wr, 'w');
        pause();  // killed while holding the lock
    });
    ASSERT_EQ(holder.next(), 'w');
    EXPECT_FALSE(p->tryLockPath(CMU1, false));
    holder.kill9();
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);

    // The next locker finds the dead holder, releases its lock and goes on.
    p->lockPath(CMU1, false);
    EXPECT_EQ(p->treeLock(3)->writer, 0);
    EXPECT_EQ(p->treeLock(1)->subWriters, 0);
    EXPECT_EQ(p->treeLock(0)->subWriters, 0);
    p->unlockId(1, false);
    p->lockPath(NODE, true);
    p->unlockId(3, true);
}

// Reads that go at once (no writer on their path) and writes of every unit
// of their path and below, from several processes: no write overlaps a
// read, the writer gets all its writes done while the readers keep reading,
// and the readers keep reading while it writes.
//
// Each write is asked for while a reader holds a read that went at once
// (so the writer must find that read and wait for it), and is held until a
// reader sleeps waiting for it. A writer of a unit above the readers' units
// (the root, CMU 1) does not hold new reads of the units below back: it
// gets its turn at a moment when none of the four readers holds a read.
// Readers reading back to back would leave such moments to chance (on a
// loaded machine, minutes for the 200 writes above them), so each reader
// holds its read for a while and then pauses for longer.
TEST_F(TreePathLockTest, TreePathLock_ReadsAtOnceAndWritesExcludeEachOther)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider();
    struct Shared {
        int stop;
        int writing;
        int reading;
        int overlaps;
        uint64_t reads;
        int writesAfterRead;  // writes asked for while a read was held
        int writesMet;        // writes that a reader waited for
    };
    void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* sh = static_cast<Shared*>(mem);
    constexpr int kReaders = 4;
    constexpr int kWrites = 400;
    constexpr useconds_t kReadHoldUs = 200;
    constexpr useconds_t kReaderPauseUs = 400;
    std::vector<Child> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(Child::start([sh, i](int wr) {
            auto q = makeProvider();
            const std::vector<int>& path = i % 2 ? NODE : CPU;
            bool told = false;
            while (!__atomic_load_n(&sh->stop, __ATOMIC_ACQUIRE)) {
                q->lockPath(path, false);
                __atomic_add_fetch(&sh->reading, 1, __ATOMIC_SEQ_CST);
                for (int look = 0; look < 2; ++look) {
                    if (__atomic_load_n(&sh->writing, __ATOMIC_SEQ_CST))
                        __atomic_add_fetch(&sh->overlaps, 1, __ATOMIC_SEQ_CST);
                    if (look == 0)
                        usleep(kReadHoldUs);
                }
                __atomic_sub_fetch(&sh->reading, 1, __ATOMIC_SEQ_CST);
                q->unlockId(path[0], false);
                __atomic_add_fetch(&sh->reads, 1, __ATOMIC_RELAXED);
                if (!told) {
                    say(wr, 'r');
                    told = true;
                }
                usleep(kReaderPauseUs);
            }
        }));
    }
    for (auto& r : readers)
        ASSERT_EQ(r.next(), 'r');
    const uint64_t readsBefore = __atomic_load_n(&sh->reads, __ATOMIC_RELAXED);
    Child writer = Child::start([sh](int wr) {
        auto q = makeProvider();
        const std::vector<int>* paths[] = {&ROOT, &CMU1, &NODE, &CPU};
        for (int k = 0; k < kWrites; ++k) {
            const std::vector<int>& path = *paths[k % 4];
            if (waitUntil([sh] { return __atomic_load_n(&sh->reading, __ATOMIC_SEQ_CST) != 0; }, 10000, 50))
                __atomic_add_fetch(&sh->writesAfterRead, 1, __ATOMIC_RELAXED);
            q->lockPath(path, true);
            __atomic_store_n(&sh->writing, 1, __ATOMIC_SEQ_CST);
            // Every reader's path meets every written one: a sleeper in
            // the area is a reader waiting for this write.
            for (int look = 0; look < 2; ++look) {
                if (__atomic_load_n(&sh->reading, __ATOMIC_SEQ_CST))
                    __atomic_add_fetch(&sh->overlaps, 1, __ATOMIC_SEQ_CST);
                if (look == 0 && waitUntil([&q] { return __atomic_load_n(&q->header()->sleepers, __ATOMIC_ACQUIRE) != 0; },
                                           10000, 50))
                    __atomic_add_fetch(&sh->writesMet, 1, __ATOMIC_RELAXED);
            }
            __atomic_store_n(&sh->writing, 0, __ATOMIC_SEQ_CST);
            q->unlockId(path[0], true);
        }
        say(wr, 'd');
    });
    EXPECT_EQ(writer.next(60000), 'd');
    EXPECT_EQ(writer.wait(), 0);
    const uint64_t readsDuring = __atomic_load_n(&sh->reads, __ATOMIC_RELAXED) - readsBefore;
    stopWriters(&sh->stop, readers);
    EXPECT_EQ(__atomic_load_n(&sh->overlaps, __ATOMIC_SEQ_CST), 0);
    EXPECT_GT(readsDuring, 0u);
    EXPECT_EQ(__atomic_load_n(&sh->writesAfterRead, __ATOMIC_RELAXED), kWrites);
    EXPECT_EQ(__atomic_load_n(&sh->writesMet, __ATOMIC_RELAXED), kWrites);
    expectSmallTreeFree(*p);
    for (int id = 0; id < 5; ++id)
        EXPECT_EQ(p->treeLock(id)->writersHere + p->treeLock(id)->writersAtOrBelow, 0u) << id;
    for (const auto& r : p->header()->journal)
        EXPECT_EQ(r.inUse, 0);
    munmap(mem, sizeof(Shared));
}

// A process killed holding a read that went at once: the read is in the
// journal alone; a writer already waiting for it in another process gets
// its lock, and a writer that comes later meets it and recovers it.
TEST_F(TreePathLockTest, TreePathLock_KilledReaderGrantedAtOnceIsRecovered)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider();
    auto startReader = [] {
        return Child::start([](int wr) {
            auto q = makeProvider();
            q->lockPath(NODE, false);
            say(wr, 'r');
            pause();
        });
    };
    Child holder = startReader();
    ASSERT_EQ(holder.next(), 'r');
    EXPECT_EQ(recordsOf(*p, 3, lockarea::KIND_FAST_READ), 1);
    EXPECT_EQ(p->treeLock(3)->readers, 0);
    std::ostringstream dump;
    p->write(dump);
    char line[64];
    snprintf(line, sizeof line, "[oid:    3] is in ReadLock  by pid=%5d", holder.pid);
    EXPECT_NE(dump.str().find(line), std::string::npos) << dump.str();
    EXPECT_FALSE(p->tryLockPath(CMU1, true));

    Child writer = Child::start([](int wr) {
        auto q = makeProvider();
        q->lockPath(CMU1, true);
        say(wr, 'w');
        q->unlockId(1, true);
    });
    ASSERT_TRUE(waitUntil([&] { return p->treeLock(1)->waiters == 1; }));
    holder.kill9();
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    // The waiting writer looks for dead holders itself.
    EXPECT_EQ(writer.next(20000), 'w');
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_EQ(recordsOf(*p, 3), 0);

    Child again = startReader();
    ASSERT_EQ(again.next(), 'r');
    again.kill9();
    again.wait();
    EXPECT_TRUE(p->tryLockPath(CPU, true));  // below the dead read: met at once
    EXPECT_EQ(recordsOf(*p, 3), 0);
    p->unlockId(4, true);
    expectSmallTreeFree(*p);
    for (const auto& r : p->header()->journal)
        EXPECT_EQ(r.pid, 0);
}

// A larger tree by identifier: 0 the root, 1-8 below it, 9-72 below those
// (eight each), 73-200 below those (two each).
int parentIn200(int id)
{
    return id <= 8 ? 0 : id <= 72 ? 1 + (id - 9) / 8 : 9 + (id - 73) / 2;
}

std::vector<int> pathIn200(int id)
{
    std::vector<int> path{id};
    while (path.back() != 0)
        path.push_back(parentIn200(path.back()));
    return path;
}

// Another process holds 100 reads granted at once, on units all over the
// tree (many of them share key bits with units they do not lie on): a write
// of each unit of the tree is refused exactly when one of them is on its
// path or below its unit, and granted otherwise. A writer that must wait
// for one of them waits; when the reader is killed, the writer has its
// lock and the reads leave no records behind.
TEST_F(TreePathLockTest, TreePathLock_WriteMeetsExactlyTheReadsGrantedAtOnceOnItsPath)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider();
    std::vector<int> held;
    for (int id = 1; id <= 200; ++id)
        if (id % 2 == 0 && id != 2 && id != 12 && id != 14 && (id < 77 || id % 4 != 0))
            held.push_back(id);  // leaves whole branches free (CMU 2's and unit 12's)
    ASSERT_LE(held.size(), 110u);
    Child reader = Child::start([&held](int wr) {
        auto q = makeProvider();
        for (int id : held)
            q->lockPath(pathIn200(id), false);
        say(wr, 'r');
        pause();
    });
    ASSERT_EQ(reader.next(), 'r');
    int fast = 0;
    for (int id : held)
        fast += recordsOf(*p, id, lockarea::KIND_FAST_READ);
    ASSERT_EQ(fast, static_cast<int>(held.size()));

    auto meets = [](const std::vector<int>& a, const std::vector<int>& b) {
        return std::find(a.begin(), a.end(), b[0]) != a.end() || std::find(b.begin(), b.end(), a[0]) != b.end();
    };
    int refused = 0;
    int granted = 0;
    for (int id = 0; id <= 200; ++id) {
        const std::vector<int> path = pathIn200(id);
        bool inTheWay = false;
        for (int r : held)
            inTheWay = inTheWay || meets(path, pathIn200(r));
        const bool got = p->tryLockPath(path, true);
        EXPECT_EQ(got, !inTheWay) << "write of " << id;
        if (got) {
            p->unlockId(id, true);
            ++granted;
        } else {
            ++refused;
        }
    }
    EXPECT_GT(granted, 20);
    EXPECT_GT(refused, 20);

    Child writer = Child::start([](int wr) {
        auto q = makeProvider();
        const std::vector<int> path = pathIn200(1);  // above the read of unit 10
        q->lockPath(path, true);
        say(wr, 'w');
        q->unlockId(1, true);
    });
    ASSERT_TRUE(waitUntil([&] { return p->treeLock(1)->waiters == 1; }));
    EXPECT_EQ(p->treeLock(1)->writer, 0);
    reader.kill9();
    EXPECT_EQ(reader.wait(), 128 + SIGKILL);
    EXPECT_EQ(writer.next(20000), 'w');
    EXPECT_EQ(writer.wait(), 0);
    // The rest of the dead reads go with the next write that meets them.
    ASSERT_TRUE(p->tryLockPath(ROOT, true));
    p->unlockId(0, true);
    for (const auto& r : p->header()->journal)
        EXPECT_EQ(r.pid, 0);
    expectSmallTreeFree(*p);
    expectMarksOnTheirPaths(*p, 200);
}

// Journal records that a process had taken (to fill, or while it gave them
// back) when it ended are given back by the next look over the journal.
TEST_F(TreePathLockTest, TreePathLock_RecordsTakenByAnEndedProcessAreGivenBack)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider(300);
    Child taker = Child::start([](int wr) {
        auto q = makeProvider(300);
        for (auto& r : q->header()->journal)
            r.pid = getpid();
        say(wr, 't');
    });
    ASSERT_EQ(taker.next(), 't');
    EXPECT_EQ(taker.wait(), 0);
    p->lockPath({200}, false);
    EXPECT_EQ(recordsOf(*p, 200), 1);
    int taken = 0;
    for (const auto& r : p->header()->journal)
        taken += r.pid != 0 ? 1 : 0;
    EXPECT_EQ(taken, 1);
    p->unlockId(200, false);
    EXPECT_EQ(recordsOf(*p, 200), 0);
}

// A reader killed after its record went out of use, before it gave the
// record back: the read marks it left keep no write out, the next look over
// the whole journal gives its record back, and the marks go when the record
// is filled for another path.
TEST_F(TreePathLockTest, TreePathLock_ReadMarksOfAKilledReaderKeepNoWriteOut)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider();
    ASSERT_TRUE(p->tryLockPath(CMU2, true));  // looks over the journal now, so not again for a while
    p->unlockId(2, true);
    Child reader = Child::start([](int wr) {
        auto q = makeProvider();
        q->lockPath(CPU, false);
        for (auto& r : q->header()->journal)
            if (r.inUse && r.pid == getpid())
                __atomic_store_n(&r.inUse, uint8_t(0), __ATOMIC_SEQ_CST);
        say(wr, 'r');
        pause();
    });
    ASSERT_EQ(reader.next(), 'r');
    reader.kill9();
    EXPECT_EQ(reader.wait(), 128 + SIGKILL);
    for (int id : CPU)
        EXPECT_EQ(readMarksOn(*p, id), id == 0 ? 0 : 1) << id;  // the root keeps none
    EXPECT_EQ(recordsOf(*p, 4), 0);
    for (const std::vector<int>* path : {&CPU, &NODE, &ROOT}) {
        EXPECT_TRUE(p->tryLockPath(*path, true)) << (*path)[0];
        p->unlockId((*path)[0], true);
    }
    auto next = makeProvider();  // a provider's first lock looks over the whole journal
    ASSERT_TRUE(next->tryLockPath(CMU2, true));
    next->unlockId(2, true);
    for (const auto& r : p->header()->journal)
        EXPECT_EQ(r.pid, 0);
    // Every record filled for a read of another unit (CMU 2's branch, all
    // records at once): none of them leaves a mark on the dead read's path.
    std::vector<int> branch;
    for (int k = 0; k < lockarea::JOURNAL_RECORDS; ++k) {
        branch = {10 + k, 2, 0};
        p->lockPath(branch, false);
    }
    for (int id : CPU)
        EXPECT_EQ(readMarksOn(*p, id), 0) << id;
    expectMarksOnTheirPaths(*p, 10 + lockarea::JOURNAL_RECORDS);
    for (int k = 0; k < lockarea::JOURNAL_RECORDS; ++k)
        p->unlockId(10 + k, false);
    expectSmallTreeFree(*p);
}

TEST_F(TreePathLockTest, TreePathLock_WaiterBlockedOnDeadHolderIsWoken)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider();
    Child holder = Child::start([](int wr) {
        auto q = makeProvider();
        q->lockPath(CMU1, true);
        say(wr, 'w');
        pause();
    });
    ASSERT_EQ(holder.next(), 'w');
    // A second process waits for the same unit; nobody else calls lock.
    Child waiter = Child::start([](int wr) {
        auto q = makeProvider();
        q->lockPath(CMU1, false);
        say(wr, 'r');
        q->unlockId(1, false);
    });
    holder.kill9();
    holder.wait();
    // The waiter looks for dead holders itself while it waits.
    EXPECT_EQ(waiter.next(20000), 'r');
    EXPECT_EQ(waiter.wait(), 0);
}

TEST_F(TreePathLockTest, TreePathLock_DeadWaitingWriterLeavesNoMarks)
{
    SKIP_WITHOUT_FORK();
    SKIP_WITHOUT_ROBUST_MUTEX();
    auto p = makeProvider();
    p->lockPath(CMU1, false);
    Child writer = Child::start([](int) {
        auto q = makeProvider();
        q->lockPath(CMU1, true);  // waits; killed while waiting
        _exit(5);
    });
    ASSERT_TRUE(waitUntil([&] { return p->treeLock(1)->waiters == 1; }));
    writer.kill9();
    writer.wait();
    p->unlockId(1, false);

    // Readers are not held back for ever by the dead writer's marks.
    Child reader = Child::start([](int wr) {
        auto q = makeProvider();
        q->lockPath(NODE, false);
        say(wr, 'r');
        q->unlockId(3, false);
    });
    EXPECT_EQ(reader.next(), 'r');
    EXPECT_EQ(reader.wait(), 0);
    // A writer killed inside the area mutex before its gates closed leaves
    // its marks to the next call that takes the mutex (a read granted at
    // once takes none): this write is one, and it is granted.
    p->lockPath(CMU1, true);
    p->unlockId(1, true);
    for (int id : {0, 1, 3}) {
        EXPECT_EQ(p->treeLock(id)->waiters, 0) << id;
        EXPECT_EQ(p->treeLock(id)->used, 0) << id;
    }
}

// A thread killed inside the area mutex, half-way through changing the
// units: one row per point where it can die. The parent's own read lock on
// another branch is held throughout and must survive the repair.
struct HalfUpdate {
    const char* name;
    std::function<void(TreePathLockProvider&, int pid, int tid)> leave;
};

void addMark(Unit* u, int pid, int tid, uint32_t kind)
{
    u->entries[u->used++] = lockarea::UnitEntry{pid, tid, kind};
}

void putRecord(TreePathLockProvider& q, uint8_t kind, int pid, int tid, const std::vector<int>& path)
{
    for (auto& r : q.header()->journal) {
        if (r.inUse)
            continue;
        r.kind = kind;
        r.pid = pid;
        r.tid = tid;
        r.component = path[0];
        r.depth = static_cast<uint8_t>(path.size());
        for (size_t i = 0; i < path.size(); ++i)
            r.path[i] = path[i];
        r.inUse = 1;
        return;
    }
}

TEST_F(TreePathLockTest, TreePathLock_ThreadDyingInsideAnUpdateLeavesTheAreaUsable)
{
    SKIP_WITHOUT_FORK();
    SKIP_WITHOUT_ROBUST_MUTEX();
    const HalfUpdate cases[] = {
        {"read counted on the units, record not yet in use",
         [](TreePathLockProvider& q, int pid, int tid) {
             q.treeLock(3)->readers = 1;
             addMark(q.treeLock(3), pid, tid, lockarea::KIND_READ);
             for (int id : NODE) {
                 q.treeLock(id)->subReaders++;
                 addMark(q.treeLock(id), pid, tid, lockarea::KIND_SUB_READ);
             }
         }},
        {"waiting marks made, record not yet in use",
         [](TreePathLockProvider& q, int pid, int tid) {
             for (int id : NODE) {
                 q.treeLock(id)->waiters++;
                 addMark(q.treeLock(id), pid, tid, lockarea::KIND_WAIT);
             }
         }},
        {"write granted half-way, record still the wait",
         [](TreePathLockProvider& q, int pid, int tid) {
             putRecord(q, lockarea::KIND_WAIT, pid, tid, NODE);
             q.treeLock(3)->writer = 1;
             addMark(q.treeLock(3), pid, tid, lockarea::KIND_WRITE);
             q.treeLock(3)->subWriters = 1;
             addMark(q.treeLock(3), pid, tid, lockarea::KIND_SUB_WRITE);
         }},
        {"write released half-way, record still in use",
         [](TreePathLockProvider& q, int pid, int tid) {
             putRecord(q, lockarea::KIND_WRITE, pid, tid, NODE);
             q.treeLock(0)->subWriters = 1;
             addMark(q.treeLock(0), pid, tid, lockarea::KIND_SUB_WRITE);
         }},
    };
    auto p = makeProvider();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p->lockPath(CMU2, false);
        Child dying = Child::start([&c](int wr) {
            auto q = makeProvider();
            pthread_mutex_lock(&q->header()->mutex);
            c.leave(*q, getpid(), gettid());
            say(wr, 'x');  // ends holding the area mutex
        });
        ASSERT_EQ(dying.next(), 'x');
        EXPECT_EQ(dying.wait(), 0);

        EXPECT_TRUE(p->tryLockPath(NODE, false));
        p->unlockId(3, false);
        EXPECT_TRUE(p->tryLockPath(NODE, true));
        p->unlockId(3, true);
        // the live read lock on the other branch is kept
        EXPECT_EQ(recordsOf(*p, 2, lockarea::KIND_FAST_READ), 1);
        EXPECT_FALSE(p->tryLockPath(ROOT, true));
        p->unlockId(2, false);
        expectSmallTreeFree(*p);
        for (const auto& r : p->header()->journal)
            EXPECT_EQ(r.inUse, 0);
        for (int id = 0; id < 5; ++id)
            EXPECT_EQ(p->treeLock(id)->writersHere + p->treeLock(id)->writersAtOrBelow, 0u) << id;
    }
}

// Processes killed at arbitrary points of their lock loops, while other
// processes wait for the same units: afterwards every lock is free again.
TEST_F(TreePathLockTest, TreePathLock_LockersKilledAtAnyPointAreRecovered)
{
    SKIP_WITHOUT_FORK();
    SKIP_WITHOUT_ROBUST_MUTEX();
    auto* progress = static_cast<volatile int*>(
        mmap(nullptr, 2 * sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(progress, MAP_FAILED);
    auto p = makeProvider();
    srand(12345);
    for (int round = 0; round < 60; ++round) {
        progress[0] = progress[1] = 0;
        std::vector<Child> lockers;
        for (int k = 0; k < 2; ++k) {
            lockers.push_back(Child::start([progress, k](int) {
                auto q = makeProvider();
                for (;;) {
                    q->lockPath(k ? NODE : CPU, true);
                    q->unlockId(k ? 3 : 4, true);
                    q->lockPath(CMU1, false);
                    q->unlockId(1, false);
                    progress[k] = progress[k] + 1;
                }
            }));
        }
        const int target = 1 + rand() % 200;
        const bool going = waitUntil([&] { return progress[0] >= target && progress[1] >= 1; });
        if (going)
            for (int spin = rand() % 5000; spin > 0; --spin)
                sched_yield();
        for (auto& c : lockers)
            c.kill9();
        for (auto& c : lockers)
            EXPECT_EQ(c.wait(), 128 + SIGKILL);
        ASSERT_TRUE(going) << "lockers stalled in round " << round;
    }
    // The next locker recovers whatever the last ones left.
    ASSERT_TRUE(p->tryLockPath(ROOT, true));
    p->unlockId(0, true);
    expectSmallTreeFree(*p);
    munmap(const_cast<int*>(progress), 2 * sizeof(int));
}

TEST_F(TreePathLockTest, TreePathLock_LiveHolderInAnotherProcessIsNotTaken)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider();
    Child holder = Child::start([](int wr) {
        auto q = makeProvider();
        q->lockPath(CMU1, true);
        say(wr, 'w');
        pause();
    });
    ASSERT_EQ(holder.next(), 'w');
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(p->tryLockPath(CMU1, false));
    EXPECT_EQ(p->treeLock(1)->writer, 1);
    holder.kill9();
    holder.wait();
    EXPECT_TRUE(p->tryLockPath(CMU1, false));
    p->unlockId(1, false);
}

TEST_F(TreePathLockTest, TreePathLock_JournalFullIsRefusedCleanly)
{
    auto p = makeProvider(300);
    for (int id = 1; id <= 128; ++id)
        p->lockPath({id}, false);
    try {
        p->lockPath({200}, false);
        FAIL() << "expected Lack of journal area";
    } catch (const SysobjException& e) {
        EXPECT_NE(std::string(e.what()).find("Lack of journal area"), std::string::npos) << e.what();
    }
    EXPECT_EQ(p->treeLock(200)->readers, 0);
    EXPECT_EQ(p->treeLock(200)->used, 0);
    EXPECT_EQ(p->lockPathCount(), 128u);
    EXPECT_THROW(p->lockPath({201}, true), SysobjException);
    EXPECT_EQ(p->treeLock(201)->waiters, 0);
    for (int id = 1; id <= 128; ++id)
        p->unlockId(id, false);
    EXPECT_EQ(p->lockPathCount(), 0u);
    p->lockPath({200}, false);
    p->unlockId(200, false);
}

// A lock call looks for dead holders among those it would wait for; one
// that needs a journal record or unit entries that only dead holders of
// other units use looks over them all before it refuses. One row per way
// the dead process used up the room.
struct DeadRoomCase {
    const char* name;
    std::vector<std::vector<int>> childReads;  // read locks the killed process held
    std::vector<int> asked;
    bool askedWrite;
};

TEST_F(TreePathLockTest, TreePathLock_RoomHeldByDeadHoldersOfOtherUnitsIsRecovered)
{
    SKIP_WITHOUT_FORK();
    std::vector<std::vector<int>> everyRecord;
    for (int id = 1; id <= 128; ++id)
        everyRecord.push_back({id});
    // (Reads granted at once are kept in the journal alone and put no
    // entries on the units, so only the journal can be used up by reads.)
    const DeadRoomCase cases[] = {
        {"every journal record, read asked", everyRecord, {200}, false},
        {"every journal record, write asked", everyRecord, {201}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makeProvider(300);
        // This process's look over the whole journal is done before the
        // holder dies: the asked lock finds the room short by itself.
        p->lockPath({250}, false);
        p->unlockId(250, false);
        Child holder = Child::start([&c](int wr) {
            auto q = makeProvider(300);
            for (const auto& path : c.childReads)
                q->lockPath(path, false);
            say(wr, 'h');
            pause();
        });
        ASSERT_EQ(holder.next(), 'h');
        holder.kill9();
        EXPECT_EQ(holder.wait(), 128 + SIGKILL);

        p->lockPath(c.asked, c.askedWrite);
        int inUse = 0;
        for (const auto& r : p->header()->journal)
            inUse += r.inUse ? 1 : 0;
        EXPECT_EQ(inUse, 1);
        // The lock's own entries only: the unit's and, below the root, the
        // root's sub-lock entry.
        EXPECT_EQ(p->treeLock(c.asked[0])->used, 2);
        EXPECT_EQ(p->treeLock(0)->used, c.asked.size() > 1 ? 1 : 0);
        p->unlockId(c.asked[0], c.askedWrite);
        EXPECT_EQ(p->treeLock(c.asked[0])->used, 0);
        EXPECT_EQ(p->treeLock(0)->used, 0);
    }
}

// A dead holder of another branch is no reason to wait or fail, and a
// request that meets a dead holder recovers it even when the process
// looked over the whole journal a moment before.
TEST_F(TreePathLockTest, TreePathLock_DeadHolderMetByTheRequestIsRecoveredAtOnce)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider();
    p->lockPath(CMU2, false);  // this process's full look happens here
    p->unlockId(2, false);
    Child holder = Child::start([](int wr) {
        auto q = makeProvider();
        q->lockPath(NODE, true);
        q->lockPath(CMU2, true);
        say(wr, 'w');
        pause();
    });
    ASSERT_EQ(holder.next(), 'w');
    holder.kill9();
    holder.wait();
    // CMU2's dead write lock is met by a read of CMU2 and recovered; the
    // dead lock of NODE, on another branch, is not in the way.
    EXPECT_TRUE(p->tryLockPath(CMU2, false));
    EXPECT_EQ(p->treeLock(2)->writer, 0);
    p->unlockId(2, false);
    // A write of the root meets NODE's lock below it.
    EXPECT_TRUE(p->tryLockPath(ROOT, true));
    EXPECT_EQ(p->treeLock(3)->writer, 0);
    EXPECT_EQ(p->treeLock(1)->subWriters, 0);
    p->unlockId(0, true);
    expectSmallTreeFree(*p);
}

TEST_F(TreePathLockTest, TreePathLock_UnlockWithoutLockKeepsCountersAtZero)
{
    auto p = makeProvider();
    p->unlockId(5, false);
    p->unlockId(5, true);
    EXPECT_EQ(p->treeLock(5)->readers, 0);
    EXPECT_EQ(p->treeLock(5)->writer, 0);
    EXPECT_EQ(p->lockPathCount(), 0u);
}

TEST_F(TreePathLockTest, TreePathLock_DumpNamesHoldersAndKinds)
{
    auto p = makeProvider();
    p->lockPath({7}, false);
    std::ostringstream out;
    p->write(out);
    char want[128];
    snprintf(want, sizeof want, "[oid:    7] is in ReadLock  by pid=%5d tid=%5d. \n", getpid(), gettid());
    EXPECT_EQ(out.str(), want);
    // records and entries keep whole process and thread ids (pid_max may
    // pass 65535)
    bool found = false;
    for (const auto& r : p->header()->journal)
        found = found || (r.inUse && r.component == 7 && r.pid == getpid() && r.tid == gettid());
    EXPECT_TRUE(found);
    p->unlockId(7, false);
    std::ostringstream empty;
    p->write(empty);
    EXPECT_EQ(empty.str(), "");

    p->lockPath({7}, true);
    std::ostringstream written;
    p->write(written);
    snprintf(want, sizeof want, "[oid:    7] is in WriteLock by pid=%5d tid=%5d. \n", getpid(), gettid());
    EXPECT_EQ(written.str(), want);
    const Unit* u = p->treeLock(7);
    ASSERT_EQ(u->used, 2);
    EXPECT_EQ(u->entries[0].pid, getpid());
    EXPECT_EQ(u->entries[0].tid, gettid());
    p->unlockId(7, true);
}

TEST_F(TreePathLockTest, TreePathLock_OtherMaximumFindsNoArea)
{
    SKIP_WITHOUT_FORK();
    auto p = makeProvider(256);
    Child other = Child::start([](int wr) {
        try {
            makeProvider(512);
            say(wr, 'y');
        } catch (const SysobjException&) {
            say(wr, 'n');
        }
    });
    EXPECT_EQ(other.next(), 'n');
    EXPECT_EQ(other.wait(), 0);
}

TEST_F(TreePathLockTest, TreePathLock_ProcessesStartingTogetherShareOneArea)
{
    SKIP_WITHOUT_FORK();
    // Counter outside the lock area, shared by the children.
    auto* counter = static_cast<volatile int*>(
        mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(counter, MAP_FAILED);
    *counter = 0;
    constexpr int N = 6;
    constexpr int ROUNDS = 200;
    std::vector<Child> children;
    for (int i = 0; i < N; ++i) {
        children.push_back(Child::start([counter](int) {
            auto q = makeProvider();
            for (int r = 0; r < ROUNDS; ++r) {
                q->lockPath(NODE, true);
                int v = *counter;
                sched_yield();
                *counter = v + 1;
                q->unlockId(3, true);
            }
        }));
    }
    for (auto& c : children)
        EXPECT_EQ(c.wait(), 0);
    EXPECT_EQ(*counter, N * ROUNDS);
    munmap(const_cast<int*>(counter), sizeof(int));
}

// An area that a build of another layout left under the key, of exactly
// this build's size, its journal and units full of what would read as held
// locks: refused while another process still has it attached, and made
// afresh once nobody does; none of its bytes is read as a lock.
TEST_F(TreePathLockTest, TreePathLock_AreaOfAnotherLayoutIsMadeAfreshNotRead)
{
    SKIP_WITHOUT_FORK();
    const size_t size = lockarea::areaSize(256);
    const int id = shmget(LockMemory::SHM_KEY, size, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(id, 0);
    void* a = shmat(id, nullptr, 0);
    ASSERT_NE(a, reinterpret_cast<void*>(-1));
    memset(a, 0x01, size);
    auto* old = static_cast<lockarea::Header*>(a);
    old->magic = lockarea::MAGIC;
    old->initOwner = 0;
    old->unitCount = 256;
    old->layout = 0;  // the header word the first layout left at 0
    Child user = Child::start([id](int wr) {
        if (shmat(id, nullptr, 0) == reinterpret_cast<void*>(-1))
            _exit(1);
        say(wr, 'a');
        pause();
    });
    ASSERT_EQ(user.next(), 'a');
    ASSERT_EQ(shmdt(a), 0);
    EXPECT_THROW(makeProvider(256), SysobjException);
    user.kill9();
    EXPECT_EQ(user.wait(), 128 + SIGKILL);

    auto p = makeProvider(256);
    EXPECT_EQ(shmget(LockMemory::SHM_KEY, 0, 0), id);  // the same segment, set up anew
    EXPECT_EQ(p->header()->layout, lockarea::LAYOUT);
    for (const auto& r : p->header()->journal)
        EXPECT_EQ(r.pid + r.inUse, 0);
    for (int u = 0; u < 256; ++u)
        ASSERT_EQ(p->treeLock(u)->writer + p->treeLock(u)->readers + p->treeLock(u)->waiters + readMarksOn(*p, u), 0)
            << u;
    expectSmallTreeFree(*p);
    EXPECT_TRUE(p->tryLockPath(NODE, true));
    EXPECT_FALSE(p->tryLockPath(CPU, false));
    p->unlockId(3, true);
    EXPECT_TRUE(p->tryLockPath(ROOT, true));
    p->unlockId(0, true);
}

TEST_F(TreePathLockTest, TreePathLock_TwoProvidersOfOneProcessShareTheArea)
{
    auto p = makeProvider();
    {
        auto q = makeProvider();
        q->lockPath(CMU1, true);
        EXPECT_FALSE(p->tryLockPath(ROOT, false));
        q->unlockId(1, true);
        EXPECT_THROW(makeProvider(128), SysobjException);  // in use with another size
    }
    // the first one still has its area after the second went
    EXPECT_TRUE(p->tryLockPath(NODE, true));
    p->unlockId(3, true);
}

TEST_F(TreePathLockTest, TreePathLock_PrivateAreaWorksWithinTheProcess)
{
    auto p = makeProvider(64, "disable");
    p->lockPath(CMU1, true);
    EXPECT_FALSE(p->tryLockPath(ROOT, false));
    p->unlockId(1, true);
    EXPECT_TRUE(p->tryLockPath(ROOT, true));
    p->unlockId(0, true);
}

TEST_F(TreePathLockTest, TreePathLock_InvalidSettingsAndIdsAreRefused)
{
    auto bad = std::make_unique<TreePathLockProvider>();
    bad->setConfiguration("sysobj.compo.max", "zero");
    EXPECT_THROW(bad->initialize(), SysobjException);
    auto p = makeProvider(16);
    EXPECT_THROW(p->lockPath({16}, false), SysobjException);
    EXPECT_THROW(p->lockPath({}, false), SysobjException);
    EXPECT_THROW(p->lockPath({-1}, true), SysobjException);
}

// Another user made the lock segment first (of the very size the area
// needs, open to all): the provider does not adopt it, where its maker could
// write into every lock, but sets up the system's own, owner-only area.
TEST_F(TreePathLockTest, TreePathLock_SegmentMadeFirstByAnotherUserIsNotAdopted)
{
    if (!sp::test::canActAsOtherUser())
        GTEST_SKIP() << "needs root to act as another user";
    const size_t size = 1616 + 256 * 1032;
    ASSERT_EQ(sp::test::asOtherUser([&] {
                  const int id = shmget(LockMemory::SHM_KEY, size, IPC_CREAT | IPC_EXCL | 0666);
                  if (id < 0)
                      return 1;
                  void* a = shmat(id, nullptr, 0);
                  if (a == reinterpret_cast<void*>(-1))
                      return 2;
                  memset(a, 0x5A, size);  // a plausible but hostile area
                  return shmdt(a) == 0 ? 0 : 3;
              }),
              0);
    const int foreign = shmget(LockMemory::SHM_KEY, 0, 0);
    ASSERT_GE(foreign, 0);

    auto p = makeProvider();
    const int id = shmget(LockMemory::SHM_KEY, 0, 0);
    ASSERT_GE(id, 0);
    EXPECT_NE(id, foreign);
    struct shmid_ds ds {};
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.uid, 0u);
    EXPECT_EQ(ds.shm_perm.cuid, 0u);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    expectSmallTreeFree(*p);
    p->lockPath(NODE, true);
    EXPECT_FALSE(p->tryLockPath(CMU1, false));
    p->unlockId(NODE[0], true);
    EXPECT_TRUE(p->tryLockPath(CMU1, true));
    p->unlockId(CMU1[0], true);
    // The other user cannot reach the system's area.
    EXPECT_EQ(sp::test::asOtherUser([] {
                  const int shm = shmget(LockMemory::SHM_KEY, 0, 0);
                  return shm >= 0 && shmat(shm, nullptr, 0) == reinterpret_cast<void*>(-1) && errno == EACCES ? 0 : 1;
              }),
              0);
}

} // namespace
} // namespace sp::sysobj
