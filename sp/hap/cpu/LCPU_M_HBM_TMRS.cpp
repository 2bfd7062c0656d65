#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_mem_steps.h"

// Reset release: the vendor test modes of every available stack of vendor
// code 0 or 1 (post_utility[0] bit 23), by the path temp_parameter[0] bits
// 7-4 name (0 commands, 1 wrapper, 2 firmware; others none).
int LCPU_M_HBM_TMRS(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_HBM_TMRS");
    if (s.begin(unit, mode, Step::Units::CpuAndMacs, RC_HBM_TMRS) < 0)
        return -1;
    MemFrame& f = s.mem();
    const gen_cpu_info_t& g = s.gen();
    const uint32_t macs = s.available();
    const uint32_t path = (g.temp_parameter[0] >> 4) & 0xF;
    static const char* const kPaths[] = {"INIT", "IEEE", "FIRM"};
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(macs & (1u << m)))
            continue;
        uint32_t v = 0, fc = 0;
        if (f.select(macSelect(m)) < 0 || s.codes(m, v, fc) < 0)
            return -1;
        if (v > 1 || !(g.post_utility[0] & (1u << 23)) || path > 2)
            continue;
        Request q{};
        q[0] = m | 0x10000u;
        q[1] = v;
        q[2] = fc;
        unsigned int work[32] = {};
        LCPU_M_SET_HBM_TMR(info, s.cpu(), kPaths[path], q.data(), work);
        if (f.failed())
            return -1;
    }
    return s.end();
}
