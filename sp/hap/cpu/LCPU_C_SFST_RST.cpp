/*
 * Generates the CoreFamily::Reset entry points from macros, without a handwritten body.
 */
#include "hap/cpu/cpu_core_family.h"

CPU_CORE_FAMILY(LLCPU_C_SFST_RST, LCPU_C_SFST_RST, cpu::CoreFamily::Reset, 0, 0xCB, 1, 1, 0, 0, false, false, false, false)

CPU_COLLECTING_FORMS(CPU_C_SFST_RST, "CORE")
