#include "hap/cpu/cpu_core_family.h"

CPU_CORE_FAMILY(LLCPU_C_ERST_RST, LCPU_C_ERST_RST, cpu::CoreFamily::Reset, 0, 0x1B, 1, 1, 0, 0, false, false, false, false)

CPU_COLLECTING_FORMS(CPU_C_ERST_RST, "CORE")
