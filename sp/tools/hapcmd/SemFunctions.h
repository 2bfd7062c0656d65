#pragma once
// The semaphore functions the tools call: the named semaphores of the base
// software, and the HAP locks of the board-controller channels
// ("/hcelock_sbc_ch_v0x%02x") of the hardware access API library; any
// failure of the latter ends the process.

#include "semhelp/ZqSem.h"

extern "C" {
void zqlib_sem_lock_(int channel, int regionOffset);
void zqlib_sem_unlock_(int channel, int regionOffset);
}
