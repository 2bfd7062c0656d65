// A port linked up: the module's LED on; alarms and IntL re-armed when IntL
// is off.

#include "hap/aoc/aoc_port.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 1);
    if (f.ownUnits() < 0)
        return -1;
    f.fetchFlags();
    if (f.checkModes(mode, {"WRITE"}) < 0)
        return -1;
    AocUnits modules;
    if (f.target("AOC", modules, true) < 0)
        return -1;
    aoc::Port p{f, f.own, true};
    for (Component* m : modules) {
        if (!aoc::portSelected(para[0], m))
            continue;
        const unsigned n = static_cast<unsigned>(m->getNo());
        p.run("AOC_R_CMUC_LED_SBC_WRITE", "WRITE", {n, 2});
        if (f.failed())
            return -1;
        unsigned int intl[8] = {};
        p.run("AOC_R_CMUC_INTL_SBC_WRITE", "READ", {n, 0}, intl);
        if (f.failed())
            return -1;
        f.print(__LINE__, "aocno = %d, IntL = %d", n, intl[0]);
        if (intl[0] == 0 && f.flag(36) != 1) {
            p.run("AOC_R_CMUC_ALARM_CLEAR", "READ", {1u << n, 2});
            if (f.failed())
                return -1;
            p.run("AOC_R_CMUC_ALARM_UNMASK", "WRITE", {1u << n});
            if (f.failed())
                return -1;
            p.run("AOC_R_CMUC_INTL_SBC_WRITE", "WRITE", {n, 1});
            if (f.failed())
                return -1;
        }
    }
    return 0;
}

} // namespace

AOC_ENTRY(AOC_E_CMUC_LED_LIGHT)
{
    return aoc::guard(info, "AOC_E_CMUC_LED_LIGHT", body, mode, para, data);
}
