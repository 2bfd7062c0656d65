#include "hap/cpu/cpu_err.h"

// The core history of one CMG of the CPU (PARA and DATA passed through).
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_D_CHIS_READ");
    f.traceIn(nullptr, 0, nullptr, 0, mode);
    cpu::err::Run r(f);
    if (r.find({cpu::err::Unit::Cpu, cpu::err::Unit::Cores}) < 0)
        return -1;
    LCPU_C_HIS_READ(info, r.u.cpu, "", para, data);
    return f.failed() ? -1 : 0;
}

} // namespace

extern "C" int CPU_D_CHIS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_D_CHIS_READ", body, mode, para, data);
}
