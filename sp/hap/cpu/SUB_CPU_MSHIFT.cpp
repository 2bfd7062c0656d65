#include "hap/cpu/cpu_bits.h"
#include "hap/cpu/cpu_frame.h"

unsigned int SUB_CPU_MSHIFT(unsigned int a, int b, int c, int d)
{
    return cpu::mshift<unsigned int>(a, b, c, d);
}
