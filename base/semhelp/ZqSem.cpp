#include "semhelp/ZqSem.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

struct zqlib_sem {
    int id;
    std::string name;
};

namespace {

union semun_arg {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

// FNV-1a, folded to 24 bits.
key_t keyOf(const char* name)
{
    uint32_t h = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        h ^= *p;
        h *= 16777619u;
    }
    h = (h >> 24) ^ (h & 0xFFFFFFu);
    return static_cast<key_t>(0x5A000000u | h);
}

int existing(const char* name)
{
    return name ? semget(keyOf(name), 1, 0) : -1;
}

// System calls only: also used from signal handlers.
int unlockId(int id)
{
    int v = semctl(id, 0, GETVAL);
    if (v < 0) {
        return -1;
    }
    if (v > 0) {
        // Not taken: a release without a lock would let two holders in.
        errno = EPERM;
        return -2;
    }
    struct sembuf op{0, 1, SEM_UNDO};
    for (;;) {
        if (semop(id, &op, 1) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

} // namespace

extern "C" {

key_t zqlib_sem_key(const char* name)
{
    return name ? keyOf(name) : static_cast<key_t>(-1);
}

zqlib_sem_t* zqlib_sem_open(const char* name)
{
    if (name == nullptr || *name == '\0') {
        errno = EINVAL;
        return nullptr;
    }
    key_t key = keyOf(name);
    // Nearly always the semaphore exists already: one call finds it.
    int id = semget(key, 1, 0);
    if (id < 0) {
        id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
        if (id >= 0) {
            // The creator makes it free; a locker that came between creation
            // and this waits on the value 0 until now.
            semun_arg a{};
            a.val = 1;
            if (semctl(id, 0, SETVAL, a) != 0) {
                return nullptr;
            }
        } else if (errno == EEXIST) {
            id = semget(key, 1, 0);
            if (id < 0) {
                return nullptr;
            }
        } else {
            return nullptr;
        }
    }
    auto* s = new (std::nothrow) zqlib_sem{id, name};
    if (s == nullptr) {
        errno = ENOMEM;
    }
    return s;
}

int zqlib_sem_lock(zqlib_sem_t* sem, const char*)
{
    if (sem == nullptr) {
        errno = EINVAL;
        return -1;
    }
    struct sembuf op{0, -1, SEM_UNDO};
    for (;;) {
        if (semop(sem->id, &op, 1) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

int zqlib_sem_unlock(zqlib_sem_t* sem, const char*)
{
    if (sem == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return unlockId(sem->id);
}

int zqlib_sem_unlock_name(const char* name)
{
    if (name == nullptr || *name == '\0') {
        errno = EINVAL;
        return -1;
    }
    int id = existing(name);
    return id < 0 ? -1 : unlockId(id);
}

int zqlib_sem_close(zqlib_sem_t* sem)
{
    if (sem == nullptr) {
        return -1;
    }
    delete sem;
    return 0;
}

zqlib_sem_t* _zqlib_sem_open(const char* name, int)
{
    return zqlib_sem_open(name);
}

int _zqlib_sem_lock(zqlib_sem_t* sem, const char* name, int)
{
    return zqlib_sem_lock(sem, name) == 0 ? 0 : -1;
}

int _zqlib_sem_unlock(zqlib_sem_t* sem, const char* name, int)
{
    return zqlib_sem_unlock(sem, name) == 0 ? 0 : -1;
}

int _zqlib_sem_close(zqlib_sem_t* sem, int)
{
    return zqlib_sem_close(sem);
}

void zqlib_procdown_abort(void)
{
    fprintf(stderr, "zqlib_procdown_abort: process %d ends\n", static_cast<int>(getpid()));
    fflush(nullptr);
    abort();
}

int zqlib_sem_is_locked(const char* name)
{
    int id = existing(name);
    if (id < 0) {
        return -1;
    }
    int v = semctl(id, 0, GETVAL);
    return v < 0 ? -1 : (v == 0 ? 1 : 0);
}

int zqlib_sem_last_pid(const char* name)
{
    int id = existing(name);
    return id < 0 ? -1 : semctl(id, 0, GETPID);
}

int zqlib_sem_remove(const char* name)
{
    int id = existing(name);
    return id < 0 ? -1 : semctl(id, 0, IPC_RMID);
}

} // extern "C"
