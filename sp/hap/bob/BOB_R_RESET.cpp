// BOB_R_NODE_RESET, BOB_R_ROUTER_RESET, BOB_R_CMUC_RESET, BOB_R_BOBC_RESET,
// BOB_R_ROUTERNODE_RESET, BOB_R_ROUTERCMUC_RESET, BOB_R_CMUCRTRT_RESET: one
// step of a power sequence by mode.

#include "hap/bob/bob_frame.h"

namespace {

using namespace bob;

// Every kind must give exactly one unit.
bool ones(HCEInfo* info, std::initializer_list<const char*> kinds, std::vector<Component*>* first = nullptr)
{
    for (const char* k : kinds) {
        std::vector<Component*> list;
        if (targetOne(info, BOB_AT, k, list) < 0)
            return false;
        if (first && first->empty())
            *first = list;
    }
    return true;
}

int reset(HCEInfo* info, std::initializer_list<const char*> kinds, int kind, const char* mode)
{
    if (!ones(info, kinds))
        return -1;
    bob_reset(info, kind, mode);
    return entryResult(info);
}

// Hands the call on to the reset entry of the first kind's unit.
int pass(HCEInfo* info, std::initializer_list<const char*> kinds, const char* hap, const char* mode,
         const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> first;
    if (!ones(info, kinds, &first))
        return -1;
    api(info)->hapi_exec_hap(info, first[0], hap, mode, para, data);
    return entryResult(info);
}

int node(HCEInfo* info, const char* mode, const unsigned int*, unsigned int*)
{
    return reset(info, {"NODE"}, COMPO_NODE, mode);
}
int router(HCEInfo* info, const char* mode, const unsigned int*, unsigned int*)
{
    return reset(info, {"ROUTER"}, COMPO_ROUTER, mode);
}
int cmuc(HCEInfo* info, const char* mode, const unsigned int*, unsigned int*)
{
    return reset(info, {"CMUC"}, COMPO_CMUC, mode);
}
int bobc(HCEInfo* info, const char* mode, const unsigned int*, unsigned int*)
{
    return reset(info, {"BOBC"}, COMPO_BOBC, mode);
}
int routerNode(HCEInfo* info, const char* mode, const unsigned int*, unsigned int*)
{
    return reset(info, {"ROUTER", "NODE"}, BOB_KIND_ROUTERNODE, mode);
}
int routerCmuc(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return pass(info, {"ROUTER", "CMUC"}, "BOB_R_ROUTER_RESET", mode, para, data);
}
// The CMU controller with one or both of its routers (the steps after and
// before the routers run on the controller with both): the step runs on the
// controller alone.
int cmucRouter(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> cmuc, routers;
    if (targetOne(info, BOB_AT, "CMUC", cmuc) < 0)
        return -1;
    const int n = target(info, BOB_AT, "ROUTER", routers);
    if (n < 0)
        return -1;
    if (n < 1 || n > 2)
        return argError(info, BOB_AT, HAP_ARG_UNIT_CEI, &routers);
    api(info)->hapi_exec_hap(info, cmuc[0], "BOB_R_CMUC_RESET", mode, para, data);
    return entryResult(info);
}

} // namespace

#define BOB_RESET_ENTRY(NAME, BODY)                                                                                   \
    extern "C" int NAME(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)                \
    {                                                                                                                 \
        return bob::guard(info, #NAME, BODY, mode, para, data);                                                       \
    }

BOB_RESET_ENTRY(BOB_R_NODE_RESET, node)
BOB_RESET_ENTRY(BOB_R_ROUTER_RESET, router)
BOB_RESET_ENTRY(BOB_R_CMUC_RESET, cmuc)
BOB_RESET_ENTRY(BOB_R_BOBC_RESET, bobc)
BOB_RESET_ENTRY(BOB_R_ROUTERNODE_RESET, routerNode)
BOB_RESET_ENTRY(BOB_R_ROUTERCMUC_RESET, routerCmuc)
BOB_RESET_ENTRY(BOB_R_CMUCRTRT_RESET, cmucRouter)
