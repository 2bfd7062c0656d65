// ERAS of a module: its condition bits from page-2 bytes 128-130 and the
// flags saved for the other side, in data word 31.

#include "hap/aoc/aoc_eras.h"

extern "C" int AOC_ERAS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data, int module)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    Component* m = aoc::registerModule(f, para, module);
    if (!m)
        return 0;
    uint32_t word = 0;
    if (!aoc::readEras(f, m, word))
        return -1;
    data[31] = word;
    return 0;
}

AOC_MODULE_ENTRIES(AOC_E_ERAS, READ, AOC_ERAS_READ)
