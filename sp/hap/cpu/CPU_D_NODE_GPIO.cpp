#include "hap/cpu/cpu_seq.h"

// Node control signals of a node's CPU, driven on the GPIO expander of the
// node's router.
namespace {

constexpr unsigned kSignals = 6;

const char* const kUsage[] = {
    "usage: hapinvoke /NODE#(0-15) CPU_D_NODE_GPIO -m MODE(ON/OFF) -P TARGET_SIGNAL(0-5)",
    "        TARGET_SIGNAL 0: M_RESET/PLL_RESET_L, 1: TRST_L,           2: NODE_I2C_CLK_EN",
    "                      3: TCK_DRV_EN,          4: POWER_ON_RESET_L, 5: P_TAP_SEL",
    "ex1:   hapinvoke /NODE#0  CPU_D_NODE_GPIO -m ON  -P 0  // NODE#0  M_RESET=1,PLL_RESET_L=1",
    "ex2:   hapinvoke /NODE#1  CPU_D_NODE_GPIO -m OFF -P 0  // NODE#1  M_RESET=0,PLL_RESET_L=0",
    "ex3:   hapinvoke /NODE#15 CPU_D_NODE_GPIO -m ON  -P 4  // NODE#15 POWER_ON_RESET_L=1",
};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_D_NODE_GPIO");
    f.traceIn(para, 0, data, 0, mode);
    CpuUnits targets, systems, routers, gpios;
    if (f.target("", targets) < 0)
        return -1;
    if (targets.empty())
        return f.fail(HAP_ARG_UNIT_CEI, {0});
    const unsigned n = static_cast<unsigned>(targets[0]->getNo());
    if (f.units("SYSTEM", targets[0], systems) < 0)
        return -1;
    if (systems.empty())
        return f.fail(HAP_ARG_UNIT_CEI, {0});
    if (f.units("ROUTER", systems[0], routers) < 0)
        return -1;
    // A node number past the routers, or a router without a GPIO unit,
    // finds no signal to drive.
    if (n >= routers.size())
        return f.fail(HAP_ARG_UNIT_CEI, {0});
    if (f.units("GPIO", routers[n], gpios) < 0)
        return -1;
    if (gpios.empty() || (gpios[0]->getNo() != 0 && gpios[0]->getNo() != 10))
        return f.fail(HAP_ARG_UNIT_CEI, {0});
    const bool on = f.mode(mode, "ON"), off = !on && f.mode(mode, "OFF");
    // A signal number past the six-entry table is refused before any
    // access; only the modes that drive a signal read it.
    if ((on || off) && para[0] >= kSignals)
        return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[0]});
    const unsigned char signal = static_cast<unsigned char>(para[0] & 0xFF);
    if (on)
        LOCAL_GPIO_OUTPUT_ON(info, gpios[0], signal);
    else if (off)
        LOCAL_GPIO_OUTPUT_OFF(info, gpios[0], signal);
    else if (f.mode(mode, "HELP")) {
        for (const char* line : kUsage)
            f.api->hapi_print(info, f.at(), __LINE__, "%s", line);
        return 0;
    } else
        return f.fail(HAP_ARG_MODE_CEI, {0});
    return f.failed() ? -1 : 0;
}

} // namespace

extern "C" int CPU_D_NODE_GPIO(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_D_NODE_GPIO", body, mode, para, data);
}
