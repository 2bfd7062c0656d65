// History registers and the error-report mask of the I/O controller.

#include "hap/cpuioc/cpuioc.h"

// Writes a history register or the error-report mask: the first routine has SUB_CPUIOC_HIS_REG_MAP
// turn the index into a CSR address and passes it on as a write (operation 1), the second writes
// mailbox register 0x19 directly.
int LOCAL_IOC_HISTORY_SET(HCEInfo* info, Component* u, const unsigned int* in, unsigned int* data)
{
    icc::Frame f(info, "LOCAL_IOC_HISTORY_SET.cpp");
    f.trace(__LINE__, in, 4, data, 8, "LOCAL_IOC_HISTORY_SET");
    unsigned int addr[2] = {};
    if (SUB_CPUIOC_HIS_REG_MAP(in[0], addr) < 0)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x0FAFFF00u});
    const unsigned int rw[3] = {addr[0], addr[1], 1};
    return LOCAL_IOC_REG_RW(info, u, rw, data);
}

int LOCAL_IOC_ERASMASK_WRITE(HCEInfo* info, Component* u, unsigned int* data)
{
    icc::Frame f(info, "LOCAL_IOC_HISTORY_SET.cpp");
    f.trace(__LINE__, nullptr, 0, data, 4, "LOCAL_IOC_ERASMASK_WRITE");
    return ioc::write32(f, u, 0x19, data[0]);
}
