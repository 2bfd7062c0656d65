/*
 * Carries out one register access for each selected MAC in turn. The exported function hands body
 * to cpu_guard; body has phyreg::Entry check PARA and yield the CPU, mask and limits, then for
 * each MAC selects it, fills a Request and calls one LCPU_M routine. The routines' return values
 * are not used: errors show through f.failed(). The first failing MAC ends the run, so lower MACs
 * have been accessed by then and higher ones have not.
 */
#include "hap/cpu/cpu_mem_ieee.h"
#include "hap/cpu/cpu_phy_reg.h"

#include <vector>

// A PHY register (PARA[1] = 0) or a wrapper register of the PHY or the
// stack behind each MAC of the mask PARA[0], MAC by MAC with the polling
// routines. IEEE "READ": DATA[32k + 4c + m] = word k of channel c of MAC m.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    phyreg::Entry e(info, "CPU_M_HBM_PHY_REG_RW");
    if (e.open(para) < 0)
        return -1;
    MemFrame f(info, "CPU_M_HBM_PHY_REG_RW", e.cpu);
    const bool write = f.mode(mode, "WRITE");
    const bool read = f.mode(mode, "READ");
    const bool wrapper = para[1] != 0;
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(e.mask & (1u << m)))
            continue;
        if (f.select(macSelect(m)) < 0 || (para[7] && phyreg::preSequence(f, m) < 0) ||
            f.load(0x9F, sbusChannelWord(m)) < 0)
            return -1;
        // Built anew for each MAC, so the channel and end action left by one MAC's wrapper reads
        // do not reach the next.
        Request r{};
        r[0] = m | 0x10000;
        r[1] = 0x10000;
        e.limits(r);
        // A write gives each MAC the same DATA; a read fills DATA[m] alone, so the word of a MAC
        // outside the mask stays as the caller gave it.
        if (!wrapper) {
            r[2] = 1;
            r[3] = para[4];
            if (write)
                LCPU_M_SBUS_WR(info, e.cpu, "", r.data(), data);
            else if (read)
                LCPU_M_SBUS_RD(info, e.cpu, "", r.data(), &data[m]);
        } else {
            r[2] = para[2];
            r[4] = para[4];
            r[5] = e.length;
            if (write) {
                r[3] = para[3];
                r[7] = para[6];
                LCPU_M_IEEE_REG_WRITE(info, e.cpu, "", r.data(), data);
            } else if (read) {
                for (unsigned c = 0; c < 8 && !f.failed(); ++c) {
                    if (!phyreg::readsChannel(para, c))
                        continue;
                    r[3] = c;
                    r[7] = phyreg::readEndAction(para, c);
                    // Zeroed for each channel, so words the routine does not fill reach DATA as 0.
                    std::vector<unsigned int> words(kMaxWdrBits / 32 + 10, 0);
                    LCPU_M_IEEE_REG_READ(info, e.cpu, "", r.data(), words.data());
                    // All 64 words are copied whatever the length: word 2 of channel 3 on MAC 1
                    // goes to 64 + 12 + 1 = 77, and the last index is 2047, so DATA must hold 2048
                    // words.
                    for (unsigned k = 0; k < 64; ++k)
                        data[32 * k + 4 * c + m] = words[k];
                }
            }
        }
        if (f.failed())
            return -1;
        f.api->hapi_trace_hap_arg(info, f.at(), __LINE__, para, 36, data, wrapper ? 8192 : 4, mode ? mode : "");
        if (para[8] && phyreg::postSequence(f) < 0)
            return -1;
    }
    return 0;
}

} // namespace

extern "C" int CPU_M_HBM_PHY_REG_RW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_M_HBM_PHY_REG_RW", body, mode, para, data);
}
