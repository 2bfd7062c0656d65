#include "hap/cpu/cpu_seq.h"

// After a processor stop: the memory controllers' stop steps around
// register 0xBB, and with debug word 16 bit 10 the root AS word checked.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_T_PROC_POS_STOP");
    cpu::Seq s(f);
    f.fetchFlags();
    f.traceIn(para, 0, data, 0, mode);
    if (s.checkCpu() < 0)
        return -1;
    unsigned int zero[32] = {};
    unsigned int md[32] = {};
    LCPU_M_STP_PRE_GT(info, s.cpu, "", zero, md);
    if (f.failed())
        return -1;
    if (s.sel(0) < 0 || s.wr(0xBB, 0) < 0)
        return -1;
    if (f.flag(16) & 0x400) {
        uint32_t a = 0;
        if (f.spRead1(s.cpu, 0x9D, a) < 0)
            return -1;
        if (a != 0) {
            f.api->addUnit(f.errUnits, s.cpu);
            return f.fail(HAP_HW_UNEXP_DATA_UE, {0, 0xBADBADBA, a});
        }
    }
    LCPU_M_STP_GT(info, s.cpu, "", zero, md);
    return s.after();
}

} // namespace

extern "C" int CPU_T_PROC_POS_STOP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_T_PROC_POS_STOP", body, mode, para, data);
}
