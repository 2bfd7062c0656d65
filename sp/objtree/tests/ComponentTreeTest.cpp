// The component handle, the tree operations, the accessor and the builder,
// on a small tree built from files under a temporary root. The test factory
// keeps the main resource in a database file (so that forked processes
// share it) and gives every name a fixed number, as a model's resolver does.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "objtree/Action.h"
#include "objtree/BMCRelationalDB.h"
#include "objtree/Builder.h"
#include "objtree/Component.h"
#include "objtree/ComponentAccessor.h"
#include "objtree/ComponentClass.h"
#include "objtree/Factory.h"
#include "objtree/LockMemory.h"
#include "objtree/NameResolver.h"
#include "objtree/PropertyLocator.h"
#include "objtree/SemLockProvider.h"
#include "objtree/SemRWLock.h"
#include "objtree/SysobjException.h"
#include "objtree/TreeConfig.h"
#include "objtree/TreePath.h"
#include "testsupport/TempRoot.h"
#include "testsupport/TestRoot.h"
#include "TreeTestProcess.h"

namespace sp::sysobj {
namespace {

constexpr int T_SYSTEM = 257, T_CMU = 258, T_CPU = 260, T_NODE = 301, T_MEM = 263, T_X = 320;
constexpr int P_SETUP = 258, P_COMMON = 262, P_INFO = 263;
constexpr int A_WIRE = 7;

class FixedResolver : public NameResolver {
public:
    FixedResolver()
    {
        setComponentType("SYSTEM", T_SYSTEM);
        setComponentType("CMU", T_CMU);
        setComponentType("CPU", T_CPU);
        setComponentType("MEM", T_MEM);
        setComponentType("NODE", T_NODE);
        setComponentType("X", T_X);
        setPropertyKey("PROP_SETUP_INFO", P_SETUP);
        setPropertyKey("PROP_CURRENT_COMMON_INFO", P_COMMON);
        setPropertyKey("PROP_CURRENT_INFO", P_INFO);
        setActionId("WIRE", A_WIRE);
    }
};

class TestFactory : public Factory {
public:
    void* createInstance(const std::string& name) override
    {
        if (name == "VolatileDB")
            return static_cast<void*>(static_cast<Resource*>(new BMCRelationalDB));
        if (name == "NameResolver")
            return static_cast<void*>(static_cast<NameResolver*>(new FixedResolver));
        return Factory::createInstance(name);
    }
};

const char* PROPS =
    "sysobj.compo.ver=TEST-1\n"
    "sysobj.compo.max=64\n"
    "sysobj.compo.type=SYSTEM\n"
    "sysobj.spec.compo=compo.csv\n"
    "sysobj.spec.res=res.prop\n"
    "sysobj.spec.compo.cache=/tmp/never-taken-from-the-file\n";

const char* SPEC =
    "SYSTEM\n"
    "component,CMU,2\n"
    ",NODE,4\n"
    "property,setup,PROP_SETUP_INFO,16\n"
    ",sysobj.db,PROP_CURRENT_INFO,64\n"
    "action,WIRE\n"
    "\n"
    "CMU\n"
    "component,CPU,2\n"
    "property,sysobj.db,PROP_CURRENT_COMMON_INFO,32\n"
    "feature,Exclusive\n"
    "\n"
    "CPU\n"
    "component,MEM,2\n"
    "property,sysobj.db,PROP_CURRENT_COMMON_INFO,32\n"
    "\n"
    "NODE\n"
    "property,sysobj.db,PROP_CURRENT_COMMON_INFO,32\n"
    ",setup,PROP_SETUP_INFO,8\n"
    "feature,Exclusive\n"
    "\n"
    "MEM\n"
    "property,sysobj.db,PROP_CURRENT_COMMON_INFO,4\n";

const char* ACTIONS =
    "SYSTEM::WIRE\n"
    "action,AddComponent,NODE,-1,CPU,0,1\n"
    ",ShareComponent,CMU,-1,NODE,0,2\n";

using Proc = testing::Child;
using testing::say;

// Waits for a byte from a pipe written by the other side.
char hear(int rd)
{
    struct pollfd p{rd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0)
        return 0;
    char c = 0;
    return read(rd, &c, 1) == 1 ? c : 0;
}

class ComponentTreeTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        root_.writeFile("/sp/etc/sysobj.prop", PROPS);
        root_.writeFile("/sp/etc/compo.csv", SPEC);
        root_.writeFile("/sp/etc/action.csv", ACTIONS);
        root_.writeFile("/sp/etc/res.prop", "/SYSTEM#0.setup=SETUP\n");
    }
    void TearDown() override
    {
        Component::deleteAll();
        for (int key : {SemRWLock::KEY, 5610000, 5620000, 5630000, 5640000, 5650000, 5660000, 5670000, 5680000}) {
            int id = semget(key, 0, 0);
            if (id >= 0)
                semctl(id, 0, IPC_RMID);
        }
        int shm = shmget(LockMemory::SHM_KEY, 0, 0);
        if (shm >= 0)
            shmctl(shm, IPC_RMID, nullptr);
    }
    static void buildTree()
    {
        static TestFactory factory;
        Builder b;
        b.setFactory(&factory);
        b.load("/sp/etc/sysobj.prop", "/sp/etc/action.csv");
        b.build();
    }
    static Component* at(const std::string& path) { return TreePath(path).getComponent(); }
    static void buildWithSemaphores()
    {
        static TestFactory factory;
        Builder b;
        b.setFactory(&factory);
        b.load("/sp/etc/sem.prop", "/sp/etc/action.csv");
        b.build();
    }
    static int semValue(int lock, int which)
    {
        int id = semget(5610000, 0, 0);
        return id < 0 ? -1 : semctl(id, 4 * lock + which, GETVAL);
    }
};

