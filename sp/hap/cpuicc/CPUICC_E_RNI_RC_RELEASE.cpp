// Programs the register-capture release condition of the network
// interface and, for the crossbar bit, releases the crossbar history.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_rni.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::rni::conditionEntry(info, "CPUICC_E_RNI_RC_RELEASE.cpp", mode, para, data, icc::rni::kCaptureRelease);
}

} // namespace

extern "C" int CPUICC_E_RNI_RC_RELEASE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNI_RC_RELEASE", body, mode, para, data);
}
