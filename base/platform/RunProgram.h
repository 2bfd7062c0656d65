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

} // namespace sp::platform