TEST_F(ComponentTreeTest, Builder_FreshBuildMakesTheSpecifiedTree)
{
    buildTree();
    Component* root = Component::getRoot();
    EXPECT_EQ(root->getComponentId(), 0);
    EXPECT_EQ(root->getType(), T_SYSTEM);
    EXPECT_EQ(root->getNo(), 0);
    std::vector<Component*> nodes;
    root->getComponent(T_NODE, nodes);
    ASSERT_EQ(nodes.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(nodes[size_t(i)]->getNo(), i);
    std::vector<Component*> mems;
    root->findComponent(T_MEM, mems, false);
    EXPECT_EQ(mems.size(), 8u);

    Component* cpu = at("/SYSTEM#0/CMU#1/CPU#0");
    ASSERT_NE(cpu, nullptr);
    TreePath p;
    cpu->getTreePath(p);
    EXPECT_EQ(p.toString(), "/SYSTEM#0/CMU#1/CPU#0");
    EXPECT_EQ(cpu->getParent(), at("/SYSTEM#0/CMU#1"));
    EXPECT_EQ(at("/SYSTEM#0/CMU#2"), nullptr);
    EXPECT_EQ(at("/NODE#0"), nullptr);
    EXPECT_EQ(Component::getComponent(5), Component::getComponent(5));
    EXPECT_THROW(Component::getComponent(64), SysobjException);
    EXPECT_THROW(Component::getComponent(-1), SysobjException);
    EXPECT_EQ(Component::getComponent(63)->getType(), 0);
    EXPECT_NE(root->toString().find("type=257,no=0]"), std::string::npos);
    EXPECT_TRUE(at("/SYSTEM#0/NODE#1")->hasFeature(1));
    EXPECT_FALSE(cpu->hasFeature(1));
}

TEST_F(ComponentTreeTest, Component_PropertiesByKeyAndBigEndianWords)
{
    buildTree();
    Component* node = at("/SYSTEM#0/NODE#2");
    ASSERT_NE(node, nullptr);
    {
        Component::WriteLock lock(node);
        EXPECT_EQ(node->setProperty(P_COMMON, 258), 4u);
    }
    unsigned char b[4] = {9, 9, 9, 9};
    EXPECT_EQ(node->getProperty(P_COMMON, b, 4), 4u);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(b[3], 2);
    EXPECT_EQ(node->getProperty(P_COMMON), 258);
    // offset write and clipping at the property's end
    unsigned char tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(node->setProperty(P_COMMON, 28, tail, 8), 4u);
    // unknown key: 0 bytes, nothing thrown
    EXPECT_EQ(node->getProperty(999, b, 4), 0u);
    EXPECT_EQ(node->setProperty(999, b, 4), 0u);
    std::vector<int> keys = {5, 300};
    node->getPropertyKeys(keys);
    EXPECT_EQ(keys, (std::vector<int>{300, P_COMMON, P_SETUP}));
    EXPECT_EQ(node->getPropertySize(P_COMMON), 32u);
    EXPECT_EQ(node->getPropertySize(999), 0u);
    // a never-written property reads as zeros
    unsigned char z[16];
    memset(z, 0xee, sizeof z);
    EXPECT_EQ(at("/SYSTEM#0/NODE#3")->getProperty(P_COMMON, z, 16), 16u);
    EXPECT_EQ(z[15], 0);
}

TEST_F(ComponentTreeTest, ComponentTree_StructureOperations)
{
    buildTree();
    Component* root = Component::getRoot();
    Component* cmu0 = at("/SYSTEM#0/CMU#0");
    ASSERT_NE(cmu0, nullptr);

    // createComponent numbers own children of one type from 0 up
    cmu0->createComponent(T_X);
    cmu0->createComponent(T_X);
    EXPECT_NE(cmu0->getComponent(T_X, 0), nullptr);
    EXPECT_NE(cmu0->getComponent(T_X, 1), nullptr);

    // setType on a unit takes the number after the last sibling of the type
    Component* node3 = at("/SYSTEM#0/NODE#3");
    node3->setType(T_CMU);
    EXPECT_EQ(node3->getType(), T_CMU);
    EXPECT_EQ(node3->getNo(), 2);
    std::vector<Component*> cpus;
    node3->getComponent(T_CPU, cpus);
    EXPECT_EQ(cpus.size(), 2u);

    // an added child of a type the unit has as own children is refused
    Component* cpuOfCmu1 = at("/SYSTEM#0/CMU#1/CPU#0");
    cmu0->addComponent(cpuOfCmu1);
    EXPECT_FALSE(cmu0->contains(cpuOfCmu1));
    // added children are found by count among their type
    Component* node0 = at("/SYSTEM#0/NODE#0");
    node0->addComponent(std::vector<Component*>{at("/SYSTEM#0/CMU#1/CPU#1"), cpuOfCmu1});
    EXPECT_TRUE(node0->contains(cpuOfCmu1));
    EXPECT_EQ(node0->getComponent(T_CPU, 1), cpuOfCmu1);
    std::vector<Component*> parents;
    cpuOfCmu1->getParents(parents);
    EXPECT_EQ(parents.size(), 2u);
    std::vector<Component*> found;
    node0->findComponent(T_CPU, found, false);
    EXPECT_EQ(found.size(), 2u);
    // From the root the search is depth first in the order the units were
    // added; a unit reached along two paths is found once, where the search
    // first reaches it (CMU#1's CPUs under CMU#1, before node 0).
    found.clear();
    root->findComponent(T_CPU, found, false);
    std::vector<std::string> order;
    for (Component* c : found) {
        TreePath p;
        c->getTreePath(p);
        order.push_back(p.toString());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"/SYSTEM#0/CMU#0/CPU#0", "/SYSTEM#0/CMU#0/CPU#1",
                         "/SYSTEM#0/CMU#1/CPU#0", "/SYSTEM#0/CMU#1/CPU#1", "/SYSTEM#0/CMU#2/CPU#0",
                         "/SYSTEM#0/CMU#2/CPU#1"}));
    found.clear();
    cpuOfCmu1->findComponent(T_CPU, found, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], cpuOfCmu1);
    std::vector<Component*> featured;
    root->findFeatured(1, featured, false);
    EXPECT_EQ(featured.size(), 6u);  // 2 CMUs, 3 nodes, node 3 is a CMU now: 3 CMUs + 3 nodes
    node0->removeComponent(cpuOfCmu1);
    EXPECT_FALSE(node0->contains(cpuOfCmu1));

    // deleteComponent frees the unit and its subtree
    Component* cmu1 = at("/SYSTEM#0/CMU#1");
    cmu1->deleteComponent();
    EXPECT_EQ(cmu1->getType(), 0);
    EXPECT_EQ(cpuOfCmu1->getType(), 0);
    EXPECT_EQ(at("/SYSTEM#0/CMU#1"), nullptr);
}

