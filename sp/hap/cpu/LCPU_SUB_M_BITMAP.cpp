#include "hap/cpu/cpu_frame.h"

// MAC bitmap: by default MAC 0, 1 in bits 23, 22 and MAC 2, 3 in bits 19,
// 18; with "LEFT" MAC n in bit 31 - n.
int LLCPU_SUB_M_BITMAP(HCEInfo* info, CpuUnits units, const char* mode, const unsigned int*, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_SUB_M_BITMAP");
    f.traceIn(nullptr, 0, nullptr, 0, mode);
    if (f.atMostOneCpu(units) < 0)
        return -1;
    const bool left = f.mode(mode, "LEFT");
    uint32_t b = 0;
    for (Component* u : units) {
        const int no = u->getNo();
        if (left) {
            if (no >= 0 && no < 32)
                b |= 0x80000000u >> no;
        } else if (no == 0 || no == 1) {
            b |= 1u << (23 - no);
        } else if (no == 2 || no == 3) {
            b |= 1u << (21 - no);
        } else {
            return f.fail(HAP_ARG_UNIT_CEI, {0, 3, static_cast<uint32_t>(no) | 0x80000000u});
        }
    }
    data[0] = b;
    f.traceOut(nullptr, 0, data, 4);
    return 0;
}

CPU_COLLECTING_FORMS(CPU_SUB_M_BITMAP, "MAC")
