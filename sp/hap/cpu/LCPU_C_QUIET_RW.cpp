#include "hap/cpu/cpu_core_family.h"

CPU_CORE_FAMILY(LLCPU_C_QUIET_RW, LCPU_C_QUIET_RW, cpu::CoreFamily::Single, 0x18, 0x17, 1, 1, 4, 4, true, false, false, false)

CPU_COLLECTING_FORMS(CPU_C_QUIET_RW, "CORE")
