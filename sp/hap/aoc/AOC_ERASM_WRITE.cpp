// Writes a module's masks from data word 31 (a clear condition bit masks
// the condition): mask bytes 100-104, page-3 bytes 242-247 and the page-2
// forced masks 212-214. Data word 31 is 0 afterwards.

#include "hap/aoc/aoc_eras.h"

extern "C" int AOC_ERASM_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data,
                               int module)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    Component* m = aoc::registerModule(f, para, module);
    if (!m)
        return 0;
    const uint32_t masked = ~data[31] & aoc::AOC_CONDITIONS;
    data[31] = masked;
    const aoc::MaskBytes b = aoc::maskBytes(masked);
    for (int i = 0; i < 5; ++i)
        if (aoc::writeByte(f, m, static_cast<uint8_t>(100 + i), b.low[i]))
            return -1;
    if (aoc::selectPage(f, m, 3))
        return -1;
    for (int i = 0; i < 6; ++i)
        if (aoc::writeByte(f, m, static_cast<uint8_t>(242 + i), b.page3[i]))
            return -1;
    if (aoc::selectPage(f, m, 2))
        return -1;
    for (int i = 0; i < 3; ++i)
        if (aoc::writeByte(f, m, static_cast<uint8_t>(212 + i), b.forced[i]))
            return -1;
    data[31] = 0;
    return 0;
}

AOC_MODULE_ENTRIES(AOC_E_ERASM, WRITE, AOC_ERASM_WRITE)
