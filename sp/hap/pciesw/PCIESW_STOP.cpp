// PCIESW_STOP: holds a node's PCIe switch in the state its initialisation
// starts from (the expander's control lines at 0x09).

#include "hap/pciesw/LOC_PCIESW.h"

using namespace pciesw;

namespace {

// Puts the switch of one node on hold by writing 0x09 to register 2 of the node's expander. body
// first insists on exactly one node and one system below it, then looks up the expander and writes
// to it.
const char kName[] = "PCISW_STOP";

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    HAPAPIImpl* a = api(info);
    a->hapi_trace_hap_arg(info, __FILE__, __LINE__, para, 0, data, 0, mode);
    // Automatic return is off so that a failed expander write reaches the check below and is
    // recorded against the expander.
    a->setAutoErrRtn(info, 0);
    Units nodes, sys;
    int count = target(info, "NODE", nodes);
    PSW_PRINT(info, "[%s] nodeCount:%d", kName, count);
    if (count != 1) {
        // With a count of 0 the list may be empty, so the error then carries no unit.
        ADD_ERR_INFO(info, nodes.empty() ? nullptr : nodes[0], HAP_ARG_UNIT_CEI, 0, static_cast<uint32_t>(count));
        return -1;
    }
    Component* node = nodes[0];
    count = units(info, "SYSTEM", node, sys);
    PSW_PRINT(info, "[%s] sysCount:%d", kName, count);
    if (count != 1) {
        ADD_ERR_INFO(info, node, HAP_ARG_UNIT_CEI, 0, static_cast<uint32_t>(count));
        return -1;
    }
    // This debug flag skips the expander lookup as well as the write; the unit checks above still
    // apply.
    if (!(debugWord(PSW_DBG_WORD) & PSW_DBG_NOHW)) {
        int rc = 0;
        Component* e = expanderOfNode(info, kName, node, &rc);
        if (e == nullptr)
            return -1;
        uint8_t v = 0x09;
        if (GPIO_I2C_WT(info, e, 2, &v) != 0) {
            ADD_ERR_INFO(info, e, 0, 0, 0);
            return -1;
        }
    }
    return recordedResult(info);
}

} // namespace

extern "C" int PCIESW_STOP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, "PCIESW_STOP", body, mode, para, data);
}
