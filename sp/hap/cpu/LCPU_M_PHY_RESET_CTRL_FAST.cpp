#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_phy_reg.h"

// The PHYs of the MACs of mask PARA[0] into reset ("ENTER") or out of it
// ("EXIT") in one I2C block of fast SBus writes with fixed waits; the SBus
// status log judged after the block.
int LCPU_M_PHY_RESET_CTRL_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                               unsigned int*, const debug_flags_t* flags, const current_cpu_hard_info_t* hard)
{
    using namespace cpu::mem;
    constexpr uint32_t RC_PHY_RESET_FAST = 0x50000047;
    MemFrame f(info, "LCPU_M_PHY_RESET_CTRL_FAST", cpu);
    f.traceIn(para, 8, nullptr, 0, "LCPU_M_PHY_RESET_CTRL_FAST_IN");
    f.traceIn(nullptr, 0, nullptr, 0, mode ? mode : "");
    const uint32_t mask = para[0] & 0xF;
    const bool exit = f.mode(mode, "EXIT");
    // The block would only carry the selects: nothing is sent.
    if (!exit && !f.mode(mode, "ENTER"))
        return f.argFail(HAP_ARG_MODE_CEI, {1, RC_PHY_RESET_FAST, 0});
    uint32_t words[512 / 4] = {};
    StatusLog log(words, 512 / 4);
    if (f.block(true) < 0 || phyreg::fastSelect(f, mask, !(para[1] & 0x10000), !(para[0] & 0x10000)) < 0)
        return -1;
    const PhyResetStep* steps = exit ? kPhyExit : kPhyEnter;
    const size_t n = exit ? kPhyExitSteps : kPhyEnterSteps;
    Request r{};
    r[0] = mask | 0x10000;
    r[1] = 0x10000;
    r[2] = 1;
    for (size_t i = 0; i < n; ++i) {
        if (steps[i].reg == kWaitStep) {
            if (f.wait(steps[i].value) < 0)
                return -1;
            continue;
        }
        r[3] = steps[i].reg;
        unsigned int v = steps[i].value;
        LCPU_M_SBUS_WR_FAST(info, cpu, "", r.data(), &v, &log, hard);
        if (f.failed())
            return -1;
    }
    if (f.block(false) < 0)
        return -1;
    const uint32_t g = hard->gendata.dbgr_m[0];
    if (!((g | flags->debug_flag[20]) & 1u)) {
        const uint32_t bad = judge(LogKind::Sbus, log, mask, (g & 2u) ? &f : nullptr);
        if (bad)
            return f.hwFail(HAP_HW_UNEXP_DATA_UE, {1, RC_PHY_RESET_FAST, bad});
    }
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_M_PHY_RESET_CTRL_FAST_OUT");
    return 0;
}
