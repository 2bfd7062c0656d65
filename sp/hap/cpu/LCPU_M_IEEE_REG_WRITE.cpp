#include "hap/cpu/cpu_mem_ieee.h"

#include <algorithm>

// A whole wrapper register write on one MAC: WIR, then PARA[5] bits of DATA
// (ten words per segment of 320), every segment before the last flagged, a
// 1 ms wait and end action PARA[7].
int LCPU_M_IEEE_REG_WRITE(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_IEEE_REG_WRITE", cpu);
    ieee::traceEntry(f, mode, para, 8, data, 10);
    if (ieee::startRegister(f, para) < 0)
        return -1;
    for (uint32_t left = para[5], c = 0; left != 0; ++c) {
        const uint32_t length = std::min(left, kSegmentBits);
        Request seg = ieee::wrapperRequest(para, length, left > kSegmentBits ? 1 : 0, 0);
        LCPU_M_IEEE_WDR_WRITE(info, cpu, "", seg.data(), data + 10 * c);
        if (f.failed())
            return -1;
        left -= length;
    }
    if (f.wait(1) < 0)
        return -1;
    ieee::Steps s(f, para);
    return s.endAction(para[7], para[2]);
}
