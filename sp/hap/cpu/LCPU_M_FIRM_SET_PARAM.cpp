#include "hap/cpu/cpu_mem_ieee.h"

// Writes DATA[0] (16 bits) to PHY firmware parameter PARA[2] of one MAC:
// select the parameter, then write it, each answered with 1.
int LCPU_M_FIRM_SET_PARAM(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_FIRM_SET_PARAM", cpu);
    ieee::traceEntry(f, mode, para, 3, data, 1);
    if (selectMac(f, para) < 0)
        return -1;
    const bool off = checksOff(para);
    const uint32_t steps[2][2] = {{0x34, para[2]}, {0x35, data[0] & 0xFFFF}};
    for (uint32_t step = 0; step < 2; ++step) {
        uint32_t answer = 0;
        if (firmware(f, para, steps[step][0], steps[step][1], &answer) < 0)
            return -1;
        if (!off && answer != 1)
            return f.hwFail(HAP_HW_UNEXP_DATA_UE, {1, RC_FIRM_SET_PARAM, step, answer});
    }
    return 0;
}
