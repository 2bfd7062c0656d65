#include "hap/cpu/cpu_chip.h"

// DBGR at chip level (select 0x03000000) or of one CMG's banks.
int LCPU_P_DBGR_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_P_DBGR_RW");
    f.fetchFlags();
    f.traceIn(para, 8, data, 4, "LCPU_P_DBGR_RW IN");
    cpu::Chip c(f);
    if (c.findCpu(unit) < 0)
        return -1;
    const bool read = f.mode(mode, "READ");
    if (read || f.mode(mode, "WRITE")) {
        if (para[1] == 0x08000000u) {
            if ((read ? c.sense(0x03000000u, 0x7F, &data[0]) : c.load(0x03000000u, 0x5F, data[0])) < 0)
                return -1;
        } else if (cpu::cmgOf(para[1]) >= 0) {
            const unsigned int q[2] = {para[0], para[1]};
            LCPU_Q_DBGR_RW(info, c.cpu(), mode, q, data);
            if (f.ends())
                return -1;
        } else {
            return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[1]});
        }
    } else if (f.mode(mode, "INIT")) {
        const unsigned int q[2] = {para[0], 0x80000000u};
        LCPU_Q_DBGR_RW(info, c.cpu(), "INIT", q, data + 1);
        if (f.ends())
            return -1;
        if (c.load(0x03000000u, 0x5F, (f.flag(0) & 1) ? data[0] : data[0] & 0x7FFFFFFFu) < 0)
            return -1;
    } else if (f.mode(mode, "INIT_ENB")) {
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned int q[2] = {para[0], 0x80000000u >> k};
            LCPU_Q_DBGR_RW(info, c.cpu(), "INIT_ENB", q, data + 1);
            if (f.ends())
                return -1;
        }
        unsigned int v = 0;
        if (c.sense(0x03000000u, 0x7F, &v) < 0 || c.load(0x03000000u, 0x5F, v | 0x80000000u) < 0)
            return -1;
    } else {
        return f.fail(HAP_ARG_MODE_CEI, {0});
    }
    f.traceOut(para, 8, data, 4);
    return f.finish(__LINE__);
}
