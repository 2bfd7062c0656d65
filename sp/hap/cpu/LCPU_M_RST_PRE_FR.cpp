#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_seq.h"

// Error-control word and the seven control words of its vendor-frequency
// row for every available MAC, all MACs in one transfer. No MAC available:
// no block and no access.
int LCPU_M_RST_PRE_FR(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_RST_PRE_FR");
    if (s.begin(unit, mode, Step::Units::CpuAndMacs) < 0)
        return -1;
    MemFrame& f = s.mem();
    Component* cpu = s.cpu();
    const gen_cpu_info_t& g = s.gen();
    const uint32_t macs = s.available();
    if (macs == 0)
        return s.end();
    if (s.block(true) < 0)
        return -1;
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(macs & (1u << m)))
            continue;
        uint32_t v = 0, fc = 0, r = 0;
        if (s.selectWithRow(m, v, fc, r) < 0)
            return -1;
        if (f.spWrite1(cpu, 0xB0, g.err_ctrl_m[0] & 0xFFFF) < 0 ||
            f.spWrite1(cpu, 0xB1, 0x8000u | (m << 12) | ((g.err_ctrl_m[0] >> 16) & 0xFF)) < 0)
            return -1;
        for (uint32_t k = 0; k < 7; ++k)
            if (f.spWrite1(cpu, static_cast<uint8_t>(0xB8 + k), (g.rcr[0][k] | g.rcr[r][k]) & 0xFFFF) < 0)
                return -1;
    }
    if (s.block(false) < 0)
        return -1;
    return s.end();
}
