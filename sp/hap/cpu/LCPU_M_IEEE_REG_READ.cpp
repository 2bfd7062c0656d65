#include "hap/cpu/cpu_mem_ieee.h"

#include <algorithm>

// A whole wrapper register read on one MAC: WIR (PARA[2] wrapper, PARA[3]
// channel, PARA[4] instruction), then PARA[5] bits in segments of 320 into
// DATA[10c] on, every segment after the first flagged; end action PARA[7].
int LCPU_M_IEEE_REG_READ(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_IEEE_REG_READ", cpu);
    ieee::traceEntry(f, mode, para, 8, nullptr, 0);
    if (ieee::startRegister(f, para) < 0)
        return -1;
    for (uint32_t left = para[5], c = 0; left != 0; ++c) {
        const uint32_t length = std::min(left, kSegmentBits);
        Request seg = ieee::wrapperRequest(para, length, c > 0 ? 1 : 0, para[3]);
        unsigned int words[10] = {};
        LCPU_M_IEEE_WDR_READ(info, cpu, "", seg.data(), words);
        if (f.failed())
            return -1;
        std::copy(words, words + 10, data + 10 * c);
        left -= length;
    }
    ieee::Steps s(f, para);
    if (s.endAction(para[7], para[2]) < 0)
        return -1;
    ieee::traceOut(f, data);
    return 0;
}
