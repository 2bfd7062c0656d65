#include "hap/cpu/cpu_mem_ieee.h"

// One WDR segment shifted out on the MACs of the mask: word t of MAC m into
// DATA[4t + m], present once the caller's block is closed.
int LCPU_M_IEEE_WDR_READ_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                              unsigned int* data, StatusLog* ieeeLog, StatusLog* sbusLog,
                              const current_cpu_hard_info_t* hard)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_IEEE_WDR_READ_FAST", cpu);
    ieee::traceEntry(f, mode, para, 5, nullptr, 0);
    if (para[2] > kSegmentBits)
        return f.refuse(para[2]);
    ieee::FastSteps s(f, para, ieeeLog, sbusLog, hard);
    if (s.write(ieee::LENGTH, para[2] | (para[3] << 9)) < 0 ||
        s.handshake(4, hard->gendata.temp_parameter[4] & 0xFFFF) < 0 ||
        s.write(ieee::READ_CHANNEL, ieee::readChannelWord(para[4])) < 0)
        return -1;
    for (uint32_t t = 0; 32 * t < para[2]; ++t)
        if (s.read(static_cast<uint8_t>(ieee::WDR_OUT + t), &data[4 * t]) < 0)
            return -1;
    ieee::traceOut(f, data);
    return 0;
}
