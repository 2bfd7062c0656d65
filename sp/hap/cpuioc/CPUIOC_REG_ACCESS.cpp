// A run of CSR reads or writes of the I/O controller. The PBG, history,
// PEU and SMMU blocks have 8-byte registers (two DATA words each, high
// first); everything else is taken as 4-byte registers, each the lower or
// upper half of its 8-byte word as address bit 2 says (one DATA word each).

#include "hap/cpuioc/cpuioc.h"

namespace {

constexpr unsigned kMaxCount = 12498;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_REG_ACCESS.cpp");
    f.trace(__LINE__, para, 12, data, 16, mode);
    if (para[0] > 0xFF || para[2] == 0 || para[2] > kMaxCount)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x022FFF00u});
    ioc::Units u;
    if (ioc::selectIoc(f, "CPUIOC_REG_ACCESS nodeMax = %d", 0x022FFF01u, 0x022FFF02u, u) < 0)
        return -1;
    const int m = f.modeIndex(mode, {"READ", "read", "WRITE", "write"});
    if (m < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {0x022FFF03u});
    const bool read = m < 2;
    const bool wide = para[0] == 0 && ((para[1] & 0xF0000000u) == 0x60000000u || (para[1] & 0xFFF00000u) == 0x2EF00000u);
    Component* io = u.iocs[0];
    if (wide)
        f.print(__LINE__, read ? "8byte read" : "8byte write");
    else
        f.print(__LINE__, read ? "4byte Read" : "4byte write");
    for (unsigned k = 0; k < para[2]; ++k) {
        if (wide) {
            const uint32_t hi = 0xFF000000u | para[0], lo = para[1] + 8 * k;
            if (!read) {
                if (ioc::csrWrite(f, io, hi, lo, data[2 * k], data[2 * k + 1]) < 0)
                    return -1;
                continue;
            }
            uint32_t vh = 0, vl = 0;
            if (ioc::csrRead(f, io, hi, lo, vh, vl) < 0)
                return -1;
            data[2 * k] = vh;
            data[2 * k + 1] = vl;
            f.print(__LINE__, "csr_addr=%8x.%8x", hi, lo);
            f.print(__LINE__, "DATA[%d]=%8x", 2 * k, vh);
            f.print(__LINE__, "DATA[%d]=%8x", 2 * k + 1, vl);
            continue;
        }
        const uint32_t lo = para[1] + 4 * k;
        const bool upper = lo & 4u;
        const uint32_t hi = (upper ? 0xF0000000u : 0x0F000000u) | para[0];
        if (!read) {
            if (ioc::csrWrite(f, io, hi, lo, upper ? data[k] : 0, upper ? 0 : data[k]) < 0)
                return -1;
            continue;
        }
        uint32_t vh = 0, vl = 0;
        if (ioc::csrRead(f, io, hi, lo, vh, vl) < 0)
            return -1;
        data[k] = upper ? vh : vl;
        f.print(__LINE__, "csr_addr=%8x.%8x", hi, lo);
        f.print(__LINE__, "DATA[%d]=%8x", k, data[k]);
    }
    return 0;
}

} // namespace

extern "C" int CPUIOC_REG_ACCESS(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_REG_ACCESS", body, mode, para, data);
}
