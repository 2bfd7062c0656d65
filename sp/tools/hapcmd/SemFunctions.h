#pragma once
// The semaphore functions of the base software that the tools and the
// process utilities call: named semaphores with their record file, the
// board-controller channel locks of the hardware access API, and the
// process abort. Declared here as the tools use them.

extern "C" {
// A handle to the named semaphore (created on first use), null on failure.
void* zqlib_sem_open(const char* name);
// Waits until the semaphore is taken; negative on failure.
int zqlib_sem_lock(void* handle, const char* name);
// Releases it; negative on failure.
int zqlib_sem_unlock(void* handle, const char* name);
// Closes the handle without releasing the semaphore; negative on failure.
int zqlib_sem_close(void* handle);
// Ends the process; does not return.
void zqlib_procdown_abort(void);

// HAP lock of one board-controller channel ("/hcelock_sbc_ch_v0x%02x");
// any failure ends the process.
void zqlib_sem_lock_(int channel, int regionOffset);
void zqlib_sem_unlock_(int channel, int regionOffset);
}
