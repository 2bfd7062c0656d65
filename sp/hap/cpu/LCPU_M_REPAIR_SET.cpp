#include "hap/cpu/cpu_mem_steps.h"

// Step of the memory reset release. Until its own programming is in, the
// step traces itself and leaves the hardware as it is.
int LCPU_M_REPAIR_SET(HCEInfo* info, Component* cpu, const char* mode, const unsigned int*, unsigned int*)
{
    cpu::mem::Step s(info, "LCPU_M_REPAIR_SET");
    if (s.begin(cpu, mode, cpu::mem::Step::Units::None) < 0)
        return -1;
    return s.end();
}
