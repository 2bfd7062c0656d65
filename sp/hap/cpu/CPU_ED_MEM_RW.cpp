/*
 * Moves a run of 32-bit words between DATA and memory through the memory access port, one
 * data-register access per word. The address is written once before the loop, so the later words
 * rely on the port's own address increment. data[0] is the result and the words themselves start
 * at data[1].
 */
#include "hap/cpu/cpu_mem_ap.h"

namespace {

// The most words one call moves: what a caller's DATA buffer can hold
// (the tools pass 256 KiB).
constexpr uint32_t kMaxWords = 65535;

// DATA position of word i: with 64-bit elements the two halves swap.
unsigned int& wordAt(unsigned int* data, uint32_t i, bool wide)
{
    if (!wide)
        return data[i];
    // Positions count from 1, so word 1 is at data[2] and word 2 at data[1]. An odd count would
    // reach past the last word, hence the even-count check in work.
    return (i & 1) ? data[i + 1] : data[i - 1];
}

int work(cpu::Frame& f, cpu::MemAp& ap, const char* mode, const unsigned int* para, unsigned int* data)
{
    const bool wide = para[3] == 1;
    if (para[2] == 0)
        return f.fail(HAP_ARG_PARA_CEI, {0, 2, 0});
    if (wide && (para[2] & 1))
        return f.fail(HAP_ARG_PARA_CEI, {0, 3, para[2]});
    const uint32_t n = para[2] & 0x7FFFFFFFu;
    if (n > kMaxWords)
        return f.fail(HAP_ARG_PARA_CEI, {0, 2, para[2]});
    // The address is rounded down to the element size: 0x1007 becomes 0x1000 with 64-bit elements
    // and 0x1004 otherwise.
    const uint32_t addr = para[1] & (wide ? ~7u : ~3u);
    if (ap.writeChecked(cpu::kApCsw, wide ? 0x13 : 0x12) < 0 || ap.writeChecked(cpu::kApTarHigh, para[0] & 0xFF) < 0 ||
        ap.writeChecked(cpu::kApTar, addr) < 0)
        return -1;
    const bool read = f.mode(mode, "READ");
    if (!read && !f.mode(mode, "WRITE"))
        return f.fail(HAP_ARG_MODE_CEI, {0});
    data[0] = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        if (ap.dpWrite(cpu::kDpCtrlStat, (para[4] & 0x00FFFF0Cu) | 0x50000000u) < 0)
            return -1;
        uint32_t value = read ? 0 : wordAt(data, i, wide), ctrl = 0;
        if (ap.ap(read, cpu::kApDrw, value, ctrl) < 0)
            return -1;
        if (read)
            wordAt(data, i, wide) = value;
        // The loop stops at the first word with a status bit set, and a word just read is already
        // in DATA by then. Stopping at word 5 reports 5 here, or 0x80000005 for the 0x10 case
        // below; 0 means no stop.
        if (ctrl & 0x22) {
            data[0] = i;
            break;
        }
        if (ctrl & 0x10) {
            data[0] = i | 0x80000000u;
            break;
        }
    }
    return 0;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu::memApEntry(info, "CPU_ED_MEM_RW", mode, para, data, work);
}

} // namespace

extern "C" int CPU_ED_MEM_RW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_ED_MEM_RW", body, mode, para, data);
}
