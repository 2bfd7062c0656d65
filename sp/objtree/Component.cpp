#include "objtree/Component.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>

#include "objtree/Action.h"
#include "objtree/ComponentClass.h"
#include "objtree/ComponentLockProvider.h"
#include "objtree/NameResolver.h"
#include "objtree/PropertyLocator.h"
#include "objtree/Resource.h"
#include "objtree/ResourceManager.h"
#include "objtree/SysobjException.h"
#include "objtree/TreeConfig.h"
#include "objtree/TreeTrace.h"
#include "platform/Clock.h"

namespace sp::sysobj {

TreeConfig* Component::config = nullptr;
ComponentLockProvider* Component::provider = nullptr;
NameResolver* Component::resolver = nullptr;
std::vector<Component*> Component::componentList;
pthread_mutex_t Component::mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
int Component::nMax = 1;
int Component::BASE_COMPO_NUMBER = 0;

namespace {

constexpr int WINDOW_END = 0x7fffffff;

GuardSection& refreshGuard()
{
    static GuardSection guard(100);
    return guard;
}

class ListLock {
public:
    ListLock() { pthread_mutex_lock(&Component::mutex); }
    ~ListLock() { pthread_mutex_unlock(&Component::mutex); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
};

// Process-local lock of the node table copy.
class LocalRead {
public:
    LocalRead() : c_(Component::config)
    {
        if (c_)
            c_->readLock();
    }
    ~LocalRead()
    {
        if (c_)
            c_->readUnlock();
    }
    LocalRead(const LocalRead&) = delete;
    LocalRead& operator=(const LocalRead&) = delete;

private:
    TreeConfig* c_;
};

class LocalWrite {
public:
    LocalWrite() : c_(Component::config)
    {
        if (c_)
            c_->writeLock();
    }
    ~LocalWrite()
    {
        if (c_)
            c_->writeUnlock();
    }
    LocalWrite(const LocalWrite&) = delete;
    LocalWrite& operator=(const LocalWrite&) = delete;

private:
    TreeConfig* c_;
};

// The tree's inter-process section. leave() saves and lets a save failure
// reach the caller; the destructor only runs on the way out of an error.
class Section {
public:
    Section() : c_(Component::config)
    {
        if (c_)
            c_->lock();
    }
    void leave()
    {
        TreeConfig* c = c_;
        c_ = nullptr;
        if (c)
            c->unlock();
    }
    ~Section()
    {
        if (c_) {
            try {
                c_->unlock();
            } catch (...) {
                trace::error(0x20123, 0, 0);
            }
        }
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

private:
    TreeConfig* c_;
};

void putBE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

} // namespace

// ---------------------------------------------------------------------------
// GuardSection

GuardSection::GuardSection(int windowMs)
    : window_(windowMs), lastLevel_(WINDOW_END), lastThread_(-1), deadlineUs_(0)
{
    pthread_mutex_init(&mutex_, nullptr);
}

GuardSection::~GuardSection()
{
    pthread_mutex_destroy(&mutex_);
}

bool GuardSection::set(int level)
{
    const int tid = trace::tid();
    const uint64_t now = sp::platform::clock::nowUs();
    pthread_mutex_lock(&mutex_);
    const bool skip = window_ > 0 && lastLevel_ <= level && lastThread_ == tid && now <= deadlineUs_;
    lastLevel_ = level;
    lastThread_ = tid;
    if (level != WINDOW_END)
        deadlineUs_ = window_ > 0 ? now + uint64_t(window_) * 1000u : 0;
    pthread_mutex_unlock(&mutex_);
    return skip;
}

// ---------------------------------------------------------------------------
// statics

void Component::setMaxCount(int max) { nMax = max; }
int Component::getMaxCount() { return nMax; }
void Component::setNameResolver(NameResolver* r) { resolver = r; }
NameResolver* Component::getNameResolver() { return resolver; }
namespace {
// Bumped whenever the process's tree is set up or released.
std::atomic<uint32_t> g_treeEpoch{1};
} // namespace

void Component::setTreeConfig(TreeConfig* c)
{
    config = c;
    g_treeEpoch.fetch_add(1, std::memory_order_relaxed);
}
TreeConfig* Component::getTreeConfig() { return config; }

uint64_t Component::getTreeStamp()
{
    if (!config)
        return 0;
    return (uint64_t{g_treeEpoch.load(std::memory_order_relaxed)} << 32) |
           static_cast<uint32_t>(config->getRevision());
}
void Component::setLockProvider(ComponentLockProvider* p) { provider = p; }
ComponentLockProvider* Component::getLockProvider() { return provider; }

void Component::deleteAll()
{
    ListLock lock;
    std::vector<Component*> list;
    list.swap(componentList);
    for (Component* c : list)
        delete c;
    componentList.clear();
    delete resolver;
    resolver = nullptr;
    delete config;
    config = nullptr;
    g_treeEpoch.fetch_add(1, std::memory_order_relaxed);
    delete provider;
    provider = nullptr;
    ComponentClass::deleteAll();
    ResourceManager::getInstance().clear();
    BASE_COMPO_NUMBER = 0;
    nMax = 1;
}

Component::Component(int id) : id_(id), revision_(-1), readCount_(0), writeCount_(0) {}

Component::~Component()
{
    ListLock lock;
    if (id_ >= 0 && size_t(id_) < componentList.size() && componentList[size_t(id_)] == this)
        componentList[size_t(id_)] = nullptr;
    id_ = -1;
}

Component* Component::getComponent(int id)
{
    if (id < 0 || id >= nMax) {
        trace::error(0x20100, id, 0);
        throwSysobj("Component", "getComponent", 210, "invalid id in getComponent.");
    }
    ListLock lock;
    if (componentList.size() < size_t(id) + 1)
        componentList.resize(size_t(id) + 1, nullptr);
    Component*& slot = componentList[size_t(id)];
    if (!slot)
        slot = new Component(id);
    return slot;
}

Component* Component::getComponent()
{
    ListLock lock;
    int n = config ? config->getNodeCount() : 0;
    if (n >= nMax)
        n = config ? config->getUnusedNodeId() : -1;
    return getComponent(n);
}

Component* Component::getRoot()
{
    guardedRefresh(1);
    return getComponent(0);
}

void Component::getComponent(const std::vector<int>& ids, std::vector<Component*>& out)
{
    for (int id : ids)
        out.push_back(getComponent(id));
}

// ---------------------------------------------------------------------------
// refresh

void Component::refreshLocked()
{
    if (!config)
        return;
    config->refresh();
}

void Component::refresh()
{
    if (!config)
        return;
    LocalWrite lw;
    refreshLocked();
}

void Component::guardedRefresh(int level)
{
    if (refreshGuard().set(level))
        return;
    refresh();
}

void Component::endWindow()
{
    refreshGuard().set(WINDOW_END);
}

// ---------------------------------------------------------------------------
// queries

int Component::getType()
{
    if (!config)
        return 0;
    LocalRead lr;
    return config->getNodeType(id_);
}

int Component::getNo()
{
    if (!config)
        return -1;
    LocalRead lr;
    return config->getNodeNumber(id_);
}

int Component::getCurrentRevision()
{
    if (revision_ == -1 && config) {
        LocalRead lr;
        revision_ = config->getNodeRevision(id_);
    }
    return revision_;
}

void Component::update()
{
    if (!config)
        return;
    const int current = config->getNodeRevision(id_);
    if (current == revision_)
        return;
    const int old = revision_;
    revision_ = current;
    if (old == -1)
        return;
    trace::info8(0x2011a, id_, old, current);
    throwUnavailable("Component", "update", 851, "rev changed.");
}

int Component::getRevision()
{
    try {
        LocalWrite lw;
        refreshLocked();
        update();
    } catch (const SysobjException&) {
        // a changed unit is what the caller asks about: the new revision
    }
    return revision_;
}

std::string Component::toString()
{
    const int rev = getRevision();
    return "Component[id=" + std::to_string(id_) + ",revision=" + std::to_string(rev) +
           ",type=" + std::to_string(getType()) + ",no=" + std::to_string(getNo()) + "]";
}

bool Component::hasFeature(int feature)
{
    ComponentClass* cls = ComponentClass::get(getType());
    return cls && cls->hasFeature(feature);
}

void Component::getActionIds(std::vector<int>& ids)
{
    ComponentClass* cls = ComponentClass::get(getType());
    if (cls)
        cls->getActionIds(ids);
}

void Component::accept(ComponentVisitor* visitor)
{
    if (visitor)
        visitor->visit(this);
}

// ---------------------------------------------------------------------------
// unit locks

void Component::readLock()
{
    guardedRefresh(0);
    trace::debug(0x20101, id_, 0);
    if (provider) {
        try {
            provider->readLock(this);
        } catch (const SysobjException&) {
            trace::error(0x20103, id_, 0);
            throw;
        }
    }
    ++readCount_;
    trace::debug(0x20102, id_, 0);
}

void Component::readUnlock()
{
    trace::debug(0x20104, id_, 0);
    try {
        if (provider)
            provider->readUnlock(this);
        --readCount_;
        trace::debug(0x20105, id_, 0);
    } catch (const SysobjException&) {
        trace::error(0x20106, id_, 0);
    }
    endWindow();
}

void Component::writeLock()
{
    guardedRefresh(0);
    trace::debug(0x20107, id_, 0);
    if (provider) {
        try {
            provider->writeLock(this);
        } catch (const SysobjException&) {
            trace::error(0x20109, id_, 0);
            throw;
        }
    }
    ++writeCount_;
    if (id_ == 0 && config) {
        // The root's write lock makes the whole tree this thread's: the
        // process-local lock and the inter-process section stay held until
        // the root's writeUnlock, which saves every change at once.
        config->writeLock();
        try {
            config->lock();
        } catch (...) {
            config->writeUnlock();
            --writeCount_;
            try {
                if (provider)
                    provider->writeUnlock(this);
            } catch (...) {
            }
            throw;
        }
        trace::info(0x20121, id_, 0);
    }
    trace::debug(0x20108, id_, 0);
}

void Component::writeUnlock()
{
    if (id_ == 0 && config && writeCount_ > 0) {
        try {
            config->unlock();
        } catch (const std::exception&) {
            trace::error(0x20124, id_, 0);
        } catch (...) {
            trace::error(0x20124, id_, 0);
        }
        config->writeUnlock();
        trace::info(0x20122, id_, 0);
    }
    trace::debug(0x2010a, id_, 0);
    try {
        if (provider)
            provider->writeUnlock(this);
        --writeCount_;
        trace::debug(0x2010b, id_, 0);
    } catch (const SysobjException&) {
        trace::error(0x2010c, id_, 0);
    }
    endWindow();
}

// ---------------------------------------------------------------------------
// properties

unsigned Component::getProperty(int key, long offset, void* buffer, unsigned length)
{
    trace::debug8(0x20110, id_, key, readCount_, writeCount_);
    if (!config)
        return 0;
    LocalWrite lw;
    if (!refreshGuard().set(2))
        refreshLocked();
    update();
    const int type = config->getNodeType(id_);
    ComponentClass* cls = ComponentClass::get(type);
    if (!cls || !cls->getPropertyLocator()) {
        trace::error8(0x2011d, id_, key, type);
        return 0;
    }
    try {
        int n = cls->getPropertyLocator()->readProperty(id_, key, offset, buffer, length);
        return n > 0 ? static_cast<unsigned>(n) : 0u;
    } catch (...) {
        trace::debug8(0x20111, id_, key, readCount_, writeCount_);
        return 0;
    }
}

unsigned Component::getProperty(int key, void* buffer, unsigned length)
{
    return getProperty(key, 0, buffer, length);
}

bool Component::getPropertyChangeMark(int key, uint64_t& identity, uint64_t& count)
{
    if (!config)
        return false;
    try {
        // The resource behind a unit's property follows from the unit's type
        // alone: the last one looked up is used again while the tree stays.
        struct Last {
            uint64_t stamp = 0;
            int id = -1;
            int key = 0;
            Resource* resource = nullptr;
        };
        thread_local Last last;
        const uint64_t stamp = getTreeStamp();
        Resource* r = nullptr;
        if (stamp != 0 && last.stamp == stamp && last.id == id_ && last.key == key) {
            r = last.resource;
        } else {
            ComponentClass* cls = ComponentClass::get(getType());
            if (!cls || !cls->getPropertyLocator())
                return false;
            r = cls->getPropertyLocator()->getAccessor(key).getResource(id_);
            last = Last{stamp, id_, key, r};
        }
        return r != nullptr && r->changeMark(identity, count);
    } catch (...) {
        return false;
    }
}

int Component::getProperty(int key)
{
    unsigned char b[4] = {0, 0, 0, 0};
    if (getProperty(key, 0, b, 4) == 0)
        return 0;
    return static_cast<int>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) |
                            uint32_t(b[3]));
}

unsigned Component::setProperty(int key, long offset, const void* data, unsigned length)
{
    trace::debug8(0x20112, id_, key, readCount_, writeCount_);
    if (!config)
        return 0;
    LocalWrite lw;
    if (!refreshGuard().set(2))
        refreshLocked();
    update();
    const int type = config->getNodeType(id_);
    ComponentClass* cls = ComponentClass::get(type);
    if (!cls || !cls->getPropertyLocator()) {
        trace::error8(0x2011e, id_, key, type);
        return 0;
    }
    try {
        int n = cls->getPropertyLocator()->writeProperty(id_, key, offset, data, length);
        return n > 0 ? static_cast<unsigned>(n) : 0u;
    } catch (...) {
        trace::error8(0x20113, id_, key, readCount_, writeCount_);
        return 0;
    }
}

unsigned Component::setProperty(int key, const void* data, unsigned length)
{
    return setProperty(key, 0, data, length);
}

unsigned Component::setProperty(int key, int value)
{
    unsigned char b[4];
    putBE32(b, static_cast<uint32_t>(value));
    return setProperty(key, 0, b, 4);
}

void Component::getPropertyKeys(std::vector<int>& keys)
{
    ComponentClass* cls = ComponentClass::get(getType());
    if (!cls || !cls->getPropertyLocator())
        return;
    cls->getPropertyLocator()->getPropertyKeys(keys);
    keys.erase(std::remove_if(keys.begin(), keys.end(), [](int k) { return k < 256; }), keys.end());
}

unsigned Component::getPropertySize(int key)
{
    ComponentClass* cls = ComponentClass::get(getType());
    if (!cls || !cls->getPropertyLocator())
        return 0;
    return cls->getPropertyLocator()->getPropertySize(key);
}

void Component::clearProperties()
{
    const int type = config ? config->getNodeType(id_) : 0;
    ComponentClass* cls = ComponentClass::get(type);
    if (!cls || !cls->getPropertyLocator()) {
        trace::error(0x2011c, id_, type);
        return;
    }
    try {
        cls->getPropertyLocator()->clearProperties(id_);
    } catch (...) {
        trace::error8(0x2010f, id_, readCount_, writeCount_);
    }
}

// ---------------------------------------------------------------------------
// actions

void Component::doAction(int action, const void* in, unsigned inLength, void* out, unsigned outLength)
{
    refreshGuard().set(2);
    const int type = getType();
    ComponentClass* cls = ComponentClass::get(type);
    if (!cls) {
        trace::error8(0x2011f, id_, action, type);
        return;
    }
    try {
        cls->getAction(action)->execute(this, action, in, inLength, out, outLength);
    } catch (const std::exception&) {
        trace::error8(0x20114, id_, action, type);
        throw;
    }
}

void Component::doAction(int action)
{
    doAction(action, nullptr, 0, nullptr, 0);
}

} // namespace sp::sysobj
