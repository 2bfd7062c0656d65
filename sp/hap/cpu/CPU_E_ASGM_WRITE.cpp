#include "hap/cpu/cpu_err.h"

// Replaces the root IMR by the mask summary word's groups; a word without
// any of them writes nothing.
namespace {

using namespace cpu::err;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_ASGM_WRITE");
    Run r(f);
    if (r.find({Unit::Cpu, Unit::System, Unit::Node}) < 0)
        return -1;
    f.traceIn(para, 4, data, 4, "CPU_E_ASGM_WRITE IN");
    if ((data[0] & 0x8C000000u) && r.write(0x9E, asgmRoot(data[0])) < 0)
        return -1;
    f.traceOut(para, 4, data, 4);
    f.traceIn(para, 4, data, 4, mode);
    return 0;
}

} // namespace

extern "C" int CPU_E_ASGM_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_ASGM_WRITE", body, mode, para, data);
}
