// HAP locks of the board-controller channels, as the hardware access API
// library provides them, for builds that do not carry that library.

#include "tools/hapcmd/SemFunctions.h"

#include <cstdio>

namespace {
void channelName(int channel, char (&name)[32])
{
    snprintf(name, sizeof name, "/hcelock_sbc_ch_v0x%02x", static_cast<unsigned>(channel) & 0xffu);
}
} // namespace

extern "C" {

void zqlib_sem_lock_(int channel, int)
{
    char name[32];
    channelName(channel, name);
    zqlib_sem_t* h = zqlib_sem_open(name);
    if (!h || zqlib_sem_lock(h, name) < 0 || zqlib_sem_close(h) < 0)
        zqlib_procdown_abort();
}

void zqlib_sem_unlock_(int channel, int)
{
    char name[32];
    channelName(channel, name);
    zqlib_sem_t* h = zqlib_sem_open(name);
    if (!h || zqlib_sem_unlock(h, name) < 0 || zqlib_sem_close(h) < 0)
        zqlib_procdown_abort();
}

} // extern "C"
