// The node table: revisions, repair, identifier reuse, the inter-process
// section with reload and save, history, and several processes.
#include "objtree/BMCRelationalDB.h"
#include "objtree/LockObject.h"
#include "objtree/SysobjException.h"
#include "objtree/TreeConfig.h"
#include "objtree/TreePath.h"
#include "testsupport/TempRoot.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>
#include <vector>

using namespace sp::sysobj;
using sp::sysobj::testing::MapDatabase;
using sp::sysobj::testing::traced;
using sp::sysobj::testing::traceMark;
using Node = TreeConfig::Node;

namespace {

constexpr int SYSTEM = 257, NODE = 301, CPU = 260;

std::string nodePayload(int count, std::initializer_list<Node> nodes)
{
    std::ostringstream out;
    Configuration::writeValue(out, count);
    for (Node n : nodes) {
        n.hton();
        out.write(reinterpret_cast<const char*>(&n), sizeof(n));
    }
    return out.str();
}

std::string frame(int revision, const std::string& payload)
{
    std::ostringstream out;
    Configuration::writeValue(out, revision);
    Configuration::writeValue(out, static_cast<int>(payload.size()));
    return out.str() + payload;
}

struct CountingLock : LockObject {
    int locks = 0, unlocks = 0;
    int readLock() override { return 0; }
    int readUnlock() override { return 0; }
    int writeLock() override { return ++locks, 0; }
    int writeUnlock() override { return ++unlocks, 0; }
};

struct Events : EventListener {
    int n = 0;
    void update(void*, int e) override { n += e == 0; }
};

class TreeConfigTest : public sp::test::RootedTest {};

TEST_F(TreeConfigTest, NodeRecord)
{
    Node n(3, 12, 301, 0, 1);
    EXPECT_EQ(n.toString(), "ID:3 rev:12 type:301 num:0 parent:1");
    EXPECT_TRUE(n.isValid());
    Node fresh;
    EXPECT_FALSE(fresh.isValid());
    Node be = n;
    be.hton();
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&be)[3], 3);
    be.ntoh();
    EXPECT_EQ(be.toString(), n.toString());
}

TEST_F(TreeConfigTest, RevisionsOfSetAndSave)
{
    MapDatabase db;
    TreeConfig tc;
    tc.assign(&db, new CountingLock);
    EXPECT_EQ(tc.nodeConfig().getRevision(), -1);
    EXPECT_EQ(tc.setNodeInfo(0, SYSTEM, 0), 0);
    EXPECT_EQ(tc.setNodeInfo(1, NODE, 0), 0);  // same save, same revision
    EXPECT_EQ(tc.getNodeType(1), NODE);
    EXPECT_EQ(tc.getNodeType(9), 0);
    EXPECT_EQ(tc.getNodeNumber(9), -1);
    EXPECT_EQ(tc.getNodeRevision(9), -1);
    tc.lock();
    tc.unlock();
    EXPECT_EQ(db.values.at("sysobj5").substr(0, 4), std::string(4, '\0'));  // node table revision 0
    EXPECT_EQ(db.values.at("sysobj4"), frame(0, "11325013\n"));
    EXPECT_EQ(tc.setNodeInfo(2, NODE, 1), 1);
}