TEST_F(ComponentTreeTest, Action_WireSharesUnitsAndPrintsNames)
{
    buildTree();
    Component* root = Component::getRoot();
    std::vector<int> ids;
    root->getActionIds(ids);
    EXPECT_EQ(ids, std::vector<int>{A_WIRE});
    root->doAction(A_WIRE);
    // node n gets CPU n of the CPUs in tree order and CMU n / 2
    for (int n = 0; n < 4; ++n) {
        Component* node = at("/SYSTEM#0/NODE#" + std::to_string(n));
        std::vector<Component*> cpus;
        node->getComponent(T_CPU, cpus);
        ASSERT_EQ(cpus.size(), 1u) << n;
        TreePath p;
        cpus[0]->getTreePath(p);
        EXPECT_EQ(p.toString(), "/SYSTEM#0/CMU#" + std::to_string(n / 2) + "/CPU#" + std::to_string(n % 2));
        EXPECT_EQ(node->getComponent(T_CMU, 0), at("/SYSTEM#0/CMU#" + std::to_string(n / 2)));
    }
    // an action a class does not have is the null action
    at("/SYSTEM#0/NODE#0")->doAction(A_WIRE);

    PrintMessage pm;
    EXPECT_EQ(pm.line(at("/SYSTEM#0/NODE#1"), A_WIRE), "[/SYSTEM#0/NODE#1] WIRE");
    pm.setAttribute(nullptr, {"a", "b"});
    EXPECT_EQ(pm.line(nullptr, 0), "a,b,");
    ActionList list;
    EXPECT_EQ(list.toString(), "ActionList]");
    list.addAction(new Sleep);
    list.addAction(new PrintMessage);
    EXPECT_EQ(list.toString(), "ActionList[Sleep,PrintMessage]");
    ControlSubset subset;
    subset.setAttribute(Component::getNameResolver(), {"WIRE", "NODE", "2", "3"});
    EXPECT_FALSE(subset.isTarget(at("/SYSTEM#0/NODE#1")));
    EXPECT_TRUE(subset.isTarget(at("/SYSTEM#0/NODE#2")));
    EXPECT_TRUE(subset.isTarget(at("/SYSTEM#0/NODE#3")));
}

