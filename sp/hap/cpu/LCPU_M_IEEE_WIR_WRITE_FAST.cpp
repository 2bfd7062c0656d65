#include "hap/cpu/cpu_mem_ieee.h"

// The WIR load sent once to the MACs of the mask PARA[0] inside the
// caller's block; a fixed wait per handshake step.
int LCPU_M_IEEE_WIR_WRITE_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                               unsigned int* data, StatusLog* ieeeLog, StatusLog* sbusLog,
                               const current_cpu_hard_info_t* hard)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_IEEE_WIR_WRITE_FAST", cpu);
    ieee::traceEntry(f, mode, para, 5, data, 1);
    ieee::FastSteps s(f, para, ieeeLog, sbusLog, hard);
    if (s.write(ieee::WIR, ieee::wirWord(para[2], para[3], para[4])) < 0)
        return -1;
    return s.handshake(1, hard->gendata.temp_parameter[4] >> 16);
}
