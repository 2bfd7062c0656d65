/*
 * Reads or writes one debug register through the memory access port. para[0] and para[1] give its
 * address, data[0] carries the value and data[1] returns the low 28 status bits, for writes too.
 */
#include "hap/cpu/cpu_mem_ap.h"

namespace {

int work(cpu::Frame& f, cpu::MemAp& ap, const char* mode, const unsigned int* para, unsigned int* data)
{
    const uint32_t g = para[0] & 0xF, e = (para[0] >> 28) & 3, blk = (para[0] >> 4) & 3;
    if (g >= 13)
        return f.fail(HAP_ARG_PARA_CEI, {0, 1, g});
    if (para[1] >= 4096)
        return f.fail(HAP_ARG_PARA_CEI, {0, 2, para[1]});
    if (e == 2)
        return f.fail(HAP_ARG_PARA_CEI, {0, 3, 2});
    // With e = 1, blk = 2, g = 3 and para[1] = 0x10 the address is 0x2B000000 + 0x60000 + 0x3000 +
    // 0x10 = 0x2B063010. With e = 3, g and blk do not enter the address, though g has still been
    // range-checked.
    const uint32_t addr = e == 3 ? (0x2AFF0000u | para[1]) : 0x2B000000u + (4 * e + blk) * 0x10000u + g * 0x1000u + para[1];
    if (ap.writeChecked(cpu::kApCsw, 2) < 0 || ap.writeChecked(cpu::kApTarHigh, 0) < 0 ||
        ap.writeChecked(cpu::kApTar, addr) < 0)
        return -1;
    const bool read = f.mode(mode, "READ");
    if (!read && !f.mode(mode, "WRITE"))
        return f.fail(HAP_ARG_MODE_CEI, {0});
    uint32_t value = read ? 0 : data[0], ctrl = 0;
    if (ap.ap(read, cpu::kApDrw, value, ctrl) < 0)
        return -1;
    if (read)
        data[0] = value;
    data[1] = ctrl & 0x0FFFFFFFu;
    return 0;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu::memApEntry(info, "CPU_ED_REG_RW", mode, para, data, work);
}

} // namespace

extern "C" int CPU_ED_REG_RW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_ED_REG_RW", body, mode, para, data);
}
