#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_phy_reg.h"

// The PHY firmware of the MACs of mask PARA[0] (those the CPU has), one MAC
// after the other: "GET_PARAM" and "GET_OPE_RES" read PARA[1] entries (the
// number in bits 16-31 of DATA[4j], MAC m's value ORed into DATA[4j + m]),
// "SET_PARAM" writes PARA[1] entries (DATA[j]: number in bits 16-31, value
// in 0-15), "RUN_OPE" runs operation PARA[1] on all channels (PARA[2] 15)
// or on channel PARA[2] with the operation's poll limit from the
// generation data. PARA[3] and PARA[4] ask for the PHY register HAPs'
// sequences before and after.
namespace {

using namespace cpu::mem;

constexpr unsigned kDataWords = 320;
// The poll limits of operations 0 to 63 are the last 64 words of the PHY
// parameter table.
constexpr unsigned kLimitBase = 256, kOperations = 64;

// The largest PARA[1] the mode's DATA holds, or the highest operation.
uint32_t largest(cpu::Frame& f, const char* mode)
{
    if (f.mode(mode, "GET_PARAM") || f.mode(mode, "GET_OPE_RES"))
        return kDataWords / 4;
    if (f.mode(mode, "SET_PARAM"))
        return kDataWords;
    if (f.mode(mode, "RUN_OPE"))
        return kOperations - 1;
    return 0xFFFFFFFFu;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_M_FIRM_OPE");
    Component *cpu = nullptr, *none = nullptr;
    if (serviceUnits(f, {"CPU", nullptr, 0, {1, 0}, {0, 0}}, cpu, none) < 0)
        return -1;
    MemFrame m(info, "CPU_M_FIRM_OPE", cpu);
    f.fetchFlags();
    auto hard = hardData(m);
    if (!hard)
        return -1;
    // Entries past the data area and operations without a poll limit are
    // refused before any access.
    if (para[1] > largest(f, mode))
        return m.refuse(para[1]);
    const uint32_t mask = availableMask(*hard, para[0]);
    const bool get = f.mode(mode, "GET_PARAM"), result = f.mode(mode, "GET_OPE_RES");
    for (unsigned mac = 0; mac < kMacs; ++mac) {
        if (!(mask & (1u << mac)))
            continue;
        if (m.select(macSelect(mac)) < 0 || (para[3] && phyreg::preSequence(m, mac) < 0) ||
            m.load(0x9F, sbusChannelWord(mac)) < 0)
            return -1;
        Request r = limitsRequest(mac, f.flag(20), hard->gendata);
        r[1] = 0x10000;
        if (get || result) {
            for (uint32_t j = 0; j < para[1]; ++j) {
                r[2] = data[4 * j] >> 16;
                unsigned int v = 0;
                (result ? LCPU_M_FIRM_GET_OPE_RES : LCPU_M_FIRM_GET_PARAM)(info, m.cpu, "", r.data(), &v);
                if (f.failed())
                    return -1;
                data[4 * j + mac] |= v;
            }
        } else if (f.mode(mode, "SET_PARAM")) {
            for (uint32_t j = 0; j < para[1]; ++j) {
                r[2] = data[j] >> 16;
                unsigned int v = data[j] & 0xFFFF;
                LCPU_M_FIRM_SET_PARAM(info, m.cpu, "", r.data(), &v);
                if (f.failed())
                    return -1;
            }
        } else if (f.mode(mode, "RUN_OPE")) {
            r[2] = para[1];
            r[4] = hard->gendata.hbm_phy_parameter[kLimitBase + para[1]];
            const bool all = para[2] == 15;
            if (!all)
                r[3] = para[2];
            unsigned int scratch[4] = {};
            LCPU_M_FIRM_RUN_OPE(info, m.cpu, all ? "ALL" : "SINGLE", r.data(), scratch);
            if (f.failed())
                return -1;
        }
        if (para[4] && phyreg::postSequence(m) < 0)
            return -1;
    }
    f.api->hapi_trace_hap_arg(info, f.at(), __LINE__, para, 16, data, 4 * kDataWords, mode ? mode : "");
    return 0;
}

} // namespace

extern "C" int CPU_M_FIRM_OPE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_M_FIRM_OPE", body, mode, para, data);
}
