// The user-space kernel's sleep with a time-out against the hardware's
// work in flight, and the steps of that work run by the task that sleeps
// for it.

#include "kernel/SimKernel.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

namespace kernel = sp::sim::kernel;

namespace {

constexpr unsigned kLine = 77;

// Hardware whose one event ends just as the sleeper looks at it: the
// event raises the line and is gone before the look answers, as the
// chassis timeline's event does when it runs between the sleeper's look
// at the kernel and its look at the hardware.
class HandOffBus : public kernel::IoBus {
public:
    bool mappable(uint64_t, uint64_t) override { return false; }
    uint32_t read(uint64_t, unsigned) override { return 0; }
    void write(uint64_t, unsigned, uint32_t) override {}
    bool inFlight(uint64_t& steps, bool& running) override
    {
        running = false;
        if (pending.exchange(false)) {
            kernel::raiseIrq(kLine);
            ++events;
        }
        steps = events;
        return false;
    }
    std::atomic<bool> pending{true};
    std::atomic<uint64_t> events{0};
};

struct Completion {
    wait_queue_head_t wq;
    std::atomic<int> done{0};
};

// Takes its time, as a handler on a loaded host does, then completes.
irqreturn_t slowHandler(int, void* dev)
{
    auto* c = static_cast<Completion*>(dev);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    c->done = 1;
    wake_up_interruptible(&c->wq);
    return IRQ_HANDLED;
}

// Runs longer than the in-flight floor, as one step that moves a whole
// firmware image does on a loaded host under a user-mode emulator, then
// completes.
irqreturn_t longHandler(int, void* dev)
{
    auto* c = static_cast<Completion*>(dev);
    std::this_thread::sleep_for(std::chrono::milliseconds(kernel::kInFlightFloorMs + 300));
    c->done = 1;
    wake_up_interruptible(&c->wq);
    return IRQ_HANDLED;
}

constexpr unsigned kStepLine = 78;

long threadId() { return static_cast<long>(syscall(SYS_gettid)); }

// A completion as the driver's: the hardware's event raises the line, the
// handler schedules a tasklet, the tasklet wakes the sleeper. Each step
// notes the thread it ran on.
struct Chain {
    wait_queue_head_t wq;
    tasklet_struct tasklet;
    std::atomic<int> done{0};
    std::atomic<int> handled{0};
    std::atomic<long> handlerThread{0};
    std::atomic<long> taskletThread{0};
};
Chain* g_chain = nullptr;

irqreturn_t chainHandler(int, void* dev)
{
    auto* c = static_cast<Chain*>(dev);
    c->handlerThread = threadId();
    ++c->handled;
    tasklet_schedule(&c->tasklet);
    return IRQ_HANDLED;
}

void chainTasklet(tasklet_struct*)
{
    g_chain->taskletThread = threadId();
    g_chain->done = 1;
    wake_up_interruptible(&g_chain->wq);
}

// Hardware with one scheduled event, due at once, that only a sleeping
// task runs (it has no thread of its own): the event raises the line.
class OneEventBus : public kernel::IoBus {
public:
    bool mappable(uint64_t, uint64_t) override { return false; }
    uint32_t read(uint64_t, unsigned) override { return 0; }
    void write(uint64_t, unsigned, uint32_t) override {}
    bool inFlight(uint64_t& steps, bool& running) override
    {
        steps = ran;
        running = false;
        return scheduled.load();
    }
    bool runDueEvent(uint64_t& dueInNs) override
    {
        dueInNs = UINT64_MAX;
        if (!scheduled.exchange(false))
            return false;
        eventThread = threadId();
        ++ran;
        kernel::raiseIrq(kStepLine);
        return true;
    }
    std::atomic<bool> scheduled{true};
    std::atomic<uint64_t> ran{0};
    std::atomic<long> eventThread{0};
};

// A request whose work (a raised line) the caller does not wait for.
long raiseAndReturn(struct file*, unsigned int, unsigned long)
{
    kernel::raiseIrq(kStepLine);
    return 0;
}

// The chain's line and tasklet on a started kernel (over `bus`, if any),
// undone at the end.
struct ChainKernel {
    explicit ChainKernel(kernel::IoBus* bus = nullptr) : bus_(bus)
    {
        g_chain = &c;
        init_waitqueue_head(&c.wq);
        tasklet_setup(&c.tasklet, chainTasklet);
        if (bus_)
            kernel::setIoBus(bus_);
        kernel::start();
        lineRequested = request_irq(kStepLine, chainHandler, 0, "chain", &c) == 0;
        // The kernel's threads are up and waiting for work (a line raised
        // outside a request wakes them at once), not about to look at
        // their queues for the first time.
        kernel::raiseIrq(kStepLine);
        warm = kernel::waitIdle(5000) && c.handled.load() == 1 && c.done.load() == 1;
        c.handled = 0;
        c.done = 0;
        c.handlerThread = 0;
        c.taskletThread = 0;
    }
    ~ChainKernel()
    {
        free_irq(kStepLine, &c);
        kernel::stop();
        if (bus_)
            kernel::setIoBus(nullptr);
        g_chain = nullptr;
    }
    Chain c;
    bool lineRequested = false;
    bool warm = false;

private:
    kernel::IoBus* bus_;
};

} // namespace

