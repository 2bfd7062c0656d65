#pragma once
// Per-thread nesting counter: lets one thread take a lock again without
// blocking on itself. Counts are kept per kernel thread id (gettid).

#include <pthread.h>

#include <utility>
#include <vector>

namespace sp::sysobj {

class Counter {
public:
    Counter();
    virtual ~Counter();
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;

    int up();      // the calling thread's new count
    int down();    // the new count; 0 and no change when the thread has none
    int count();   // 0 when the thread has none
    void clear();  // the calling thread's count becomes 0
    void clearAll();

    // The calling thread's kernel thread id.
    static int currentThreadId();

private:
    // The entry of `tid`, or where it would go (the entries stay sorted by
    // thread id).
    std::vector<std::pair<int, int>>::iterator slot(int tid);

    pthread_mutex_t mutex_;
    // Thread id -> count (never 0: a thread back at zero has no entry),
    // sorted by thread id. A flat table: the outermost lock of a thread
    // adds its entry and the last unlock removes it, on every tree query;
    // kept storage makes that no allocation.
    std::vector<std::pair<int, int>> counts_;
};

} // namespace sp::sysobj
