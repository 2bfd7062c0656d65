#include "hap/cpu/cpu_mac_err.h"

CPU_MAC_ERR_ENTRY(CPU_E_MAC_ERAS_RESET, 5, PerMac, 4, 128)

// Resets the error status bits DATA[31 - i] in the MACs of PARA[0]; a bit
// of a dependent pair that the status lacks resets its partner instead.
namespace {

int work(cpu::macerr::MacRun& run, const unsigned int*, unsigned int* data)
{
    using namespace cpu::macerr;
    cpu::mem::MemFrame& f = run.mac();
    f.fetchFlags();
    for (unsigned i = 0; i < cpu::mem::kMacs; ++i) {
        if (!run.visits(i))
            continue;
        uint32_t status = 0;
        if (f.block(true) < 0 || run.select(i) < 0 || f.sense(ERAS, &status) < 0 || f.block(false) < 0)
            return -1;
        if (f.load(ERAS_RESET, resetValue(data[dataIndex(i)], status, f.flag(20))) < 0)
            return -1;
    }
    return 0;
}

} // namespace
