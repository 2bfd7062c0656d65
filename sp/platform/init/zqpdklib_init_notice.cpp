// The end of start-up towards the board controllers: the energy monitor
// armed, and every installed node told that the service processor is ready.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"

#include <vector>

using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

// Tells nodes that the service processor is up by writing a register in each installed node's
// block, and starts the energy monitor through two HAP commands. The two entry points share no
// state and do not call each other. The notice passes over nodes it cannot read, while the energy
// setup stops at its first failure.
constexpr uint32_t NODE_SPREADY_REG = 0xa00c0;

// Node 2 starts at 2 << 21 = 0x400000, which puts its ready register at 0x4a00c0.
uint32_t nodeBase(int node)
{
    return static_cast<uint32_t>(node & 0xf) << 21;
}

} // namespace

extern "C" int zqpdklib_spready_notice(void)
{
    trace(INFO, 0x3900000, "[HW_INIT]:zqpdklib_spready_notice started.");
    std::vector<Component*> nodes;
    try {
        if (Component* root = Component::getRoot())
            root->getComponent(COMPO_NODE, nodes);
    } catch (...) {
        // Drops a list that may be only partly filled, so no node is written after a failed
        // lookup.
        nodes.clear();
    }
    for (Component* node : nodes) {
        current_common_info_t info{};
        try {
            node->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        } catch (...) {
            // One unreadable node is skipped and the rest are still told.
            continue;
        }
        if (!info.isInstalled())
            continue;
        uint32_t v = 0xc000;
        boardReg(false, nodeBase(node->getNo()) | NODE_SPREADY_REG, v, 2);
    }
    trace(INFO, 0x39000ff, "[HW_INIT]:zqpdklib_spready_notice completed.");
    return 0;
}

extern "C" int zqpdklib_energy_setup(void)
{
    trace(INFO, 0x3910000, "[HW_INIT]:zqpdklib_energy_setup start.");
    uint32_t para[1] = {0};
    uint32_t data[4] = {};
    if (Hap_Exec_with_Error(COMPO_BOBC, 0, "SBC_BOBC_PMON", "WRITE", para, data) != 0) {
        trace(ERR, 0x3910001, "[HW_INIT]:zqpdklib_energy_setup HAP:PMON failed.");
        return -1;
    }
    // Sent only after the first command has succeeded; either failure returns -1.
    if (Hap_Exec_with_Error(COMPO_BOBC, 0, "SBC_BOBC_PMON_SHUTDOWN", "WRITE", para, data) != 0) {
        trace(ERR, 0x3910002, "[HW_INIT]:zqpdklib_energy_setup HAP:PMON_SHUTDOWN failed.");
        return -1;
    }
    trace(INFO, 0x39100ff, "[HW_INIT]:zqpdklib_energy_setup end.");
    return 0;
}
