#include "hap/cpu/cpu_seq.h"

// Before a processor stop: the root mask down to the interconnect bit,
// debug control 0x800, P_TAP_SEL on, the four core-group loads held.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_T_PROC_PRE_STOP");
    cpu::Seq s(f);
    f.traceIn(para, 0, data, 0, mode);
    // The node is needed for the signal at the end: it is checked before
    // any access so that a unit list without it changes nothing.
    Component* node = nullptr;
    if (s.one("NODE", 5, node) < 0 || s.checkCpu() < 0)
        return -1;
    current_cpu_hard_info_t hard{};
    if (s.hard(hard) < 0 || s.wr(0x84, 0x000C0000) < 0)
        return -1;
    unsigned int zero[32] = {};
    unsigned int imr[32] = {hard.gendata.imr_root[0] & 0x4000u};
    LCPU_P_ROOT_IMR_RW(info, s.cpu, "WRITE", zero, imr);
    if (f.failed())
        return -1;
    if (s.sel(0) < 0 || s.wr(0xA1, 0x00000800) < 0)
        return -1;
    unsigned int p[32] = {5};
    unsigned int d[32] = {};
    if (s.exec(node, "CPU_D_NODE_GPIO", "ON", p, d) < 0)
        return -1;
    return s.loads({{0x80, 0x40001FFF}, {0x82, 0x40001FFF}, {0x84, 0x40001FFF}, {0x86, 0x40001FFF}, {0xE5, 4}});
}

} // namespace

extern "C" int CPU_T_PROC_PRE_STOP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_T_PROC_PRE_STOP", body, mode, para, data);
}
