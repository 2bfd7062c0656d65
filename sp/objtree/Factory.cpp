#include "objtree/Factory.h"

#include "objtree/Action.h"
#include "objtree/BMCRelationalDB.h"
#include "objtree/Builder.h"
#include "objtree/NameResolver.h"
#include "objtree/PropertyLocator.h"
#include "objtree/SemLockProvider.h"
#include "objtree/Specification.h"
#include "objtree/SysobjException.h"
#include "objtree/TreePathLockProvider.h"
#include "objtree/TreeTrace.h"

namespace sp::sysobj {

Factory::~Factory() = default;

namespace {
// Each object leaves as a pointer to the base its caller casts it to.
template <class Base>
void* as(Base* p)
{
    return static_cast<void*>(p);
}
} // namespace

void* Factory::createInstance(const std::string& name)
{
    if (name == "ActionList")
        return as<Action>(new ActionList);
    if (name == "AddComponent")
        return as<Action>(new AddComponent);
    if (name == "ShareComponent")
        return as<Action>(new ShareComponent);
    if (name == "ControlTarget")
        return as<Action>(new ControlTarget);
    if (name == "ControlComponents")
        return as<Action>(new ControlComponents);
    if (name == "ControlOnComponents")
        return as<Action>(new ControlOnComponents);
    if (name == "ControlSubset")
        return as<Action>(new ControlSubset);
    if (name == "Sleep")
        return as<Action>(new Sleep);
    if (name == "PrintMessage")
        return as<Action>(new PrintMessage);
    if (name == "TreePathLockProvider")
        return as<ComponentLockProvider>(new TreePathLockProvider);
    if (name == "SemLockProvider")
        return as<ComponentLockProvider>(new SemLockProvider);
    if (name == "BMCRelationalDB")
        return as<Resource>(new BMCRelationalDB);
    if (name == "PropertyLocator")
        return as<PropertyLocator>(new PropertyLocator);
    if (name == "NameResolver")
        return as<NameResolver>(new NameResolver);
    if (name == "Specification")
        return as<Specification>(new Specification);
    if (name == "Initializer")
        return as<Initializer>(new Initializer);
    trace::text(SP_TRACE_LEVEL_DEBUG2, 0x10001, name);
    throwSysobj("Factory", "createInstance", 141, "invalid args");
}

} // namespace sp::sysobj