// The task that sleeps for a completion runs its steps itself, in order:
// the hardware's event, the interrupt it raises, the tasklet the handler
// schedules; no other thread takes part, and the sleep ends woken, not
// timed out.
TEST(SimKernel, SleepForACompletionRunsItsStepsOnTheSleepingThread)
{
    OneEventBus bus;
    ChainKernel k(&bus);
    ASSERT_TRUE(k.lineRequested && k.warm);
    Chain& c = k.c;

    const long w = wait_event_interruptible_timeout(c.wq, c.done.load() != 0, 60000);

    EXPECT_GT(w, 0);
    EXPECT_EQ(bus.ran.load(), 1u);
    EXPECT_EQ(c.handled.load(), 1);
    EXPECT_EQ(bus.eventThread.load(), threadId());
    EXPECT_EQ(c.handlerThread.load(), threadId());
    EXPECT_EQ(c.taskletThread.load(), threadId());
    EXPECT_FALSE(kernel::helpersSleeping());
    EXPECT_TRUE(kernel::waitIdle(2000));
}

// Work a request made and did not wait for is handed to the kernel's
// threads when the request returns: the interrupt is handled once, on the
// interrupt thread, and the tasklet after it.
TEST(SimKernel, WorkOfARequestThatDoesNotSleepIsHandedOverWhenItReturns)
{
    static const file_operations fops = {nullptr, nullptr, nullptr, raiseAndReturn, nullptr};
    constexpr unsigned kMajor = 231;
    ASSERT_EQ(register_chrdev(kMajor, "raise", &fops), 0);
    ChainKernel k;
    ASSERT_TRUE(k.lineRequested && k.warm);
    Chain& c = k.c;
    kernel::OpenFile of;
    ASSERT_EQ(kernel::fileOpen(of, kMajor, 0), 0);

    EXPECT_EQ(kernel::fileIoctl(of, 1, 0), 0);

    // No sleep of this thread runs it: the kernel's threads must.
    EXPECT_TRUE(kernel::waitIdle(5000)) << "the interrupt the request raised was not delivered";
    EXPECT_EQ(c.handled.load(), 1);
    EXPECT_EQ(c.done.load(), 1);
    EXPECT_NE(c.handlerThread.load(), threadId());
    EXPECT_NE(c.handlerThread.load(), 0);
    kernel::fileRelease(of);
    unregister_chrdev(kMajor, "raise");
}

