// Read-modify-write of one 64-bit CSR of the I/O controller, for tables
// and service tools.

#include "hap/cpuioc/cpuioc.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    static const ioc::PassThrough p{"CPUIOC_REG_RMW.cpp", "CPUIOC_REG_RMW nodeMax = %d", 8, 16, 0x00EFFF00u, 0x00EFFF01u, LOCAL_IOC_REG_RMW};
    return ioc::passThrough(p, info, mode, para, data);
}

} // namespace

extern "C" int CPUIOC_REG_RMW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_REG_RMW", body, mode, para, data);
}
