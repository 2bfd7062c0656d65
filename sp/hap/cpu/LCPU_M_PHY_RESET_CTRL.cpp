/*
 * Runs the PHY's reset entry or exit as a table of register writes and waits, sent in order one
 * SBus write at a time. LCPU_M_PHY_RESET_CTRL_FAST walks the same tables, so an edited row changes
 * both.
 */
#include "hap/cpu/cpu_mem_steps.h"

namespace cpu::mem {

// Each row is a register and its value; in a kWaitStep row the value is the wait time instead.
const PhyResetStep kPhyEnter[] = {{0x29, 0}, {0x1E, 0xFF}, {0x00, 0x35}, {0x1E, 0}, {kWaitStep, 1}};
const PhyResetStep kPhyExit[] = {{0x29, 0},    {0x1E, 0xFF}, {0x00, 0x35}, {0x00, 0x11},   {kWaitStep, 1},
                                 {0x00, 0x13}, {0x00, 0x12}, {0x00, 0x13}, {kWaitStep, 1}, {0x00, 0x3F},
                                 {0x1E, 0},    {0x29, 0xFF}};
const size_t kPhyEnterSteps = sizeof kPhyEnter / sizeof kPhyEnter[0];
const size_t kPhyExitSteps = sizeof kPhyExit / sizeof kPhyExit[0];

} // namespace cpu::mem

// The PHY of MAC PARA[0] & 0xFF into reset ("ENTER") or out of it ("EXIT")
// by its register series; PARA[0] bit 16: the MAC is selected already.
int LCPU_M_PHY_RESET_CTRL(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_PHY_RESET_CTRL");
    if (s.begin(cpu, mode, Step::Units::None) < 0)
        return -1;
    MemFrame& f = s.mem();
    const unsigned mac = para[0] & 0xFF;
    if (mac >= kMacs)
        return f.refuse(para[0]);
    if (!(para[0] & 0x10000) && f.select(macSelect(mac)) < 0)
        return -1;
    // Sent even when bit 16 skips the select, as that flag does not cover the channel word.
    if (f.load(0x9F, sbusChannelWord(mac)) < 0)
        return -1;
    // A mode that is neither name ends here, before the first row is written.
    const bool exit = f.mode(mode, "EXIT");
    if (!exit && !f.mode(mode, "ENTER"))
        return f.argFail(HAP_ARG_MODE_CEI, {1, RC_PHY_RESET, 0});
    const PhyResetStep* steps = exit ? kPhyExit : kPhyEnter;
    const size_t n = exit ? kPhyExitSteps : kPhyEnterSteps;
    for (size_t i = 0; i < n; ++i) {
        if (steps[i].reg == kWaitStep) {
            if (f.wait(steps[i].value) < 0)
                return -1;
            continue;
        }
        Request r = nested(para, 1);
        // Bit 16 tells the nested write that the MAC is selected already.
        r[0] = para[0] | 0x10000;
        r[3] = steps[i].reg;
        unsigned int v = steps[i].value;
        LCPU_M_SBUS_WR(info, s.cpu(), "", r.data(), &v);
        if (f.failed())
            return -1;
    }
    return s.end();
}
