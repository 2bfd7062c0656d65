#pragma once
// libspifmain: the node interface layer of the base software as the system
// calls it. The notices pass a node's BMC instance on to the node command
// library's entries, found by name among the process's symbols; the watch
// timers run one per node on the system clock and call the node command
// library's time-out entries when they expire.

#include <stdint.h>

extern "C" {
int API_SPIF_RESETnotice(int BMCInst);
int API_SPIF_RESETrelease(int BMCInst, uint32_t resetFactor);
int API_SPIF_CPUstart(int BMCInst);
int API_SPIF_PANICINTnotice(int BMCInst);
int API_SPIF_POFFINTnotice(int BMCInst);
int API_SPIF_SHUTDOWNINTnotice(int BMCInst);

// Arms the node's watch timer for `ms` system milliseconds; `kind` is the
// watch (1 reset, 0x1000 panic, 0x10 shutdown). A running timer of the node
// is replaced. 0, or -1 for a bad instance or kind.
int SPIFResetWDT(int BMCInst, uint32_t ms, uint32_t kind);
// Stops the node's running timer, whatever its kind. 0, or -1.
int SPIFStopWDTTimer(int BMCInst);
// Waits until no timer thread of any node is left (each armed timer's
// thread ends when it is stopped or replaced, or after its expiry entry has
// run), at most `ms` system milliseconds: what the node command library and
// the tree it works on may be taken down after. 0 when none is left, -1.
int SPIFWaitWDTThreads(uint32_t ms);
// Re-arms the running watches the node command library reports after a
// restart of the process (CheckTimer of every node). Returns how many.
int SPIFRestoreWDT(void);
}
