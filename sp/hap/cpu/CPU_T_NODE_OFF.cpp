#include "hap/cpu/cpu_seq.h"

// The CPU's step of a node power-off.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_T_NODE_OFF");
    cpu::Seq s(f);
    f.traceIn(para, 0, data, 0, mode);
    if (s.checkCpu() < 0)
        return -1;
    if (s.sel(0) < 0 || s.wr(0xB9, 0) < 0)
        return -1;
    unsigned int zero[32] = {};
    unsigned int md[32] = {};
    LCPU_M_STP_FR(info, s.cpu, "", zero, md);
    return s.after();
}

} // namespace

extern "C" int CPU_T_NODE_OFF(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_T_NODE_OFF", body, mode, para, data);
}
