#include "hap/cpu/cpu_err.h"
#include "hap/cpu/cpu_seq.h"

// The chip history of the CPU (PARA and DATA passed through).
namespace {

int body(HCEInfo* info, const char*, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_D_PHIS_READ");
    f.traceIn(nullptr, 0, nullptr, 0, "test");
    cpu::err::Run r(f);
    if (r.find({cpu::err::Unit::Cpu}) < 0)
        return -1;
    LCPU_P_HIS_READ(info, r.u.cpu, "", para, data);
    return f.failed() ? -1 : 0;
}

} // namespace

extern "C" int CPU_D_PHIS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_D_PHIS_READ", body, mode, para, data);
}
