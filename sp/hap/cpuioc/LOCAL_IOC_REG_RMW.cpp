// Read-modify-write of one 64-bit CSR: the address is written once, the
// new value goes back through the data register.

#include "hap/cpuioc/cpuioc.h"

int LOCAL_IOC_REG_RMW(HCEInfo* info, Component* u, const unsigned int* in, unsigned int* data)
{
    icc::Frame f(info, "LOCAL_IOC_REG_RMW.cpp");
    f.trace(__LINE__, in, 8, data, 16, "LOCAL_IOC_REG_RMW");
    if (ioc::write64(f, u, 0x20, static_cast<uint64_t>(in[0]) << 32 | in[1]) < 0)
        return -1;
    uint64_t old = 0;
    if (ioc::read64(f, u, 0x40, old) < 0)
        return -1;
    const uint32_t hi = (data[0] & data[2]) | (static_cast<uint32_t>(old >> 32) & ~data[2]);
    const uint32_t lo = (data[1] & data[3]) | (static_cast<uint32_t>(old) & ~data[3]);
    return ioc::write64(f, u, 0x40, static_cast<uint64_t>(hi) << 32 | lo);
}
