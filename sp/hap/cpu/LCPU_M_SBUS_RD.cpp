#include "hap/cpu/cpu_mem.h"

// One SBus register read on one MAC: PARA[0] the MAC (bit 16: already
// selected), PARA[1] bit 16 the channel already set, PARA[2] the receiver,
// PARA[3] the register; DATA[0] the value.
int LCPU_M_SBUS_RD(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::mem::MemFrame f(info, "LCPU_M_SBUS_RD", cpu);
    f.printPara(mode, para);
    if (cpu::mem::sbusCommand(f, para, data, false, data) < 0)
        return -1;
    f.print("LCPU_M_SBUS_RD OUT");
    f.api->hapi_print(info, f.at(), __LINE__, "  DATA = %08x\n", data[0]);
    return 0;
}
