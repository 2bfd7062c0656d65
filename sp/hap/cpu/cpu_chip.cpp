/*
 * Keeps the one CPU of a unit and the select word last written to it, so consecutive register
 * accesses under the same select write that word once; findCpu has to succeed before the first
 * access.
 */
#include "hap/cpu/cpu_chip.h"

namespace cpu {

int Chip::findCpu(Component* unit)
{
    CpuUnits cpus;
    int n = f_.units("CPU", unit, cpus);
    if (n < 0)
        return -1;
    if (n != 1)
        return f_.fail(HAP_ARG_UNIT_CEI, {0, 1});
    cpu_ = cpus[0];
    return 0;
}

int Chip::access(uint32_t select, const char* mode, uint8_t instruction, unsigned int* word)
{
    if (!selected_ || select != select_) {
        if (f_.spWrite1(cpu_, 0x81, select) < 0)
            return -1;
        selected_ = true;
        select_ = select;
    }
    if (mode == nullptr)
        return 0;
    // The instruction fills the top byte: 0x1A becomes 0x1A000000.
    const unsigned int p = static_cast<unsigned int>(instruction) << 24;
    LCPU_SUB_JTAG_RW(f_.info, cpu_, mode, &p, word);
    return f_.failed() ? -1 : 0;
}

} // namespace cpu
