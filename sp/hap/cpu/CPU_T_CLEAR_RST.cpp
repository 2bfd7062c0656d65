#include "hap/cpu/cpu_seq.h"

#include <string.h>

// Reset release of one CPU: core-disable masks, the core and chip
// registers initialised from the current hardware data and verified, the
// memory steps, node configuration and chip history.

namespace {

constexpr uint32_t kAll = 0xFFFFFFFFu;

struct ClearRst {
    cpu::Frame f;
    cpu::Seq s;
    CpuUnits cores;
    HAP_ERR_T r{};
    ClearRst(HCEInfo* info) : f(info, "CPU_T_CLEAR_RST"), s(f) {}

    int checkpoint(uint32_t n)
    {
        unsigned int p[32] = {n};
        unsigned int d[32] = {};
        LCPU_SUB_ILLEGAL(f.info, s.cpu, "", p, d);
        return s.after();
    }
    // Before the call the recorded error is cleared; after it the record
    // the routine left ("INIT" records a read-back mismatch) is kept in r.
    void clear()
    {
        HAP_ERR_T zero{};
        f.api->setHAPErr(f.info, f.at(), __LINE__, &zero);
    }
    void readBack()
    {
        r = HAP_ERR_T{};
        f.api->getHAPErr(f.info, &r);
    }
    // Verify with tag: a mismatch fails the HAP with the routine's values.
    int verify(uint32_t tag)
    {
        if (r.code != HAP_HW_UNEXP_DATA_UE)
            return 0;
        f.api->addUnit(f.errUnits, s.cpu);
        return f.fail(HAP_HW_UNEXP_DATA_UE, {0, tag, r.detail[2], r.detail[3], r.detail[4]});
    }
    template <typename Call>
    int cleared(uint32_t tag, Call call)
    {
        clear();
        if (f.failed())
            return -1;
        call();
        if (f.failed())
            return -1;
        readBack();
        return verify(tag);
    }
    int run(const char* mode, const unsigned int* para, unsigned int* data);
};

int ClearRst::run(const char* mode, const unsigned int* para, unsigned int* data)
{
    HCEInfo* info = f.info;
    f.fetchFlags();
    f.traceIn(para, 0, data, 0, mode);
    if (s.checkCpu() < 0 || checkpoint(0) < 0)
        return -1;
    current_cpu_hard_info_t hard{};
    if (s.hard(hard) < 0)
        return -1;
    const gen_cpu_info_t& g = hard.gendata;
    const intnl_use_area_cpu_t& fru = hard.fru_intnl_use_area;
    f.api->hapi_get_units(info, f.at(), __LINE__, "CORE", s.cpu, cores, cpu::kInstalled, 1);
    if (f.failed())
        return -1;
    const bool anyCore = !cores.empty();
    unsigned int zero[32] = {};
    unsigned int bitmap[32] = {};
    if (anyCore) {
        LCPU_SUB_C_BITMAP(info, cores, "", zero, bitmap);
        if (f.failed())
            return -1;
    }
    uint32_t d[4], m1[4], m2[4];
    for (unsigned k = 0; k < 4; ++k) {
        d[k] = (~uint32_t(hard.fru_intnl_use_area_updt.cpuAvailableCore[k]) & 0xFFFFu) << 16;
        const bool full = (d[k] & 0xFFF80000u) == 0;
        m1[k] = full ? 0xFFF00000u : 0xFFF80000u;
        m2[k] = full ? 0x00080000u : 0;
    }
    const uint32_t p0 = d[0] | (d[1] >> 16), p1 = d[2] | (d[3] >> 16);

    // Core-disable masks.
    if (f.batch(true) < 0)
        return -1;
    for (unsigned k = 0; k < 4; ++k)
        if (s.sel(0x08000000u | (0x00800000u >> k)) < 0 || s.load(0x80, d[k]) < 0)
            return -1;
    if (s.load(0x87, 0) < 0 || s.sel(0) < 0 || s.loads({{0x30, p0}, {0x31, p1}}) < 0 || s.sel(0x03000000) < 0 ||
        s.loads({{0x30, p0}, {0x31, p1}}) < 0 || f.batch(false) < 0)
        return -1;

    // Core DGSR per core: every core is visited, the first mismatch kept
    // with the number of cores that reported one.
    unsigned mismatches = 0;
    for (Component* core : cores) {
        const unsigned n = static_cast<unsigned>(core->getNo()) & 63;
        unsigned int p[32] = {kAll};
        unsigned int w[32] = {uint32_t(fru.cpuDegradeTLB[n]) << 24, uint32_t(fru.cpuDegradeL1Way[n]) << 24};
        clear();
        LCPU_C_DGSR_RW(info, core, "INIT", p, w);
        if (f.failed())
            return -1;
        readBack();
        if (r.code == HAP_HW_UNEXP_DATA_UE) {
            ++mismatches;
            if (f.err.code == 0)
                f.fill(HAP_HW_UNEXP_DATA_UE, {0, 0x102, r.detail[2], r.detail[3], r.detail[4]});
            f.err.detail[5] = mismatches;
            f.api->addUnit(f.errUnits, s.cpu);
        }
    }
    if (f.err.code != 0)
        return f.finish(__LINE__);

    if (checkpoint(1) < 0)
        return -1;
    unsigned int p[32] = {kAll};
    unsigned int w[64] = {};
    for (unsigned k = 0; k < 4; ++k)
        for (unsigned j = 0; j < 2; ++j) {
            w[4 * k + 2 * j] = fru.cpuDegradeSXWay[k][j];
            w[4 * k + 2 * j + 1] = fru.cpuDegradeTAGDWay[k][j];
        }
    if (cleared(0x202, [&] { LCPU_P_DGSR_RW(info, s.cpu, "INIT", p, w); }) < 0)
        return -1;
    auto words = [&](const uint32_t* src, size_t n) {
        memset(w, 0, sizeof w);
        memcpy(w, src, n * 4);
    };
    if (anyCore) {
        words(g.opsr_c, 24);
        if (cleared(0x302, [&] { LCPU_C_OPSR_RW(info, cores, "INIT", p, w); }) < 0)
            return -1;
    }
    if (checkpoint(2) < 0)
        return -1;
    words(g.opsr, 40);
    if (cleared(0x402, [&] { LCPU_P_OPSR_RW(info, s.cpu, "INIT", p, w); }) < 0)
        return -1;
    if (anyCore) {
        words(g.dbgr_c, 2);
        if (cleared(0x502, [&] { LCPU_C_DBGR_RW(info, cores, "INIT", p, w); }) < 0)
            return -1;
    }
    if (checkpoint(3) < 0)
        return -1;
    words(g.dbgr, 2);
    if (cleared(0x602, [&] { LCPU_P_DBGR_RW(info, s.cpu, "INIT", p, w); }) < 0)
        return -1;
    if (anyCore) {
        words(g.aqr_c, 1);
        LCPU_C_AQR_RW(info, cores, "WRITE", zero, w);
        if (f.failed())
            return -1;
    }
    if (checkpoint(4) < 0)
        return -1;
    words(g.aqr, 2);
    LCPU_P_AQR_RW(info, s.cpu, "INIT", zero, w);
    if (f.failed())
        return -1;
    words(g.pw_coef, 2);
    if (cleared(0x702, [&] { LCPU_P_COEF_RW(info, s.cpu, "INIT", p, w); }) < 0)
        return -1;
    if (checkpoint(5) < 0)
        return -1;
    unsigned int md[32] = {};
    LCPU_M_RST_PRE_GT(info, s.cpu, "", zero, md);
    if (f.failed() || checkpoint(6) < 0)
        return -1;
    if (s.wr(0x87, 0x10000000) < 0 || s.sel(0) < 0 || s.wr(0xBA, 0) < 0 || s.wr(0x84, 0x00200000) < 0 ||
        s.load(0xE6, 0x61000000) < 0)
        return -1;

    // The two CUCR variants: cucr_c on cores 0 to 11 of a full CMG (and on
    // every available core of one with a disabled core), cucr_a on core 12
    // of a full CMG.
    const bool at2600 = (g.opsr_c[20] & 1) && fru.BaseFrequency == 2600;
    struct Variant {
        const uint32_t* words;
        const uint32_t* masks;
        uint32_t r4, r5, tag, checkpointAfter;
    } const variants[] = {{g.cucr_c, m1, 0x3E1C1A02, 0xF0F71E3E, 0x802, 7},
                          {g.cucr_a, m2, 0x3E1C0002, 0xF0F01E3E, 0x902, 8}};
    for (const Variant& v : variants) {
        bool hit = false;
        for (unsigned k = 0; k < 4; ++k)
            hit = hit || (bitmap[k] & v.masks[k]);
        if (hit) {
            unsigned int cp[32] = {kAll, v.masks[0], v.masks[1], v.masks[2], v.masks[3]};
            words(v.words, 6);
            if (at2600) {
                w[4] = v.r4;
                w[5] = v.r5;
            }
            if (cleared(v.tag, [&] { LCPU_C_CUCR_RW(info, cores, "INIT", cp, w); }) < 0)
                return -1;
        }
        if (checkpoint(v.checkpointAfter) < 0)
            return -1;
    }
    if (anyCore) {
        words(g.quiet_c, 1);
        LCPU_C_QUIET_RW(info, cores, "WRITE", zero, w);
        if (f.failed())
            return -1;
    }
    if (checkpoint(9) < 0)
        return -1;
    words(g.quiet, 7);
    LCPU_P_QUIET_RW(info, s.cpu, "WRITE", p, w);
    if (f.failed())
        return -1;
    if (s.sel(0x08F00000) < 0 || s.loads({{0x90, g.elmtr[0]}, {0x91, g.elmtr[1]}}) < 0)
        return -1;
    LCPU_P_NODE_CFR_SET(info, s.cpu, "", zero, md);
    if (f.failed() || checkpoint(10) < 0)
        return -1;
    LCPU_M_RST_POST_GT(info, s.cpu, "", zero, md);
    if (f.failed() || checkpoint(11) < 0)
        return -1;
    if (s.sel(0x89F00000) < 0 || s.load(0xF6, 0) < 0 || s.sel(0x0BFF0000) < 0 || s.load(0xF6, 0) < 0)
        return -1;
    unsigned int hp[32] = {0};
    unsigned int hd[32] = {0x88000000};
    LCPU_P_HIS_CTL(info, s.cpu, "WRITE", hp, hd);
    return s.after();
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    ClearRst c(info);
    return c.run(mode, para, data);
}

} // namespace

extern "C" int CPU_T_CLEAR_RST(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_T_CLEAR_RST", body, mode, para, data);
}
