#pragma once
// The process's registry of resources: names and dense ids from 0, owning
// the resources, locking them together, and applying redirections ("within
// the subtree at this path, resource A stands for resource B").
//
// Lock order of the component tree within a process, outermost first:
//   1. a unit's lock (the lock provider),
//   2. the tree configuration's process-local lock and inter-process section
//      (TreeConfig), then the component list's lock (Component),
//   3. the resources' own locks (Resource::lock, ResourceManager::lock),
//   4. this registry's mutex: innermost. It guards the registry's maps only;
//      no code holds it while it enters the tree (Component, TreePath,
//      TreeConfig) or takes a resource's lock. The tree calls in here under
//      its own locks (listener updates, clear at deleteAll), never the
//      other way round.

#include "objtree/Counter.h"
#include "objtree/EventListener.h"

#include <pthread.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sp::sysobj {

class Resource;

class ResourceManager : public EventListener {
public:
    struct Redirection {
        bool enabled = true;
        std::string path;
        int depth = 0;  // number of '/' in path
        std::map<int, int> map;
    };

    static ResourceManager& getInstance();

    ~ResourceManager() override;
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    int addResource(const std::string& name, Resource* r);
    int getResourceId(const std::string& name);
    std::string getResourceName(int id);
    std::string getResourceName(Resource* r);
    Resource* getResource(int id);
    // resourceId as redirected for the component (cached per component).
    Resource* getResource(int componentId, int resourceId);
    // resourceId as redirected for a tree path text (not cached).
    Resource* getResource(const std::string& path, int resourceId);

    void addRedirection(const std::string& path, int from, int to);
    void getRedirection(const std::string& path, std::map<int, int>& out);
    const std::vector<Redirection>& redirections() const { return redirections_; }

    // Takes every resource's own lock for the calling thread (re-entrant);
    // the registry's mutex is not kept meanwhile.
    void lock();
    void unlock();

    void evaluateOwners();
    void update();
    void update(void* source, int event) override;
    void clear();

    static bool path_descend(const Redirection& a, const Redirection& b);
    // True when `path` lies within the subtree at `owner`: `owner` is a
    // prefix of `path` that ends at a level boundary.
    static bool pathWithin(const std::string& owner, const std::string& path);

private:
    ResourceManager();
    class Hold;

    pthread_mutex_t mutex_;
    std::map<int, std::pair<std::string, std::unique_ptr<Resource>>> resources_;
    std::vector<Redirection> redirections_;
    std::map<int, std::map<int, int>> ownerCache_;
    Counter depth_;
};

} // namespace sp::sysobj
