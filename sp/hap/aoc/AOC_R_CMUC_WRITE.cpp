// Writes one register of the first selected module (low byte of DATA[0]).

#include "hap/aoc/aoc_window.h"

namespace {
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return aoc::window(info, __FILE__, true, mode, para, data);
}
} // namespace

AOC_ENTRY(AOC_R_CMUC_WRITE)
{
    return aoc::guard(info, "AOC_R_CMUC_WRITE", body, mode, para, data);
}
