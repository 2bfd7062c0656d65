// ERASM of a module: bit n set when condition n is reported, from the mask
// bytes 100-104 and page-3 bytes 242-247. Page 3 stays selected.

#include "hap/aoc/aoc_eras.h"

extern "C" int AOC_ERASM_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data,
                              int module)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    Component* m = aoc::registerModule(f, para, module);
    if (!m)
        return 0;
    uint8_t low[5] = {}, p3[6] = {};
    for (int i = 0; i < 5; ++i)
        if (aoc::readByte(f, m, static_cast<uint8_t>(100 + i), low[i]))
            return -1;
    if (aoc::selectPage(f, m, 3))
        return -1;
    for (int i = 0; i < 6; ++i)
        if (aoc::readByte(f, m, static_cast<uint8_t>(242 + i), p3[i]))
            return -1;
    data[31] = ~aoc::maskedConditions(low, p3) & aoc::AOC_CONDITIONS;
    return 0;
}

AOC_MODULE_ENTRIES(AOC_E_ERASM, READ, AOC_ERASM_READ)
