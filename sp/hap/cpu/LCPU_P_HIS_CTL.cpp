#include "hap/cpu/cpu_chip.h"
#include "hap/cpu/cpu_seq.h"

// History control through the status register (SENSE 0x0F): bit 27 and
// bits 31..28, both read as off while bit 19 is set.
int LCPU_P_HIS_CTL(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_P_HIS_CTL");
    cpu::Chip chip(f);
    if (chip.findCpu(unit) < 0 || chip.select(0) < 0)
        return -1;
    if (data[0] & ~0x88000000u)
        return f.fail(HAP_ARG_DATA_CEI, {0, 0, data[0]});
    if (f.mode(mode, "READ")) {
        unsigned int v = 0;
        if (chip.sense(0, 0x0F, &v) < 0)
            return -1;
        data[0] = (v & 0x00080000u) ? 0
                                     : ((v & 0x08000000u) ? 0x80000000u : 0) | ((v & 0xF0000000u) ? 0x08000000u : 0);
        return 0;
    }
    if (f.mode(mode, "WRITE")) {
        if (para[0] & ~0x80000000u)
            return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[0]});
        const uint32_t w = ((data[0] & 0x80000000u) ? 0x08000000u : 0) | ((data[0] & 0x08000000u) ? 0xF0000000u : 0);
        return chip.load(0, (para[0] & 0x80000000u) ? 0x24 : 0x25, w) < 0 ? -1 : 0;
    }
    return f.fail(HAP_ARG_MODE_CEI, {0});
}
