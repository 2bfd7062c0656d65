#pragma once
// The model's in-memory store, shared by every process of the service
// processor: records (key, sub key) of bytes in one POSIX shared-memory
// object per resource name ("/sp_vdb.<name>"). lock()/unlock() take the
// store's mutex: re-entrant within a thread, exclusive between threads and
// processes, and taken over when its holder dies (robust mutex). Every read,
// write and clear also takes it itself.
//
// Layout of the shared object: header (below), a hash table of record
// offsets, then a heap of power-of-two blocks. Records are changed so that
// a holder that dies at any point leaves a consistent table and every value
// whole: each write fills a fresh block (a copy of the old value with the
// change) before a single store links it in place of the old one, and a
// block is unlinked before it is freed. The blocks a write or clear has in
// hand are named in the header while it runs, so the next holder after a
// death returns them to the free lists instead of leaking them.

#include "objtree/Resource.h"

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

struct VdbHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t size;         // bytes of the whole object
    uint32_t bucketCount;  // power of two
    uint32_t bucketsOffset;
    uint32_t heapStart;
    uint32_t heapTop;      // next unused byte of the heap
    uint32_t recordCount;
    uint32_t freeHeads[32];  // free blocks by size class (block = 1 << class bytes)
    pthread_mutex_t mutex;   // robust, recursive, process-shared
    // Blocks held by the change in progress (0: none): the block being
    // filled, and the block being unlinked or freed.
    uint32_t pendingNew;
    uint32_t pendingOld;
};
static_assert(offsetof(VdbHeader, freeHeads) == 32, "volatile store header");
static_assert(offsetof(VdbHeader, mutex) == 160, "volatile store header");
static_assert(offsetof(VdbHeader, pendingNew) == 160 + sizeof(pthread_mutex_t), "volatile store header");
#if defined(__arm__)
static_assert(sizeof(pthread_mutex_t) == 24 && sizeof(VdbHeader) == 192, "volatile store header on the target");
#endif

struct VdbRecord {
    uint32_t next;      // offset of the next record of the bucket (free list: next free block)
    int32_t key;
    int32_t sub;
    uint32_t sizeClass;
    uint32_t length;    // bytes stored
    uint32_t reserved;
};
static_assert(sizeof(VdbRecord) == 24, "volatile store record");

class VolatileDB : public sp::sysobj::Resource {
public:
    static constexpr uint32_t MAGIC = 0x31424456u;  // "VDB1"
    static constexpr uint32_t DEFAULT_SIZE = 64u * 1024u * 1024u;

    VolatileDB();
    ~VolatileDB() override;

    int readMethod(int key, int sub, long offset, void* buf, unsigned len) override;
    int writeMethod(int key, int sub, long offset, const void* buf, unsigned len) override;
    void clearMethod(int key, int sub) override;
    std::string toString() override { return "VolatileDB"; }
    void lock() override;
    void unlock() override;
    // Opens (or creates) the shared object of the resource name.
    void initialize(const std::string& name) override;

    // Bytes of a new shared object (pages are only used when written).
    static void setCreateSize(uint32_t bytes);
    static std::string shmName(const std::string& name);
    // Removes the shared object of a resource name.
    static void unlinkStore(const std::string& name);

    uint32_t recordCount() const;
    uint32_t heapUsed() const;

private:
    class Hold;
    VdbRecord* rec(uint32_t off) const { return reinterpret_cast<VdbRecord*>(base_ + off); }
    uint32_t* bucket(int key, int sub) const;
    uint32_t* findLink(int key, int sub) const;  // link that points at the record, or null
    // The record at an offset after checking that it lies whole in its
    // block and the store; throws "shared store damaged" otherwise.
    VdbRecord* checkedRecord(uint32_t off) const;
    // Why the header of a store with the magic does not hold ("" when it does).
    std::string headerFault() const;
    [[noreturn]] void damaged(const std::string& what) const;
    std::string storePath() const;
    uint32_t allocate(uint32_t dataBytes);
    void release(uint32_t off);
    // After a holder's death: frees the blocks its change had in hand
    // that are neither linked nor free, and counts the records again.
    void recoverPending();
    bool isLinked(uint32_t off) const;
    bool isFree(uint32_t off) const;
    void takeLock();

    uint8_t* base_ = nullptr;
    size_t mapSize_ = 0;
    VdbHeader* header_ = nullptr;
    std::string name_;
};
