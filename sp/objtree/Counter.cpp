#include "objtree/Counter.h"

#include "sptrace/sptrace.h"

#include <algorithm>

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
    counts_.reserve(16);
}

Counter::~Counter()
{
    pthread_mutex_destroy(&mutex_);
}

std::vector<std::pair<int, int>>::iterator Counter::slot(int tid)
{
    return std::lower_bound(counts_.begin(), counts_.end(), tid,
                            [](const std::pair<int, int>& e, int t) { return e.first < t; });
}

int Counter::up()
{
    const int tid = currentThreadId();
    Hold h(mutex_);
    auto it = slot(tid);
    if (it == counts_.end() || it->first != tid)
        it = counts_.insert(it, {tid, 0});
    return ++it->second;
}

int Counter::down()
{
    const int tid = currentThreadId();
    Hold h(mutex_);
    auto it = slot(tid);
    if (it == counts_.end() || it->first != tid)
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
    auto it = slot(tid);
    return it == counts_.end() || it->first != tid ? 0 : it->second;
}

void Counter::clear()
{
    const int tid = currentThreadId();
    Hold h(mutex_);
    auto it = slot(tid);
    if (it != counts_.end() && it->first == tid)
        counts_.erase(it);
}

void Counter::clearAll()
{
    Hold h(mutex_);
    counts_.clear();
}

} // namespace sp::sysobj
