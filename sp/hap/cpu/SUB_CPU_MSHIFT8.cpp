#include "hap/cpu/cpu_bits.h"
#include "hap/cpu/cpu_frame.h"

unsigned long long SUB_CPU_MSHIFT8(unsigned long long a, int b, int c, int d)
{
    return cpu::mshift<unsigned long long>(a, b, c, d);
}
