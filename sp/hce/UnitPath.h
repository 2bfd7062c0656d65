#pragma once
// Tree path text of a unit for trace records ("/SYSTEM#0/NODE#3").

#include <string>

namespace sp::sysobj {
class Component;
}

namespace sp::hce::hce {

// The unit's tree path text; "(null)" for a null unit.
std::string unitPathText(sp::sysobj::Component* unit);

// Whether the trace keeps records of `level` (SP_TRACE_LEVEL_*): a record's
// text is made only then.
bool traceKeeps(unsigned level);

} // namespace sp::hce::hce
