#pragma once
// Reader/writer lock on System V semaphores (set 5600000, two semaphores
// per lock: R starting at 100, W starting at 0). Every operation carries
// undo, so a process that ends while holding the lock releases it.

#include "objtree/LockObject.h"
#include "objtree/Semaphore.h"

namespace sp::sysobj {

class SemRWLock : public LockObject {
public:
    static constexpr int KEY = 5600000;
    enum access_t { R = 0, W = 1 };

    explicit SemRWLock(int index);
    ~SemRWLock() override;

    // Class-wide: creates (or attaches) the semaphores of n locks.
    static void initialize(unsigned n);

    int readLock() override;
    int readUnlock() override;
    int writeLock() override;
    int writeUnlock() override;
    // One operation with undo on semaphore 2 * index + access.
    bool operate(access_t access, short op);

    static Semaphore sem;

private:
    int index_;
};

} // namespace sp::sysobj
