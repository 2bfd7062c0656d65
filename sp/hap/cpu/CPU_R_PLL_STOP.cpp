#include "hap/cpu/cpu_seq.h"

// PLL stop: the CPU's core PLLs, its memory controllers' PLLs and the I/O
// controller's PLLs.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_R_PLL_STOP");
    cpu::Seq s(f);
    f.traceIn(para, 0, data, 0, mode);
    if (s.checkCpu() < 0)
        return -1;
    // The router runs the I/O controller's stop at the end: it is checked
    // before the CPU's PLLs are stopped.
    Component* router = nullptr;
    if (s.one("ROUTER", 6, router) < 0)
        return -1;
    // The I/O controller's stop gets the router with the node, which leads
    // it to the CPU and its I/O controller.
    CpuUnits onRouter{router};
    CpuUnits nodes;
    if (f.target("NODE", nodes) < 0)
        return -1;
    onRouter.insert(onRouter.end(), nodes.begin(), nodes.end());
    unsigned int w[32] = {};
    unsigned int stop[32] = {1};
    if (s.sel(0) < 0 || s.wr(0xB1, 0) < 0)
        return -1;
    LCPU_P_PLL_CTL(info, s.cpu, "", stop, w);
    if (f.failed())
        return -1;
    LCPU_M_STP_PLL(info, s.cpu, "", w, w);
    if (f.failed() || s.wr(0x87, 0x80000000) < 0)
        return -1;
    return s.exec(onRouter, "CPUIOC_PLL_STOP", "", w, w);
}

} // namespace

extern "C" int CPU_R_PLL_STOP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_R_PLL_STOP", body, mode, para, data);
}
