#pragma once
// The core register families: one worker procedure, described per family.

#include "hap/cpu/cpu_frame.h"

namespace cpu {

struct CoreFamily {
    enum Kind { Single, Array, Reset };
    const char* name;        // the collecting-form name: source name and trace label
    Kind kind;
    uint8_t sense;           // SENSE instruction of register 0 (Single, Array)
    uint8_t load;            // LOAD instruction of register 0
    unsigned registers;      // Array: registers 0 .. registers - 1 may be named
    unsigned all;            // Array: "all" (0xFFFFFFFF) means registers 0 .. all - 1
    unsigned inDataBytes;    // DATA bytes of the IN trace (Array; Single 4)
    unsigned outDataBytes;   // DATA bytes of the OUT trace
    bool traceAfterCpu;      // QUIET: IN trace after the CPU check
    bool dbgr;               // DBGR write values and "INIT_ENB"
    bool cucr;               // CUCR select word 0, "INIT" mask selection, staged write
    bool perRegister;        // DGSR: write and verify register by register, never batched
};

int coreFamily(const CoreFamily& fam, HCEInfo* info, CpuUnits& cores, const char* mode, const unsigned int* para,
               unsigned int* data);

} // namespace cpu

#define CPU_CORE_FAMILY(worker, collecting, ...)                                                             \
    int worker(HCEInfo* info, CpuUnits units, const char* mode, const unsigned int* para, unsigned int* data) \
    {                                                                                                         \
        static const cpu::CoreFamily fam{#collecting, __VA_ARGS__};                                           \
        return cpu::coreFamily(fam, info, units, mode, para, data);                                           \
    }
