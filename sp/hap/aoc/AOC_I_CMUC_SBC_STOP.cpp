// Stops the side-band lines of removed modules: IntL disabled, LED off.

#include "hap/aoc/aoc_lines.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 1);
    if (f.ownUnits() < 0 || f.checkModes(mode, {"WRITE"}) < 0)
        return -1;
    unsigned int scratch[8] = {};
    for (unsigned n = 0; n < AOC_MODULES; ++n) {
        if (((para[0] >> n) & 1u) == 0)
            continue;
        f.print(__LINE__, "aocno = %d", n);
        const unsigned int off[2] = {n, 0};
        f.exec(__LINE__, f.own, "AOC_R_CMUC_INTL_SBC_WRITE", "WRITE", off, scratch);
        if (f.failed())
            return -1;
        f.exec(__LINE__, f.own, "AOC_R_CMUC_LED_SBC_WRITE", "WRITE", off, scratch);
        if (f.failed())
            return -1;
    }
    return 0;
}

} // namespace

AOC_ENTRY(AOC_I_CMUC_SBC_STOP)
{
    return aoc::guard(info, "AOC_I_CMUC_SBC_STOP", body, mode, para, data);
}
