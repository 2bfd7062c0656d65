#pragma once
// One table in progress on an execution context. The context's table stack
// owns these records; because a table run keeps its position here and not
// on the thread's stack, a run interrupted by a WAIT request resumes when
// the caller calls again with the same context.

#include <string>
#include <vector>

namespace sp::sysobj {
class Component;
}

namespace sp::hce::hce {

class TblCtlInfo {
public:
    TblCtlInfo(const std::string& name, const std::vector<sp::sysobj::Component*>& units);
    virtual ~TblCtlInfo();

    std::string tableName;
    std::vector<sp::sysobj::Component*> units;
    int nextIndex = 0;           // command to run next (0 = START)
    std::string subTableName;    // table that a TABLE row asked to call
    bool errEnd = false;         // this table ended with an error
};

} // namespace sp::hce::hce
