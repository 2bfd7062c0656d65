// The network interface's error-pending bit (bit 30 of ERPAS).

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

// Finds the unit with select, reads ERPAS once and stores bit 30 alone as 0 or 1, so 0xC0000000
// gives 1. If select or the read fails, it returns -1 before data[0] is written.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNI_ERPAS_READ.cpp");
    f.trace(__LINE__, para, 0, data, 0, mode);
    Component* rni = nullptr;
    if (icc::rni::select(f, rni) < 0)
        return -1;
    uint32_t r = 0;
    if (f.read32(rni, icc::rni::kErpas, r) < 0)
        return -1;
    data[0] = (r >> 30) & 1u;
    f.trace(__LINE__, para, 0, data, 4, "HAP_OUT");
    return 0;
}

} // namespace

extern "C" int CPUICC_E_RNI_ERPAS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNI_ERPAS_READ", body, mode, para, data);
}