TEST_F(TreeConfigTest, ReadRepairsHoles)
{
    struct Case {
        std::string payload;
        int nodes;
        int repaired;
    } cases[] = {
        {nodePayload(3, {Node(0, 1, SYSTEM, 0, -1), Node(1, 1, NODE, 0, 0), Node(3, 1, NODE, 1, 0)}), 4, 1},
        {nodePayload(3, {Node(0, 1, SYSTEM, 0, -1), Node(1, 1, NODE, 0, 0), Node(1, 1, NODE, 5, 0)}), 3, 1},
        {nodePayload(0, {}), 0, 0},
        {nodePayload(2, {Node(0, 1, SYSTEM, 0, -1), Node(-1, 1, NODE, 0, 0)}), 2, 1},
        // A count the payload does not back: no table of two billion nodes.
        {nodePayload(0x7fffffff, {Node(0, 1, SYSTEM, 0, -1)}), 1, 0},
    };
    for (const auto& c : cases) {
        TreeConfig::NodeConfig nc;
        std::istringstream in(c.payload);
        const size_t mark = traceMark();
        nc.read(in);
        EXPECT_EQ(nc.count(), c.nodes);
        EXPECT_EQ(static_cast<int>(traced(0x20380, mark).size()), c.repaired);
    }
    TreeConfig::NodeConfig nc;
    std::istringstream in(nodePayload(3, {Node(0, 1, SYSTEM, 0, -1), Node(1, 1, NODE, 0, 0), Node(1, 1, NODE, 5, 0)}));
    nc.read(in);
    Node n;
    ASSERT_TRUE(nc.getNode(1, n));
    EXPECT_EQ(n.number, 5);
    ASSERT_TRUE(nc.getNode(2, n));
    EXPECT_EQ(n.type, 0);
    EXPECT_TRUE(nc.isModified());
    std::istringstream neg(nodePayload(-4, {}));
    TreeConfig::NodeConfig n2;
    n2.read(neg);
    EXPECT_EQ(n2.count(), 0);
    EXPECT_TRUE(n2.isModified());
}

// A node is found by its identifier whether it was set here or read from
// the store, small or large, and a read replaces what was held: nodes the
// new table lacks are gone, changed ones answer with their new values.
TEST_F(TreeConfigTest, NodesFoundByIdentifierAfterSetsAndReads)
{
    TreeConfig::NodeConfig nc;
    nc.setNode(Node(0, 1, SYSTEM, 0, -1));
    nc.setNode(Node(70000, 1, NODE, 3, 0));   // beyond the identifiers indexed directly
    nc.setNode(Node(5, 1, NODE, 1, 0));
    nc.setNode(Node(5, 2, NODE, 2, 0));       // set again
    struct Case {
        int id;
        bool found;
        int number;
    };
    const Case held[] = {{0, true, 0}, {5, true, 2}, {70000, true, 3}, {4, false, 0},
                         {6, false, 0}, {69999, false, 0}, {-1, false, 0}, {1 << 20, false, 0}};
    for (const auto& c : held) {
        Node n;
        EXPECT_EQ(nc.getNode(c.id, n), c.found) << c.id;
        if (c.found) {
            EXPECT_EQ(n.number, c.number) << c.id;
        }
    }
    std::istringstream in(nodePayload(2, {Node(0, 3, SYSTEM, 0, -1), Node(1, 3, NODE, 9, 0)}));
    nc.read(in);
    const Case read[] = {{0, true, 0}, {1, true, 9}, {5, false, 0}, {70000, false, 0}};
    for (const auto& c : read) {
        Node n;
        EXPECT_EQ(nc.getNode(c.id, n), c.found) << c.id;
        if (c.found) {
            EXPECT_EQ(n.number, c.number) << c.id;
        }
    }
}

TEST_F(TreeConfigTest, ReusesLongestFreedIdentifierFirst)
{
    MapDatabase db;
    db.values["sysobj5"] = frame(12, nodePayload(8, {Node(0, 1, SYSTEM, 0, -1), Node(1, 1, NODE, 0, 0),
                                                     Node(2, 4, 0, -1, -1), Node(3, 1, NODE, 1, 0),
                                                     Node(4, 1, NODE, 2, 0), Node(5, 10, 0, -1, -1),
                                                     Node(6, 1, NODE, 3, 0), Node(7, 4, 0, -1, -1)}));
    TreeConfig::NodeConfig nc;
    nc.assign(&db, 5);
    ASSERT_GT(nc.load(), 0u);
    EXPECT_EQ(nc.getUnusedNodeId(), 2);
    EXPECT_EQ(nc.getUnusedNodeId(), 7);
    EXPECT_EQ(nc.getUnusedNodeId(), 5);
    EXPECT_EQ(nc.getUnusedNodeId(), 2);  // index rebuilt from the table
    TreeConfig::NodeConfig none;
    EXPECT_EQ(none.getUnusedNodeId(), -1);
}

