#include "hap/cpu/cpu_mac_err.h"

CPU_MAC_ERR_ENTRY(CPU_E_MAC_ERASM_READ, 3, Whole, 4, 128)

// Error masks of the MACs of PARA[0]: DATA[31 - i] = mask of MAC i.
namespace {

int work(cpu::macerr::MacRun& run, const unsigned int*, unsigned int* data)
{
    using namespace cpu::macerr;
    data[0] = 0;
    for (unsigned i = 0; i < cpu::mem::kMacs; ++i)
        if (run.visits(i) &&
            (run.wholeBlock() < 0 || run.select(i) < 0 || run.mac().sense(ERASM, &data[dataIndex(i)]) < 0))
            return -1;
    return run.endWholeBlock();
}

} // namespace
