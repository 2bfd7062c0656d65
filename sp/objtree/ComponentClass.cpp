#include "objtree/ComponentClass.h"

#include "objtree/Action.h"
#include "objtree/Component.h"
#include "objtree/PropertyLocator.h"

#include <algorithm>
#include <climits>
#include <set>
#include <string>

namespace sp::sysobj {

ComponentClass* ComponentClass::root = nullptr;

ComponentClass::ComponentClass(int type) : type_(type), features_{type} {}

ComponentClass::~ComponentClass()
{
    delete locator_;
}

void ComponentClass::add(ComponentClass* c)
{
    if (!c)
        return;
    c->next_ = root;
    root = c;
}

ComponentClass* ComponentClass::get(int type)
{
    for (ComponentClass* c = root; c; c = c->next_)
        if (c->type_ == type)
            return c;
    return nullptr;
}

int ComponentClass::getMaxComponentCount()
{
    int max = 0;
    for (ComponentClass* c = root; c; c = c->next_)
        max = std::max(max, c->getComponentCount());
    return max;
}

void ComponentClass::deleteAll()
{
    ComponentClass* c = root;
    root = nullptr;
    std::set<Action*> actions;
    while (c) {
        ComponentClass* next = c->next_;
        for (auto& kv : c->actions_)
            if (kv.second)
                actions.insert(kv.second);
        c->actions_.clear();
        delete c;
        c = next;
    }
    // An action may be shared by several classes: delete each once. The
    // null action is the process's singleton and stays.
    NullAction* null = NullAction::getInstance();
    for (Action* a : actions)
        if (a != null)
            delete a;
}

bool ComponentClass::hasFeature(int feature) const
{
    return std::find(features_.begin(), features_.end(), feature) != features_.end();
}

void ComponentClass::addFeature(int feature)
{
    if (!hasFeature(feature))
        features_.push_back(feature);
}

void ComponentClass::addAction(int id, Action* action)
{
    actions_[id] = action;
}

Action* ComponentClass::getAction(int id) const
{
    auto it = actions_.find(id);
    if (it == actions_.end() || !it->second)
        return NullAction::getInstance();
    return it->second;
}

void ComponentClass::getActionIds(std::vector<int>& ids) const
{
    for (const auto& kv : actions_)
        ids.push_back(kv.first);
    std::sort(ids.begin(), ids.end());
}

void ComponentClass::addComponentCount(int childType, int count)
{
    childCounts_[childType] = count;
}

int ComponentClass::getComponentCount(int childType) const
{
    auto it = childCounts_.find(childType);
    return it == childCounts_.end() ? 0 : it->second;
}

void ComponentClass::getComponentTypes(std::vector<int>& types) const
{
    for (const auto& kv : childCounts_)
        types.push_back(kv.first);
}

int ComponentClass::getComponentCount() const
{
    // Saturates at INT_MAX: a specification whose tree would be larger is
    // refused by the builder against sysobj.compo.max, never wrapped round.
    // (A class that contains itself is refused before anyone counts.)
    long long n = 1;
    for (const auto& kv : childCounts_) {
        const ComponentClass* child = get(kv.first);
        if (child && kv.second > 0) {
            n += static_cast<long long>(kv.second) * child->getComponentCount();
            if (n > INT_MAX)
                return INT_MAX;
        }
    }
    return static_cast<int>(n);
}

void ComponentClass::setPropertyLocator(PropertyLocator* locator)
{
    if (locator_ != locator)
        delete locator_;
    locator_ = locator;
}

std::string ComponentClass::toString() const
{
    return std::string();
}

void AbstractVisitor::visit(Component* c)
{
    if (!doTopDown(c))
        return;
    std::vector<Component*> children;
    c->getComponent(children, ownOnly_);
    for (Component* child : children)
        child->accept(this);
    doBottomUp(c);
}

} // namespace sp::sysobj
