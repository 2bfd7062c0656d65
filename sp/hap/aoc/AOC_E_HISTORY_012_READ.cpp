// AOC_E_HISTORY_n_READ: an optical module has nothing to do here; the entries
// trace their arguments and return 0.

#include "hap/aoc/aoc_eras.h"

AOC_TRACE_ENTRIES(AOC_E_HISTORY, READ)
