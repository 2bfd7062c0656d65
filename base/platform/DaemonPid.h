#pragma once
// Pid files of the daemons of one root ("/var/run/zug/<name>.pid" under the
// root prefix). A simulated chassis finds its daemons through them, never
// by a search of the machine's process table by name: two roots on one
// machine (two test programs, two CI stages) each see only their own.

#include <sys/types.h>

#include <string>

namespace sp::platform {

// Records the calling process as the daemon `name` (written whole, then
// renamed into place). false when the file cannot be written.
bool writeDaemonPidFile(const std::string& name);
// Removes the pid file of `name` when it names the calling process.
void removeDaemonPidFile(const std::string& name);
// The pid of the running daemon `name` of this root: its pid file names a
// live process whose name (the kernel's first 15 characters) is `name`.
// -1 when there is none (no file, a damaged file, a stale pid).
pid_t daemonPid(const std::string& name);

// The pid a pid file names (a real path): a regular file of this user
// holding one decimal number above 1, naming a process of this user. -1
// otherwise.
pid_t readOwnPidFile(const std::string& path);

} // namespace sp::platform
