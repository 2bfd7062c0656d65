// Reads one register of the first selected module.

#include "hap/aoc/aoc_window.h"

namespace {
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return aoc::window(info, __FILE__, false, mode, para, data);
}
} // namespace

AOC_ENTRY(AOC_R_CMUC_READ)
{
    return aoc::guard(info, "AOC_R_CMUC_READ", body, mode, para, data);
}
