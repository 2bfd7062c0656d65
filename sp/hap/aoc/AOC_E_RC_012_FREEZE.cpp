// AOC_E_RC_n_FREEZE: an optical module has nothing to do here; the entries
// trace their arguments and return 0.

#include "hap/aoc/aoc_eras.h"

AOC_TRACE_ENTRIES(AOC_E_RC, FREEZE)
