// Dumps the registers of the PCIe SerDes ring's SBus master (receiver
// 0xFD). Debug word 1 bit 0 skips the dump.

#include "hap/cpuioc/cpuioc.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_SBUS_SNP_DUMP.cpp");
    f.trace(__LINE__, para, 4, data, 16, mode);
    f.fetchFlags();
    ioc::Units u;
    if (ioc::selectIoc(f, "CPUIOC_SBUS_SNP_DUMP nodeMax = %d", 0x0F6FFF00u, 0x0F6FFF01u, u) < 0)
        return -1;
    if (f.flagBit(1, 0))
        return 0;
    for (unsigned j = 0; j <= 33; ++j) {
        const unsigned int in[2] = {0xFDu << 8 | SUB_CPUIOC_SNP_AD(j), 2};
        unsigned int d[1] = {0};
        if (LOCAL_IOC_SBUS_RW(info, u.iocs[0], in, d) < 0 || f.failed())
            return -1;
        data[j] = d[0];
    }
    return 0;
}

} // namespace

extern "C" int CPUIOC_SBUS_SNP_DUMP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_SBUS_SNP_DUMP", body, mode, para, data);
}
