// Dumps the PCS and SerDes registers of the selected lanes of the PCIe
// SerDes ring, lane after lane. Debug word 1 bit 0 leaves out PCS
// registers 0x15 to 0x1D.

#include "hap/cpuioc/cpuioc.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_SBUS_RCV_DUMP.cpp");
    f.trace(__LINE__, para, 4, data, 16, mode);
    if ((para[0] & 0xFFFFu) == 0)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x0F5FFF00u});
    f.fetchFlags();
    ioc::Units u;
    if (ioc::selectIoc(f, "CPUIOC_SBUS_RCV_DUMP nodeMax = %d", 0x0F5FFF01u, 0x0F5FFF02u, u) < 0)
        return -1;
    const bool shortPcs = f.flagBit(1, 0);
    unsigned out = 0;
    auto readOne = [&](unsigned receiver, unsigned reg) {
        const unsigned int in[2] = {receiver << 8 | reg, 2};
        unsigned int d[1] = {0};
        if (LOCAL_IOC_SBUS_RW(info, u.iocs[0], in, d) < 0 || f.failed())
            return -1;
        data[out] = d[0];
        f.print(__LINE__, "count = %d : addr = %x,%x , rdt = %x ", out, in[0], 2, d[0]);
        ++out;
        return 0;
    };
    for (unsigned lane = 0; lane < 16; ++lane) {
        if (!(para[0] >> lane & 1u))
            continue;
        f.print(__LINE__, "serdes_no = %d ", lane);
        for (unsigned j = 0; j <= 33; ++j)
            if (!(shortPcs && j >= 20 && j <= 28) && readOne(2 * lane + 2, SUB_CPUIOC_PCS_AD(j)) < 0)
                return -1;
        for (unsigned m = 0; m <= 10; ++m)
            if (readOne(2 * lane + 1, SUB_CPUIOC_SDS_AD(m)) < 0)
                return -1;
    }
    return 0;
}

} // namespace

extern "C" int CPUIOC_SBUS_RCV_DUMP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_SBUS_RCV_DUMP", body, mode, para, data);
}
