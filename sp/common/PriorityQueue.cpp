#include "common/PriorityQueue.h"

#include <algorithm>

namespace sp::util::priq {

void PrioritizedQueue::insertSorted(const PRequest& e)
{
    // After every element of smaller or equal priority (unsigned compare).
    auto pos = std::upper_bound(elements_.begin(), elements_.end(), e,
                                [](const PRequest& a, const PRequest& b) { return a.priority < b.priority; });
    elements_.insert(pos, e);
}

int PrioritizedQueue::push(PriorRequest* request)
{
    if (request == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    PRequest e {request->getPriority(), request};
    if (peeked_ && !elements_.empty()) {
        PRequest front = elements_.front();
        elements_.pop_front();
        insertSorted(e);
        elements_.push_front(front);
    } else {
        insertSorted(e);
    }
    if (elements_.size() == 1) {
        notEmpty_.notify_all();
    }
    return 0;
}

PriorRequest* PrioritizedQueue::top(unsigned int& tag)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // No time-out: a consumer waits for its producers for as long as needed.
    notEmpty_.wait(lock, [this] { return !elements_.empty(); });
    PriorRequest* r = elements_.front().request;
    tag = r->getTag();
    peeked_ = true;
    return r;
}

PriorRequest* PrioritizedQueue::tryWait(unsigned int& tag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (elements_.empty()) {
        return nullptr;
    }
    PriorRequest* r = elements_.front().request;
    tag = r->getTag();
    peeked_ = true;
    return r;
}

int PrioritizedQueue::pop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!elements_.empty()) {
        elements_.pop_front();
    }
    peeked_ = false;
    return 0;
}

PriorRequest* PrioritizedQueue::recvWaitAndDequeue(unsigned int& tag)
{
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [this] { return !elements_.empty(); });
    PriorRequest* r = elements_.front().request;
    elements_.pop_front();
    tag = r->getTag();
    peeked_ = false;
    return r;
}

size_t PrioritizedQueue::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return elements_.size();
}

PriorityQueueManager& PriorityQueueManager::getInstance()
{
    // Never destroyed: queues live until the process ends, and threads may
    // still use them while static objects are torn down.
    static PriorityQueueManager* instance = new PriorityQueueManager;
    return *instance;
}

PrioritizedQueue* PriorityQueueManager::getNewConnection(int id, int arg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(id);
    if (it != connections_.end()) {
        return it->second;
    }
    auto* q = new PrioritizedQueue(arg);
    connections_.emplace(id, q);
    return q;
}

RequestQueue::RequestQueue(int id, int arg)
    : id_(id), arg_(arg), queue_(PriorityQueueManager::getInstance().getNewConnection(id, arg))
{
}

int RequestQueue::push(unsigned int tag, PriorRequest* request)
{
    if (request == nullptr) {
        return -1;
    }
    request->setTag(tag);
    return queue_->push(request);
}

} // namespace sp::util::priq
