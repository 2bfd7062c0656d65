#include "hap/cpu/cpu_mem.h"

// The micro-controller interrupt sent once to the MACs of the mask PARA[0]
// inside the caller's block: a fixed pulse and a fixed wait instead of the
// poll. DATA[m] = register 8 of MAC m whole (answer in bits 31-16), present
// once the block is closed.
int LCPU_M_SBUS_MST_SPICO_INT_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                                   unsigned int* data, StatusLog* spicoLog, StatusLog* sbusLog,
                                   const current_cpu_hard_info_t* hard)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_SBUS_MST_SPICO_INT_FAST", cpu);
    f.printPara(mode, para);
    const uint32_t* t = hard->gendata.temp_parameter;
    const bool logging = (t[5] & 2) != 0;

    Request req = nested(para, 0xFD, false);
    auto reg = [&](uint8_t r, bool write, unsigned int* value) {
        req[3] = r;
        if (write)
            LCPU_M_SBUS_WR_FAST(info, cpu, "", req.data(), value, sbusLog, hard);
        else
            LCPU_M_SBUS_RD_FAST(info, cpu, "", req.data(), value, sbusLog, hard);
        return f.failed() ? -1 : 0;
    };

    unsigned int v = (para[2] & 0xFFFF) | (para[3] << 16);
    if (reg(2, true, &v) < 0)
        return -1;
    if (logging) {
        uint32_t* slots = spicoLog ? spicoLog->next(0) : nullptr;
        if (!slots)
            return f.refuse(spicoLog ? spicoLog->count() : 0);
        if (reg(7, false, slots) < 0)
            return -1;
        spicoLog->commit();
    }
    v = 1;
    if (reg(7, true, &v) < 0)
        return -1;
    v = 0;
    if (reg(7, true, &v) < 0 || f.wait(t[3] >> 16) < 0)
        return -1;
    // Without logging the status is read into the log object's scratch
    // words, which outlive the block as the log does.
    uint32_t* slots = logging && spicoLog ? spicoLog->next(1) : nullptr;
    if (logging && !slots)
        return f.refuse(spicoLog ? spicoLog->count() : 0);
    if (!slots)
        slots = spicoLog ? spicoLog->scratch() : data;
    if (reg(8, false, slots) < 0)
        return -1;
    if (logging)
        spicoLog->commit();
    if (reg(8, false, data) < 0)
        return -1;
    f.print("LCPU_M_SBUS_MST_SPICO_INT_FAST OUT");
    f.api->hapi_print(info, f.at(), __LINE__, "  DATA = %08x %08x %08x %08x\n", data[0], data[1], data[2], data[3]);
    return 0;
}
