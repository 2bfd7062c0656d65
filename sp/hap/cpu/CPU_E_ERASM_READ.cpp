/*
 * The low three bits of para[0] choose the levels, and bit n fills data[n]; words of levels not
 * asked for stay as the caller left them. Core masks are ORed over the visited cores, and chip and
 * CMG masks over five selections, so a set bit does not tell which unit it came from.
 */
#include "hap/cpu/cpu_err.h"

// Error masks per level, as level words.
namespace {

using namespace cpu::err;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_ERASM_READ");
    Run r(f);
    if (r.find({Unit::Cpu, Unit::Cores, Unit::System}) < 0)
        return -1;
    f.traceIn(para, 1, data, 3, mode);
    const uint32_t levels = para[0] & 7;
    if (!levels)
        return f.fail(HAP_ARG_PARA_CEI, {0, 2, para[0]});
    if (r.coreStatus() < 0)
        return -1;
    if (levels & 1) {
        // What the caller left in DATA[0] is no mask of this CPU.
        data[0] = 0;
        if (r.cores(para[0], [&](Component* core) {
                unsigned int zero[8] = {}, v[8] = {};
                LCPU_C_IMR_RW(info, CpuUnits{core}, "READ", zero, v);
                if (f.failed())
                    return -1;
                data[0] |= coreImrLevel(v[0]);
                return 0;
            }) < 0)
            return -1;
    }
    if (levels & 2) {
        uint32_t root = 0;
        unsigned int x = 0, s = 0;
        if (r.read(0x9E, root) < 0)
            return -1;
        // Pass 0 selects the chip and passes 1 to 4 select CMG 0 to 3.
        for (unsigned t = 0; t < 5; ++t) {
            if (r.select(t == 0 ? 0 : cpu::Chip::cmgSelect(t - 1)) < 0 || r.sense(0x1A, &s) < 0)
                return -1;
            x |= s;
        }
        data[1] = chipLevel(root, x);
    }
    if (levels & 4) {
        unsigned int s = 0;
        // The loop above leaves the last CMG selected, so the chip must be selected again before
        // its mask is sensed.
        if (r.select(0) < 0 || r.sense(0x1A, &s) < 0)
            return -1;
        data[2] = groupLevel(s);
    }
    return 0;
}

} // namespace

extern "C" int CPU_E_ERASM_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_ERASM_READ", body, mode, para, data);
}
