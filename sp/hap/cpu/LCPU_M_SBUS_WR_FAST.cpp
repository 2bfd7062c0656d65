#include "hap/cpu/cpu_mem.h"

// The SBus write sent once to every selected MAC (mask PARA[0], inside the
// caller's block), DATA[0] the value; a fixed wait, the status optionally
// logged per MAC.
int LCPU_M_SBUS_WR_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data,
                        StatusLog* sbusLog, const current_cpu_hard_info_t* hard)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_SBUS_WR_FAST", cpu);
    f.printPara(mode, para);
    f.api->hapi_print(info, f.at(), __LINE__, "  DATA = %08x\n", data[0]);
    const uint32_t mask = para[0] & 0xF;
    const uint32_t* t = hard->gendata.temp_parameter;
    if (sbusFastCommand(f, para, data, true) < 0 || f.wait(t[3] & 0xFFFF) < 0)
        return -1;
    if (t[5] & 1) {
        uint32_t* slots = sbusLog ? sbusLog->next(0) : nullptr;
        if (!slots)
            return f.refuse(sbusLog ? sbusLog->count() : 0);
        if (senseEach(f, mask, 0x41, slots) < 0)
            return -1;
        sbusLog->commit();
        if (f.select(maskSelect(mask)) < 0)
            return -1;
    }
    f.print("LCPU_M_SBUS_WR_FAST OUT");
    return 0;
}
