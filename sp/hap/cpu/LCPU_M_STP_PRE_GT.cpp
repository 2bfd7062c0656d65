#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_phy_reg.h"
#include "hap/cpu/cpu_seq.h"

// Stop, first memory step: error masks cleared and the HBM channels
// quiesced on every available MAC (one transfer), then each MAC's PHY put
// into its stop state (PHY register 0x10 = 0 over the SBus). No MAC
// available: no access.
int LCPU_M_STP_PRE_GT(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_STP_PRE_GT");
    if (s.begin(unit, mode, Step::Units::CpuAndMacs) < 0)
        return -1;
    MemFrame& f = s.mem();
    const uint32_t macs = s.available();
    if (macs == 0)
        return s.end();
    if (s.block(true) < 0)
        return -1;
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(macs & (1u << m)))
            continue;
        if (f.select(macSelect(m)) < 0 || f.load(0x92, 0) < 0)
            return -1;
        for (uint32_t c = 0; c < 8; c += 2)
            if (f.load(0x9F, c << 28) < 0 || f.load(0xDD, 0x40000000u) < 0 || f.load(0x9F, (c + 1) << 28) < 0 ||
                f.load(0xC9, 0x40000000u) < 0 || f.load(0x9F, c << 28) < 0 || f.load(0xD6, 0x30000000u) < 0)
                return -1;
    }
    if (s.block(false) < 0)
        return -1;
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(macs & (1u << m)))
            continue;
        if (s.block(true) < 0 || f.select(macSelect(m)) < 0 || phyreg::preSequence(f, m) < 0 ||
            f.load(0x9F, sbusChannelWord(m)) < 0 || s.block(false) < 0)
            return -1;
        Request r = limitsRequest(m, s.flag(20), s.gen());
        r[1] = 0x10000u;
        r[2] = 1;
        r[3] = 0x10;
        unsigned int zero[1] = {0};
        LCPU_M_SBUS_WR(info, s.cpu(), "", r.data(), zero);
        if (f.failed() || f.wait(1) < 0)
            return -1;
    }
    return s.end();
}
