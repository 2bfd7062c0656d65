// Router power-off: the RT-FR clock stopped and reset asserted, then the
// DLL and PLL put back into reset.

#include "hap/cpuicc/rnr_power.h"

namespace {

using namespace rnrpwr;

// Here s.write, s.read and s.modify return a negative value when the entry must end, which no pass
// bit can override. Other failures are gathered in flag and may be let through by s.pass.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    Steps s(info, "CPUICC_T_RNR_POFF.cpp");
    icc::Frame& f = s.f;
    f.trace(__LINE__, para, 0, data, 0, mode);
    f.print(__LINE__, "cpuicc_t_rnr_poff start   FLAG:%08x", 0u);
    if (s.select(Steps::NoRouter, false) < 0)
        return -1;
    f.print(__LINE__, "cpuicc_t_rnr_poff 00.0    FLAG:%08x", 1u);
    s.formDbgFlag();
    f.print(__LINE__, "cpuicc_t_rnr_poff      DBGFLAG:%08x", s.dbg);

    uint32_t flag = 0;
    Reg reg;
    // 00.A and 00.B: the write's own line comes before the read-back.
    struct Rt {
        uint32_t step;
        uint8_t cmd;
        const char* line;
    };
    // The clock (0x89) is stopped first and the reset (0x88) asserted second. Both entries share
    // pass bit 0x10.
    static const Rt kRt[2] = {{0x00A, 0x89, "cpuicc_t_rnr_poff 00.A  STOP : ICC RT-FR-CLK  FLAG:%08x"},
                              {0x00B, 0x88, "cpuicc_t_rnr_poff 00.B  Assert : ICC RT-FR-RST  FLAG:%08x"}};
    for (const Rt& rt : kRt) {
        const int rc = s.write(rt.cmd, 0);
        if (rc < 0)
            return -1;
        flag = rc ? 0x1 : 0;
        f.print(__LINE__, rt.line, flag);
        // Presets the read value to 0, so a read that fails without storing anything adds 0x2 but
        // not the mismatch bit 0x4.
        reg = Reg{rt.cmd, 0, 0};
        const int rb = s.read(rt.cmd, reg.read);
        if (rb < 0)
            return -1;
        flag |= rb ? 0x2 : 0;
        // Zero was written, so any bit read back is a mismatch: a good write and read returning
        // 0x80000000 give flag 0x4.
        flag |= reg.read != 0 ? 0x4 : 0;
        if (flag && !s.pass(0x10))
            return s.stepFail(__LINE__, rt.step, flag, reg);
    }
    // 01.1: DLL reset (bit 22); 01.2: DLL and PLL resets (bits 22, 23).
    if (s.modify(0x83, 0, 0x00400000u, 0x00400000u, flag, reg) < 0)
        return -1;
    f.print(__LINE__, "cpuicc_t_rnr_poff 01.1    FLAG:%08x", flag);
    if (flag && !s.pass(0x4))
        return s.stepFail(__LINE__, 0x101, flag, reg);
    // Clears bit 22 once more together with bit 23, so the compare under 0x00C00000 confirms both
    // resets. Step 01.1 has already put the DLL into reset, before the PLL follows here.
    if (s.modify(0x83, 0, 0x00C00000u, 0x00C00000u, flag, reg) < 0)
        return -1;
    f.print(__LINE__, "cpuicc_t_rnr_poff 01.2    FLAG:%08x", flag);
    if (flag && !s.pass(0x8))
        return s.stepFail(__LINE__, 0x102, flag, reg);
    f.print(__LINE__, "cpuicc_t_rnr_poff end.    FLAG:%08x", 0u);
    return 0;
}

} // namespace

extern "C" int CPUICC_T_RNR_POFF(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_T_RNR_POFF", body, mode, para, data);
}
