#pragma once
// The shared shape of the component tree: the node table (identifier, type,
// unit number, own parent, revision of every node), the two parent-child
// association tables (own children, added children) and an optional history
// file. Each process keeps a copy and brings it up to date when it enters
// the inter-process section (lock); changes are saved when it leaves it.
//
// Records in the tree's main resource: 1 own children, 2 added children,
// 4 this object (its revision is the tree's change counter), 5 node table.

#include "objtree/Association.h"
#include "objtree/Configuration.h"
#include "objtree/Counter.h"

#include <pthread.h>
#include <stdint.h>
#include <sys/time.h>

#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sp::sysobj {

class LockObject;
class Resource;
class TreePath;

class TreeConfig : public Configuration {
public:
    // One node; also the 20-byte record of the node table (big-endian there).
    struct Node {
        int32_t id;
        int32_t revision;
        int32_t type;
        int32_t number;
        int32_t parent;

        Node() { init(); }
        Node(int32_t i, int32_t r, int32_t t, int32_t n, int32_t p) : id(i), revision(r), type(t), number(n), parent(p) {}
        void init()
        {
            id = -1;
            revision = -1;
            type = 0;
            number = -1;
            parent = -1;
        }
        bool isValid() const { return id >= 0 && revision >= 0 && type >= 0; }
        void hton();
        void ntoh();
        std::string toString() const;
    };

    class NodeConfig : public Configuration {
    public:
        std::istream& read(std::istream& in) override;
        std::ostream& write(std::ostream& out) override;

        int count() const { return static_cast<int>(nodes_.size()); }
        bool getNode(int id, Node& out) const;
        void setNode(const Node& node);
        int getUnusedNodeId();
        const std::map<int, Node>& nodes() const { return nodes_; }

    private:
        // Identifiers below this are also found through byId_.
        static constexpr int kIndexed = 1 << 16;
        void index(int id, const Node& stored);

        std::map<int, Node> nodes_;
        // The nodes of nodes_ by identifier (null: none), for a lookup that
        // is one step instead of a walk down the map: every look-up of a
        // unit's type or number goes through getNode.
        std::vector<const Node*> byId_;
        std::map<uint32_t, std::list<int>> freeIds_;  // age -> identifiers
    };

    class History {
    public:
        struct Entry {
            int revision;
            timeval time;
        };

        void assign(const std::string& path) { path_ = path; }
        const std::string& path() const { return path_; }
        void add(const Node& node);
        void update();
        unsigned save();
        unsigned load();
        std::ostream& write(std::ostream& out);
        std::istream& read(std::istream& in);
        bool get(int id, int revision, Node& out) const;
        int getRevision(const timeval& t) const;

        const std::vector<Entry>& log() const { return log_; }
        const std::vector<Node>& records() const { return records_; }

    private:
        std::string path_;
        bool pending_ = false;
        std::vector<Entry> log_;
        std::vector<Node> records_;
    };

    // Payload of record 4: the marker text.
    static constexpr const char* MARKER = "11325013\n";
    static constexpr unsigned MAX_LOG = 256;

    TreeConfig();
    ~TreeConfig() override;

    std::istream& read(std::istream& in) override;
    std::ostream& write(std::ostream& out) override;

    // Binds the records and takes ownership of the inter-process lock.
    void assign(Resource* resource, LockObject* lock);
    void assign(const std::string& historyPath) { history_.assign(historyPath); }
    using Configuration::assign;

    // Inter-process section with reload (lock) and save (unlock).
    int lock();
    int unlock();
    // Brings this process's copy up to date, as lock() then unlock() do,
    // under the shared side of the inter-process lock when this process has
    // nothing to save (the exclusive section otherwise). Nothing is done
    // when the calling thread is inside the section. Returns what the
    // reload read, as lock().
    int refresh();
    // Process-local read-write lock; a thread's first call decides the mode
    // and nested calls of either kind only count. writeLock inside the
    // thread's own read lock throws SysobjException (trace 0x20388).
    void readLock();
    void writeLock();
    void readUnlock();
    void writeUnlock();

    int getNodeCount() const { return nodes_.count(); }
    int getNodeRevision(int id) const;
    int getNodeType(int id) const;
    int getNodeNumber(int id) const;
    int getUnusedNodeId() { return nodes_.getUnusedNodeId(); }
    int setNodeInfo(int id, int type, int number);
    int getRevision(const timeval& t) const { return history_.getRevision(t); }
    using Configuration::getRevision;
    bool getTreePath(int revision, int id, TreePath& path);

    virtual void get(int id, std::vector<int>& out, int index);
    virtual void getSrcs(int id, std::vector<int>& out);
    virtual int getSrc(int id);
    virtual void getAll(std::set<int>& out);
    virtual void add(int src, int dst, int index);
    virtual void add(int src, std::vector<int>& dsts, int index);
    virtual void remove(int src, int dst, int index);
    virtual void removeAll(int id);
    virtual void clear();

    NodeConfig& nodeConfig() { return nodes_; }
    Association& association(int index) { return associations_[index == 1 ? 1 : 0]; }
    History& history() { return history_; }
    LockObject* getLockObject() const { return lockObject_; }

private:
    bool pathAt(int revision, int id, TreePath& path, int depth);
    void markFrom(Association& a);

    NodeConfig nodes_;
    Association associations_[2];
    History history_;
    int enterAndLoad(bool shared);
    bool anyModified() const;

    Counter lockCount_;
    LockObject* lockObject_ = nullptr;
    Counter localCount_;
    Counter localExclusive_;  // 1 while the thread holds localLock_ exclusively
    pthread_rwlock_t localLock_;
};

static_assert(sizeof(TreeConfig::Node) == 20, "node record");

} // namespace sp::sysobj
