#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_mem_steps.h"

// The mode registers of a stack: the table of its vendor and frequency,
// computed by one rule and set through the MAC's commands ("INIT"), the
// stack's wrapper ("IEEE") or the PHY firmware ("FIRM").

int LCPU_M_GEN_HBM_MR(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data,
                      const debug_flags_t* flags, const current_cpu_hard_info_t* hard)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_GEN_HBM_MR", nullptr);
    // The codes index the vendor rows and shift the frequency bytes.
    if (para[0] >= kVendorCodes || para[1] >= kFreqCodes)
        return f.argFail(HAP_ARG_PARA_CEI, {1, 0, para[0] >= kVendorCodes ? para[0] : para[1]});
    modeRegisters(hard->gendata, flags->debug_flag[20], para[0], para[1], data, false);
    f.traceIn(para, 8, data, 64, mode ? mode : "");
    return 0;
}

int LCPU_M_SET_HBM_MR(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_SET_HBM_MR");
    if (beginStack(s, cpu, mode, para, true, true) < 0)
        return -1;
    MemFrame& f = s.mem();
    const uint32_t mac = para[0] & 0xFF;
    modeRegisters(s.gen(), s.flag(20), para[1], para[2], data, true);
    Request q = limitsRequest(mac, s.flag(20), s.gen());
    q[0] = para[0] | 0x10000;
    q[2] = 0xFF;
    if (f.mode(mode, "INIT")) {
        LCPU_M_SET_HBM_MR_INIT(info, s.cpu(), "", q.data(), data);
    } else if (f.mode(mode, "IEEE")) {
        q[3] = 1;
        LCPU_M_SET_HBM_MR_IEEE(info, s.cpu(), "", q.data(), data);
    } else if (f.mode(mode, "FIRM")) {
        q[3] = s.gen().hbm_phy_parameter[kLimitModeRegisters];
        LCPU_M_SET_HBM_MR_FIRM(info, s.cpu(), "", q.data(), data);
    } else {
        return f.argFail(HAP_ARG_MODE_CEI, {0, RC_SET_HBM_MR, 0});
    }
    return f.failed() ? -1 : s.end();
}

int LCPU_M_SET_HBM_MR_INIT(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                           unsigned int* data)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_SET_HBM_MR_INIT");
    if (beginStack(s, cpu, mode, para, false, false) < 0 || s.block(true) < 0)
        return -1;
    MemFrame& f = s.mem();
    if (!(para[0] & 0x10000) && f.select(macSelect(para[0] & 0xFF)) < 0)
        return -1;
    for (uint32_t g : {0u, 2u}) {
        const uint32_t m4 = groupMask(para[2], g);
        if (m4 == 0)
            continue;
        if (f.load(0x9F, g << 29) < 0)
            return -1;
        for (uint32_t k : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 15u}) {
            const unsigned int p[4] = {para[0] | 0x10000u, g | 0x10000u, m4, k};
            unsigned int d = data[k];
            LCPU_M_HBM_INIT_CMD(info, s.cpu(), "MRS", p, &d);
            if (f.failed())
                return -1;
        }
    }
    return s.block(false) < 0 ? -1 : s.end();
}

int LCPU_M_SET_HBM_MR_IEEE(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                           unsigned int* data)
{
    unsigned int words[4];
    cpu::mem::packModeRegisters(data, words);
    return cpu::mem::stackWrite(info, cpu, "LCPU_M_SET_HBM_MR_IEEE", mode, para, cpu::mem::kWdrModeRegisters, 128, words);
}

int LCPU_M_SET_HBM_MR_IEEE_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                                unsigned int* data, StatusLog* ieeeLog, StatusLog* sbusLog,
                                const current_cpu_hard_info_t* hard)
{
    unsigned int words[4];
    cpu::mem::packModeRegisters(data, words);
    const cpu::mem::FastLogs logs{ieeeLog, sbusLog, hard};
    return cpu::mem::stackWrite(info, cpu, "LCPU_M_SET_HBM_MR_IEEE_FAST", mode, para, cpu::mem::kWdrModeRegisters,
                                128, words, &logs);
}

int LCPU_M_SET_HBM_MR_FIRM(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                           unsigned int* data)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_SET_HBM_MR_FIRM");
    if (s.begin(cpu, mode, Step::Units::None) < 0)
        return -1;
    MemFrame& f = s.mem();
    if (selectMac(f, para) < 0)
        return -1;
    static const uint32_t kParams[10][2] = {{10, 0}, {11, 1}, {12, 2}, {13, 3}, {14, 4},
                                            {15, 5}, {16, 6}, {17, 7}, {18, 8}, {58, 15}};
    for (const auto& pk : kParams) {
        Request r = nested(para, pk[0]);
        unsigned int d = data[pk[1]];
        LCPU_M_FIRM_SET_PARAM(info, s.cpu(), "", r.data(), &d);
        if (f.failed())
            return -1;
    }
    return firmChannels(f, para, kOpModeRegisters, para[3]) < 0 ? -1 : s.end();
}
