#include "hap/cpu/cpu_chip.h"

// The two capture-control bits of the status register (SENSE 0x0F bits 23
// and 22) and the capture-control loads to the chip and all four CMGs.
int LCPU_P_RC_CTL(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_P_RC_CTL");
    cpu::Chip c(f);
    if (c.findCpu(unit) < 0)
        return -1;
    if (data[0] & ~0x60000000u)
        return f.fail(HAP_ARG_DATA_CEI, {0, 0, data[0]});
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_P_RC_CTL IN");
    if (f.mode(mode, "READ")) {
        unsigned int v = 0;
        if (c.select(0) < 0 || c.sense(0, 0x0F, &v) < 0)
            return -1;
        data[0] = ((v >> 22) & 3u) << 29;
    } else if (f.mode(mode, "WRITE")) {
        if (para[0] & 0x7FFFFFFFu)
            return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[0]});
        const bool set = para[0] != 0;
        const uint8_t first = set ? 0x20 : 0x21, second = set ? 0x22 : 0x23;
        for (const auto& step : {std::make_pair(0x40000000u, first), std::make_pair(0x20000000u, second)}) {
            if (!(data[0] & step.first))
                continue;
            if (c.select(0) < 0 || c.load(0, step.second, 0) < 0 || c.select(0x08F00000u) < 0 ||
                c.load(0x08F00000u, step.second, 0) < 0)
                return -1;
        }
    } else {
        return f.fail(HAP_ARG_MODE_CEI, {0});
    }
    f.traceOut(nullptr, 0, nullptr, 0);
    return 0;
}
