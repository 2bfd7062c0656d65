// Tree structure operations of the component handle: building a unit's
// subtree from its class, changing the shape, and the lookups.

#include <set>
#include <vector>

#include "objtree/Component.h"
#include "objtree/ComponentClass.h"
#include "objtree/SysobjException.h"
#include "objtree/TreeConfig.h"
#include "objtree/TreePath.h"
#include "objtree/TreeTrace.h"

namespace sp::sysobj {

namespace {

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

// Process-local write lock and inter-process section for one change; the
// section is left (and the change saved) by commit(), whose failure reaches
// the caller.
class Change {
public:
    Change() : c_(Component::config)
    {
        if (!c_)
            throwSysobj("Component", "change", __LINE__, "tree is not set up.");
        c_->writeLock();
        try {
            c_->lock();
        } catch (...) {
            c_->writeUnlock();
            throw;
        }
        inSection_ = true;
    }
    void commit()
    {
        inSection_ = false;
        c_->unlock();
    }
    ~Change()
    {
        if (inSection_) {
            try {
                c_->unlock();
            } catch (...) {
                trace::error(0x20125, 0, 0);
            }
        }
        c_->writeUnlock();
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

private:
    TreeConfig* c_;
    bool inSection_ = false;
};

} // namespace

// ---------------------------------------------------------------------------
// changes

int Component::setUp(int type, int number)
{
    if (!config)
        throwSysobj("Component", "setUp", __LINE__, "tree is not set up.");
    revision_ = config->setNodeInfo(id_, type, number + BASE_COMPO_NUMBER);
    return revision_;
}

void Component::configure(int type, int number)
{
    setUp(type, number);
    ComponentClass* cls = ComponentClass::get(type);
    if (!cls) {
        trace::error(0x2011b, id_, type);
        return;
    }
    std::vector<int> types;
    cls->getComponentTypes(types);
    for (int childType : types) {
        const int count = cls->getComponentCount(childType);
        for (int i = 0; i < count; ++i) {
            Component* child = getComponent();
            config->add(id_, child->id_, 0);
            child->configure(childType, i);
        }
    }
}

void Component::setType(int type)
{
    Change change;
    clear();
    int next = 0;
    const int parent = config->getSrc(id_);
    if (parent >= 0) {
        std::vector<int> siblings;
        config->get(parent, siblings, 0);
        for (int s : siblings)
            if (config->getNodeType(s) == type)
                next = config->getNodeNumber(s) + 1;
    }
    configure(type, next);
    change.commit();
}

void Component::setNo(int number)
{
    Change change;
    setUp(config->getNodeType(id_), number);
    change.commit();
}

void Component::createComponent(int type)
{
    Change change;
    Component* child = getComponent();
    config->add(id_, child->id_, 0);
    child->setType(type);
    trace::info8(0x2010d, id_, child->id_, type);
    change.commit();
}

void Component::clear()
{
    if (!config)
        return;
    std::vector<int> children;
    config->get(id_, children, 0);
    for (int id : children) {
        Component* c = getComponent(id);
        c->clear();
        c->setUp(0, -1);
    }
    clearProperties();
    config->removeAll(id_);
}

void Component::deleteComponent()
{
    Change change;
    const int parent = config->getSrc(id_);
    if (parent >= 0)
        config->remove(parent, id_, 0);
    clear();
    setUp(0, -1);
    trace::info(0x2010e, id_, 0);
    change.commit();
}

void Component::addComponent(Component* child)
{
    if (!child)
        return;
    Change change;
    const int childType = config->getNodeType(child->id_);
    std::vector<int> own;
    config->get(id_, own, 0);
    for (int o : own) {
        if (config->getNodeType(o) == childType) {
            trace::error(0x20115, id_, child->id_);
            change.commit();
            return;
        }
    }
    config->add(id_, child->id_, 1);
    trace::info(0x20116, id_, child->id_);
    change.commit();
}

void Component::addComponent(const std::vector<Component*>& children)
{
    Change change;
    std::vector<int> own;
    config->get(id_, own, 0);
    std::set<int> ownTypes;
    for (int o : own)
        ownTypes.insert(config->getNodeType(o));
    std::vector<int> kept;
    for (Component* c : children) {
        if (!c)
            continue;
        if (ownTypes.count(config->getNodeType(c->id_))) {
            trace::error(0x20118, id_, c->id_);
            continue;
        }
        kept.push_back(c->id_);
        trace::info(0x20117, id_, c->id_);
    }
    if (!kept.empty())
        config->add(id_, kept, 1);
    change.commit();
}

void Component::removeComponent(Component* child)
{
    if (!child)
        return;
    Change change;
    config->remove(id_, child->id_, 1);
    trace::info(0x20119, id_, child->id_);
    change.commit();
}

// ---------------------------------------------------------------------------
// lookups

Component* Component::getComponent(int type, int number)
{
    guardedRefresh(1);
    if (!config)
        return nullptr;
    int found = -1;
    {
        LocalRead lr;
        std::vector<int> own;
        config->get(id_, own, 0);
        for (int o : own) {
            if (config->getNodeType(o) == type && config->getNodeNumber(o) == number) {
                found = o;
                break;
            }
        }
        if (found < 0) {
            std::vector<int> added;
            config->get(id_, added, 1);
            int n = 0;
            for (int a : added) {
                if (config->getNodeType(a) != type)
                    continue;
                if (n == number) {
                    found = a;
                    break;
                }
                ++n;
            }
        }
    }
    return found >= 0 ? getComponent(found) : nullptr;
}

void Component::getComponent(std::vector<Component*>& out, bool ownOnly)
{
    guardedRefresh(1);
    if (!config)
        return;
    std::vector<int> ids;
    {
        LocalRead lr;
        config->get(id_, ids, 0);
        if (!ownOnly)
            config->get(id_, ids, 1);
    }
    getComponent(ids, out);
}

void Component::getComponent(int type, std::vector<Component*>& out)
{
    guardedRefresh(1);
    if (!config || type < 1)
        return;
    std::vector<int> ids;
    {
        LocalRead lr;
        std::vector<int> all;
        config->get(id_, all, 0);
        config->get(id_, all, 1);
        for (int id : all)
            if (config->getNodeType(id) == type)
                ids.push_back(id);
    }
    getComponent(ids, out);
}

Component* Component::getParent()
{
    guardedRefresh(1);
    if (!config)
        return nullptr;
    int parent;
    {
        LocalRead lr;
        parent = config->getSrc(id_);
    }
    return parent >= 0 ? getComponent(parent) : nullptr;
}

void Component::getParents(std::vector<Component*>& out)
{
    guardedRefresh(1);
    if (!config)
        return;
    std::vector<int> ids;
    {
        LocalRead lr;
        config->getSrcs(id_, ids);
    }
    getComponent(ids, out);
}

void Component::getParents(int type, std::vector<Component*>& out)
{
    guardedRefresh(1);
    if (!config)
        return;
    std::vector<int> ids;
    {
        LocalRead lr;
        std::vector<int> all;
        config->getSrcs(id_, all);
        for (int id : all)
            if (config->getNodeType(id) == type)
                ids.push_back(id);
    }
    getComponent(ids, out);
}

void Component::getFeatured(int feature, std::vector<Component*>& out)
{
    guardedRefresh(1);
    if (!config)
        return;
    std::vector<int> ids;
    {
        LocalRead lr;
        std::vector<int> all;
        config->get(id_, all, 0);
        config->get(id_, all, 1);
        for (int id : all) {
            ComponentClass* cls = ComponentClass::get(config->getNodeType(id));
            if (cls && cls->hasFeature(feature))
                ids.push_back(id);
        }
    }
    getComponent(ids, out);
}

namespace {

// The units a search has reached. Identifiers are small and dense, so a
// bitmap serves; one far outside the tree's range goes to a set.
class VisitedIds {
public:
    explicit VisitedIds(int nodes) : bits_(size_t(nodes > 0 ? nodes : 0) + 64, false) {}
    // Whether `id` is new (and marks it).
    bool insert(int id)
    {
        if (id >= 0 && size_t(id) < kBitmapLimit) {
            if (size_t(id) >= bits_.size())
                bits_.resize(size_t(id) * 2 + 1, false);
            if (bits_[size_t(id)])
                return false;
            bits_[size_t(id)] = true;
            return true;
        }
        return others_.insert(id).second;
    }

private:
    static constexpr size_t kBitmapLimit = size_t(1) << 22;
    std::vector<bool> bits_;
    std::set<int> others_;
};

// Depth-first search below a unit, in pre-order: a unit, then the units of
// its association 0 and then of association 1, each in its order, each
// searched whole before the next; a unit reached along several paths is
// looked at once, where the search first reaches it. byType: stop below a
// match; otherwise go on below.
void searchBelow(int start, bool testStart, bool byType, int wanted, std::vector<int>& out)
{
    TreeConfig* config = Component::config;
    VisitedIds visited(config->getNodeCount());
    std::vector<int> stack{start};
    std::vector<int> children;
    bool first = true;
    while (!stack.empty()) {
        const int id = stack.back();
        stack.pop_back();
        if (!visited.insert(id))
            continue;
        const bool test = first ? testStart : true;
        first = false;
        if (test) {
            if (byType) {
                if (config->getNodeType(id) == wanted) {
                    out.push_back(id);
                    continue;
                }
            } else {
                ComponentClass* cls = ComponentClass::get(config->getNodeType(id));
                if (cls && cls->hasFeature(wanted))
                    out.push_back(id);
            }
        }
        children.clear();
        config->get(id, children, 0);
        config->get(id, children, 1);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

} // namespace

void Component::findComponent(int type, std::vector<Component*>& out, bool includeSelf)
{
    guardedRefresh(1);
    if (!config || type < 1)
        return;
    std::vector<int> ids;
    {
        LocalRead lr;
        searchBelow(id_, includeSelf, true, type, ids);
    }
    getComponent(ids, out);
}

void Component::findFeatured(int feature, std::vector<Component*>& out, bool includeSelf)
{
    guardedRefresh(1);
    if (!config)
        return;
    std::vector<int> ids;
    {
        LocalRead lr;
        searchBelow(id_, includeSelf, false, feature, ids);
    }
    getComponent(ids, out);
}

bool Component::contains(Component* other)
{
    guardedRefresh(1);
    if (!config || !other)
        return false;
    LocalRead lr;
    std::vector<int> all;
    config->get(id_, all, 0);
    config->get(id_, all, 1);
    for (int id : all)
        if (id == other->id_)
            return true;
    return false;
}

void Component::getTreePath(TreePath& path)
{
    if (id_ < 0 || !config)
        return;
    std::vector<int> chain;
    {
        LocalRead lr;
        int cur = id_;
        // The own-parent links form a tree; the bound only guards against a
        // damaged table.
        while (cur >= 0 && chain.size() <= size_t(nMax)) {
            chain.push_back(cur);
            cur = config->getSrc(cur);
        }
    }
    for (size_t i = chain.size(); i-- > 0;)
        path.add(getComponent(chain[i]));
}

} // namespace sp::sysobj
