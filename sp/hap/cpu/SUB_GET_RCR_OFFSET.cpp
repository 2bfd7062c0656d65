#include "hap/cpu/cpu_mem_steps.h"

// Row of a control-word table by kind and data rate in MHz: rows 1 to 4
// for kind 1, 9 to 12 for the others.
extern "C" unsigned int SUB_GET_RCR_OFFSET(unsigned char kind, unsigned short freq)
{
    const unsigned int base = kind == 1 ? 1 : 9;
    return base + (freq > 2000 ? 3 : freq > 1600 ? 2 : freq > 1000 ? 1 : 0);
}
