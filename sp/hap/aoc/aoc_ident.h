#pragma once
// Identity of a module from its page-0 bytes: the generation id and the
// words of the identification error record.

#include <stdint.h>

namespace aoc {

// 16 name, 16 part number and 2 revision bytes.
struct Identity {
    uint8_t name[16];
    uint8_t part[16];
    uint8_t rev[2];
};

// Four bytes as a word, the first in bits 31-24.
inline uint32_t packed(const uint8_t* b)
{
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           b[3];
}

// 0x0301/0x0302, 0x0401/0x0402 for the recognised modules, else 0x0101.
uint32_t generationId(const Identity& id);

} // namespace aoc
