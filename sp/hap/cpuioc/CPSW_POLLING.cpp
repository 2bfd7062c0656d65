// Stop and restart of the polling that the I/O unit's board controller
// makes for a node (nodes 0 to 7: one bit each of its register 0x110018).

#include "hap/cpuioc/cpuioc.h"

namespace {

// Both entries share this path. It finds the one SYSTEM of the node, then BIOU, then the first
// SBC_B, and there sets (stop) or clears (restart) the node's bit with a one-byte OR or AND write,
// so the bits of the other nodes stay as they are. A wait follows the write.
int polling(HCEInfo* info, Component* node, bool stop)
{
    icc::Frame f(info, "CPSW_POLLING.cpp");
    const char* name = stop ? "CPSW_POLLING_STOP" : "CPSW_POLLING_RESTART";
    f.print(__LINE__, stop ? "PSW_POLLING_STOP" : "PSW_POLLING_RESTART");
    const int no = node ? static_cast<int>(node->getNo()) : -1;
    f.print(__LINE__, "[%s] nodeIndex:%d", name, no);
    if (no < 0)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0});
    IccUnits sys, biou, sbcb;
    const int ns = f.units("SYSTEM", node, sys);
    if (ns < 0)
        return -1;
    f.print(__LINE__, "[%s] sysCount:%d", name, ns);
    if (ns != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0});
    // Node 3 gives 0x08 to OR in for a stop and 0xF7 to AND in for a restart. A number above 7
    // gives 0x00 or 0xFF, which changes no bit.
    const unsigned char bit = no <= 7 ? static_cast<unsigned char>(1u << no) : 0;
    unsigned char byte = stop ? bit : static_cast<unsigned char>(~bit);
    if (f.units("BIOU", sys, biou) < 0)
        return -1;
    if (biou.empty() || f.units("SBC_B", biou, sbcb) <= 0)
        return f.failed() ? -1 : f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0});
    const int rc = stop ? f.api->hapi_sbc_intnl_orwrite(info, f.file, __LINE__, sbcb[0], 0x110018, &byte, 1)
                        : f.api->hapi_sbc_intnl_andwrite(info, f.file, __LINE__, sbcb[0], 0x110018, &byte, 1);
    // A negative result ends the entry only when the frame has failed too.
    if (rc < 0 && f.failed())
        return -1;
    if (ioc::wait(f, 5) < 0)
        return -1;
    return 0;
}

} // namespace

int CPSW_POLLING_STOP(HCEInfo* info, Component* node) { return polling(info, node, true); }
int CPSW_POLLING_RESTART(HCEInfo* info, Component* node) { return polling(info, node, false); }
