#pragma once
// Control side of the user-space kernel (linux_sim.h): what the chassis
// model and the device servers use to drive the driver that runs on it.
// There is one such kernel per process.

#include "kernel/linux_sim.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sp::sim::kernel {

// The physical address space behind ioremap(): the chassis model.
class IoBus {
public:
    virtual ~IoBus() = default;
    // Whether [phys, phys + size) can be mapped.
    virtual bool mappable(uint64_t phys, uint64_t size) = 0;
    // One bus access of 1, 2 or 4 bytes.
    virtual uint32_t read(uint64_t phys, unsigned width) = 0;
    virtual void write(uint64_t phys, unsigned width, uint32_t value) = 0;
    // Whether the hardware has a completion in flight (an event it has
    // scheduled and not yet run, or one running), a count that grows with
    // every step it takes, and whether a step is running at this moment.
    virtual bool inFlight(uint64_t& steps, bool& running)
    {
        steps = 0;
        running = false;
        return false;
    }
    // Runs the hardware's first scheduled event on the calling thread when
    // it is due and no other event runs (as the hardware's own thread would
    // have run it). False when none ran; then dueInNs is the real time in
    // nanoseconds until the first event is due (UINT64_MAX: none waits, or
    // one is running).
    virtual bool runDueEvent(uint64_t& dueInNs)
    {
        dueInNs = UINT64_MAX;
        return false;
    }
    // The hardware's own thread takes over what is scheduled (the last
    // task that ran its events in a sleep left it, or a wake-up put off by
    // a request in the driver is due).
    virtual void handBack() {}
};
void setIoBus(IoBus* bus);

// The user memory of the thread that runs a request in the driver: the
// process's own memory (no context installed), or the buffers a client
// process marshalled. read/write return false for addresses outside it.
class UserMemory {
public:
    virtual ~UserMemory() = default;
    virtual bool read(uintptr_t addr, void* dst, size_t n) = 0;
    virtual bool write(uintptr_t addr, const void* src, size_t n) = 0;
};

// Makes the calling thread a user task of the driver for its lifetime:
// `current` has these ids, user copies go to `mem` (null: own memory).
class TaskScope {
public:
    TaskScope(int pid, int tid, UserMemory* mem);
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;
    task_struct* task() { return &task_; }

private:
    task_struct task_{};
    task_struct* prevTask_;
    UserMemory* prevMem_;
};
// Marks a signal pending (or not) for every task scope with this thread id
// and wakes its interruptible sleep. Returns the number of tasks found.
int setSignalPending(int tid, bool pending);

// Starts / stops the interrupt thread and the tasklet worker. stop() runs
// what is still scheduled first.
void start();
void stop();
// Posts one interrupt on the line; its handlers run on the interrupt thread.
void raiseIrq(unsigned irq);
// A time-out of a sleep on a wait queue runs on the system clock, scaled
// in the simulator, while the simulator's own work (the words moved through
// a data window, the hand-over from the interrupt thread to a tasklet) takes
// real time that the scale does not shrink. So a time-out that passes while
// a completion is in flight (an event on the hardware's timeline, an
// interrupt not yet handled, a tasklet scheduled or running) waits on in
// real time until that work is done, for as long as a step is running or
// one ends at least every kInFlightFloorMs real milliseconds. A step that
// runs is waited for however long it takes (one event can move a whole
// firmware image, seconds of a loaded host under a user-mode emulator);
// the floor bounds the wait for work that is due but not started. A
// time-out with nothing in flight (a transfer that never ends) passes on
// the system clock alone. Five seconds leave room for a loaded host, where
// a thread that has work can wait over a second for a processor.
constexpr int kInFlightFloorMs = 5000;

// A task that sleeps with a time-out on a wait queue (the driver waiting
// for a transfer's completion) runs the completion's steps itself while it
// sleeps: the hardware's due events, the pending interrupts and the
// scheduled tasklets, one at a time and each in the order the kernel's own
// threads would take it, with the same marks of work in flight. While such
// a task sleeps, new work wakes it instead of the hardware's, the
// interrupt and the tasklet threads (each a hand-over between threads); the
// last one to leave hands what is left back to those threads. Whether a
// task sleeps so now, and the wake-up of those that do (the hardware
// model's part: an event it scheduled).
bool helpersSleeping();
void wakeHelpers();
// A task in a request to the driver (an ioctl) puts off the wake-ups of the
// kernel's and the hardware's threads for the work it makes until it
// sleeps, delays or returns: a sleep for a completion runs that work
// itself, anything else hands it over then. True (the wake-up put off)
// when the calling thread is in such a request and no helper sleeps: the
// hardware model's part, for an event it scheduled.
bool putOffHardwareWake();

// Waits until no interrupt is pending and no tasklet is scheduled or running
// (bounded, in real milliseconds). Returns true when idle.
bool waitIdle(int realMs = 5000);

// kmalloc fault injection: the next `count` allocations of at least
// `minSize` bytes fail (count 0 ends it).
void failKmalloc(int count, size_t minSize = 0);

// Character devices registered by the driver.
const file_operations* chrdevFops(unsigned major);

// One open file of a device node, as the kernel's VFS would hold it.
struct OpenFile {
    inode ino{};
    file f{};
};
// open(): builds the file and calls the registered open. Returns 0 or a
// negative errno (the file is then not valid).
int fileOpen(OpenFile& of, unsigned major, unsigned minor);
long fileIoctl(OpenFile& of, unsigned cmd, unsigned long arg);
// poll(): calls the file's poll; `wake` is called (from any thread, never
// blocking) whenever a queue the file polled on is woken, until release.
unsigned filePoll(OpenFile& of, std::function<void()> wake);
int fileRelease(OpenFile& of);

// The records written by kernel_trace_write (64 bytes each) and printk lines.
struct TraceRecord {
    uint16_t type;
    uint8_t rec[64];
};
std::vector<TraceRecord> traceRecords();
std::vector<std::string> printkLines();
void clearLogs();
// Appends every trace record and printk line to this file too ("" = none).
void setLogFile(const std::string& path);
// Hands every trace record to this sink as well (vchassisd: the trace file).
void setTraceSink(std::function<void(uint16_t type, const uint8_t* rec)> sink);

} // namespace sp::sim::kernel
