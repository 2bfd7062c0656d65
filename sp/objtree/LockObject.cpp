#include "objtree/LockObject.h"

#include "objtree/Counter.h"
#include "objtree/TreeTrace.h"
#include "objtree/SysobjException.h"

#include <errno.h>
#include <unistd.h>

namespace sp::sysobj {

namespace {
timespec g_timeout = {0, 0};

void traceFailure(unsigned long id, int err)
{
    trace::error(id, err, 0);
}
} // namespace

void LockObject::setTimeoutValue(const timespec* value)
{
    if (value)
        g_timeout = *value;
}

void LockObject::setupTimeoutValue(timespec* out)
{
    if (out && (g_timeout.tv_sec != 0 || g_timeout.tv_nsec != 0))
        *out = g_timeout;
}

// --- PthreadRWLock -----------------------------------------------------------

unsigned PthreadRWLock::getSize()
{
    return sizeof(pthread_rwlock_t);
}

int PthreadRWLock::setupInitialValues(void* p)
{
    pthread_rwlockattr_t attr;
    int rc = pthread_rwlockattr_init(&attr);
    if (rc != 0)
        return rc;
    rc = pthread_rwlockattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (rc == 0)
        rc = pthread_rwlock_init(static_cast<pthread_rwlock_t*>(p), &attr);
    pthread_rwlockattr_destroy(&attr);
    return rc;
}

int PthreadRWLock::readLock()
{
    const int rc = pthread_rwlock_rdlock(rwlock_);
    if (rc != 0) {
        traceFailure(0x40301, rc);
        SYSOBJ_THROW_ERRNO("PthreadRWLock", rc);
    }
    return 0;
}

int PthreadRWLock::readUnlock()
{
    const int rc = pthread_rwlock_unlock(rwlock_);
    if (rc != 0)
        traceFailure(0x40302, rc);
    return rc;
}

int PthreadRWLock::writeLock()
{
    const int rc = pthread_rwlock_wrlock(rwlock_);
    if (rc != 0) {
        traceFailure(0x40303, rc);
        SYSOBJ_THROW_ERRNO("PthreadRWLock", rc);
    }
    return 0;
}

int PthreadRWLock::writeUnlock()
{
    const int rc = pthread_rwlock_unlock(rwlock_);
    if (rc != 0)
        traceFailure(0x40304, rc);
    return rc;
}

int PthreadRWLock::timedReadLock()
{
    timespec deadline = {0, 0};
    setupTimeoutValue(&deadline);
    const int rc = pthread_rwlock_timedrdlock(rwlock_, &deadline);
    if (rc != 0) {
        traceFailure(0x40305, rc);
        SYSOBJ_THROW_ERRNO("PthreadRWLock", rc);
    }
    return 0;
}

int PthreadRWLock::timedWriteLock()
{
    timespec deadline = {0, 0};
    setupTimeoutValue(&deadline);
    const int rc = pthread_rwlock_timedwrlock(rwlock_, &deadline);
    if (rc != 0) {
        traceFailure(0x40306, rc);
        SYSOBJ_THROW_ERRNO("PthreadRWLock", rc);
    }
    return 0;
}

// --- RecursiveLockAdapter ----------------------------------------------------

RecursiveLockAdapter::RecursiveLockAdapter(LockObject* target) : target_(target)
{
    pthread_mutex_init(&mapMutex_, nullptr);
}

RecursiveLockAdapter::~RecursiveLockAdapter()
{
    pthread_mutex_destroy(&mapMutex_);
}

int RecursiveLockAdapter::bump(std::map<int, int>& depths, int tid, int delta)
{
    pthread_mutex_lock(&mapMutex_);
    int& d = depths[tid];
    d += delta;
    const int n = d;
    if (n == 0)
        depths.erase(tid);
    pthread_mutex_unlock(&mapMutex_);
    return n;
}

int RecursiveLockAdapter::readLock()
{
    const int tid = Counter::currentThreadId();
    if (bump(readDepth_, tid, +1) == 1) {
        try {
            target_->readLock();
        } catch (const SysobjException&) {
            bump(readDepth_, tid, -1);
            throw;
        }
    }
    return 0;
}

int RecursiveLockAdapter::readUnlock()
{
    const int tid = Counter::currentThreadId();
    if (bump(readDepth_, tid, -1) == 0) {
        try {
            target_->readUnlock();
        } catch (const SysobjException&) {
            // The target still holds the lock: keep counting it as held.
            bump(readDepth_, tid, +1);
        }
    }
    return 0;
}

int RecursiveLockAdapter::writeLock()
{
    const int tid = Counter::currentThreadId();
    if (bump(writeDepth_, tid, +1) == 1) {
        try {
            target_->writeLock();
        } catch (const SysobjException&) {
            bump(writeDepth_, tid, -1);
            throw;
        }
        // Read locks taken inside the write lock stay off the target.
        bump(readDepth_, tid, +1);
    }
    return 0;
}

int RecursiveLockAdapter::writeUnlock()
{
    const int tid = Counter::currentThreadId();
    if (bump(writeDepth_, tid, -1) == 0) {
        try {
            target_->writeUnlock();
        } catch (const SysobjException&) {
            bump(writeDepth_, tid, +1);
            return 0;
        }
        bump(readDepth_, tid, -1);
    }
    return 0;
}

} // namespace sp::sysobj
