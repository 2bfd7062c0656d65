#pragma once
// Layouts of the capture groups that hold capture arrays, as the chip
// capture read writes them and the error analysis decodes them. A layout
// entry: bits 15..0 the byte offset in the group's section, bits 31..24
// the array id (bits 31..28 the unit class of the select word, bits 25..24
// the array number of the request), 0xFF an empty entry or the end.

#include "hap/cpu/cpu_rc_slots.h"

#include <stdint.h>

namespace cpu::rc {

constexpr unsigned entryId(uint32_t e)
{
    return e >> 24;
}
constexpr unsigned entryWord(uint32_t e)
{
    return (e & 0xFFFFu) / 4;
}
constexpr bool entryEmpty(uint32_t e)
{
    return entryId(e) == 0xFF;
}

// Chip array groups: entries 0..16 the first arrays of the pairs, entry
// i + 17 the partner of entry i, entry 34 the end.
constexpr uint32_t kGroup33[35] = {
    0x02000010, 0xB2000020, 0xB6000070, 0xB20000C0, 0xB6000110, 0xB2000160, 0xB60001B0, 0xB2000200, 0xB6000250,
    0x820002A0, 0x820002B0, 0x820002C0, 0x820002D0, 0x220002E0, 0xC20002F0, 0xC6000300, 0x32000310,
    0xFF000340, 0xB3000340, 0xB7000460, 0xB3000580, 0xB70006A0, 0xB30007C0, 0xB70008E0, 0xB3000A00, 0xB7000B20,
    0xFF000C40, 0xFF000C40, 0xFF000C40, 0xFF000C40, 0x23000C40, 0xC3000C90, 0xC7000CD0, 0x33000D10, 0xFF000DBF};
constexpr uint32_t kGroup34[35] = {
    0x00000010, 0xB0000020, 0xB4000160, 0xB0000290, 0xB40003D0, 0xB0000500, 0xB4000640, 0xB0000770, 0xB40008B0,
    0x800009E0, 0x80000A00, 0x80000A20, 0x80000A40, 0x20000A60, 0xC0000AF0, 0xC4000B20, 0x30000B60,
    0xFF000C00, 0xB1000C00, 0xB5000D80, 0xB1000F00, 0xB5001080, 0xB1001200, 0xB5001380, 0xB1001500, 0xB5001680,
    0x81001800, 0x81001810, 0x81001820, 0x81001830, 0x21001840, 0xFF001890, 0xFF001890, 0x31001890, 0xFF00197F};
constexpr unsigned kChipPairs = 17;

// The select bit a chip array pair is read under, by entry.
constexpr uint32_t chipArraySelectBit(unsigned i)
{
    switch (i) {
    case 1: case 9: case 14: return 0x800000;
    case 2: case 10: case 15: return 0x400000;
    case 3: case 11: return 0x200000;
    case 4: case 12: return 0x100000;
    case 5: return 0x080000;
    case 6: return 0x040000;
    case 7: return 0x020000;
    case 8: return 0x010000;
    default: return 0;
    }
}

// Per-core array groups 36 and 37: entry k (first array of core k), entry
// 52 + k (second array), entry 104 + k (core record), entry 156 the end.
constexpr uint32_t coreGroupEntry(unsigned group, unsigned i)
{
    if (group == 36) {
        if (i < 52)
            return 0x92000010u + 0x30u * i;
        if (i < 104)
            return 0x93000AD0u + 0x30u * (i - 52);
        if (i < 156)
            return 0x900014C0u + 0x20u * (i - 104);
        return 0xFF001B3Fu;
    }
    if (i < 26)
        return 0x90000010u + 0x120u * i;
    if (i < 52)
        return 0x90002010u + 0x120u * (i - 26);
    if (i < 104)
        return 0x91004010u + 0x30u * (i - 52);
    if (i < 156)
        return 0x90004A00u + 0x30u * (i - 104);
    return 0xFF0053BFu;
}

// Memory-controller array groups 39 to 42: entry m (MAC m's array) and
// the word of MAC m's SENSE 0x10.
struct MacArrayGroup {
    unsigned group;
    uint32_t header[4];
    uint32_t entry0, step;
    unsigned tail;
};
constexpr MacArrayGroup kMacArrayGroups[4] = {{39, {8192, 65, 768, 3}, 0xA1000010u, 0x110, 276},
                                              {40, {8192, 64, 1568, 3}, 0xA0000010u, 0x260, 612},
                                              {41, {8192, 67, 1024, 3}, 0xA3000010u, 0x170, 372},
                                              {42, {8192, 66, 1024, 3}, 0xA2000010u, 0x160, 356}};

// Words of a section the read may fill (its total size), by group.
constexpr unsigned sectionWords(unsigned group)
{
    switch (group) {
    case 33: return 1024;
    case 34: return 2048;
    case 36: return 1792;
    case 37: return 5360;
    default: return 2048;
    }
}

// Fixed words of an array group that are no layout entry (headers, AS
// words, chip tails): an array stored before one stops there.
struct FixedStarts {
    unsigned n;
    unsigned w[5];
};
constexpr FixedStarts fixedStarts(unsigned group)
{
    switch (group) {
    case 33: return {2, {200, 844}};
    case 34: return {2, {760, 1600}};
    case 36: return {2, {628, 1316}};
    case 37: return {5, {1876, 2048, 3924, 4096, 4724}};
    default:
        for (const MacArrayGroup& g : kMacArrayGroups)
            if (g.group == group)
                return {1, {g.tail}};
        return {0, {}};
    }
}

// The 8-byte marker written into an array before its read and expected
// back in the last 8 bytes read.
constexpr uint8_t kMarker[8] = {0x5A, 0xC3, 0x96, 0x3C, 0xA5, 0x0F, 0x69, 0xF0};

// The memory-controller groups' mask tables (one block per MAC laid over
// the MAC's array record; header words whole; tail words 0). A set bit is
// stable between captures.
constexpr uint32_t macBlockMask(unsigned group, unsigned b)
{
    if (group == 40) {
        constexpr uint32_t lead[4] = {0xFFFE3D00u, 0xE1CFFF7Fu, 0xFEFFFFFFu, 60u};
        if (b < 4)
            return lead[b];
    }
    // Status words alternate with counters: the counters' low halves vary.
    return (b % 2) ? 0xFFFF0000u : 0xFFFFFFFFu;
}

// Word j of a memory-controller group's mask table.
constexpr uint32_t macMask(const MacGroup& g, unsigned j)
{
    if (j < 4)
        return 0xFFFFFFFFu;
    if (j < 4 + 4 * g.block)
        return macBlockMask(g.group, (j - 4) % g.block);
    return 0;
}

} // namespace cpu::rc
