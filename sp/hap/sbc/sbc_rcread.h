#pragma once
// Register collection reads: a read fills record blocks of 2048 words from
// word tables (data), section by section, and adds up the failures of the
// HK block's accesses.

#include "hap/sbc/sbc_frame.h"

#include <stddef.h>

namespace sbc {

enum class RcSrc : uint8_t {
    Sbc,     // board controller register at `off`
    Psuc,    // PSU controller register with command byte `off`
    Zero,    // the word is written with 0
    SemW1C,  // 0xFFFFFFFF written to the SEM register (no word)
};

struct RcField {
    uint16_t word;
    RcSrc src;
    uint32_t off;
    uint8_t width;   // bytes: 1, 2 or 4
    uint8_t shift;   // bit position of the value in its word
};

struct RcSection {
    const char* trace;   // printf text with the section's last word; null: none
    uint16_t endWord;
    const RcField* fields;
    size_t count;
    bool psuc;           // skipped (with its own print) in board test mode
};

struct RcBlockDef {
    uint16_t first;      // first data word of the block
    uint32_t kind;
    uint32_t headerWord2;
    const char* headerTrace;
    const RcSection* sections;
    size_t count;
};

extern const RcBlockDef RC_BOBC_HK;
extern const RcBlockDef RC_BOBC_SK;

int rcReadBobc(HCEInfo* info, const unsigned int* para, unsigned int* data);

} // namespace sbc
