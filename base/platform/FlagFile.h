#pragma once
// Flag files the system honours (debug hooks under /tmp and the like): a
// flag counts only when it is a regular file under the root prefix, not a
// symbolic link, owned by the service processor's user (the process's
// effective user) and writable by nobody else. A file another user could
// have placed or changed in a shared folder is ignored.

#include <string>

namespace sp::platform {

// True when the system path names a flag file the system may honour.
bool trustedFlagFile(const std::string& systemPath);

} // namespace sp::platform