TEST_F(ComponentTreeTest, Accessor_RefusesAUnitThatWasRebuilt)
{
    buildTree();
    Component* cmu1 = at("/SYSTEM#0/CMU#1");
    Component* cpu = at("/SYSTEM#0/CMU#1/CPU#1");
    ComponentAccessor a(cpu);
    ASSERT_TRUE(a.isAvailable());
    EXPECT_EQ(a.getPath(), "/SYSTEM#0/CMU#1/CPU#1");
    EXPECT_EQ(a.getType(), T_CPU);
    ComponentAccessor same(cpu);
    EXPECT_TRUE(a == same);

    // the CPU is rebuilt under its CMU: the accessor refuses from then on
    cpu->setType(T_CPU);
    EXPECT_THROW(a.getType(), UnavailableComponentException);
    EXPECT_FALSE(a.isAvailable());
    EXPECT_FALSE(a == same);
    ComponentAccessor up = same.getEnableComponent();
    EXPECT_TRUE(up.isAvailable());
    EXPECT_EQ(up.getComponent(), cmu1);

    ComponentAccessor none(nullptr);
    EXPECT_FALSE(none.isAvailable());
    ComponentAccessor badId(1000, 0);
    EXPECT_FALSE(badId.isAvailable());
    ComponentAccessor stale(cmu1->getComponentId(), cmu1->getCurrentRevision() + 100);
    EXPECT_FALSE(stale.isAvailable());
    ComponentAccessor cmu(cmu1);
    EXPECT_FALSE(cmu.getComponent(T_CPU, 7).isAvailable());
    cmu.setType(T_CMU);
    EXPECT_TRUE(cmu.isAvailable());
}

TEST_F(ComponentTreeTest, Builder_SecondProcessJoinsSharesPropertiesAndSeesRebuilds)
{
    SKIP_WITHOUT_FORK();
    buildTree();
    const std::string cache = "/tmp/never-taken-from-the-file";
    // the cache key of the file is not taken: the cache sits beside the
    // specification's own name
    EXPECT_FALSE(root_.exists(cache));

    int toChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    Proc b = Proc::start([&](int wr) {
        close(toChild[1]);
        buildTree();  // joins
        Component* node = TreePath("/SYSTEM#0/NODE#1").getComponent();
        if (!node || node->getType() != T_NODE)
            _exit(10);
        {
            Component::WriteLock lock(node);
            node->setProperty(P_COMMON, 0x11223344);
        }
        say(wr, 'w');
        if (hear(toChild[0]) != 'd')  // A rebuilt node 1
            _exit(11);
        int changed = 0;
        for (int i = 0; i < 2; ++i) {
            try {
                node->getProperty(P_COMMON);
            } catch (const UnavailableComponentException& e) {
                if (std::string(e.what()).find("rev changed.") != std::string::npos)
                    ++changed;
            }
        }
        say(wr, changed == 1 ? 'c' : 'x');
        if (node->getProperty(P_COMMON) != 0x55)
            _exit(12);
        Component::deleteAll();
    });
    close(toChild[0]);
    ASSERT_EQ(b.next(), 'w');
    Component* node = at("/SYSTEM#0/NODE#1");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getProperty(P_COMMON), 0x11223344);

    // delete and re-create the unit in this process
    node->setType(T_NODE);
    {
        Component::WriteLock lock(node);
        node->setProperty(P_COMMON, 0x55);
    }
    ASSERT_EQ(write(toChild[1], "d", 1), 1);
    EXPECT_EQ(b.next(), 'c');
    EXPECT_EQ(b.wait(), 0);
    close(toChild[1]);
}

// One process changes two records of the tree (the node table and the added
// children) in one section while others read: every read shows both changes
// or neither, none goes back to an older state, and each reader sees the
// last change at its next read.
TEST_F(ComponentTreeTest, ReadersSeeTheOldOrTheNewTreeWholeWhileAnotherProcessChangesIt)
{
    SKIP_WITHOUT_FORK();
    buildTree();
    const int x = at("/SYSTEM#0/NODE#0")->getComponentId();
    const int y = at("/SYSTEM#0/CMU#1/CPU#0")->getComponentId();
    constexpr int LAST = 300;
    std::vector<Proc> readers;
    for (int r = 0; r < 3; ++r)
        readers.push_back(Proc::start([&](int wr) {
            Component::deleteAll();
            buildTree();  // joins
            Component* unit = at("/SYSTEM#0/CMU#0");
            TreeConfig* tc = Component::getTreeConfig();
            int last = -1;
            bool ready = false;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (last != LAST) {
                if (std::chrono::steady_clock::now() > deadline)
                    _exit(22);
                unit->readLock();  // brings this process's copy up to date
                tc->readLock();
                const int number = tc->getNodeNumber(x);
                std::vector<int> added;
                tc->get(x, added, 1);
                tc->readUnlock();
                unit->readUnlock();
                const bool hasY = std::find(added.begin(), added.end(), y) != added.end();
                if (hasY != (number % 2 == 1) || added.size() > 1)
                    _exit(20);  // half of one change
                if (number < last)
                    _exit(21);  // an older tree after a newer one
                last = number;
                if (!ready) {
                    say(wr, 'r');
                    ready = true;
                }
            }
            Component::deleteAll();
        }));
    for (const Proc& p : readers)
        ASSERT_EQ(p.next(), 'r');
    TreeConfig* tc = Component::getTreeConfig();
    for (int k = 1; k <= LAST; ++k) {
        tc->writeLock();
        tc->lock();
        tc->setNodeInfo(x, T_NODE, k);
        if (k % 2 == 1)
            tc->add(x, y, 1);
        else
            tc->remove(x, y, 1);
        tc->unlock();
        tc->writeUnlock();
    }
    for (const Proc& p : readers)
        EXPECT_EQ(p.wait(), 0);
}

