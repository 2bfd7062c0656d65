#include "modelsysobj/VolatileDB.h"

#include "objtree/SysobjException.h"
#include "objtree/TreeTrace.h"
#include "platform/SharedName.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {
std::atomic<uint32_t> g_createSize{VolatileDB::DEFAULT_SIZE};
constexpr uint32_t BUCKETS = 16384;
constexpr uint32_t MIN_CLASS = 6;  // 64-byte blocks
// Header, hash table and room for one smallest block.
constexpr uint32_t MIN_SIZE = ((sizeof(VdbHeader) + 63u) & ~63u) + BUCKETS * sizeof(uint32_t) + (1u << MIN_CLASS);

// Stores that a holder's death may interrupt are made in program order:
// every earlier store is in memory before this one.
inline void publish(uint32_t* where, uint32_t value)
{
    __atomic_store_n(where, value, __ATOMIC_RELEASE);
}

uint32_t classFor(uint64_t bytes)
{
    uint32_t c = MIN_CLASS;
    while (c < 31 && (uint64_t(1) << c) < bytes)
        ++c;
    return c;
}

// Closes a descriptor and drops its flock on every path.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;

private:
    int fd_;
};
} // namespace

class VolatileDB::Hold {
public:
    explicit Hold(VolatileDB& db) : db_(db) { db_.takeLock(); }
    ~Hold() { pthread_mutex_unlock(&db_.header_->mutex); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    VolatileDB& db_;
};

void VolatileDB::setCreateSize(uint32_t bytes)
{
    g_createSize = bytes;
}

std::string VolatileDB::shmName(const std::string& name)
{
    std::string n = "/sp_vdb." + name;
    for (size_t i = 1; i < n.size(); ++i)
        if (n[i] == '/')
            n[i] = '_';
    return n;
}

void VolatileDB::unlinkStore(const std::string& name)
{
    shm_unlink(shmName(name).c_str());
}

VolatileDB::VolatileDB() = default;

VolatileDB::~VolatileDB()
{
    if (base_)
        munmap(base_, mapSize_);
}

void VolatileDB::initialize(const std::string& name)
{
    name_ = name;
    const std::string n = shmName(name);
    // Another user's object under the name (it could hold the set-up lock
    // for ever, or read and write the store) is removed and made again.
    std::string note;
    const int fd = sp::platform::shmOpenOwn(n, nullptr, &note);
    if (!note.empty()) {
        sp::sysobj::trace::errorText(0x7f0004, note);
        fprintf(stderr, "VolatileDB: %s\n", note.c_str());
    }
    if (fd < 0)
        SYSOBJ_THROW("VolatileDB", "shared store open failed: " + (note.empty() ? storePath() + ": " + strerror(errno) : note));
    FdGuard guard(fd);
    // Creation and first set-up under an flock, which the kernel drops if
    // the creator dies; a half set-up store (no magic) is set up again.
    if (flock(fd, LOCK_EX) != 0)
        SYSOBJ_THROW("VolatileDB", "shared store lock failed");
    struct stat st;
    if (fstat(fd, &st) != 0)
        SYSOBJ_THROW("VolatileDB", "shared store open failed: " + storePath());
    // Of a size this layout can address.
    if (st.st_size > 0x7fffffff)
        damaged("size " + std::to_string(st.st_size) + " too large");
    uint32_t size = static_cast<uint32_t>(st.st_size);
    if (size == 0) {
        size = g_createSize.load();
        if (ftruncate(fd, size) != 0)
            SYSOBJ_THROW("VolatileDB", "shared store open failed: " + storePath());
    }
    if (size < MIN_SIZE)
        damaged("size " + std::to_string(size) + " too small");
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED)
        SYSOBJ_THROW("VolatileDB", "shared store map failed: " + storePath());
    base_ = static_cast<uint8_t*>(m);
    mapSize_ = size;
    header_ = reinterpret_cast<VdbHeader*>(base_);
    const uint32_t magic = __atomic_load_n(&header_->magic, __ATOMIC_ACQUIRE);
    const std::string fault = magic == MAGIC ? headerFault() : (magic != 0 ? "no store header" : "");
    if (!fault.empty()) {
        munmap(base_, mapSize_);
        base_ = nullptr;
        header_ = nullptr;
        mapSize_ = 0;
        damaged(fault);
    }
    if (magic != MAGIC) {
        // No magic yet: a new store, or one whose creator died while setting
        // it up; either way it holds nothing.
        memset(header_, 0, sizeof(VdbHeader));
        header_->version = 1;
        header_->size = size;
        header_->bucketCount = BUCKETS;
        header_->bucketsOffset = (sizeof(VdbHeader) + 63u) & ~63u;
        memset(base_ + header_->bucketsOffset, 0, BUCKETS * sizeof(uint32_t));
        header_->heapStart = header_->bucketsOffset + BUCKETS * sizeof(uint32_t);
        header_->heapTop = header_->heapStart;
        pthread_mutexattr_t a;
        pthread_mutexattr_init(&a);
        pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&header_->mutex, &a);
        pthread_mutexattr_destroy(&a);
        __atomic_store_n(&header_->magic, MAGIC, __ATOMIC_RELEASE);
    }
    flock(fd, LOCK_UN);
}

