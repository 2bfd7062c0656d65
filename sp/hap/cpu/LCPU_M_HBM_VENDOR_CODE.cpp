#include "hap/cpu/cpu_mem_steps.h"

// The vendor code of stack PARA[0] (DATA[0]) and its date code (DATA[1]).
int LCPU_M_HBM_VENDOR_CODE(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                           unsigned int* data)
{
    return cpu::mem::stackCode(info, cpu, "LCPU_M_HBM_VENDOR_CODE", mode, para, data,
                               [](const current_cpu_hard_info_t& hard, unsigned m, unsigned int* out) {
                                   out[0] = cpu::mem::vendorCode(hard, m);
                                   out[1] = hard.fru_intnl_use_area.mem[m].cpuHBMDateCode;
                               });
}
