#include "hap/cpu/cpu_frame.h"

// Makes the listed cores the JTAG target: each CMG with a chosen core gets
// its core bitmap word (command 0xB0 under the CMG's select word), then the
// core-selection select word names those CMGs.
int LLCPU_SUB_CORE_SEL(HCEInfo* info, CpuUnits units, const char* mode, const unsigned int* para, unsigned int*)
{
    cpu::Frame f(info, "LCPU_SUB_CORE_SEL");
    f.traceIn(nullptr, 0, nullptr, 0, mode);
    if (units.empty())
        return f.fail(HAP_ARG_UNIT_CEI, {0, 2, 0});
    CpuUnits cpus;
    int n = f.units("CPU", units, cpus);
    if (n < 0)
        return -1;
    if (n != 1)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 1, static_cast<uint32_t>(n)});
    Component* cpu = cpus[0];
    if (f.mode(mode, "ALL")) {
        if (f.spWrite1(cpu, 0x81, 0x89F00000u) < 0)
            return -1;
    } else {
        const unsigned int zero[4] = {};
        unsigned int b[4] = {};
        LCPU_SUB_C_BITMAP(info, units, "", zero, b);
        if (f.failed())
            return -1;
        if (f.mode(mode, "MASK"))
            for (int g = 0; g < 4; ++g)
                b[g] &= para[g];
        uint32_t sel = 0x09000000u;
        for (int g = 0; g < 4; ++g) {
            if (b[g] == 0)
                continue;
            if (f.spWrite1(cpu, 0x81, 0x08000000u | (0x00800000u >> g)) < 0)
                return -1;
            if (f.spWrite1(cpu, 0xB0, b[g]) < 0)
                return -1;
            sel |= 0x00800000u >> g;
        }
        if (f.spWrite1(cpu, 0x81, sel) < 0)
            return -1;
    }
    f.traceOut(nullptr, 0, nullptr, 0);
    return 0;
}

CPU_COLLECTING_FORMS(CPU_SUB_CORE_SEL, "CORE")
