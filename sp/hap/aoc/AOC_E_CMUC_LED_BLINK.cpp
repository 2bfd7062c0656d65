// A port's beacon is bad: the module's LED blinks.

#include "hap/aoc/aoc_port.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 1);
    if (f.ownUnits() < 0 || f.checkModes(mode, {"WRITE"}) < 0)
        return -1;
    AocUnits modules;
    if (f.target("AOC", modules, true) < 0)
        return -1;
    aoc::Port p{f, f.own, true};
    for (Component* m : modules) {
        if (!aoc::portSelected(para[0], m))
            continue;
        p.run("AOC_R_CMUC_LED_SBC_WRITE", "WRITE", {static_cast<unsigned>(m->getNo()), 1});
        if (f.failed())
            return -1;
    }
    return 0;
}

} // namespace

AOC_ENTRY(AOC_E_CMUC_LED_BLINK)
{
    return aoc::guard(info, "AOC_E_CMUC_LED_BLINK", body, mode, para, data);
}
