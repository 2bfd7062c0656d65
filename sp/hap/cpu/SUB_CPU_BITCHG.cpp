#include "hap/cpu/cpu_bits.h"
#include "hap/cpu/cpu_frame.h"

unsigned char SUB_CPU_BITCHG(unsigned char v)
{
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1u << i))
            r = static_cast<unsigned char>(r | (0x80u >> i));
    return r;
}

unsigned int cpu::reverse32(unsigned int x)
{
    unsigned int r = 0;
    for (int k = 0; k < 4; ++k)
        r |= static_cast<unsigned int>(SUB_CPU_BITCHG(static_cast<unsigned char>(x >> (8 * k)))) << (24 - 8 * k);
    return r;
}
