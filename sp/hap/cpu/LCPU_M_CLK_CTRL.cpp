#include "hap/cpu/cpu_mem_steps.h"

// The GT (PARA[0] nonzero) and FR (PARA[1] nonzero) clocks of every
// available MAC, in one write with all of them selected. With no MAC
// available nothing is written: select word 0 would land the clock word on
// a chip-level register.
int LCPU_M_CLK_CTRL(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int*)
{
    cpu::mem::Step s(info, "LCPU_M_CLK_CTRL");
    if (s.begin(cpu, mode, cpu::mem::Step::Units::None) < 0)
        return -1;
    const uint32_t macs = s.available();
    if (macs != 0) {
        cpu::mem::MemFrame& f = s.mem();
        if (f.select(cpu::mem::selectOf(macs)) < 0 ||
            f.spWrite1(cpu, 0xBF, (para[0] ? 0x8000u : 0) | (para[1] ? 0x4000u : 0)) < 0)
            return -1;
    }
    return s.end();
}
