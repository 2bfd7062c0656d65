#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_seq.h"

// Stop, last memory step: the 25 PLL control words of every available MAC
// cleared, all MACs selected together, in one transfer. No MAC available:
// no access (select word 0 would land the zeros on chip-level registers).
int LCPU_M_STP_PLL(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_STP_PLL");
    if (s.begin(unit, mode, Step::Units::CpuAndMacs) < 0)
        return -1;
    MemFrame& f = s.mem();
    const uint32_t macs = s.available();
    if (macs == 0)
        return s.end();
    if (s.block(true) < 0 || f.select(selectOf(macs)) < 0)
        return -1;
    for (uint32_t g = 0; g < 5; ++g) {
        if (f.spWrite1(s.cpu(), 0xB2, g << 12) < 0)
            return -1;
        for (uint8_t c = 0xB3; c <= 0xB7; ++c)
            if (f.spWrite1(s.cpu(), c, 0) < 0)
                return -1;
    }
    if (s.block(false) < 0)
        return -1;
    return s.end();
}
