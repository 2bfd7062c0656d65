#pragma once
// Checks shared by the hardware-log threads, the collector and the
// analyzer. Unit numbers are BMC instances: 1 to 16 node n + 1, 17 the
// chassis; 18 or more are taken as zero-based. Groups: 0 BOBC, 1 node,
// 2 CMU controller.

extern "C" {
// Hardware-log processing may start (bit 30 of COMPO_BIOU 0's common status).
bool checkHLogReady();
// (debug flag word `index` AND mask) != 0; false for an index outside 0-63.
bool checkDebugFlag(int index, unsigned mask);
// Registers an error of the hardware log itself on the chassis; -1 while
// a job is in the way.
int registHLogError(const char* rasCode);
// 1 when the unit is in emergency outage (or the group is unknown).
unsigned checkEmergencyOutage(int group, int unit);
// 1 when the job manager reports a job in the way (kinds: 0 none, 1 node,
// 2 CMU controller, 3 all units), or cannot answer.
unsigned checkCurrentJobOnGoing(int kind, int unit);
}

// The one-second wait between analysis steps.
void hlogSleepWait(int group, int unit);

namespace sp::hardlog {
// Node number of a unit number; CMU controller number.
inline int nodeOfUnit(int unit) { return unit <= 17 ? unit - 1 : unit; }
inline int cmucOfUnit(int unit) { return nodeOfUnit(unit) >> 1; }
} // namespace sp::hardlog
