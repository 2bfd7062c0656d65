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
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
}

ResourceManager::~ResourceManager()
{
    clear();
    pthread_mutex_destroy(&mutex_);
}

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
    Hold h(mutex_);
    auto it = ownerCache_.find(componentId);
    if (it == ownerCache_.end()) {
        Component* c = Component::getComponent(componentId);
        TreePath path;
        if (c)
            c->getTreePath(path);
        std::map<int, int> entry;
        getRedirection(path.toString(), entry);
        it = ownerCache_.emplace(componentId, std::move(entry)).first;
    }
    auto m = it->second.find(resourceId);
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
    r.depth = static_cast<int>(std::count(path.begin(), path.end(), '/'));
    r.map[from] = to;
    redirections_.push_back(std::move(r));
    std::sort(redirections_.begin(), redirections_.end(), path_descend);
}

bool ResourceManager::pathWithin(const std::string& owner, const std::string& path)
{
    if (path.compare(0, owner.size(), owner) != 0)
        return false;
    // "/SYSTEM#0/NODE#1" owns "/SYSTEM#0/NODE#1" and "/SYSTEM#0/NODE#1/CPU#0",
    // never "/SYSTEM#0/NODE#10".
    return path.size() == owner.size() || owner.empty() || owner.back() == '/' || path[owner.size()] == '/';
}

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

void ResourceManager::lock()
{
    if (depth_.up() != 1)
        return;
    pthread_mutex_lock(&mutex_);
    try {
        for (auto& kv : resources_)
            kv.second.second->lock();
    } catch (...) {
        pthread_mutex_unlock(&mutex_);
        depth_.down();
        throw;
    }
    // Keep the mutex: the whole set belongs to this thread until unlock().
}

void ResourceManager::unlock()
{
    if (depth_.count() == 1) {
        for (auto it = resources_.rbegin(); it != resources_.rend(); ++it) {
            try {
                it->second.second->unlock();
            } catch (...) {
            }
        }
        pthread_mutex_unlock(&mutex_);
    }
    depth_.down();
}

void ResourceManager::evaluateOwners()
{
    Hold h(mutex_);
    for (auto& r : redirections_) {
        r.enabled = false;
        TreePath path(r.path);
        Component* c = path.getPathCount() > 0 ? path.getComponent() : nullptr;
        if (c && c->getType() != 0)
            r.enabled = true;
    }
}

void ResourceManager::update()
{
    Hold h(mutex_);
    ownerCache_.clear();
    evaluateOwners();
}

void ResourceManager::update(void* /*source*/, int event)
{
    if (event == 0)
        update();
}

void ResourceManager::clear()
{
    Hold h(mutex_);
    ownerCache_.clear();
    redirections_.clear();
    resources_.clear();
}

} // namespace sp::sysobj
