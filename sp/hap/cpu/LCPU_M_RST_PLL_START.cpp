#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_seq.h"

// The PLL of every available MAC: the 25 control words with the frequency
// fields of its stack's data rate (one transfer per MAC), the start, the
// lock poll (16 reads of word 1, unless the lock check is off) and the lock
// flag of word 17.
int LCPU_M_RST_PLL_START(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_RST_PLL_START");
    if (s.begin(unit, mode, Step::Units::CpuAndMacs) < 0)
        return -1;
    MemFrame& f = s.mem();
    Component* cpu = s.cpu();
    uint32_t p[25];
    for (unsigned i = 0; i < 25; ++i)
        p[i] = s.gen().pll_ctrl_m[i];
    const bool lockCheck = !((s.flag(20) | s.gen().dbgr_m[0]) & 1u);
    const uint32_t macs = s.available();
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(macs & (1u << m)))
            continue;
        const unsigned int req[4] = {m, 0, 0, 0};
        unsigned int out[4] = {};
        if (s.call(LCPU_M_HBM_FREQ_CODE, req, out) < 0)
            return -1;
        pllFrequency(p, out[1]);
        if (s.block(true) < 0 || f.select(macSelect(m)) < 0)
            return -1;
        for (uint32_t g = 0; g < 5; ++g) {
            if (f.spWrite1(cpu, 0xB2, g << 12) < 0)
                return -1;
            for (uint32_t i = 0; i < 5; ++i)
                if (f.spWrite1(cpu, static_cast<uint8_t>(0xB3 + i), p[5 * g + i]) < 0)
                    return -1;
        }
        f.traceIn(p, sizeof p, nullptr, 0, "PLL_CTRL");
        if (s.block(false) < 0)
            return -1;
        if (f.spWrite1(cpu, 0xB2, 0) < 0 || f.spWrite1(cpu, 0xB3, p[0] | 0x10u) < 0)
            return -1;
        if (lockCheck) {
            uint32_t w = 0;
            bool locked = false;
            for (int i = 0; i < 16 && !locked; ++i) {
                // Byte count without PEC.
                f.api->hapi_i2c_read32(info, f.at(), __LINE__, cpu, 0, 0xB4u << 24, 1, &w, 4, 2);
                if (f.failed())
                    return -1;
                locked = (w & 0x200u) != 0;
            }
            if (!locked)
                return f.hwFail(HAP_HW_UNEXP_DATA_UE, {1, RC_PLL_START, 0, w});
        }
        if (f.spWrite1(cpu, 0xB2, 0x3000) < 0 || f.spWrite1(cpu, 0xB5, p[17] | 0x20u) < 0)
            return -1;
    }
    return s.end();
}
