#pragma once
// One System V semaphore set addressed by key, used as a counting lock that
// several processes share (the engine-wide exclusion of hardware procedures
// is one). Every lock and unlock is made with SEM_UNDO, so a process that
// dies while holding the semaphore gives it back through the kernel.
//
// The set outlives the processes: create() makes it (value 1 per
// semaphore), get() opens an existing one, remove() deletes it.
//
// One object may be shared by several threads of a process: lock() blocks
// each caller until it has the semaphore; the object counts the holds it
// gave out so that unlock() never raises the semaphore above what this
// object took, and the destructor gives back holds that are still out.

#include <sys/types.h>

#include <atomic>

namespace sp::dev::parts {

class LibSemaphore {
public:
    // key: the System V key; nsems: semaphores in the set; index: the
    // semaphore that lock()/unlock() work on.
    explicit LibSemaphore(key_t key, int nsems = 1, int index = 0);
    virtual ~LibSemaphore();
    LibSemaphore(const LibSemaphore&) = delete;
    LibSemaphore& operator=(const LibSemaphore&) = delete;

    // Creates the set with every semaphore at 1 (mode 0600, owner only). When a set of
    // that key exists already it is opened as it is (its values are not
    // reset). 0 when the set is usable, -1 with errno otherwise.
    int create();
    // Opens an existing set. 0, or -1 (errno ENOENT when there is none).
    int get();
    // Takes the semaphore (-1, SEM_UNDO), waiting as long as needed;
    // interrupted waits are resumed. 0, or -1 when the set is not open or
    // the operation fails (the set was removed, ...).
    int lock();
    // Takes the semaphore only when it is free at once. 0, or -1 (errno
    // EAGAIN when another holder has it).
    int tryLock();
    // Gives back one hold taken through this object (+1, SEM_UNDO). -1 when
    // this object holds nothing or the operation fails.
    int unlock();
    // Deletes the set. 0 or -1.
    int remove();

    int getId() const { return id_; }
    key_t getKey() const { return key_; }
    bool isValid() const { return id_ >= 0; }
    // Current value of the semaphore, or -1.
    int getValue() const;
    // Holds currently out through this object.
    int holds() const { return held_.load(); }

private:
    int op(short delta, short flags);

    key_t key_;
    int nsems_;
    int index_;
    int id_ = -1;
    std::atomic<int> held_{0};
};

} // namespace sp::dev::parts
