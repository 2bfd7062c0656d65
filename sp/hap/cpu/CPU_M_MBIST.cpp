#include "hap/cpu/cpu_mem_steps.h"

// The memory self-test of the stacks behind the MACs of PARA[0] bits 0-3
// (those the CPU has) through the PHY firmware: operation 0x13 for vendor
// byte 1, 0x14 for vendor byte 6, each with its poll limit; DATA[m] the
// firmware's BIST result word (result index 18) of MAC m. A stack of
// another vendor is selected but not tested; its word stays as given.
namespace {

using namespace cpu::mem;

constexpr uint32_t kResultIndex = 0x12;

struct Bist {
    uint8_t vendor;
    uint32_t operation;
};
constexpr Bist kBist[] = {{1, 0x13}, {6, 0x14}};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_M_MBIST");
    f.api->hapi_trace_hap_arg(info, f.at(), __LINE__, para, 4, data, 16, mode ? mode : "");
    // Unit errors set the record and name no unit.
    const auto refuse = [&](uint32_t which) {
        f.fill(HAP_ARG_UNIT_CEI, {1, which});
        f.api->setHAPErr(info, f.at(), __LINE__, &f.err);
        return -1;
    };
    CpuUnits cpus, macs;
    if (f.target("CPU", cpus) < 0)
        return -1;
    if (cpus.size() != 1)
        return refuse(1);
    if (f.units("MAC", cpus[0], macs) < 0)
        return -1;
    if (macs.size() != kMacs)
        return refuse(3);
    MemFrame m(info, "CPU_M_MBIST", cpus[0]);
    f.fetchFlags();
    auto hard = hardData(m);
    if (!hard)
        return -1;
    const gen_cpu_info_t& g = hard->gendata;
    const uint32_t mask = availableMask(*hard, para[0] & 0xF);
    for (unsigned mac = 0; mac < kMacs; ++mac) {
        if (!(mask & (1u << mac)))
            continue;
        if (m.select(macSelect(mac)) < 0 || m.load(0x9F, sbusChannelWord(mac)) < 0)
            return -1;
        const uint8_t vendor = hard->fru_intnl_use_area.mem[mac].cpuHBMVendor;
        const Bist* bist = nullptr;
        for (const Bist& b : kBist)
            if (b.vendor == vendor)
                bist = &b;
        if (!bist)
            continue;
        Request r = limitsRequest(mac, f.flag(20), g);
        r[1] = 0x10000;
        r[2] = bist->operation;
        r[4] = g.hbm_phy_parameter[256 + bist->operation];
        unsigned int out[4] = {};
        LCPU_M_FIRM_RUN_OPE(info, m.cpu, "ALL", r.data(), out);
        if (f.failed())
            return -1;
        r[2] = kResultIndex;
        LCPU_M_FIRM_GET_OPE_RES(info, m.cpu, "", r.data(), out);
        if (f.failed())
            return -1;
        data[mac] = out[0];
    }
    return 0;
}

} // namespace

extern "C" int CPU_M_MBIST(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_M_MBIST", body, mode, para, data);
}
