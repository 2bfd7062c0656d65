// One of the 13 error-gate registers of a TC: read it, set or clear one
// bit (masked write), or clear it whole.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

// Looks up the register's offset and access kind in icc::tc::kEg, then runs the access for the
// mode as a callback of icc::tc::bracketed, which is told whether the register is an extended one.
// PARA gives the TC, the register and the bit; all three are checked in every mode, though only
// WRITE uses the bit. The callback's return value becomes the result of body, and an unknown mode
// is refused inside it.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_TC_EG_RW.cpp");
    IccUnits cpus, rnis;
    if (icc::tc::select(f, cpus, rnis) < 0)
        return -1;
    const uint32_t tc = para[0], eg = para[1], bit = para[2];
    HAP_ERR_T probe{};
    // The limit on eg keeps the kEg lookup within its 13 registers, and the limit on bit keeps the
    // 64-bit shifts below defined.
    if (SUB_CPUICC_IS_INVALID_TC_NO(tc, &probe) || eg > 12 || bit > 63)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, tc, eg, bit}, &rnis);

    const icc::tc::Reg& reg = icc::tc::kEg[eg];
    const unsigned long long addr = icc::tc::address(tc, reg.offset);
    Component* rni = rnis[0];
    if (reg.extended)
        f.print(__LINE__, "TC%d_EG_Reg(0x%010llx) uses extended indirect access IF", tc, addr);
    return icc::tc::bracketed(f, rni, tc, reg.extended, [&]() {
        const int m = f.modeIndex(mode, {"WRITE", "READ", "CLEAR"});
        if (m == 0) {
            f.print(__LINE__, "Write TC%d_EG Reg bit[%d] %d @ 0x%010llx", tc, bit, data[0], addr);
            // Only bit 0 of DATA word 0 counts: with bit 5, a 1 gives value and mask 0x20, while a
            // 2 gives value 0 and clears the bit.
            unsigned long long value = static_cast<unsigned long long>(data[0] & 1u) << bit;
            unsigned long long mask = 1ull << bit;
            return f.csr(rni, "WRITE", {addr, 1, 0, 0, 1}, &value, &mask);
        }
        if (m == 1) {
            unsigned long long value = 0;
            if (f.csr(rni, "READ", {addr, 1}, &value) < 0)
                return -1;
            f.print(__LINE__, "Read TC%d_EG Reg 0x%016llx @ 0x%010llx", tc, value, addr);
            data[0] = static_cast<unsigned int>(value);   // low half first
            data[1] = static_cast<unsigned int>(value >> 32);
            return 0;
        }
        if (m == 2) {
            f.print(__LINE__, "Clear TC%d_EG Reg  @ 0x%010llx", tc, addr);
            unsigned long long zero = 0;
            // No mask here: all 64 bits are written as zero.
            return f.csr(rni, "WRITE", {addr, 1}, &zero);
        }
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {}, &rnis);
    });
}

} // namespace

extern "C" int CPUICC_COM_TC_EG_RW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_TC_EG_RW", body, mode, para, data);
}
