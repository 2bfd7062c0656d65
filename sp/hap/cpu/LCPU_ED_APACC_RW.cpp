#include "hap/cpu/cpu_debug_port.h"

// A register of access port 0: PARA[0] bits 7-4 the bank (SELECT), bits
// 3-2 the register. The data of a read comes with the next scan's
// response; the last RDBUFF read returns CTRL/STAT in DATA[1].
int LCPU_ED_APACC_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    constexpr uint32_t kTag = 0x81000000u;
    cpu::Frame f(info, "LCPU_ED_APACC_RW");
    cpu::DebugPortAccess dp(f, kTag);
    if (dp.find(unit) < 0)
        return -1;
    const bool read = f.mode(mode, "READ");
    if (!read && !f.mode(mode, "WRITE"))
        return f.fail(HAP_ARG_MODE_CEI, {kTag});
    uint32_t r[2] = {};
    if (dp.access(read, para[0] & 0xF0, cpu::kDpApacc, SUB_CPU_MSHIFT(para[0], 28, 0, 2), data[0], cpu::kReqCtrlStat,
                  r) < 0)
        return -1;
    if (read)
        data[0] = r[0];
    if (dp.scan(cpu::kDpDpacc, 0, cpu::kReqRdbuff, r) < 0)
        return -1;
    data[1] = r[0];
    return 0;
}
