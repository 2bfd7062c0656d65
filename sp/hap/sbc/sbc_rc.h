#pragma once
// Register collection of the board controllers: freeze and release.
// Input: 33 words, in[0] the group select word, in[1 + n] the ERAS value
// word of group n.

#include "hap/sbc/sbc_frame.h"

namespace sbc {

enum class RcBlock { Bobc, Cmuc, Node, NodeSbch };

struct RcHap {
    const char* name;
    RcBlock block;
    bool release;
};

int rcFreezeRelease(HCEInfo* info, const RcHap& hap, const unsigned int* para);

} // namespace sbc
