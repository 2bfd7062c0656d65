#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_seq.h"

// Reset release, first memory step: FR clock on, then the PHYs, the
// operation registers and the FR-phase settings, or (dbgr_m[0] bit 31)
// only the stacks' information.
int LCPU_M_RST_PRE_GT(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_RST_PRE_GT");
    if (s.begin(unit, mode, Step::Units::Cpu) < 0)
        return -1;
    const Request r = Step::clocks(0, 1);
    if (s.call(LCPU_M_CLK_CTRL, r.data()) < 0)
        return -1;
    if (s.gen().dbgr_m[0] & 0x80000000u) {
        if (s.call(LCPU_M_SET_HBM_INFO, r.data()) < 0)
            return -1;
        return s.end();
    }
    for (auto step : {LCPU_M_PHY_INIT, LCPU_M_SET_OPSR, LCPU_M_MAC_SET_FR})
        if (s.call(step, r.data()) < 0)
            return -1;
    return s.end();
}
