// Writes the network interface's error mask (ERASM).

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

// Hands the mask register to icc::rni::switchedWrite, the same helper the error set write uses;
// the C entry runs it through icc::guard.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::rni::switchedWrite(info, "CPUICC_E_RNI_ERASM_WRITE.cpp", mode, para, data, icc::rni::kErasMask);
}

} // namespace

extern "C" int CPUICC_E_RNI_ERASM_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNI_ERASM_WRITE", body, mode, para, data);
}
