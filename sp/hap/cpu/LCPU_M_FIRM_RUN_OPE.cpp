#include "hap/cpu/cpu_mem_ieee.h"

// Starts PHY firmware operation PARA[2] of one MAC on all channels (mode
// "ALL") or on channel PARA[3] ("SINGLE") and polls its status at most
// PARA[4] times until it is no longer running. A time-out or an operation
// ended in error records the status and the operation's result words.
int LCPU_M_FIRM_RUN_OPE(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_FIRM_RUN_OPE", cpu);
    ieee::traceEntry(f, mode, para, 5, data, 1);
    if (selectMac(f, para) < 0)
        return -1;
    const bool all = f.mode(mode, "ALL");
    if (!all && !f.mode(mode, "SINGLE"))
        return f.argFail(HAP_ARG_MODE_CEI, {1, RC_FIRM_RUN_OPE, 0});
    const uint32_t channel = para[3] & 0xFF;
    if (!all && channel > 7)
        return f.refuse(para[3]);
    const bool off = checksOff(para);
    uint32_t answer = 0;
    if (firmware(f, para, all ? 0x30 : 0x31, all ? para[2] : para[2] | (0x100u << channel), &answer) < 0)
        return -1;
    if (!off && answer != 1)
        return f.hwFail(HAP_HW_UNEXP_DATA_UE, {1, RC_FIRM_RUN_OPE, 1, answer});

    uint32_t s = 0;
    bool ended = false;
    for (Poll poll(para[4]); poll.more();) {
        if (firmware(f, para, 0x32, 0, &s) < 0)
            return -1;
        if (off || !(s & 2u)) {
            ended = true;
            break;
        }
    }
    const bool error = ended && !off && (s & 4u);
    if (ended && !error)
        return 0;
    // The record names the status and the operation's result words.
    HAP_ERR_T rec{};
    rec.code = ended ? HAP_HW_UNEXP_DATA_UE : HAP_HW_UNEXP_STATE_UE;
    rec.detail[0] = 1;
    rec.detail[1] = RC_FIRM_RUN_OPE;
    rec.detail[2] = ended ? 3 : 2;
    rec.detail[3] = s;
    if (firmware(f, para, 0x32, 1, &rec.detail[4]) < 0)
        return -1;
    for (uint32_t c = 0; c < 8; ++c) {
        if (!all && c != channel)
            continue;
        const uint32_t at = all ? 5 + c : 5;
        if (firmware(f, para, 0x32, 2 + c, &rec.detail[at]) < 0 ||
            firmware(f, para, 0x32, 10 + c, &rec.detail[at + (all ? 8 : 1)]) < 0)
            return -1;
    }
    f.err = rec;
    CpuUnits list;
    f.api->addUnit(list, cpu);
    f.api->setHAPErr(info, f.at(), __LINE__, &f.err);
    f.api->pushErrUnit(info, list);
    return -1;
}
