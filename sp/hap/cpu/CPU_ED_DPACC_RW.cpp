/*
 * Resolves the debug target and passes the caller's request on unchanged to LCPU_ED_DPACC_RW. Its
 * outcome is then taken from the frame's failure state, not from the call.
 */
#include "hap/cpu/cpu_debug_entry.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_ED_DPACC_RW");
    Component* node = nullptr;
    if (cpu::debugTarget(f, 0x80000000u, false, node) < 0)
        return -1;
    LCPU_ED_DPACC_RW(info, node, mode, para, data);
    return f.failed() ? -1 : 0;
}

} // namespace

extern "C" int CPU_ED_DPACC_RW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_ED_DPACC_RW", body, mode, para, data);
}
