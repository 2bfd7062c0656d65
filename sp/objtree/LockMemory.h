#pragma once
// Memory of the unit locks: one System V shared memory segment (key
// 0x540000) that all processes of the tree share, or a process-local buffer
// when the tree is not shared.

#include <stdint.h>

#include <vector>

namespace sp::sysobj {

class SharedMemory {
public:
    explicit SharedMemory(int key);
    SharedMemory(int key, unsigned size);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Attaches the existing segment of the key: 0, or -1 when there is none
    // or it cannot be attached.
    int attach();
    // The address of a segment of exactly `size` bytes, created when needed;
    // null when a segment of another size is still in use or creation fails.
    void* allocate(unsigned size);
    void* data();
    unsigned size();
    // Detaches; removes the segment when no process is attached any more.
    void free();

    int key() const { return key_; }
    int id() const { return id_; }
    // True when the attached segment was created by this object: the
    // system hands a new segment over filled with zeros.
    bool created() const { return created_; }
    // True when another process is attached to the segment too (or its
    // status cannot be read).
    bool othersAttached() const;

private:
    int key_;
    int id_;
    void* data_;
    unsigned size_;
    bool created_ = false;
};

class LockMemory {
public:
    static constexpr int SHM_KEY = 0x540000;

    explicit LockMemory(bool shared);
    ~LockMemory();
    LockMemory(const LockMemory&) = delete;
    LockMemory& operator=(const LockMemory&) = delete;

    // Shared: the segment of key 0x540000 when it has exactly `size` bytes,
    // else it is freed and allocated afresh (null when that is refused).
    // Not shared: the process-local buffer, zero-filled to `size` bytes.
    void* get(unsigned size);
    bool shared() const { return shared_; }
    // True when the last get() returned memory made just then (all zero).
    bool fresh() const { return fresh_; }
    // True when another process uses the memory too (a process-local
    // buffer never).
    bool othersAttached() const;

private:
    bool shared_;
    bool fresh_ = false;
};

} // namespace sp::sysobj
