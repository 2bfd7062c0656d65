#include "hap/cpu/cpu_seq.h"

// Memory-controller step of the CPU's sequences. Until the memory side's
// own programming is in, the step checks its CPU and traces itself.
int LCPU_M_STP_PRE_GT(HCEInfo* info, Component* unit, const char*, const unsigned int*, unsigned int*)
{
    return cpu::memStep(info, unit, "LCPU_M_STP_PRE_GT");
}
