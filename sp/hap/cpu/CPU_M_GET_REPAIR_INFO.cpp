#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_phy_reg.h"

#include <algorithm>
#include <memory>
#include <vector>

// The spent spare rows of the stacks: the 256-word table, word 64m + 8l + ch
// for MAC m, row l and HBM channel ch, bit b for sPPR entry b (SID b >> 4,
// bank b & 0xF). Stacks of vendor code 1 answer through their fuse scan
// (rows 2i + x: spare index i of pseudo channel x); the others through their
// PPR information register (instruction 0xF1): its word for SID s carries
// in bits 16i + bank whether spare row i of the bank is spent; rows 0 and 2
// of the table take spare rows 0 and 1, the other rows stay 0.
namespace {

using namespace cpu::mem;

// Vendor code 1: the fuse scan by the method of temp_parameter[0] bits
// 15-12 (1 the wrapper, both SID passes; 2 the PHY firmware; else
// nothing), every channel's result ORed into the table.
int fuseScan(MemFrame& f, const unsigned int* para, uint32_t mask, const current_cpu_hard_info_t& hard,
             const debug_flags_t& flags, unsigned int* data)
{
    const uint32_t method = (hard.gendata.temp_parameter[0] >> 12) & 0xF;
    if (method != 1 && method != 2)
        return 0;
    if (phyreg::fastSelect(f, mask) < 0)
        return -1;
    if (method == 1 && para[2] == 0x41 && refuseFuseScanPlaceholder(f) < 0)
        return -1;
    const uint32_t passes = method == 1 ? 2 : 1;
    for (uint32_t s = 0; s < passes; ++s) {
        if (method == 1 && para[2] == 0x41) {
            const unsigned int q[3] = {mask | 0x10000u, 0x10000u, s};
            for (const char* step : {"ENTER", "EXIT"}) {
                LCPU_M_PHY_RESET_CTRL_FAST(f.info, f.cpu, step, q, nullptr, &flags, &hard);
                if (f.failed())
                    return -1;
            }
            LCPU_M_SET_HBM_TMR_FUSE_SCAN(f.info, f.cpu, "", q, nullptr, &flags, &hard);
            if (f.failed())
                return -1;
        }
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const unsigned int q[6] = {mask | 0x10000u, 0x10000u, ch, para[2], s, ch == 7 ? 1u : 0u};
            unsigned int r[32] = {};
            LCPU_M_FUSE_SCAN(f.info, f.cpu, method == 1 ? "IEEE" : "FIRM", q, r, &flags, &hard);
            if (f.failed())
                return -1;
            for (unsigned m = 0; m < kMacs; ++m)
                if (mask & (1u << m))
                    for (unsigned l = 0; l < 8; ++l)
                        data[64 * m + 8 * l + ch] |= r[8 * m + l];
        }
    }
    return 0;
}

} // namespace

// One channel ch = PARA[2] of the MACs of mask PARA[0] (PARA[3] not 0: the
// last channel, the wrapper's instruction ended): DATA[8m + 2k] for spare
// row k, the other words 0.
int LCPU_M_PPR_INFO(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data,
                    const debug_flags_t* flags, const current_cpu_hard_info_t* hard)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_PPR_INFO", cpu);
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_M_PPR_INFO_IN");
    f.traceIn(para, 16, nullptr, 0, mode ? mode : "");
    const uint32_t mask = para[0] & 0xF, ch = para[2];
    std::vector<uint32_t> ieeeWords(1 + 5 * 16, 0), sbusWords(1 + 5 * 64, 0), w(4 * 2 + 10, 0);
    StatusLog ieeeLog(ieeeWords.data(), ieeeWords.size()), sbusLog(sbusWords.data(), sbusWords.size());
    if (f.block(true) < 0 || phyreg::fastSelect(f, mask, !(para[1] & 0x10000), !(para[0] & 0x10000)) < 0)
        return -1;
    auto wir = [&](uint32_t channel, uint32_t instruction) {
        return phyreg::fastStackWir(f, mask, channel, instruction, ieeeLog, sbusLog, *hard);
    };
    if (wir(ch, 0xF1) < 0)
        return -1;
    Request q{};
    q[0] = mask | 0x10000;
    q[1] = 0x10000;
    q[2] = 64;
    q[3] = 0;
    q[4] = ch;
    LCPU_M_IEEE_WDR_READ_FAST(f.info, f.cpu, "", q.data(), w.data(), &ieeeLog, &sbusLog, hard);
    if (f.failed() || (para[3] && wir(0, 0) < 0) || f.block(false) < 0)
        return -1;
    if (phyreg::fastJudge(f, ieeeLog, sbusLog, mask, hard->gendata.dbgr_m[0], flags->debug_flag[20]) < 0)
        return -1;
    std::fill(data, data + 32, 0u);
    for (unsigned m = 0; m < kMacs; ++m) {
        if (hard->gendata.dbgr_m[0] & (1u << 25))
            for (unsigned s = 0; s < 2; ++s)
                f.api->hapi_print(f.info, f.at(), __LINE__, "MAC#%u/HBM-CH#%u/SID#%u=%08x\n", m, ch, s, w[4 * s + m]);
        for (unsigned k = 0; k < 2; ++k)
            data[8 * m + 2 * k] = ((w[m] >> (16 * k)) & 0xFFFF) | ((w[4 + m] >> (16 * k)) & 0xFFFF) << 16;
    }
    f.traceIn(nullptr, 0, data, 16, "LCPU_M_PPR_INFO_OUT");
    return 0;
}

