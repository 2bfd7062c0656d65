#include "hap/cpu/cpu_core_family.h"

CPU_CORE_FAMILY(LLCPU_C_AS_RR, LCPU_C_AS_RR, cpu::CoreFamily::Single, 0x11, 0x10, 1, 1, 4, 4, false, false, false, false)

CPU_COLLECTING_FORMS(CPU_C_AS_RR, "CORE")
