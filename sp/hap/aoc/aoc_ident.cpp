#include "hap/aoc/aoc_ident.h"

#include <string.h>

namespace aoc {

namespace {

// Compares the words of `bytes` (whole words only) with the text padded
// with blanks to `words` * 4 bytes, from word `first` on.
bool wordsEqual(const uint8_t* bytes, const char* text, unsigned first, unsigned words)
{
    uint8_t want[16];
    memset(want, ' ', sizeof want);
    memcpy(want, text, strnlen(text, sizeof want));
    for (unsigned w = first; w < first + words; ++w)
        if (packed(bytes + 4 * w) != packed(want + 4 * w))
            return false;
    return true;
}

} // namespace

uint32_t generationId(const Identity& id)
{
    const uint32_t rev = static_cast<uint32_t>(id.rev[0]) << 8 | id.rev[1];
    if (wordsEqual(id.name, "Mellanox", 0, 4) && wordsEqual(id.part, "MFA1A00-", 0, 2) &&
        wordsEqual(id.part, "", 3, 1))
        return rev == ('A' << 8 | '2') || rev == ('A' << 8 | '3') ? 0x0302 : 0x0301;
    if (wordsEqual(id.name, "DELTA", 0, 4) && wordsEqual(id.part, "QAOC-100G4F1", 0, 3))
        return rev == ('B' << 8 | '2') ? 0x0402 : 0x0401;
    return 0x0101;
}

} // namespace aoc
