// A port went link-off: IntL disabled and this side's stop noted in the
// coordination byte; the LED goes off once both routers have stopped.

#include "hap/aoc/aoc_port.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    aoc::Port p{f, {}, true};
    AocUnits modules;
    if (aoc::stopStart(p, mode, modules) < 0)
        return -1;
    for (Component* m : modules) {
        if (!aoc::portSelected(para[0], m))
            continue;
        const int n = m->getNo();
        f.print(__LINE__, "aocno = %d", n);
        p.run("AOC_R_CMUC_INTL_SBC_WRITE", "WRITE", {static_cast<unsigned>(n), 0});
        uint8_t flag = 0;
        bool both = false;
        if (aoc::stopHandshake(p, n, flag, both, [](uint32_t code) { return code == HAP_HW_ACCESS_UE; }) != 0)
            return -1;
        f.print(__LINE__, "ledoff_flag = %d", flag);
        if (both) {
            p.run("AOC_R_CMUC_LED_SBC_WRITE", "WRITE", {static_cast<unsigned>(n), 0});
            f.print(__LINE__, "led_off_end");
        } else {
            f.print(__LINE__, "oneside_wait_end");
        }
    }
    return f.finish();
}

} // namespace

AOC_ENTRY(AOC_E_RT_SBC_OPP_STOP)
{
    return aoc::guard(info, "AOC_E_RT_SBC_OPP_STOP", body, mode, para, data);
}
