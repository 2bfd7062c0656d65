/*
 * Narrows a HAP call's targets to the one IOC that the caller will work on, checking ROUTER before
 * CPU and IOC.
 */
#include "hap/cpuioc/ioc_pll.h"

namespace ioc {

int selectRouterIoc(icc::Frame& f, const char* routerText, uint32_t routerCode, uint32_t cpuCode, bool printLists,
                    IccUnits& iocs)
{
    IccUnits routers, cpus;
    const int nr = f.target("ROUTER", routers);
    if (nr < 0)
        return -1;
    f.print(__LINE__, routerText, nr);
    if (nr != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {routerCode});
    const int nc = f.target("CPU", cpus);
    if (nc < 0)
        return -1;
    // Without a CPU target `ni` becomes 0, so the lists can still print and the check below
    // reports `cpuCode`.
    const int ni = nc > 0 ? f.units("IOC", cpus, iocs) : 0;
    if (ni < 0)
        return -1;
    if (printLists)
        f.print(__LINE__, "cpulist=%d , ioclist=%d ", nc, ni);
    if (nc != 1 || ni != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {cpuCode});
    return 0;
}

} // namespace ioc
