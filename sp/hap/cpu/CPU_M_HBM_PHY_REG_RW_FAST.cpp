/*
 * Sends one access for the whole mask and collects its results afterwards. The optional
 * pre-sequence runs first, then the block is opened, the MACs are selected and the fast routines
 * are called; they share the two status logs and the read buffer. Closing the block comes before
 * the optional post-sequence, the judging of the logs and the copy from the buffer to DATA, and
 * this order must stay.
 */
#include "hap/cpu/cpu_mem_ieee.h"
#include "hap/cpu/cpu_phy_reg.h"

#include <vector>

// The PHY register HAP for all MACs of the mask at once: one I2C block with
// the fast twins, the status logs judged after it.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    phyreg::Entry e(info, "CPU_M_HBM_PHY_REG_RW_FAST");
    if (e.open(para) < 0)
        return -1;
    MemFrame f(info, "CPU_M_HBM_PHY_REG_RW_FAST", e.cpu);
    const uint32_t dbgr = e.hard->gendata.dbgr_m[0];
    const bool write = f.mode(mode, "WRITE");
    const bool read = f.mode(mode, "READ");
    const bool wrapper = para[1] != 0;
    // No MAC to reach: nothing is selected, so nothing may be written.
    if (e.mask == 0)
        return 0;

    if (para[7] && phyreg::fastPre(f, e.mask) < 0)
        return -1;

    // These buffers have to live until the block is closed and the logs are judged. The read
    // buffer has 256 words for each of 8 channels: 64 register words times 4 MACs.
    std::vector<uint32_t> ieeeWords(2048, 0), sbusWords(16384, 0), buf(8 * 256, 0);
    StatusLog ieeeLog(ieeeWords.data(), ieeeWords.size()), sbusLog(sbusWords.data(), sbusWords.size());
    if (f.block(true) < 0)
        return -1;
    if (phyreg::fastSelect(f, e.mask) < 0)
        return -1;
    Request r{};
    // Here the low bits carry the MAC mask, where the MAC-by-MAC routine puts a MAC number: MACs 0
    // and 2 give 0x10005.
    r[0] = e.mask | 0x10000;
    r[1] = 0x10000;
    if (!wrapper) {
        r[2] = 1;
        r[3] = para[4];
        if (write)
            LCPU_M_SBUS_WR_FAST(info, e.cpu, "", r.data(), data, &sbusLog, e.hard.get());
        else if (read)
            LCPU_M_SBUS_RD_FAST(info, e.cpu, "", r.data(), buf.data(), &sbusLog, e.hard.get());
    } else {
        r[2] = para[2];
        r[4] = para[4];
        r[5] = e.length;
        if (write) {
            r[3] = para[3];
            r[7] = para[6];
            LCPU_M_IEEE_REG_WRITE_FAST(info, e.cpu, "", r.data(), data, &ieeeLog, &sbusLog, e.hard.get());
        } else if (read) {
            for (unsigned c = 0; c < 8 && !f.failed(); ++c) {
                if (!phyreg::readsChannel(para, c))
                    continue;
                r[3] = c;
                r[7] = phyreg::readEndAction(para, c);
                // Each channel reads into its own slot, channel 3 from buf[768] on, because the
                // results must not overlap while the block is pending.
                LCPU_M_IEEE_REG_READ_FAST(info, e.cpu, "", r.data(), &buf[256 * c], &ieeeLog, &sbusLog, e.hard.get());
            }
        }
    }
    if (f.failed() || f.block(false) < 0)
        return -1;

    // The post-sequence comes before the judging, so it also runs when the logs turn out to hold
    // an error.
    if (para[8] && phyreg::fastPost(f, e.mask) < 0)
        return -1;
    if (phyreg::fastJudge(f, ieeeLog, sbusLog, e.mask, dbgr, e.f.flag(20)) < 0)
        return -1;
    if (!wrapper) {
        for (unsigned m = 0; m < kMacs; ++m)
            data[m] = buf[m];
    } else {
        // Turns the buffer's channel, word, MAC order into DATA's word, channel, MAC order: for k
        // = 2, c = 3, m = 1, buf[768 + 8 + 1] goes to data[64 + 12 + 1].
        for (unsigned k = 0; k < 64; ++k)
            for (unsigned c = 0; c < 8; ++c)
                for (unsigned m = 0; m < kMacs; ++m)
                    data[32 * k + 4 * c + m] = buf[256 * c + 4 * k + m];
    }
    f.api->hapi_trace_hap_arg(info, f.at(), __LINE__, para, 36, data, wrapper ? 8192 : 4, mode ? mode : "");
    return 0;
}

} // namespace

extern "C" int CPU_M_HBM_PHY_REG_RW_FAST(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_M_HBM_PHY_REG_RW_FAST", body, mode, para, data);
}
