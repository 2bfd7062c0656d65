// Reads the 16-bit output register of a GPIO expander of the CMU board.

#include "hap/aoc/aoc_lines.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 1);
    if (f.ownUnits() < 0 || f.checkModes(mode, {"READ"}) < 0)
        return -1;
    AocUnits gpios;
    if (f.target("GPIO", gpios) < 0)
        return -1;
    // The search stops at the unit count or at AOC_GPIO_SEARCH, whichever comes first.
    for (size_t i = 0; i < gpios.size() && i < aoc::AOC_GPIO_SEARCH; ++i) {
        if (static_cast<unsigned>(gpios[i]->getNo()) != para[0])
            continue;
        uint16_t v = 0;
        if (aoc::gpioRead(f, gpios[i], v, false) < 0)
            return -1;
        // DATA[0] is written only after a good read of the expander numbered PARA[0]; with no such
        // expander it keeps its old content and the result is 0.
        data[0] = v;
    }
    return 0;
}

} // namespace

AOC_ENTRY(AOC_R_CMUC_GPIO_READ)
{
    return aoc::guard(info, "AOC_R_CMUC_GPIO_READ", body, mode, para, data);
}
