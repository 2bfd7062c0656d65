#include "objtree/SemRWLock.h"

#include <sys/sem.h>

#include <vector>

#include "objtree/SysobjException.h"
#include "objtree/TreeTrace.h"

namespace sp::sysobj {

Semaphore SemRWLock::sem;

SemRWLock::SemRWLock(int index) : index_(index) {}

SemRWLock::~SemRWLock() = default;

void SemRWLock::initialize(unsigned n)
{
    const int per = Semaphore::getInfo().semmsl;
    if (per < 0 || unsigned(per) < 2 * n) {
        trace::error(0x40600, static_cast<int>(2 * n), per);
        throwSysobj("SemRWLock", "initialize", __LINE__, "lack of semaphore.");
    }
    std::vector<unsigned short> values(2 * n);
    for (unsigned i = 0; i < n; ++i) {
        values[2 * i] = 100;
        values[2 * i + 1] = 0;
    }
    sem.initialize(KEY, values.data(), 2 * n);
}

bool SemRWLock::operate(access_t access, short op)
{
    return sem.operate(2 * index_ + access, op, SEM_UNDO);
}

int SemRWLock::readLock()
{
    // Wait for no writer and take one reader share in one call, so that a
    // writer cannot slip in between the two steps.
    Semaphore::Buffer b;
    b.add(2 * index_ + W, 0, SEM_UNDO);
    b.add(2 * index_ + R, -1, SEM_UNDO);
    if (!sem.operate(b))
        throwSysobj("SemRWLock", "readLock", __LINE__, "semop failed.");
    return 0;
}

int SemRWLock::readUnlock()
{
    if (!operate(R, 1))
        throwSysobj("SemRWLock", "readUnlock", __LINE__, "semop failed.");
    return 0;
}

int SemRWLock::writeLock()
{
    // Announce the writer (new readers wait), then wait for every reader
    // share, then withdraw the announcement. A failed step undoes the
    // steps before it, so the set stays balanced.
    if (!operate(W, 1))
        throwSysobj("SemRWLock", "writeLock", __LINE__, "semop failed.");
    if (!operate(R, -100)) {
        operate(W, -1);
        throwSysobj("SemRWLock", "writeLock", __LINE__, "semop failed.");
    }
    if (!operate(W, -1)) {
        operate(R, 100);
        throwSysobj("SemRWLock", "writeLock", __LINE__, "semop failed.");
    }
    return 0;
}

int SemRWLock::writeUnlock()
{
    if (!operate(R, 100))
        throwSysobj("SemRWLock", "writeUnlock", __LINE__, "semop failed.");
    return 0;
}

} // namespace sp::sysobj
