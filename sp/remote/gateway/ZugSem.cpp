// Gateway semaphores: one System V semaphore per guarded resource, keyed by
// ftok on the gateway key file, taken with undo so that a dead holder gives
// it back, and recorded per process so that a second take by the same
// process is refused instead of blocking for ever.

#include <errno.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "remote/gateway/ZugGateway.h"
#include "platform/RootPath.h"
#include "platform/SysvObject.h"
#include "remote/gateway/ZugInternal.h"

namespace {

union SemArg {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

} // namespace

extern "C" {

zug_heldsem G_zug_heldsem[32] = {
    {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0},
    {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0},
    {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}};

key_t get_ftokID(const char* path, int id)
{
    if (!path)
        return -200;
    const std::string rp = sp::platform::rootPath(path);
    struct stat st {};
    if (::lstat(rp.c_str(), &st) != 0) {
        // Only its inode matters; nobody but the owner may replace it.
        const size_t slash = rp.rfind('/');
        if (slash != std::string::npos && slash > 0)
            sp::platform::makeDirs(rp.substr(0, slash), 0755);
        int fd = ::open(rp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return -200;
        if (fd >= 0)
            ::close(fd);
    }
    return ftok(rp.c_str(), id & 0xFF);
}

int Get_Sem(key_t key)
{
    // Owner-only: another user can neither take nor hold the gateway's
    // locks; a set that another user made first under the key is removed
    // and made again.
    bool made = false;
    std::string note;
    const int id = sp::platform::sysvOpenOwn(sp::platform::SysvKind::Semaphore, key, 1, 0600, true, &made, &note);
    if (id >= 0 && made) {
        SemArg arg;
        arg.val = 1;
        if (semctl(id, 0, SETVAL, arg) != 0)
            return -200;
    }
    // Logged once the new semaphore is free: the log itself takes the
    // gateway's semaphores.
    if (!note.empty())
        sp::remote::zug::glog('E', "SCHLIB", "Get_Sem", note.c_str());
    return id >= 0 ? id : -200;
}

int Lock_Sem(int semid)
{
    struct sembuf op {};
    op.sem_num = 0;
    op.sem_op = -1;
    op.sem_flg = SEM_UNDO;
    while (semop(semid, &op, 1) != 0) {
        if (errno == EINTR)
            continue;
        return -200;
    }
    for (zug_heldsem& e : G_zug_heldsem) {
        if (e.semid == -1) {
            e.semid = semid;
            e.pid = static_cast<int32_t>(getpid());
            break;
        }
    }
    return 0;
}

int Unlock_Sem(int semid)
{
    for (zug_heldsem& e : G_zug_heldsem) {
        if (e.semid == semid) {
            e.semid = -1;
            e.pid = 0;
            break;
        }
    }
    struct sembuf op {};
    op.sem_num = 0;
    op.sem_op = 1;
    op.sem_flg = SEM_UNDO | IPC_NOWAIT;
    return semop(semid, &op, 1) == 0 ? 0 : -200;
}

int set_SemLock(int* semid, int id, const char* keyfile)
{
    if (!semid)
        return -200;
    key_t key = get_ftokID(keyfile, id);
    if (ZUG_BadKey(key))
        return -200;
    int s = Get_Sem(key);
    if (s < 0)
        return -200;
    *semid = s;
    for (const zug_heldsem& e : G_zug_heldsem) {
        if (e.semid == s) {
            if (e.pid == static_cast<int32_t>(getpid()))
                return -226;
            break;
        }
    }
    return Lock_Sem(s);
}

} // extern "C"