TEST_F(TreeConfigTest, NestedSectionReloadsOnceAndSavesAtOuterUnlock)
{
    MapDatabase db;
    auto* lock = new CountingLock;
    TreeConfig tc;
    tc.assign(&db, lock);
    Events ev;
    tc.addListener(&ev);
    EXPECT_EQ(tc.lock(), 0);  // nothing stored yet
    EXPECT_EQ(tc.lock(), 2);
    tc.setNodeInfo(0, SYSTEM, 0);
    EXPECT_EQ(tc.unlock(), 1);
    EXPECT_TRUE(db.values.empty());
    EXPECT_EQ(tc.unlock(), 0);
    EXPECT_EQ(lock->locks, 1);
    EXPECT_EQ(lock->unlocks, 1);
    EXPECT_EQ(ev.n, 1);  // the save
    EXPECT_FALSE(db.values.empty());
    // Nothing changed elsewhere: the next section reloads nothing.
    EXPECT_EQ(tc.lock(), 0);
    tc.unlock();
    EXPECT_EQ(ev.n, 1);
}

// Listeners look up units, which takes the tree's process-local lock; that
// lock comes before the resource's, so no listener may run inside it.
TEST_F(TreeConfigTest, ListenersRunOutsideTheResourceLock)
{
    struct HeldAtNotice : EventListener {
        MapDatabase* db;
        std::vector<int> held;
        void update(void*, int) override { held.push_back(db->locks - db->unlocks); }
    };
    MapDatabase db;
    TreeConfig writer;
    writer.assign(&db, new CountingLock);
    HeldAtNotice saved;
    saved.db = &db;
    writer.addListener(&saved);
    writer.lock();
    writer.setNodeInfo(0, SYSTEM, 0);
    writer.unlock();
    ASSERT_EQ(saved.held, std::vector<int>{0});

    TreeConfig reader;
    reader.assign(&db, new CountingLock);
    HeldAtNotice loaded;
    loaded.db = &db;
    reader.addListener(&loaded);
    EXPECT_GT(reader.lock(), 0);
    reader.unlock();
    EXPECT_EQ(loaded.held, std::vector<int>{0});
    EXPECT_EQ(reader.getNodeType(0), SYSTEM);
}

TEST_F(TreeConfigTest, WriteLockInsideTheThreadsReadLockIsRefused)
{
    TreeConfig tc;
    const auto mark = traceMark();
    tc.readLock();
    tc.readLock();  // nested reads count
    EXPECT_THROW(tc.writeLock(), SysobjException);
    EXPECT_EQ(traced(0x20388, mark).size(), 1u);
    tc.readUnlock();
    tc.readUnlock();

    // The refusal took nothing: another thread gets the write lock now.
    std::thread other([&] {
        tc.writeLock();
        tc.writeUnlock();
    });
    other.join();

    // Write first, then reads and writes nested in it: all only count.
    tc.writeLock();
    tc.readLock();
    EXPECT_NO_THROW(tc.writeLock());
    tc.writeUnlock();
    tc.readUnlock();
    tc.writeUnlock();
    // And a read section after a write section is a read section again.
    tc.readLock();
    EXPECT_THROW(tc.writeLock(), SysobjException);
    tc.readUnlock();
    std::thread writer([&] {
        tc.writeLock();
        tc.writeUnlock();
    });
    writer.join();
}

TEST_F(TreeConfigTest, TreePathAsOfARevision)
{
    MapDatabase db;
    TreeConfig tc;
    tc.assign(&db, new CountingLock);
    tc.assign("/var/sysobj.history");
    tc.lock();
    tc.setNodeInfo(0, SYSTEM, 0);
    tc.add(0, 1, 0);
    tc.setNodeInfo(1, NODE, 3);
    tc.add(1, 2, 0);
    tc.setNodeInfo(2, CPU, 0);
    tc.unlock();  // revision 0
    tc.lock();
    tc.setNodeInfo(2, CPU, 1);  // renumbered at revision 1
    tc.unlock();
    TreePath now, then;
    ASSERT_TRUE(tc.getTreePath(1, 2, now));
    ASSERT_TRUE(tc.getTreePath(0, 2, then));
    ASSERT_EQ(now.getPathCount(), 3);
    EXPECT_EQ(now.getTypeAt(0), SYSTEM);
    EXPECT_EQ(now.getNumberAt(1), 3);
    EXPECT_EQ(now.getNumberAt(2), 1);
    EXPECT_EQ(then.getNumberAt(2), 0);
    TreePath none;
    EXPECT_FALSE(tc.getTreePath(0, 9, none));
    EXPECT_TRUE(root_.exists("/var/sysobj.history"));
    EXPECT_EQ(tc.history().log().size(), 2u);
}

