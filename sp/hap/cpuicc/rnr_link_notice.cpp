// Router link check: each port's notice to the optical-module plug-in, and
// the end of the entry. A router-side notice that fails with an access
// error of the correctable kind does not stop the other ports; the first
// one is reported when the entry ends.

#include "hap/cpuicc/rnr_link.h"

#include <cstring>

namespace rnrlink {

namespace {

// Optical module number of a port (-1: electrical).
int moduleOf(int p)
{
    return p == 7 ? 0 : p == 5 ? 1 : p == 1 ? 2 : -1;
}

} // namespace

int notices(Run& r)
{
    icc::Frame& f = r.f;
    HAP_ERR_T aocError{};
    IccUnits aocErrorUnits, cmucs, aocs;
    const int nc = f.units("CMUC", r.router, cmucs);
    if (nc < 0)
        return -1;
    if (nc > 0) {
        if (f.units("AOC", cmucs[0], aocs) < 0)
            return -1;
        for (int p = 0; p < kPorts; ++p) {
            unsigned int word = 1u << p;
            unsigned int dataWord = 0;
            HAP_ERR_T buf{};
            // A router-side HAP with automatic return off; -1 ends the entry.
            auto routerSide = [&](const char* hap) -> int {
                f.api->setAutoErrRtn(f.info, 0);
                const int rc = f.api->hapi_exec_hap(f.info, r.router, hap, "WRITE", &word, &dataWord);
                f.api->setAutoErrRtn(f.info, 1);
                if (rc == 0)
                    return 0;
                f.api->getHAPErr(f.info, &buf);
                if (buf.code == HAP_HW_ACCESS_UE)
                    return -1;
                if (buf.code == HAP_HW_ACCESS_CEI && aocError.code == 0) {
                    aocError = buf;
                    const int m = moduleOf(p);
                    for (Component* a : aocs)
                        if (m >= 0 && a->getNo() == m)
                            f.api->addUnit(aocErrorUnits, a);
                }
                return 0;
            };
            auto cmucSide = [&](const char* hap) -> int {
                for (Component* c : cmucs) {
                    f.api->hapi_exec_hap(f.info, c, hap, "WRITE", &word, &dataWord);
                    if (f.failed())
                        return -1;
                }
                return 0;
            };
            if (r.linkOff[p]) {
                f.print(__LINE__, "port %d linkoff exec AOC_E_RT_SBC_OPP_STOP", p);
                if (routerSide("AOC_E_RT_SBC_OPP_STOP") < 0)
                    return -1;
            } else if (r.linkUp[p]) {
                if ((r.errMaskMon[p] >> 15) & 1) {
                    f.print(__LINE__, "port %d linkup exec AOC_E_RT_SBC_START", p);
                    if (routerSide("AOC_E_RT_SBC_START") < 0)
                        return -1;
                }
                f.print(__LINE__, "port %d linkup exec AOC_E_CMUC_LED_LIGHT", p);
                if (cmucSide("AOC_E_CMUC_LED_LIGHT") < 0)
                    return -1;
            } else if (r.beaconOk[p]) {
                f.print(__LINE__, "port %d beaconok exec AOC_E_RT_SBC_START", p);
                if (routerSide("AOC_E_RT_SBC_START") < 0)
                    return -1;
            } else if (r.beaconNg[p]) {
                f.print(__LINE__, "port %d beaconng exec AOC_E_CMUC_LED_BLINK", p);
                if (cmucSide("AOC_E_CMUC_LED_BLINK") < 0)
                    return -1;
            } else if (r.beaconClear[p]) {
                f.print(__LINE__, "port %d beaconclr exec AOC_I_RT_SBC_STOP", p);
                if (routerSide("AOC_I_RT_SBC_STOP") < 0)
                    return -1;
            } else {
                f.print(__LINE__, "port %d Not Select", p);
            }
        }
    }
    f.trace(__LINE__, r.para, 0, r.data, 120, r.mode);
    if (aocError.code != 0) {
        // A saved error of an electrical port names the router.
        f.api->setHAPErr(f.info, f.file, __LINE__, &aocError);
        f.api->pushErrUnit(f.info, aocErrorUnits.empty() ? r.router : aocErrorUnits[0]);
        return -1;
    }
    // A routine error recorded on the way without an API failure.
    return f.finish();
}

} // namespace rnrlink
