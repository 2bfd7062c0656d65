#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_seq.h"

// Stop: the MACs' GT clock off, FR clock kept.
int LCPU_M_STP_GT(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_STP_GT");
    if (s.begin(unit, mode, Step::Units::CpuAndMacs) < 0)
        return -1;
    const Request r = Step::clocks(0, 1);
    if (s.call(LCPU_M_CLK_CTRL, r.data()) < 0)
        return -1;
    return s.end();
}
