#include "hce/UnitPath.h"

#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "sptrace/sptrace.h"

#include <exception>
#include <mutex>
#include <unordered_map>

namespace sp::hce::hce {

namespace {

// Path texts of units as made under one stamp of this process's copy of
// the tree (Component::getTreeStamp): an outermost HAP traces the path of each of its units, and
// the path of a unit changes only with the tree (the node's own revision
// is kept with its text as well).
struct PathTexts {
    std::mutex mutex;
    uint64_t stamp = 0; // Component::getTreeStamp() of the texts
    std::unordered_map<int, std::pair<int, std::string>> byId; // node revision, text
};

PathTexts& pathTexts()
{
    // Never destroyed: HAPs may still run while the process exits.
    static PathTexts* texts = new PathTexts;
    return *texts;
}

} // namespace

std::string unitPathText(sp::sysobj::Component* unit)
{
    if (!unit)
        return "(null)";
    try {
        const uint64_t stamp = sp::sysobj::Component::getTreeStamp();
        const int id = unit->getComponentId();
        const int nodeRevision = unit->getCurrentRevision();
        PathTexts& texts = pathTexts();
        {
            std::lock_guard<std::mutex> g(texts.mutex);
            if (texts.stamp != stamp) {
                texts.byId.clear();
                texts.stamp = stamp;
            }
            auto it = texts.byId.find(id);
            if (it != texts.byId.end() && it->second.first == nodeRevision)
                return it->second.second;
        }
        sp::sysobj::TreePath path;
        unit->getTreePath(path);
        std::string text = path.toString();
        std::lock_guard<std::mutex> g(texts.mutex);
        if (stamp != 0 && texts.stamp == stamp)
            texts.byId[id] = {nodeRevision, text};
        return text;
    } catch (const std::exception&) {
        return "(unavailable)";
    }
}

bool traceKeeps(unsigned level)
{
    return level >= sp_trace_get_level();
}

} // namespace sp::hce::hce
