#pragma once
// Error-interrupt mask open and close of the chassis, CMU and node
// controllers from the BIOU's generation data.

#include "hap/sbc/sbc_frame.h"

namespace sbc {

enum class MaskEntry { BobcOpen, CmucOpen, CmucClose, NodeCtlOpen, NodeCtlClose, NodeSbchOpen, NodeSbchClose };

int maskEntry(HCEInfo* info, const char* hap, MaskEntry e, const char* mode, const unsigned int* para,
              unsigned int* data);

} // namespace sbc
