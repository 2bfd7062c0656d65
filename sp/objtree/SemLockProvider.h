#pragma once
// Lock provider on System V semaphore sets (keys 5610000 + 10000 * k).
// Each featured unit of the tree (and the root) owns a group of four
// semaphores; a unit without a group of its own is locked through the
// group of its nearest ancestor that has one. Every operation carries undo,
// so the kernel releases the locks of a process that ends.

#include <sys/types.h>

#include <map>
#include <mutex>
#include <vector>

#include "objtree/ComponentLockProvider.h"
#include "objtree/Semaphore.h"

namespace sp::sysobj {

class SemLockProvider : public ComponentLockProvider {
public:
    static constexpr int KEY = 5610000;
    static constexpr int KEY_OFFSET = 10000;
    static constexpr int LOCK_COUNT = 500;
    enum access_t { S0 = 0, S1 = 1, S2 = 2, S3 = 3 };

    SemLockProvider();
    ~SemLockProvider() override;

    void initialize() override;
    void readLock(Component* c) override;
    void readUnlock(Component* c) override;
    void writeLock(Component* c) override;
    void writeUnlock(Component* c) override;
    // Maps the featured units (and the root) to locks; takes effect at the
    // next lock operation that finds none in progress in this process.
    void configure() override;

    void startLock();
    void endUnlock();
    // The component's own lock first, then the ancestor locks, nearest first.
    void getLockIdList(Component* c, std::vector<int>& ids);
    static int getSemNum(int lock, access_t access) { return 4 * lock + access; }
    bool operate(int lock, access_t access, short op);

    // Lock index of a component in the current table, -1 when none.
    int currentLockOf(int componentId);

private:
    struct Step {
        int lock;
        access_t access;
        short op;
    };
    // Runs the steps in order; when one fails, the steps already done are
    // reversed and SysobjException is thrown.
    void run(const std::vector<Step>& steps, const char* function);

    SemaphoreList semaphores_;
    int lockCount_;
    std::map<int, int> tables_[2];
    int current_;
    bool switchPending_;
    std::mutex tableMutex_;
    std::mutex progressMutex_;
    std::vector<pid_t> inProgress_;
};

} // namespace sp::sysobj
