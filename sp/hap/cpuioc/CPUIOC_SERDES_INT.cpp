// One SerDes micro-controller interrupt, one lane or all lanes, for tables
// and service tools.

#include "hap/cpuioc/cpuioc.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    static const ioc::PassThrough p{"CPUIOC_SERDES_INT.cpp", "CPUIOC_SERDES_INT nodeMax = %d", 12, 8, 0x0F4FFF00u, 0x0F4FFF01u, LOCAL_IOC_SERDES_INT};
    return ioc::passThrough(p, info, mode, para, data);
}

} // namespace

extern "C" int CPUIOC_SERDES_INT(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_SERDES_INT", body, mode, para, data);
}
