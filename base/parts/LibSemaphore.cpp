#include "parts/LibSemaphore.h"

#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/SysvObject.h"

namespace sp::dev::parts {

namespace {
// The caller defines this union for semctl (see semctl(2)).
union SemArg {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};
} // namespace

LibSemaphore::LibSemaphore(key_t key, int nsems, int index)
    : key_(key), nsems_(nsems < 1 ? 1 : nsems), index_(index < 0 ? 0 : index)
{
    if (index_ >= nsems_)
        index_ = nsems_ - 1;
}

LibSemaphore::~LibSemaphore()
{
    // Holds still out are given back here; a failure cannot be reported
    // from a destructor, and SEM_UNDO settles it at process exit anyway.
    while (held_.load() > 0) {
        if (unlock() != 0)
            break;
    }
}

int LibSemaphore::create()
{
    // A set that another user made first under the key is removed and made
    // again: its maker could hold the lock for ever.
    bool made = false;
    std::string note;
    const int id = sp::platform::sysvOpenOwn(sp::platform::SysvKind::Semaphore, key_, static_cast<size_t>(nsems_),
                                             0600, true, &made, &note);
    if (!note.empty())
        std::fprintf(stderr, "parts library: %s\n", note.c_str());
    if (id < 0)
        return -1;
    if (!made) {
        id_ = id;
        return 0;
    }
    std::vector<unsigned short> values(static_cast<size_t>(nsems_), 1);
    SemArg arg;
    arg.array = values.data();
    if (semctl(id, 0, SETALL, arg) != 0) {
        int e = errno;
        semctl(id, 0, IPC_RMID);
        errno = e;
        return -1;
    }
    id_ = id;
    return 0;
}

int LibSemaphore::get()
{
    int id = semget(key_, 0, 0);
    if (id < 0)
        return -1;
    id_ = id;
    return 0;
}

int LibSemaphore::op(short delta, short flags)
{
    if (id_ < 0) {
        errno = EINVAL;
        return -1;
    }
    struct sembuf sb;
    sb.sem_num = static_cast<unsigned short>(index_);
    sb.sem_op = delta;
    sb.sem_flg = static_cast<short>(SEM_UNDO | flags);
    for (;;) {
        if (semop(id_, &sb, 1) == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

int LibSemaphore::lock()
{
    if (op(-1, 0) != 0)
        return -1;
    held_.fetch_add(1);
    return 0;
}

int LibSemaphore::tryLock()
{
    if (op(-1, IPC_NOWAIT) != 0)
        return -1;
    held_.fetch_add(1);
    return 0;
}

int LibSemaphore::unlock()
{
    int h = held_.load();
    do {
        if (h <= 0) {
            errno = EPERM;
            return -1;
        }
    } while (!held_.compare_exchange_weak(h, h - 1));
    if (op(1, 0) != 0) {
        held_.fetch_add(1);
        return -1;
    }
    return 0;
}

int LibSemaphore::remove()
{
    if (id_ < 0) {
        errno = EINVAL;
        return -1;
    }
    if (semctl(id_, 0, IPC_RMID) != 0)
        return -1;
    id_ = -1;
    held_.store(0);
    return 0;
}

int LibSemaphore::getValue() const
{
    if (id_ < 0)
        return -1;
    return semctl(id_, index_, GETVAL);
}

} // namespace sp::dev::parts
