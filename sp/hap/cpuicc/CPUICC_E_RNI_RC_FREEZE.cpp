// Programs the register-capture freeze condition of the network interface
// from an error-kind selection.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_rni.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::rni::conditionEntry(info, "CPUICC_E_RNI_RC_FREEZE.cpp", mode, para, data, icc::rni::kCaptureFreeze);
}

} // namespace

extern "C" int CPUICC_E_RNI_RC_FREEZE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNI_RC_FREEZE", body, mode, para, data);
}
