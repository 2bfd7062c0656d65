// Sets a module's LED: 0 off, 1 blinking, 2 on (the other LED bit cleared).

#include "hap/aoc/aoc_lines.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 1);
    if (f.ownUnits() < 0 || f.checkModes(mode, {"WRITE"}) < 0)
        return -1;
    const unsigned module = para[0], state = para[1];
    // The state is tested before the module, so when both are bad the error carries AOC_BAD_VALUE.
    if (state > 2)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 0, 0, AOC_BAD_VALUE}, &f.own);
    if (module >= AOC_MODULES)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 0, 0, AOC_BAD_MODULE}, &f.own);
    // Indexing the table relies on the module check just above.
    const aoc::LineBits& b = aoc::kLineBits[module];
    const uint16_t set = state == 1 ? b.ledBlink : state == 2 ? b.ledOn : 0;
    // The inverted mask drops both LED bits, so blinking and on can't be left set together; state
    // 0 then adds neither. The cast returns the promoted int to 16 bits.
    return aoc::gpioUpdate(f, static_cast<uint16_t>(~(b.ledOn | b.ledBlink)), set, nullptr);
}

} // namespace

AOC_ENTRY(AOC_R_CMUC_LED_SBC_WRITE)
{
    return aoc::guard(info, "AOC_R_CMUC_LED_SBC_WRITE", body, mode, para, data);
}
