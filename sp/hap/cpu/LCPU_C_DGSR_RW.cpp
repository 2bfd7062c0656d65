#include "hap/cpu/cpu_core_family.h"

CPU_CORE_FAMILY(LLCPU_C_DGSR_RW, LCPU_C_DGSR_RW, cpu::CoreFamily::Array, 0x78, 0x58, 2, 2, 8, 8, false, false, false, true)

CPU_COLLECTING_FORMS(CPU_C_DGSR_RW, "CORE")
