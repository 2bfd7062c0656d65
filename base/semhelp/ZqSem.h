#pragma once
// Named semaphores of the base software, as the hardware control engine and
// the command-line tools use them for their channel locks
// ("/hcelock_sbc_ch_v0x%02x").
//
// zqlib_sem_open gives a handle to the semaphore of a name (made on first
// use, initially free); zqlib_sem_lock waits until it is taken,
// zqlib_sem_unlock gives it back. The semaphore, not the handle, carries
// the lock: zqlib_sem_close drops the handle and leaves the lock as it is,
// so the usual sequence is open, lock, close ... open, unlock, close.
//
// A holder that dies does not keep its semaphores: each name is a System V
// semaphore taken with SEM_UNDO, so the kernel gives back whatever a
// process still holds when it ends, however it ends (killed inside a HAP,
// crashed). The System V key is 0x5A000000 plus a 24-bit FNV-1a hash of the
// name; the names the system uses map to distinct keys (tested).
//
// Exclusion is per semaphore, between processes and between threads of one
// process alike (not re-entrant). Release may come from another thread of
// the holding process.
//
// Each process keeps the ids of the semaphores it has found (by key): the
// open of a known name makes no system call, and a lock or a release makes
// only its semaphore operation. A semaphore removed and made again (another
// process's clean-up, a fresh test set-up) is found again: an operation on
// an id that is no longer valid looks the name up once more (an open's
// lookup: made when absent) and goes on with what it finds. A forked child
// looks every name up afresh. A process that moves to another IPC namespace
// without a fork must do so before its first open.

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zqlib_sem zqlib_sem_t;

// Null (errno set) when the semaphore cannot be made or reached.
zqlib_sem_t* zqlib_sem_open(const char* name);
// 0 once taken; negative on failure (bad handle, the semaphore removed
// while the caller waits on it).
int zqlib_sem_lock(zqlib_sem_t* sem, const char* name);
// 0 once released; negative on failure, -2 (errno EPERM) when the
// semaphore is not taken (a release must pair with a lock; the test and the
// release are one operation).
int zqlib_sem_unlock(zqlib_sem_t* sem, const char* name);
// zqlib_sem_unlock by name, without a handle: -1 when no semaphore of the
// name exists. Makes system calls only (no allocation), so a signal
// handler may use it.
int zqlib_sem_unlock_name(const char* name);
// Frees the handle; the semaphore's state is unchanged. 0, or -1 for null.
int zqlib_sem_close(zqlib_sem_t* sem);
// Ends the process at once (after a failure of the semaphore functions that
// leaves no safe way on). Does not return.
void zqlib_procdown_abort(void);

// The same semaphores in the form the sensor utilities call them, with a
// trailing flag word that the base software reserves (pass 0): a handle or
// null; 0 once taken / released; the close frees the handle.
zqlib_sem_t* _zqlib_sem_open(const char* name, int flags);
int _zqlib_sem_lock(zqlib_sem_t* sem, const char* name, int flags);
int _zqlib_sem_unlock(zqlib_sem_t* sem, const char* name, int flags);
int _zqlib_sem_close(zqlib_sem_t* sem, int flags);

// Operations for tools and tests.
// The System V key of a name.
key_t zqlib_sem_key(const char* name);
// 1 when taken, 0 when free, -1 when the semaphore does not exist.
int zqlib_sem_is_locked(const char* name);
// Process id of the last process that took or released it (0 when never
// used, -1 when the semaphore does not exist).
int zqlib_sem_last_pid(const char* name);
// Removes the semaphore from the system (waiters fail). 0 or -1.
int zqlib_sem_remove(const char* name);

#ifdef __cplusplus
}
#endif
