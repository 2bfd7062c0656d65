#include "hap/cpu/cpu_mac_err.h"

CPU_MAC_ERR_ENTRY(CPU_E_MAC_RC_FREEZE, 6, Whole, 132, 0)

// Freezes the captures of the MACs of PARA[0] by their condition words
// PARA[32 - i]: the command word, then the second word.
namespace {

int work(cpu::macerr::MacRun& run, const unsigned int* para, unsigned int*)
{
    using namespace cpu::macerr;
    cpu::mem::MemFrame& f = run.mac();
    for (unsigned i = 0; i < cpu::mem::kMacs; ++i) {
        if (!run.visits(i))
            continue;
        const uint32_t condition = para[paraIndex(i)];
        if (run.wholeBlock() < 0 || run.select(i) < 0 || f.load(FREEZE, captureCommand(condition)) < 0 ||
            f.load(FREEZE, freezeSecondWord(condition)) < 0)
            return -1;
    }
    return run.endWholeBlock();
}

} // namespace
