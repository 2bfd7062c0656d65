// Sets or clears a module's ResetL line (0 = reset asserted).

#include "hap/aoc/aoc_lines.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 1);
    if (f.ownUnits() < 0 || f.checkModes(mode, {"WRITE"}) < 0)
        return -1;
    const unsigned module = para[0], level = para[1];
    if (level > 1)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 0, 0, AOC_BAD_VALUE}, &f.own);
    // This check has to stay ahead of the kLineBits lookup, which has no bound of its own.
    if (module >= AOC_MODULES)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 0, 0, AOC_BAD_MODULE}, &f.own);
    const uint16_t bit = aoc::kLineBits[module].resetl;
    // The mask keeps every line except this one. If the bit were 0x0004, the mask would be 0xFFFB,
    // and level 0 would leave the line low, which holds the module in reset.
    return aoc::gpioUpdate(f, static_cast<uint16_t>(~bit), level ? bit : 0, data);
}

} // namespace

AOC_ENTRY(AOC_R_CMUC_RESETL_SBC_WRITE)
{
    return aoc::guard(info, "AOC_R_CMUC_RESETL_SBC_WRITE", body, mode, para, data);
}
