#pragma once
// Trailing-zero count by de Bruijn multiplication: turns a one-bit channel
// mask into a channel number. The table is filled when the library loads;
// init_sp_util() may be called again at any time and changes nothing.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void init_sp_util(void);
// Number of trailing zero bits, 0 to 63; 64 for x = 0.
int ntz_hash64(uint64_t x);
// The same for a 32-bit value; 64 (not 32) for x = 0.
int ntz_hash32(uint32_t x);

#ifdef __cplusplus
}
#endif
