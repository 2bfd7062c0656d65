#include "hap/cpu/cpu_mem.h"

// One SBus register write on one MAC: the request words of the read, DATA[0]
// the value.
int LCPU_M_SBUS_WR(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::mem::MemFrame f(info, "LCPU_M_SBUS_WR", cpu);
    f.printPara(mode, para);
    f.api->hapi_print(info, f.at(), __LINE__, "  DATA = %08x\n", data[0]);
    return cpu::mem::sbusCommand(f, para, data, true, nullptr);
}
