#pragma once
// Maintenance entries of the hardware-log library: the ERAS tree dump of
// chosen nodes to CSV, the stand-alone test start and the debug hook that
// replaces the next registered error record.

#include "splogger/SplogTypes.h"

#define HLOG_TREE_INPUT_FILE "/sp/etc/hardlog/erastree_input.csv"
#define HLOG_TREE_OUTPUT_FILE "/sp/etc/hardlog/erastree_output.csv"
#define HLOG_DEBUG_ERROR_FILE "/tmp/debug_error"

extern "C" {
// Writes what the loaded ERAS database knows of each input node (register,
// bit, group, level) as one output line; 0, or -4 when the input cannot be
// read or the output not created.
int HLogERASTreeTEST();
int HLogTestStart();
// Replaces *record with the 80 bytes of the debug error file, once.
void debug_ras_change(splog_info* record);
}
