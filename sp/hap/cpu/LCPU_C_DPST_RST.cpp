#include "hap/cpu/cpu_core_family.h"

CPU_CORE_FAMILY(LLCPU_C_DPST_RST, LCPU_C_DPST_RST, cpu::CoreFamily::Reset, 0, 0xC6, 1, 1, 0, 0, false, false, false, false)

CPU_COLLECTING_FORMS(CPU_C_DPST_RST, "CORE")
