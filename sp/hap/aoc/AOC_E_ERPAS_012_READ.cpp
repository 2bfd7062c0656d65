// AOC_E_ERPAS_n_READ: a module's ERPAS is the constant group-31 word.

#include "hap/aoc/aoc_eras.h"

namespace {

int erpas(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    const int rc = aoc::traceOnly(info, mode, para, data);
    if (rc == 0)
        data[0] = 0x80000000u;
    return rc;
}

} // namespace

AOC_ENTRY(AOC_E_ERPAS_0_READ) { return erpas(info, mode, para, data); }
AOC_ENTRY(AOC_E_ERPAS_1_READ) { return erpas(info, mode, para, data); }
AOC_ENTRY(AOC_E_ERPAS_2_READ) { return erpas(info, mode, para, data); }
