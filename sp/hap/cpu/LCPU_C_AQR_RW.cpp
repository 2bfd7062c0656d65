#include "hap/cpu/cpu_core_family.h"

CPU_CORE_FAMILY(LLCPU_C_AQR_RW, LCPU_C_AQR_RW, cpu::CoreFamily::Single, 0x16, 0x15, 1, 1, 4, 4, false, false, false, false)

CPU_COLLECTING_FORMS(CPU_C_AQR_RW, "CORE")