TEST_F(ComponentTreeTest, Builder_SetupPropertiesSurviveARestart)
{
    SKIP_WITHOUT_FORK();
    buildTree();
    Component* root = Component::getRoot();
    {
        Component::WriteLock lock(root);
        EXPECT_EQ(root->setProperty(P_SETUP, "persist", 8), 8u);
        EXPECT_EQ(root->setProperty(P_INFO, 77), 4u);
    }
    Component::deleteAll();
    // every process of the tree ends; a new one finds the setup data again
    Proc restart = Proc::start([](int wr) {
        buildTree();
        char buf[8] = {};
        Component::getRoot()->getProperty(P_SETUP, buf, 8);
        say(wr, std::string(buf) == "persist" ? 'p' : 'n');
        Component::deleteAll();
    });
    EXPECT_EQ(restart.next(), 'p');
    EXPECT_EQ(restart.wait(), 0);
}

TEST_F(ComponentTreeTest, Builder_ConfigurationAndFailures)
{
    // relative spec paths are taken from the properties file's folder; an
    // empty value keeps the default; unknown keys are ignored
    root_.writeFile("/sp/etc/other.prop",
                    "sysobj.spec.compo=compo.csv\nsysobj.res.name=\nsysobj.unknown=1\nsysobj.initializer=Enable\n");
    TestFactory f;
    {
        Builder b;
        b.setFactory(&f);
        b.load("/sp/etc/other.prop");
        EXPECT_EQ(b.getConfig("sysobj.spec.compo"), "/sp/etc/compo.csv");
        EXPECT_EQ(b.getConfig("sysobj.res.name"), "sysobj.db");
        EXPECT_EQ(b.getConfig("sysobj.compo.shared"), "disable");
        EXPECT_EQ(b.getInitializer(), nullptr);
        EXPECT_EQ(b.getConfig("sysobj.spec.compo.cache"),
                  "/tmp/cache.of..sp.etc.compo.csv.resolved.by.sp::sysobj::(anonymous namespace)::FixedResolver");
        b.build();
        EXPECT_EQ(Component::getRoot()->getType(), T_SYSTEM);
    }
    Component::deleteAll();

    EXPECT_EQ(Builder::dirName("/sp/etc/sysobj.prop"), "/sp/etc");
    EXPECT_EQ(Builder::dirName("sysobj.prop"), ".");
    EXPECT_EQ(Builder::dirName("/sysobj.prop"), "/");
    EXPECT_EQ(Builder::dirName(std::string(2000, 'a') + "/x"), std::string(2000, 'a'));

    // a specification that needs more units than the maximum
    root_.writeFile("/sp/etc/small.prop", "sysobj.spec.compo=compo.csv\nsysobj.compo.max=10\n");
    {
        Builder b;
        b.setFactory(&f);
        EXPECT_THROW(b.load("/sp/etc/small.prop"), SysobjException);
    }
    Component::deleteAll();
    // a missing specification
    root_.writeFile("/sp/etc/none.prop", "sysobj.spec.compo=gone.csv\n");
    {
        Builder b;
        b.setFactory(&f);
        EXPECT_THROW(b.load("/sp/etc/none.prop"), SysobjException);
    }
    Component::deleteAll();
    // an unknown lock provider
    root_.writeFile("/sp/etc/lock.prop", "sysobj.spec.compo=compo.csv\nsysobj.lock.provider=Nope\n");
    {
        Builder b;
        b.setFactory(&f);
        EXPECT_THROW(b.load("/sp/etc/lock.prop"), SysobjException);
    }
    Component::deleteAll();
}

TEST_F(ComponentTreeTest, Builder_BrokenCacheIsRewrittenOrReported)
{
    buildTree();
    Component::deleteAll();
    const std::string cache =
        "/tmp/cache.of..sp.etc.compo.csv.resolved.by.sp::sysobj::(anonymous namespace)::FixedResolver";
    ASSERT_TRUE(root_.exists(cache));
    // garbage: rewritten and used
    root_.writeFile(cache, "COMPgarbage");
    buildTree();
    Component::deleteAll();
    EXPECT_EQ(root_.readFile(cache).substr(0, 4), "PMOC");
    // a folder in the cache's place: not a cache, removed and the cache made
    // again
    ASSERT_EQ(unlink(root_.path(cache).c_str()), 0);
    ASSERT_EQ(mkdir(root_.path(cache).c_str(), 0755), 0);
    buildTree();
    Component::deleteAll();
    EXPECT_EQ(root_.readFile(cache).substr(0, 4), "PMOC");
}

