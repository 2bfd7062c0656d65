/*
 * Visits the MACs one at a time and copies every bank's arrays to DATA, followed by that MAC's
 * status words. HIS_START is loaded before the first bank and HIS_END after the last status word.
 * wholeBlock runs for each visited MAC, endWholeBlock once after the loop.
 */
#include "hap/cpu/cpu_mac_err.h"

CPU_MAC_ERR_ENTRY(CPU_E_MAC_HISTORY_READ, 0, Whole, 4, 4)

// History arrays 0x3C to 0x3E of the four banks of every available MAC,
// with the bank status and the two status words (layout in cpu_mac_err.h;
// DATA holds kHistoryDataWords words).
namespace {

int work(cpu::macerr::MacRun& run, const unsigned int*, unsigned int* data)
{
    using namespace cpu::macerr;
    cpu::mem::MemFrame& f = run.mac();
    unsigned last = 0;
    for (unsigned i = 0; i < cpu::mem::kMacs; ++i) {
        if (!run.visits(i))
            continue;
        if (run.wholeBlock() < 0 || run.select(i) < 0 || f.load(HIS_START, 0) < 0)
            return -1;
        // Status records lie 10 words apart, so MAC 2's starts at the base plus 20; banks fill
        // words 0 to 3.
        const unsigned status = kHistoryStatusBase + 10 * i;
        for (unsigned j = 0; j < kHistoryBanks; ++j) {
            if (f.load(HIS_BANK, j) < 0)
                return -1;
            for (unsigned a = 0; a < kHistoryArrays; ++a) {
                if (f.spWrite1(run.cpu(), kHistoryWindow, 0x3C + a) < 0)
                    return -1;
                f.api->hapi_i2c_read_loop32(f.info, f.at(), __LINE__, run.cpu(), 0,
                                            static_cast<unsigned int>(kHistoryWindow) << 24, 1,
                                            &data[historyArea(i, j, a)], 4, CPU_SP_FLAGS, kHistoryWords);
                if (f.failed())
                    return -1;
            }
            if (f.sense(HIS_BANK_STS, &data[status + j]) < 0)
                return -1;
        }
        if (f.sense(HIS_STS0, &data[status + 4]) < 0 || f.sense(HIS_STS1, &data[status + 5]) < 0 ||
            f.load(HIS_END, 0) < 0)
            return -1;
        // One past this MAC's last status word. DATA[0] becomes four times the final value, or 0
        // when no MAC was visited.
        last = status + 5 + 1;
    }
    if (run.endWholeBlock() < 0)
        return -1;
    data[0] = 4 * last;
    return 0;
}

} // namespace
