#include "hap/cpu/cpu_core_family.h"

CPU_CORE_FAMILY(LLCPU_C_CUCR_RW, LCPU_C_CUCR_RW, cpu::CoreFamily::Array, 0xD8, 0xD0, 7, 6, 8, 24, false, false, true, false)

CPU_COLLECTING_FORMS(CPU_C_CUCR_RW, "CORE")
