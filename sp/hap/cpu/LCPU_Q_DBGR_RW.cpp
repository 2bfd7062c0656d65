#include "hap/cpu/cpu_chip.h"

// DBGR of the two banks of one CMG (SENSE 0x7F, LOAD 0x5F). A write
// reaches and is read back from the banks of the named CMG; "INIT" writes
// all eight banks by broadcast and reads back every bank.
int LCPU_Q_DBGR_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_Q_DBGR_RW");
    f.fetchFlags();
    f.traceIn(para, 8, data, 4, "LCPU_Q_DBGR_RW IN");
    cpu::Chip c(f);
    if (c.findCpu(unit) < 0)
        return -1;
    const int k = cpu::cmgOf(para[1]);
    if (k < 0)
        return f.fail(HAP_ARG_PARA_CEI, {0, 1, para[1]});
    const unsigned cmg = static_cast<unsigned>(k);
    const bool read = f.mode(mode, "READ"), write = f.mode(mode, "WRITE"), init = f.mode(mode, "INIT"),
               enb = f.mode(mode, "INIT_ENB");
    if (!read && !write && !init && !enb)
        return f.fail(HAP_ARG_MODE_CEI, {0});
    cpu::Mismatches m;
    if (read) {
        unsigned int b1 = 0;
        if (c.sense(cpu::bankSelect(cmg, 0), 0x7F, &data[0]) < 0 || c.sense(cpu::bankSelect(cmg, 1), 0x7F, &b1) < 0)
            return -1;
        m.note(f, c.cpu(), b1, data[0], 0, cpu::Mismatches::FirstUnit);
    } else if (write || init) {
        const uint32_t v = init && !(f.flag(0) & 1) ? data[0] & 0x7FFFFFFFu : data[0];
        // "WRITE" names one CMG: its two banks are written and read back.
        const uint32_t sel = init ? 0x0BFF0000u : (0x0B000000u | (0x00C00000u >> (2 * cmg)));
        if (c.load(sel, 0x5F, v) < 0)
            return -1;
        const unsigned first = init ? 0 : cmg, last = init ? 3 : cmg;
        for (unsigned g = first; g <= last; ++g)
            for (unsigned b = 0; b < 2; ++b) {
                unsigned int r = 0;
                if (c.sense(cpu::bankSelect(g, b), 0x7F, &r) < 0)
                    return -1;
                m.note(f, c.cpu(), r, v, 0, init ? cpu::Mismatches::NoUnit : cpu::Mismatches::FirstUnit);
            }
    } else {
        for (unsigned b = 0; b < 2; ++b) {
            unsigned int v = 0;
            if (c.sense(cpu::bankSelect(cmg, b), 0x7F, &v) < 0 || c.load(cpu::bankSelect(cmg, b), 0x5F, v | 0x80000000u) < 0)
                return -1;
        }
    }
    f.traceOut(para, 8, data, 4);
    return cpu::endCmg(f, init, __LINE__);
}
