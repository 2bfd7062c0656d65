// The network interface's error mask (ERASM).

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

// Hands the mask register to icc::rni::switchedRead with a last argument of 0, where the error
// status read passes 31; the C entry runs it through icc::guard.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::rni::switchedRead(info, "CPUICC_E_RNI_ERASM_READ.cpp", mode, para, data, icc::rni::kErasMask, 0);
}

} // namespace

extern "C" int CPUICC_E_RNI_ERASM_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNI_ERASM_READ", body, mode, para, data);
}
