#include "hap/cpu/cpu_opsr.h"

int LCPU_P_COEF_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu::cmgArrayEntry(cpu::kCoef, LCPU_Q_COEF_RW, info, unit, mode, para, data);
}
