/*
 * Each level bit of para[0] takes the errors to clear from the data word of the same index, so
 * only what the caller names is reset. For a core the status is cleared first, then the capture
 * states that belong to bits 27 and 26. The chip steps share the array x, which makes their order
 * matter.
 */
#include "hap/cpu/cpu_err.h"

// Clears the error status of the requested levels: the cores' AS with
// their capture states, the chip and CMG AS, the chip's group bits.
namespace {

using namespace cpu::err;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_ERAS_RESET");
    Run r(f);
    f.traceIn(para, 4, data, 4, mode);
    if (r.find({Unit::Cpu, Unit::System, Unit::Cores}) < 0 || r.coreStatus() < 0)
        return -1;
    const uint32_t levels = para[0] & 7;
    const unsigned int zero[8] = {};
    if (levels & 1) {
        const uint32_t d0 = data[0];
        unsigned int w[8] = {coreReset(d0)};
        if (r.cores(para[0], [&](Component* core) {
                const CpuUnits one{core};
                LCPU_C_AS_RR(info, one, "WRITE", zero, w);
                if (f.failed())
                    return -1;
                // The capture is read back and its first two words become the reset words for
                // LCPU_C_ERST_RST and LCPU_C_DPST_RST, so what is reset follows from what was
                // captured.
                if (d0 & 0x08000000u) {
                    unsigned int kind[8] = {5}, x[12] = {};
                    LCPU_C_RC_READ(info, one, "", kind, x);
                    if (f.failed())
                        return -1;
                    unsigned int e[8] = {x[0]}, d[8] = {x[1]};
                    if (LCPU_C_ERST_RST(info, one, "", zero, e), f.failed())
                        return -1;
                    if (LCPU_C_DPST_RST(info, one, "", zero, d), f.failed())
                        return -1;
                }
                // The same pattern with kind 6, where one captured word drives one reset.
                if (d0 & 0x04000000u) {
                    unsigned int kind[8] = {6}, y[12] = {};
                    LCPU_C_RC_READ(info, one, "", kind, y);
                    if (f.failed())
                        return -1;
                    unsigned int s[8] = {y[0]};
                    if (LCPU_C_SFST_RST(info, one, "", zero, s), f.failed())
                        return -1;
                }
                return 0;
            }) < 0)
            return -1;
    }
    // Zeroed out here because both chip steps use it: with level 2 alone, x[0] holds nothing but
    // the group bits.
    unsigned int x[8] = {};
    if (levels & 2) {
        for (unsigned k = 0; k < 5; ++k)
            x[k] = chipReset(data[1]);
        LCPU_P_AS_RR(info, r.u.cpu, "WRITE", zero, x);
        if (f.failed())
            return -1;
    }
    if (levels & 4) {
        // Bit 23 clears bits 11 and 9, and bit 21 clears bit 9 alone. When level 1 ran as well,
        // these bits are ORed onto the x[0] it left, and the load carries both.
        x[0] |= ((data[2] & 0x00800000u) ? 0x0A00u : 0) | ((data[2] & 0x00200000u) ? 0x0200u : 0);
        if (r.select(0) < 0 || r.load(0x11, x[0]) < 0)
            return -1;
    }
    if (!levels)
        return f.fail(HAP_ARG_MODE_CEI, {0});
    f.traceIn(para, 4, data, 4, "HAP_OUT");
    return 0;
}

} // namespace

extern "C" int CPU_E_ERAS_RESET(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_ERAS_RESET", body, mode, para, data);
}
