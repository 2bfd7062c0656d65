#include "hap/cpu/cpu_opsr.h"

int LCPU_P_OPSR_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu::cmgArrayEntry(cpu::kOpsr, LCPU_Q_OPSR_RW, info, unit, mode, para, data);
}
