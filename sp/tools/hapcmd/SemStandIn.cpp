// Named semaphores with their record file, as the base software provides
// them, for builds that do not have them yet: POSIX named semaphores, and
// one 80-byte record per held semaphore in
// "/var/nvrdisk/current/semaphore.info" (in-use flag, holder, name), so
// that a dying holder's semaphores can be found and released.
//
// The record file is created owner-only and changed under an exclusive
// flock. zqlib_sem_unlock uses only system calls and sem_post, so the
// fatal-signal path can call it.

#include "tools/hapcmd/SemFunctions.h"
#include "tools/hapcmd/SignalRecovery.h"

#include "platform/RootPath.h"

#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using sp::ccmd_hce::SEM_INFO_BYTES;
using sp::ccmd_hce::SEM_INFO_RECORDS;
using sp::ccmd_hce::SemInfoRecord;

namespace {

char g_path[4096];

const char* recordPath()
{
    if (g_path[0] == '\0') {
        std::string p = sp::platform::rootPath(sp::ccmd_hce::SEM_INFO_FILE);
        std::string dir = p.substr(0, p.rfind('/'));
        sp::platform::makeDirs(dir, 0700);
        if (p.size() < sizeof g_path)
            std::memcpy(g_path, p.c_str(), p.size() + 1);
    }
    return g_path;
}

// Sets (take) or clears (!take) this process's record of `name`.
int updateRecord(const char* name, bool take)
{
    int fd = ::open(recordPath(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    int result = -1;
    const pid_t self = getpid();
    int freeSlot = -1;
    for (unsigned i = 0; i < SEM_INFO_RECORDS; ++i) {
        SemInfoRecord r;
        std::memset(&r, 0, sizeof r);
        ssize_t got = pread(fd, &r, sizeof r, static_cast<off_t>(i * sizeof r));
        if (got < 0)
            break;
        bool used = got == static_cast<ssize_t>(sizeof r) && r.inUse != 0;
        if (used && r.pid == self && strncmp(r.name, name, sizeof r.name) == 0) {
            if (!take) {
                std::memset(&r, 0, sizeof r);
                result = pwrite(fd, &r, sizeof r, static_cast<off_t>(i * sizeof r)) == sizeof r ? 0 : -1;
            } else {
                result = 0;
            }
            freeSlot = -2;
            break;
        }
        if (!used && freeSlot == -1)
            freeSlot = static_cast<int>(i);
    }
    if (take && freeSlot >= 0) {
        SemInfoRecord r;
        std::memset(&r, 0, sizeof r);
        r.inUse = 1;
        r.pid = self;
        strncpy(r.name, name, sizeof r.name - 1);
        result = pwrite(fd, &r, sizeof r, static_cast<off_t>(freeSlot * sizeof r)) == sizeof r ? 0 : -1;
    } else if (!take && freeSlot != -2) {
        result = 0; // nothing recorded: nothing to clear
    }
    flock(fd, LOCK_UN);
    ::close(fd);
    return result;
}

} // namespace

extern "C" {

void* zqlib_sem_open(const char* name)
{
    if (!name || !sp::ccmd_hce::validSemName(name, strnlen(name, 59) + 1))
        return nullptr;
    sem_t* s = sem_open(name, O_CREAT, 0600, 1);
    return s == SEM_FAILED ? nullptr : s;
}

int zqlib_sem_lock(void* handle, const char* name)
{
    if (!handle)
        return -1;
    while (sem_wait(static_cast<sem_t*>(handle)) != 0) {
        if (errno != EINTR)
            return -1;
    }
    if (updateRecord(name, true) != 0) {
        sem_post(static_cast<sem_t*>(handle));
        return -1;
    }
    return 0;
}

int zqlib_sem_unlock(void* handle, const char* name)
{
    if (!handle)
        return -1;
    updateRecord(name, false);
    return sem_post(static_cast<sem_t*>(handle)) == 0 ? 0 : -1;
}

int zqlib_sem_close(void* handle)
{
    if (!handle)
        return -1;
    return sem_close(static_cast<sem_t*>(handle)) == 0 ? 0 : -1;
}

void zqlib_procdown_abort(void)
{
    sp::ccmd_hce::semAutoUnlock(false);
    fflush(stdout);
    fflush(stderr);
    _exit(1);
}

} // extern "C"
