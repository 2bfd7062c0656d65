#include "hap/cpu/cpu_seq.h"

// Clock start: memory-controller and core availability, power
// configuration word 12, the clock enables and the memory controllers'
// frequency settings.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_T_CLK_START");
    cpu::Seq s(f);
    f.traceIn(para, 0, data, 0, mode);
    Component* node = nullptr;
    if (s.one("NODE", 5, node) < 0 || s.checkCpu() < 0)
        return -1;
    current_cpu_hard_info_t hard{};
    if (s.hard(hard) < 0)
        return -1;
    unsigned int p[32] = {};
    unsigned int d[32] = {};
    if (s.exec(node, "CPUIOC_PECORE_UNUSED", "", p, d) < 0)
        return -1;
    const bool unused = d[0] == 0;
    const uint32_t w88 = 0xF0000000u | (uint32_t(hard.fru_intnl_use_area.cpuAvailableMAC) << 16) | 0x4000u |
                         (unused ? 0x8000u : 0);
    if (s.wr(0x88, w88) < 0 || s.wr(0x89, 0) < 0)
        return -1;
    for (unsigned k = 0; k < 4; ++k)
        if (s.sel(0x08000000u + (0x00800000u >> k)) < 0 ||
            s.wr(0xB3, uint32_t(hard.fru_intnl_use_area_updt.cpuAvailableCore[k]) << 16) < 0)
            return -1;
    const uint64_t c12 = hard.gendata.pw_cfr[12];
    if (s.sel(0) < 0 || s.wr8(0xFF, uint32_t(c12 >> 32), uint32_t(c12) | (unused ? 1u : 0)) < 0 ||
        s.wr(0xB1, 0x10000000) < 0 || s.wr(0xB1, 0x30000000) < 0)
        return -1;
    unsigned int zero[32] = {};
    unsigned int md[32] = {};
    LCPU_M_RST_PRE_FR(info, s.cpu, "", zero, md);
    if (f.failed())
        return -1;
    if (s.wr(0x87, 0x20000000) < 0 || s.sel(0) < 0 || s.wr(0xB8, 0) < 0)
        return -1;
    return 0;
}

} // namespace

extern "C" int CPU_T_CLK_START(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_T_CLK_START", body, mode, para, data);
}
