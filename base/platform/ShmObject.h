#pragma once
// POSIX shared-memory objects under fixed names ("/name", a file of
// /dev/shm). /dev/shm is open to every local user, so another user can make
// a file, folder, FIFO or link under the name first, to hold its lock for
// ever, to read or write what the system keeps there, or to stop the
// system's start. Only an object of this user's own is used: a regular file
// owned by the effective user that grants group and others nothing.

#include <string>

namespace sp::platform {

// A descriptor (read and write, close-on-exec) of the shared-memory object
// name, made owner-only when there is none (*made then set). An object
// under the name that is not this user's own is removed and made again,
// never used; *note then says so (its path and whose it was), for the
// caller's log. When it cannot be removed (another user's object seen by
// an unprivileged process) the result is -1 with errno EACCES and *note
// says why; other failures give -1 with the call's errno.
int shmOpenOwn(const std::string& name, bool* made = nullptr, std::string* note = nullptr);

} // namespace sp::platform
