#pragma once
// The core decision of the CPU configuration check: which working cores of
// the four core memory groups (13 cores each) stay usable.

#include <stdint.h>

namespace sp::platinit {

struct CoreDecision {
    uint16_t unuse[4] = {}; // working cores made unusable, per group
    int error = 0;          // 1: configuration error
    int records = 0;        // configuration errors to record
};

// masks: working cores per group (bit 15 - j = core j); baseFrequency in
// MHz selects the clock-up mode (2800, 2600, 2400 MHz: 4, 6, 8 cores per
// group); fiftyCoreRule selects the 50-core rule of normal mode;
// ignoreErrors is the debug switch that only traces configuration errors.
CoreDecision decideCores(const uint16_t masks[4], uint16_t baseFrequency, bool fiftyCoreRule, bool ignoreErrors);

} // namespace sp::platinit

extern "C" int Config_Check_CPU(int nodeno);
