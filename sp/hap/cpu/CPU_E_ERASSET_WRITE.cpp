/*
 * Each level bit of para[0] takes the errors to raise from the data word of the same index and
 * loads them into a status register. Every step selects its own target before loading, so the
 * levels do not depend on each other's selection.
 */
#include "hap/cpu/cpu_err.h"

// Raises error status bits of the requested levels (to provoke errors):
// core 0 of CMG 0 for level 0, the chip for levels 1 and 2.
namespace {

using namespace cpu::err;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_ERASSET_WRITE");
    Run r(f);
    if (r.find({Unit::Cpu, Unit::System}) < 0)
        return -1;
    f.traceIn(para, 1, data, 3, mode);
    const uint32_t levels = para[0] & 7;
    if (!levels)
        return f.fail(HAP_ARG_PARA_CEI, {0, 2, para[0]});
    if (levels & 1) {
        const uint32_t d0 = data[0];
        if (r.select(0x08800000u) < 0 || r.write(0xB0, 0x80000000u) < 0 || r.select(0x09800000u) < 0 ||
            r.load(0x12, coreSet(d0)) < 0)
            return -1;
        // Bits 26 and 27 of the core word need a further load each, made while the core is still
        // selected.
        if ((d0 & 0x04000000u) && r.load(0xCC, 0x80000000u) < 0)
            return -1;
        if ((d0 & 0x08000000u) && r.load(0xC7, 0x08000000u) < 0)
            return -1;
    }
    // Bits 23 to 20 move up to 27 to 24: 0x00500000 is loaded as 0x05000000.
    if ((levels & 2) && (r.select(0) < 0 || r.load(0x10, (data[1] << 4) & 0x0F000000u) < 0))
        return -1;
    // Bit 23 raises bit 11, and bit 21 raises bit 9.
    if ((levels & 4) && (r.select(0) < 0 || r.load(0x10, moveBit(data[2], 23, 11) | moveBit(data[2], 21, 9)) < 0))
        return -1;
    return 0;
}

} // namespace

extern "C" int CPU_E_ERASSET_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_ERASSET_WRITE", body, mode, para, data);
}
