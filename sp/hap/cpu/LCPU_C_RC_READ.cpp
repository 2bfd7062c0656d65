/*
 * Copies one core's capture words into data: the call is narrowed to a single unit, the core is
 * selected, and para[0] then picks a fixed set of SENSE instructions whose results go to fixed
 * word positions.
 */
#include "hap/cpu/cpu_err.h"

// The capture record of one core for one capture kind: 8 words (12 for
// kind 2), read by JTAG SENSE under the selection of that core.
int LLCPU_C_RC_READ(HCEInfo* info, CpuUnits units, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_C_RC_READ");
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_C_RC_READ IN");
    f.traceIn(para, 1, nullptr, 0, mode);
    if (f.api->countUnits(units) != 1)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 2});
    Component* cpu = nullptr;
    if (f.oneCpu(units, cpu) < 0)
        return -1;
    const unsigned int zero[8] = {};
    unsigned int scratch[8] = {};
    // The outcome of the selection is taken from f.failed(). It runs before the kind is checked,
    // so a refused kind still leaves the core selected.
    LCPU_SUB_CORE_SEL(info, units, "", zero, scratch);
    if (f.failed())
        return -1;
    const uint32_t kind = para[0];
    if (kind > 255)
        return f.fail(HAP_ARG_PARA_CEI, {0, 1, kind});
    if (kind != 1 && kind != 2 && kind != 4 && kind != 5 && kind != 6)
        return f.fail(HAP_ARG_PARA_CEI, {0, 2, kind});
    auto sense = [&](uint8_t instruction, unsigned word) { return f.jtag(cpu, "SENSE", instruction, &data[word]); };
    // An indexed word: the index loaded with 0x90, the word sensed with 0x91.
    auto indexed = [&](unsigned int index, unsigned word) {
        // A failed LOAD skips the sense, so a word is not filled through an old index.
        return f.jtag(cpu, "LOAD", 0x90, &index) < 0 ? -1 : sense(0x91, word);
    };
    const unsigned words = kind == 2 ? 12 : 8;
    // Words a kind does not sense stay 0: kind 2 fills 0, 1, 4, 5, 6, 8 and 9 and leaves 2, 3, 7,
    // 10 and 11 clear.
    for (unsigned i = 0; i < words; ++i)
        data[i] = 0;
    int rc = 0;
    switch (kind) {
    case 1:
        rc = sense(0x3C, 0) < 0 || sense(0x3D, 1) < 0 || sense(0x30, 4) < 0 || sense(0x31, 5) < 0 ? -1 : 0;
        break;
    case 2:
        rc = sense(0x38, 0) < 0 || sense(0x39, 1) < 0 || sense(0x78, 4) < 0 || sense(0x79, 5) < 0 ||
                     indexed(1, 6) < 0 || indexed(8, 8) < 0 || indexed(9, 9) < 0
                 ? -1
                 : 0;
        break;
    case 4:
        rc = sense(0x78, 0) < 0 || sense(0x79, 1) < 0 ? -1 : 0;
        break;
    case 5:
        rc = sense(0x1C, 0) < 0 || sense(0xC8, 1) < 0 ? -1 : 0;
        break;
    // Only kind 6 gets here, after the check above.
    default:
        rc = sense(0xCD, 0);
        break;
    }
    if (rc < 0)
        return -1;
    f.traceOut(nullptr, 0, nullptr, 0);
    return 0;
}

CPU_COLLECTING_FORMS(CPU_C_RC_READ, "CORE")
