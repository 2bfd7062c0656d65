/*
 * Checks a priority queue in one thread, between two threads and with several producers, then the
 * wrapper that shares one queue between holders of the same id. The tests own the requests and
 * push plain pointers to them, so a request must stay alive until it is taken out. The order is
 * judged by getValue() or by comparing the returned pointers.
 */
#include "common/PriorityQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace sp::util::priq;

TEST(PrioritizedQueueTest, SmallerPriorityFirstEqualOnesInOrder)
{
    PrioritizedQueue q;
    // The first argument is the value, the second the priority. Smaller goes first and equal ones
    // keep push order: 6 (0), 2 (1), 4 (3), 1 and 3 (both 5), 5 (0xFFFFFFFF).
    PriorRequest a(1, 5), b(2, 1), c(3, 5), d(4, 3), big(5, 0xFFFFFFFFu), zero(6, 0);
    for (PriorRequest* r : {&a, &b, &c, &d, &big, &zero}) {
        q.push(r);
    }
    unsigned tag = 0;
    std::vector<int> order;
    while (q.size() > 0) {
        order.push_back(q.recvWaitAndDequeue(tag)->getValue());
        // A request pushed without a tag comes out with this default.
        EXPECT_EQ(tag, 0xdeadbeefu);
    }
    EXPECT_EQ(order, (std::vector<int> {6, 2, 4, 1, 3, 5}));
}

TEST(PrioritizedQueueTest, PeekedFrontStaysInFront)
{
    PrioritizedQueue q;
    PriorRequest four(4, 4), one(1, 1);
    q.push(&four);
    unsigned tag = 0;
    EXPECT_EQ(q.top(tag), &four);
    // Priority 1 beats 4, yet top() has already fixed four as the front, so one must wait.
    q.push(&one);
    EXPECT_EQ(q.recvWaitAndDequeue(tag), &four);
    EXPECT_EQ(q.recvWaitAndDequeue(tag), &one);

    // tryWait peeks the same way; pop clears it.
    PriorRequest five(5, 5), two(2, 2);
    q.push(&five);
    EXPECT_EQ(q.tryWait(tag), &five);
    q.push(&two);
    EXPECT_EQ(q.pop(), 0);
    EXPECT_EQ(q.tryWait(tag), &two);
    q.pop();
    EXPECT_EQ(q.tryWait(tag), nullptr);
    EXPECT_EQ(q.pop(), 0); // empty queue stays intact
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(q.push(nullptr), -1);
}

TEST(PrioritizedQueueTest, BlockedConsumerWakesOnFirstPush)
{
    PrioritizedQueue q;
    std::atomic<int> got {0};
    std::thread consumer([&] {
        unsigned tag = 0;
        got = q.recvWaitAndDequeue(tag)->getValue();
    });
    PriorRequest r(42, 1);
    q.push(&r);
    consumer.join();
    EXPECT_EQ(got.load(), 42);
}

TEST(PrioritizedQueueTest, ManyProducersOneConsumerLoseNothing)
{
    PrioritizedQueue q;
    constexpr int kProducers = 4;
    constexpr int kEach = 500;
    std::vector<std::unique_ptr<PriorRequest>> reqs;
    for (int i = 0; i < kProducers * kEach; ++i) {
        reqs.push_back(std::make_unique<PriorRequest>(i, static_cast<unsigned>(i % 7)));
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                // Each producer reads its own slice, p = 2 covering 1000 to 1499, so reqs needs no
                // lock.
                q.push(reqs[static_cast<size_t>(p * kEach + i)].get());
            }
        });
    }
    std::vector<int> seen(kProducers * kEach, 0);
    // A lost request would leave this loop blocked; one delivered twice in place of another gives
    // counts of 2 and 0.
    for (int n = 0; n < kProducers * kEach; ++n) {
        unsigned tag = 0;
        seen[static_cast<size_t>(q.recvWaitAndDequeue(tag)->getValue())]++;
    }
    for (auto& t : producers) {
        t.join();
    }
    for (int s : seen) {
        EXPECT_EQ(s, 1);
    }
}

TEST(RequestQueueTest, SameIdSharesOneQueueAndCarriesTheTag)
{
    RequestQueue a(9001, 1);
    RequestQueue b(9001, 2);
    EXPECT_EQ(a.getQueue(), b.getQueue());
    EXPECT_EQ(PriorityQueueManager::getInstance().getNewConnection(9001), a.getQueue());
    RequestQueue other(9002, 1);
    EXPECT_NE(other.getQueue(), a.getQueue());
    PriorRequest r(7, 3);
    a.push(0x1234, &r);
    unsigned tag = 0;
    EXPECT_EQ(b.recvWaitAndDequeue(tag), &r);
    EXPECT_EQ(tag, 0x1234u);
}

} // namespace
