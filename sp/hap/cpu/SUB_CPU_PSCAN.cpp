#include "hap/cpu/cpu_frame.h"

int SUB_CPU_PSCAN(unsigned char* buf, unsigned int len, unsigned int* out, unsigned int pos, unsigned int w)
{
    if (w == 0 || w > 32 || static_cast<unsigned long long>(len) * 8 < static_cast<unsigned long long>(pos) + w)
        return -1;
    unsigned int v = 0;
    for (unsigned int i = 0; i < w; ++i) {
        unsigned int s = pos + i;
        if (buf[s / 8] & (0x80u >> (s % 8)))
            v |= 0x80000000u >> i;
    }
    *out = v;
    return 0;
}