// The spent spare rows of the MACs of mask PARA[0] in the 256-word table;
// PARA[1] the vendor code (1: fuse scan), PARA[2] the part.
int LCPU_M_GET_REPAIR_INFO(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                           unsigned int* data)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_GET_REPAIR_INFO", cpu);
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_M_GET_REPAIR_INFO_IN");
    f.traceIn(para, 8, nullptr, 0, mode ? mode : "");
    f.fetchFlags();
    auto hard = hardData(f);
    if (!hard)
        return -1;
    const uint32_t mask = para[0] & 0xF;
    std::fill(data, data + 256, 0u);
    if (para[1] == 1 && mask) {
        debug_flags_t flags{};
        f.api->hapi_get_debug_flags(&flags);
        if (fuseScan(f, para, mask, *hard, flags, data) < 0)
            return -1;
    } else if (para[1] != 1 && mask) {
        if (phyreg::fastSelect(f, mask) < 0)
            return -1;
        debug_flags_t flags{};
        f.api->hapi_get_debug_flags(&flags);
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const unsigned int p[4] = {mask | 0x10000u, 0x10000u, ch, ch == 7 ? 1u : 0u};
            unsigned int r[32];
            if (LCPU_M_PPR_INFO(info, cpu, "", p, r, &flags, hard.get()) != 0 || f.failed())
                return -1;
            for (unsigned m = 0; m < kMacs; ++m)
                if (mask & (1u << m))
                    for (unsigned l = 0; l < 8; l += 2)
                        data[64 * m + 8 * l + ch] = r[8 * m + l];
        }
    }
    f.traceIn(nullptr, 0, data, 1024, "LCPU_M_GET_REPAIR_INFO_OUT");
    return 0;
}

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    phyreg::Entry e(info, "CPU_M_GET_REPAIR_INFO");
    e.f.traceIn(para, 12, nullptr, 0, "CPU_M_GET_REPAIR_INFO_IN");
    const unsigned int macOnly[2] = {para[0], 0};
    if (e.open(macOnly) < 0)
        return -1;
    MemFrame f(info, "CPU_M_GET_REPAIR_INFO", e.cpu);
    const uint32_t mask = e.mask;
    if (para[1]) {
        for (unsigned m = 0; m < kMacs; ++m)
            if ((mask & (1u << m)) &&
                (f.select(macSelect(m)) < 0 || f.load(0x9F, m == 0 || m == 3 ? 0x60000000u : 0) < 0))
                return -1;
        for (unsigned m = 0; m < kMacs; ++m)
            if (f.load(0xFF, 0xC0000000u) < 0)
                return -1;
    }
    unsigned int id[32] = {};
    const unsigned int q[4] = {0, 0, 0, 0};
    LCPU_M_GET_DEVICE_INFO(info, e.cpu, "IEEE", q, id);
    if (f.failed())
        return -1;
    const unsigned int table[3] = {mask, (id[2] >> 8) & 0xF, id[0] & 0x7F};
    LCPU_M_GET_REPAIR_INFO(info, e.cpu, "", table, data);
    if (f.failed())
        return -1;
    if (para[2] && phyreg::fastPost(f, mask) < 0)
        return -1;
    f.api->hapi_trace_hap_arg(info, f.at(), __LINE__, para, 12, data, 1024, mode ? mode : "");
    return 0;
}

} // namespace

extern "C" int CPU_M_GET_REPAIR_INFO(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_M_GET_REPAIR_INFO", body, mode, para, data);
}
