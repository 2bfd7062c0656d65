#include "hap/cpu/cpu_err.h"

// Releases the capture logic frozen at an error: cores, then chip and CMGs, as the
// error-selection words of PARA name them.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_RC_RELEASE");
    cpu::err::Run r(f);
    f.traceIn(para, 4, data, 4, mode);
    if (r.find({cpu::err::Unit::Cpu}) < 0 || r.captureControl(para, false) < 0)
        return -1;
    f.traceIn(para, 4, data, 4, "HAP_OUT");
    return 0;
}

} // namespace

extern "C" int CPU_E_RC_RELEASE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_RC_RELEASE", body, mode, para, data);
}
