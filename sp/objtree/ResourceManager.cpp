/*
 * Keeps the table of resources and answers which one an id stands for, directly or as redirected
 * for a place in the tree. Redirections are sorted deepest path first, so merging their maps
 * without overwriting lets the nearest path win; the merged map is cached per component until
 * update() or clear() drops it. One mutex guards these maps and is free during tree lookups.
 * lock() and unlock() work beside it: they take the resources' own locks and remember them per
 * thread.
 */
#include "objtree/ResourceManager.h"

#include "objtree/Component.h"
#include "objtree/Resource.h"
#include "objtree/TreePath.h"
#include "objtree/TreeTrace.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace sp::sysobj {

class ResourceManager::Hold {
public:
    explicit Hold(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~Hold() { pthread_mutex_unlock(&m_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    pthread_mutex_t& m_;
};

namespace {
std::string existText(const std::string& name)
{
    char buf[512];
    snprintf(buf, sizeof(buf), "[%5d.%5d] %s is exist.\n", trace::pid(), trace::tid(), name.c_str());
    return buf;
}
} // namespace

ResourceManager& ResourceManager::getInstance()
{
    static ResourceManager instance;
    return instance;
}

ResourceManager::ResourceManager()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive because methods call each other with the mutex held, as addRedirection() does with
    // getResourceName(); a plain mutex would block there.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
}

ResourceManager::~ResourceManager()
{
    clear();
    pthread_mutex_destroy(&mutex_);
}

// Takes ownership of r only when a new entry is made; after -1 it stays with the caller. The same
// name with the same pointer answers the existing id, while a name with another resource, or a
// resource under a second name, is refused.
int ResourceManager::addResource(const std::string& name, Resource* r)
{
    Hold h(mutex_);
    if (name.empty() || !r) {
        trace::error(0x30009, static_cast<int>(reinterpret_cast<uintptr_t>(r)), 0);
        return -1;
    }
    for (auto& kv : resources_) {
        if (kv.second.first == name) {
            if (kv.second.second.get() == r) {
                trace::infoText(0x30001, existText(name));
                return kv.first;
            }
            trace::errorText(0x30007, existText(name));
            return -1;
        }
        if (kv.second.second.get() == r) {
            trace::errorText(0x30008, existText(kv.second.first));
            return -1;
        }
    }
    // The count serves as the next id because entries are never removed singly; after clear()
    // numbering starts at 0 again.
    const int id = static_cast<int>(resources_.size());
    resources_[id] = std::make_pair(name, std::unique_ptr<Resource>(r));
    return id;
}

int ResourceManager::getResourceId(const std::string& name)
{
    Hold h(mutex_);
    for (auto& kv : resources_)
        if (kv.second.first == name)
            return kv.first;
    char buf[512];
    snprintf(buf, sizeof(buf), "[%5d.%5d] %s is not found.", trace::pid(), trace::tid(), name.c_str());
    trace::debugText(0x30000, buf);
    return -1;
}

std::string ResourceManager::getResourceName(int id)
{
    Hold h(mutex_);
    auto it = resources_.find(id);
    if (it == resources_.end()) {
        trace::error(0x30004, 0, 0);
        return std::string();
    }
    return it->second.first;
}

std::string ResourceManager::getResourceName(Resource* r)
{
    Hold h(mutex_);
    for (auto& kv : resources_)
        if (kv.second.second.get() == r)
            return kv.second.first;
    trace::error(0x30006, 0, 0);
    return std::string();
}

// The registry keeps ownership: the pointer is good until clear() deletes the resource.
Resource* ResourceManager::getResource(int id)
{
    Hold h(mutex_);
    auto it = resources_.find(id);
    if (it == resources_.end()) {
        trace::error(0x30005, id, 0);
        return nullptr;
    }
    return it->second.second.get();
}

Resource* ResourceManager::getResource(int componentId, int resourceId)
{
    {
        Hold h(mutex_);
        auto it = ownerCache_.find(componentId);
        if (it != ownerCache_.end()) {
            auto m = it->second.find(resourceId);
            // A cached map without this id is still a full answer: nothing redirects it, so the id
            // is used as given.
            return getResource(m == it->second.end() ? resourceId : m->second);
        }
    }
    // The unit's path comes from the tree, outside the mutex (lock order).
    Component* c = Component::getComponent(componentId);
    TreePath path;
    if (c)
        c->getTreePath(path);
    Hold h(mutex_);
    // Looked up again, since another thread may have filled the entry while the mutex was free.
    auto it = ownerCache_.find(componentId);
    if (it == ownerCache_.end()) {
        // The whole map for the path is cached, so later lookups of other resource ids for this
        // component need no tree access.
        std::map<int, int> entry;
        getRedirection(path.toString(), entry);
        it = ownerCache_.emplace(componentId, std::move(entry)).first;
    }
    auto m = it->second.find(resourceId);
    // Redirection is applied once and not followed further: with 1 to 2 and 2 to 3, id 1 gives
    // resource 2.
    return getResource(m == it->second.end() ? resourceId : m->second);
}

Resource* ResourceManager::getResource(const std::string& path, int resourceId)
{
    Hold h(mutex_);
    std::map<int, int> entry;
    getRedirection(path, entry);
    auto m = entry.find(resourceId);
    return getResource(m == entry.end() ? resourceId : m->second);
}

void ResourceManager::addRedirection(const std::string& path, int from, int to)
{
    Hold h(mutex_);
    for (auto& r : redirections_) {
        if (r.path != path)
            continue;
        auto m = r.map.find(from);
        // The first target for a path and source id stays; a second one is only reported, even if
        // it is the same.
        if (m == r.map.end()) {
            r.map[from] = to;
            return;
        }
        trace::error(0x30002, 0, 0);
        trace::errorText(0x30003, path + "." + getResourceName(from) + "=" + getResourceName(m->second) + " or " +
                                      getResourceName(to));
        return;
    }
    Redirection r;
    r.enabled = true;
    r.path = path;
    // "/SYSTEM#0/NODE#1" has depth 2.
    r.depth = static_cast<int>(std::count(path.begin(), path.end(), '/'));
    r.map[from] = to;
    redirections_.push_back(std::move(r));
    // getRedirection() relies on this order to let deeper paths win.
    std::sort(redirections_.begin(), redirections_.end(), path_descend);
}

bool ResourceManager::pathWithin(const std::string& owner, const std::string& path)
{
    // A path shorter than the owner fails here as well, so the index below stays inside path.
    if (path.compare(0, owner.size(), owner) != 0)
        return false;
    // "/SYSTEM#0/NODE#1" owns "/SYSTEM#0/NODE#1" and "/SYSTEM#0/NODE#1/CPU#0",
    // never "/SYSTEM#0/NODE#10".
    return path.size() == owner.size() || owner.empty() || owner.back() == '/' || path[owner.size()] == '/';
}

// If "/SYSTEM#0/NODE#1" maps 1 to 5 and "/SYSTEM#0" maps 1 to 4 and 2 to 6, a path below NODE#1
// gets 1 to 5 and 2 to 6. Entries already in out on the call win over both.
void ResourceManager::getRedirection(const std::string& path, std::map<int, int>& out)
{
    Hold h(mutex_);
    for (const auto& r : redirections_) {
        if (!r.enabled || !pathWithin(r.path, path))
            continue;
        for (const auto& kv : r.map)
            out.emplace(kv.first, kv.second);  // keeps an existing entry
    }
}

// Sort order: more levels first, then descending bytes, then the longer text, so equal paths alone
// compare as equal.
bool ResourceManager::path_descend(const Redirection& a, const Redirection& b)
{
    if (a.depth != b.depth)
        return a.depth > b.depth;
    const size_t n = std::min(a.path.size(), b.path.size());
    const int c = memcmp(a.path.data(), b.path.data(), n);
    if (c != 0)
        return c > 0;
    return a.path.size() > b.path.size();
}

namespace {
// The resources a thread holds through ResourceManager::lock, in the order
// they were taken.
thread_local std::vector<Resource*> heldResources;
} // namespace

void ResourceManager::lock()
{
    // Only the call that brings the depth to 1 takes the locks; nested calls just count.
    if (depth_.up() != 1)
        return;
    std::vector<Resource*> all;
    {
        Hold h(mutex_);
        // The map yields ascending ids, so callers take the locks in the same order and two of
        // them do not wait for each other crosswise.
        for (auto& kv : resources_)
            all.push_back(kv.second.second.get());
    }
    // The whole set belongs to this thread until unlock(): each resource's
    // own lock is held, not the registry's mutex (lock order).
    heldResources.clear();
    try {
        for (Resource* r : all) {
            r->lock();
            heldResources.push_back(r);
        }
    } catch (...) {
        // Gives back in reverse order what was taken before the failure, and lowers the depth so
        // that the next lock() starts afresh.
        for (auto it = heldResources.rbegin(); it != heldResources.rend(); ++it) {
            try {
                (*it)->unlock();
            } catch (...) {
            }
        }
        heldResources.clear();
        depth_.down();
        throw;
    }
}

void ResourceManager::unlock()
{
    if (depth_.count() == 1) {
        // Walks the list recorded by lock(), not the registry, so a resource added in between is
        // not unlocked without having been locked.
        for (auto it = heldResources.rbegin(); it != heldResources.rend(); ++it) {
            try {
                (*it)->unlock();
            } catch (...) {
            }
        }
        heldResources.clear();
    }
    depth_.down();
}

void ResourceManager::evaluateOwners()
{
    // The owners are looked up in the tree outside the mutex (lock order),
    // then the flags of the redirections that still stand are set under it.
    std::vector<std::string> paths;
    {
        Hold h(mutex_);
        for (const auto& r : redirections_)
            paths.push_back(r.path);
    }
    // Keyed by path and not by position, because addRedirection() may sort the vector anew while
    // the mutex is free.
    std::map<std::string, bool> owned;
    for (const auto& p : paths) {
        TreePath path(p);
        Component* c = path.getPathCount() > 0 ? path.getComponent() : nullptr;
        // A redirection applies only while its path names a component whose type is not 0.
        owned[p] = c && c->getType() != 0;
    }
    Hold h(mutex_);
    for (auto& r : redirections_) {
        auto it = owned.find(r.path);
        r.enabled = it != owned.end() && it->second;
    }
}

void ResourceManager::update()
{
    evaluateOwners();
    // After the flags: an entry cached meanwhile from the old flags goes too.
    Hold h(mutex_);
    ownerCache_.clear();
}

void ResourceManager::update(void* /*source*/, int event)
{
    // Event 0 alone refreshes the flags and drops the cache; others are ignored.
    if (event == 0)
        update();
}

void ResourceManager::clear()
{
    Hold h(mutex_);
    // The cache and the redirections hold resource ids, which would mean other resources once
    // numbering restarts, so all three go together.
    ownerCache_.clear();
    redirections_.clear();
    resources_.clear();
}

} // namespace sp::sysobj
