/*
 * Brings up the stacks one MAC at a time, in a fixed order: clock enable, mode registers, test
 * mode, closing loads. A MAC is selected once at the start of its pass, so the nested requests
 * carry bit 16 in word 0 to skip selecting it again. The block is closed before the mode-register
 * step and opened again for the closing loads. An error returns at once, leaving later MACs
 * untouched.
 */
#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_mem_steps.h"

// Reset release: every available stack into operation. Clock enable on
// both channel groups, the mode registers by the path temp_parameter[0]
// names (bit 17 on; bits 3-0: 0 commands, 1 wrapper, 2 firmware), the SKH
// test mode of vendor code 2, and the MAC's closing register loads.
int LCPU_M_HBM_INIT(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_HBM_INIT");
    if (s.begin(unit, mode, Step::Units::CpuAndMacs, RC_HBM_INIT) < 0)
        return -1;
    MemFrame& f = s.mem();
    const gen_cpu_info_t& g = s.gen();
    const uint32_t macs = s.available();
    static const char* const kPaths[] = {"INIT", "IEEE", "FIRM"};
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(macs & (1u << m)))
            continue;
        uint32_t v = 0, fc = 0;
        if (s.block(true) < 0 || f.select(macSelect(m)) < 0 || s.codes(m, v, fc) < 0)
            return -1;
        for (uint32_t group : {0u, 2u}) {
            // Bit 16 of the group word stays clear, so LCPU_M_HBM_INIT_CMD loads the channel
            // select itself: group 2 gives 0x40000000.
            const unsigned int p[4] = {m | 0x10000u, group, 0, 0};
            unsigned int d = 0;
            LCPU_M_HBM_INIT_CMD(info, s.cpu(), "CKE_ASSERT", p, &d);
            if (f.failed())
                return -1;
        }
        if (s.block(false) < 0)
            return -1;
        const uint32_t path = g.temp_parameter[0] & 0xF;
        // 0x20001 picks "IEEE"; the limit of 3 also keeps the index inside kPaths.
        if ((g.temp_parameter[0] & (1u << 17)) && path < 3) {
            Request q{};
            q[0] = m | 0x10000u;
            q[1] = v;
            q[2] = fc;
            unsigned int work[32] = {};
            LCPU_M_SET_HBM_MR(info, s.cpu(), kPaths[path], q.data(), work);
            if (f.failed())
                return -1;
        }
        if (v == 2) {
            Request q{};
            q[0] = m | 0x10000u;
            LCPU_M_SKH_TEST_MODE(info, s.cpu(), "IEEE", q.data(), nullptr);
            if (f.failed())
                return -1;
        }
        if (g.post_utility[0] & (1u << 29))
            for (uint32_t c = 1; c < 8; c += 2)
                if (f.load(0x9F, c << 28) < 0 || f.load(0xC9, g.hbm_phy_parameter[128]) < 0)
                    return -1;
        if (s.block(true) < 0 || f.load(0x8A, 0) < 0 || f.load(0x8E, 0) < 0)
            return -1;
        // Even channels here, odd ones in the optional loop above; each 0x9F load picks the
        // channel for the load after it.
        for (uint32_t c = 0; c < 8; c += 2)
            if (f.load(0x9F, c << 28) < 0 || f.load(0xD0, g.threshold_ice[0]) < 0)
                return -1;
        if (s.block(false) < 0)
            return -1;
    }
    return s.end();
}