// The cache's name lies in /tmp, which every user can write: another user
// takes it first with a file posing as a cache (its own numbers), a folder
// with a file in it, a FIFO (a reader would wait on it for ever) or a link
// to a file of the system's. Each time the tree is built all the same from
// a cache made again as this user's own, the link's target is left alone,
// and the stranger's object is reported with its path.
TEST_F(ComponentTreeTest, Builder_CacheNameTakenFirstByAnotherUserIsMadeAgain)
{
    if (!sp::test::canActAsOtherUser())
        GTEST_SKIP() << "needs root to act as another user";
    buildTree();
    Component::deleteAll();
    const std::string cache =
        "/tmp/cache.of..sp.etc.compo.csv.resolved.by.sp::sysobj::(anonymous namespace)::FixedResolver";
    const std::string good = root_.readFile(cache), real = root_.path(cache);
    root_.writeFile("/sp/etc/keep", "keep me");
    struct Plant {
        const char* kind;
        std::function<int()> make;
    } plants[] = {
        {"file", [&] {
             std::string forged = good;
             forged[12] ^= 0x5a;
             const int fd = open(real.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             return fd >= 0 && write(fd, forged.data(), forged.size()) == static_cast<ssize_t>(forged.size()) ? 0 : 1;
         }},
        {"folder", [&] { return mkdir(real.c_str(), 0755) == 0 && close(open((real + "/x").c_str(), O_CREAT | O_WRONLY, 0644)) == 0 ? 0 : 1; }},
        {"FIFO", [&] { return mkfifo(real.c_str(), 0666); }},
        {"link", [&] { return symlink(root_.path("/sp/etc/keep").c_str(), real.c_str()); }},
    };
    // The other user reaches the root's /tmp (as on the chassis).
    ASSERT_EQ(chmod(root_.path("/").c_str(), 0711), 0);
    ASSERT_EQ(chmod(root_.path("/tmp").c_str(), 01777), 0);
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.kind);
        ASSERT_EQ(unlink(real.c_str()), 0);
        ASSERT_EQ(sp::test::asOtherUser(p.make), 0);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_NO_THROW(buildTree());
        EXPECT_EQ(Component::getRoot()->getType(), T_SYSTEM);
        Component::deleteAll();
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
        struct stat st {};
        ASSERT_EQ(lstat(real.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(root_.readFile(cache), good);
        EXPECT_EQ(root_.readFile("/sp/etc/keep"), "keep me");
        std::string errors;
        sp::test::runProgram({sp::test::buildPath("base/sptrace/sptrace-dump"), "-l", "ERROR"}, &errors);
        EXPECT_NE(errors.find(real + " is not this user's (" + p.kind + ", owner 65534"), std::string::npos) << errors;
    }
}

TEST_F(ComponentTreeTest, Builder_UnsoundSpecificationsAreRefusedWithFileAndLine)
{
    // Each case changes one row of the component configuration; the refusal names the
    // file and the line of that row.
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        const char* where;  // file:line in the message
        const char* says;
    } cases[] = {
        {"self", "component,MEM,2\n", "component,CPU,1\n", "compo.csv:14", "CPU contains itself (CPU > CPU)"},
        {"through others", "property,sysobj.db,PROP_CURRENT_COMMON_INFO,4\n",
         "component,CMU,1\nproperty,sysobj.db,PROP_CURRENT_COMMON_INFO,4\n", "compo.csv:",
         "contains itself ("},
        {"huge count", "component,CPU,2\n", "component,CPU,70000\n", "compo.csv:9", "count 70000 of CPU out of range"},
        {"overflowing count", "component,CPU,2\n", "component,CPU,99999999999999999999\n", "compo.csv:9",
         "out of range"},
        {"huge size", "PROP_CURRENT_INFO,64\n", "PROP_CURRENT_INFO,4294967295\n", "compo.csv:5",
         "size 4294967295 of sysobj.db out of range"},
        {"negative size", "PROP_CURRENT_INFO,64\n", "PROP_CURRENT_INFO,-1\n", "compo.csv:5", "out of range"},
        {"cut short", "PROP_CURRENT_INFO,64\n", "PROP_CURRENT_INFO\n", "compo.csv:5", "property row of sysobj.db is cut short"},
        {"size no number", "PROP_CURRENT_INFO,64\n", "PROP_CURRENT_INFO,6x4\n", "compo.csv:5", "out of range"},
        {"no root section", "SYSTEM\ncomponent,CMU,2\n", "OTHER\ncomponent,CMU,2\n", "compo.csv:",
         "no section of the root component type SYSTEM"},
    };
    TestFactory f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string spec = SPEC;
        const size_t at = spec.find(c.from);
        ASSERT_NE(at, std::string::npos);
        spec.replace(at, strlen(c.from), c.to);
        root_.writeFile("/sp/etc/compo.csv", spec);
        std::string what = "(no exception)";
        try {
            Builder b;
            b.setFactory(&f);
            b.load("/sp/etc/sysobj.prop", "/sp/etc/action.csv");
        } catch (const SysobjException& e) {
            what = e.what();
        }
        EXPECT_NE(what.find(std::string("/sp/etc/") + c.where), std::string::npos) << what;
        EXPECT_NE(what.find(c.says), std::string::npos) << what;
        EXPECT_EQ(ComponentClass::get(), nullptr);
        Component::deleteAll();
    }
}

