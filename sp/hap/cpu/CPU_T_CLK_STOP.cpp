#include "hap/cpu/cpu_seq.h"

// Clock stop of one CPU.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_T_CLK_STOP");
    cpu::Seq s(f);
    f.traceIn(para, 0, data, 0, mode);
    if (s.checkCpu() < 0)
        return -1;
    if (s.sel(0) < 0 || s.wr(0xB1, 0) < 0 || s.wr(0x84, 0x00300000) < 0 || s.wr(0x87, 0x40000000) < 0 ||
        s.wr(0x87, 0x01000000) < 0)
        return -1;
    return 0;
}

} // namespace

extern "C" int CPU_T_CLK_STOP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_T_CLK_STOP", body, mode, para, data);
}
