#include "hap/cpu/cpu_chip.h"

// AQR of the chip level and of the four CMGs (SENSE 0x1B, LOAD 0x13);
// "INIT" loads the chip level and all CMGs by broadcast.
int LCPU_P_AQR_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_P_AQR_RW");
    f.fetchFlags();
    f.traceIn(para, 0, data, 4, "LCPU_P_AQR_RW IN");
    cpu::Chip c(f);
    if (c.findCpu(unit) < 0)
        return -1;
    const bool read = f.mode(mode, "READ");
    if (read || f.mode(mode, "WRITE")) {
        if (c.block(true) < 0)
            return -1;
        for (unsigned k = 0; k < 5; ++k) {
            const uint32_t sel = k == 0 ? 0 : cpu::Chip::cmgSelect(k - 1);
            if ((read ? c.sense(sel, 0x1B, &data[k]) : c.load(sel, 0x13, data[k])) < 0)
                return -1;
        }
        if (c.block(false) < 0)
            return -1;
    } else if (f.mode(mode, "INIT")) {
        if (c.block(true) < 0 || c.load(0, 0x13, data[0]) < 0 || c.load(0x08F00000u, 0x13, data[1]) < 0 ||
            c.block(false) < 0)
            return -1;
    } else {
        return f.fail(HAP_ARG_MODE_CEI, {0});
    }
    f.traceOut(para, 0, data, 4);
    return 0;
}
