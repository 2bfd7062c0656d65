#include "hap/cpu/cpu_mac_err.h"

CPU_MAC_ERR_ENTRY(CPU_E_MAC_ERASM_WRITE, 4, Whole, 4, 128)

// Error masks of the MACs of PARA[0] from DATA[31 - i], after the
// dependent-bit rules.
namespace {

int work(cpu::macerr::MacRun& run, const unsigned int*, unsigned int* data)
{
    using namespace cpu::macerr;
    run.mac().fetchFlags();
    const uint32_t f = run.mac().flag(20);
    for (unsigned i = 0; i < cpu::mem::kMacs; ++i)
        if (run.visits(i) && (run.wholeBlock() < 0 || run.select(i) < 0 ||
                              run.mac().load(ERASM_W, maskWriteValue(data[dataIndex(i)], f)) < 0))
            return -1;
    return run.endWholeBlock();
}

} // namespace
