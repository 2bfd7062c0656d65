#pragma once
// The root prefix. Every absolute path the system reads or writes goes
// through here: the value of SP_ROOT (read at each call) is put in front.
// With SP_ROOT unset or empty the path is used as it is, as on a chassis.

#include <stddef.h>

#ifdef __cplusplus
#include <string>

namespace sp::platform {

// "/sp/etc/sysobj.prop" -> "$SP_ROOT/sp/etc/sysobj.prop". Relative paths are
// returned unchanged.
std::string rootPath(const std::string& path);

// The current prefix ("" when none).
std::string rootPrefix();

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
