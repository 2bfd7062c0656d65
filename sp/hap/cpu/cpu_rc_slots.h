#pragma once
// The error-capture read's DATA as the reader decodes it: one capture group
// per 2048-word slot, in a fixed order chosen by the error-selection words,
// so that no directory is needed. Shared by the read entries and by the
// error analysis that takes the slots apart.

#include <stdint.h>

#include <array>

namespace cpu::rc {

constexpr unsigned kSlotWords = 2048;

// One group of the chip and core read: group number, words copied from its
// section, the slots it occupies.
struct SlotGroup {
    unsigned group;
    unsigned words;
    unsigned slot;
};

// The chip and core read for one PARA: the groups in slot order and the
// step a refused selection fails with (0 none). A step of 4 fails before
// anything is read; 3 and 2 after the further scopes were read.
struct ReadPlan {
    std::array<SlotGroup, 8> groups{};
    unsigned count = 0;
    unsigned failStep = 0;
};

constexpr unsigned slotsOf(unsigned words)
{
    return (words + kSlotWords - 1) / kSlotWords;
}

constexpr ReadPlan readPlan(const unsigned int* para)
{
    ReadPlan p;
    unsigned slot = 0;
    const auto add = [&p, &slot](unsigned group, unsigned words) {
        p.groups[p.count++] = SlotGroup{group, words, slot};
        slot += slotsOf(words);
    };
    if (!(para[0] & 7u)) {
        p.failStep = 1;
        return p;
    }
    if (para[0] & 1u) {
        struct Row {
            uint32_t bits;
            unsigned group, words;
        };
        const Row rows[] = {{0x80C00000u, 37, 5400}, {0x00300000u, 36, 1800}, {0x08000000u, 5, 600},
                            {0x04000000u, 6, 600},   {0x02000000u, 4, 600}};
        for (const Row& r : rows)
            if (para[1] & r.bits)
                add(r.group, r.words);
        if (!(para[1] & 0x8EF00000u)) {
            p.failStep = 4;
            return p;
        }
    }
    if (para[0] & 6u) {
        if ((para[2] & 0x80C00000u) || (para[3] & 0x80800000u))
            add(34, 1700);
        if ((para[2] & 0x00300000u) || (para[3] & 0x00200000u))
            add(33, 1000);
        if (para[2] & 0x40000000u)
            add(7, 100);
        if (para[0] == 2 && !(para[2] & 0xC0F00000u))
            p.failStep = 3;
        else if (para[0] == 4 && !(para[3] & 0x80A00000u))
            p.failStep = 2;
    }
    return p;
}

// Group 36's slot: in words 7 + 12k (k = 0..51) bits 28..22 are cleared.
constexpr uint32_t kCoreGroupClear = 0x1FC00000u;

// The memory-controller read: its groups in slot order, each selected when
// some MAC's error word has a bit of its mask; a slot holds the stable bits
// in words j and the varying bits in words kMacSplit + j.
struct MacGroup {
    unsigned group;
    uint32_t mask;
    unsigned words;
    unsigned block;   // words of one MAC's block in the mask table
};
constexpr MacGroup kMacGroups[4] = {
    {40, 0xCC0000B8u, 800, 152}, {39, 0xDD0000B8u, 512, 68}, {42, 0xCCC888B8u, 512, 88}, {41, 0xCEFFBAB8u, 512, 92}};
constexpr unsigned kMacSplit = 1000;
constexpr uint32_t kMacSizeWord = 0xF00;
// The memory subsystem's own capture of MAC k: selected by PARA[0] bit
// (31 - k) with this mask on its error word, PARA[32 - k]; the slot starts
// with the header {8192, 80 + k, 0, 3} and holds 2044 words after it.
constexpr uint32_t kMacCaptureMask = 0xDFFFBAB8u;
constexpr unsigned kMacCaptureWords = 2044;
constexpr unsigned macErrorWord(unsigned k)
{
    return 32 - k;
}

} // namespace cpu::rc