void VolatileDB::takeLock()
{
    if (!header_)
        SYSOBJ_THROW("VolatileDB", "not initialized");
    const int rc = pthread_mutex_lock(&header_->mutex);
    if (rc == EOWNERDEAD) {
        // The holder died. Every change leaves the table consistent and
        // every value whole (see the header); only the blocks its change
        // had in hand are taken back.
        sp::sysobj::trace::error(0x7f0001, header_->pendingNew, header_->pendingOld);
        pthread_mutex_consistent(&header_->mutex);
        try {
            recoverPending();
        } catch (...) {
            pthread_mutex_unlock(&header_->mutex);
            throw;
        }
        return;
    }
    if (rc != 0)
        SYSOBJ_THROW_ERRNO("VolatileDB", rc);
}

void VolatileDB::lock()
{
    takeLock();
}

void VolatileDB::unlock()
{
    if (header_)
        pthread_mutex_unlock(&header_->mutex);
}

uint32_t* VolatileDB::bucket(int key, int sub) const
{
    uint32_t h = static_cast<uint32_t>(key) * 2654435761u ^ static_cast<uint32_t>(sub) * 40503u;
    h ^= h >> 15;
    uint32_t* buckets = reinterpret_cast<uint32_t*>(base_ + header_->bucketsOffset);
    return &buckets[h & (header_->bucketCount - 1)];
}

std::string VolatileDB::storePath() const
{
    return "/dev/shm" + shmName(name_);
}

void VolatileDB::damaged(const std::string& what) const
{
    sp::sysobj::trace::errorText(0x7f0002, storePath());
    SYSOBJ_THROW("VolatileDB", "shared store damaged: " + storePath() + ": " + what);
}

std::string VolatileDB::headerFault() const
{
    const VdbHeader& h = *header_;
    const uint32_t buckets = (sizeof(VdbHeader) + 63u) & ~63u;
    const uint32_t heap = buckets + BUCKETS * sizeof(uint32_t);
    if (h.size != mapSize_)
        return "header size " + std::to_string(h.size) + " is not the store's size " + std::to_string(mapSize_);
    if (h.bucketCount != BUCKETS || h.bucketsOffset != buckets || h.heapStart != heap)
        return "header layout";
    if (h.heapTop < h.heapStart || h.heapTop > mapSize_)
        return "heap top " + std::to_string(h.heapTop) + " outside the store";
    for (uint32_t f : h.freeHeads)
        if (f != 0 && (f < h.heapStart || uint64_t(f) + sizeof(VdbRecord) > mapSize_))
            return "free list outside the store";
    return std::string();
}

VdbRecord* VolatileDB::checkedRecord(uint32_t off) const
{
    // Every block lies in the heap, is as large as its class says, and
    // holds no more bytes than the block: anything else is damage, never
    // read past the store's end.
    if (off < header_->heapStart || uint64_t(off) + sizeof(VdbRecord) > mapSize_)
        damaged("record offset " + std::to_string(off) + " outside the heap");
    VdbRecord* r = rec(off);
    if (r->sizeClass < MIN_CLASS || r->sizeClass > 31 || uint64_t(off) + (uint64_t(1) << r->sizeClass) > mapSize_ ||
        uint64_t(r->length) + sizeof(VdbRecord) > (uint64_t(1) << r->sizeClass))
        damaged("record at offset " + std::to_string(off) + " runs past its block or the store");
    return r;
}

uint32_t* VolatileDB::findLink(int key, int sub) const
{
    uint32_t* link = bucket(key, sub);
    uint32_t guard = 0;
    while (*link != 0) {
        if (++guard > (1u << 24))
            damaged("endless record chain");
        VdbRecord* r = checkedRecord(*link);
        if (r->key == key && r->sub == sub)
            return link;
        link = &r->next;
    }
    return nullptr;
}

uint32_t VolatileDB::allocate(uint32_t dataBytes)
{
    const uint32_t cls = classFor(uint64_t(dataBytes) + sizeof(VdbRecord));
    uint32_t off = header_->freeHeads[cls];
    if (off != 0) {
        if (off < header_->heapStart || uint64_t(off) + (uint64_t(1) << cls) > mapSize_)
            damaged("free block at offset " + std::to_string(off) + " outside the store");
        // Named as in hand before it leaves its free list.
        publish(&header_->pendingNew, off);
        publish(&header_->freeHeads[cls], rec(off)->next);
    } else {
        const uint64_t top = uint64_t(header_->heapTop) + (uint64_t(1) << cls);
        if (top > mapSize_)
            SYSOBJ_THROW("VolatileDB", "shared store full");
        off = header_->heapTop;
        rec(off)->sizeClass = cls;
        publish(&header_->pendingNew, off);
        publish(&header_->heapTop, static_cast<uint32_t>(top));
    }
    VdbRecord* r = rec(off);
    r->next = 0;
    r->sizeClass = cls;
    r->length = 0;
    return off;
}

