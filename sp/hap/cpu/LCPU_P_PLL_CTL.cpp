#include "hap/cpu/cpu_chip.h"
#include "hap/cpu/cpu_seq.h"

// Core PLL block under select 0x01000000: stop (PARA[0] = 1), or program
// both PLLs from the setting table, start and wait for lock (PARA[0] = 2).
int LCPU_P_PLL_CTL(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_P_PLL_CTL");
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_P_PLL_CTL IN");
    f.traceIn(para, 12, data, 8, mode);
    cpu::Chip chip(f);
    if (chip.findCpu(unit) < 0 || chip.select(0x01000000) < 0)
        return -1;
    Component* cpu = chip.cpu();
    if (para[0] == 1) {
        if (f.spWrite1(cpu, 0xB3, 0x33000000) < 0)
            return -1;
    } else if (para[0] == 2) {
        data[0] = 0;
        if (para[1] < 1 || para[1] > 63 || para[2] > 63)
            return f.fail(HAP_ARG_PARA_CEI, {0, 1, para[1]});
        const bool second = para[2] != 0;
        const uint32_t first[2] = {para[3], cpu::kPllSettings[para[1]]};
        const uint32_t other[2] = {para[4], cpu::kPllSettings[para[2]]};
        if (f.spWrite(cpu, 0xF0, first, 8) < 0 || f.spWrite(cpu, 0xF1, other, 8) < 0 ||
            f.spWrite1(cpu, 0xB3, second ? 0x22000000 : 0x20000000) < 0 ||
            f.spWrite1(cpu, 0xB3, second ? 0x00A00000 : 0x00800000) < 0)
            return -1;
        const uint32_t lock = second ? 0x88000000u : 0x80000000u;
        for (int poll = 0; poll < 4; ++poll) {
            f.api->hapi_wait(info, f.at(), __LINE__, 1);
            if (f.failed())
                return -1;
            uint32_t t = 0;
            if (f.spRead1(cpu, 0xB3, t) < 0)
                return -1;
            data[1] = t;
            if ((t & lock) == lock) {
                data[0] = 1;
                break;
            }
        }
    } else {
        return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[0]});
    }
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_P_PLL_CTL OUT");
    return 0;
}
