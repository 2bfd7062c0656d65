#pragma once
// The common start of the debug-port entries: the one target node and its one CPU.

#include "hap/cpu/cpu_debug_port.h"

namespace cpu {

// Exactly one "NODE" target (else {tag, 5}) and, when `cpuCheck`, exactly
// one CPU of it (else {0, 1}). 0 or -1.
inline int debugTarget(Frame& f, uint32_t tag, bool cpuCheck, Component*& node, Component** cpu = nullptr)
{
    CpuUnits nodes, cpus;
    int n = f.target("NODE", nodes);
    if (n < 0)
        return -1;
    if (n != 1)
        return f.fail(HAP_ARG_UNIT_CEI, {tag, 5});
    node = nodes[0];
    if (!cpuCheck)
        return 0;
    n = f.units("CPU", node, cpus);
    if (n < 0)
        return -1;
    if (n != 1)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 1});
    if (cpu)
        *cpu = cpus[0];
    return 0;
}

} // namespace cpu
