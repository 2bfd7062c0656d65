#include "hap/cpu/cpu_bits.h"
#include "hap/cpu/cpu_frame.h"

unsigned char SUB_CPU_MSHIFT1(unsigned char a, int b, int c, int d)
{
    return cpu::mshift<unsigned char>(a, b, c, d);
}
