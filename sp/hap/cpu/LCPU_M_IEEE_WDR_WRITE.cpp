#include "hap/cpu/cpu_mem_ieee.h"

// Shifts PARA[2] bits (at most one segment) of DATA into the selected WDR
// of one MAC, PARA[3] the segment flag.
int LCPU_M_IEEE_WDR_WRITE(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_IEEE_WDR_WRITE", cpu);
    ieee::traceEntry(f, mode, para, 4, data, 10);
    if (para[2] > kSegmentBits)
        return f.refuse(para[2]);
    if (selectMac(f, para) < 0)
        return -1;
    ieee::Steps s(f, para);
    if (s.write(ieee::LENGTH, para[2] | (para[3] << 9)) < 0)
        return -1;
    for (uint32_t i = 0; 32 * i < para[2]; ++i)
        if (s.write(static_cast<uint8_t>(ieee::WDR_IN + i), data[i]) < 0)
            return -1;
    return s.handshake(2, para[19] & 0xFFFF, RC_WDR_WRITE);
}
