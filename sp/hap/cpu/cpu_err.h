#pragma once
// The CPU's error registers as the error entries see them: three levels
// (cores; chip, CMGs and the root word; the chip's own group bits) and the
// level words that carry them, the root summary words, the unit lookups
// and the walk over the taking-part core positions.

#include "hap/cpu/cpu_chip.h"

#include <stdint.h>

#include <array>

// Core capture read and capture control, core history; chip capture control.
CPU_ROUTINE(CPU_C_RC_READ)
CPU_ROUTINE(CPU_C_RC_CTL)
CPU_ROUTINE(CPU_C_HIS_READ)
CPU_SINGLE(LCPU_P_RC_CTL)
CPU_SINGLE(LCPU_P_RC_READ)

namespace cpu::err {

// Core positions of a CPU: n = 13k + c (CMG k, core c).
constexpr unsigned kPositions = 52;

// Bit n of v moved to bit m (0 or 1 << m).
constexpr uint32_t moveBit(uint32_t v, unsigned n, unsigned m)
{
    return ((v >> n) & 1u) << m;
}

// Level 0: a core's AS word as its level bits (nibbles 27..24 and 23..20
// exchanged, bit 20 not carried).
constexpr uint32_t coreAsLevel(uint32_t o)
{
    return (o & 0x80000000u) | ((o & 0x0F000000u) >> 4) | ((o & 0x00E00000u) << 4);
}
// A core's IMR word as its level bits, and back (the same exchange).
constexpr uint32_t coreImrLevel(uint32_t v)
{
    return (v & 0x80000000u) | ((v >> 4) & 0x00F00000u) | ((v << 4) & 0x0F000000u);
}
// Level 1 from the root word's bit 0 and the OR of chip and CMG words.
constexpr uint32_t chipLevel(uint32_t root, uint32_t x)
{
    return ((root & 1u) << 30) | (x & 0x80000000u) | ((x & 0x0F000000u) >> 4);
}
// Level 2 from the chip's own register bits 15, 11, 9, and back.
constexpr uint32_t groupLevel(uint32_t e)
{
    return moveBit(e, 15, 31) | moveBit(e, 11, 23) | moveBit(e, 9, 21);
}
constexpr uint32_t groupBits(uint32_t d)
{
    return moveBit(d, 31, 15) | moveBit(d, 23, 11) | moveBit(d, 21, 9);
}

// Root summary word of the AS side: r the root AS word, rni and rnr the
// network interface and router summaries.
constexpr uint32_t asgWord(uint32_t r, uint32_t rni, uint32_t rnr)
{
    return ((r & 0x00F00000u) ? 0x80000000u : 0) | ((r & 0xF0000101u) ? 0x08000000u : 0) |
           ((r & 0x8000u) ? 0x04000000u : 0) | ((rni & 1u) ? 0x02000000u : 0) | ((rnr & 0x7FFu) ? 0x01000000u : 0);
}
// Root summary word of the mask side (the interconnect bits always 1).
constexpr uint32_t asgmWord(uint32_t r)
{
    return ((r & 0x00F00000u) ? 0x80000000u : 0) | 0x03000000u | ((r & 0xF0000101u) ? 0x08000000u : 0) |
           ((r & 0x8000u) ? 0x04000000u : 0);
}
// The root IMR a mask summary word stands for.
constexpr uint32_t asgmRoot(uint32_t d)
{
    return ((d & 0x80000000u) ? 0x00F00000u : 0) | ((d & 0x08000000u) ? 0xF0000101u : 0) |
           ((d & 0x04000000u) ? 0x8000u : 0);
}
// Pending levels from the CMG summaries d, the chip AS s and the root AS l.
constexpr uint32_t erpasWord(uint32_t d, uint32_t s, uint32_t l)
{
    return ((d & 0xFFF80000u) ? 1u : 0) | (((s & 0x8F000000u) || (l & 1u) || (d & 0x10000u)) ? 2u : 0) |
           ((s & 0x8A00u) ? 4u : 0);
}
// Status reset words: level 0 (a core's AS), level 1 (chip and CMG AS).
constexpr uint32_t coreReset(uint32_t d0)
{
    return ((d0 & 0x02000000u) ? 0x00200000u : 0) | ((d0 & 0x00C00000u) ? 0x0F000000u : 0) |
           ((d0 & 0x00300000u) ? 0x03000000u : 0);
}
constexpr uint32_t chipReset(uint32_t d1)
{
    return ((d1 & 0x00C00000u) ? 0x0F000000u : 0) | ((d1 & 0x00300000u) ? 0x03000000u : 0);
}
// The error-set load of the cores.
constexpr uint32_t coreSet(uint32_t d0)
{
    return ((d0 << 4) & 0x0F000000u) | moveBit(d0, 25, 21);
}

// The units of one error entry, found in the entry's order.
struct Units {
    Component* cpu = nullptr;
    Component* node = nullptr;
    Component* router = nullptr;
    CpuUnits cpus;
    CpuUnits cores;
};
enum class Unit { Cpu, System, Cores, Node, Router, Macs };

// One error entry's run: its frame, units and core table.
class Run {
public:
    explicit Run(Frame& fr) : f(fr) {}
    Frame& f;
    Units u;

    // Finds the units in the order given; errors {0, 1} CPU, {0, 2} no
    // CORE, {0, 3} no MAC, {0, 4} SYSTEM, {0, 5} NODE, {0, 6} ROUTER.
    int find(std::initializer_list<Unit> order);
    // A capture read's start: the entry traced, one CPU, its version read.
    int captureEntry(const unsigned int* para, unsigned int* data, const char* mode);
    // The core status words (LCPU_SUB_CORE_STS).
    int coreStatus();
    // Level 0 walk: every taking-part position in increasing order, its
    // CORE unit handed to `each`; a position without one is
    // HAP_ARG_PARA_CEI {0, 5, para0}. CORE units numbered 52 or more are
    // never placed.
    template <typename Each>
    int cores(uint32_t para0, Each each)
    {
        std::array<Component*, kPositions> table{};
        for (Component* c : u.cores) {
            const int n = c->getNo();
            if (n >= 0 && static_cast<unsigned>(n) < kPositions)
                table[static_cast<size_t>(n)] = c;
        }
        for (unsigned n = 0; n < kPositions; ++n) {
            if (!(status_[n / 13] & (0x80000000u >> (n % 13))))
                continue;
            if (!table[n])
                return f.fail(HAP_ARG_PARA_CEI, {0, 5, para0});
            if (each(table[n]) < 0)
                return -1;
        }
        return 0;
    }
    int select(uint32_t s) { return f.spWrite1(u.cpu, 0x81, s); }
    int sense(uint8_t instruction, unsigned int* out);
    int load(uint8_t instruction, uint32_t v);
    int read(uint8_t command, uint32_t& w) { return f.spRead1(u.cpu, command, w); }
    int write(uint8_t command, uint32_t w) { return f.spWrite1(u.cpu, command, w); }
    // A HAP of this or another plug-in on the units; its DATA[0] in `out`.
    int exec(CpuUnits units, const char* name, uint32_t& out);
    // Freezes (or releases) the capture logic the error-selection words
    // of PARA name: the cores' loads, then the chip's and CMGs' pairs.
    int captureControl(const unsigned int* para, bool freeze);

private:
    unsigned int status_[4] = {};
};

} // namespace cpu::err
