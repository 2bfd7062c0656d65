/*
 * Dispatches to a memory routine through a table indexed by a selector that is stored in the CPU's
 * hardware data, not passed in PARA. The selector must therefore be in place before the call, and
 * PARA and DATA must have the layout of the routine it picks.
 */
#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_mem_steps.h"

// Runs one memory routine on the CPU of one node, chosen by word 15 of the
// CPU's temp_parameter, with this HAP's mode, PARA and DATA unchanged. A
// selector outside the table runs nothing.
namespace {

using Routine = int (*)(HCEInfo*, Component*, const char*, const unsigned int*, unsigned int*);

// Selector k runs kRoutines[k - 1].
const Routine kRoutines[] = {
    LCPU_M_SBUS_WR,          LCPU_M_SBUS_RD,          LCPU_M_SBUS_MST_SPICO_INT, LCPU_M_FIRM_GET_PARAM,
    LCPU_M_FIRM_SET_PARAM,   LCPU_M_FIRM_RUN_OPE,     LCPU_M_IEEE_WIR_WRITE,     LCPU_M_IEEE_WDR_WRITE,
    LCPU_M_IEEE_WDR_READ,    LCPU_M_IEEE_REG_WRITE,   LCPU_M_IEEE_REG_READ,      LCPU_M_HBM_INIT_CMD,
    LCPU_M_OPSR_RW,          LCPU_M_SET_OPSR,         LCPU_M_SET_HBM_MR_INIT,    LCPU_M_SET_HBM_MR_IEEE,
    LCPU_M_SET_HBM_MR_FIRM,  LCPU_M_SET_HBM_MR,       LCPU_M_HBM_INIT,           LCPU_M_SET_HBM_TMR_INIT,
    LCPU_M_SET_HBM_TMR_IEEE, LCPU_M_SET_HBM_TMR_FIRM, LCPU_M_SET_HBM_TMR,        LCPU_M_HBM_TMRS,
    LCPU_M_PHY_INIT,
};
constexpr uint32_t kSelectors = sizeof kRoutines / sizeof kRoutines[0];
// This checks the count, not the order: swapping two entries still compiles but changes what
// existing selectors run.
static_assert(kSelectors == 25, "one routine per selector 1 to 25");

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    cpu::Frame f(info, "CPU_M_LOCAL_HAP_CALL");
    f.api->hapi_trace_hap_arg(info, f.at(), __LINE__, para, 0, data, 0, mode ? mode : "");
    Component *node = nullptr, *cpu = nullptr;
    if (serviceUnits(f, {"NODE", "CPU", 1, {1, 0}, {1, 1}}, node, cpu) < 0)
        return -1;
    MemFrame m(info, "CPU_M_LOCAL_HAP_CALL", cpu);
    auto hard = hardData(m);
    if (!hard)
        return -1;
    const uint32_t selector = hard->gendata.temp_parameter[15];
    // Selector 0 must stop here, as selector - 1 would wrap to a huge index. The caller gets 0,
    // the same result as after a successful run.
    if (selector < 1 || selector > kSelectors)
        return 0;
    // Selector 13 runs kRoutines[12], LCPU_M_OPSR_RW. The routine's return value is dropped; its
    // failure is taken from f.failed() below.
    kRoutines[selector - 1](info, m.cpu, mode ? mode : "", para, data);
    return f.failed() ? -1 : 0;
}

} // namespace

extern "C" int CPU_M_LOCAL_HAP_CALL(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_M_LOCAL_HAP_CALL", body, mode, para, data);
}