// A helper that leaves while work it was woken for is still queued (its
// own completion came first) hands that work to the kernel's threads:
// every interrupt raised while it slept is handled exactly once.
TEST(SimKernel, HelperThatLeavesHandsQueuedWorkToTheKernelThreads)
{
    ChainKernel k;
    ASSERT_TRUE(k.lineRequested && k.warm);
    Chain& c = k.c;
    wait_queue_head_t own;
    init_waitqueue_head(&own);
    std::atomic<int> woken{0};
    for (int round = 0; round < 50; ++round) {
        std::thread sleeper([&] { wait_event_interruptible_timeout(own, woken.load() > round, 600000); });
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!kernel::helpersSleeping() && std::chrono::steady_clock::now() < bound)
            std::this_thread::yield();
        ASSERT_TRUE(kernel::helpersSleeping());
        // The line goes up as the sleeper's own completion comes: it may
        // take the interrupt or leave it queued.
        kernel::raiseIrq(kStepLine);
        ++woken;
        wake_up_interruptible(&own);
        sleeper.join();
        ASSERT_TRUE(kernel::waitIdle(5000)) << "round " << round;
        ASSERT_EQ(c.handled.load(), round + 1) << "round " << round;
    }
}

// A time-out that passes while a step of the completion runs waits for
// that step however long it runs: the floor bounds only the wait for work
// that is due and not started.
TEST(SimKernel, TimeOutWaitsForAStepThatRunsLongerThanTheFloor)
{
    Completion c;
    init_waitqueue_head(&c.wq);
    kernel::start();
    ASSERT_EQ(request_irq(kLine, longHandler, 0, "long", &c), 0);
    kernel::raiseIrq(kLine);

    long w = wait_event_interruptible_timeout(c.wq, c.done.load() != 0, 1);

    EXPECT_GT(w, 0) << "the time-out passed while the handler ran";
    EXPECT_EQ(c.done.load(), 1);
    kernel::waitIdle(2000);
    free_irq(kLine, &c);
    kernel::stop();
}

// A time-out that passes while the completion moves from the hardware to
// the interrupt thread waits for it: the completion is in flight on one
// side or the other whenever the sleeper looks.
TEST(SimKernel, TimeOutWaitsForACompletionHandedFromTheHardwareToTheKernel)
{
    HandOffBus bus;
    Completion c;
    init_waitqueue_head(&c.wq);
    kernel::setIoBus(&bus);
    kernel::start();
    ASSERT_EQ(request_irq(kLine, slowHandler, 0, "handoff", &c), 0);

    long w = wait_event_interruptible_timeout(c.wq, c.done.load() != 0, 1);

    EXPECT_GT(w, 0) << "the time-out passed with the interrupt pending";
    EXPECT_EQ(c.done.load(), 1);
    EXPECT_EQ(bus.events.load(), 1u);
    kernel::waitIdle(2000);
    free_irq(kLine, &c);
    kernel::stop();
    kernel::setIoBus(nullptr);
}

extern "C" int kernel_trace_write(u16 type, void* record);

// The driver's trace keeps its newest 20,000 records, oldest first, however
// many it was given, and starts empty again after a clear.
TEST(SimKernel, TraceKeepsTheNewestRecordsInOrder)
{
    constexpr uint32_t kKept = 20000;
    kernel::clearLogs();
    const auto write = [](uint32_t id) {
        uint8_t rec[64] = {};
        memcpy(rec + 8, &id, 4);
        kernel_trace_write(1, rec);
    };
    const auto idOf = [](const kernel::TraceRecord& r) {
        uint32_t id = 0;
        memcpy(&id, r.rec + 8, 4);
        return id;
    };
    for (uint32_t n : {10u, kKept, kKept + 7, 3 * kKept + 1}) {
        SCOPED_TRACE(n);
        kernel::clearLogs();
        for (uint32_t id = 0; id < n; ++id)
            write(id);
        const std::vector<kernel::TraceRecord> got = kernel::traceRecords();
        const uint32_t kept = n < kKept ? n : kKept;
        ASSERT_EQ(got.size(), kept);
        for (uint32_t i = 0; i < kept; ++i)
            ASSERT_EQ(idOf(got[i]), n - kept + i) << "record " << i;
        EXPECT_EQ(got.back().type, 1);
    }
    kernel::clearLogs();
    EXPECT_TRUE(kernel::traceRecords().empty());
    write(42);
    ASSERT_EQ(kernel::traceRecords().size(), 1u);
    EXPECT_EQ(idOf(kernel::traceRecords()[0]), 42u);
    kernel::clearLogs();
}
