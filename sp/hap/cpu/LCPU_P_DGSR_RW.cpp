#include "hap/cpu/cpu_chip.h"

#include <bitset>

// The sixteen DGSR bank registers named by the PARA[0] mask; "INIT" also
// sets each CMG's count register (LOAD 0x47) from its first register.
int LCPU_P_DGSR_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_P_DGSR_RW");
    f.traceIn(para, 4, data, 64, "LCPU_P_DGSR_RW IN");
    cpu::Chip c(f);
    if (c.findCpu(unit) < 0 || c.select(0) < 0)
        return -1;
    const bool init = f.mode(mode, "INIT");
    if (!init && !f.mode(mode, "READ") && !f.mode(mode, "WRITE"))
        return f.fail(HAP_ARG_MODE_CEI, {0});
    unsigned count = 0;
    for (unsigned j = 0; j < 16; ++j) {
        if (!(para[0] & (0x80000000u >> j)))
            continue;
        const unsigned int q[1] = {0x80000000u >> j};
        if (!init) {
            LCPU_Q_DGSR_RW(info, c.cpu(), mode, q, data + j);
            if (f.ends())
                return -1;
            continue;
        }
        HAP_ERR_T clear{};
        f.api->setHAPErr(info, f.at(), __LINE__, &clear);
        LCPU_Q_DGSR_RW(info, c.cpu(), "INIT", q, data + j);
        if (f.ends())
            return -1;
        HAP_ERR_T got{};
        f.api->getHAPErr(info, &got);
        if (got.code == HAP_HW_UNEXP_DATA_UE && ++count == 1) {
            f.err = HAP_ERR_T{};
            f.err.code = HAP_HW_UNEXP_DATA_UE;
            f.err.detail[2] = got.detail[2];
            f.err.detail[3] = got.detail[3];
        }
        if (count > 0)
            f.err.detail[4] = count;
        if (j % 4 == 0) {
            // Ways left in service: 15 less the degraded ones, 0 when all are.
            const size_t ones = std::bitset<16>(data[j] >> 16).count();
            const uint32_t n = ones >= 15 ? 0 : static_cast<uint32_t>(15 - ones);
            if (c.load(cpu::Chip::cmgSelect(j / 4), 0x47, n) < 0)
                return -1;
        }
    }
    f.traceOut(para, 4, data, 64);
    return cpu::endCmg(f, init, __LINE__);
}