TEST_F(ComponentTreeTest, Builder_ChangedSpecificationRebuildsTheCache)
{
    buildTree();
    EXPECT_NE(at("/SYSTEM#0/CMU#1"), nullptr);
    Component::deleteAll();
    for (int key : {SemRWLock::KEY}) {
        int id = semget(key, 0, 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
    }
    // One CMU more: the compiled cache of the old file must not be used.
    std::string spec = SPEC;
    spec.replace(spec.find("component,CMU,2"), 15, "component,CMU,3");
    root_.writeFile("/sp/etc/compo.csv", spec);
    buildTree();
    EXPECT_EQ(ComponentClass::get(T_SYSTEM)->getComponentCount(T_CMU), 3);
}

// A file the component description includes is a source of the compiled cache too.
TEST_F(ComponentTreeTest, Builder_ChangedIncludedFileRebuildsTheCache)
{
    std::string spec = SPEC;
    const size_t cpu = spec.find("CPU\ncomponent,MEM,2");
    ASSERT_NE(cpu, std::string::npos);
    root_.writeFile("/sp/etc/compo_cpu.csv", spec.substr(cpu));
    root_.writeFile("/sp/etc/compo.csv", "include,/sp/etc/compo_cpu.csv\n\n" + spec.substr(0, cpu));
    buildTree();
    EXPECT_EQ(ComponentClass::get(T_CPU)->getComponentCount(T_MEM), 2);
    Component::deleteAll();
    int id = semget(SemRWLock::KEY, 0, 0);
    if (id >= 0)
        semctl(id, 0, IPC_RMID);
    std::string more = spec.substr(cpu);
    more.replace(more.find("component,MEM,2"), 15, "component,MEM,3");
    root_.writeFile("/sp/etc/compo_cpu.csv", more);
    buildTree();
    EXPECT_EQ(ComponentClass::get(T_CPU)->getComponentCount(T_MEM), 3);
}

TEST_F(ComponentTreeTest, Component_RootWriteLockHoldsTheWholeTree)
{
    SKIP_WITHOUT_FORK();
    buildTree();
    Component* root = Component::getRoot();
    Component* node = at("/SYSTEM#0/NODE#0");
    root->writeLock();
    EXPECT_EQ(root->getWriteCount(), 1u);
    Proc other = Proc::start([](int wr) {
        buildTree();
        Component* n = TreePath("/SYSTEM#0/NODE#0").getComponent();
        if (!n)
            _exit(9);
        n->readLock();  // waits for the root's write lock
        say(wr, 'r');
        n->readUnlock();
        Component::deleteAll();
    });
    EXPECT_EQ(other.next(300), -1);
    node->setProperty(P_COMMON, 1);
    root->writeUnlock();
    EXPECT_EQ(other.next(), 'r');
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(root->getWriteCount(), 0u);
}

// Stored bytes of a property, as the store holds them.
int storedLength(Component* c, int key)
{
    ComponentClass* cls = ComponentClass::get(c->getType());
    std::vector<unsigned char> buf(65536);
    return cls->getPropertyLocator()->readData(c->getComponentId(), key, buf.data(), unsigned(buf.size()));
}

TEST_F(ComponentTreeTest, Initializer_ZeroesOnAFreshTreeAndResizesOnANewVersion)
{
    root_.writeFile("/sp/etc/init.prop", std::string(PROPS) + "sysobj.initializer=enable\n");
    TestFactory f;
    auto build = [&f] {
        Builder b;
        b.setFactory(&f);
        b.load("/sp/etc/init.prop", "/sp/etc/action.csv");
        b.build();
    };
    build();
    Component* node = at("/SYSTEM#0/NODE#2");
    Component* mem = at("/SYSTEM#0/CMU#0/CPU#1/MEM#0");
    EXPECT_EQ(storedLength(node, P_COMMON), 32);
    EXPECT_EQ(storedLength(mem, P_COMMON), 4);
    {
        Component::WriteLock lock(mem);
        mem->setProperty(P_COMMON, 0x01020304);
    }
    Component::deleteAll();

    // a new version whose specification makes the MEM property longer and
    // the node's shorter: stored values are padded or cut, others untouched
    std::string spec = SPEC;
    auto swap = [&spec](const std::string& from, const std::string& to) {
        spec.replace(spec.find(from), from.size(), to);
    };
    swap("MEM\nproperty,sysobj.db,PROP_CURRENT_COMMON_INFO,4", "MEM\nproperty,sysobj.db,PROP_CURRENT_COMMON_INFO,6");
    swap("NODE\nproperty,sysobj.db,PROP_CURRENT_COMMON_INFO,32", "NODE\nproperty,sysobj.db,PROP_CURRENT_COMMON_INFO,16");
    root_.writeFile("/sp/etc/compo.csv", spec);
    std::string props = std::string(PROPS) + "sysobj.initializer=enable\n";
    props.replace(props.find("TEST-1"), 6, "TEST-2");
    root_.writeFile("/sp/etc/init.prop", props);
    for (const auto& e : std::filesystem::directory_iterator(root_.path("/tmp")))
        if (e.path().filename().string().rfind("cache.of.", 0) == 0)
            std::filesystem::remove(e.path());
    build();
    mem = at("/SYSTEM#0/CMU#0/CPU#1/MEM#0");
    node = at("/SYSTEM#0/NODE#2");
    EXPECT_EQ(storedLength(mem, P_COMMON), 6);
    EXPECT_EQ(mem->getProperty(P_COMMON), 0x01020304);
    // (the file database of this test keeps a longer record's tail; reads
    // stop at the new size all the same)
    EXPECT_EQ(node->getPropertySize(P_COMMON), 16u);
    unsigned char b[32];
    EXPECT_EQ(node->getProperty(P_COMMON, b, 32), 16u);
}

TEST_F(ComponentTreeTest, SemLockProvider_GroupsOfFeaturedUnits)
{
    root_.writeFile("/sp/etc/sem.prop", std::string(PROPS) + "sysobj.lock.provider=SemLockProvider\n");
    buildWithSemaphores();
    auto* p = dynamic_cast<SemLockProvider*>(Component::getLockProvider());
    ASSERT_NE(p, nullptr);
    Component* node0 = at("/SYSTEM#0/NODE#0");
    Component* mem = at("/SYSTEM#0/CMU#1/CPU#0/MEM#1");
    // the featured units got groups of their own at the tree's last change;
    // a unit without one locks through its nearest featured ancestor
    node0->readLock();
    node0->readUnlock();
    const int nodeLock = p->currentLockOf(node0->getComponentId());
    EXPECT_GT(nodeLock, 0);
    std::vector<int> ids;
    p->getLockIdList(mem, ids);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], p->currentLockOf(at("/SYSTEM#0/CMU#1")->getComponentId()));
    EXPECT_EQ(ids[1], 0);

    node0->writeLock();
    EXPECT_EQ(semValue(nodeLock, 0), 0);
    EXPECT_EQ(semValue(nodeLock, 2), 99);
    EXPECT_EQ(semValue(0, 2), 99);
    node0->writeUnlock();
    mem->readLock();
    mem->readUnlock();
    // A step that fails half-way (the root group's writer count is at the
    // system's limit) is reported and the steps before it are undone.
    int set = semget(5610000, 0, 0);
    ASSERT_GE(set, 0);
    ASSERT_EQ(semctl(set, 3, SETVAL, 32767), 0);
    EXPECT_THROW(node0->writeLock(), SysobjException);
    EXPECT_EQ(semValue(nodeLock, 3), 0);
    EXPECT_EQ(semValue(nodeLock, 2), 100);
    ASSERT_EQ(semctl(set, 3, SETVAL, 0), 0);
    node0->writeLock();
    node0->writeUnlock();
    for (int lock : {0, nodeLock, ids[0]}) {
        EXPECT_EQ(semValue(lock, 0), 100) << lock;
        EXPECT_EQ(semValue(lock, 1), 100) << lock;
        EXPECT_EQ(semValue(lock, 2), 100) << lock;
        EXPECT_EQ(semValue(lock, 3), 0) << lock;
    }
}

