#include "hap/cpu/cpu_err.h"

// Two capture control bits of the listed cores: DATA[0] bit 30 names the
// register of LOAD 0x19, bit 29 that of LOAD 0x1A; "READ" gives bit 4 of
// SENSE 0x0F as bit 29.
int LLCPU_C_RC_CTL(HCEInfo* info, CpuUnits units, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_C_RC_CTL");
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_C_RC_CTL IN");
    f.traceIn(para, 4, data, 4, mode);
    const int count = f.api->countUnits(units);
    Component* cpu = nullptr;
    if (f.oneCpu(units, cpu) < 0)
        return -1;
    const unsigned int zero[8] = {};
    unsigned int scratch[8] = {};
    LCPU_SUB_CORE_SEL(info, units, "", zero, scratch);
    if (f.failed())
        return -1;
    if (data[0] & ~0x60000000u)
        return f.fail(HAP_ARG_DATA_CEI, {0, 0, data[0]});
    auto jtag = [&](const char* m, uint8_t instruction, unsigned int* w) { return f.jtag(cpu, m, instruction, w); };
    if (f.mode(mode, "READ")) {
        if (count != 1)
            return f.fail(HAP_ARG_UNIT_CEI, {0, 6});
        unsigned int v = 0;
        if (jtag("SENSE", 0x0F, &v) < 0)
            return -1;
        data[0] = ((v >> 4) & 1u) << 29;
    } else if (f.mode(mode, "WRITE")) {
        if (para[0] & 0x7FFFFFFFu)
            return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[0]});
        unsigned int v = para[0];
        if ((data[0] & 0x40000000u) && jtag("LOAD", 0x19, &v) < 0)
            return -1;
        v = para[0];
        if ((data[0] & 0x20000000u) && jtag("LOAD", 0x1A, &v) < 0)
            return -1;
    } else {
        return f.fail(HAP_ARG_MODE_CEI, {0});
    }
    f.traceOut(nullptr, 0, nullptr, 0);
    return 0;
}

CPU_COLLECTING_FORMS(CPU_C_RC_CTL, "CORE")
