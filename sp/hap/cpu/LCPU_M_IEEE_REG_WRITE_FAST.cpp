#include "hap/cpu/cpu_mem_ieee.h"

#include <algorithm>

// The whole wrapper register write on the MACs of the mask, the same data
// (ten words per segment) for all; a 1 ms wait before the end action.
int LCPU_M_IEEE_REG_WRITE_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                               unsigned int* data, StatusLog* ieeeLog, StatusLog* sbusLog,
                               const current_cpu_hard_info_t* hard)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_IEEE_REG_WRITE_FAST", cpu);
    ieee::traceEntry(f, mode, para, 8, data, 10);
    if (ieee::startRegister(f, para, ieeeLog, sbusLog, hard) < 0)
        return -1;
    for (uint32_t left = para[5], c = 0; left != 0; ++c) {
        const uint32_t length = std::min(left, kSegmentBits);
        Request seg = ieee::wrapperRequest(para, length, left > kSegmentBits ? 1 : 0, 0);
        LCPU_M_IEEE_WDR_WRITE_FAST(info, cpu, "", seg.data(), data + 10 * c, ieeeLog, sbusLog, hard);
        if (f.failed())
            return -1;
        left -= length;
    }
    ieee::FastSteps s(f, para, ieeeLog, sbusLog, hard);
    if (s.wait(1) < 0)
        return -1;
    return s.endAction(para[7], para[2]);
}
