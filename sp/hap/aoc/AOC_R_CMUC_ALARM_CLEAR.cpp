// Clears the latched flags of the selected modules by reading them.

#include "hap/aoc/aoc_frame.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 1);
    if (f.ownUnits() < 0)
        return -1;
    if (para[1] >= 3)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 0, 0, AOC_BAD_VALUE}, &f.own);
    if (f.checkModes(mode, {"READ"}) < 0)
        return -1;
    AocUnits modules;
    if (f.target("AOC", modules, true) < 0)
        return -1;
    for (Component* m : modules) {
        if (!aoc::selected(para[0], m))
            continue;
        for (uint32_t reg : {3u, 4u, 5u, 6u, 7u, 9u, 10u, 11u, 12u, 13u, 14u}) {
            uint8_t v = 0;
            if (AOC_READ(info, m, reg, 1, &v) != 0 && f.failed())
                return -1;
        }
    }
    return 0;
}

} // namespace

AOC_ENTRY(AOC_R_CMUC_ALARM_CLEAR)
{
    return aoc::guard(info, "AOC_R_CMUC_ALARM_CLEAR", body, mode, para, data);
}
