// The router's capture freeze conditions: per port and for the router, the
// error bits whose occurrence freezes the register capture, from the error
// kinds named in PARA[1..11].

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_err.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return rnrerr::writeConditions(info, mode, para, data, true);
}

} // namespace

extern "C" int CPUICC_E_RNR_RC_FREEZE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_RC_FREEZE", body, mode, para, data);
}
