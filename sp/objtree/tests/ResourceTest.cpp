// The resource manager: registration, redirections, locking all resources.
#include "objtree/Resource.h"
#include "objtree/ResourceManager.h"
#include "testsupport/TempRoot.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace sp::sysobj;
using sp::sysobj::testing::MapDatabase;
using sp::sysobj::testing::traced;
using sp::sysobj::testing::traceMark;

namespace {

// Tests the process-wide manager that gives stores ids, answers lookups by id, name or path, and
// can lock all its resources at once. Ids are handed out from 0 in order of registration, and
// redirections refer to them, so each test starts and ends with clear(). A lookup by path consults
// the sorted redirections first and falls back to the id it was given. The last case tests the
// store's own read and write wrappers without the manager.
class ResourceTest : public sp::test::RootedTest {
protected:
    void SetUp() override { rm().clear(); }
    void TearDown() override { rm().clear(); }
    static ResourceManager& rm() { return ResourceManager::getInstance(); }
};

TEST_F(ResourceTest, RegistrationByNameAndObject)
{
    auto* a = new MapDatabase;
    auto* b = new MapDatabase;
    EXPECT_EQ(rm().addResource("a", a), 0);
    EXPECT_EQ(rm().addResource("b", b), 1);
    EXPECT_EQ(rm().addResource("a", a), 0);  // same object again
    // This one lives on the stack, so each attempt to register it has to be refused; the manager
    // deletes what it accepts.
    MapDatabase other;
    EXPECT_EQ(rm().addResource("a", &other), -1);
    EXPECT_EQ(rm().addResource("c", a), -1);  // one object under two names
    EXPECT_EQ(rm().addResource("", &other), -1);
    EXPECT_EQ(rm().addResource("d", nullptr), -1);
    EXPECT_EQ(rm().getResourceId("b"), 1);
    EXPECT_EQ(rm().getResourceId("zz"), -1);
    EXPECT_EQ(rm().getResourceName(1), "b");
    EXPECT_EQ(rm().getResourceName(b), "b");
    EXPECT_EQ(rm().getResourceName(9), "");
    EXPECT_EQ(rm().getResource(0), a);
    const size_t mark = traceMark();
    EXPECT_EQ(rm().getResource(7), nullptr);
    const auto recs = traced(0x30005, mark);
    ASSERT_EQ(recs.size(), 1u);
    ASSERT_GE(recs[0].words().size(), 3u);
    // Words 0 and 1 are the process and thread ids, so the refused resource id is the third word.
    EXPECT_EQ(recs[0].words()[2], 7u);
}

TEST_F(ResourceTest, ClearDeletesEveryResourceAndRestartsIds)
{
    int deleted = 0;
    rm().addResource("a", new MapDatabase(&deleted));
    rm().addResource("b", new MapDatabase(&deleted));
    rm().clear();
    EXPECT_EQ(deleted, 2);
    // The counter of ids starts over after clear(), so x gets 0 although a and b were there
    // before.
    EXPECT_EQ(rm().addResource("x", new MapDatabase(&deleted)), 0);
    // Deleted while the counter it writes to still exists.
    rm().clear();
    EXPECT_EQ(deleted, 3);
}

TEST_F(ResourceTest, DeepestOwnerDecidesAtLevelBoundaries)
{
    auto* r0 = new MapDatabase;
    auto* r1 = new MapDatabase;
    auto* r2 = new MapDatabase;
    rm().addResource("sysobj.db", r0);
    rm().addResource("setup", r1);
    rm().addResource("node1", r2);
    // The arguments are path, source id and target id: whoever asks for resource 0 at or below
    // this path gets resource 1, unless a deeper redirection applies.
    rm().addRedirection("/SYSTEM#0", 0, 1);
    rm().addRedirection("/SYSTEM#0/NODE#1", 0, 2);
    struct Case {
        const char* path;
        Resource* want;
    } cases[] = {
        {"/SYSTEM#0/NODE#1/CPU#0", r2},
        {"/SYSTEM#0/NODE#1", r2},
        {"/SYSTEM#0/NODE#2", r1},
        // A text prefix alone is not ownership: NODE#10 is not below NODE#1.
        {"/SYSTEM#0/NODE#10/CPU#0", r1},
        {"/SYSTEM#0/NODE#10", r1},
        {"/SYSTEM#0", r1},
        {"/SYSTEM#01", r0},
        {"/OTHER#0", r0},
    };
    // For NODE#1/CPU#0 both redirections match and the deeper one gives r2. /SYSTEM#01 merely
    // starts with the same text, so no redirection applies and the plain resource 0 is returned.
    for (const auto& c : cases)
        EXPECT_EQ(rm().getResource(c.path, 0), c.want) << c.path;
    // Other ids are not redirected.
    EXPECT_EQ(rm().getResource("/SYSTEM#0/NODE#1", 2), r2);
    EXPECT_EQ(rm().getResource("/SYSTEM#0/NODE#1", 1), r1);
}

TEST_F(ResourceTest, SortOrderDeeperFirstThenLonger)
{
    rm().addRedirection("/SYSTEM#0", 0, 1);
    rm().addRedirection("/SYSTEM#0/NODE#1", 0, 2);
    rm().addRedirection("/SYSTEM#0/NODE#10", 0, 3);
    rm().addRedirection("/SYSTEM#0/NODE#1/CPU#0", 0, 4);
    // They were added in another order than they are kept. With deeper paths in front, the first
    // match in a search is also the closest owner; NODE#10 precedes NODE#1 because it is longer at
    // equal depth.
    const auto& r = rm().redirections();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].path, "/SYSTEM#0/NODE#1/CPU#0");
    EXPECT_EQ(r[1].path, "/SYSTEM#0/NODE#10");
    EXPECT_EQ(r[2].path, "/SYSTEM#0/NODE#1");
    EXPECT_EQ(r[3].path, "/SYSTEM#0");
    // Depth counts the levels of the path: SYSTEM, NODE and CPU make 3.
    EXPECT_EQ(r[0].depth, 3);
}

