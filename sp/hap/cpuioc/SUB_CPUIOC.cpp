// Byte and word conversions, the CSR mailbox address form and the history
// register map of the I/O controller.

#include "hap/cpuioc/cpuioc.h"

// Holds the stateless conversions: bytes to words and back with the most significant byte first, a
// CSR address packed into 32 bits, and a history index turned into its CSR address.
void SUB_CPUIOC_B2W(const unsigned char* b, unsigned int* w)
{
    *w = static_cast<unsigned int>(b[0]) << 24 | static_cast<unsigned int>(b[1]) << 16 |
         static_cast<unsigned int>(b[2]) << 8 | b[3];
}

void SUB_CPUIOC_W2B(unsigned int w, unsigned char* b)
{
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(w >> (24 - 8 * i));
}

void SUB_CPUIOC_B2DW(const unsigned char* b, unsigned long long* v)
{
    unsigned long long x = 0;
    for (int i = 0; i < 8; ++i)
        x = (x << 8) | b[i];
    *v = x;
}

void SUB_CPUIOC_DW2B(unsigned long long v, unsigned char* b)
{
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
}

unsigned int SUB_CPUIOC_CSR_ADR(unsigned long long a)
{
    // Bits 31-30 move to 24-23 and bits 36-32 to 29-25, and the low three bits are dropped:
    // 0x62008218 becomes 0x00808218.
    return static_cast<unsigned int>((a & 0x7FFFF8ull) | ((a >> 30) & 0x3u) << 23 | ((a >> 32) & 0x1Fu) << 25);
}

int SUB_CPUIOC_HIS_REG_MAP(unsigned int index, unsigned int* out)
{
    // Three runs of 8-byte registers and a single one: index 12 gives 0x63000100, 33 gives
    // 0x63000270. Above 34 the result is -1 and out stays untouched.
    unsigned int low = 0;
    if (index <= 11)
        low = 0x63000000u + 8 * index;
    else if (index <= 18)
        low = 0x63000100u + 8 * (index - 12);
    else if (index <= 33)
        low = 0x63000200u + 8 * (index - 19);
    else if (index == 34)
        low = 0x63000300u;
    else
        return -1;
    out[0] = 0xFF000000u;
    out[1] = low;
    return 0;
}

unsigned short SUB_CPUIOC_SWAP_IR_FOR_JTAG_SCAN(unsigned short ir)
{
    return SUB_CPUICC_SWAP_IR_FOR_JTAG_SCAN(ir);
}
