/*
 * Reads or writes one debug-port register through a single DebugPortAccess::access call.
 */
#include "hap/cpu/cpu_debug_port.h"

// A debug-port register: PARA[0] bits 3-0 the bank (SELECT), bits 5-4 the
// register address.
int LCPU_ED_DPACC_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    constexpr uint32_t kTag = 0x80000000u;
    cpu::Frame f(info, "LCPU_ED_DPACC_RW");
    cpu::DebugPortAccess dp(f, kTag);
    if (dp.find(unit) < 0)
        return -1;
    const bool read = f.mode(mode, "READ");
    if (!read && !f.mode(mode, "WRITE"))
        return f.fail(HAP_ARG_MODE_CEI, {kTag});
    uint32_t r[2] = {};
    // PARA[0] = 0x24 means bank 4, register address 2. data[0] is evaluated in both modes, so it
    // must be readable for a read too.
    if (dp.access(read, para[0] & 0xF, cpu::kDpDpacc, SUB_CPU_MSHIFT(para[0], 26, 0, 2), data[0], cpu::kReqRdbuff, r) <
        0)
        return -1;
    if (read)
        data[0] = r[0];
    return 0;
}
