#include "objtree/ComponentAccessor.h"

#include <algorithm>
#include <stdexcept>

#include "objtree/Component.h"
#include "objtree/SysobjException.h"
#include "objtree/TreeTrace.h"

namespace sp::sysobj {

ComponentAccessor::LocalTreePath::~LocalTreePath() = default;

void ComponentAccessor::LocalTreePath::add(Component* c)
{
    TreePath::add(c);
    entries_.emplace_back(c, c->getCurrentRevision());
}

void ComponentAccessor::LocalTreePath::clear()
{
    TreePath::clear();
    entries_.clear();
}

ComponentAccessor ComponentAccessor::LocalTreePath::at(size_t i) const
{
    const auto& e = entries_.at(i);
    return ComponentAccessor(e.first, e.second);
}

ComponentAccessor::ComponentAccessor() : available_(false), component_(nullptr), revision_(-1) {}

ComponentAccessor::ComponentAccessor(Component* c) : ComponentAccessor()
{
    if (!c) {
        trace::error(0x20500, 0, 0);
        return;
    }
    take(c);
}

ComponentAccessor::ComponentAccessor(Component* c, int revision) : ComponentAccessor()
{
    component_ = c;
    if (!c)
        return;
    const int current = c->getCurrentRevision();
    if (current == revision) {
        take(c);
    } else {
        trace::words(SP_TRACE_LEVEL_ERROR, 0x2051e, trace::pid(), trace::tid(), c->getComponentId(), revision,
                     current, 0, 0, 0);
    }
}

ComponentAccessor::ComponentAccessor(int id, int revision) : ComponentAccessor()
{
    Component* c = nullptr;
    try {
        c = Component::getComponent(id);
    } catch (const SysobjException&) {
        trace::error(0x20501, id, 0);
        return;
    }
    component_ = c;
    const int current = c->getCurrentRevision();
    if (current == revision)
        take(c);
    else
        trace::words(SP_TRACE_LEVEL_ERROR, 0x20502, trace::pid(), trace::tid(), id, revision, current, 0, 0, 0);
}

void ComponentAccessor::take(Component* c)
{
    component_ = c;
    revision_ = c->getCurrentRevision();
    path_.clear();
    c->getTreePath(path_);
    available_ = true;
}

int ComponentAccessor::getComponentId() const
{
    return component_ ? component_->getComponentId() : -1;
}

int ComponentAccessor::evaluate()
{
    if (!available_ || !component_) {
        trace::debug(0x20503, getComponentId(), revision_);
        throwUnavailable("ComponentAccessor", "evaluate", __LINE__, "unavailable accessor.");
    }
    const int current = component_->getRevision();
    if (current != revision_) {
        trace::words(SP_TRACE_LEVEL_ERROR, 0x20504, trace::pid(), trace::tid(), getComponentId(), revision_,
                     current, 0, 0, 0);
        throwUnavailable("ComponentAccessor", "evaluate", __LINE__, "revision mismatched.");
    }
    return revision_;
}

bool ComponentAccessor::isAvailable()
{
    if (!available_)
        return false;
    try {
        evaluate();
        return true;
    } catch (const UnavailableComponentException&) {
        available_ = false;
        return false;
    }
}

bool ComponentAccessor::operator==(const ComponentAccessor& other) const
{
    return available_ == other.available_ && component_ == other.component_ && revision_ == other.revision_;
}

ComponentAccessor ComponentAccessor::getEnableComponent()
{
    for (size_t i = path_.entryCount(); i-- > 0;) {
        ComponentAccessor a = path_.at(i);
        if (a.isAvailable())
            return a;
    }
    trace::info(0x2051f, 0, 0);
    return ComponentAccessor();
}

template <class F>
auto ComponentAccessor::guarded(unsigned long event, int a, int b, F op) -> decltype(op())
{
    try {
        evaluate();
        return op();
    } catch (const UnavailableComponentException& e) {
        trace::words(SP_TRACE_LEVEL_ERROR, event, trace::pid(), trace::tid(), a, b, getComponentId(), revision_, 0,
                     0);
        available_ = false;
        throw UnavailableComponentException(e);
    }
}

void ComponentAccessor::setupAccessor(const std::vector<Component*>& list, std::vector<ComponentAccessor>& out)
{
    for (Component* c : list)
        out.emplace_back(c);
}

void ComponentAccessor::setType(int type)
{
    guarded(0x20505, type, 0, [&] {
        component_->setType(type);
        take(component_);
    });
}

int ComponentAccessor::getType()
{
    return guarded(0x20506, 0, 0, [&] { return component_->getType(); });
}

void ComponentAccessor::setNumber(int no)
{
    guarded(0x20507, no, 0, [&] {
        component_->setNo(no);
        take(component_);
    });
}

int ComponentAccessor::getNumber()
{
    return guarded(0x20508, 0, 0, [&] { return component_->getNo(); });
}

int ComponentAccessor::getProperty(int key, void* buf, unsigned len)
{
    return guarded(0x20509, key, int(len), [&] { return int(component_->getProperty(key, buf, len)); });
}

int ComponentAccessor::setProperty(int key, const void* buf, unsigned len)
{
    return guarded(0x2050a, key, int(len), [&] { return int(component_->setProperty(key, buf, len)); });
}

void ComponentAccessor::getPropertyKeys(std::vector<int>& keys)
{
    guarded(0x2050b, 0, 0, [&] { component_->getPropertyKeys(keys); });
}

int ComponentAccessor::getPropertySize(int key)
{
    return guarded(0x2050c, key, 0, [&] { return int(component_->getPropertySize(key)); });
}

int ComponentAccessor::createComponent(int type)
{
    return guarded(0x2050d, type, 0, [&] {
        component_->createComponent(type);
        return 0;
    });
}

int ComponentAccessor::deleteComponent()
{
    int r = guarded(0x2050e, 0, 0, [&] {
        component_->deleteComponent();
        return 0;
    });
    available_ = false;
    return r;
}

bool ComponentAccessor::contains(ComponentAccessor* other)
{
    return guarded(0x2050f, 0, 0,
                   [&] { return other && other->component_ ? component_->contains(other->component_) : false; });
}

void ComponentAccessor::getComponent(std::vector<ComponentAccessor>& out, bool ownOnly)
{
    guarded(0x20510, ownOnly ? 1 : 0, 0, [&] {
        std::vector<Component*> list;
        component_->getComponent(list, ownOnly);
        setupAccessor(list, out);
    });
}

void ComponentAccessor::getComponent(int type, std::vector<ComponentAccessor>& out)
{
    guarded(0x20511, type, 0, [&] {
        std::vector<Component*> list;
        component_->getComponent(type, list);
        setupAccessor(list, out);
    });
}

ComponentAccessor ComponentAccessor::getComponent(int type, int no)
{
    return guarded(0x20512, type, no, [&] { return ComponentAccessor(component_->getComponent(type, no)); });
}

void ComponentAccessor::getFeatured(int feature, std::vector<ComponentAccessor>& out)
{
    guarded(0x20513, feature, 0, [&] {
        std::vector<Component*> list;
        component_->getFeatured(feature, list);
        setupAccessor(list, out);
    });
}

void ComponentAccessor::findComponent(int type, std::vector<ComponentAccessor>& out, bool includeSelf)
{
    guarded(0x20514, type, includeSelf ? 1 : 0, [&] {
        std::vector<Component*> list;
        component_->findComponent(type, list, includeSelf);
        setupAccessor(list, out);
    });
}

void ComponentAccessor::findFeatured(int feature, std::vector<ComponentAccessor>& out, bool includeSelf)
{
    guarded(0x20515, feature, includeSelf ? 1 : 0, [&] {
        std::vector<Component*> list;
        component_->findFeatured(feature, list, includeSelf);
        setupAccessor(list, out);
    });
}

ComponentAccessor ComponentAccessor::getParent()
{
    return guarded(0x20516, 0, 0, [&] { return ComponentAccessor(component_->getParent()); });
}

void ComponentAccessor::getParents(std::vector<ComponentAccessor>& out)
{
    guarded(0x20517, 0, 0, [&] {
        std::vector<Component*> list;
        component_->getParents(list);
        setupAccessor(list, out);
    });
}

void ComponentAccessor::getParents(int type, std::vector<ComponentAccessor>& out)
{
    guarded(0x20518, type, 0, [&] {
        std::vector<Component*> list;
        component_->getParents(type, list);
        setupAccessor(list, out);
    });
}

void ComponentAccessor::getTreePath(TreePath& path)
{
    guarded(0x20519, 0, 0, [&] { component_->getTreePath(path); });
}

int ComponentAccessor::doAction(int id, const void* in, unsigned inlen, void* out, unsigned outlen)
{
    return guarded(0x2051a, id, 0, [&] {
        component_->doAction(id, in, inlen, out, outlen);
        return 0;
    });
}

bool ComponentAccessor::hasAction(int id)
{
    return guarded(0x2051b, id, 0, [&] {
        std::vector<int> ids;
        component_->getActionIds(ids);
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    });
}

void ComponentAccessor::getActionIds(std::vector<int>& ids)
{
    guarded(0x2051c, 0, 0, [&] { component_->getActionIds(ids); });
}

} // namespace sp::sysobj
