/*
 * Maps an array index to a register description, one function per array. Each function is handed
 * to a CmgArray as its lookup, so its index ranges have to cover the count given there.
 */
#pragma once
// The OPSR and COEF arrays of the CMGs and the chip.

#include "hap/cpu/cpu_cmg_array.h"

namespace cpu {

inline CmgRegister opsrRegister(unsigned i)
{
    const uint8_t n = static_cast<uint8_t>(i);
    if (i <= 1)
        return {CmgRegister::PerCmg, 0, static_cast<uint8_t>(0x48 + n), static_cast<uint8_t>(0x40 + n)};
    // The added constant of each range from here on brings its first index to the same pair: 2,
    // 14, 32 and 35 all give 0x60 and 0x40.
    if (i <= 13)
        return {CmgRegister::Fixed, 0x03000000u, static_cast<uint8_t>(0x5E + n), static_cast<uint8_t>(0x3E + n)};
    if (i <= 31)
        return {CmgRegister::Banked, 0, static_cast<uint8_t>(0x52 + n), static_cast<uint8_t>(0x32 + n)};
    if (i <= 34)
        return {CmgRegister::Fixed, 0x0C800000u, static_cast<uint8_t>(0x40 + n), static_cast<uint8_t>(0x20 + n)};
    if (i <= 37)
        return {CmgRegister::Fixed, 0x0C400000u, static_cast<uint8_t>(0x3D + n), static_cast<uint8_t>(0x1D + n)};
    return {CmgRegister::Fixed, 0, 0x48, 0x40};
}

inline CmgRegister coefRegister(unsigned i)
{
    return {CmgRegister::Banked, 0, static_cast<uint8_t>(0xA1 + 2 * i), static_cast<uint8_t>(0xA0 + 2 * i)};
}

inline const CmgArray kOpsr{"LCPU_Q_OPSR_RW", "LCPU_P_OPSR_RW", 39, 156, opsrRegister};
inline const CmgArray kCoef{"LCPU_Q_COEF_RW", "LCPU_P_COEF_RW", 2, 8, coefRegister};

} // namespace cpu
