#pragma once
// Signal handling of the command-line tools and the recovery of the named
// semaphores that a dying tool still holds.
//
// Everything reachable from a signal handler here is async-signal-safe:
// output through write(2), numbers formatted by hand, trace records built
// in place and appended with one write(2) to a descriptor opened at
// start-up, the backtrace written with backtrace_symbols_fd, and the
// process ended with _exit. prepareSignalRecovery() does at start-up what
// must not happen inside a handler (resolving paths, opening the trace
// file, loading the unwinder).

#include <stddef.h>
#include <stdint.h>

namespace sp::ccmd_hce {

// Record of the semaphore record file "/var/nvrdisk/current/semaphore.info"
// as this reader uses it (the writer is the semaphore library).
struct SemInfoRecord {
    uint32_t inUse;    // non-zero while a process holds the semaphore
    uint8_t rsv1[8];
    int32_t pid;       // holder
    uint8_t rsv2[4];
    char name[60];     // semaphore name, NUL-terminated
};
static_assert(sizeof(SemInfoRecord) == 80, "semaphore record is 80 bytes");
static_assert(offsetof(SemInfoRecord, inUse) == 0, "in-use flag at 0");
static_assert(offsetof(SemInfoRecord, pid) == 12, "holder at 12");
static_assert(offsetof(SemInfoRecord, name) == 20, "name at 20");

constexpr const char* SEM_INFO_FILE = "/var/nvrdisk/current/semaphore.info";
constexpr unsigned SEM_INFO_RECORDS = 128;
constexpr unsigned SEM_INFO_BYTES = SEM_INFO_RECORDS * sizeof(SemInfoRecord); // 10240

// Resolves the record file's path, opens the trace file for the handlers
// and loads the unwinder. Call once, first thing in main.
void prepareSignalRecovery();

// SIGINT/SIGQUIT during start-up: print and go on.
extern "C" void hapcmdIgnoreHandler(int sig);
// Fatal signals (and SIGINT/SIGQUIT once the frame is built): print, trace,
// release this process's semaphores, print the backtrace, _exit(1).
extern "C" void hapcmdFatalHandler(int sig);

// Installs a handler; 0 on success, -1 on failure (as signal() reports).
int installHandler(int sig, void (*handler)(int), bool restart);

// Releases every semaphore that the record file shows held by this
// process. The file is created owner-only when missing; a missing folder
// means nothing was recorded. A failure to open the file otherwise, to open
// a named semaphore or to close its handle ends the process with code 1
// (after flushing stdio when not called from a signal handler). From a
// signal handler the semaphores are released by name with system calls
// only (zqlib_sem_unlock_name): no handle is made, nothing is allocated. Names that are not a plain POSIX
// semaphore name ("/" and 1 to 58 visible characters without '/') are
// skipped with an error record: the file is shared and must not steer us.
void semAutoUnlock(bool fromSignal);

// True when a record's name is a plain semaphore name (see above).
bool validSemName(const char* name, size_t size);

// Async-signal-safe trace record (region 25, module 242) with four words.
void safeTrace(unsigned level, unsigned long id, uint32_t a, uint32_t b, uint32_t c, uint32_t d);

} // namespace sp::ccmd_hce
