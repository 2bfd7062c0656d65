/*
 * Gathers status without clearing it: cores through LCPU_C_AS_RR, the chip level from root
 * register 0x9D and LCPU_P_AS_RR, the group level from the chip's own status register. Bit n of
 * para[0] fills data[n], and the other data words stay untouched.
 */
#include "hap/cpu/cpu_err.h"

// Error status per level: the OR over every register of each requested
// level, as level words.
namespace {

using namespace cpu::err;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_ERAS_READ");
    Run r(f);
    f.traceIn(para, 4, data, 4, mode);
    if (r.find({Unit::Cpu, Unit::System, Unit::Cores}) < 0 || r.select(0) < 0 || r.coreStatus() < 0)
        return -1;
    const uint32_t levels = para[0] & 7;
    if (levels & 1) {
        // What the caller left in DATA[0] is no error of this CPU.
        data[0] = 0;
        if (r.cores(para[0], [&](Component* core) {
                unsigned int zero[8] = {}, o[8] = {};
                LCPU_C_AS_RR(info, CpuUnits{core}, "READ", zero, o);
                if (f.failed())
                    return -1;
                data[0] |= coreAsLevel(o[0]);
                return 0;
            }) < 0)
            return -1;
    }
    if (levels & 2) {
        uint32_t m = 0;
        unsigned int p[8] = {2}, w[8] = {};
        if (r.read(0x9D, m) < 0)
            return -1;
        LCPU_P_AS_RR(info, r.u.cpu, "READ", p, w);
        if (f.failed())
            return -1;
        // The five status words are merged before conversion, so the level word says that an error
        // exists but not in which of the five.
        data[1] = chipLevel(m, w[0] | w[1] | w[2] | w[3] | w[4]);
    }
    if (levels & 4) {
        unsigned int e = 0;
        // The steps above may have moved the selection, so the chip is selected again here.
        if (r.select(0) < 0 || r.sense(0x19, &e) < 0)
            return -1;
        data[2] = groupLevel(e);
    }
    // With no level requested the steps above are all skipped, so this failure leaves DATA as it
    // was.
    if (!levels)
        return f.fail(HAP_ARG_MODE_CEI, {0});
    f.traceIn(para, 4, data, 4, "HAP_OUT");
    return 0;
}

} // namespace

extern "C" int CPU_E_ERAS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_ERAS_READ", body, mode, para, data);
}
