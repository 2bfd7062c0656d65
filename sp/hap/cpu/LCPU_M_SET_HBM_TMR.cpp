#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_mem_steps.h"

// The vendor test modes of a stack: the generation data's list of one
// vendor applied by the MAC's commands after the guard words ("INIT"), by
// the stack's wrapper ("IEEE") or by PHY registers and firmware operation
// 0x24 ("FIRM"); the two last set the mode registers again afterwards.

int LCPU_M_SET_HBM_TMR(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_SET_HBM_TMR");
    if (beginStack(s, cpu, mode, para, true, true) < 0)
        return -1;
    MemFrame& f = s.mem();
    const uint32_t mac = para[0] & 0xFF;
    const gen_cpu_info_t& g = s.gen();
    const uint32_t* list = g.hbm_tmrs_parameter[para[1]];
    const uint32_t n = list[0];
    if (n == 0)
        return s.end();
    // Entry j is word 6 + j of the 256-word list.
    if (n > 250)
        return f.refuse(n);
    uint32_t all = 0;
    for (uint32_t j = 0; j < n; ++j)
        all |= (list[6 + j] >> 16) & 0xFF;
    Request q = limitsRequest(mac, s.flag(20), g);
    q[0] = para[0] | 0x10000;
    auto regenerate = [&](int (*setter)(HCEInfo*, Component*, const char*, const unsigned int*, unsigned int*),
                          uint32_t limit) {
        debug_flags_t flags{};
        f.api->hapi_get_debug_flags(&flags);
        const unsigned int codes[2] = {para[1], para[2]};
        if (LCPU_M_GEN_HBM_MR(info, "", codes, data, &flags, &s.hard()) < 0)
            return -1;
        Request r = q;
        r[1] = 0x10000;
        r[2] = 0xFF;
        r[3] = limit;
        setter(info, s.cpu(), "", r.data(), data);
        return f.failed() ? -1 : 0;
    };
    if (f.mode(mode, "INIT")) {
        q[2] = all;
        unsigned int guard[5];
        for (unsigned i = 0; i < 5; ++i)
            guard[i] = list[1 + i] & 0x3FFF;
        LCPU_M_SET_HBM_TMR_INIT(info, s.cpu(), "SAFETY_KEY", q.data(), guard);
        for (uint32_t j = 0; j < n && !f.failed(); ++j) {
            q[2] = (list[6 + j] >> 16) & 0xFF;
            unsigned int code = list[6 + j] & 0xFFFF;
            LCPU_M_SET_HBM_TMR_INIT(info, s.cpu(), "CODE", q.data(), &code);
        }
        return f.failed() ? -1 : s.end();
    }
    const bool ieee = f.mode(mode, "IEEE");
    if (!ieee && !f.mode(mode, "FIRM"))
        return f.argFail(HAP_ARG_MODE_CEI, {0, RC_SET_HBM_TMR, 0});
    if (f.load(0x9F, sbusChannelWord(mac)) < 0)
        return -1;
    const uint32_t limit = g.hbm_phy_parameter[kLimitTestMode];
    q[1] = 0x10000;
    for (uint32_t j = 0; j < n; ++j) {
        q[2] = (list[6 + j] >> 16) & 0xFF;
        q[3] = ieee ? (j + 1 == n ? 1 : 0) : limit;
        unsigned int code = list[6 + j] & 0xFFFF;
        (ieee ? LCPU_M_SET_HBM_TMR_IEEE : LCPU_M_SET_HBM_TMR_FIRM)(info, s.cpu(), "", q.data(), &code);
        if (f.failed())
            return -1;
    }
    if (regenerate(ieee ? LCPU_M_SET_HBM_MR_IEEE : LCPU_M_SET_HBM_MR_FIRM, ieee ? 1 : limit) < 0)
        return -1;
    return s.end();
}

int LCPU_M_SET_HBM_TMR_INIT(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                            unsigned int* data)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_SET_HBM_TMR_INIT");
    if (beginStack(s, cpu, mode, para, false, false) < 0)
        return -1;
    MemFrame& f = s.mem();
    const uint32_t mac = para[0] & 0xFF;
    uint32_t words[5];
    if (f.mode(mode, "SAFETY_KEY"))
        tmrsGuardWords(data, words);
    else
        tmrsCodeWords(data[0], words);
    if (s.block(true) < 0 || (!(para[0] & 0x10000) && f.select(macSelect(mac)) < 0))
        return -1;
    for (uint32_t g : {0u, 2u}) {
        const uint32_t m4 = groupMask(para[2], g);
        if (m4 == 0)
            continue;
        for (uint32_t w : words) {
            const unsigned int p[4] = {para[0] | 0x10000u, g, m4, 0};
            unsigned int d = w;
            LCPU_M_HBM_INIT_CMD(info, s.cpu(), "TMRS", p, &d);
            if (f.failed())
                return -1;
        }
    }
    return s.block(false) < 0 ? -1 : s.end();
}

int LCPU_M_SET_HBM_TMR_IEEE(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                            unsigned int* data)
{
    unsigned int words[2];
    cpu::mem::tmrsWrapperWords(data[0], words);
    return cpu::mem::stackWrite(info, cpu, "LCPU_M_SET_HBM_TMR_IEEE", mode, para, cpu::mem::kWdrTestMode, 37, words);
}

int LCPU_M_SET_HBM_TMR_IEEE_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                                 unsigned int* data, StatusLog* ieeeLog, StatusLog* sbusLog,
                                 const current_cpu_hard_info_t* hard)
{
    unsigned int words[2];
    cpu::mem::tmrsWrapperWords(data[0], words);
    const cpu::mem::FastLogs logs{ieeeLog, sbusLog, hard};
    return cpu::mem::stackWrite(info, cpu, "LCPU_M_SET_HBM_TMR_IEEE_FAST", mode, para, cpu::mem::kWdrTestMode, 37,
                                words, &logs);
}

int LCPU_M_SET_HBM_TMR_FIRM(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                            unsigned int* data)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_SET_HBM_TMR_FIRM");
    if (s.begin(cpu, mode, Step::Units::None) < 0)
        return -1;
    MemFrame& f = s.mem();
    if (selectMac(f, para) < 0)
        return -1;
    const uint32_t regs[2][2] = {{0x49, tmrsReg49(data[0])}, {0x48, tmrsReg48(data[0])}};
    for (const auto& rv : regs) {
        Request r = nested(para, 1);
        r[3] = rv[0];
        unsigned int v = rv[1];
        LCPU_M_SBUS_WR(info, s.cpu(), "", r.data(), &v);
        if (f.failed())
            return -1;
    }
    return firmChannels(f, para, kOpTestMode, para[3]) < 0 ? -1 : s.end();
}
