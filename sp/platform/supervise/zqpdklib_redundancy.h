#pragma once
// Redundancy recovery: after PSU or fan redundancy came back (or went from
// shortage to lost), the chassis environment sensor and the escalation
// sensors that depend on it are brought back to the matching state.

// Registers the chassis error named by its RAS code (instance 17, no other
// detail), as every redundancy check of the supervision does.
void superviseRegistChassisError(const char* ras);

extern "C" {
void zqpdklib_redundancy_recover(int sensor_clear);
void zqpdklib_redundancy_recover_shortage2lost(void);
}
