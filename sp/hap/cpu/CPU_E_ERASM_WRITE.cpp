/*
 * Each level bit of para[0] takes its masks from the data word of the same index. Levels 1 and 2
 * both change the chip's mask register, so each senses the current value first and carries the
 * other's bits over unchanged.
 */
#include "hap/cpu/cpu_err.h"

// Writes the masks of the requested levels from level words; the chip and
// CMG masks keep their own group bits (15, 11, 9) in level 1, their other
// bits in level 2.
namespace {

using namespace cpu::err;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_ERASM_WRITE");
    Run r(f);
    if (r.find({Unit::Cpu, Unit::System, Unit::Cores}) < 0)
        return -1;
    f.traceIn(para, 1, data, 3, mode);
    const uint32_t levels = para[0] & 7;
    if (!levels)
        return f.fail(HAP_ARG_PARA_CEI, {0, 2, para[0]});
    if (r.coreStatus() < 0)
        return -1;
    if (levels & 1) {
        unsigned int w[8] = {coreImrLevel(data[0])};
        if (r.cores(para[0], [&](Component* core) {
                unsigned int zero[8] = {};
                LCPU_C_IMR_RW(info, CpuUnits{core}, "WRITE", zero, w);
                return f.failed() ? -1 : 0;
            }) < 0)
            return -1;
    }
    if (levels & 2) {
        const uint32_t d1 = data[1];
        uint32_t root = 0;
        // Only bit 0 of the root mask is replaced, by bit 30 of the level word; the other root
        // bits are written back as read.
        if (r.read(0x9E, root) < 0 || r.write(0x9E, (root & ~1u) | moveBit(d1, 30, 0)) < 0)
            return -1;
        for (unsigned t = 0; t < 5; ++t) {
            unsigned int s = 0;
            if (r.select(t == 0 ? 0 : cpu::Chip::cmgSelect(t - 1)) < 0 || r.sense(0x1A, &s) < 0 ||
                r.load(0x12, (s & 0x8A00u) | (d1 & 0x80000000u) | ((d1 << 4) & 0x0F000000u)) < 0)
                return -1;
        }
    }
    if (levels & 4) {
        unsigned int s = 0;
        // Here the kept bits are 31 and 27 to 24, the ones level 1 writes.
        if (r.select(0) < 0 || r.sense(0x1A, &s) < 0 || r.load(0x12, (s & 0x8F000000u) | groupBits(data[2])) < 0)
            return -1;
    }
    return 0;
}

} // namespace

extern "C" int CPU_E_ERASM_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_ERASM_WRITE", body, mode, para, data);
}
