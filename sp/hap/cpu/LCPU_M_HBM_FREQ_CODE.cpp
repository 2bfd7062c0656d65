#include "hap/cpu/cpu_mem_steps.h"

// The frequency code of stack PARA[0] (DATA[0]) and its data rate in MHz,
// cut to a multiple of 25 (DATA[1]).
int LCPU_M_HBM_FREQ_CODE(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu::mem::stackCode(info, cpu, "LCPU_M_HBM_FREQ_CODE", mode, para, data,
                               [](const current_cpu_hard_info_t& hard, unsigned m, unsigned int* out) {
                                   out[0] = cpu::mem::freqCode(hard, m, &out[1]);
                               });
}
