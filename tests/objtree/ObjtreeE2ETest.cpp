// The component tree of the default chassis across processes: a first
// process builds it from the installed data, a second one joins it through
// the compiled component cache; both read and write the same units and see each
// other's changes and rebuilds; unit locks follow the tree paths between
// processes and survive a killed holder; setup data survives a restart of
// every process; a value of a persistent database survives a writer killed at
// any moment whole (old or new), with or without a restart of the machine.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "modelsysobj/ModelTypes.h"
#include "modelsysobj/VolatileDB.h"
#include "objtree/BMCRelationalDB.h"
#include "objtree/Component.h"
#include "objtree/LockMemory.h"
#include "objtree/NameResolver.h"
#include "objtree/ResourceManager.h"
#include "objtree/SemRWLock.h"
#include "objtree/SysobjException.h"
#include "objtree/TreeConfig.h"
#include "objtree/TreePath.h"
#include "objtree/tests/TreeTestProcess.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

namespace {

using namespace sp::sysobj;

using sp::sysobj::testing::Child;
using sp::sysobj::testing::forkWorks;
using sp::sysobj::testing::say;

char hear(int rd)
{
    struct pollfd p{rd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0)
        return 0;
    char c = 0;
    return read(rd, &c, 1) == 1 ? c : 0;
}

// What a host program does at start-up: the persistent databases are
// registered under their names, then the tree is built or joined.
void startTree()
{
    sp::test::startDefaultTree();
}

Component* at(const std::string& path)
{
    return TreePath(path).getComponent();
}

class ObjtreeE2E : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        sp::test::prepareDefaultTree(root_.dir());
    }
    void TearDown() override
    {
        Component::deleteAll();
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
    }
    std::string cachePath() const
    {
        for (const auto& e : std::filesystem::directory_iterator(root_.path("/tmp"))) {
            const std::string name = e.path().filename().string();
            if (name.rfind("cache.of..sp.etc.compo_sysobj.csv.resolved.by.", 0) == 0)
                return e.path().string();
        }
        return "";
    }
};

TEST_F(ObjtreeE2E, DefaultChassisTreeHasItsUnits)
{
    startTree();
    Component* root = Component::getRoot();
    NameResolver* r = Component::getNameResolver();
    EXPECT_EQ(root->getType(), 257);
    struct Count {
        const char* type;
        size_t n;
    };
    for (const Count& c : {Count{"NODE", 16}, Count{"ROUTER", 16}, Count{"CMU", 8}, Count{"CMUC", 8},
                           Count{"PSU", 18}, Count{"FANU", 4}, Count{"GIOU", 2}, Count{"BOBC", 1}}) {
        std::vector<Component*> list;
        root->getComponent(r->getComponentType(c.type), list);
        EXPECT_EQ(list.size(), c.n) << c.type;
    }
    for (const char* p : {"/SYSTEM#0/BOBC#0", "/SYSTEM#0/CMU#7/CPU#1/CORE#51", "/SYSTEM#0/CMU#3/AOC#2",
                          "/SYSTEM#0/PSU#17/FRUROM#90", "/SYSTEM#0/IORC#0/PSUC#0", "/SYSTEM#0/BIOU#0/SBC_N#15",
                          "/SYSTEM#0/FANU#3/FAN#1", "/SYSTEM#0/CMUC#7/SBCC#0"}) {
        Component* c = at(p);
        ASSERT_NE(c, nullptr) << p;
        TreePath back;
        c->getTreePath(back);
        EXPECT_EQ(back.toString(), p);
    }
    EXPECT_EQ(at("/SYSTEM#0/NODE#16"), nullptr);

    // The builder ran the wiring action: node n reaches its CPU, board
    // controller and CMU.
    Component* node5 = at("/SYSTEM#0/NODE#5");
    Component* cpu = node5->getComponent(r->getComponentType("CPU"), 0);
    ASSERT_NE(cpu, nullptr);
    TreePath cpuPath;
    cpu->getTreePath(cpuPath);
    EXPECT_EQ(cpuPath.toString(), "/SYSTEM#0/CMU#2/CPU#1");
    EXPECT_EQ(node5->getComponent(r->getComponentType("CMU"), 0), at("/SYSTEM#0/CMU#2"));
    Component* sbc = node5->getComponent(r->getComponentType("SBC_N"), 0);
    ASSERT_NE(sbc, nullptr);
    EXPECT_EQ(sbc->getNo(), 5);
    Component* rnr = at("/SYSTEM#0/ROUTER#5")->getComponent(r->getComponentType("RNR"), 0);
    EXPECT_EQ(rnr ? rnr->getParent() : nullptr, cpu);
    std::vector<Component*> aocs;
    at("/SYSTEM#0/CMUC#3")->getComponent(r->getComponentType("AOC"), aocs);
    EXPECT_EQ(aocs.size(), 3u);
}

