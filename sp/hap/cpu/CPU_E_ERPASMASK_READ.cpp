/*
 * Returns the CPU's root mask register 0x9E in data[0] without conversion, where CPU_E_ASGM_READ
 * turns the same register into a summary word. data[0] is set only after a successful read.
 */
#include "hap/cpu/cpu_err.h"

// The root IMR word as read.
namespace {

using namespace cpu::err;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_ERPASMASK_READ");
    Run r(f);
    f.traceIn(para, 0, data, 0, mode);
    uint32_t w = 0;
    if (r.find({Unit::Cpu}) < 0 || r.read(0x9E, w) < 0)
        return -1;
    data[0] = w;
    return 0;
}

} // namespace

extern "C" int CPU_E_ERPASMASK_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_ERPASMASK_READ", body, mode, para, data);
}
