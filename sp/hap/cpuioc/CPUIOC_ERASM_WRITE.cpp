// DATA[31] into the ERAS mask of the I/O controller.

#include "hap/cpuioc/cpuioc.h"
#include "hap/cpuioc/ioc_eras.h"

namespace {

// Lets erasStart check para[0] and pick the I/O controller, then hands a copy of data[31] to
// LOCAL_IOC_ERASMASK_WRITE. The caller's data must hold at least 32 words.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_ERASM_WRITE.cpp");
    f.trace(__LINE__, para, 4, data, 128, mode);
    ioc::Units u;
    if (ioc::erasStart(f, para, "CPUIOC_ERASM_WRITE nodeMax = %d", 0x004FFF00u, u) < 0)
        return -1;
    unsigned int mask[1] = {data[31]};
    // A negative return and an error recorded in the frame both count as failure.
    return LOCAL_IOC_ERASMASK_WRITE(info, u.iocs[0], mask) < 0 || f.failed() ? -1 : 0;
}

} // namespace

extern "C" int CPUIOC_ERASM_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_ERASM_WRITE", body, mode, para, data);
}
