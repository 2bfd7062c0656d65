#pragma once
// The root prefix. Every absolute path the system reads or writes goes
// through here: the value of SP_ROOT (read at each call) is put in front.
// A program that changes its root while it runs does so with changeRoot.
// With SP_ROOT unset, empty or "/" a build for the chassis uses the path as
// it is. A simulator build never touches the machine's own paths: there the
// first path asked for without a root ends the process with one line on
// standard error saying why (exit code 1), before anything was written.

#include <stddef.h>

#ifdef __cplusplus
#include <string>

namespace sp::platform {

// "/sp/etc/sysobj.prop" -> "$SP_ROOT/sp/etc/sysobj.prop". Relative paths are
// returned unchanged.
std::string rootPath(const std::string& path);

// The current prefix ("" when none; never "" in a simulator build, which
// stops the process instead).
std::string rootPrefix();

// True in a simulator build: the device layer talks to vchassisd and every
// program needs SP_ROOT.
bool simulatorBuild();

// The line a simulator build prints when SP_ROOT is missing.
std::string missingRootMessage();

// Whether a root is given (SP_ROOT set to a folder other than "/").
bool rootGiven();

// Sets SP_ROOT to `root` (nullptr or "": unsets it) for the rest of the
// process. Parts that keep what they read of the root (the trace writer maps
// its file once and does not look at the environment for every record) take
// the new one at their next use. The one way for a program that changes its
// root while it runs (tests, benchmarks); a plain setenv is not seen by them.
// Like setenv, not for a moment when other threads read the environment.
void changeRoot(const char* root);

// How many times changeRoot was called in this process; a part that kept
// the root compares it with the count it saw then.
unsigned rootChanges();

// Creates every missing directory of an absolute (already prefixed) path.
// Returns false with errno set when one cannot be made.
bool makeDirs(const std::string& dir, unsigned mode = 0755);

} // namespace sp::platform

extern "C" {
#endif

// C form: writes the prefixed path into buf. Returns the length, or -1 when
// buf is too small (buf then holds an empty string).
int sp_root_path(const char* path, char* buf, size_t len);

#ifdef __cplusplus
}
#endif
