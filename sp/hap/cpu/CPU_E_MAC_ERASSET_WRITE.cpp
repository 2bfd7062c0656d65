#include "hap/cpu/cpu_mac_err.h"

CPU_MAC_ERR_ENTRY(CPU_E_MAC_ERASSET_WRITE, 2, Whole, 4, 128)

// Sets the error status bits DATA[31 - i] in the MACs of PARA[0].
namespace {

int work(cpu::macerr::MacRun& run, const unsigned int*, unsigned int* data)
{
    using namespace cpu::macerr;
    for (unsigned i = 0; i < cpu::mem::kMacs; ++i)
        if (run.visits(i) &&
            (run.wholeBlock() < 0 || run.select(i) < 0 || run.mac().load(ERASSET, data[dataIndex(i)]) < 0))
            return -1;
    return run.endWholeBlock();
}

} // namespace
