#include "hap/cpu/cpu_chip.h"

namespace {

// Select word of QUIET register i (1 to 16).
uint32_t quietSelect(unsigned i)
{
    if (i <= 4)
        return cpu::Chip::cmgSelect(i - 1);
    if (i <= 12)
        return cpu::bankSelect((i - 5) / 2, (i - 5) % 2);
    static const uint32_t kOthers[] = {0x02000000u, 0x03000000u, 0x0C800000u, 0x0C400000u};
    return kOthers[i - 13];
}

} // namespace

// QUIET registers 1 to 16 (CMGs, banks and the further targets); no
// read-back.
int LCPU_Q_QUIET_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_Q_QUIET_RW");
    f.fetchFlags();
    f.traceIn(para, 4, data, 64, "LCPU_Q_QUIET_RW IN");
    cpu::Chip c(f);
    if (c.findCpu(unit) < 0)
        return -1;
    const bool all = para[0] == 0xFFFFFFFFu;
    unsigned reg = 0;
    for (unsigned i = 1; i <= 16 && !all; ++i)
        if (para[0] == (0x80000000u >> i))
            reg = i;
    if (!all && reg == 0)
        return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[0]});
    const bool read = f.mode(mode, "READ");
    if (!read && !f.mode(mode, "WRITE"))
        return f.fail(HAP_ARG_MODE_CEI, {0});
    if (read) {
        for (unsigned i = all ? 1 : reg; i <= (all ? 16 : reg); ++i)
            if (c.sense(quietSelect(i), i <= 4 ? 0x1C : 0x18, &data[all ? i - 1 : 0]) < 0)
                return -1;
    } else if (!all) {
        if (c.block(true) < 0 || c.load(quietSelect(reg), reg <= 4 ? 0x14 : 0x17, data[0]) < 0 || c.block(false) < 0)
            return -1;
    } else {
        static const uint32_t kGroups[] = {0x08F00000u, 0x0BFF0000u, 0x02000000u, 0x03000000u, 0x0C800000u,
                                           0x0C400000u};
        if (c.block(true) < 0)
            return -1;
        for (unsigned g = 0; g < 6; ++g)
            if (c.load(kGroups[g], g == 0 ? 0x14 : 0x17, data[g]) < 0)
                return -1;
        if (c.block(false) < 0)
            return -1;
    }
    f.traceOut(para, 0, data, 64);
    return 0;
}
