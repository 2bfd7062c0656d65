#pragma once
// The one way the system runs an outside program: by its argument vector,
// never through a shell line. The program's path is a system path and gets
// the root prefix.

#include <string>
#include <vector>

namespace sp::platform {

// Foreground: waits and returns the program's exit status (-1 when it could
// not be started or ended by a signal; 127 when it could not be executed).
// Background: returns once it is started (detached, so it leaves no
// zombie), 0 or -1. Standard output and error are discarded when `quiet`.
int runProgram(const std::vector<std::string>& args, bool background = false, bool quiet = false);

// Foreground, for callers that tell an exit code from a signal: 0 with the
// raw wait status (as waitpid gives it) in `waitStatus`, or -1 when it could
// not be started (a program that cannot be executed exits with 127).
int runProgramStatus(const std::vector<std::string>& args, bool quiet, int& waitStatus);

// Foreground within `limitMs` of real time: as runProgram, but a program
// still running at the limit is killed with whatever it started (it runs
// in a process group of its own) and the call returns -1. For helpers that
// a service thread runs on its way: one that hangs must not stop it.
int runProgramWithin(const std::vector<std::string>& args, unsigned limitMs, bool quiet = false);

} // namespace sp::platform
