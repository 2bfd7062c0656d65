#pragma once
// One reader/writer lock of the component tree, and two implementations:
// PthreadRWLock (a lock object placed in memory that processes may share)
// and RecursiveLockAdapter (makes any LockObject re-entrant per thread).
// The semaphore lock (SemRWLock) is another implementation.

#include <pthread.h>
#include <time.h>

#include <map>

namespace sp::sysobj {

class LockObject {
public:
    virtual ~LockObject() = default;
    virtual int readLock() = 0;
    virtual int readUnlock() = 0;
    virtual int writeLock() = 0;
    virtual int writeUnlock() = 0;

    // Class-wide time-out of the timed locks, {0, 0} at start.
    static void setTimeoutValue(const timespec* value);
    // Copies the time-out into `out` unless it is {0, 0}.
    static void setupTimeoutValue(timespec* out);
};

class PthreadRWLock : public LockObject {
public:
    PthreadRWLock() = default;
    explicit PthreadRWLock(void* lock) : rwlock_(static_cast<pthread_rwlock_t*>(lock)) {}
    ~PthreadRWLock() override = default;

    int readLock() override;   // 0; throws SysobjException on failure
    int readUnlock() override; // 0 or the error number
    int writeLock() override;
    int writeUnlock() override;
    virtual pthread_rwlock_t* rwlock() { return rwlock_; }
    // Wait at most until the class-wide time-out, which is an absolute
    // CLOCK_REALTIME point; with none set the call fails at once unless the
    // lock is free.
    virtual int timedReadLock();
    virtual int timedWriteLock();

    // Bytes one lock object needs (32 on the target).
    static unsigned getSize();
    // Initialises a process-shared lock object at `p`; 0 or the error number.
    static int setupInitialValues(void* p);

private:
    pthread_rwlock_t* rwlock_ = nullptr;
};

class RecursiveLockAdapter : public LockObject {
public:
    explicit RecursiveLockAdapter(LockObject* target = nullptr);
    ~RecursiveLockAdapter() override;

    void setLockObject(LockObject* target) { target_ = target; }
    LockObject* getLockObject() const { return target_; }

    int readLock() override;
    int readUnlock() override;
    int writeLock() override;
    int writeUnlock() override;

private:
    int bump(std::map<int, int>& depths, int tid, int delta);

    LockObject* target_;               // not owned
    std::map<int, int> readDepth_;     // kernel thread id -> depth
    std::map<int, int> writeDepth_;
    pthread_mutex_t mapMutex_;         // guards the two maps only
};

#if defined(__arm__)
static_assert(sizeof(pthread_rwlock_t) == 32, "target rwlock size");
#endif

} // namespace sp::sysobj
