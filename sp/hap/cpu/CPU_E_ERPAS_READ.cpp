/*
 * ORs the summary register of the four CMGs, adds the root and chip status and lets erpasWord
 * build data[0] from the three. A CMG error is therefore reported without saying which CMG has it.
 */
#include "hap/cpu/cpu_err.h"

// Which levels have an error pending: the CMG summaries, the root AS and
// the chip AS.
namespace {

using namespace cpu::err;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_ERPAS_READ");
    Run r(f);
    f.traceIn(para, 4, data, 4, mode);
    if (r.find({Unit::Cpu, Unit::System}) < 0)
        return -1;
    unsigned int d = 0;
    for (unsigned k = 0; k < 4; ++k) {
        unsigned int q = 0;
        if (r.select(cpu::Chip::cmgSelect(k)) < 0 || r.sense(0x1E, &q) < 0)
            return -1;
        d |= q;
    }
    uint32_t l = 0;
    unsigned int s = 0;
    // The loop leaves the last CMG selected, so the chip has to be selected before 0x19 is sensed.
    if (r.read(0x9D, l) < 0 || r.select(0) < 0 || r.sense(0x19, &s) < 0)
        return -1;
    data[0] = erpasWord(d, s, l);
    f.traceIn(para, 4, data, 4, "HAP_OUT");
    return 0;
}

} // namespace

extern "C" int CPU_E_ERPAS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_ERPAS_READ", body, mode, para, data);
}
