// Property locator and accessor: where property K of component C lands.
#include "objtree/PropertyLocator.h"
#include "objtree/ResourceManager.h"
#include "objtree/SysobjException.h"
#include "testsupport/TempRoot.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <string.h>

using namespace sp::sysobj;
using sp::sysobj::testing::MapDatabase;
using sp::sysobj::testing::traced;
using sp::sysobj::testing::traceMark;

namespace {

// Checks in which store, under which record key and at which offset a component's property ends
// up. The first fixture registers two in-memory stores with the shared resource manager and fills
// a locator by hand. The second writes specification files, builds a small tree from them with one
// redirection, and looks into the stores through separate database objects. In both, an access
// goes from the locator through the resource manager to the store chosen for that component.
class PropertyLocatorTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        // The manager is one instance for the whole process; clearing it makes the ids start at 0
        // again, and the addProperty() calls below depend on ids 0 and 1.
        rm().clear();
        mem_ = new MapDatabase;
        setup_ = new MapDatabase;
        ASSERT_EQ(rm().addResource("sysobj.db", mem_), 0);
        ASSERT_EQ(rm().addResource("setup", setup_), 1);
        // Keys up to 255 are global (never redirected), so these need no tree.
        loc_.addProperty(1, 100, 768);
        // The arguments are resource id, property key and size in bytes, so keys 101 and 200 land
        // in sysobj.db while key 100 above lands in setup.
        loc_.addProperty(0, 101, 1024);
        loc_.addProperty(0, 200, 16);
    }
    void TearDown() override { rm().clear(); }
    static ResourceManager& rm() { return ResourceManager::getInstance(); }

    // Once registered, both stores belong to the resource manager, which deletes them in clear().
    // The tests use these pointers only to look inside and must not delete them.
    MapDatabase* mem_ = nullptr;
    MapDatabase* setup_ = nullptr;
    PropertyLocator loc_;
};

TEST_F(PropertyLocatorTest, KeysSizesAndUnknownKeys)
{
    // The 7 already in the vector shows that keys are appended and nothing is discarded.
    std::vector<int> keys{7};
    loc_.getPropertyKeys(keys);
    EXPECT_EQ(keys, (std::vector<int>{7, 100, 101, 200}));
    EXPECT_EQ(loc_.getPropertySize(101), 1024u);
    EXPECT_EQ(loc_.getPropertySize(999), 0u);
    char buf[4];
    // Asking for the size of an unknown key merely gives 0, but reading or writing one throws.
    EXPECT_THROW(loc_.readProperty(5, 999, 0, buf, 4), SysobjException);
    EXPECT_THROW(loc_.writeProperty(5, 999, 0, buf, 4), SysobjException);
    EXPECT_EQ(loc_.toString(),
              "PropertyLocator=[=[[setup[key=100,size=768],]]=[[sysobj.db[key=101,size=1024],]]=[[sysobj.db[key=200,"
              "size=16],]]]");
}

TEST_F(PropertyLocatorTest, PropertyLandsInItsResourceUnderComponentKey)
{
    EXPECT_EQ(loc_.writeProperty(5, 100, 0, "setupdata", 9), 9);
    EXPECT_EQ(loc_.writeProperty(5, 101, 2, "fru", 3), 3);
    // The component part of the record key is the id plus 3, so component 5 with property 100 is
    // stored as sysobj8.100.
    EXPECT_EQ(setup_->values.at("sysobj8.100"), "setupdata");
    // The write began at offset 2 of a record that didn't exist yet, so the two bytes before it
    // are filled with zeros and the record is five bytes long.
    EXPECT_EQ(mem_->values.at("sysobj8.101"), std::string("\0\0fru", 5));
    EXPECT_EQ(setup_->values.count("sysobj8.101"), 0u);
    // Each access brackets its one resource with lock and unlock.
    EXPECT_EQ(setup_->locks, setup_->unlocks);
    EXPECT_GT(setup_->locks, 0);
    char buf[9] = {};
    EXPECT_EQ(loc_.readProperty(5, 100, 0, buf, 9), 9);
    EXPECT_EQ(std::string(buf, 9), "setupdata");
    // The raw read returns the whole stored record, two zeros plus "fru", although the buffer
    // could take nine bytes.
    EXPECT_EQ(loc_.readData(5, 101, buf, 9), 5);
}