TEST_F(TreeConfigTest, HistoryKeepsTheLast256Revisions)
{
    MapDatabase db;
    TreeConfig tc;
    tc.assign(&db, new CountingLock);
    tc.assign("/var/sysobj.history");
    for (int i = 0; i < 257; ++i) {
        tc.lock();
        tc.setNodeInfo(0, SYSTEM, 0);
        tc.setNodeInfo(1, NODE, i);
        tc.unlock();
    }
    const auto& h = tc.history();
    ASSERT_EQ(h.log().size(), 256u);
    EXPECT_EQ(h.log().front().revision, 1);
    EXPECT_EQ(h.records().front().revision, 1);
    EXPECT_EQ(h.records().size(), 512u);
    // The file holds the same and another object reads it back.
    TreeConfig::History other;
    other.assign("/var/sysobj.history");
    EXPECT_GT(other.load(), 0u);
    EXPECT_EQ(other.log().size(), 256u);
    // A time equal to an entry's gives the entry before it.
    const timeval t = h.log()[10].time;
    EXPECT_EQ(h.getRevision(t), h.log()[9].revision);
    timeval later = h.log().back().time;
    later.tv_sec += 5;
    EXPECT_EQ(h.getRevision(later), 256);
    EXPECT_EQ(h.getRevision(timeval{0, 0}), -1);
    // A damaged count does not make the reader allocate it.
    std::string f = root_.readFile("/var/sysobj.history");
    f[0] = f[1] = f[2] = '\xff';
    root_.writeFile("/var/sysobj.history", f);
    EXPECT_EQ(other.load(), 0u);
    EXPECT_TRUE(other.log().empty());
}

TEST_F(TreeConfigTest, NodeTableSharedAcrossProcesses)
{
    void* mem = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    ASSERT_EQ(PthreadRWLock::setupInitialValues(mem), 0);
    BMCRelationalDB db;
    db.initialize("current");
    TreeConfig tc;
    tc.assign(&db, new PthreadRWLock(mem));
    tc.assign("/var/sysobj.history");
    Events ev;
    tc.addListener(&ev);
    tc.lock();
    tc.setNodeInfo(0, SYSTEM, 0);
    for (int i = 1; i <= 3; ++i) {
        tc.add(0, i, 0);
        tc.setNodeInfo(i, NODE, i - 1);
    }
    tc.unlock();
    const int afterSave = ev.n;
    const pid_t child = fork();
    if (child == 0) {
        BMCRelationalDB cdb;
        cdb.initialize("current");
        TreeConfig c;
        c.assign(&cdb, new PthreadRWLock(mem));
        c.assign("/var/sysobj.history");
        c.lock();
        bool ok = c.getNodeCount() == 4 && c.getNodeType(2) == NODE && c.getNodeNumber(3) == 2 && c.getSrc(3) == 0;
        // Node 2 leaves the tree.
        c.remove(0, 2, 0);
        c.setNodeInfo(2, 0, -1);
        c.unlock();
        _exit(ok ? 0 : 5);
    }
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(tc.getNodeType(2), NODE);  // stale until the section is entered
    EXPECT_GT(tc.lock(), 0);              // the other process saved: reload
    EXPECT_GT(ev.n, afterSave);
    EXPECT_EQ(tc.getNodeType(2), 0);
    EXPECT_EQ(tc.getSrc(2), -1);
    EXPECT_EQ(tc.getNodeRevision(2), 1);
    EXPECT_EQ(tc.getUnusedNodeId(), 2);  // the freed identifier comes back
    tc.add(1, 2, 0);
    tc.setNodeInfo(2, CPU, 0);
    tc.unlock();
    // The history file holds both processes' changes.
    EXPECT_EQ(tc.history().log().size(), 3u);
    TreePath before;
    ASSERT_TRUE(tc.getTreePath(0, 2, before));
    EXPECT_EQ(before.getPathCount(), 2);
    EXPECT_EQ(before.getTypeAt(1), NODE);
    TreePath after;
    ASSERT_TRUE(tc.getTreePath(2, 2, after));
    EXPECT_EQ(after.getPathCount(), 3);
    EXPECT_EQ(after.getTypeAt(2), CPU);
    // No change since: the next section takes nothing.
    const int events = ev.n;
    EXPECT_EQ(tc.lock(), 0);
    tc.unlock();
    EXPECT_EQ(ev.n, events);
    munmap(mem, 4096);
}

