#include "modelsysobj/NumberComponent.h"

#include "objtree/Component.h"
#include "objtree/NameResolver.h"

#include <cerrno>
#include <cstdlib>

namespace {

// A decimal attribute; false for text that is no number.
bool decimal(const std::string& text, int& out)
{
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0' || v < -1 || v > 0x7FFFFFFF)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

int NumberComponent::setAttribute(sp::sysobj::NameResolver* r, const std::vector<std::string>& a)
{
    if (a.size() < 4 || !r)
        return 0;
    int owner = -1;
    if (!decimal(a[1], owner))
        return 0;
    std::vector<int> numbers;
    for (size_t i = 3; i < a.size(); ++i) {
        int n = 0;
        // A blank trailing cell ends the list; anything else must be a
        // unit number.
        if (a[i].empty())
            break;
        if (!decimal(a[i], n) || n < 0)
            return 0;
        numbers.push_back(n);
    }
    ownerType_ = r->getComponentType(a[0]);
    ownerNumber_ = owner;
    childType_ = r->getComponentType(a[2]);
    numbers_ = std::move(numbers);
    return static_cast<int>(3 + numbers_.size());
}

void NumberComponent::execute(sp::sysobj::Component* c, int, const void*, unsigned, void*, unsigned)
{
    using sp::sysobj::Component;
    if (!c || ownerType_ < 1 || childType_ < 1 || numbers_.empty())
        return;
    std::vector<Component*> owners;
    if (ownerNumber_ == -1) {
        c->getComponent(ownerType_, owners);
    } else if (Component* o = c->getComponent(ownerType_, ownerNumber_)) {
        owners.push_back(o);
    }
    for (Component* o : owners) {
        std::vector<Component*> all;
        o->getComponent(childType_, all);
        size_t k = 0;
        for (Component* child : all) {
            // Only the owner's own sub-units: shared ones keep the number
            // their own owner gave them.
            if (k >= numbers_.size())
                break;
            if (child->getParent() != o)
                continue;
            child->setNo(numbers_[k++]);
        }
    }
}
