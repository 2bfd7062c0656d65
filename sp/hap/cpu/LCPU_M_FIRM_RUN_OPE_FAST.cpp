#include "hap/cpu/cpu_mem_ieee.h"

// Starts firmware operation PARA[2] on the MACs of the mask inside the
// caller's block, waits PARA[4] ms and reads its status once; both answers
// (register 8 whole) go to the firmware log, counted when temp_parameter[5]
// bit 3 asks for it. The caller judges the log after its block.
int LCPU_M_FIRM_RUN_OPE_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                             unsigned int* data, StatusLog* firmLog, StatusLog* spicoLog, StatusLog* sbusLog,
                             const current_cpu_hard_info_t* hard)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_FIRM_RUN_OPE_FAST", cpu);
    ieee::traceEntry(f, mode, para, 5, data, 1);
    const bool all = f.mode(mode, "ALL");
    if (!all && !f.mode(mode, "SINGLE"))
        return f.argFail(HAP_ARG_MODE_CEI, {1, RC_FIRM_RUN_OPE, 0});
    const uint32_t channel = para[3] & 0xFF;
    if (!all && channel > 7)
        return f.refuse(para[3]);
    const bool counted = (hard->gendata.temp_parameter[5] & 8u) != 0;
    Request r = nested(para, all ? 0x30 : 0x31, false);
    r[3] = all ? para[2] : para[2] | (0x100u << channel);
    for (uint32_t kind = 2; kind <= 3; ++kind) {
        // Uncounted records are written to the log object's scratch words.
        uint32_t* slots = firmLog ? firmLog->next(kind) : nullptr;
        if (counted && !slots)
            return f.refuse(firmLog ? firmLog->count() : 0);
        if (!slots)
            slots = firmLog ? firmLog->scratch() : data;
        LCPU_M_SBUS_MST_SPICO_INT_FAST(info, cpu, "", r.data(), slots, spicoLog, sbusLog, hard);
        if (f.failed())
            return -1;
        if (counted)
            firmLog->commit();
        if (kind == 2 && f.wait(para[4] & 0xFFFF) < 0)
            return -1;
        r[2] = 0x32;
        r[3] = 0;
    }
    f.print("LCPU_M_FIRM_RUN_OPE_FAST OUT");
    return 0;
}
