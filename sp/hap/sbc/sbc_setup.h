#pragma once
// Power monitor, chassis controller control initialisation, diagnosis and
// I2C history release entries.

#include "hap/sbc/sbc_frame.h"

namespace sbc {

enum class SetupHap { Pmon, PmonShutdown, PcmuInit, Diag, CmucHistoryRelease, NodeHistoryRelease };

int setupEntry(HCEInfo* info, SetupHap which, const char* hap, const char* mode, unsigned int* data);

} // namespace sbc
