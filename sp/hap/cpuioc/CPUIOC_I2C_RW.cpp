// Reads or writes one register of the I/O controller's I2C mailbox:
// registers 0x00 to 0x1F are 32 bits wide (DATA[0]), 0x20 to 0x7F 64 bits
// (DATA[0] high word, DATA[1] low word).

#include "hap/cpuioc/cpuioc.h"

namespace {

// Checks the address, selects the controller and then the mode, and only then touches the mailbox,
// so a rejected request causes no register access here. The address alone decides the access
// width.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_I2C_RW.cpp");
    f.trace(__LINE__, para, 4, data, 4, mode);
    // Lets 0x00 to 0x7F through: 0x7F has no bit in the mask, 0x80 has. The later cast to uint8_t
    // therefore loses nothing.
    if (para[0] & 0xFFFFFF80u)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x014FFF00u});
    ioc::Units u;
    if (ioc::selectIoc(f, "CPUIOC_I2C_RW nodeMax = %d", 0x014FFF01u, 0x014FFF02u, u) < 0)
        return -1;
    const int m = f.modeIndex(mode, {"READ", "read", "WRITE", "write"});
    if (m < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {0x014FFF03u});
    const uint8_t reg = static_cast<uint8_t>(para[0]);
    Component* io = u.iocs[0];
    const bool narrow = reg < 0x20;
    if (narrow)
        f.print(__LINE__, "4Byte access I2C address = %x", reg);
    else
        f.print(__LINE__, "8Byte access I2C address = %x", reg);
    // Indexes 2 and 3 are the WRITE spellings. For a wide register, data[0] = 0x12 and data[1] =
    // 0x34 give 0x0000001200000034; the cast must come before the shift, since a 32-bit value
    // cannot be shifted by 32.
    if (m >= 2)
        return narrow ? ioc::write32(f, io, reg, data[0])
                      : ioc::write64(f, io, reg, static_cast<uint64_t>(data[0]) << 32 | data[1]);
    if (narrow) {
        uint32_t v = 0;
        if (ioc::read32(f, io, reg, v) < 0)
            return -1;
        // A narrow read leaves data[1] untouched.
        data[0] = v;
        return 0;
    }
    uint64_t v = 0;
    if (ioc::read64(f, io, reg, v) < 0)
        return -1;
    data[0] = static_cast<unsigned int>(v >> 32);
    data[1] = static_cast<unsigned int>(v);
    return 0;
}

} // namespace

extern "C" int CPUIOC_I2C_RW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_I2C_RW", body, mode, para, data);
}