TEST_F(PropertyLocatorTest, NeverWrittenReadsAsZerosForCallersLength)
{
    std::vector<char> buf(2048, 'x');
    // The request is larger than the 768-byte property, yet an absent record answers with the full
    // 2048 bytes and not a clipped count.
    EXPECT_EQ(loc_.readProperty(5, 100, 0, buf.data(), 2048), 2048);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), '\0'), 2048);
    // A raw read neither clips nor fills.
    buf.assign(16, 'x');
    EXPECT_EQ(loc_.readData(5, 100, buf.data(), 16), 0);
    EXPECT_EQ(buf[0], 'x');
}

TEST_F(PropertyLocatorTest, ShortRecordDeliversOnlyWhatItHolds)
{
    loc_.writeProperty(6, 100, 0, "abcd", 4);
    char buf[10];
    memset(buf, 'x', sizeof(buf));
    // Zero filling is for absent records only: this one exists with four bytes, so four are
    // reported and the other six in the buffer keep their x.
    EXPECT_EQ(loc_.readProperty(6, 100, 0, buf, 10), 4);
    EXPECT_EQ(std::string(buf, 10), "abcdxxxxxx");
}

TEST_F(PropertyLocatorTest, ClippingAndOffsetLimits)
{
    std::string data(100, 'w');
    // Only 768 - 700 = 68 bytes fit behind offset 700, so the write is cut to 68 and the record
    // ends exactly at the property's size.
    EXPECT_EQ(loc_.writeProperty(5, 100, 700, data.data(), 100), 68);
    EXPECT_EQ(setup_->values.at("sysobj8.100").size(), 768u);
    char buf[4];
    size_t mark = traceMark();
    // Valid offsets run from 0 to 767. The size itself is already out of range, and a refused read
    // and a refused write leave different trace ids.
    EXPECT_THROW(loc_.readProperty(5, 100, 768, buf, 4), SysobjException);
    EXPECT_EQ(traced(0x20202, mark).size(), 1u);
    mark = traceMark();
    EXPECT_THROW(loc_.writeProperty(5, 100, -1, buf, 4), SysobjException);
    EXPECT_EQ(traced(0x20201, mark).size(), 1u);
    // A refused write must fail before it reaches the store, so the store's count of set calls may
    // not move.
    const int setsBefore = setup_->sets;
    EXPECT_THROW(loc_.writeProperty(5, 100, 768, buf, 4), SysobjException);
    EXPECT_EQ(setup_->sets, setsBefore);
}

TEST_F(PropertyLocatorTest, FailingStoreReadsZeroWithoutFill)
{
    loc_.writeProperty(5, 101, 0, "abc", 3);
    // A store that fails must not look like a record never written: the result is 0 and the buffer
    // stays untouched, where an absent record would give zeros and the full length.
    mem_->failReads = true;
    char buf[3] = {'x', 'x', 'x'};
    EXPECT_EQ(loc_.readProperty(5, 101, 0, buf, 3), 0);
    EXPECT_EQ(buf[0], 'x');
}

TEST_F(PropertyLocatorTest, ClearLeavesGlobalKeys)
{
    loc_.writeProperty(5, 100, 0, "s", 1);
    loc_.writeProperty(5, 200, 0, "g", 1);
    // Both keys are at most 255 and thus global, so clearing component 5 removes neither of its
    // records, whichever store holds them.
    loc_.clearProperties(5);
    EXPECT_EQ(setup_->values.count("sysobj8.100"), 1u);
    EXPECT_EQ(mem_->values.count("sysobj8.200"), 1u);
}

TEST_F(PropertyLocatorTest, UnregisteredResourceFailsTheCall)
{
    PropertyLocator loc;
    // Id 9 is accepted here although nothing is registered under it; the locator looks the
    // resource up only on access, and that is where the call fails.
    loc.addProperty(9, 100, 8);
    char buf[8];
    EXPECT_THROW(loc.readProperty(1, 100, 0, buf, 8), SysobjException);
}

} // namespace

// --- properties of a built tree, with a redirection ---------------------------

#include "objtree/BMCRelationalDB.h"
#include "objtree/Builder.h"
#include "objtree/Component.h"
#include "objtree/ComponentClass.h"
#include "objtree/ConfigurationWriter.h"
#include "objtree/Factory.h"
#include "objtree/LockMemory.h"
#include "objtree/NameResolver.h"
#include "objtree/SemRWLock.h"
#include "objtree/TreePath.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <sstream>

