/*
 * Performs one four-byte register access for a single CPU, with the register chosen by the command
 * byte and the direction by the mode string. The unit checks come first, so a rejected unit never
 * gets as far as the register access.
 */
#pragma once
// The root AS (0x9D) and root IMR (0x9E) words: one service-port register each.

#include "hap/cpu/cpu_chip.h"

namespace cpu {

inline int rootWord(Frame& f, Component* unit, const char* mode, const unsigned int* para, unsigned int* data,
                    uint8_t command, bool checkSystem)
{
    const std::string label = f.src + " IN";
    f.traceIn(para, 0, data, 8, label.c_str());
    Chip c(f);
    if (c.findCpu(unit) < 0)
        return -1;
    // The optional check wants exactly one SYSTEM unit for the CPU; none or several fail with 4.
    if (checkSystem) {
        CpuUnits cpus{c.cpu()}, systems;
        int n = f.units("SYSTEM", cpus, systems);
        if (n < 0)
            return -1;
        if (n != 1)
            return f.fail(HAP_ARG_UNIT_CEI, {0, 4});
    }
    if (f.mode(mode, "READ")) {
        if (f.spRead(c.cpu(), command, data, 4) < 0)
            return -1;
    } else if (f.mode(mode, "WRITE")) {
        if (f.spWrite(c.cpu(), command, data, 4) < 0)
            return -1;
    } else {
        return f.fail(HAP_ARG_MODE_CEI, {0});
    }
    f.traceOut(para, 0, data, 8);
    return 0;
}

} // namespace cpu
