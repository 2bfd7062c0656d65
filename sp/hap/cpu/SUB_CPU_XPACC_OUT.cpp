#include "hap/cpu/cpu_frame.h"

int SUB_CPU_XPACC_OUT(unsigned char* bytes, unsigned int* response)
{
    unsigned long long v = 0;
    for (int k = 0; k < 5; ++k)
        v += static_cast<unsigned long long>(SUB_CPU_BITCHG(bytes[k])) << (24 + 8 * k);
    response[0] = static_cast<unsigned int>((v >> 27) & 0xFFFFFFFFull);
    response[1] = static_cast<unsigned int>((v >> 24) & 0x7) << 29;
    return 2;
}
