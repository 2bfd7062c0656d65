// System record queries: brand check, cold maintenance and the logical /
// physical interconnect port numbers of a node's router, answered from the
// stored records of the component tree.

#include "prochelp/zqlib_util.h"

#include "objtree/Component.h"
#include "prochelp/ProcHelpInternal.h"

#include <cstring>
#include <vector>

using namespace sp::prochelp;
using sp::sysobj::Component;

namespace {

constexpr int PORTS = 10;

// The router of a BMC instance (instance n is node n - 1); null when the
// instance names no router (the chassis instance 17 among them).
Component* routerOf(int BMCInst)
{
    Component* root = Component::getRoot();
    if (!root)
        return nullptr;
    int no = BMCInst <= 17 ? BMCInst - 1 : BMCInst;
    return root->getComponent(COMPO_ROUTER, no);
}

bool readPortTable(int BMCInst, current_router_info_t& rec)
{
    std::memset(&rec, 0, sizeof rec);
    Component* router = routerOf(BMCInst);
    if (!router) {
        trace2(SP_TRACE_LEVEL_ERROR, 0x60001, "zqlib_rilo:no router for BMC instance %d", static_cast<unsigned long>(BMCInst));
        return false;
    }
    router->getProperty(PROP_CURRENT_INFO, &rec, sizeof rec);
    return true;
}

} // namespace

extern "C" {

int zqlib_brand_check(uint16_t check_id)
{
    try {
        Component* root = Component::getRoot();
        std::vector<unsigned char> info(SYSINFO_SIZE, 0);
        if (root)
            root->getProperty(PROP_CURRENT_INFO, info.data(), SYSINFO_SIZE);
        uint16_t brand;
        std::memcpy(&brand, info.data() + SYSINFO_BRAND_DATA, sizeof brand);
        return brand == 0 ? 1 : (brand & check_id);
    } catch (...) {
        return 0;
    }
}

int zqlib_is_cold_maintenance(void)
{
    try {
        Component* root = Component::getRoot();
        std::vector<unsigned char> setup(SETUP_SYSINFO_SIZE, 0);
        if (root)
            root->getProperty(PROP_SETUP_INFO, setup.data(), SETUP_SYSINFO_SIZE);
        return (setup[SETUP_MAINTENANCE_SENSOR] >> 1) & 1;
    } catch (...) {
        return 0;
    }
}

int zqlib_getLogic2PhysicPortNo(int BMCInst, int lport_num)
{
    try {
        if (lport_num < 0 || lport_num >= PORTS)
            return -1;
        current_router_info_t rec;
        if (!readPortTable(BMCInst, rec))
            return -1;
        return rec.riloportno_logic2physic[lport_num];
    } catch (...) {
        return -1;
    }
}

int zqlib_getPhysic2LosicPortNo(int BMCInst, int pport_num)
{
    try {
        current_router_info_t rec;
        if (!readPortTable(BMCInst, rec))
            return -1;
        for (int l = 0; l < PORTS; ++l)
            if (rec.riloportno_logic2physic[l] == pport_num)
                return l;
        return -1;
    } catch (...) {
        return -1;
    }
}

} // extern "C"
