#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_seq.h"

// Stop: the MACs' both clocks off.
int LCPU_M_STP_FR(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_STP_FR");
    if (s.begin(unit, mode, Step::Units::CpuAndMacs) < 0)
        return -1;
    const Request r = Step::clocks(0, 0);
    if (s.call(LCPU_M_CLK_CTRL, r.data()) < 0)
        return -1;
    return s.end();
}
