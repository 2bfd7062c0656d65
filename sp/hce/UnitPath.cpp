#include "hce/UnitPath.h"

#include <cstdio>
#include <exception>

#ifdef SP_HCE_WITH_OBJTREE
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#endif

namespace sp::hce::hce {

std::string unitPathText(sp::sysobj::Component* unit)
{
    if (!unit)
        return "(null)";
#ifdef SP_HCE_WITH_OBJTREE
    try {
        sp::sysobj::TreePath path;
        unit->getTreePath(path);
        return path.toString();
    } catch (const std::exception&) {
        return "(unavailable)";
    }
#else
    char buf[32];
    std::snprintf(buf, sizeof buf, "(unit %p)", static_cast<void*>(unit));
    return buf;
#endif
}

} // namespace sp::hce::hce
