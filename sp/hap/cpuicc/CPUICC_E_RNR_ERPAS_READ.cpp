// The router's pending bits (ERPAS): bit n when either pending bit of port
// n is set, bit 10 for the router, as in a selection word.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_err.h"

namespace {

using namespace rnrerr;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNR_ERPAS_READ.cpp");
    f.trace(__LINE__, para, 0, data, 0, mode);
    Component* rnr = nullptr;
    if (selectRnr(f, rnr) < 0)
        return -1;
    unsigned int r = 0;
    if (read32(f, rnr, kErpas, &r) < 0)
        return -1;
    data[0] = erpasToData(r);
    f.trace(__LINE__, para, 0, data, 4, mode);
    return 0;
}

} // namespace

extern "C" int CPUICC_E_RNR_ERPAS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_ERPAS_READ", body, mode, para, data);
}
