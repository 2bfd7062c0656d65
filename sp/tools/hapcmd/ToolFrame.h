#pragma once
// The process frame shared by hapinvoke and haptableinvoke: trace start,
// the channel-25 HAP lock held for the whole run, the two phases of signal
// handling, the command-line trace, the driver's device nodes, the tree and
// the engine, the request and the exit code.

namespace sp::cmd::hcecmd {

enum class Tool { HapInvoke, HapTableInvoke };

// Runs the whole tool; returns the exit code (0 completed, 1 failed).
int runTool(Tool tool, int argc, char** argv);

// Usage texts as the tools print them (with puts).
extern const char* const HAPINVOKE_USAGE;
extern const char* const HAPTABLEINVOKE_USAGE;

} // namespace sp::cmd::hcecmd
