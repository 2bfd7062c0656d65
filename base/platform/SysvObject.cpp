/*
 * Looks up, checks, removes and makes semaphore sets, shared memory segments and message queues
 * under fixed keys. sysvOpenOwn finds the object of a key, has sysvCheckOwn compare its owner,
 * creator and mode with this process, then returns the id or removes the object and makes a new
 * one. The small helpers switch on the kind, so this logic is written once for the three families
 * of calls. Failures travel through errno, which the loop reads to tell a race with another
 * process from a refusal.
 */
#include "platform/SysvObject.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace sp::platform {

namespace {

// The fourth argument of semctl, which on Linux the calling program has to define itself.
union SemArg {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

const char* kindName(SysvKind kind)
{
    switch (kind) {
    case SysvKind::Semaphore:
        return "semaphore";
    case SysvKind::SharedMemory:
        return "shared memory segment";
    case SysvKind::MessageQueue:
        return "message queue";
    }
    return "object";
}

// Copies out only the ipc_perm, the part the three kinds have in common and all that the ownership
// check needs.
int stat(SysvKind kind, int id, struct ipc_perm& perm)
{
    switch (kind) {
    case SysvKind::Semaphore: {
        struct semid_ds ds {};
        SemArg a;
        a.buf = &ds;
        if (::semctl(id, 0, IPC_STAT, a) != 0)
            return -1;
        perm = ds.sem_perm;
        return 0;
    }
    case SysvKind::SharedMemory: {
        struct shmid_ds ds {};
        if (::shmctl(id, IPC_STAT, &ds) != 0)
            return -1;
        perm = ds.shm_perm;
        return 0;
    }
    case SysvKind::MessageQueue: {
        struct msqid_ds ds {};
        if (::msgctl(id, IPC_STAT, &ds) != 0)
            return -1;
        perm = ds.msg_perm;
        return 0;
    }
    }
    errno = EINVAL;
    return -1;
}

// size counts semaphores for a set and bytes for a segment; a queue has none, so it is ignored
// there.
int get(SysvKind kind, key_t key, size_t size, int flags)
{
    switch (kind) {
    case SysvKind::Semaphore:
        return ::semget(key, static_cast<int>(size), flags);
    case SysvKind::SharedMemory:
        return ::shmget(key, size, flags);
    case SysvKind::MessageQueue:
        return ::msgget(key, flags);
    }
    errno = EINVAL;
    return -1;
}

int remove(SysvKind kind, int id)
{
    switch (kind) {
    case SysvKind::Semaphore:
        return ::semctl(id, 0, IPC_RMID);
    case SysvKind::SharedMemory:
        return ::shmctl(id, IPC_RMID, nullptr);
    case SysvKind::MessageQueue:
        return ::msgctl(id, IPC_RMID, nullptr);
    }
    errno = EINVAL;
    return -1;
}

std::string keyText(SysvKind kind, key_t key)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "System V %s key 0x%08x", kindName(kind), static_cast<unsigned>(key));
    return buf;
}

} // namespace

int sysvCheckOwn(SysvKind kind, int id, key_t key, unsigned shared, std::string* why)
{
    struct ipc_perm perm {};
    if (stat(kind, id, perm) != 0) {
        // IPC_STAT needs read permission, so EACCES proves that an object exists. It counts as
        // foreign (1), not as a failure, and sysvOpenOwn goes on to try its removal.
        if (errno != EACCES)
            return -1;
        // Not even readable to this user: another user's.
        if (why)
            *why = keyText(kind, key) + " is not this user's (no access)";
        return 1;
    }
    const uid_t me = ::geteuid();
    const unsigned mode = static_cast<unsigned>(perm.mode) & 0777u;
    // The creator is checked as well because it keeps the right to change and remove the object
    // after the owner has been changed. Mode 0660 with shared 060 leaves no bits and passes; with
    // shared 0 it leaves 060 and fails.
    if (perm.uid == me && perm.cuid == me && (mode & 077u & ~shared) == 0)
        return 0;
    if (why) {
        char buf[120];
        std::snprintf(buf, sizeof buf, " is not this user's (owner %u, creator %u, mode %04o)",
                      static_cast<unsigned>(perm.uid), static_cast<unsigned>(perm.cuid), mode);
        *why = keyText(kind, key) + buf;
    }
    return 1;
}

int sysvOpenOwn(SysvKind kind, key_t key, size_t size, unsigned mode, bool create, bool* made, std::string* note)
{
    if (made)
        *made = false;
    // Each round either uses what it finds, removes a stranger's object or
    // makes one; a few rounds cover other processes doing the same at once.
    for (int round = 0; round < 8; ++round) {
        int id = get(kind, key, 0, 0);
        if (id >= 0) {
            std::string why;
            const int own = sysvCheckOwn(kind, id, key, mode & 077u, &why);
            if (own == 0)
                return id;
            if (own < 0) {
                // The object vanished between lookup and check, so the next round looks again.
                if (errno == EINVAL || errno == EIDRM)
                    continue;
                return -1;
            }
            if (remove(kind, id) != 0 && errno != EINVAL && errno != EIDRM) {
                if (note)
                    *note = why + ": refused";
                errno = EACCES;
                return -1;
            }
            if (note)
                *note = why + ": removed and made again";
            if (!create) {
                // The stranger's object is gone, and without create this is the same result as an
                // empty key.
                errno = ENOENT;
                return -1;
            }
        } else if (errno == EACCES) {
            if (note)
                *note = keyText(kind, key) + " is not this user's (no access): refused";
            return -1;
        } else if (errno != ENOENT) {
            return -1;
        } else if (!create) {
            return -1;
        }
        // IPC_EXCL makes sure that an id returned here is a new object. If another process was
        // quicker, EEXIST starts another round, which checks that object like any other.
        id = get(kind, key, size, IPC_CREAT | IPC_EXCL | static_cast<int>(mode & 0777u));
        if (id >= 0) {
            if (made)
                *made = true;
            return id;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EAGAIN;
    return -1;
}

} // namespace sp::platform
