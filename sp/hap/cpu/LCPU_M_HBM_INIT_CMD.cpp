#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_mem_steps.h"

// One HBM command through the MAC's command register (instruction 0xD6):
// clock enable on or off for a channel group, a mode-register set, or a
// test-mode register set whose word goes first to 0xCE of the pair's odd
// channel. Runs inside its caller's block.
int LCPU_M_HBM_INIT_CMD(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_HBM_INIT_CMD");
    if (s.begin(cpu, mode, Step::Units::None) < 0)
        return -1;
    MemFrame& f = s.mem();
    const uint32_t mac = para[0] & 0xFF, g = para[1] & 0xFFFF;
    // The MAC number selects, the group shifts the channel select.
    if (mac >= kMacs)
        return f.refuse(para[0]);
    if (g != 0 && g != 2)
        return f.refuse(para[1]);
    if (!(para[0] & 0x10000) && f.select(macSelect(mac)) < 0)
        return -1;
    const bool assert = f.mode(mode, "CKE_ASSERT");
    const bool negate = !assert && f.mode(mode, "CKE_NEGATE");
    const bool mrs = !assert && !negate && f.mode(mode, "MRS");
    if (assert || negate || mrs) {
        if (!(para[1] & 0x10000) && f.load(0x9F, g << 29) < 0)
            return -1;
        const uint32_t word = assert ? 0x20000000u
                              : negate ? 0x30000000u
                                       : (data[0] & 0xFF) | 0x10000000u | (para[2] & 0xF) << 12 | (para[3] & 0xF) << 8;
        if (f.load(0xD6, word) < 0)
            return -1;
    } else if (f.mode(mode, "TMRS")) {
        if (f.load(0x9F, ((g << 1) | 1) << 28) < 0 || f.load(0xCE, data[0]) < 0 || f.load(0x9F, g << 29) < 0 ||
            f.load(0xD6, (para[2] & 0xF) << 12 | 0x40000000u) < 0)
            return -1;
    } else {
        return f.argFail(HAP_ARG_MODE_CEI, {1, RC_INIT_CMD, 0});
    }
    return s.end();
}
