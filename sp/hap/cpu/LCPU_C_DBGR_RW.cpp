#include "hap/cpu/cpu_core_family.h"

CPU_CORE_FAMILY(LLCPU_C_DBGR_RW, LCPU_C_DBGR_RW, cpu::CoreFamily::Array, 0x7E, 0x5E, 2, 2, 8, 8, false, true, false, false)

CPU_COLLECTING_FORMS(CPU_C_DBGR_RW, "CORE")
