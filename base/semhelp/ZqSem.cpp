#include "semhelp/ZqSem.h"

#include <pthread.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/SysvObject.h"

// A handle: the semaphore's key and the id it was last found under.
struct zqlib_sem {
    key_t key;
    std::atomic<int> id;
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

// The ids this process has found, by key, so that a lock or release needs
// no lookup by key once the semaphore is known. A slot, once claimed by a
// key, keeps it for the life of the process; its id is -1 while unknown.
// Lock-free (the release by name runs in signal handlers). A stale id (the
// semaphore removed, maybe made again under another id) shows as EINVAL on
// the next operation, which forgets it and looks the key up again (within a
// namespace the kernel gives a removed set's id to another set only after
// its sequence count wraps, at least 65536 set creations later). A forked
// child starts with no ids: it may have moved to another IPC namespace,
// where the same number names another set.
constexpr unsigned CACHE_SLOTS = 128;
struct CacheSlot {
    std::atomic<int32_t> key{0};
    std::atomic<int32_t> id{-1};
};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the cache is read in signal handlers");
CacheSlot cache[CACHE_SLOTS];

// The slot of a key; with claim, an empty one is taken for it. Null when
// the key has none (or every slot is taken: the key is then looked up on
// every open, as without a cache).
CacheSlot* slotOf(key_t key, bool claim)
{
    const auto k = static_cast<int32_t>(key);
    const unsigned first = (static_cast<uint32_t>(k) * 2654435761u) >> 25; // 0..127
    for (unsigned i = 0; i < CACHE_SLOTS; ++i) {
        CacheSlot& s = cache[(first + i) % CACHE_SLOTS];
        int32_t held = s.key.load(std::memory_order_acquire);
        if (held == 0 && claim && s.key.compare_exchange_strong(held, k, std::memory_order_acq_rel))
            return &s;
        if (held == k)
            return &s;
        if (held == 0)
            return nullptr;
    }
    return nullptr;
}

int cachedId(key_t key)
{
    CacheSlot* s = slotOf(key, false);
    return s ? s->id.load(std::memory_order_acquire) : -1;
}

void remember(key_t key, int id)
{
    if (CacheSlot* s = slotOf(key, true))
        s->id.store(id, std::memory_order_release);
}

// Drops id as the key's id (unless another thread has already put a newer
// one there).
void forget(key_t key, int id)
{
    if (CacheSlot* s = slotOf(key, false)) {
        int32_t expected = id;
        s->id.compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
    }
}

void forgetAllInChild()
{
    for (CacheSlot& s : cache)
        s.id.store(-1, std::memory_order_relaxed);
}

[[maybe_unused]] const int forkHandler = pthread_atfork(nullptr, nullptr, forgetAllInChild);

// The id of the key's semaphore, made (free) when there is none; -1 with
// errno on failure. A semaphore that another user made first under the key
// (it could hold every channel lock for ever) is removed and made again.
int findOrMake(key_t key)
{
    bool made = false;
    std::string note;
    const int id = sp::platform::sysvOpenOwn(sp::platform::SysvKind::Semaphore, key, 1, 0600, true, &made, &note);
    if (!note.empty()) {
        const int err = errno;
        std::fprintf(stderr, "zqlib_sem: %s\n", note.c_str());
        errno = err;
    }
    if (id < 0)
        return -1;
    if (made) {
        // The creator makes it free; a locker that came between creation
        // and this waits on the value 0 until now.
        semun_arg a{};
        a.val = 1;
        if (semctl(id, 0, SETVAL, a) != 0)
            return -1;
    }
    remember(key, id);
    return id;
}

// The id of the key's existing semaphore (none made) when it is this
// user's own; -1 otherwise. System calls only.
int findExisting(key_t key)
{
    int id = semget(key, 1, 0);
    if (id >= 0 && sp::platform::sysvCheckOwn(sp::platform::SysvKind::Semaphore, id, key) != 0)
        return -1;
    if (id >= 0)
        remember(key, id);
    return id;
}

// Runs the operations on the semaphore whose id is in *id, retrying after
// signals. When the id is no longer valid (the semaphore was removed since
// the id was found), the key is looked up once more with find (an open
// makes it anew; a release by name does not) and the operations run on what
// it finds. A semaphore removed while the caller waits on it fails with
// EIDRM, as before. 0, or -1 with errno.
int operate(key_t key, std::atomic<int>& id, struct sembuf* ops, size_t n, int (*find)(key_t))
{
    bool lookedUp = false;
    for (;;) {
        const int current = id.load(std::memory_order_relaxed);
        if (semop(current, ops, n) == 0) {
            return 0;
        }
        const int err = errno;
        if (err == EINTR) {
            continue;
        }
        if (err == EINVAL || err == EIDRM) {
            forget(key, current);
        }
        if (err != EINVAL || lookedUp) {
            errno = err;
            return -1;
        }
        lookedUp = true;
        const int fresh = find(key);
        if (fresh < 0) {
            return -1;
        }
        id.store(fresh, std::memory_order_relaxed);
    }
}

// Releases a taken semaphore: -2 (EPERM) when it is not taken, since a
// release without a lock would let two holders in; -1 on failure. The test
// and the release are one operation. System calls only: also used from
// signal handlers.
int release(key_t key, std::atomic<int>& id, int (*find)(key_t))
{
    struct sembuf ops[2] = {{0, 0, IPC_NOWAIT}, {0, 1, SEM_UNDO}};
    if (operate(key, id, ops, 2, find) == 0) {
        return 0;
    }
    if (errno == EAGAIN) {
        errno = EPERM;
        return -2;
    }
    return -1;
}

// A fresh lookup (no cache), for the tools' and tests' queries.
int existing(const char* name)
{
    return name ? semget(keyOf(name), 1, 0) : -1;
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
    const key_t key = keyOf(name);
    int id = cachedId(key);
    if (id < 0) {
        id = findOrMake(key);
        if (id < 0) {
            return nullptr;
        }
    }
    auto* s = new (std::nothrow) zqlib_sem{key, {id}};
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
    return operate(sem->key, sem->id, &op, 1, findOrMake);
}

int zqlib_sem_unlock(zqlib_sem_t* sem, const char*)
{
    if (sem == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return release(sem->key, sem->id, findOrMake);
}

int zqlib_sem_unlock_name(const char* name)
{
    if (name == nullptr || *name == '\0') {
        errno = EINVAL;
        return -1;
    }
    const key_t key = keyOf(name);
    std::atomic<int> id{cachedId(key)};
    if (id.load(std::memory_order_relaxed) < 0) {
        id.store(findExisting(key), std::memory_order_relaxed);
        if (id.load(std::memory_order_relaxed) < 0) {
            return -1;
        }
    }
    return release(key, id, findExisting);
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
    if (id < 0 || semctl(id, 0, IPC_RMID) != 0) {
        return -1;
    }
    forget(keyOf(name), id);
    return 0;
}

} // extern "C"
