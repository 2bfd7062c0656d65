// Alarm collection for the error analysis: the dump of the selected module
// with all flags (consuming them). Returns 0 whatever the dump gave.

#include "hap/aoc/aoc_frame.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0, false);
    f.ownUnits();
    if (f.checkModes(mode, {"READ"}) < 0)
        return -1;
    unsigned int p[8] = {para[0], 0};
    f.exec(__LINE__, f.own, "AOC_R_CMUC_DUMP", "READ", p, data);
    return 0;
}

} // namespace

AOC_ENTRY(AOC_I_CMUC_ALARM_COLLECT)
{
    return aoc::guard(info, "AOC_I_CMUC_ALARM_COLLECT", body, mode, para, data);
}
