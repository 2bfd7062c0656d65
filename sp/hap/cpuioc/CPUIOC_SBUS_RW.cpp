// One SBus command on the PCIe SerDes ring, for tables and service tools.

#include "hap/cpuioc/cpuioc.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    static const ioc::PassThrough p{"CPUIOC_SBUS_RW.cpp", "CPUIOC_SBUS_RW nodeMax = %d", 8, 4, 0x0F2FFF00u, 0x0F2FFF01u, LOCAL_IOC_SBUS_RW};
    return ioc::passThrough(p, info, mode, para, data);
}

} // namespace

extern "C" int CPUIOC_SBUS_RW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_SBUS_RW", body, mode, para, data);
}
