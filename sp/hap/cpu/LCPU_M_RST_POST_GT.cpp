#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_seq.h"

// Reset release, second memory step: both clocks on, the GT-phase
// settings, the stacks, their repairs and test modes, and the error mask;
// nothing when dbgr_m[0] bit 31 is set without bit 30.
int LCPU_M_RST_POST_GT(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_RST_POST_GT");
    if (s.begin(unit, mode, Step::Units::Cpu) < 0)
        return -1;
    const uint32_t d = s.gen().dbgr_m[0];
    if ((d & 0x80000000u) && !(d & 0x40000000u))
        return s.end();
    const Request r = Step::clocks(1, 1);
    for (auto step : {LCPU_M_CLK_CTRL, LCPU_M_MAC_SET_GT, LCPU_M_HBM_INIT, LCPU_M_REPAIR_SET, LCPU_M_HBM_TMRS,
                      LCPU_M_ERASM_SET})
        if (s.call(step, r.data()) < 0)
            return -1;
    return s.end();
}
