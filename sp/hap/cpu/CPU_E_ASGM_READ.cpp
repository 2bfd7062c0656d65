/*
 * Reads the CPU's root mask register 0x9E and returns it in data[0], converted by asgmWord. The
 * units are looked up first, and data[0] keeps the caller's value if the lookup or the read fails.
 */
#include "hap/cpu/cpu_err.h"

// Root summary of the CPU's error masks.
namespace {

using namespace cpu::err;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_ASGM_READ");
    Run r(f);
    if (r.find({Unit::Cpu, Unit::System, Unit::Node}) < 0)
        return -1;
    f.traceIn(para, 4, data, 4, "CPU_E_ASGM_READ IN");
    uint32_t root = 0;
    if (r.read(0x9E, root) < 0)
        return -1;
    data[0] = asgmWord(root);
    f.traceOut(para, 4, data, 4);
    f.traceIn(para, 4, data, 4, mode);
    return 0;
}

} // namespace

extern "C" int CPU_E_ASGM_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_ASGM_READ", body, mode, para, data);
}