namespace {

// Both property keys lie above 255, so unlike the keys of the first fixture they can be
// redirected.
constexpr int NODE = 301, SETUP_INFO = 258, CURRENT_INFO = 263;

class RedirectFactory : public Factory {
public:
    // Fixes the numbers of the names that the specification files use. Without this an unknown
    // type would be given the next free number, and an unknown property key would resolve to -1.
    class Resolver : public NameResolver {
    public:
        Resolver()
        {
            setComponentType("SYSTEM", 257);
            setComponentType("NODE", NODE);
            setPropertyKey("PROP_SETUP_INFO", SETUP_INFO);
            setPropertyKey("PROP_CURRENT_INFO", CURRENT_INFO);
        }
    };
    // Replaces two products by name and leaves the rest to the base class. The result travels as
    // void*, which loses the type, so each object is first converted to the base class under which
    // it is handed out; a pointer to the derived class could point elsewhere once it is cast back.
    void* createInstance(const std::string& name) override
    {
        // The file-backed store stands in for the model's in-memory one.
        if (name == "VolatileDB")
            return static_cast<void*>(static_cast<Resource*>(new BMCRelationalDB));
        if (name == "NameResolver")
            return static_cast<void*>(static_cast<NameResolver*>(new Resolver));
        return Factory::createInstance(name);
    }
};

class PropertyTreeTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        root_.writeFile("/sp/etc/sysobj.prop",
                        "sysobj.compo.ver=PROP-1\nsysobj.compo.max=64\nsysobj.compo.type=SYSTEM\n"
                        "sysobj.spec.compo=compo.csv\nsysobj.spec.res=res.prop\n");
        // Twelve nodes give NODE#0 to NODE#11, enough to include NODE#10, whose path begins with
        // the text of NODE#1. The row with the empty first field continues the property entry, so
        // "cur" is a second resource beside "nodes".
        root_.writeFile("/sp/etc/compo.csv",
                        "SYSTEM\ncomponent,NODE,12\n\nNODE\nproperty,nodes,PROP_SETUP_INFO,16\n"
                        ",cur,PROP_CURRENT_INFO,8\n");
        root_.writeFile("/sp/etc/action.csv", "");
        // Setup data of node 1 (and only node 1) lives in the setup database.
        root_.writeFile("/sp/etc/res.prop", "/SYSTEM#0/NODE#1.nodes=SETUP\n");
        // Static, because the builder is handed its address and the factory has to outlive that
        // local object.
        static RedirectFactory factory;
        Builder b;
        b.setFactory(&factory);
        b.load("/sp/etc/sysobj.prop", "/sp/etc/action.csv");
        b.build();
    }
    // System V semaphores and shared memory outlive the process that made them, so they are
    // removed here by key or the next test would find the old ones. Size and flags of 0 only look
    // up an existing object; a negative id means there is nothing to remove.
    void TearDown() override
    {
        Component::deleteAll();
        for (int key : {SemRWLock::KEY}) {
            const int id = semget(key, 0, 0);
            if (id >= 0)
                semctl(id, 0, IPC_RMID);
        }
        const int shm = shmget(LockMemory::SHM_KEY, 0, 0);
        if (shm >= 0)
            shmctl(shm, IPC_RMID, nullptr);
    }
    static std::string stored(const char* resourceName, int id, int key)
    {
        BMCRelationalDB db;
        db.initialize(resourceName);
        std::string v = "<none>";
        db.getValue(Database::toKey(id + 3, key), v);
        return v;
    }
};

