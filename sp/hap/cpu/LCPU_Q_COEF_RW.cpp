#include "hap/cpu/cpu_opsr.h"

int LCPU_Q_COEF_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu::cmgArray(cpu::kCoef, info, unit, mode, para, data);
}
