// Writes the network interface's error set register (ERASSET): its bits raise
// the error status.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::rni::switchedWrite(info, "CPUICC_E_RNI_ERASSET_WRITE.cpp", mode, para, data, icc::rni::kErasSet);
}

} // namespace

extern "C" int CPUICC_E_RNI_ERASSET_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNI_ERASSET_WRITE", body, mode, para, data);
}
