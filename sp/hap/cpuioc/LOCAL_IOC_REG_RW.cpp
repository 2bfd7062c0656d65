// One 64-bit CSR read or write through the mailbox: the address to
// register 0x20, the value through register 0x40.

#include "hap/cpuioc/cpuioc.h"

// Moves one CSR value in two mailbox steps, address before data, because register 0x40 works on
// the address last put in 0x20; an operation other than 1 or 2 fails before the mailbox is
// touched.
int LOCAL_IOC_REG_RW(HCEInfo* info, Component* u, const unsigned int* in, unsigned int* data)
{
    icc::Frame f(info, "LOCAL_IOC_REG_RW.cpp");
    f.trace(__LINE__, in, 12, data, 8, "LOCAL_IOC_REG_RW");
    const uint64_t addr = static_cast<uint64_t>(in[0]) << 32 | in[1];
    if (in[2] == 2) {
        if (ioc::write64(f, u, 0x20, addr) < 0)
            return -1;
        uint64_t v = 0;
        const int rc = ioc::read64(f, u, 0x40, v);
        // Stored before the caller sees rc, so a failed read overwrites data as well and its
        // content must not be used then.
        data[0] = static_cast<unsigned int>(v >> 32);
        data[1] = static_cast<unsigned int>(v);
        return rc;
    }
    if (in[2] == 1) {
        f.print(__LINE__, "CSR_ADDR =%x , CSR_DATA=%x ", 0x20, 0x40);
        f.print(__LINE__, "wdt64 =%llx ", static_cast<unsigned long long>(addr));
        if (ioc::write64(f, u, 0x20, addr) < 0)
            return -1;
        const uint64_t v = static_cast<uint64_t>(data[0]) << 32 | data[1];
        f.print(__LINE__, "wdt64 =%llx ", static_cast<unsigned long long>(v));
        return ioc::write64(f, u, 0x40, v);
    }
    return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x0FFFFF00u});
}
