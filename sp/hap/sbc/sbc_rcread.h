#pragma once
// Register collection reads: a read fills record blocks of 2048 words from
// word tables (data), section by section, and adds up the failures of the
// accesses its sections count.

#include "hap/sbc/sbc_frame.h"

#include <stddef.h>

namespace sbc {

enum class RcSrc : uint8_t {
    Sbc,         // register at `off` of the read's own controller
    BobcSbc,     // register at `off` of the chassis controller
    Psuc,        // PSU controller register with command byte `off`
    Zero,        // the word is written with 0
    SemW1C,      // 0xFFFFFFFF written to the own controller's SEM (no word)
    BobcSemW1C,  // the same on the chassis controller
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
    bool counted;        // failures go into the read's error sum
    bool psuc;           // skipped (with its own print) in board test mode
    int selectBit;       // -1: always; else read only with this bit of in[0]
    uint32_t bufferFrom; // with selectBit: 1024 registers from here ...
    uint16_t bufferWord; // ... into the words from here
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
extern const RcBlockDef RC_CMUC_HK;
extern const RcBlockDef RC_CMUC_SK;
extern const RcBlockDef RC_NODE_HK;
extern const RcBlockDef RC_NODE_SK;

enum class RcReadBlock { Bobc, Cmuc, Node };

int rcRead(HCEInfo* info, RcReadBlock block, const unsigned int* para, unsigned int* data);

} // namespace sbc
