#include "hap/cpu/cpu_mem_ieee.h"

// Loads instruction PARA[4] into the WIR of channel PARA[3] of wrapper
// PARA[2] on one MAC.
int LCPU_M_IEEE_WIR_WRITE(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_IEEE_WIR_WRITE", cpu);
    ieee::traceEntry(f, mode, para, 5, data, 1);
    if (selectMac(f, para) < 0)
        return -1;
    ieee::Steps s(f, para);
    if (s.write(ieee::WIR, ieee::wirWord(para[2], para[3], para[4])) < 0)
        return -1;
    return s.handshake(1, para[19] >> 16, RC_WIR_WRITE);
}
