#include "hap/cpu/cpu_frame.h"

// Which cores are available: the chip-level JTAG registers 0x38 (CMGs 0
// and 1) and 0x39 (CMGs 2 and 3) hold inverted 16-bit halves.
int LCPU_SUB_CORE_STS(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_SUB_CORE_STS");
    f.fetchFlags();
    f.traceIn(nullptr, 0, nullptr, 0, mode);
    const bool keepSelect = f.mode(mode, "NOSSEL");
    const bool fixed = f.flag(16) & 0x8000;
    uint32_t saved = 0;
    if (!keepSelect) {
        if (f.spRead1(unit, 0x81, saved) < 0)
            return -1;
        if (f.spWrite1(unit, 0x81, 0) < 0)
            return -1;
    }
    for (unsigned k = 0; k < 2; ++k) {
        const unsigned int instr = (0x38u + k) << 24;
        unsigned int s = 0;
        if (LCPU_SUB_JTAG_RW(info, unit, "SENSE", &instr, &s), f.failed())
            return -1;
        if (fixed)
            s = 0x00070007;
        data[2 * k] = ~s & 0xFFFF0000u;
        data[2 * k + 1] = ~s << 16;
    }
    if (!keepSelect && f.spWrite1(unit, 0x81, saved) < 0)
        return -1;
    f.traceOut(nullptr, 0, data, 8);
    return 0;
}
