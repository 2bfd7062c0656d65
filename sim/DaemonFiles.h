#pragma once
// The files vchassisd leaves under the root: its pid file and its log.
// Both are created with explicit owner-only modes (never the umask), never
// through a symbolic link, and a pid file is believed only when it is a
// regular file of this user naming a running vchassisd.

#include <sys/types.h>

#include <string>

namespace sp::sim {

// Writes "<pid>\n" to path as a fresh owner-only (0600) file that replaces
// whatever stood there (a link is replaced, not followed). False with a
// reason.
bool writePidFile(const std::string& path, pid_t pid, std::string& error);

// The pid named by a pid file, or -1 when the file is missing, is not a
// regular file owned by this user, holds no number, or the process it names
// is not a running vchassisd.
pid_t readPidFile(const std::string& path);

// The log path of a system path (under the root): refused (false with a
// reason) when it is not absolute, has a ".." step, or its folder resolves
// outside the root (checked before any folder is made). On success the
// folder exists and resolved is the full path.
bool logPathUnderRoot(const std::string& systemPath, std::string& resolved, std::string& error);

// Opens (creating with mode 0600) the log for appending without following a
// link; refuses anything but a regular file of this user. False with a
// reason.
bool prepareLogFile(const std::string& path, std::string& error);

} // namespace sp::sim
