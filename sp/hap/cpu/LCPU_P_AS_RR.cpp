#include "hap/cpu/cpu_chip.h"

// AS of the chip level (SENSE 0x19) and of the CMGs (variant 1 SENSE 0x1E,
// variant 2 SENSE 0x19); every write is LOAD 0x11.
int LCPU_P_AS_RR(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_P_AS_RR");
    f.fetchFlags();
    f.traceIn(para, 0, data, 4, "LCPU_P_AS_RR IN");
    cpu::Chip c(f);
    if (c.findCpu(unit) < 0)
        return -1;
    if (f.mode(mode, "READ")) {
        if (c.sense(0, 0x19, &data[0]) < 0)
            return -1;
        if (para[0] != 1 && para[0] != 2)
            return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[0]});
        const uint8_t instr = para[0] == 1 ? 0x1E : 0x19;
        if (c.block(true) < 0)
            return -1;
        for (unsigned k = 0; k < 4; ++k)
            if (c.sense(cpu::Chip::cmgSelect(k), instr, &data[1 + k]) < 0)
                return -1;
        if (c.block(false) < 0)
            return -1;
    } else if (f.mode(mode, "WRITE")) {
        if (c.block(true) < 0)
            return -1;
        for (unsigned k = 0; k < 5; ++k)
            if (c.load(k == 0 ? 0 : cpu::Chip::cmgSelect(k - 1), 0x11, data[k]) < 0)
                return -1;
        if (c.block(false) < 0)
            return -1;
    } else {
        return f.fail(HAP_ARG_MODE_CEI, {0});
    }
    f.traceOut(para, 0, data, 4);
    return 0;
}
