#include "hap/cpu/cpu_core_family.h"

CPU_CORE_FAMILY(LLCPU_C_OPSR_RW, LCPU_C_OPSR_RW, cpu::CoreFamily::Array, 0x60, 0x40, 20, 20, 84, 84, false, false, false, false)

CPU_COLLECTING_FORMS(CPU_C_OPSR_RW, "CORE")
