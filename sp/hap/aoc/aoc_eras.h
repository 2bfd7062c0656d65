#pragma once
// The error-register view of an optical module: a module has no ERAS or
// ERASM registers, so the words are built from its flag, mask and page-2
// bytes (conditions in bits 31 to 21, one per alarm kind), and masks are
// written back the same way. Shared by the register functions, the
// interconnect's error word read and the dump-based entries.

#include "hap/aoc/aoc_frame.h"

#include <stdint.h>

namespace aoc {

constexpr uint32_t AOC_SELECT_GROUP31 = 0x80000000u;
constexpr uint32_t AOC_CONDITIONS = 0xFFE00000u;   // bits 31..21
constexpr unsigned short AOC_REG_SETTLE_MS = 41;

// The ERAS word from page-2 bytes 128..130 and the saved flags (indexed by
// flag byte 0..14; bytes without a slot read 0).
uint32_t erasWord(const uint8_t page2[3], const uint8_t saved[15]);
// The masked conditions from mask bytes 100..104 and page-3 bytes 242..247.
uint32_t maskedConditions(const uint8_t low[5], const uint8_t page3[6]);
// The mask bytes for the conditions in `masked`: 100..104, 242..247 and
// page-2 bytes 212..214 (the forced masks).
struct MaskBytes {
    uint8_t low[5];
    uint8_t page3[6];
    uint8_t forced[3];
};
MaskBytes maskBytes(uint32_t masked);

// Module byte access under the register functions' rule: a failure fetches
// the HAP error; true (the function ends) when it is HAP_HW_ACCESS_UE, and
// the value read so far is used otherwise.
bool readByte(Frame& f, Component* m, uint8_t reg, uint8_t& value);
bool writeByte(Frame& f, Component* m, uint8_t reg, uint8_t value);
bool selectPage(Frame& f, Component* m, uint8_t page);

// The ERAS word of a module read from it; false when an access failed for
// good.
bool readEras(Frame& f, Component* m, uint32_t& word);

// The common start of the register functions: the installed module
// numbered `module` when input word 0 selects group 31, else null (the
// function then ends without touching anything).
Component* registerModule(Frame& f, const unsigned int* para, int module);

} // namespace aoc

// The five register functions the per-module entries run (last argument:
// the module number).
extern "C" {
int AOC_ERAS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data, int module);
int AOC_ERASM_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data, int module);
int AOC_ERASM_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data, int module);
int AOC_ERASSET_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data, int module);
int AOC_RC_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data, int module);
}

// The entries of one function for modules 0, 1 and 2.
#define AOC_MODULE_ENTRIES(prefix, op, fn)                                                                       \
    AOC_ENTRY(prefix##_0_##op) { return aoc::runFor(info, #prefix "_0_" #op, fn, mode, para, data, 0); }        \
    AOC_ENTRY(prefix##_1_##op) { return aoc::runFor(info, #prefix "_1_" #op, fn, mode, para, data, 1); }        \
    AOC_ENTRY(prefix##_2_##op) { return aoc::runFor(info, #prefix "_2_" #op, fn, mode, para, data, 2); }
// The trace-only entries of one function.
#define AOC_TRACE_ENTRIES(prefix, op)                                                                            \
    AOC_ENTRY(prefix##_0_##op) { return aoc::traceOnly(info, mode, para, data); }                               \
    AOC_ENTRY(prefix##_1_##op) { return aoc::traceOnly(info, mode, para, data); }                               \
    AOC_ENTRY(prefix##_2_##op) { return aoc::traceOnly(info, mode, para, data); }

namespace aoc {
using RegisterFn = int (*)(HCEInfo*, const char*, const unsigned int*, unsigned int*, int);
// Runs a register function for a module; the function's -1 (an access
// that failed for good) is the entry's result, anything else gives 0.
int runFor(HCEInfo* info, const char* name, RegisterFn fn, const char* mode, const unsigned int* para,
           unsigned int* data, int module);
int traceOnly(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
} // namespace aoc
