// The router link check: reports the state of the router's ten ports in
// DATA words 0-29, then checks, re-tunes and reopens marginal links, runs
// the recovery check, clears beacons, closes ports that went off and tells
// the optical modules. PARA and the mode are not interpreted.
//
// The tree hands the router and its CMU controller; the RNR unit of the
// router's CPU is what every register access addresses.

#include "hap/cpuicc/rnr_err.h"
#include "hap/cpuicc/rnr_link.h"

#include <algorithm>

namespace {

using namespace rnrlink;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    Run r(info, mode, para, data);
    icc::Frame& f = r.f;
    f.trace(__LINE__, para, 0, data, 0, mode);

    // The CPU and the router handed, both looked up before either count is
    // tested; a CMU controller handed with its router holds both of its
    // routers, which do not count. The tree links a router to its node's
    // RNR unit, not to the CPU: without a CPU handed, the CPUs are those
    // that hold the routers' RNR units.
    IccUnits cpus, routers, rnrs;
    if (f.target("CPU", cpus) < 0 || rnrerr::routerOf(f, routers) < 0)
        return -1;
    if (cpus.empty())
        for (Component* router : routers) {
            IccUnits own;
            if (rnrerr::cpuOf(f, router, own) < 0)
                return -1;
            for (Component* c : own)
                if (std::find(cpus.begin(), cpus.end(), c) == cpus.end())
                    cpus.push_back(c);
        }
    if (cpus.size() != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU});
    if (routers.size() != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_ROUTER});
    const int nn = f.units("RNR", cpus, rnrs);
    if (nn < 0)
        return -1;
    if (nn != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_RNR});
    r.router = routers[0];
    r.rnr = rnrs[0];

    f.print(__LINE__, "DebugFlag");
    f.fetchFlags();
    if (f.flagBit(29, 30))
        r.linkregFlags |= 0x10;
    if (f.flagBit(29, 27))
        r.linkregFlags |= 0x01;
    if (f.flagBit(29, 26))
        r.linkregFlags |= 0x02;

    f.print(__LINE__, "Get Gendata");
    f.api->hapi_get_currenthard_data(info, f.file, __LINE__, r.rnr, r.record.data(), kRecordBytes);
    if (f.failed())
        return -1;
    r.ctl.a = r.opsr(86);
    r.ctl.b = r.opsr(93);
    r.recipe = r.ctl.recipe();
    r.passLimit = r.ctl.passLimit();
    const uint32_t* row = kRecipe[r.recipe];
    f.print(__LINE__, "NUM %d MAX %d %08x %08x %08x %08x %08x", r.recipe, kRecipeLength[r.recipe], row[0], row[1],
            row[2], row[3], row[4]);

    if (snapshot(r) < 0 || checkPorts(r) < 0)
        return -1;
    if (r.ctl.portCheck() && dfePasses(r) < 0)
        return -1;
    if (afterLoop(r) < 0 || recoveryCheck(r) < 0 || beaconClear(r) < 0 || linkClose(r) < 0)
        return -1;
    return notices(r);
}

} // namespace

extern "C" int CPUICC_E_RNR_LINK_CHECK(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_LINK_CHECK", body, mode, para, data);
}
