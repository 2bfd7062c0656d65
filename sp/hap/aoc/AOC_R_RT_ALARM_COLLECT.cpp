// Alarm collection from a router: the modules of the ports in PARA[0]
// (bit 7 module 0, bit 5 module 1, bit 1 module 2) dumped with this
// router's share of the flags. Returns 0 whatever the dump gave.

#include "hap/aoc/aoc_frame.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0, false);
    AocUnits cmucs;
    f.target("CMUC", cmucs);
    f.ownUnits();
    if (f.api->checkMode(info, mode, "READ") == 0) {
        AocUnits copy = cmucs;
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {0, 0, 0, AOC_BAD_MODE}, &copy);
    }
    const unsigned int mask = aoc::portModules(para[0]);
    const unsigned int share = f.own.empty() ? 1u : static_cast<unsigned int>(f.own[0]->getNo() % 2) + 1u;
    unsigned int p[8] = {mask, share};
    f.exec(__LINE__, cmucs, "AOC_R_CMUC_DUMP", "READ", p, data);
    return 0;
}

} // namespace

AOC_ENTRY(AOC_R_RT_ALARM_COLLECT)
{
    return aoc::guard(info, "AOC_R_RT_ALARM_COLLECT", body, mode, para, data);
}
