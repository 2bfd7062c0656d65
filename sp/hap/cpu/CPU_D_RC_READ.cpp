#include "hap/cpu/cpu_err.h"

// One capture group of the CPU read by the chip routine (PARA and DATA
// passed through), for a service engineer or a table.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_D_RC_READ");
    f.traceIn(nullptr, 0, nullptr, 0, "CPU_D_RC_READ IN");
    f.traceIn(nullptr, 0, nullptr, 0, mode);
    cpu::err::Run r(f);
    if (r.find({cpu::err::Unit::Cpu, cpu::err::Unit::Cores, cpu::err::Unit::Macs}) < 0)
        return -1;
    LCPU_P_RC_READ(info, r.u.cpu, "", para, data);
    if (f.failed())
        return -1;
    f.traceOut(para, 4, data, 4);
    return 0;
}

} // namespace

extern "C" int CPU_D_RC_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_D_RC_READ", body, mode, para, data);
}