// A refresh with nothing to save reloads under the shared side of the
// inter-process lock; with changes of its own it saves them under the
// exclusive side; inside the thread's section it takes nothing.
TEST_F(TreeConfigTest, RefreshReadsUnderTheSharedSideAndSavesUnderTheExclusiveOne)
{
    struct Sides : LockObject {
        int reads = 0, readEnds = 0, writes = 0, writeEnds = 0;
        int readLock() override { return ++reads, 0; }
        int readUnlock() override { return ++readEnds, 0; }
        int writeLock() override { return ++writes, 0; }
        int writeUnlock() override { return ++writeEnds, 0; }
    };
    MapDatabase db;
    TreeConfig writer;
    writer.assign(&db, new CountingLock);
    writer.lock();
    writer.setNodeInfo(0, SYSTEM, 0);
    writer.add(0, 1, 0);
    writer.setNodeInfo(1, NODE, 0);
    writer.unlock();

    TreeConfig reader;
    auto* sides = new Sides;
    reader.assign(&db, sides);
    Events ev;
    reader.addListener(&ev);
    EXPECT_GT(reader.refresh(), 0);  // takes the saved tree
    EXPECT_EQ(reader.getNodeType(1), NODE);
    EXPECT_EQ(reader.getSrc(1), 0);
    EXPECT_EQ(ev.n, 1);
    // Nothing changed since: the tree's record still has the revision this
    // copy holds, so not even the shared side is taken.
    EXPECT_EQ(reader.refresh(), 0);
    EXPECT_EQ(ev.n, 1);
    EXPECT_EQ(sides->reads, 1);
    EXPECT_EQ(sides->readEnds, 1);
    EXPECT_EQ(sides->writes, 0);
    const std::string saved = db.values.at("sysobj4");

    // Another change is seen at the next refresh.
    writer.lock();
    writer.setNodeInfo(1, NODE, 7);
    writer.unlock();
    EXPECT_GT(reader.refresh(), 0);
    EXPECT_EQ(reader.getNodeNumber(1), 7);
    EXPECT_EQ(sides->reads, 2);
    EXPECT_EQ(sides->writes, 0);

    // A change still inside the writer's section is not in the store yet:
    // the copy stays whole and as it was, and the change is seen once the
    // section has ended.
    writer.lock();
    writer.setNodeInfo(1, NODE, 8);
    EXPECT_EQ(reader.refresh(), 0);
    EXPECT_EQ(reader.getNodeNumber(1), 7);
    writer.unlock();
    EXPECT_GT(reader.refresh(), 0);
    EXPECT_EQ(reader.getNodeNumber(1), 8);
    EXPECT_EQ(sides->reads, 3);

    // Inside the thread's own section the refresh takes nothing.
    reader.lock();
    EXPECT_EQ(reader.refresh(), 0);
    EXPECT_EQ(sides->reads, 3);
    reader.unlock();
    EXPECT_EQ(sides->writes, 1);
    EXPECT_EQ(sides->writeEnds, 1);

    // A change of this process made outside a section goes out through the
    // exclusive side, as at the end of a section.
    reader.setNodeInfo(2, CPU, 0);
    reader.refresh();
    EXPECT_EQ(sides->writes, 2);
    EXPECT_EQ(sides->writeEnds, 2);
    EXPECT_EQ(sides->reads, 3);
    EXPECT_NE(db.values.at("sysobj4"), saved);
    EXPECT_FALSE(reader.isModified());
    writer.lock();
    EXPECT_EQ(writer.getNodeType(2), CPU);
    writer.unlock();
}

} // namespace

