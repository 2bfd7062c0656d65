// AOC_E_ERAS_n_RESET: an optical module has nothing to do here; the entries
// trace their arguments and return 0.

#include "hap/aoc/aoc_eras.h"

AOC_TRACE_ENTRIES(AOC_E_ERAS, RESET)
