#include "hap/cpu/cpu_core_family.h"

CPU_CORE_FAMILY(LLCPU_C_IMR_RW, LCPU_C_IMR_RW, cpu::CoreFamily::Single, 0x14, 0x13, 1, 1, 4, 4, false, false, false, false)

CPU_COLLECTING_FORMS(CPU_C_IMR_RW, "CORE")
