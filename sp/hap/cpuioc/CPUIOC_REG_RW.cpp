// One 64-bit CSR read or write of the I/O controller, for tables and
// service tools.

#include "hap/cpuioc/cpuioc.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    static const ioc::PassThrough p{"CPUIOC_REG_RW.cpp", "CPUIOC_REG_RW nodeMax = %d", 12, 8, 0x00FFFF00u, 0x00FFFF01u, LOCAL_IOC_REG_RW};
    return ioc::passThrough(p, info, mode, para, data);
}

} // namespace

extern "C" int CPUIOC_REG_RW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_REG_RW", body, mode, para, data);
}
