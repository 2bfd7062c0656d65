// The network interface's error status (ERAS); DATA[1..31] cleared.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

// Hands the status register to icc::rni::switchedRead, whose last argument, 31, is the number of
// words cleared after data[0]; the C entry runs it through icc::guard.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::rni::switchedRead(info, "CPUICC_E_RNI_ERAS_READ.cpp", mode, para, data, icc::rni::kEras, 31);
}

} // namespace

extern "C" int CPUICC_E_RNI_ERAS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNI_ERAS_READ", body, mode, para, data);
}