TEST_F(ObjtreeE2E, SecondProcessJoinsAndBothSeeChanges)
{
    if (!forkWorks())
        GTEST_SKIP() << "forked processes do not run under this emulator";
    startTree();  // A builds fresh
    const std::string cache = cachePath();
    ASSERT_FALSE(cache.empty());
    struct stat before{};
    ASSERT_EQ(stat(cache.c_str(), &before), 0);
    const int rootRevision = Component::getRoot()->getRevision();
    // A's value is in place before B starts: B's first read must find it,
    // however fast B joins.
    Component* node = at("/SYSTEM#0/NODE#3");
    ASSERT_NE(node, nullptr);
    {
        Component::WriteLock lock(node);
        node->setProperty(PROP_CURRENT_COMMON_INFO, 0x0A0B0C0D);
    }

    int toB[2];
    ASSERT_EQ(pipe(toB), 0);
    Child b = Child::start([&](int wr) {
        close(toB[1]);
        startTree();  // B joins
        Component* node = at("/SYSTEM#0/NODE#3");
        if (!node)
            _exit(10);
        if (node->getProperty(PROP_CURRENT_COMMON_INFO) != 0x0A0B0C0D)
            _exit(11);  // A's value
        {
            Component::WriteLock lock(node);
            node->setProperty(PROP_CURRENT_COMMON_INFO, 0x01020304);
        }
        say(wr, 'w');
        if (hear(toB[0]) != 'd')
            _exit(12);
        int changed = 0;
        for (int i = 0; i < 3; ++i) {
            try {
                node->getProperty(PROP_CURRENT_COMMON_INFO);
            } catch (const UnavailableComponentException& e) {
                if (std::string(e.what()).find("rev changed.") != std::string::npos)
                    ++changed;
            }
        }
        say(wr, changed == 1 ? 'c' : 'x');
        say(wr, node->getProperty(PROP_CURRENT_COMMON_INFO) == 0x55 ? 'n' : 'o');
        Component::deleteAll();
    });
    close(toB[0]);
    ASSERT_EQ(b.next(), 'w');
    EXPECT_EQ(node->getProperty(PROP_CURRENT_COMMON_INFO), 0x01020304);  // B's value
    // B joined: the cache was not rewritten and the root was not rebuilt
    struct stat after{};
    ASSERT_EQ(stat(cache.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Component::getRoot()->getRevision(), rootRevision);

    // A deletes the unit and creates it again
    {
        Component::WriteLock lock(node);
        node->setType(node->getType());  // cleared and built again (as NODE#16)
        node->setNo(3);                   // back in its place
        node->setProperty(PROP_CURRENT_COMMON_INFO, 0x55);
    }
    ASSERT_EQ(write(toB[1], "d", 1), 1);
    EXPECT_EQ(b.next(), 'c');
    EXPECT_EQ(b.next(), 'n');
    EXPECT_EQ(b.wait(), 0);
    close(toB[1]);
}

TEST_F(ObjtreeE2E, SetupDataSurvivesARestartOfEveryProcess)
{
    if (!forkWorks())
        GTEST_SKIP() << "forked processes do not run under this emulator";
    Child a = Child::start([](int wr) {
        startTree();
        Component* root = Component::getRoot();
        Component* node = at("/SYSTEM#0/NODE#9");
        {
            Component::WriteLock lock(root);
            root->setProperty(PROP_SETUP_INFO, 16, "root-setup", 11);
            node->setProperty(PROP_SETUP_INFO, "node9", 6);
        }
        say(wr, 'a');
        Component::deleteAll();
    });
    EXPECT_EQ(a.next(), 'a');
    EXPECT_EQ(a.wait(), 0);
    // every process ended; the in-memory stores go with the machine's
    // restart, the setup database stays
    for (const char* s : {"sysobj.db", "setup", "fru"})
        VolatileDB::unlinkStore(s);
    EXPECT_TRUE(root_.exists("/conf/sp/db/setup.db"));

    startTree();
    char buf[16] = {};
    EXPECT_EQ(Component::getRoot()->getProperty(PROP_SETUP_INFO, 16, buf, 11), 11u);
    EXPECT_STREQ(buf, "root-setup");
    char nb[8] = {};
    at("/SYSTEM#0/NODE#9")->getProperty(PROP_SETUP_INFO, nb, 6);
    EXPECT_STREQ(nb, "node9");
}

TEST_F(ObjtreeE2E, ProcessesStartingTogetherMakeOneTree)
{
    if (!forkWorks())
        GTEST_SKIP() << "forked processes do not run under this emulator";
    // one process alone: how many nodes the tree has
    startTree();
    const int single = Component::getTreeConfig()->getNodeCount();
    Component::deleteAll();
    sp::test::removeTreeStores();
    for (const auto& e : std::filesystem::directory_iterator(root_.path("/tmp")))
        std::filesystem::remove_all(e.path());

    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<Child> starters;
    for (int i = 0; i < 4; ++i) {
        starters.push_back(Child::start([&](int wr) {
            close(go[1]);
            if (hear(go[0]) != 0)
                _exit(9);  // the pipe closes: everybody starts at once
            startTree();
            std::vector<Component*> nodes;
            Component::getRoot()->getComponent(301, nodes);
            say(wr, nodes.size() == 16 ? 'k' : 'x');
            Component::deleteAll();
        }));
    }
    close(go[0]);
    close(go[1]);
    for (auto& c : starters) {
        EXPECT_EQ(c.next(), 'k');
        EXPECT_EQ(c.wait(), 0);
    }
    startTree();
    EXPECT_EQ(Component::getTreeConfig()->getNodeCount(), single);
}

TEST_F(ObjtreeE2E, UnitLocksFollowThePathBetweenProcesses)
{
    if (!forkWorks())
        GTEST_SKIP() << "forked processes do not run under this emulator";
    startTree();
    Component* cmu1 = at("/SYSTEM#0/CMU#1");
    cmu1->readLock();

    // another reader of the same unit goes ahead; a writer of the root and a
    // writer of a CPU below the unit wait; a writer of another CMU does not
    Child other = Child::start([](int wr) {
        startTree();
        Component* c1 = at("/SYSTEM#0/CMU#1");
        c1->readLock();
        say(wr, 'r');
        c1->readUnlock();
        Component* c2 = at("/SYSTEM#0/CMU#2");
        c2->writeLock();
        say(wr, 'o');
        c2->writeUnlock();
        Component* cpu = at("/SYSTEM#0/CMU#1/CPU#0");
        cpu->writeLock();
        say(wr, 'w');
        cpu->writeUnlock();
        Component::deleteAll();
    });
    EXPECT_EQ(other.next(), 'r');
    EXPECT_EQ(other.next(), 'o');
    EXPECT_EQ(other.next(500), -1);
    cmu1->readUnlock();
    EXPECT_EQ(other.next(), 'w');
    EXPECT_EQ(other.wait(), 0);
}

TEST_F(ObjtreeE2E, KilledWriterIsRecoveredAndOthersGoOn)
{
    if (!forkWorks())
        GTEST_SKIP() << "forked processes do not run under this emulator";
    startTree();
    Child holder = Child::start([](int wr) {
        startTree();
        at("/SYSTEM#0/NODE#7")->writeLock();
        say(wr, 'l');
        pause();
    });
    ASSERT_EQ(holder.next(), 'l');
    Child reader = Child::start([](int wr) {
        startTree();
        Component* n = at("/SYSTEM#0/NODE#7");
        n->readLock();  // waits for the killed holder's recovery
        say(wr, 'r');
        n->readUnlock();
        Component::deleteAll();
    });
    EXPECT_EQ(reader.next(300), -1);
    kill(holder.pid, SIGKILL);
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    EXPECT_EQ(reader.next(), 'r');
    EXPECT_EQ(reader.wait(), 0);
    Component* n = at("/SYSTEM#0/NODE#7");
    n->writeLock();
    n->writeUnlock();
}

// --- stored values under kill -9 ---------------------------------------------

// A value every byte of which names the write it came from: generation g
// fills the value with one byte, and consecutive generations differ. A
// value mixing two writes is seen at once.
char generationByte(unsigned g)
{
    return static_cast<char>('A' + g % 26);
}

struct KilledWriterCase {
    const char* what;
    const char* unit;
    int property;
    unsigned size;
    bool reboot;  // the shared stores are removed before the value is read again
};

// One writer rewrites a value of a persistent database through the tree
// without pause and is killed at a random moment; a fresh process then reads
// the value (after a simulated restart of the machine when `reboot`). Every
// kill must leave the value of one write whole.
TEST_F(ObjtreeE2E, KilledWritersLeaveEveryStoredValueWhole)
{
    if (!forkWorks())
        GTEST_SKIP() << "forked processes do not run under this emulator";
    SKIP_WITHOUT_ROBUST_MUTEX();
    const KilledWriterCase cases[] = {
        {"FRU value", "/SYSTEM#0/CMU#0", PROP_FRU_INFO, 65536, false},
        {"FRU value", "/SYSTEM#0/CMU#0", PROP_FRU_INFO, 65536, true},
        {"setup value", "/SYSTEM#0", PROP_SETUP_INFO, 768, false},
        {"setup value", "/SYSTEM#0", PROP_SETUP_INFO, 768, true},
    };
    constexpr int KILLS = 24;
    const unsigned seed = static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid());
    std::mt19937 rng(seed);
    for (const KilledWriterCase& kc : cases) {
        SCOPED_TRACE(std::string(kc.what) + (kc.reboot ? ", shared stores removed" : "") + ", seed " +
                     std::to_string(seed));
        int torn = 0, killedWriting = 0;
        for (int k = 0; k < KILLS; ++k) {
            Child writer = Child::start([&kc](int wr) {
                startTree();
                Component* c = at(kc.unit);
                std::string v(kc.size, 0);
                for (unsigned g = 0;; ++g) {
                    std::fill(v.begin(), v.end(), generationByte(g));
                    {
                        Component::WriteLock lock(c);
                        c->setProperty(kc.property, v.data(), kc.size);
                    }
                    if (g == 1)
                        say(wr, 'w');  // writing without pause from here on
                }
            });
            ASSERT_EQ(writer.next(), 'w') << "the writer's first two writes";
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
            writer.kill9();
            ASSERT_EQ(writer.wait(), 128 + SIGKILL) << "writer ended before it was killed";
            ++killedWriting;
            if (kc.reboot) {
                sp::test::removeTreeStores();
                sp::test::removeTreeIpc();
            }
            Child reader = Child::start([&kc](int wr) {
                startTree();
                Component* c = at(kc.unit);
                std::string v(kc.size + 16, 0);
                unsigned n = 0;
                {
                    Component::ReadLock lock(c);
                    n = c->getProperty(kc.property, &v[0], static_cast<unsigned>(v.size()));
                }
                v.resize(n);
                const size_t odd = v.find_first_not_of(v.empty() ? 'x' : v[0]);
                if (n != kc.size || odd != std::string::npos) {
                    std::cerr << "read " << n << " bytes; byte 0 '" << (n ? v[0] : '?') << "', first other byte at "
                              << (odd == std::string::npos ? -1L : static_cast<long>(odd)) << std::endl;
                    say(wr, 't');
                } else {
                    say(wr, 'k');
                }
                Component::deleteAll();
            });
            const int got = reader.next();
            EXPECT_EQ(reader.wait(), 0);
            ASSERT_NE(got, -1) << "the reader's verdict";
            if (got != 'k')
                ++torn;
        }
        EXPECT_EQ(torn, 0) << "of " << killedWriting << " kills";
    }
}

} // namespace
