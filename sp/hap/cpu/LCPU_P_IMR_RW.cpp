#include "hap/cpu/cpu_chip.h"

// IMR of the chip level (SENSE 0x1A, LOAD 0x12) and of the CMGs (variant
// 1 SENSE 0x1F / LOAD 0x17, variant 2 as the chip level). READ and WRITE
// are never batched.
int LCPU_P_IMR_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_P_IMR_RW");
    f.fetchFlags();
    f.traceIn(para, 0, data, 4, "LCPU_P_IMR_RW IN");
    cpu::Chip c(f);
    if (c.findCpu(unit) < 0)
        return -1;
    const bool read = f.mode(mode, "READ");
    if (read || f.mode(mode, "WRITE")) {
        if ((read ? c.sense(0, 0x1A, &data[0]) : c.load(0, 0x12, data[0])) < 0)
            return -1;
        if (para[0] != 1 && para[0] != 2)
            return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[0]});
        const uint8_t instr = para[0] == 1 ? (read ? 0x1F : 0x17) : (read ? 0x1A : 0x12);
        for (unsigned k = 0; k < 4; ++k) {
            const uint32_t sel = cpu::Chip::cmgSelect(k);
            if ((read ? c.sense(sel, instr, &data[1 + k]) : c.load(sel, instr, data[1 + k])) < 0)
                return -1;
        }
    } else if (f.mode(mode, "INIT")) {
        if (c.block(true) < 0 || c.load(0, 0x12, data[0]) < 0 || c.load(0x08F00000u, 0x17, data[1]) < 0 ||
            c.load(0x08F00000u, 0x12, data[2]) < 0 || c.block(false) < 0)
            return -1;
    } else {
        return f.fail(HAP_ARG_MODE_CEI, {0});
    }
    f.traceOut(para, 0, data, 4);
    return 0;
}
