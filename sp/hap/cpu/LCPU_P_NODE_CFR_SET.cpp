#include "hap/cpu/cpu_chip.h"
#include "hap/cpu/cpu_seq.h"

// Node configuration register of all eight banks: the usable memory
// controllers (bits 15..12), bit 11 always, bit 10 from bit 15 of
// service-port register 0x88.
int LCPU_P_NODE_CFR_SET(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    cpu::Frame f(info, "LCPU_P_NODE_CFR_SET");
    f.traceIn(nullptr, 0, nullptr, 0, mode);
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_P_NODE_CFR_SET IN");
    cpu::Chip chip(f);
    if (chip.findCpu(unit) < 0)
        return -1;
    f.fetchFlags();
    Component* cpu = chip.cpu();
    CpuUnits macs;
    f.api->hapi_get_units(info, f.at(), __LINE__, "MAC", cpu, macs, 0, 1);
    if (f.failed())
        return -1;
    unsigned int zero[32] = {};
    unsigned int bitmap[32] = {};
    LCPU_SUB_M_BITMAP(info, macs, "LEFT", zero, bitmap);
    if (f.failed())
        return -1;
    current_cpu_hard_info_t hard{};
    f.api->hapi_get_currenthard_data(info, f.at(), __LINE__, cpu, reinterpret_cast<unsigned char*>(&hard), sizeof hard);
    if (f.failed())
        return -1;
    const uint32_t usable = bitmap[0] & (uint32_t(hard.fru_intnl_use_area.cpuAvailableMAC) << 24);
    uint32_t h = 0;
    if (f.spRead1(cpu, 0x88, h) < 0)
        return -1;
    // MAC m (bitmap bit 31 - m) is word bit 12 + m.
    uint32_t word = 0x0800u | ((h & 0x8000u) ? 0x0400u : 0);
    for (unsigned m = 0; m < 4; ++m)
        if (usable & (0x80000000u >> m))
            word |= 0x1000u << m;
    for (unsigned i = 0; i < 8; ++i) {
        if (chip.select(0x0B800000u >> i) < 0 || chip.block(true) < 0 || chip.load(0x0B800000u >> i, 0xB4, word) < 0 ||
            chip.block(false) < 0)
            return -1;
    }
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_P_NODE_CFR_SET OUT");
    return 0;
}
