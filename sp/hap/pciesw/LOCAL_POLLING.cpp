// The I/O board controller polls the nodes' PCIe switches on its own; the
// service processor stops that polling (one bit per node in the
// controller's polling-stop byte) while it uses a switch's bus.

#include "hap/pciesw/LOC_PCIESW.h"

#include <cstring>

using namespace pciesw;

namespace {

constexpr uint32_t kPollingStop = 0x110018;

// Records the argument error and returns -1, so a caller can leave with this result directly. The
// error names no unit.
int unitError(HCEInfo* info)
{
    HAP_ERR_T e;
    std::memset(&e, 0, sizeof e);
    e.code = HAP_ARG_UNIT_CEI;
    api(info)->setHAPErr(info, __FILE__, __LINE__, &e);
    return -1;
}

// Climbs from the node to its system and down to the BIOU and SBC_B units that own the byte, then
// changes the node's bit. The GPIO units are just counted and traced; more than four end the call
// before the byte is touched.
int polling(HCEInfo* info, Component* node, bool stop)
{
    const char* name = stop ? "PSW_POLLING_STOP" : "PSW_POLLING_RESTART";
    PSW_PRINT(info, "%s", name);
    int n = node->getNo();
    PSW_PRINT(info, "[%s] nodeIndex:%d", name, n);
    if (n < 0)
        return unitError(info);
    Units sys, biou, sbc, gpio;
    int count = units(info, "SYSTEM", node, sys);
    if (count < 0)
        return -1;
    PSW_PRINT(info, "[%s] sysCount:%d", name, count);
    if (count != 1)
        return unitError(info);
    // Node 4 stops with OR 0x10 and restarts with AND 0xEF, which leaves the other nodes' bits
    // alone. A node above 7 has no bit: OR 0x00 and AND 0xFF change nothing.
    uint8_t bit = n <= 7 ? static_cast<uint8_t>(1u << n) : 0;
    uint8_t value = stop ? bit : static_cast<uint8_t>(~bit);
    HAPAPIImpl* a = api(info);
    if (a->hapi_get_units(info, __FILE__, __LINE__, "BIOU", sys, biou, 0, 0) < 0 && autoRtn(info))
        return -1;
    if (biou.empty())
        return unitError(info);
    if (a->hapi_get_units(info, __FILE__, __LINE__, "SBC_B", biou, sbc, 0, 0) < 0 && autoRtn(info))
        return -1;
    if (sbc.empty())
        return unitError(info);
    count = units(info, "GPIO", node, gpio);
    if (count < 0)
        return -1;
    PSW_PRINT(info, "[%s] gpioCount:%d", name, count);
    if (count > 4)
        return -1;
    for (Component* g : gpio)
        PSW_PRINT(info, "[%s] gpioIndex:%d", name, g->getNo());
    // From here on an error no longer ends the call: the write's result is not tested, and 0 is
    // returned either way.
    a->setAutoErrRtn(info, 0);
    if (stop)
        a->hapi_sbc_intnl_orwrite(info, __FILE__, __LINE__, sbc, kPollingStop, &value, 1);
    else
        a->hapi_sbc_intnl_andwrite(info, __FILE__, __LINE__, sbc, kPollingStop, &value, 1);
    // Stop and restart both wait, so one pair costs two waits of 5.
    a->hapi_wait(info, __FILE__, __LINE__, 5);
    return 0;
}

} // namespace

extern "C" int PSW_POLLING_STOP(HCEInfo* info, Component* node)
{
    return polling(info, node, true);
}

extern "C" int PSW_POLLING_RESTART(HCEInfo* info, Component* node)
{
    return polling(info, node, false);
}
