// The router link check: reports the state of the router's ten ports in
// DATA words 0-29, then checks, re-tunes and reopens marginal links, runs
// the recovery check, clears beacons, closes ports that went off and tells
// the optical modules. PARA and the mode are not interpreted.
//
// The tree hands the router and its CMU controller; the router's RNR unit
// (under the router) is what every register access addresses. A router
// has no link to its node's CPU in the tree, so no CPU is looked up.

#include "hap/cpuicc/rnr_link.h"

#include <algorithm>

namespace {

using namespace rnrlink;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    Run r(info, mode, para, data);
    icc::Frame& f = r.f;
    f.trace(__LINE__, para, 0, data, 0, mode);

    // The router handed; a CMU controller handed with it holds both of its
    // routers, which do not count.
    IccUnits handed, found, routers, rnrs;
    if (f.target("", handed) < 0 || f.target("ROUTER", found) < 0)
        return -1;
    for (Component* u : found)
        if (std::find(handed.begin(), handed.end(), u) != handed.end())
            routers.push_back(u);
    if (routers.empty())
        routers = found;
    const int nr = static_cast<int>(routers.size());
    if (nr != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_ROUTER});
    const int nn = f.units("RNR", routers, rnrs);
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
