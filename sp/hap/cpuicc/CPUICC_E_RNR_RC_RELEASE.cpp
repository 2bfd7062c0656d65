// The router's capture release conditions, from the error kinds named in
// PARA[1..11]; router kinds other than bits 31 and 30 alone also release
// the crossbar history.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_err.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return rnrerr::writeConditions(info, mode, para, data, false);
}

} // namespace

extern "C" int CPUICC_E_RNR_RC_RELEASE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_RC_RELEASE", body, mode, para, data);
}
