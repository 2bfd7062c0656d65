// The PE core BIST as an entry: on the I/O nodes only.

#include "hap/cpuioc/ioc_bist.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_BIST.cpp");
    f.trace(__LINE__, para, 8, data, 4, mode);
    data[0] = 0;
    IccUnits nodes, cpus, iocs;
    const int nn = f.target("NODE", nodes);
    if (nn < 0)
        return -1;
    f.print(__LINE__, "CPUIOC_BIST nodeMax = %d", nn);
    if (nn != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x0FEFFF00u});
    const int io = ioc::ioNode(f, nodes[0]);
    if (io < 0)
        return -1;
    if (io == 0)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x0FEFFF01u});
    const int nc = f.target("CPU", cpus);
    if (nc < 0)
        return -1;
    const int ni = nc > 0 ? f.units("IOC", cpus, iocs) : 0;
    if (ni < 0)
        return -1;
    f.print(__LINE__, "cpulist=%d , ioclist=%d ", nc, ni);
    if (nc != 1 || ni != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x0FEFFF02u});
    return ioc::bist(f, iocs[0], para, true) < 0 ? -1 : 0;
}

} // namespace

extern "C" int CPUIOC_BIST(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_BIST", body, mode, para, data);
}
