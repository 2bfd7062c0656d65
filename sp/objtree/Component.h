#pragma once

// Process-local handle of one hardware unit of the shared component tree.
//
// A handle holds only the unit's node identifier, the node revision it last
// saw and its own lock counters. Type, number, parent and revision live in
// the process's copy of the node table (TreeConfig), which every guarded
// call brings up to date from the shared store; properties live in the
// resources behind the unit's component class; unit locks live in the lock
// provider. One handle exists per identifier and process.

#include <atomic>
#include <pthread.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "objtree/SystemObject.h"

namespace sp::sysobj {

class TreeConfig;
class ComponentLockProvider;
class NameResolver;
class TreePath;
class ComponentVisitor;

class Component : public SystemObject {
public:
    // ---- process-wide state (set up by the builder) ----
    static TreeConfig* config;
    static ComponentLockProvider* provider;
    static NameResolver* resolver;
    static std::vector<Component*> componentList;  // index = node identifier
    static pthread_mutex_t mutex;                  // recursive; guards componentList
    static int nMax;                               // identifiers 0 .. nMax-1 are valid
    static int BASE_COMPO_NUMBER;

    static void setMaxCount(int max);
    static int getMaxCount();
    static void setNameResolver(NameResolver* r);
    static NameResolver* getNameResolver();
    static void setTreeConfig(TreeConfig* c);
    static TreeConfig* getTreeConfig();
    // A stamp of this process's copy of the tree: it changes whenever the
    // copy is loaded anew (another revision of the tree) or the tree is set
    // up again, so what follows from the tree alone (a unit's path, type or
    // number) may be kept while it stays the same. 0 without a tree.
    static uint64_t getTreeStamp();
    static void setLockProvider(ComponentLockProvider* p);
    static ComponentLockProvider* getLockProvider();
    // Releases everything the process holds of the tree.
    static void deleteAll();

    // ---- handles ----
    // The handle of node `id`; throws SysobjException for an id outside
    // 0 .. nMax-1.
    static Component* getComponent(int id);
    // A handle for the identifier of a new unit. The caller holds the tree's
    // inter-process section and types the node before leaving it.
    static Component* getComponent();
    static Component* getRoot();
    // The handle of each identifier, in order (no refresh, no lock).
    static void getComponent(const std::vector<int>& ids, std::vector<Component*>& out);

    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    int getComponentId() const { return id_; }
    int getType();
    int getNo();
    int getCurrentRevision();
    // Revision check: throws UnavailableComponentException "rev changed."
    // when the node was set again since this handle last looked.
    void update();
    int getRevision();
    virtual std::string toString();
    bool hasFeature(int feature);
    void getActionIds(std::vector<int>& ids);
    void accept(ComponentVisitor* visitor);

    // ---- unit locks (kept by the lock provider) ----
    void readLock();
    void readUnlock();
    void writeLock();
    void writeUnlock();

    unsigned getReadCount() const { return readCount_; }
    unsigned getWriteCount() const { return writeCount_; }

    // Scoped write lock of one unit.
    class WriteLock {
    public:
        explicit WriteLock(Component* c) : c_(c)
        {
            if (c_)
                c_->writeLock();
        }
        ~WriteLock()
        {
            if (c_)
                c_->writeUnlock();
        }
        WriteLock(const WriteLock&) = delete;
        WriteLock& operator=(const WriteLock&) = delete;

    private:
        Component* c_;
    };

    // Scoped read lock of one unit.
    class ReadLock {
    public:
        explicit ReadLock(Component* c) : c_(c)
        {
            if (c_)
                c_->readLock();
        }
        ~ReadLock()
        {
            if (c_)
                c_->readUnlock();
        }
        ReadLock(const ReadLock&) = delete;
        ReadLock& operator=(const ReadLock&) = delete;

    private:
        Component* c_;
    };

    // ---- properties: byte blocks by key; 0 bytes on failure ----
    unsigned getProperty(int key, long offset, void* buffer, unsigned length);
    unsigned getProperty(int key, void* buffer, unsigned length);
    int getProperty(int key);  // 4 bytes, big-endian
    unsigned setProperty(int key, long offset, const void* data, unsigned length);
    unsigned setProperty(int key, const void* data, unsigned length);
    unsigned setProperty(int key, int value);  // stored big-endian
    void getPropertyKeys(std::vector<int>& keys);
    unsigned getPropertySize(int key);
    void clearProperties();
    // The change mark of the store that holds property `key` of this unit
    // (Resource::changeMark): a caller that keeps a copy of the property
    // reads it again only when the mark moved. False when the store keeps
    // no mark or the property has no store.
    bool getPropertyChangeMark(int key, uint64_t& identity, uint64_t& count);

    // ---- actions ----
    void doAction(int action, const void* in, unsigned inLength, void* out, unsigned outLength);
    void doAction(int action);

    // ---- tree structure: changes ----
    int setUp(int type, int number);
    void configure(int type, int number);
    void setType(int type);
    void setNo(int number);
    void createComponent(int type);
    void clear();
    void deleteComponent();
    void addComponent(Component* child);
    void addComponent(const std::vector<Component*>& children);
    void removeComponent(Component* child);

    // ---- tree structure: lookups ----
    Component* getComponent(int type, int number);
    void getComponent(std::vector<Component*>& out, bool ownOnly);
    void getComponent(int type, std::vector<Component*>& out);
    Component* getParent();
    void getParents(std::vector<Component*>& out);
    void getParents(int type, std::vector<Component*>& out);
    void getFeatured(int feature, std::vector<Component*>& out);
    void findComponent(int type, std::vector<Component*>& out, bool includeSelf);
    void findFeatured(int feature, std::vector<Component*>& out, bool includeSelf);
    bool contains(Component* other);
    void getTreePath(TreePath& path);

private:
    explicit Component(int id);

    // Refresh of the process's copy of the node table, skipped by the
    // refresh guard at `level` (see GuardSection).
    static void guardedRefresh(int level);
    static void refresh();
    static void refreshLocked();  // process-local write lock already held
    static void endWindow();

    int id_;
    int revision_;
    // Changed by the thread that takes or leaves a lock on this unit, read by
    // any thread for its trace records.
    std::atomic<uint8_t> readCount_;
    std::atomic<uint8_t> writeCount_;
};

// The refresh guard: a sliding window per process remembering the last
// thread and level of a guarded call.
class GuardSection {
public:
    explicit GuardSection(int windowMs);
    virtual ~GuardSection();
    GuardSection(const GuardSection&) = delete;
    GuardSection& operator=(const GuardSection&) = delete;
    // True when the caller may skip its refresh.
    bool set(int level);

private:
    pthread_mutex_t mutex_;
    int window_;
    int lastLevel_;
    int lastThread_;
    uint64_t deadlineUs_;
};

} // namespace sp::sysobj
