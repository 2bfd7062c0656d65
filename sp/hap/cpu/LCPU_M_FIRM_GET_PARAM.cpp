/*
 * Selects the MAC, then sends firmware request 0x33 with the parameter number; the answer goes
 * straight to data[0], which is printed only on success.
 */
#include "hap/cpu/cpu_mem_ieee.h"

// Reads PHY firmware parameter PARA[2] of one MAC into DATA[0].
int LCPU_M_FIRM_GET_PARAM(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_FIRM_GET_PARAM", cpu);
    ieee::traceEntry(f, mode, para, 3, nullptr, 0);
    if (selectMac(f, para) < 0 || firmware(f, para, 0x33, para[2], data) < 0)
        return -1;
    f.print("LCPU_M_FIRM_GET_PARAM OUT");
    f.api->hapi_print(info, f.at(), __LINE__, "  DATA = %08x\n", data[0]);
    return 0;
}
