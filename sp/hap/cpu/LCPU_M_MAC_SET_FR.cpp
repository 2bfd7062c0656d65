#include "hap/cpu/cpu_mem_steps.h"

// FR-phase settings of every available MAC in one transfer: the device word
// of the even channels, the second select form's 0xB0 load and the power
// coefficients. No MAC available: no block and no access.
int LCPU_M_MAC_SET_FR(HCEInfo* info, Component* cpu, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_MAC_SET_FR");
    if (s.begin(cpu, mode, Step::Units::None) < 0)
        return -1;
    const uint32_t macs = s.available();
    if (macs == 0)
        return s.end();
    MemFrame& f = s.mem();
    if (s.block(true) < 0)
        return -1;
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(macs & (1u << m)))
            continue;
        const intnl_use_area_cpumem_t& stack = s.hard().fru_intnl_use_area.mem[m];
        const uint32_t w = deviceWord(stack.cpuHBMVendor, stack.cpuHBMUnmount);
        if (f.select(macSelect(m)) < 0)
            return -1;
        for (uint32_t c = 0; c < 8; c += 2)
            if (f.load(0x9F, c << 28) < 0 || f.load(0xD7, w) < 0)
                return -1;
        if (f.select(0x0B000000u | (0xC00000u >> (2 * m))) < 0 || f.load(0xB0, 0xC0000000u) < 0)
            return -1;
        if (f.select(macSelect(m)) < 0 || f.load(0x9C, s.gen().power_coef_m[0]) < 0 ||
            f.load(0x9D, s.gen().power_coef_m[1]) < 0)
            return -1;
    }
    if (s.block(false) < 0)
        return -1;
    return s.end();
}
