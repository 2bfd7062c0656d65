#include "hap/cpu/cpu_mem.h"

// The SBus read sent once to the MACs of the mask PARA[0] (selected and on
// their master's channel already, inside the caller's block): a fixed wait
// instead of the poll, the status optionally logged. DATA[m] = MAC m's value,
// present once the caller's block is closed. Leaves the mask's selection.
int LCPU_M_SBUS_RD_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data,
                        StatusLog* sbusLog, const current_cpu_hard_info_t* hard)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_SBUS_RD_FAST", cpu);
    f.printPara(mode, para);
    const uint32_t mask = para[0] & 0xF;
    const uint32_t* t = hard->gendata.temp_parameter;
    if (sbusFastCommand(f, para, data, false) < 0 || f.wait(t[3] & 0xFFFF) < 0)
        return -1;
    if (t[5] & 1) {
        uint32_t* slots = sbusLog ? sbusLog->next(1) : nullptr;
        if (!slots)
            return f.refuse(sbusLog ? sbusLog->count() : 0);
        if (senseEach(f, mask, 0x41, slots) < 0)
            return -1;
        sbusLog->commit();
    }
    if (senseEach(f, mask, 0x42, data) < 0 || f.select(maskSelect(mask)) < 0)
        return -1;
    f.print("LCPU_M_SBUS_RD_FAST OUT");
    f.api->hapi_print(info, f.at(), __LINE__, "  DATA = %08x %08x %08x %08x\n", data[0], data[1], data[2], data[3]);
    return 0;
}
