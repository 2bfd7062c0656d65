#pragma once
// Fixed names in folders that every local user can write: the POSIX
// shared-memory objects ("/name", a file of /dev/shm) and files of /tmp.
// Another user can make a file, folder, FIFO or link under such a name
// first, to hold its lock for ever, to read or write what the system keeps
// there, or to stop the system's start. Only an object of this user's own
// is used; anything else found under the name is removed and made again.

#include <string>

namespace sp::platform {

// What may be found under a fixed name and used.
struct OwnObject {
    // Mode bits group and others may have (0: none; 044: read).
    unsigned othersMay = 0;
    // Whether a file of the superuser counts as this user's own too (a
    // file the privileged processes made for all).
    bool rootToo = false;
};

// Clears the fixed name path (a full path) of anything that is not this
// user's own regular file: 0 when nothing is there or it is this user's
// own; 1 when something else was there and has been removed (a folder
// that is not empty is moved aside under a name of its own), *note then
// saying what it was and whose, for the caller's log; -1 with errno EACCES
// when it cannot be removed (another user's object seen by an unprivileged
// process), *note saying why, or -1 with the call's errno.
int clearForeign(const std::string& path, const OwnObject& own, std::string* note = nullptr);

// A descriptor (read and write, close-on-exec) of the shared-memory object
// name, made owner-only when there is none (*made then set). An object
// under the name that is not this user's own (a regular file of the
// effective user granting group and others nothing) is removed and made
// again, never used, as clearForeign says; *note then says so. -1 with
// errno as clearForeign, or the call's.
int shmOpenOwn(const std::string& name, bool* made = nullptr, std::string* note = nullptr);

// A descriptor (close-on-exec) of this user's own regular file at path (a
// full path), opened with flags: the access mode and O_APPEND as given,
// O_TRUNC only once the file is known to be this user's own. The open
// never follows a link and never waits on a FIFO. With O_CREAT, a file is
// made owner-only (0600) when there is none (*made then set), and an
// object under the name that is not this user's own (own says what
// counts) is removed and made again as clearForeign says, *note then
// saying so; -1 with errno as clearForeign, or the call's. Without
// O_CREAT such an object is left as it is and refused: -1 with errno
// EACCES, *note saying what it is (ENOENT when nothing is there).
int openOwn(const std::string& path, int flags, const OwnObject& own = OwnObject{}, bool* made = nullptr,
            std::string* note = nullptr);

} // namespace sp::platform