TEST_F(PropertyTreeTest, PropertyLandsInTheResourceItsPlaceNames)
{
    Component* n1 = TreePath("/SYSTEM#0/NODE#1").getComponent();
    Component* n10 = TreePath("/SYSTEM#0/NODE#10").getComponent();
    ASSERT_NE(n1, nullptr);
    ASSERT_NE(n10, nullptr);
    PropertyLocator* loc = ComponentClass::get(NODE)->getPropertyLocator();
    ASSERT_NE(loc, nullptr);
    // Written through the class's locator, clipped at the property's end.
    const std::string data(20, 's');
    // The property is 16 bytes long, so 4 of the 20 are dropped.
    EXPECT_EQ(loc->writeProperty(n1->getComponentId(), SETUP_INFO, 0, data.data(), 20), 16);
    EXPECT_EQ(loc->writeProperty(n10->getComponentId(), SETUP_INFO, 0, "ten", 3), 3);
    EXPECT_EQ(stored("SETUP", n1->getComponentId(), SETUP_INFO), std::string(16, 's'));
    EXPECT_EQ(stored("current", n1->getComponentId(), SETUP_INFO), "<none>");
    // NODE#10 is not below NODE#1: its record stays in the default store.
    EXPECT_EQ(stored("current", n10->getComponentId(), SETUP_INFO), "ten");
    EXPECT_EQ(stored("SETUP", n10->getComponentId(), SETUP_INFO), "<none>");
    // Only the redirected resource changes: node 1's property in another
    // resource stays in the default store.
    loc->writeProperty(n1->getComponentId(), CURRENT_INFO, 0, "cur", 3);
    EXPECT_EQ(stored("current", n1->getComponentId(), CURRENT_INFO), "cur");
    // Never written: zeros for the caller's length.
    char buf[64];
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(loc->readProperty(TreePath("/SYSTEM#0/NODE#2").getComponent()->getComponentId(), SETUP_INFO, 0, buf,
                                64),
              64);
    EXPECT_EQ(std::string(buf, 64), std::string(64, '\0'));
}

TEST_F(PropertyTreeTest, RedirectionWithoutOwnerIsIgnoredAfterUpdate)
{
    ResourceManager& rm = ResourceManager::getInstance();
    const int nodes = rm.getResourceId("nodes"), setup = rm.getResourceId("SETUP");
    ASSERT_GE(nodes, 0);
    ASSERT_GE(setup, 0);
    // The tree has nodes 0 to 11 only, so this path has no component. The redirection still takes
    // effect until an update compares it with the tree.
    rm.addRedirection("/SYSTEM#0/NODE#99", nodes, setup);
    EXPECT_EQ(rm.getResource("/SYSTEM#0/NODE#99", nodes), rm.getResource(setup));
    rm.update(nullptr, 1);
    EXPECT_EQ(rm.getResource("/SYSTEM#0/NODE#99", nodes), rm.getResource(setup));
    // Event 0 switches off redirections whose path has no component: NODE#99 falls back to its own
    // resource, while NODE#1 exists and stays redirected.
    rm.update(nullptr, 0);
    EXPECT_EQ(rm.getResource("/SYSTEM#0/NODE#99", nodes), rm.getResource(nodes));
    EXPECT_EQ(rm.getResource("/SYSTEM#0/NODE#1", nodes), rm.getResource(setup));
}

TEST_F(PropertyTreeTest, WriterPrintsComponentsAndWhereTheirPropertiesLive)
{
    std::ostringstream all;
    ConfigurationWriter w(true, all);
    Component::getRoot()->accept(&w);
    // Every level entered during the walk must be left again, so the depth ends at 0.
    EXPECT_EQ(w.getDepth(), 0);
    const std::string text = all.str();
    EXPECT_EQ(text.substr(0, text.find('\n')), "SYSTEM #0 (id:0 type:257)");
    const int n1 = TreePath("/SYSTEM#0/NODE#1").getComponent()->getComponentId();
    EXPECT_NE(text.find("  NODE #1 (id:" + std::to_string(n1) + " type:301)\n"
                        "    +--- PROP_SETUP_INFO (key:258 size:16 res:SETUP)\n"
                        "    +--- PROP_CURRENT_INFO (key:263 size:8 res:cur)\n"),
              std::string::npos)
        << text;
    // The printed resource is the one found for the component at hand: SETUP for the redirected
    // node 1, but "nodes" for the same property of other nodes.
    EXPECT_NE(text.find("+--- PROP_SETUP_INFO (key:258 size:16 res:nodes)"), std::string::npos);
    std::ostringstream props, none;
    ConfigurationWriter p(true, props), q(true, none);
    // Option 2 prints property lines without the component lines, and option 0 prints nothing; the
    // tree is walked all the same, so the depth must still return to 0.
    p.setOption(2);
    q.setOption(0);
    Component::getRoot()->accept(&p);
    Component::getRoot()->accept(&q);
    EXPECT_EQ(props.str().find("NODE #"), std::string::npos);
    EXPECT_EQ(props.str().substr(0, 9), "    +--- ");  // the root has none; nodes are at depth 1
    EXPECT_TRUE(none.str().empty());
    EXPECT_EQ(q.getDepth(), 0);
}

} // namespace
