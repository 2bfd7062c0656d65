// RC record of a module: the alarm collection's 160 words from data word 5
// on, behind the record head 660, 161, 4, 6 and input word 32.

#include "hap/aoc/aoc_eras.h"

extern "C" int AOC_RC_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data, int module)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    AocUnits cmucs;
    f.target("CMUC", cmucs);
    unsigned int p[8] = {module >= 0 && module < 32 ? 1u << module : 0u};
    f.exec(__LINE__, cmucs, "AOC_I_CMUC_ALARM_COLLECT", "READ", p, data + 5);
    data[0] = 660;
    data[1] = 161;
    data[2] = 4;
    data[3] = 6;
    data[4] = para[32];
    return 0;
}

AOC_MODULE_ENTRIES(AOC_E_RC, READ, AOC_RC_READ)
