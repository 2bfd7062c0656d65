#include "hap/cpu/cpu_mac_err.h"

CPU_MAC_ERR_ENTRY(CPU_E_MAC_ERPAS_READ, 0, PerMac, 4, 4)

// Pending summary of every available MAC: bit 31 - i of DATA[0] when MAC
// i reports a status bit its mask lets through.
namespace {

int work(cpu::macerr::MacRun& run, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::macerr;
    cpu::mem::MemFrame& f = run.mac();
    data[0] = 0;
    for (unsigned i = 0; i < cpu::mem::kMacs; ++i) {
        if (!run.visits(i))
            continue;
        uint32_t status = 0, mask = 0;
        if (f.block(true) < 0 || run.select(i) < 0 || f.sense(ERAS, &status) < 0 || f.sense(ERASM, &mask) < 0 ||
            f.block(false) < 0)
            return -1;
        if (status & mask)
            data[0] |= macBit(i);
        f.traceIn(para, 4, data, 4, kMember.name);
    }
    return 0;
}

} // namespace
