#include "hap/cpu/cpu_seq.h"

// Processor start: PLL state, clocks and error masks of cores, chip and
// root, the four core-group loads released, debug control 0xC00, P_TAP_SEL
// off.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_T_PROC_START");
    cpu::Seq s(f);
    f.fetchFlags();
    f.traceIn(para, 0, data, 0, mode);
    // The node is needed for the signal at the end: it is checked before
    // any access so that a unit list without it changes nothing.
    Component* node = nullptr;
    if (s.one("NODE", 5, node) < 0 || s.checkCpu() < 0)
        return -1;
    current_cpu_hard_info_t hard{};
    if (s.hard(hard) < 0)
        return -1;
    const gen_cpu_info_t& g = hard.gendata;
    const uint32_t* pll = hard.fru_intnl_use_area.cpuPLLStateReg;
    CpuUnits cores;
    f.api->hapi_get_units(info, f.at(), __LINE__, "CORE", s.cpu, cores, cpu::kInstalled, 1);
    if (f.failed())
        return -1;
    if (s.sel(0) < 0 ||
        s.wr8(0xFC, (uint32_t(g.pw_cfr[10] >> 32) & 0xFFFFF000u) | (pll[0] & 0x00000FFFu), pll[1]) < 0)
        return -1;
    if ((g.pw_cfr[1] & 0x4) && s.wr(0xB4, 0x00000030) < 0)
        return -1;
    if (s.sel(0x89F00000) < 0 || s.load(0x1F, 0xC0000000) < 0 || s.sel(0x08F00000) < 0 ||
        s.load(0x07, 0xC0000000) < 0 || s.sel(0) < 0 || s.load(0x07, 0xC0000000) < 0)
        return -1;
    unsigned int zero[32] = {};
    if (!cores.empty()) {
        unsigned int d[32] = {g.imr_c[0]};
        LCPU_C_IMR_RW(info, cores, "WRITE", zero, d);
        if (f.failed())
            return -1;
    }
    unsigned int chip[32] = {g.imr[0], g.imr[1], g.imr[2]};
    LCPU_P_IMR_RW(info, s.cpu, "INIT", zero, chip);
    if (f.failed())
        return -1;
    unsigned int root[32] = {g.imr_root[0]};
    LCPU_P_ROOT_IMR_RW(info, s.cpu, "WRITE", zero, root);
    if (f.failed())
        return -1;
    if (s.sel(0x89F00000) < 0 || s.load(0x08, 0) < 0 || s.sel(0) < 0 ||
        s.loads({{0x80, 0x00001FFF}, {0x82, 0x00001FFF}, {0x84, 0x00001FFF}, {0x86, 0x00001FFF}}) < 0)
        return -1;
    if (s.wr(0xA1, 0x00000C00) < 0 || s.wr(0x84, 0x00080000) < 0)
        return -1;
    unsigned int p[32] = {5};
    unsigned int d[32] = {};
    return s.exec(node, "CPU_D_NODE_GPIO", "OFF", p, d);
}

} // namespace

extern "C" int CPU_T_PROC_START(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_T_PROC_START", body, mode, para, data);
}
