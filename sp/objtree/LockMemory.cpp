#include "objtree/LockMemory.h"

#include <errno.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <mutex>
#include <string>

#include "objtree/TreeTrace.h"
#include "platform/SysvObject.h"

namespace sp::sysobj {

namespace {

// The stores that every LockMemory of the process shares.
std::mutex& storeMutex()
{
    static std::mutex m;
    return m;
}
SharedMemory& sharedStore()
{
    static SharedMemory shm(LockMemory::SHM_KEY);
    return shm;
}
std::vector<unsigned char>& localStore()
{
    static std::vector<unsigned char> buf;
    return buf;
}
// LockMemory objects of the process that use each store: the store is let
// go only by the last of them, so that no provider keeps a dangling area.
int sharedUsers = 0;
int localUsers = 0;

} // namespace

SharedMemory::SharedMemory(int key) : key_(key), id_(-1), data_(nullptr), size_(0) {}

SharedMemory::SharedMemory(int key, unsigned size) : SharedMemory(key)
{
    allocate(size);
}

SharedMemory::~SharedMemory()
{
    free();
}

int SharedMemory::attach()
{
    // A segment that another user made first under the key (who could then
    // write into every lock) is removed; allocate() makes the system's own.
    std::string note;
    int id = sp::platform::sysvOpenOwn(sp::platform::SysvKind::SharedMemory, key_, 0, 0600, false, nullptr, &note);
    if (!note.empty()) {
        trace::error(0x40101, EACCES, key_);
        trace::errorText(0x40101, note);
    }
    if (id < 0)
        return -1;
    void* p = ::shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) {
        trace::error(0x40103, errno, 0);
        // A segment that cannot be attached is left alone: other processes
        // may still use it, and removing it would let a second lock area
        // appear beside the first.
        return -1;
    }
    struct shmid_ds ds{};
    if (::shmctl(id, IPC_STAT, &ds) < 0) {
        trace::error(0x40101, errno, 0);
        if (::shmdt(p) < 0)
            trace::error(0x40102, errno, 0);
        return -1;
    }
    if (data_ && data_ != p)
        ::shmdt(data_);
    id_ = id;
    data_ = p;
    created_ = false;
    size_ = static_cast<unsigned>(ds.shm_segsz);
    trace::words(SP_TRACE_LEVEL_DEBUG, 0x40100, trace::pid(), trace::tid(), id_,
                 static_cast<int>(reinterpret_cast<uintptr_t>(data_)));
    return 0;
}

void* SharedMemory::allocate(unsigned size)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (size_ == 0 || !data_)
            attach();
        if (data_ && size_ == size)
            return data_;
        if (data_) {
            free();
            if (id_ >= 0)
                return nullptr;  // others still use a segment of another size
        }
        int id = ::shmget(key_, size, IPC_CREAT | IPC_EXCL | 0600);
        if (id < 0) {
            if (errno == EEXIST)
                continue;  // another process created it just now: attach that one
            trace::error(0x40107, errno, 0);
            return nullptr;
        }
        void* p = ::shmat(id, nullptr, 0);
        if (p == reinterpret_cast<void*>(-1)) {
            trace::error(0x40106, errno, 0);
            ::shmctl(id, IPC_RMID, nullptr);
            return nullptr;
        }
        id_ = id;
        data_ = p;
        size_ = size;
        created_ = true;
        trace::info(0x40105, id_, static_cast<int>(size_));
        return data_;
    }
    return nullptr;
}

bool SharedMemory::othersAttached() const
{
    if (id_ < 0 || !data_)
        return false;
    struct shmid_ds ds{};
    if (::shmctl(id_, IPC_STAT, &ds) < 0)
        return true;
    return ds.shm_nattch > 1;
}

void* SharedMemory::data()
{
    if (!data_)
        attach();
    return data_;
}

unsigned SharedMemory::size()
{
    if (size_ == 0)
        attach();
    return size_;
}

void SharedMemory::free()
{
    if (data_) {
        if (::shmdt(data_) < 0)
            trace::error(0x40108, errno, 0);
        data_ = nullptr;
        size_ = 0;
    }
    if (id_ >= 0) {
        struct shmid_ds ds{};
        if (::shmctl(id_, IPC_STAT, &ds) == 0) {
            if (ds.shm_nattch == 0) {
                if (::shmctl(id_, IPC_RMID, nullptr) == 0) {
                    trace::debug(0x40109, id_, 0);
                    id_ = -1;
                } else {
                    trace::error(0x4010a, errno, 0);
                }
            }
        } else {
            id_ = -1;  // already gone
        }
    }
}

LockMemory::LockMemory(bool shared) : shared_(shared)
{
    std::lock_guard<std::mutex> g(storeMutex());
    ++(shared_ ? sharedUsers : localUsers);
}

LockMemory::~LockMemory()
{
    std::lock_guard<std::mutex> g(storeMutex());
    if (shared_) {
        if (--sharedUsers == 0)
            sharedStore().free();
    } else {
        if (--localUsers == 0)
            std::vector<unsigned char>().swap(localStore());
    }
}

bool LockMemory::othersAttached() const
{
    if (!shared_)
        return false;
    std::lock_guard<std::mutex> g(storeMutex());
    return sharedStore().othersAttached();
}

void* LockMemory::get(unsigned size)
{
    std::lock_guard<std::mutex> g(storeMutex());
    fresh_ = false;
    if (shared_) {
        SharedMemory& shm = sharedStore();
        if (shm.size() == size && shm.data())
            return shm.data();
        if (sharedUsers > 1 && shm.data())
            return nullptr;  // another provider of this process uses it
        shm.free();
        void* p = shm.allocate(size);
        fresh_ = p != nullptr && shm.created();
        return p;
    }
    std::vector<unsigned char>& buf = localStore();
    if (buf.size() != size) {
        if (localUsers > 1 && !buf.empty())
            return nullptr;
        buf.assign(size, 0);
        fresh_ = true;
    }
    return buf.data();
}

} // namespace sp::sysobj
