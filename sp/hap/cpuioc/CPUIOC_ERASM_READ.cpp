// The ERAS mask of the I/O controller (mailbox register 0x19) into DATA[31].

#include "hap/cpuioc/cpuioc.h"
#include "hap/cpuioc/ioc_eras.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_ERASM_READ.cpp");
    f.trace(__LINE__, para, 4, data, 128, mode);
    ioc::Units u;
    if (ioc::erasStart(f, para, "CPUIOC_ERASM_READ nodeMax = %d", 0x003FFF00u, u) < 0)
        return -1;
    return ioc::erasWord(f, u, 0x19, data);
}

} // namespace

extern "C" int CPUIOC_ERASM_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_ERASM_READ", body, mode, para, data);
}
