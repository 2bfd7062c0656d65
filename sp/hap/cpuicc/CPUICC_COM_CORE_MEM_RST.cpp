// Core-memory reset of the interconnect controller: a pulse on bits 31
// and 28 of service-port register 0x81, then a reset of every SerDes.

#include "hap/cpuicc/cpuicc.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_CORE_MEM_RST.cpp");
    f.trace(__LINE__, para, 0, data, 0, mode);
    IccUnits cpus, rnrs;
    if (f.needTarget("CPU", ICC_CHK_CPU, cpus) < 0 || f.needUnits("RNR", ICC_CHK_RNR, cpus, rnrs) < 0)
        return -1;
    Component* rnr = rnrs[0];
    uint32_t s = 0;
    if (f.read32(rnr, 0x81, s) < 0 || f.write32(rnr, 0x81, s | 0x90000000u) < 0 ||
        f.write32(rnr, 0x81, s & ~0x90000000u) < 0)
        return -1;
    const unsigned int req[6] = {0xFF, 9, 0, 0, 1, 0};
    for (unsigned int value : {8u, 0u}) {
        unsigned int d[1] = {value};
        if (CPUICC_COM_SBUS_CMD(info, rnr, "WRITE", req, d) != 0 || f.failed())
            return -1;
    }
    return 0;
}

} // namespace

extern "C" int CPUICC_COM_CORE_MEM_RST(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_CORE_MEM_RST", body, mode, para, data);
}
