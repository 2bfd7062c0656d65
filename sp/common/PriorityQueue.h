#pragma once
// An in-process request queue: threads hand requests to each other through
// connections named by an integer, and the consumer takes them in priority
// order (smaller first, equal priorities first in, first out), waiting
// while the queue is empty. The queue holds pointers only; whoever made a
// request frees it after taking it out.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace sp::util::priq {

class PriorRequest {
public:
    static constexpr unsigned int kUntagged = 0xdeadbeef;

    PriorRequest(int value, unsigned int priority) : value_(value), priority_(priority) {}
    virtual ~PriorRequest() = default;

    int getValue() const { return value_; }
    unsigned int getPriority() const { return priority_; }
    unsigned int getTag() const { return tag_; }
    void setTag(unsigned int tag) { tag_ = tag; }

private:
    int value_;
    unsigned int priority_;
    unsigned int tag_ = kUntagged;
};

struct PRequest {
    unsigned int priority;
    PriorRequest* request;
};

class PrioritizedQueue {
public:
    explicit PrioritizedQueue(int = 0) {}
    virtual ~PrioritizedQueue() = default;
    PrioritizedQueue(const PrioritizedQueue&) = delete;
    PrioritizedQueue& operator=(const PrioritizedQueue&) = delete;

    // Inserts the request; a front element already handed out by top() or
    // tryWait() stays in front. Returns 0.
    int push(PriorRequest* request);
    // Waits for a request; returns the front one without removing it.
    PriorRequest* top(unsigned int& tag);
    // As top(), but returns null at once when the queue is empty.
    PriorRequest* tryWait(unsigned int& tag);
    // Removes the front element (nothing when empty). Returns 0.
    int pop();
    // Waits for a request; removes and returns the front one.
    PriorRequest* recvWaitAndDequeue(unsigned int& tag);
    size_t size() const;

private:
    void insertSorted(const PRequest& e);

    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::deque<PRequest> elements_;
    bool peeked_ = false;
};

class PriorityQueueManager {
public:
    static PriorityQueueManager& getInstance();
    PrioritizedQueue* getNewConnection(int id) { return getNewConnection(id, 0); }
    PrioritizedQueue* getNewConnection(int id, int arg);

private:
    PriorityQueueManager() = default;
    ~PriorityQueueManager() = default;

    std::mutex mutex_;
    // Queues live until the process ends (requests may still point at them).
    std::map<int, PrioritizedQueue*> connections_;
};

class RequestQueue {
public:
    RequestQueue(int id, int arg);
    virtual ~RequestQueue() = default;

    int push(unsigned int tag, PriorRequest* request);
    PriorRequest* tryWait(unsigned int& tag) { return queue_->tryWait(tag); }
    PriorRequest* top(unsigned int& tag) { return queue_->top(tag); }
    int pop() { return queue_->pop(); }
    PriorRequest* recvWaitAndDequeue(unsigned int& tag) { return queue_->recvWaitAndDequeue(tag); }
    int getId() const { return id_; }
    int getArg() const { return arg_; }
    PrioritizedQueue* getQueue() const { return queue_; }

private:
    int id_;
    int arg_;
    PrioritizedQueue* queue_;
};

} // namespace sp::util::priq
