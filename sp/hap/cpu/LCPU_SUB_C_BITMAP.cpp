#include "hap/cpu/cpu_frame.h"

// Core bitmap: core n is word n / 13, bit 31 - (n mod 13).
int LLCPU_SUB_C_BITMAP(HCEInfo* info, CpuUnits units, const char* mode, const unsigned int*, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_SUB_C_BITMAP");
    f.traceIn(nullptr, 0, nullptr, 0, mode);
    if (f.atMostOneCpu(units) < 0)
        return -1;
    uint32_t b[4] = {};
    for (Component* u : units) {
        const int no = u->getNo();
        if (no < 0 || no > 51)
            return f.fail(HAP_ARG_UNIT_CEI, {0, 2, static_cast<uint32_t>(no) | 0x80000000u});
        b[no / 13] |= 0x80000000u >> (no % 13);
    }
    for (int g = 0; g < 4; ++g)
        data[g] = b[g];
    f.traceOut(nullptr, 0, data, 4);
    return 0;
}

CPU_COLLECTING_FORMS(CPU_SUB_C_BITMAP, "CORE")