void VolatileDB::release(uint32_t off)
{
    VdbRecord* r = rec(off);
    r->next = header_->freeHeads[r->sizeClass];
    publish(&header_->freeHeads[r->sizeClass], off);
}

bool VolatileDB::isLinked(uint32_t off) const
{
    const VdbRecord* r = rec(off);
    const uint32_t* link = findLink(r->key, r->sub);
    return link && *link == off;
}

bool VolatileDB::isFree(uint32_t off) const
{
    const uint32_t limit = (mapSize_ - header_->heapStart) >> MIN_CLASS;
    uint32_t n = 0;
    for (uint32_t f = header_->freeHeads[rec(off)->sizeClass]; f != 0; f = rec(f)->next) {
        if (f == off)
            return true;
        if (f < header_->heapStart || uint64_t(f) + sizeof(VdbRecord) > mapSize_ || ++n > limit)
            damaged("free list of class " + std::to_string(rec(off)->sizeClass) + " damaged");
    }
    return false;
}

void VolatileDB::recoverPending()
{
    // Each block the dead holder had in hand is in one of three states:
    // linked as a record's value (its write got that far), on a free list
    // (taken or given back), or neither, which is a block nobody can reach
    // any more. Blocks past the heap top were never handed out.
    for (uint32_t* pending : {&header_->pendingNew, &header_->pendingOld}) {
        const uint32_t off = *pending;
        if (off == 0 || off >= header_->heapTop)
            continue;
        const VdbRecord* r = checkedRecord(off);
        (void)r;
        if (!isLinked(off) && !isFree(off))
            release(off);
    }
    publish(&header_->pendingOld, 0);
    publish(&header_->pendingNew, 0);
    // The count may have missed the dead holder's last insert or removal.
    uint32_t count = 0;
    const uint32_t* buckets = reinterpret_cast<const uint32_t*>(base_ + header_->bucketsOffset);
    for (uint32_t b = 0; b < header_->bucketCount; ++b)
        for (uint32_t off = buckets[b]; off != 0; off = checkedRecord(off)->next)
            if (++count > (1u << 24))
                damaged("endless record chain");
    header_->recordCount = count;
}

int VolatileDB::readMethod(int key, int sub, long offset, void* buf, unsigned len)
{
    if (offset < 0)
        SYSOBJ_THROW("VolatileDB", "Invalid param.");
    Hold h(*this);
    uint32_t* link = findLink(key, sub);
    if (!link)
        return 0;
    const VdbRecord* r = rec(*link);
    if (static_cast<uint64_t>(offset) >= r->length)
        return 0;
    const uint32_t n = std::min<uint32_t>(len, r->length - static_cast<uint32_t>(offset));
    memcpy(buf, reinterpret_cast<const uint8_t*>(r + 1) + offset, n);
    return static_cast<int>(n);
}

int VolatileDB::writeMethod(int key, int sub, long offset, const void* buf, unsigned len)
{
    if (offset < 0 || static_cast<uint64_t>(offset) + len > 0x7fffffffu)
        SYSOBJ_THROW("VolatileDB", "Invalid param.");
    Hold h(*this);
    uint32_t* link = findLink(key, sub);
    VdbRecord* old = link ? rec(*link) : nullptr;
    const uint32_t oldLen = old ? old->length : 0;
    const uint32_t end = static_cast<uint32_t>(offset) + len;
    const uint32_t newLen = std::max(oldLen, end);
    // Never in place, even when the value fits its block: a holder killed
    // mid-copy would leave it part old, part new. A fresh block is filled
    // completely before one store links it in place of the old one.
    const uint32_t off = allocate(newLen);
    VdbRecord* r = rec(off);
    r->key = key;
    r->sub = sub;
    uint8_t* data = reinterpret_cast<uint8_t*>(r + 1);
    if (old)
        memcpy(data, old + 1, oldLen);
    if (static_cast<uint32_t>(offset) > oldLen)
        memset(data + oldLen, 0, static_cast<uint32_t>(offset) - oldLen);
    memcpy(data + offset, buf, len);
    r->length = newLen;
    if (old) {
        const uint32_t oldOff = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(old) - base_);
        r->next = old->next;
        publish(&header_->pendingOld, oldOff);
        publish(link, off);
        release(oldOff);
    } else {
        uint32_t* head = bucket(key, sub);
        r->next = *head;
        publish(head, off);
        ++header_->recordCount;
    }
    publish(&header_->pendingOld, 0);
    publish(&header_->pendingNew, 0);
    return static_cast<int>(len);
}

void VolatileDB::clearMethod(int key, int sub)
{
    Hold h(*this);
    uint32_t* link = findLink(key, sub);
    if (!link)
        return;
    const uint32_t off = *link;
    publish(&header_->pendingOld, off);
    publish(link, rec(off)->next);
    release(off);
    publish(&header_->pendingOld, 0);
    if (header_->recordCount > 0)
        --header_->recordCount;
}

uint32_t VolatileDB::recordCount() const
{
    return header_ ? header_->recordCount : 0;
}

uint32_t VolatileDB::heapUsed() const
{
    return header_ ? header_->heapTop - header_->heapStart : 0;
}
