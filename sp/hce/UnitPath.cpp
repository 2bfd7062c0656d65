#include "hce/UnitPath.h"

#include "objtree/Component.h"
#include "objtree/TreePath.h"

#include <exception>

namespace sp::hce::hce {

std::string unitPathText(sp::sysobj::Component* unit)
{
    if (!unit)
        return "(null)";
    try {
        sp::sysobj::TreePath path;
        unit->getTreePath(path);
        return path.toString();
    } catch (const std::exception&) {
        return "(unavailable)";
    }
}

} // namespace sp::hce::hce
