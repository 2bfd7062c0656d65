#include "hap/cpu/cpu_mem_steps.h"

#include <string>

namespace cpu::mem {

uint32_t vendorCode(const current_cpu_hard_info_t& hard, unsigned m)
{
    const intnl_use_area_cpumem_t& s = hard.fru_intnl_use_area.mem[m & 3];
    if (s.cpuHBMVendor == 1 && (s.cpuHBMPart & 0xF0) == 0x20)
        return 0;
    if (s.cpuHBMVendor == 1 && (s.cpuHBMPart & 0xF0) == 0x40)
        return 1;
    return 2;
}

uint32_t freqCode(const current_cpu_hard_info_t& hard, unsigned m, uint32_t* rate)
{
    const intnl_use_area_cpumem_t& s = hard.fru_intnl_use_area.mem[m & 3];
    const uint32_t d1 = hard.gendata.dbgr_m[1];
    const bool forced = (d1 & (1u << 20)) != 0;
    if (rate) {
        const uint32_t r = forced && (d1 & 0xFFFF) ? d1 & 0xFFFF : s.cpuHBMRate;
        *rate = r / 25 * 25;
    }
    if (forced)
        return (d1 >> 16) & 3;
    return s.cpuHBMVendor == 1 && (s.cpuHBMPart & 0xF0) == 0x20 ? 1 : 2;
}

void pllFrequency(uint32_t (&p)[25], uint32_t f)
{
    p[17] &= ~(0x3Fu << 9);
    p[5] &= ~(0xFFu << 8);
    p[15] &= ~(0x3FFu << 5);
    uint32_t d = 0;
    if (f < 1500) {
        p[17] |= 1u << 9;
        p[5] |= 2u << 8;
        d = f / 25;
    } else if (f % 50 == 0) {
        p[17] |= 1u << 9;
        p[5] |= 1u << 8;
        d = f / 50;
    } else {
        p[17] |= 2u << 9;
        p[5] |= 1u << 8;
        d = f / 25;
    }
    p[15] |= (d & 0x3FFu) << 5;
}

uint32_t timingWord0(uint32_t u, uint32_t d, uint32_t h128, uint32_t s, uint32_t v, uint32_t d20)
{
    uint32_t w = (d20 & 2u) ? (u & 0xF8700000u) | 0x1000u : u & 0xF870F000u;
    w |= (d - u) & 0x3Fu;
    w |= (((d >> 8) - (u >> 6)) & 0x3Fu) << 6;
    w |= (h128 & 0xFu) << 16;
    w |= v == 2 ? 1u << 23 : u & (1u << 23);
    if (!(s & 0x40u))
        w |= s & 0x3000000u;
    return w;
}

uint32_t errorMask(uint32_t erasm, uint32_t d20)
{
    uint32_t e = erasm;
    if (d20 & 0x800000u)
        e &= ~(1u << 16);
    if (d20 & 0x400000u)
        e &= 0xFFDDFFFFu;
    if (d20 & 0x180000u)
        e |= 1u << 23;
    return e;
}

void opsrInit(const current_cpu_hard_info_t& hard, uint32_t d20, uint32_t d21, uint32_t sel, uint32_t v, uint32_t f,
              uint32_t (&out)[26])
{
    const gen_cpu_info_t& g = hard.gendata;
    const uint32_t r = tableRow(v, f);
    for (uint32_t k = 0; k < 26; ++k)
        out[k] = sel == 0xFFFFFFFFu || sel == k ? g.opsr_m[0][k] | g.opsr_m[r][k] : 0;
    const uint32_t s = 8 * f;
    if (d21 & 0xFFFF)
        out[6] = (out[6] & ~0x0FFFF000u) | ((d21 & 0xFFFF) << 12);
    if (d20 & 0x200000u) {
        out[13] = (out[13] & 0xFFFF0000u) | 0x313A;
        out[7] = (out[7] & 0xFFFFu) | 0x303A0000u;
    }
    out[14] |= ((g.hbm_phy_parameter[140 + v] >> s) & 3u) << 10;
    if (d20 & 4u) {
        out[10] = (out[10] & ~(0x3FFu << 20)) | ((g.temp_parameter[7] & 0x3FFu) << 20);
        out[6] = (out[6] & ~(7u << 28)) | (3u << 28);
        out[7] |= 0xF;
    }
    if (d20 & 8u)
        out[13] |= 0x40000000u;
    if ((g.temp_parameter[7] & (1u << 12)) && hard.fru_intnl_use_area.BaseFrequency == 2600) {
        out[12] = (out[12] & ~0x1Fu) | ((g.temp_parameter[10] >> s) & 0x1Fu);
        out[12] = (out[12] & ~(0x1Fu << 16)) | (((g.temp_parameter[9] >> s) & 0x1Fu) << 16);
        out[4] = (out[4] & ~(0x1Fu << 16)) | (((g.temp_parameter[8] >> s) & 0x1Fu) << 16);
    }
}

PhyParameters::PhyParameters(const gen_cpu_info_t& g, uint32_t d20, uint32_t v, uint32_t f, uint32_t rate,
                             uint8_t failByte)
{
    const uint32_t* h = g.hbm_phy_parameter;
    for (uint32_t n = 0; n < 64; ++n) {
        t1[n] = h[128 + n];
        t2[n] = h[192 + n];
        if (n >= 4 && n <= 31)
            t1[n] = (t1[n] >> (8 * f)) & 0xFF;
        if (n >= 1 && n <= 23)
            t2[n] = (t2[n] >> (8 * f)) & 0xFF;
    }
    for (uint32_t k = 0; k < 128; ++k)
        p[k] = h[k];
    const uint32_t a = t1[0] & 1u;
    if (g.post_utility[0] & (1u << 29))
        p[10] |= ((t1[0] >> 2) & 1u) | ((t1[0] >> 3) & 1u) << 1;
    p[10] |= a << 4 | ((t1[0] >> 1) & 1u) << 5;
    p[11] |= (t1[20 + v] & 0x1F) | (t1[28 + v] & 7) << 5;
    p[12] |= (t1[8 + v] & 7) | (t1[4 + v] & 0x1F) << 3;
    p[13] |= t1[16 + v] & 0x3F;
    if (a)
        p[14] |= (t1[12 + v] & 3) << 2;
    p[16] |= (d20 & (1u << 21)) ? 0x88u : (t1[24 + v] & 0x1F) << 3;
    uint32_t c = 0, x = 0;
    if (!(g.hbm_rescue_setting[0] & (1u << 11)) && (failByte & 0x80)) {
        c = failByte & 7u;
        x = (t2[8 + v] & 1) << 7 | (failByte & 7u) << 3 | (t2[16 + v] & 7);
    } else {
        c = t2[4 + v] & 7;
        x = (t2[8 + v] & 1) << 7 | (t2[12 + v] & 7) << 3 | (t2[16 + v] & 7);
    }
    const uint32_t hh = (t2[8 + v] & 0xF) >> 1, l = t2[v] & 0xF, y = a << 3 | x << 8, z = x | hh << 8;
    p[19] |= y;
    p[20] |= hh | a << 11;
    p[21] |= z;
    p[22] |= a << 11 | c << 1 | l << 4;
    p[23] |= z;
    p[24] |= y;
    p[25] |= hh;
    p[27] = t2[20 + v] & 0xF;
    p[39] = rate;
    p[68] = p[69] = a ? t1[12 + v] & 3 : 0;
}

void PhyParameters::registerWords(unsigned int* d) const
{
    d[0] = p[30] | p[19] | p[20] << 16 | p[30] << 24 | p[68] << 28 | p[68] << 4;
    d[1] = p[30] << 24 | p[68] << 28 | p[21] | p[22] << 16;
    d[2] = p[23] | (p[24] | p[30]) << 16 | p[68] << 20;
    d[3] = p[25];
}

uint32_t LaneCheck::channel(const uint32_t (&w)[3])
{
    uint32_t fields[16];
    for (unsigned i = 0; i < 8; ++i)
        fields[i] = (w[0] >> (4 * i)) & 0xF;
    for (unsigned i = 2; i < 8; ++i)
        fields[6 + i] = (w[1] >> (4 * i)) & 0xF;
    fields[14] = w[2] & 0xF;
    fields[15] = (w[2] >> 4) & 0xF;
    for (unsigned i = 0; i < 16; i += 2) {
        const bool p = fields[i] < 10, q = fields[i + 1] < 10;
        if (p && q)
            good_ = true;
        else if (p != q)
            bad_ = true;
    }
    if (!(rescue_ & (1u << 29)))
        return good_ && (rescue_ & (1u << 28)) ? 3 : 0;
    return good_ || bad_ ? 2 : 0;
}

int Step::begin(Component* unit, const char* mode, Units check, uint32_t routineCode)
{
    const std::string in = name_ + "_IN";
    f_.traceIn(nullptr, 0, nullptr, 0, in.c_str());
    f_.traceIn(nullptr, 0, nullptr, 0, mode ? mode : "");
    cpu_ = unit;
    if (check != Units::None) {
        auto refuse = [&](uint32_t which) {
            MemFrame none(f_.info, name_.c_str(), nullptr);
            const uint32_t kind = which == 0 ? 1 : 3;
            return routineCode ? none.argFail(HAP_ARG_UNIT_CEI, {1, routineCode, which, kind})
                               : none.argFail(HAP_ARG_UNIT_CEI, {0, kind});
        };
        CpuUnits cpus, macs;
        const int n = f_.units("CPU", unit, cpus);
        if (n < 0)
            return -1;
        if (n != 1 || cpus.size() != 1)
            return refuse(0);
        cpu_ = cpus[0];
        if (check == Units::CpuAndMacs) {
            const int k = f_.units("MAC", cpu_, macs);
            if (k < 0)
                return -1;
            if (k != 4)
                return refuse(1);
        }
    }
    mem_ = std::make_unique<MemFrame>(f_.info, name_.c_str(), cpu_);
    f_.fetchFlags();
    hard_ = std::make_unique<current_cpu_hard_info_t>();
    f_.api->hapi_get_currenthard_data(f_.info, f_.at(), __LINE__, cpu_, reinterpret_cast<unsigned char*>(hard_.get()),
                                      sizeof(current_cpu_hard_info_t));
    return f_.failed() ? -1 : 0;
}

int Step::end()
{
    const std::string out = name_ + "_OUT";
    f_.traceIn(nullptr, 0, nullptr, 0, out.c_str());
    return 0;
}

int Step::call(int (*routine)(HCEInfo*, Component*, const char*, const unsigned int*, unsigned int*),
               const unsigned int* para, unsigned int* data)
{
    unsigned int scratch[32] = {};
    routine(f_.info, cpu_, "", para, data ? data : scratch);
    return f_.failed() ? -1 : 0;
}

int Step::codes(unsigned m, uint32_t& v, uint32_t& f, uint32_t* rate)
{
    const unsigned int para[4] = {m, 0, 0, 0};
    unsigned int out[4] = {};
    if (call(LCPU_M_HBM_VENDOR_CODE, para, out) < 0)
        return -1;
    v = out[0];
    if (call(LCPU_M_HBM_FREQ_CODE, para, out) < 0)
        return -1;
    f = out[0];
    if (rate)
        *rate = out[1];
    return 0;
}

int Step::selectWithRow(unsigned m, uint32_t& v, uint32_t& f, uint32_t& row)
{
    if (mem_->select(macSelect(m)) < 0 || codes(m, v, f) < 0)
        return -1;
    row = tableRow(v, f);
    return 0;
}

Request limitsRequest(unsigned m, uint32_t d20, const gen_cpu_info_t& g)
{
    Request r{};
    r[0] = m | 0x10000u;
    r[16] = d20;
    r[17] = g.dbgr_m[0];
    r[18] = g.temp_parameter[1];
    r[19] = g.temp_parameter[2];
    return r;
}

int stackCode(HCEInfo* info, Component* cpu, const char* name, const char* mode, const unsigned int* para,
              unsigned int* data, void (*fill)(const current_cpu_hard_info_t&, unsigned, unsigned int*))
{
    MemFrame f(info, name, cpu);
    f.traceIn(para, 4, nullptr, 0, mode ? mode : "");
    // The number indexes the four stack descriptions.
    if (para[0] >= kMacs)
        return f.refuse(para[0]);
    auto hard = std::make_unique<current_cpu_hard_info_t>();
    f.api->hapi_get_currenthard_data(info, f.at(), __LINE__, cpu, reinterpret_cast<unsigned char*>(hard.get()),
                                     sizeof(current_cpu_hard_info_t));
    if (f.failed())
        return -1;
    fill(*hard, para[0], data);
    return 0;
}

std::unique_ptr<current_cpu_hard_info_t> hardData(MemFrame& f)
{
    auto hard = std::make_unique<current_cpu_hard_info_t>();
    f.api->hapi_get_currenthard_data(f.info, f.at(), __LINE__, f.cpu, reinterpret_cast<unsigned char*>(hard.get()),
                                     sizeof(current_cpu_hard_info_t));
    if (f.failed())
        hard.reset();
    return hard;
}

std::unique_ptr<current_cpu_hap_info_t> Step::hapData()
{
    auto hap = std::make_unique<current_cpu_hap_info_t>();
    f_.api->hapi_get_currenthap_data(f_.info, f_.at(), __LINE__, cpu_, reinterpret_cast<unsigned char*>(hap.get()),
                                     sizeof(current_cpu_hap_info_t));
    if (f_.failed())
        hap.reset();
    return hap;
}

int Step::block(bool start)
{
    return mem_->block(start);
}

} // namespace cpu::mem
