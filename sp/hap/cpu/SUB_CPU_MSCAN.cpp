#include "hap/cpu/cpu_frame.h"

// Scan bit s is bit 7 - (s mod 8) of byte s / 8; the field's first scan
// bit is the value's most significant bit.
int SUB_CPU_MSCAN(unsigned char* buf, unsigned int len, unsigned int value, unsigned int pos, unsigned int w)
{
    if (w == 0 || w > 32 || static_cast<unsigned long long>(len) * 8 < static_cast<unsigned long long>(pos) + w)
        return -1;
    for (unsigned int i = 0; i < w; ++i) {
        unsigned int s = pos + i;
        unsigned char bit = static_cast<unsigned char>(0x80u >> (s % 8));
        if (value & (0x80000000u >> i))
            buf[s / 8] = static_cast<unsigned char>(buf[s / 8] | bit);
        else
            buf[s / 8] = static_cast<unsigned char>(buf[s / 8] & ~bit);
    }
    return 0;
}
