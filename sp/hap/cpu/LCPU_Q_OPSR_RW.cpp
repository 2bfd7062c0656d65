#include "hap/cpu/cpu_opsr.h"

int LCPU_Q_OPSR_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu::cmgArray(cpu::kOpsr, info, unit, mode, para, data);
}
