#pragma once

// Runs the stand-in of the gateway daemon `role` (ZUG_DevStatus,
// ZUG_Scheduler, ZUG_CheckInfra or ZUG_Daemon, the program's exact name)
// until SIGTERM; returns the program's exit status.
int zugPeerMain(const char* role);