TEST_F(ResourceTest, SecondMappingForSameSourceKeepsFirst)
{
    rm().addResource("a", new MapDatabase);
    rm().addResource("b", new MapDatabase);
    rm().addResource("c", new MapDatabase);
    rm().addRedirection("/SYSTEM#0", 0, 1);
    const size_t mark = traceMark();
    rm().addRedirection("/SYSTEM#0", 0, 2);
    EXPECT_EQ(rm().getResourceName(rm().getResource("/SYSTEM#0", 0)), "b");
    EXPECT_EQ(traced(0x30002, mark).size(), 1u);
    const auto text = traced(0x30003, mark);
    ASSERT_EQ(text.size(), 1u);
    // The text names the path, the source, the target that was kept and the target that was
    // refused.
    EXPECT_EQ(text[0].text(), "/SYSTEM#0.a=b or c");
}

TEST_F(ResourceTest, UpdateEventsOtherThanZeroChangeNothing)
{
    rm().addRedirection("/SYSTEM#0", 0, 1);
    rm().update(nullptr, 1);
    EXPECT_TRUE(rm().redirections()[0].enabled);
}

TEST_F(ResourceTest, LockIsNestedPerThreadAndOrdered)
{
    std::vector<std::string> order;
    // Overrides both calls to log them in place of locking, which makes the order visible.
    struct Recording : MapDatabase {
        Recording(std::vector<std::string>& o, std::string n) : o_(o), n_(std::move(n)) {}
        void lock() override { o_.push_back("L" + n_); }
        void unlock() override { o_.push_back("U" + n_); }
        std::vector<std::string>& o_;
        std::string n_;
    };
    rm().addResource("a", new Recording(order, "a"));
    rm().addResource("b", new Recording(order, "b"));
    rm().lock();
    // The second call only deepens the nesting: each resource is locked once, by the outermost
    // lock(), and released by the matching last unlock() in reverse order.
    rm().lock();
    EXPECT_EQ(order, (std::vector<std::string>{"La", "Lb"}));
    rm().unlock();
    EXPECT_EQ(order.size(), 2u);
    // The resources are held, not the manager's mutex: another thread may
    // look a resource up meanwhile (it may hold tree locks that the holder
    // of the resources waits for; waiting here would deadlock the two).
    int id = -1;
    std::thread t([&] { id = rm().getResourceId("b"); });
    t.join();
    EXPECT_EQ(id, 1);
    EXPECT_EQ(order.size(), 2u);
    rm().unlock();
    EXPECT_EQ(order, (std::vector<std::string>{"La", "Lb", "Ub", "Ua"}));
}

TEST_F(ResourceTest, WrappersTurnStoreFailuresIntoZeroAndInvalid)
{
    MapDatabase db;
    char buf[8];
    db.write(4, "abc", 3);
    EXPECT_EQ(db.read(4, buf, sizeof(buf)), 3);
    EXPECT_TRUE(db.isValid());
    db.failReads = true;
    EXPECT_EQ(db.read(4, buf, sizeof(buf)), 0);
    // isValid() tells a failed access from an absent record, as both return 0. It reflects the
    // latest access, so it becomes true again once the store answers.
    EXPECT_FALSE(db.isValid());
    db.failReads = false;
    EXPECT_EQ(db.read(9, buf, sizeof(buf)), 0);  // absent, store fine
    EXPECT_TRUE(db.isValid());
    // The negative offset raises an exception that the wrapper catches, so the caller sees 0 and
    // an invalid store.
    EXPECT_EQ(db.read(4, -1L, buf, sizeof(buf)), 0);  // Invalid param. thrown inside
    EXPECT_FALSE(db.isValid());
}

} // namespace