TEST_F(ComponentTreeTest, SemLockProvider_WriterExcludesAcrossProcessesAndDiesCleanly)
{
    SKIP_WITHOUT_FORK();
    root_.writeFile("/sp/etc/sem.prop", std::string(PROPS) + "sysobj.lock.provider=SemLockProvider\n");
    buildWithSemaphores();
    Component* node0 = at("/SYSTEM#0/NODE#0");
    node0->readLock();
    node0->readUnlock();  // the featured groups are in use from here
    Proc holder = Proc::start([](int wr) {
        buildWithSemaphores();
        Component* n = TreePath("/SYSTEM#0/NODE#0").getComponent();
        n->readLock();
        n->readUnlock();
        n->writeLock();
        say(wr, 'w');
        pause();
    });
    ASSERT_EQ(holder.next(), 'w');
    // another featured unit is free; the held one is not
    Component* node1 = at("/SYSTEM#0/NODE#1");
    node1->writeLock();
    node1->writeUnlock();
    Proc reader = Proc::start([](int wr) {
        buildWithSemaphores();
        Component* n = TreePath("/SYSTEM#0/NODE#0").getComponent();
        n->readLock();
        n->readUnlock();
        say(wr, 'r');
    });
    EXPECT_EQ(reader.next(300), -1);
    kill(holder.pid, SIGKILL);
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    // the kernel undid the killed holder's steps
    EXPECT_EQ(reader.next(), 'r');
    EXPECT_EQ(reader.wait(), 0);
    node0->writeLock();
    node0->writeUnlock();
}

} // namespace
} // namespace sp::sysobj
