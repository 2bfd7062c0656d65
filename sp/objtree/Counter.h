#pragma once
// Per-thread nesting counter: lets one thread take a lock again without
// blocking on itself. Counts are kept per kernel thread id (gettid).

#include <pthread.h>

#include <map>

namespace sp::sysobj {

class Counter {
public:
    Counter();
    virtual ~Counter();
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;

    int up();      // the calling thread's new count
    int down();    // the new count; 0 and no change when the thread has none
    int count();   // creates an entry of 0 when there is none
    void clear();  // the calling thread's count becomes 0
    void clearAll();

    // The calling thread's kernel thread id.
    static int currentThreadId();

private:
    pthread_mutex_t mutex_;
    std::map<int, int> counts_;
};

} // namespace sp::sysobj
