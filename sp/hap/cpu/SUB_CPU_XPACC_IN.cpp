#include "hap/cpu/cpu_bits.h"
#include "hap/cpu/cpu_frame.h"

// Scan bit 0 = RnW, 1 = A[2], 2 = A[3], 3 to 34 = data bits 0 to 31.
int SUB_CPU_XPACC_IN(unsigned int* request, unsigned char* bytes)
{
    const unsigned int r0 = cpu::reverse32(request[0]);
    const unsigned int r1 = cpu::reverse32(request[1]);
    unsigned int out[2] = {(r0 >> 3) | (r1 << 29), r0 << 29};
    return SUB_CPU_WTOB(out, 2, bytes);
}
