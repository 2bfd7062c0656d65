#include "hap/cpu/cpu_mem_ieee.h"

// Reads result word PARA[2] of the last firmware operation of one MAC into
// DATA[0] (0 the status word).
int LCPU_M_FIRM_GET_OPE_RES(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                            unsigned int* data)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_FIRM_GET_OPE_RES", cpu);
    ieee::traceEntry(f, mode, para, 3, nullptr, 0);
    if (selectMac(f, para) < 0 || firmware(f, para, 0x32, para[2], data) < 0)
        return -1;
    f.print("LCPU_M_FIRM_GET_OPE_RES OUT");
    f.api->hapi_print(info, f.at(), __LINE__, "  DATA = %08x\n", data[0]);
    return 0;
}
