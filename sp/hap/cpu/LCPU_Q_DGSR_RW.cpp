#include "hap/cpu/cpu_chip.h"

// One DGSR bank register j (PARA[0] = 0x80000000 >> j): bank j / 2,
// register j % 2 (SENSE 0x78 + r, LOAD 0x58 + r). A write is read back in
// the same batch.
int LCPU_Q_DGSR_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_Q_DGSR_RW");
    f.fetchFlags();
    f.traceIn(para, 4, data, 4, "LCPU_Q_DGSR_RW IN");
    cpu::Chip c(f);
    if (c.findCpu(unit) < 0 || c.select(0) < 0)
        return -1;
    int j = -1;
    for (int i = 0; i < 16; ++i)
        if (para[0] == (0x80000000u >> i))
            j = i;
    if (j < 0)
        return f.fail(HAP_ARG_PARA_CEI, {0, para[0]});
    const uint32_t sel = cpu::bankSelect(static_cast<unsigned>(j) / 4, (static_cast<unsigned>(j) / 2) % 2);
    const uint8_t r = static_cast<uint8_t>(j & 1);
    const bool init = f.mode(mode, "INIT");
    if (f.mode(mode, "READ")) {
        if (c.sense(sel, static_cast<uint8_t>(0x78 + r), &data[0]) < 0)
            return -1;
    } else if (init || f.mode(mode, "WRITE")) {
        uint32_t value = data[0];
        if (init) {
            unsigned int s[4] = {};
            LCPU_SUB_CORE_STS(info, c.cpu(), "NOSSEL", nullptr, s);
            if (f.failed())
                return -1;
            if ((s[0] | s[1] | s[2] | s[3]) == 0)
                value = 0xFFFFFFFFu;
        }
        unsigned int v = 0;
        if (c.block(true) < 0 || c.load(sel, static_cast<uint8_t>(0x58 + r), value) < 0 ||
            c.sense(sel, static_cast<uint8_t>(0x78 + r), &v) < 0 || c.block(false) < 0)
            return -1;
        cpu::Mismatches m;
        m.note(f, c.cpu(), v, value, 1, init ? cpu::Mismatches::NoUnit : cpu::Mismatches::FirstUnit, false);
    } else {
        return f.fail(HAP_ARG_MODE_CEI, {0});
    }
    f.traceOut(para, 4, data, 4);
    return cpu::endCmg(f, init, __LINE__);
}
