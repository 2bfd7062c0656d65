#pragma once
// What the sources of the registration library share: the library's trace
// object, the instance check and the removal of a folder with its contents.

#include "log/eventlog/SplogTrace.h"
#include "objtree/Component.h"

#include <string>

namespace sp::splogipmi::detail {

inline SplogTrace& tr()
{
    return SplogTrace::getSplogTrace();
}

// BMC instances 1 to 17 (16 nodes and the chassis).
inline bool validInst(int inst)
{
    return inst >= 1 && inst <= 17;
}

// The root of the component tree, or null when this process has built no
// tree (no handle is made then: nothing could be read through it).
inline sp::sysobj::Component* treeRoot()
{
    return sp::sysobj::Component::getTreeConfig() ? sp::sysobj::Component::getRoot() : nullptr;
}

// Removes a file or a folder with everything in it (a system path); true
// when it is gone.
bool removeTree(const std::string& systemPath);

} // namespace sp::splogipmi::detail
