#include "hap/cpu/cpu_mem_ieee.h"

// Shifts PARA[2] bits (at most one segment) out of the WDR of read channel
// PARA[4] of one MAC into DATA, PARA[3] the segment flag.
int LCPU_M_IEEE_WDR_READ(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_IEEE_WDR_READ", cpu);
    ieee::traceEntry(f, mode, para, 5, nullptr, 0);
    if (para[2] > kSegmentBits)
        return f.refuse(para[2]);
    if (selectMac(f, para) < 0)
        return -1;
    ieee::Steps s(f, para);
    if (s.write(ieee::LENGTH, para[2] | (para[3] << 9)) < 0 || s.handshake(4, para[19] & 0xFFFF, RC_WDR_READ) < 0 ||
        s.write(ieee::READ_CHANNEL, ieee::readChannelWord(para[4])) < 0)
        return -1;
    for (uint32_t i = 0; 32 * i < para[2]; ++i)
        if (s.read(static_cast<uint8_t>(ieee::WDR_OUT + i), &data[i]) < 0)
            return -1;
    ieee::traceOut(f, data);
    return 0;
}
