// PSU controller register positions of PSU n (0 to 17): the group entry
// (n mod 9) / 3, the bit of the word-organised status words, the bit of the
// byte-organised words and the FRU status nibble (big-endian word). A
// position of 32 or more reads as 0 and is not written.

#include "platform/init/PsuReg.h"

namespace {

uint32_t swap32(uint32_t v)
{
    return __builtin_bswap32(v);
}

int nibbleOf(int n)
{
    return n % 3 + (n / 9) * 4;
}

} // namespace

extern "C" {

int psuGroup(int n)
{
    return (n % 9) / 3;
}

int getWordReg(uint32_t reg, int n)
{
    if (n < 0)
        return 0;
    const int bit = (n / 9) * 4 + n % 3 + ((n / 3) % 3) * 8;
    return bit < 32 ? static_cast<int>(reg >> bit & 1) : 0;
}

void setByteReg(uint32_t* reg, int n)
{
    if (!reg || n < 0)
        return;
    const int bit = (n / 9) * 4 + n % 3;
    if (bit < 32)
        *reg |= 1u << bit;
}

uint32_t getFruStatus(uint32_t reg, int n)
{
    if (n < 0)
        return 0;
    const int k = nibbleOf(n);
    return 4 * k + 3 < 32 ? (swap32(reg) >> (4 * k)) & 0xf : 0;
}

void setFruStatus(uint32_t* reg, int n, uint32_t value)
{
    if (!reg || n < 0)
        return;
    const int k = nibbleOf(n);
    if (4 * k + 3 >= 32)
        return;
    uint32_t v = swap32(*reg);
    v = (v & ~(0xfu << (4 * k))) | ((value & 0xf) << (4 * k));
    *reg = swap32(v);
}

} // extern "C"
