#pragma once
// The array groups of the chip capture read (chip arrays 33 and 34,
// per-core arrays 36 and 37, memory-controller arrays 39 to 42).

#include "hap/cpu/cpu_err.h"

#include <array>
#include <cstddef>
#include <vector>

namespace cpu::rc {

// What the read's PARA and the core status select: the words as given,
// the core mask of each CMG and the CORE units by position.
struct CoreSelection {
    uint32_t para1 = 0, para2 = 0, para3 = 0;
    std::array<uint32_t, 4> mask{};
    std::array<Component*, cpu::err::kPositions> table{};
    bool selected(unsigned k) const { return mask[k / 13] & (0x80000000u >> (k % 13)); }
};

bool isArrayGroup(unsigned group);
// The words of an array group's section where a record starts (layout
// entries, fixed words, the section's end), in increasing order.
std::vector<unsigned> recordStarts(unsigned group);
// The bytes of an array of `bits` stored at word w: all but its last 8
// bytes read, at most up to the next record start.
size_t storedBytes(const std::vector<unsigned>& starts, unsigned w, unsigned bits);
// Reads one array group into its section; 0 or -1 with the error recorded.
int arrayGroup(cpu::err::Run& r, const CoreSelection& sel, const char* mode, unsigned group, unsigned int* data);

} // namespace cpu::rc
