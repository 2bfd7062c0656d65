#include "hap/cpu/cpu_root_word.h"

int LCPU_P_ROOT_IMR_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_P_ROOT_IMR_RW");
    return cpu::rootWord(f, unit, mode, para, data, 0x9E, false);
}
