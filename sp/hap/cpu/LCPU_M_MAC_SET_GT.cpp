#include "hap/cpu/cpu_mem_steps.h"

// GT-phase settings of every available MAC in one transfer: the deskew and
// timing words of the odd channels, from the MAC's vendor-frequency row.
// No MAC available: no block and no access.
int LCPU_M_MAC_SET_GT(HCEInfo* info, Component* cpu, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_MAC_SET_GT");
    if (s.begin(cpu, mode, Step::Units::None) < 0)
        return -1;
    const uint32_t macs = s.available();
    if (macs == 0)
        return s.end();
    MemFrame& f = s.mem();
    const gen_cpu_info_t& g = s.gen();
    if (s.block(true) < 0)
        return -1;
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(macs & (1u << m)))
            continue;
        uint32_t v = 0, fc = 0, r = 0;
        if (s.selectWithRow(m, v, fc, r) < 0)
            return -1;
        for (uint32_t c = 1; c < 8; c += 2)
            if (f.load(0x9F, c << 28) < 0 || f.load(0xC3, g.deskew_set[0][0] | g.deskew_set[r][0]) < 0 ||
                f.load(0xC4, g.deskew_set[0][1] | g.deskew_set[r][1]) < 0)
                return -1;
        if (f.load(0x88, 0) < 0)
            return -1;
        const uint32_t t0 = timingWord0(g.post_utility[0], g.deskew_set[r][0], g.hbm_phy_parameter[128],
                                        g.hbm_rescue_setting[0], v, s.flag(20));
        const uint32_t t1 = timingWord1(g.hbm_phy_parameter[10]);
        for (uint32_t c = 1; c < 8; c += 2)
            if (f.load(0x9F, c << 28) < 0 || f.load(0xF0, t0) < 0 || f.load(0xF1, t1) < 0)
                return -1;
    }
    if (s.block(false) < 0)
        return -1;
    return s.end();
}
