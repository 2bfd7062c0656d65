#include "hap/cpu/cpu_mem_ieee.h"

#include <algorithm>

// The whole wrapper register read on the MACs of the mask: word k of MAC m
// (over all segments) into DATA[4k + m]; a 1 ms wait before the end action.
int LCPU_M_IEEE_REG_READ_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                              unsigned int* data, StatusLog* ieeeLog, StatusLog* sbusLog,
                              const current_cpu_hard_info_t* hard)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_IEEE_REG_READ_FAST", cpu);
    ieee::traceEntry(f, mode, para, 8, nullptr, 0);
    if (ieee::startRegister(f, para, ieeeLog, sbusLog, hard) < 0)
        return -1;
    for (uint32_t left = para[5], c = 0; left != 0; ++c) {
        const uint32_t length = std::min(left, kSegmentBits);
        Request seg = ieee::wrapperRequest(para, length, c > 0 ? 1 : 0, para[3]);
        LCPU_M_IEEE_WDR_READ_FAST(info, cpu, "", seg.data(), data + 40 * c, ieeeLog, sbusLog, hard);
        if (f.failed())
            return -1;
        left -= length;
    }
    ieee::FastSteps s(f, para, ieeeLog, sbusLog, hard);
    if (s.wait(1) < 0 || s.endAction(para[7], para[2]) < 0)
        return -1;
    ieee::traceOut(f, data);
    return 0;
}
