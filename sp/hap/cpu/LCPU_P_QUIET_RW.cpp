#include "hap/cpu/cpu_chip.h"

// QUIET register 0 at chip level; registers 1 to 16 through the CMG routine.
int LCPU_P_QUIET_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_P_QUIET_RW");
    f.traceIn(para, 4, data, 68, "LCPU_P_QUIET_RW IN");
    cpu::Chip c(f);
    if (c.findCpu(unit) < 0)
        return -1;
    const bool read = f.mode(mode, "READ");
    // An unknown mode is refused like the sister routines do, before any access.
    if (!read && !f.mode(mode, "WRITE"))
        return f.fail(HAP_ARG_MODE_CEI, {0});
    const uint32_t p = para[0];
    unsigned reg = 0;
    for (unsigned i = 1; i <= 16; ++i)
        if (p == (0x80000000u >> i))
            reg = i;
    if (p == 0x80000000u || p == 0xFFFFFFFFu) {
        if ((read ? c.sense(0, 0x1C, &data[0]) : c.load(0, 0x14, data[0])) < 0)
            return -1;
        if (p == 0xFFFFFFFFu) {
            const unsigned int q[1] = {0xFFFFFFFFu};
            LCPU_Q_QUIET_RW(info, c.cpu(), mode, q, data + 1);
            if (f.ends())
                return -1;
        }
    } else if (reg != 0) {
        const unsigned int q[1] = {p};
        LCPU_Q_QUIET_RW(info, c.cpu(), mode, q, data + reg);
        if (f.ends())
            return -1;
    } else {
        return f.fail(HAP_ARG_PARA_CEI, {0, 0, p});
    }
    f.traceOut(para, 0, data, 68);
    return f.finish(__LINE__);
}
