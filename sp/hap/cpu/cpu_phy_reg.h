#pragma once
// What the two PHY register HAPs share: the CPU, the debug flags and the
// hardware data, the working mask, the wrapper register lengths and the
// JTAG sequences around an access.

#include "hap/cpu/cpu_mem.h"

#include <memory>

namespace cpu::mem::phyreg {

// WDR length in bits of wrapper w's instruction; -1 outside the table.
int wdrLength(uint32_t w, uint32_t instruction);

struct Entry {
    explicit Entry(HCEInfo* info, const char* src) : f(info, src) {}
    Frame f;
    Component* cpu = nullptr;
    std::unique_ptr<current_cpu_hard_info_t> hard;
    uint32_t mask = 0;          // the requested MACs the CPU has
    uint32_t length = 0;        // wrapper access: WDR bits
    // One CPU target, flags, hard data, mask and (wrapper access) the
    // length, refused when outside the table or above what DATA holds.
    int open(const unsigned int* para);
    // Request words 16 to 19 of the polling routines.
    void limits(Request& r) const;
};

// A wrapper "READ" reads channel PARA[3], or all eight when it is 15; the
// end action (bit 0 of PARA[6]) follows a single channel or channel 7.
inline bool readsChannel(const unsigned int* para, unsigned c)
{
    return c == para[3] || para[3] == 15;
}
inline uint32_t readEndAction(const unsigned int* para, unsigned c)
{
    return para[3] != 15 || c == 7 ? (para[6] & 1) : 0;
}

// Before the access (PARA[7]): channel word 6 or 0, then 0xFF.
int preSequence(MemFrame& f, unsigned mac);
// After it (PARA[8]): 0xC9 loaded with 0x49 | 0x0C000000.
int postSequence(MemFrame& f);

// The fast entries' frame around their block, on the MACs of the mask:
// the pre-sequence (each MAC's channel word, then 0xFF once to all), the
// selects inside the block (each MAC with its master's channel, then all
// of them), the post-sequence, and the judgement of the two logs (unless
// bit 0 of dbgr_m[0] or debug word 20): 0x4020006 {1, 1, wrapper failures,
// SBus failures}.
int fastPre(MemFrame& f, uint32_t mask);
int fastSelect(MemFrame& f, uint32_t mask, bool perMac = true, bool combined = true);
int fastPost(MemFrame& f, uint32_t mask);
int fastJudge(MemFrame& f, const StatusLog& ieeeLog, const StatusLog& sbusLog, uint32_t mask, uint32_t dbgr,
              uint32_t d20);

// The stack wrapper's instruction register (wrapper 1) of a channel on the
// MACs of the mask, inside the caller's block: 0 or -1.
int fastStackWir(MemFrame& f, uint32_t mask, uint32_t channel, uint32_t instruction, StatusLog& ieeeLog,
                 StatusLog& sbusLog, const current_cpu_hard_info_t& hard);

} // namespace cpu::mem::phyreg
