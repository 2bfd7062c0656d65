#include "hap/cpu/cpu_mem.h"

// An interrupt to the SBus master's micro-controller of one MAC: PARA[2] the
// code, PARA[3] the data; DATA[0] the 16-bit answer. Register 2 takes the
// interrupt, a pulse on bit 0 of register 7 raises it, register 8 bit 15
// stays set while it runs and its upper half is the answer.
int LCPU_M_SBUS_MST_SPICO_INT(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                              unsigned int* data)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_SBUS_MST_SPICO_INT", cpu);
    f.printPara(mode, para);
    if (selectMac(f, para) < 0)
        return -1;
    Request req = nested(para, 0xFD);
    auto reg = [&](uint8_t r, bool write, unsigned int* value) {
        req[3] = r;
        if (write)
            LCPU_M_SBUS_WR(info, cpu, "", req.data(), value);
        else
            LCPU_M_SBUS_RD(info, cpu, "", req.data(), value);
        return f.failed() ? -1 : 0;
    };

    unsigned int v = (para[2] & 0xFFFF) | (para[3] << 16);
    if (reg(2, true, &v) < 0)
        return -1;
    unsigned int r = 0;
    if (reg(7, false, &r) < 0)
        return -1;
    v = r | 1;
    if (reg(7, true, &v) < 0)
        return -1;
    v = r & ~1u;
    if (reg(7, true, &v) < 0)
        return -1;

    const bool off = checksOff(para);
    unsigned int s = 0;
    bool finished = false;
    for (Poll poll(para[18] >> 16); poll.more();) {
        if (reg(8, false, &s) < 0)
            return -1;
        if (off || !(s & 0x8000)) {
            finished = true;
            break;
        }
    }
    if (!finished)
        return f.hwFail(HAP_HW_UNEXP_STATE_UE, {1, RC_SPICO_INT, 0, s});
    if (reg(8, false, &s) < 0)
        return -1;
    data[0] = s >> 16;
    f.print("LCPU_M_SBUS_MST_SPICO_INT OUT");
    f.api->hapi_print(info, f.at(), __LINE__, "  DATA = %08x\n", data[0]);
    return 0;
}
