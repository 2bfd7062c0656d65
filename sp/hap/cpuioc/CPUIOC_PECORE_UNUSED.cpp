// Whether the PE cores of a node's I/O controller are in use: exactly one
// CPU with exactly one IOC under the unit (DATA[0] 0), else DATA[0] 1.
// No hardware access. The same check for callers that hold the router.

#include "hap/cpuioc/cpuioc.h"

namespace {

int check(HCEInfo* info, const char* kind, const char* mode, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_PECORE_UNUSED.cpp");
    f.trace(__LINE__, nullptr, 0, nullptr, 0, mode);
    f.print(__LINE__, "*** FOR MORVEL *** ");
    IccUnits first, cpus, iocs;
    const int n = f.target(kind, first);
    if (n < 0)
        return -1;
    if (n != 1) {
        data[0] = 1;
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x0F9FFF00u, static_cast<uint32_t>(n)});
    }
    const int nc = f.target("CPU", cpus);
    if (nc < 0)
        return -1;
    const int ni = nc > 0 ? f.units("IOC", cpus, iocs) : 0;
    if (ni < 0)
        return -1;
    f.print(__LINE__, "cpulist=%d , ioclist=%d ", nc, ni);
    if (nc == 1 && ni == 1) {
        data[0] = 0;
        return 0;
    }
    data[0] = 1;
    return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x0F9FFF01u, static_cast<uint32_t>(nc), static_cast<uint32_t>(ni)});
}

int node(HCEInfo* info, const char* mode, const unsigned int*, unsigned int* data)
{
    return check(info, "NODE", mode, data);
}
int router(HCEInfo* info, const char* mode, const unsigned int*, unsigned int* data)
{
    return check(info, "ROUTER", mode, data);
}

} // namespace

extern "C" int CPUIOC_PECORE_UNUSED(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_PECORE_UNUSED", node, mode, para, data);
}

extern "C" int CPUIOC_PECORE_UNUSED_ROUT(HCEInfo* info, const char* mode, const unsigned int* para,
                                         unsigned int* data)
{
    return icc::guard(info, "CPUIOC_PECORE_UNUSED_ROUT", router, mode, para, data);
}
