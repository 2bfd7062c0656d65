// The error word of the modules of the ports in PARA[0] (bit 7 module 0,
// bit 5 module 1, bit 1 module 2) for the interconnect's link analysis:
// DATA word 31, the module's ERAS conditions (0 when it reports none).
// Modes other than "READ" do nothing.

#include "hap/aoc/aoc_eras.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    if (f.api->checkMode(info, mode, "READ") == 0)
        return 0;
    AocUnits modules;
    if (f.target("AOC", modules, true) <= 0)
        return 0;
    const unsigned int mask = aoc::portModules(para[0]);
    for (Component* m : modules) {
        if (!aoc::selected(mask, m))
            continue;
        uint32_t word = 0;
        if (!aoc::readEras(f, m, word))
            return -1;
        data[31] = word;
    }
    return f.finish();
}

} // namespace

AOC_ENTRY(AOC_R_CMUC_ERAS_ICC_READ)
{
    return aoc::guard(info, "AOC_R_CMUC_ERAS_ICC_READ", body, mode, para, data);
}
