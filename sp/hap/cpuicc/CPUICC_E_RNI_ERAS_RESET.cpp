// Clears the network interface's errors: the TCs' error status (one
// broadcast), the ERAS bits given, the error group summaries and, with
// PARA[0] = 1, the pending bit. The order of the writes is fixed.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

// Takes two inputs, the flag in para[0] and the bits in data[0], and turns them into up to four
// writes in a row. A failed write returns -1 and leaves the rest undone.
constexpr unsigned long long kTcEras = 0x48000120;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNI_ERAS_RESET.cpp");
    f.trace(__LINE__, para, 4, data, 4, mode);
    Component* rni = nullptr;
    if (icc::rni::select(f, rni) < 0)
        return -1;
    const uint32_t p = para[0], d = data[0];
    // With para[0] other than 1 and data[0] zero, nothing is written and the result is 0. With
    // para[0] = 1 and data[0] zero, the ERAS write alone is left out.
    if (p == 1 || d != 0) {
        unsigned long long zero = 0, mask = 0;
        f.print(__LINE__, "CSR WRITE adrs:TC_ERAS(%016llx) Burst:%x(%x) BCast:%x(%x) Data:%016llx Mask:%016llx OP(WRC %x,RMW %x)",
                kTcEras, 1u, 0u, 1u, 0x3Fu, zero, mask, 0u, 0u);
        if (f.csr(rni, "WRITE", {kTcEras, 1, 0, 0, 0, 1, 0x3F}, &zero, &mask) < 0)
            return -1;
        if (d != 0) {
            f.print(__LINE__, "I2C_WRITE32 : cmd=%x write_data=%08x", icc::rni::kEras, d);
            if (f.write32(rni, icc::rni::kEras, d) < 0)
                return -1;
        }
        // The word depends on both inputs, so this write is made even when there were no ERAS bits
        // to clear.
        const uint32_t w = icc::rni::resetWord(p, d);
        f.print(__LINE__, "I2C_WRITE32 : cmd=%x write_data=%08x", icc::rni::kResetReg, w);
        if (f.write32(rni, icc::rni::kResetReg, w) < 0)
            return -1;
        // This is bit 30, the one the ERPAS read reports. It comes last, after the status and the
        // summaries have been written.
        if (p == 1) {
            f.print(__LINE__, "I2C_WRITE32 : cmd=%x write_data=%08x", icc::rni::kErpas, 0x40000000u);
            if (f.write32(rni, icc::rni::kErpas, 0x40000000u) < 0)
                return -1;
        }
    }
    f.trace(__LINE__, para, 4, data, 0, "HAP_OUT");
    return 0;
}

} // namespace

extern "C" int CPUICC_E_RNI_ERAS_RESET(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNI_ERAS_RESET", body, mode, para, data);
}
