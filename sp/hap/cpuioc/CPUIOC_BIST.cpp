// The PE core BIST as an entry: on the I/O nodes only.

#include "hap/cpuioc/ioc_bist.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_BIST.cpp");
    f.trace(__LINE__, para, 8, data, 4, mode);
    data[0] = 0;
    ioc::Units u;
    if (ioc::selectIoNode(f, "CPUIOC_BIST nodeMax = %d", 0x0FEFFF00u, 0x0FEFFF01u, 0x0FEFFF02u, u) < 0)
        return -1;
    return ioc::bist(f, u.iocs[0], para, true) < 0 ? -1 : 0;
}

} // namespace

extern "C" int CPUIOC_BIST(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_BIST", body, mode, para, data);
}
