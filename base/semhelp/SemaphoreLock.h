#pragma once
// Named inter-process locks and process lookup of the base software.
//
// SemaphoreLock("/dblock_setup", 0) holds the lock named "/dblock_setup"
// from construction to destruction. The name is a POSIX IPC name: the lock
// lives in a shared-memory object of that name, and it is held with an
// exclusive flock() on it. The kernel drops the lock when its holder dies,
// so a crashed process never locks the others out. Two holders in one
// process (two threads, or two objects in one thread) exclude each other
// like two processes do: the lock is not re-entrant.
//
// A lock object that is not a regular file of this user's own (another user
// may have made one under the name, to hold it for ever) is removed and made
// again, with a line on the error output naming it; when it cannot be
// removed the lock is not taken and error() names its path.

#include <sys/types.h>

#include <string>

class SemaphoreLock {
public:
    // Mode 0: wait without limit. A positive mode is a time-out in
    // milliseconds (system clock); isLocked() tells whether it was taken.
    SemaphoreLock(const char* name, int mode);
    SemaphoreLock(const std::string& name, int mode) : SemaphoreLock(name.c_str(), mode) {}
    ~SemaphoreLock();
    SemaphoreLock(const SemaphoreLock&) = delete;
    SemaphoreLock& operator=(const SemaphoreLock&) = delete;

    bool isLocked() const { return locked_; }
    // Why the lock was not taken ("" when it was, or when a time-out passed).
    const std::string& error() const { return error_; }
    // Releases early; the destructor then does nothing.
    void release();

private:
    int fd_ = -1;
    bool locked_ = false;
    std::string error_;
};

extern "C" {
// Looks up a running process by name (its command name, or the base name of
// its first argument). 0 and *pid set when found, -1 otherwise. Only
// processes that share the caller's IPC namespace count: a process that
// cannot see the caller's named locks is not its partner.
int get_pid_by_name(const char* name, int* pid);
// The same look-up over the processes whose ids are in (after, upTo] only:
// those made since a look-up that had seen the ids up to `after` (the last
// id given out, as /proc/loadavg tells it). Cheap when few processes were
// made; a wider range is the whole look-up.
int get_pid_by_name_made_after(const char* name, long after, long upTo, int* pid);
}
