#include "hap/cpu/cpu_frame.h"

int SUB_CPU_WTOB(unsigned int* words, int n, unsigned char* bytes)
{
    if (n <= 0)
        return -1;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[4 * i + k] = static_cast<unsigned char>(words[i] >> (24 - 8 * k));
    return 4 * n;
}
