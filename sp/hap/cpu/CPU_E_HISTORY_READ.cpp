/*
 * The result is just success or failure: the version read shows that the CPU answers, and its
 * words are dropped. The cores are looked up only after that read has succeeded, and DATA is
 * traced but not written.
 */
#include "hap/cpu/cpu_err.h"

// An access check of the CPU and its cores; no history is returned.
namespace {

using namespace cpu::err;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_HISTORY_READ");
    Run r(f);
    f.traceIn(para, 4, data, 4, mode);
    if (r.find({Unit::Cpu}) < 0)
        return -1;
    unsigned int zero[8] = {}, v[8] = {};
    if (LCPU_SUB_VER_READ(info, r.u.cpu, "", zero, v), f.failed())
        return -1;
    if (r.find({Unit::Cores}) < 0)
        return -1;
    f.traceIn(para, 4, data, 4, "HAP_OUT");
    return 0;
}

} // namespace

extern "C" int CPU_E_HISTORY_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_HISTORY_READ", body, mode, para, data);
}
