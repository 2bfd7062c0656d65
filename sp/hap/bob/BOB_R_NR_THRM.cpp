// BOB_R_ROUTER_THRM: the thermal sensors of a router.

#include "hap/bob/bob_frame.h"

namespace {

using namespace bob;

// Makes sure that the call targets exactly one router, then leaves mode and parameters to
// bob_thrm_single_cmd.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    const int n = target(info, BOB_AT, "ROUTER", list);
    if (n < 0)
        return -1;
    if (n != 1) {
        print(info, BOB_AT, "UNIT NG ARG");
        api(info)->setHAPErr_s(info, BOB_AT, HAP_ARG_UNIT_CEI);
        if (!list.empty())
            api(info)->pushErrUnit(info, list);
        return -1;
    }
    // A negative result returns -1 directly only if autoRtn does not ask for a return; if it does,
    // entryResult settles the value.
    if (bob_thrm_single_cmd(info, mode, para, data) < 0 && !autoRtn(info))
        return -1;
    return entryResult(info);
}

} // namespace

extern "C" int BOB_R_ROUTER_THRM(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_R_ROUTER_THRM", body, mode, para, data);
}
