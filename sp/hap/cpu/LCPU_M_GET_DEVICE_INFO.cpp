/*
 * Collects three identification words for each channel of one stack, by either of two routes that
 * end in the same layout. The hard data is fetched and the MAC selected before the channel loop,
 * and both routes derive their requests from one limitsRequest. A failure returns at once and
 * leaves the words of earlier channels in data.
 */
#include "hap/cpu/cpu_mem_steps.h"

// The 82-bit identification register of the eight channels of stack
// PARA[0] & 0xFFFF, three words per channel in DATA[0..23]: through the
// stack's wrapper (mode "IEEE") or the PHY firmware's operation 8 ("FIRM").
// PARA[0] bit 16: the MAC is selected already.
int LCPU_M_GET_DEVICE_INFO(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                           unsigned int* data)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_GET_DEVICE_INFO", cpu);
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_M_GET_DEVICE_INFO_IN");
    f.traceIn(para, 4, nullptr, 0, mode ? mode : "");
    const unsigned mac = para[0] & 0xFFFF;
    if (mac >= kMacs)
        return f.refuse(para[0]);
    f.fetchFlags();
    auto hard = hardData(f);
    if (!hard)
        return -1;
    const bool ieeeMode = f.mode(mode, "IEEE");
    if (!ieeeMode && !f.mode(mode, "FIRM"))
        return f.argFail(HAP_ARG_MODE_CEI, {1, RC_DEVICE_INFO, 0});
    if (!(para[0] & 0x10000) && f.select(macSelect(mac)) < 0)
        return -1;
    if (f.load(0x9F, sbusChannelWord(mac)) < 0)
        return -1;

    Request r = limitsRequest(mac, f.flag(20), hard->gendata);
    r[1] = 0x10000;
    for (uint32_t ch = 0; ch < 8; ++ch) {
        if (ieeeMode) {
            Request q = wrapperAccess(r, 1, ch, 14, 82);
            uint32_t words[kMaxWdrBits / 32] = {};
            LCPU_M_IEEE_REG_READ(info, cpu, "", q.data(), words);
            if (f.failed())
                return -1;
            // 82 bits take three words: 64 in the first two and 18 in the third.
            for (uint32_t i = 0; i < 3; ++i)
                data[3 * ch + i] = words[i];
            continue;
        }
        Request q = r;
        q[2] = 8;
        q[3] = ch;
        // LCPU_M_FIRM_RUN_OPE takes this as its limit on status polls.
        q[4] = hard->gendata.hbm_phy_parameter[264];
        uint32_t scratch[32] = {};
        LCPU_M_FIRM_RUN_OPE(info, cpu, "SINGLE", q.data(), scratch);
        if (f.failed())
            return -1;
        uint32_t w[6] = {};
        // The answer is picked up from registers 0x46 to 0x4B, so the operation must have ended
        // first.
        for (uint32_t i = 0; i < 6; ++i) {
            Request s = r;
            s[2] = 0xFD;
            s[3] = 0x46 + i;
            LCPU_M_SBUS_RD(info, cpu, "", s.data(), &w[i]);
            if (f.failed())
                return -1;
        }
        // Each register gives 16 bits, low half first: w[0] = 0x1234 and w[1] = 0xABCD make
        // 0xABCD1234.
        data[3 * ch] = (w[1] << 16) | (w[0] & 0xFFFF);
        data[3 * ch + 1] = (w[3] << 16) | (w[2] & 0xFFFF);
        data[3 * ch + 2] = (w[5] << 16) | (w[4] & 0xFFFF);
    }
    f.traceIn(nullptr, 0, data, 96, "LCPU_M_GET_DEVICE_INFO_OUT");
    return 0;
}
