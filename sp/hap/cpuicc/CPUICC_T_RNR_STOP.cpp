// Router stop: the router and link error masks cleared, the operating bits
// of the RT-FR clock (21) and reset (29) taken away, the ERPAS mask cleared.

#include "hap/cpuicc/rnr_power.h"

namespace {

using namespace rnrpwr;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    Steps s(info, "CPUICC_T_RNR_STOP.cpp");
    icc::Frame& f = s.f;
    f.trace(__LINE__, para, 0, data, 0, mode);
    f.print(__LINE__, "cpuicc_t_rnr_stop start FLAG:%08x", 0u);
    if (s.select(Steps::NoRouter, false) < 0)
        return -1;
    f.print(__LINE__, "cpuicc_t_rnr_stop 00.   FLAG:%08x", 1u);
    s.formDbgFlag();
    f.print(__LINE__, "cpuicc_t_rnr_stop 01.   FLAG:%08x", 1u);

    uint32_t flag = 0;
    Reg reg;
    // 01.1: ERASM_RNR.
    if (s.verifiedWrite(0xA3, 0, 0xFFFFFFFFu, flag, reg) < 0)
        return -1;
    f.print(__LINE__, "cpuicc_t_rnr_stop 01.1  FLAG:%08x", flag);
    if (flag && !s.pass(0x1))
        return s.stepFail(__LINE__, 0x101, flag, reg);
    // 01.2: ERASM_TL of the ten links in one block.
    {
        uint8_t cmds[kPorts];
        uint32_t zeros[kPorts] = {};
        for (int n = 0; n < kPorts; ++n)
            cmds[n] = static_cast<uint8_t>(0xBA + n);
        if (s.batch(cmds, zeros, kPorts, flag, reg) < 0)
            return -1;
        f.print(__LINE__, "cpuicc_t_rnr_stop 01.2  FLAG:%08x", flag);
        if (flag && !s.pass(0x2))
            return s.stepFail(__LINE__, 0x102, flag, reg);
    }
    // 02: clock bit 21; 03: reset bit 29.
    if (s.modify(0x89, 0, 0x00200000u, 0xFFFFFFFFu, flag, reg) < 0)
        return -1;
    f.print(__LINE__, "cpuicc_t_rnr_stop 02.  (FLAG:%08x)", flag);
    if (flag && !s.pass(0x8))
        return s.stepFail(__LINE__, 0x200, flag, reg);
    if (s.modify(0x88, 0, 0x20000000u, 0xFFFFFFFFu, flag, reg) < 0)
        return -1;
    f.print(__LINE__, "cpuicc_t_rnr_stop 03.   FLAG:%08x", flag);
    if (flag && !s.pass(0x4))
        return s.stepFail(__LINE__, 0x300, flag, reg);
    // 04: ERPAS mask.
    if (s.verifiedWrite(0xA1, 0, 0xFFFFFFFFu, flag, reg) < 0)
        return -1;
    f.print(__LINE__, "cpuicc_t_rnr_stop 04.  (FLAG:%08x)", flag);
    if (flag && !s.pass(0x8))
        return s.stepFail(__LINE__, 0x400, flag, reg);
    f.print(__LINE__, "cpuicc_t_rnr_stop 04. skip  FLAG:%08x", flag);
    f.print(__LINE__, "cpuicc_t_rnr_stop end.  FLAG:%08x", 0u);
    return 0;
}

} // namespace

extern "C" int CPUICC_T_RNR_STOP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_T_RNR_STOP", body, mode, para, data);
}
