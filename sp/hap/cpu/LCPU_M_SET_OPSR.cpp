#include "hap/cpu/cpu_mem_steps.h"

// The operation registers of every available MAC from the generation data
// ("INIT" of all 26 with the MAC's vendor and frequency codes).
int LCPU_M_SET_OPSR(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_SET_OPSR");
    if (s.begin(unit, mode, Step::Units::CpuAndMacs, RC_SET_OPSR) < 0)
        return -1;
    MemFrame& f = s.mem();
    const uint32_t macs = s.available();
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(macs & (1u << m)))
            continue;
        uint32_t v = 0, fc = 0, r = 0;
        if (s.selectWithRow(m, v, fc, r) < 0)
            return -1;
        const unsigned int para[4] = {m | 0x10000u, 0xFFFFFFFFu, v, fc};
        LCPU_M_OPSR_RW(info, s.cpu(), "INIT", para, nullptr);
        if (f.failed())
            return -1;
    }
    return s.end();
}
