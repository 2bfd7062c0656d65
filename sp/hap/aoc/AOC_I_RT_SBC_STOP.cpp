// A port's beacon was cleared: IntL disabled; the LED off, after the stop
// handshake when the module is powered off and held in reset.

#include "hap/aoc/aoc_lines.h"
#include "hap/aoc/aoc_port.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    aoc::Port p{f, {}, true};
    AocUnits modules;
    if (aoc::stopStart(p, mode, modules) < 0)
        return -1;
    unsigned int pw[8] = {};
    p.run("AOC_R_CMUC_GPIO_READ", "READ", {aoc::AOC_GPIO_LINES}, pw);
    f.print(__LINE__, "pwdata = %x", pw[0]);
    bool offInReset[AOC_MODULES] = {};
    for (unsigned n = 0; n < AOC_MODULES; ++n) {
        const aoc::LineBits& b = aoc::kLineBits[n];
        if ((pw[0] & b.psw) != 0 && (pw[0] & b.resetl) == 0) {
            offInReset[n] = true;
            f.print(__LINE__, "GPIO#21 = %x, AOC#%u=PSWoff/RESETassart", pw[0], n);
        }
    }
    bool anyFail = false;
    for (Component* m : modules) {
        if (!aoc::portSelected(para[0], m))
            continue;
        const int n = m->getNo();
        p.run("AOC_R_CMUC_INTL_SBC_WRITE", "WRITE", {static_cast<unsigned>(n), 0});
        f.print(__LINE__, "aocno = %d, IntL disable", n);
        bool ledOff = true;
        if (offInReset[n]) {
            f.print(__LINE__, "aocno = %d, pow_rst = 1", n);
            bool unreachable = false, both = false;
            uint8_t flag = 0;
            aoc::stopHandshake(p, n, flag, both, [&](uint32_t code) {
                anyFail = true;
                if (code == HAP_HW_ACCESS_UE)
                    unreachable = true;
                return false;
            });
            f.print(__LINE__, "ledoff_flag = %x", flag);
            f.print(__LINE__, both ? "led_off_end" : "oneside_wait_end");
            ledOff = unreachable || both;
        }
        if (ledOff) {
            p.run("AOC_R_CMUC_LED_SBC_WRITE", "WRITE", {static_cast<unsigned>(n), 0});
            f.print(__LINE__, "resetl assart, led off");
        }
    }
    return anyFail ? -1 : 0;
}

} // namespace

AOC_ENTRY(AOC_I_RT_SBC_STOP)
{
    return aoc::guard(info, "AOC_I_RT_SBC_STOP", body, mode, para, data);
}
