// The log semaphores: System V sets whose semaphores are locks (1 = free).
// Every set is owner-only (0600): every service processor process runs as
// the same user, and no other user may take or release a log lock.

#include "log/eventlog/SplogFile.h"
#include "log/eventlog/SplogTrace.h"

#include <errno.h>
#include <sys/ipc.h>
#include <sys/sem.h>

namespace {

sp::splog::SplogTrace& tr()
{
    return sp::splog::SplogTrace::getSplogTrace();
}

// Does one operation on one semaphore and returns 0 or the errno value. SEM_UNDO makes the kernel
// take the change back when the process ends, so a killed holder does not leave the lock taken.
// Lock and unlock both need it, so that their undo amounts cancel out.
int semopRetry(int semid, unsigned short num, short op, short flags, unsigned long retryCode)
{
    struct sembuf b;
    b.sem_num = num;
    b.sem_op = op;
    b.sem_flg = static_cast<short>(flags | SEM_UNDO);
    for (;;) {
        if (semop(semid, &b, 1) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
        // A signal only interrupted the wait, so the same operation is tried again.
        tr().info(retryCode, semid, num, 0, 0);
    }
}

} // namespace

// Makes a new set with every lock free. An existing set under the key is removed first, which
// makes processes waiting on it fail, so this belongs before the locks are in use.
int splog_semaphore_create(int key, int* semid, int nsems)
{
    tr().debug2(0x1000000, key, nsems, 0, 0);
    if (!semid) {
        tr().error(0x1000001, key, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    int id = semget(key, nsems, IPC_CREAT | IPC_EXCL | 0600);
    if (id < 0) {
        if (errno != EEXIST) {
            tr().error(0x1000002, key, errno, 0, 0);
            return SPLOG_ERR_SYSTEM;
        }
        // A size of 0 opens the old set whatever its number of semaphores.
        const int old = semget(key, 0, 0);
        if (old < 0) {
            tr().error(0x1000003, key, errno, 0, 0);
            return SPLOG_ERR_SYSTEM;
        }
        if (splog_semaphore_remove(old) != 0) {
            tr().error(0x1000004, key, old, 0, 0);
            return SPLOG_ERR_SYSTEM;
        }
        // Still exclusive: if another process makes the set in between, this fails instead of
        // resetting its locks.
        id = semget(key, nsems, IPC_CREAT | IPC_EXCL | 0600);
        if (id < 0) {
            tr().error(0x1000005, key, errno, 0, 0);
            return SPLOG_ERR_SYSTEM;
        }
    }
    // A new semaphore is not yet a free lock; it must be set to 1 first. The id is handed out only
    // after all are set.
    for (int i = 0; i < nsems; ++i) {
        if (semctl(id, i, SETVAL, 1) != 0) {
            tr().error(0x1000006, key, i, errno, 0);
            return SPLOG_ERR_SYSTEM;
        }
    }
    *semid = id;
    tr().debug2(0x1000008, key, nsems, 0, 0);
    return SPLOG_OK;
}

// Only opens an existing set and never creates one.
int splog_semaphore_get(int key, int* semid)
{
    tr().debug2(0x1010000, key, 0, 0, 0);
    if (!semid) {
        tr().error(0x1010001, key, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    const int id = semget(key, 0, 0);
    if (id < 0) {
        tr().error(0x1010002, key, errno, 0, 0);
        tr().debug2(0x1010004, key, SPLOG_ERR_SYSTEM, 0, 0);
        return SPLOG_ERR_SYSTEM;
    }
    *semid = id;
    tr().debug2(0x1010003, key, id, 0, 0);
    tr().debug2(0x1010004, key, 0, 0, 0);
    return SPLOG_OK;
}

int splog_semaphore_lock(int semid, short flags, unsigned short num)
{
    tr().debug2(0x1020000, semid, flags, num, 0);
    if (semid == -1) {
        tr().error(0x1020001, semid, num, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    const int err = semopRetry(semid, num, -1, flags, 0x1020002);
    // Happens only when flags hold IPC_NOWAIT and the lock is taken; without that flag the call
    // waits.
    if (err == EAGAIN) {
        tr().info(0x1020003, semid, num, 0, 0);
        return SPLOG_ERR_BUSY;
    }
    if (err != 0) {
        tr().error(0x1020004, semid, num, err, 0);
        return SPLOG_ERR_SYSTEM;
    }
    tr().debug2(0x1020005, semid, num, 0, 0);
    tr().debug2(0x1020006, semid, num, 0, 0);
    return SPLOG_OK;
}

// Call only after a successful lock: the count is not checked, and an extra unlock would raise it
// to 2 and admit two holders.
int splog_semaphore_unlock(int semid, unsigned short num)
{
    tr().debug2(0x1030000, semid, num, 0, 0);
    if (semid == -1) {
        tr().error(0x1030001, semid, num, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    const int err = semopRetry(semid, num, 1, 0, 0x1030002);
    if (err != 0) {
        tr().error(0x1030003, semid, num, err, 0);
        return SPLOG_ERR_SYSTEM;
    }
    tr().debug2(0x1030004, semid, num, 0, 0);
    tr().debug2(0x1030005, semid, num, 0, 0);
    return SPLOG_OK;
}

// Removes the whole set at once, for every process that uses it.
int splog_semaphore_remove(int semid)
{
    tr().debug2(0x1040000, semid, 0, 0, 0);
    if (semid == -1) {
        tr().error(0x1040001, semid, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    if (semctl(semid, 0, IPC_RMID) != 0) {
        tr().error(0x1040002, semid, errno, 0, 0);
        return SPLOG_ERR_SYSTEM;
    }
    tr().debug2(0x1040003, semid, 0, 0, 0);
    tr().debug2(0x1040004, semid, 0, 0, 0);
    return SPLOG_OK;
}
