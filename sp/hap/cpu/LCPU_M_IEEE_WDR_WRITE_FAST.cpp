/*
 * Puts one length write, the data words and the shift handshake into the caller's I2C block for
 * several MACs at once.
 */
#include "hap/cpu/cpu_mem_ieee.h"

// One WDR segment shifted in on the MACs of the mask, the same data for all.
int LCPU_M_IEEE_WDR_WRITE_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                               unsigned int* data, StatusLog* ieeeLog, StatusLog* sbusLog,
                               const current_cpu_hard_info_t* hard)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_IEEE_WDR_WRITE_FAST", cpu);
    ieee::traceEntry(f, mode, para, 4, data, 10);
    if (para[2] > kSegmentBits)
        return f.refuse(para[2]);
    ieee::FastSteps s(f, para, ieeeLog, sbusLog, hard);
    // A segment's length, 320 at most, fits in nine bits, so the flag starts at bit 9.
    if (s.write(ieee::LENGTH, para[2] | (para[3] << 9)) < 0)
        return -1;
    // The count rounds up: 72 bits send words 0 to 2.
    for (uint32_t i = 0; 32 * i < para[2]; ++i)
        if (s.write(static_cast<uint8_t>(ieee::WDR_IN + i), data[i]) < 0)
            return -1;
    return s.handshake(2, hard->gendata.temp_parameter[4] & 0xFFFF);
}
