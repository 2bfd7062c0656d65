#pragma once
// The host process's power-log task: waits for the board controllers'
// environment interrupts on /dev/sbc_env and hands each group's record to
// the power-log library's zqpdklib_Interrupt; polls the threshold sensors
// its tables know (those the hardware measures read again by the sensor
// scan, startSensorScan, as often) and hands each new level to
// zqpdklib_Polling (level 1
// above upper critical, 2 above upper non-critical, 3 below lower
// non-critical, 4 below lower critical); and calls the library's periodic
// environment logs and power checks. The periods, in seconds of the system
// clock, come from POWERLOG_TASK_FILE ("<name> <seconds>" lines:
// threshold_poll, envlog, energy, iorc, sbc_magic; a name not given, or 0,
// is not done).

#define POWERLOG_TASK_FILE "/sp/etc/ipmimain/powerlog.conf"

namespace ipmistack {

// Real time between the starts of two rounds of periodic work, at least
// (the unit of the periods), and the largest share of the time the work may
// take. Both bind only under a scaled clock (the simulated chassis's), where
// every period would otherwise fall due on each round; the periods of a
// running system are whole seconds, its rounds take milliseconds.
constexpr long long kPowerLogMinRoundMs = 1000;
constexpr int kPowerLogRoundSharePct = 10;

// Starts the task when the power-log library is loaded; false when it is
// not (or the environment device does not open).
bool startPowerLogTask();

} // namespace ipmistack
