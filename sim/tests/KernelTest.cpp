// The user-space kernel's sleep with a time-out against the hardware's
// work in flight.

#include "kernel/SimKernel.h"

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace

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
