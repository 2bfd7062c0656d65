#include "objtree/Counter.h"

#include "sptrace/sptrace.h"

namespace sp::sysobj {

namespace {
class Hold {
public:
    explicit Hold(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~Hold() { pthread_mutex_unlock(&m_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    pthread_mutex_t& m_;
};
} // namespace

int Counter::currentThreadId()
{
    return sp_trace_tid();
}

Counter::Counter()
{
    pthread_mutex_init(&mutex_, nullptr);
}

Counter::~Counter()
{
    pthread_mutex_destroy(&mutex_);
}

int Counter::up()
{
    const int tid = currentThreadId();
    Hold h(mutex_);
    return ++counts_[tid];
}

int Counter::down()
{
    const int tid = currentThreadId();
    Hold h(mutex_);
    auto it = counts_.find(tid);
    if (it == counts_.end())
        return 0;
    const int n = --it->second;
    if (n == 0)
        counts_.erase(it);
    return n;
}

int Counter::count()
{
    const int tid = currentThreadId();
    Hold h(mutex_);
    return counts_[tid];
}

void Counter::clear()
{
    const int tid = currentThreadId();
    Hold h(mutex_);
    counts_[tid] = 0;
}

void Counter::clearAll()
{
    Hold h(mutex_);
    counts_.clear();
}

} // namespace sp::sysobj
