#include "kernel/SimKernel.h"

#include "platform/Clock.h"
#include "platform/RootPath.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace clk = sp::platform::clock;

namespace sp::sim::kernel {
namespace {

IoBus* g_bus = nullptr;

thread_local task_struct* t_task = nullptr;
thread_local UserMemory* t_mem = nullptr;
thread_local task_struct t_ownTask{};
thread_local bool t_ownInit = false;

// The task table. Lock order: g_taskMutex before a wait queue's lock
// (setSignalPending wakes the queue a task sleeps on); a sleeper takes them
// one after the other, never both.
std::mutex g_taskMutex;
// Thread id -> scope of every thread inside a driver call. A flat table in
// kept storage: an entry is added and removed by every ioctl.
std::vector<std::pair<int, task_struct*>> g_tasks;

std::mutex g_allocMutex;
int g_failCount = 0;
size_t g_failMin = 0;
std::map<void*, std::pair<void*, size_t>> g_pageBlocks;   // block -> its mapping (kmalloc)

std::mutex g_logMutex;
// The last kLogMax trace records, oldest first from g_traceHead once full.
// A ring in storage made once: the driver writes a record on nearly every
// step of an access, and a queue of blocks would allocate (and free) one
// block every few records.
std::vector<TraceRecord> g_trace;
size_t g_traceHead = 0;
std::deque<std::string> g_printk;
std::string g_logFile;
std::function<void(uint16_t, const uint8_t*)> g_traceSink;
constexpr size_t kLogMax = 20000;

std::ofstream g_logStream;

// The log file's lines, under g_logMutex. A kernel message is written out
// at once; the driver's trace lines (one on nearly every step of an access)
// at most kTraceFlushMs after they were made: a write of the file for each
// one, with the lock held, kept the driver's other threads waiting on it.
constexpr auto kTraceFlushMs = std::chrono::milliseconds(100);
std::chrono::steady_clock::time_point g_logFlushed;

void logLine(const char* line, size_t n, bool now = true)
{
    if (!g_logStream.is_open()) {
        return;
    }
    g_logStream.write(line, static_cast<std::streamsize>(n)).put('\n');
    const auto t = std::chrono::steady_clock::now();
    if (now || t - g_logFlushed >= kTraceFlushMs) {
        g_logStream.flush();
        g_logFlushed = t;
    }
}

void logLine(const std::string& line)
{
    logLine(line.data(), line.size());
}

// Writes v in lowercase hex, at least minDigits digits, at `at`; returns
// the end (a trace line is made for nearly every step of an access: no
// printf there, whose cost under the sanitizers was a large part of the
// simulator's time).
char* putHex(char* at, uint32_t v, int minDigits)
{
    static const char digits[] = "0123456789abcdef";
    int n = 1;
    while (n < 8 && (v >> (4 * n)) != 0) {
        ++n;
    }
    n = n < minDigits ? minDigits : n;
    for (int i = n - 1; i >= 0; --i, v >>= 4) {
        at[i] = digits[v & 15];
    }
    return at + n;
}

char* putText(char* at, const char* text)
{
    const size_t n = strlen(text);
    memcpy(at, text, n);
    return at + n;
}

// A trace record's log line, "trace type=%02x level=%04x id=%08x args:"
// and " %08x" for each of its eight argument words; returns its length.
size_t traceLine(char (&line)[128], uint16_t type, const uint8_t* rec)
{
    uint32_t id = 0;
    uint16_t level = 0;
    memcpy(&id, rec + 8, 4);
    memcpy(&level, rec + 2, 2);
    char* at = putHex(putText(line, "trace type="), type, 2);
    at = putHex(putText(at, " level="), level, 4);
    at = putText(putHex(putText(at, " id="), id, 8), " args:");
    for (int i = 0; i < 8; ++i) {
        uint32_t w = 0;
        memcpy(&w, rec + 32 + 4 * i, 4);
        *at++ = ' ';
        at = putHex(at, w, 8);
    }
    return static_cast<size_t>(at - line);
}

// A first-in first-out queue on kept storage: once the storage has grown to
// the longest queue seen, pushing and taking allocate nothing (a deque takes
// and frees a block every few entries, so the kernel's bookkeeping would
// allocate in the middle of a driver call).
template <class T>
class KeptQueue {
public:
    bool empty() const { return head_ == items_.size(); }
    T& front() { return items_[head_]; }
    void push_back(const T& v)
    {
        if (head_ != 0 && items_.size() == items_.capacity()) {
            items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        items_.push_back(v);
    }
    void pop_front()
    {
        if (++head_ == items_.size())
            clear();
    }
    void clear()
    {
        items_.clear();
        head_ = 0;
    }
    void remove(const T& v)
    {
        items_.erase(std::remove(items_.begin() + static_cast<std::ptrdiff_t>(head_), items_.end(), v), items_.end());
        if (empty())
            clear();
    }

private:
    std::vector<T> items_;
    size_t head_ = 0;
};

// Interrupt lines and handlers.
struct IrqAction {
    irq_handler_t handler;
    void* dev;
};
std::mutex g_irqMutex;
std::condition_variable g_irqCv;
std::map<unsigned, std::vector<IrqAction>> g_irqs;
KeptQueue<unsigned> g_irqQueue;
bool g_irqBusy = false;

// Tasklets.
std::mutex g_tlMutex;
std::condition_variable g_tlCv;
KeptQueue<tasklet_struct*> g_tlQueue;
int g_tlRunning = 0;

// Interrupts handled and tasklets run: the kernel's steps of work in flight.
std::atomic<uint64_t> g_steps{0};
// free_irq / tasklet_kill calls waiting for a running handler or tasklet
// (under g_irqMutex / g_tlMutex): a step run by a sleeping task wakes them.
int g_irqIdleWaiters = 0;
int g_tlKillWaiters = 0;

// Tasks that run the kernel's and the hardware's steps in their sleep
// (helpersSleeping, SimKernel.h), and the queues they sleep on (a wake-up
// of theirs is a broadcast there). Lock order: g_helpMutex before a wait
// queue's lock; a queue of work (g_irqMutex, g_tlMutex, the hardware's) is
// let go before the helpers are woken. g_helpers is read under the lock of
// the queue work was put on, and a helper that leaves looks at each queue
// under its lock after the count went down: work is either seen by a
// helper or handed to its thread.
std::atomic<int> g_helpers{0};
std::mutex g_helpMutex;
std::vector<wait_queue_head_t*> g_helpQueues;
std::atomic<uint64_t> g_helperWakes{0};
// A request in the driver on this thread (fileIoctl) and the wake-ups it
// put off (kPutOff*).
thread_local int t_requestDepth = 0;
thread_local unsigned t_putOff = 0;
constexpr unsigned kPutOffIrq = 1, kPutOffTasklet = 2, kPutOffHardware = 4;
// Below this, a helper waiting for a hardware event looks again at once
// instead of sleeping on a timer (whose slack alone is tens of
// microseconds; an event is due a scaled millisecond after its start).
constexpr uint64_t kHelperSpinNs = 20000;

std::thread g_irqThread;
std::thread g_tlThread;
bool g_running = false;
bool g_stopping = false;
pid_t g_threadsPid = 0;   // the process whose threads run the kernel

// In a forked child the kernel's threads are the parent's and do not
// exist here: joining them would wait for ever and work queued for them
// would never run. The child forgets them (their handles are dropped
// unjoined) with the work they had, so a start makes its own and a stop
// has nothing to end. The fork itself is taken with both queue locks held
// (no parent thread is half-way through a queue change); parent and child
// release them after it.
void forkPrepare()
{
    g_irqMutex.lock();
    g_tlMutex.lock();
    g_helpMutex.lock();
}

void forkParent()
{
    g_helpMutex.unlock();
    g_tlMutex.unlock();
    g_irqMutex.unlock();
}

void forkChild()
{
    // The forking thread, the child's only one, holds the locks. The
    // parent's sleeping helpers are not here.
    g_helpQueues.clear();
    g_helpers = 0;
    g_irqIdleWaiters = 0;
    g_tlKillWaiters = 0;
    g_helpMutex.unlock();
    g_tlMutex.unlock();
    g_irqMutex.unlock();
    // Waiters the parent's threads left in the conditions do not exist here.
    new (&g_irqCv) std::condition_variable();
    new (&g_tlCv) std::condition_variable();
    if (g_running && g_threadsPid != getpid()) {
        new (&g_irqThread) std::thread();
        new (&g_tlThread) std::thread();
        g_running = false;
        g_stopping = false;
        g_irqQueue.clear();
        g_irqBusy = false;
        g_tlQueue.clear();
        g_tlRunning = 0;
    }
}

__attribute__((constructor)) void registerForkHandlers()
{
    pthread_atfork(forkPrepare, forkParent, forkChild);
}

// Poll wakers: wait queue -> (file, callback).
std::mutex g_pollMutex;
std::map<wait_queue_head_t*, std::map<file*, std::function<void()>>> g_pollers;
thread_local std::function<void()>* t_pollWake = nullptr;

std::map<unsigned, const file_operations*> g_chrdevs;
std::mutex g_chrdevMutex;

// Runs the first pending interrupt's handlers (none running); lk holds
// g_irqMutex before and after.
void runFirstIrq(std::unique_lock<std::mutex>& lk)
{
    unsigned irq = g_irqQueue.front();
    g_irqQueue.pop_front();
    // The handlers as they are now (one may be freed while they run); the
    // usual one or two are copied without an allocation.
    const std::vector<IrqAction>& registered = g_irqs[irq];
    IrqAction few[4] = {};
    std::vector<IrqAction> many;
    const IrqAction* actions = few;
    const size_t count = registered.size();
    if (count <= 4) {
        std::copy(registered.begin(), registered.end(), few);
    } else {
        many = registered;
        actions = many.data();
    }
    g_irqBusy = true;
    lk.unlock();
    for (size_t i = 0; i < count; ++i) {
        actions[i].handler(static_cast<int>(irq), actions[i].dev);
    }
    lk.lock();
    g_irqBusy = false;
    ++g_steps;
}

// Runs the first scheduled tasklet (none running); lk holds g_tlMutex
// before and after.
void runFirstTasklet(std::unique_lock<std::mutex>& lk)
{
    tasklet_struct* t = g_tlQueue.front();
    g_tlQueue.pop_front();
    t->scheduled = 0;
    t->running = 1;
    ++g_tlRunning;
    lk.unlock();
    t->callback(t);
    lk.lock();
    t->running = 0;
    --g_tlRunning;
    ++g_steps;
}

void irqLoop()
{
    std::unique_lock<std::mutex> lk(g_irqMutex);
    for (;;) {
        // One handler at a time: a sleeping task may run one (runIrqStep).
        g_irqCv.wait(lk, [] { return (g_stopping && g_irqQueue.empty()) || (!g_irqQueue.empty() && !g_irqBusy); });
        if (g_irqQueue.empty()) {
            return;
        }
        runFirstIrq(lk);
        g_irqCv.notify_all();
    }
}

void taskletLoop()
{
    std::unique_lock<std::mutex> lk(g_tlMutex);
    for (;;) {
        // One tasklet at a time, as with one worker: a sleeping task may run
        // one (runTaskletStep).
        g_tlCv.wait(lk, [] { return (g_stopping && g_tlQueue.empty()) || (!g_tlQueue.empty() && g_tlRunning == 0); });
        if (g_tlQueue.empty()) {
            return;
        }
        runFirstTasklet(lk);
        g_tlCv.notify_all();
    }
}

// The first pending interrupt's handlers, run on the calling thread as the
// interrupt thread runs them (when none runs and the kernel is up).
bool runIrqStep()
{
    std::unique_lock<std::mutex> lk(g_irqMutex);
    if (!g_running || g_stopping || g_irqBusy || g_irqQueue.empty()) {
        return false;
    }
    runFirstIrq(lk);
    if (g_irqIdleWaiters > 0 || g_stopping) {
        g_irqCv.notify_all();
    }
    return true;
}

// The first scheduled tasklet, run on the calling thread as the worker
// runs it (when none runs and the kernel is up).
bool runTaskletStep()
{
    std::unique_lock<std::mutex> lk(g_tlMutex);
    if (!g_running || g_stopping || g_tlRunning != 0 || g_tlQueue.empty()) {
        return false;
    }
    runFirstTasklet(lk);
    if (g_tlKillWaiters > 0 || g_stopping) {
        g_tlCv.notify_all();
    }
    return true;
}

// One step of work in flight run by a sleeping task: a tasklet, else an
// interrupt, else a due hardware event. False when none was ready; then
// dueInNs is the real time until the hardware's next event (UINT64_MAX:
// none waits).
bool helpStep(uint64_t& dueInNs)
{
    dueInNs = UINT64_MAX;
    if (runTaskletStep() || runIrqStep()) {
        return true;
    }
    return g_bus != nullptr && g_bus->runDueEvent(dueInNs);
}

void helperEnter(wait_queue_head_t* wq)
{
    std::lock_guard<std::mutex> lk(g_helpMutex);
    g_helpQueues.push_back(wq);
    ++g_helpers;
}

// The last helper to leave hands what is queued to the kernel's threads
// and the hardware's.
void helperLeave(wait_queue_head_t* wq)
{
    {
        std::lock_guard<std::mutex> lk(g_helpMutex);
        for (auto it = g_helpQueues.begin(); it != g_helpQueues.end(); ++it) {
            if (*it == wq) {
                g_helpQueues.erase(it);
                break;
            }
        }
        if (--g_helpers != 0) {
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lk(g_irqMutex);
        if (!g_irqQueue.empty()) {
            g_irqCv.notify_all();
        }
    }
    {
        std::lock_guard<std::mutex> lk(g_tlMutex);
        if (!g_tlQueue.empty()) {
            g_tlCv.notify_all();
        }
    }
    if (g_bus != nullptr) {
        g_bus->handBack();
    }
}

// Whether this thread puts off a wake-up of `what` (kPutOff*): in a
// request to the driver with no helper sleeping. Called under the lock of
// the queue the work went on, after its helper count was read.
bool putOff(unsigned what)
{
    if (t_requestDepth == 0) {
        return false;
    }
    t_putOff |= what;
    return true;
}

// The wake-ups this thread put off, now: before it sleeps other than for
// a completion, delays, or returns from its request. A thread finds its
// work queued (or already taken by a helper).
void handOverPutOff()
{
    const unsigned what = t_putOff;
    if (what == 0) {
        return;
    }
    t_putOff = 0;
    if (what & kPutOffIrq) {
        std::lock_guard<std::mutex> lk(g_irqMutex);
        if (!g_irqQueue.empty()) {
            g_irqCv.notify_all();
        }
    }
    if (what & kPutOffTasklet) {
        std::lock_guard<std::mutex> lk(g_tlMutex);
        if (!g_tlQueue.empty()) {
            g_tlCv.notify_all();
        }
    }
    if ((what & kPutOffHardware) && g_bus != nullptr) {
        g_bus->handBack();
    }
}

// Whether a completion is in flight in the hardware or on its way through
// the kernel; `steps` grows with every step of that work, and `running`
// tells whether a step (a hardware event, an interrupt handler, a tasklet)
// is running at the look.
// The two are looked at one after the other, and a completion may pass
// from one to the other in between. The hardware hands it to the kernel
// (raises the line) before its event ends, so the hardware is looked at
// first: what left it by then is in the kernel's queues at the second
// look. The kernel hands work back to the hardware (a register write that
// schedules an event) only inside a step, so a step that ended between
// the looks counts as work in flight too.
bool workInFlight(uint64_t& steps, bool& running)
{
    const uint64_t before = g_steps.load();
    uint64_t hw = 0;
    running = false;
    bool busy = g_bus != nullptr && g_bus->inFlight(hw, running);
    {
        std::lock_guard<std::mutex> a(g_irqMutex);
        std::lock_guard<std::mutex> b(g_tlMutex);
        if (g_irqBusy || g_tlRunning != 0) {
            running = true;
        }
        if (!g_irqQueue.empty() || !g_tlQueue.empty() || running) {
            busy = true;
        }
    }
    const uint64_t kernelSteps = g_steps.load();
    if (kernelSteps != before) {
        busy = true;
    }
    steps = kernelSteps + hw;
    return busy;
}

} // namespace

void setIoBus(IoBus* bus) { g_bus = bus; }

TaskScope::TaskScope(int pid, int tid, UserMemory* mem) : prevTask_(t_task), prevMem_(t_mem)
{
    task_.pid = tid;
    task_.tgid = pid;
    t_task = &task_;
    t_mem = mem;
    std::lock_guard<std::mutex> lk(g_taskMutex);
    if (g_tasks.capacity() == 0) {
        g_tasks.reserve(64);
    }
    g_tasks.emplace_back(tid, &task_);
}

TaskScope::~TaskScope()
{
    {
        std::lock_guard<std::mutex> lk(g_taskMutex);
        for (auto it = g_tasks.begin(); it != g_tasks.end(); ++it) {
            if (it->second == &task_) {
                g_tasks.erase(it);
                break;
            }
        }
    }
    t_task = prevTask_;
    t_mem = prevMem_;
}

int setSignalPending(int tid, bool pending)
{
    std::lock_guard<std::mutex> lk(g_taskMutex);
    int n = 0;
    for (const auto& entry : g_tasks) {
        if (entry.first != tid) {
            continue;
        }
        task_struct* t = entry.second;
        WRITE_ONCE(t->sigpending, pending ? 1 : 0);
        ++n;
        auto* wq = static_cast<wait_queue_head_t*>(t->sleeping_on);
        if (pending && wq != nullptr) {
            pthread_mutex_lock(&wq->lock);
            pthread_cond_broadcast(&wq->cond);
            pthread_mutex_unlock(&wq->lock);
        }
    }
    return n;
}

void start()
{
    std::lock_guard<std::mutex> lk(g_irqMutex);
    if (g_running) {
        return;
    }
    g_stopping = false;
    g_running = true;
    g_threadsPid = getpid();
    g_irqQueue.clear();   // lines raised while no kernel ran are not delivered
    g_irqThread = std::thread(irqLoop);
    g_tlThread = std::thread(taskletLoop);
}

void stop()
{
    {
        std::lock_guard<std::mutex> lk(g_irqMutex);
        if (!g_running) {
            return;
        }
    }
    waitIdle(2000);
    {
        std::lock_guard<std::mutex> a(g_irqMutex);
        std::lock_guard<std::mutex> b(g_tlMutex);
        g_stopping = true;
    }
    g_irqCv.notify_all();
    g_tlCv.notify_all();
    g_irqThread.join();
    g_tlThread.join();
    std::lock_guard<std::mutex> lk(g_irqMutex);
    g_running = false;
    g_irqQueue.clear();
}

bool helpersSleeping() { return g_helpers.load() > 0; }

bool putOffHardwareWake() { return putOff(kPutOffHardware); }

void wakeHelpers()
{
    ++g_helperWakes;
    std::lock_guard<std::mutex> lk(g_helpMutex);
    for (wait_queue_head_t* wq : g_helpQueues) {
        pthread_mutex_lock(&wq->lock);
        pthread_cond_broadcast(&wq->cond);
        pthread_mutex_unlock(&wq->lock);
    }
}

void raiseIrq(unsigned irq)
{
    bool help;
    {
        std::lock_guard<std::mutex> lk(g_irqMutex);
        g_irqQueue.push_back(irq);
        help = helpersSleeping();
        if (!help && !putOff(kPutOffIrq)) {
            g_irqCv.notify_all();
        }
    }
    if (help) {
        wakeHelpers();
    }
}

bool waitIdle(int realMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    int quiet = 0;
    for (;;) {
        bool idle;
        {
            std::lock_guard<std::mutex> a(g_irqMutex);
            std::lock_guard<std::mutex> b(g_tlMutex);
            idle = g_irqQueue.empty() && !g_irqBusy && g_tlQueue.empty() && g_tlRunning == 0;
        }
        // Idle twice in a row: a handler that just ended may have scheduled work.
        quiet = idle ? quiet + 1 : 0;
        if (quiet >= 2) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void failKmalloc(int count, size_t minSize)
{
    std::lock_guard<std::mutex> lk(g_allocMutex);
    g_failCount = count;
    g_failMin = minSize;
}

const file_operations* chrdevFops(unsigned major)
{
    std::lock_guard<std::mutex> lk(g_chrdevMutex);
    auto it = g_chrdevs.find(major);
    return it == g_chrdevs.end() ? nullptr : it->second;
}

int fileOpen(OpenFile& of, unsigned major, unsigned minor)
{
    const file_operations* fops = chrdevFops(major);
    if (fops == nullptr) {
        return -ENODEV;
    }
    of.ino.i_rdev_major = major;
    of.ino.i_rdev_minor = minor;
    of.f.f_inode = &of.ino;
    of.f.f_op = fops;
    of.f.private_data = nullptr;
    if (fops->open == nullptr) {
        return 0;
    }
    return fops->open(&of.ino, &of.f);
}

long fileIoctl(OpenFile& of, unsigned cmd, unsigned long arg)
{
    if (of.f.f_op == nullptr || of.f.f_op->unlocked_ioctl == nullptr) {
        return -ENOTTY;
    }
    // The wake-ups the request puts off are handed over when it returns
    // (or sleeps or delays before).
    struct Request {
        Request() { ++t_requestDepth; }
        ~Request()
        {
            if (--t_requestDepth == 0) {
                handOverPutOff();
            }
        }
    } request;
    return of.f.f_op->unlocked_ioctl(&of.f, cmd, arg);
}

unsigned filePoll(OpenFile& of, std::function<void()> wake)
{
    if (of.f.f_op == nullptr || of.f.f_op->poll == nullptr) {
        return EPOLLIN | EPOLLOUT;   // a file without poll is always ready
    }
    t_pollWake = &wake;
    unsigned r = of.f.f_op->poll(&of.f, reinterpret_cast<poll_table*>(&of));
    t_pollWake = nullptr;
    return r;
}

int fileRelease(OpenFile& of)
{
    {
        std::lock_guard<std::mutex> lk(g_pollMutex);
        for (auto& [wq, files] : g_pollers) {
            files.erase(&of.f);
        }
    }
    int rc = 0;
    if (of.f.f_op != nullptr && of.f.f_op->release != nullptr) {
        rc = of.f.f_op->release(&of.ino, &of.f);
    }
    of.f.f_op = nullptr;
    return rc;
}

std::vector<TraceRecord> traceRecords()
{
    std::lock_guard<std::mutex> lk(g_logMutex);
    std::vector<TraceRecord> out;
    out.reserve(g_trace.size());
    out.insert(out.end(), g_trace.begin() + static_cast<std::ptrdiff_t>(g_traceHead), g_trace.end());
    out.insert(out.end(), g_trace.begin(), g_trace.begin() + static_cast<std::ptrdiff_t>(g_traceHead));
    return out;
}

std::vector<std::string> printkLines()
{
    std::lock_guard<std::mutex> lk(g_logMutex);
    return {g_printk.begin(), g_printk.end()};
}

void clearLogs()
{
    std::lock_guard<std::mutex> lk(g_logMutex);
    g_trace.clear();
    g_traceHead = 0;
    g_printk.clear();
}

void setTraceSink(std::function<void(uint16_t type, const uint8_t* rec)> sink)
{
    std::lock_guard<std::mutex> lk(g_logMutex);
    g_traceSink = std::move(sink);
}

void setLogFile(const std::string& path)
{
    std::lock_guard<std::mutex> lk(g_logMutex);
    g_logFile = path;
    if (g_logStream.is_open()) {
        g_logStream.close();
    }
    if (!path.empty()) {
        g_logStream.open(path, std::ios::app);
    }
}

} // namespace sp::sim::kernel

using namespace sp::sim::kernel;

extern "C" {

// The outside modules' symbols the driver needs: the trace module's writer
// and the two pointers owned by the reset/watchdog module.
void* reset_request_p = nullptr;
void* fpga_watchdog_p = nullptr;

int kernel_trace_write(u16 type, void* record)
{
    TraceRecord r{};
    r.type = type;
    memcpy(r.rec, record, sizeof(r.rec));
    // The line made before the lock is taken (whether the log is open is
    // known only under it: a line made for nothing is cheap).
    char line[128];
    const size_t n = traceLine(line, type, r.rec);
    std::lock_guard<std::mutex> lk(g_logMutex);
    if (g_trace.size() < kLogMax) {
        if (g_trace.capacity() < kLogMax) {
            g_trace.reserve(kLogMax);
        }
        g_trace.push_back(r);
    } else {
        g_trace[g_traceHead] = r;
        g_traceHead = (g_traceHead + 1) % kLogMax;
    }
    if (g_traceSink) {
        g_traceSink(type, r.rec);
    }
    logLine(line, n, false);
    return 0;
}

int printk(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string line(buf);
    if (line.size() >= 3 && line[0] == '<' && line[2] == '>') {
        line.erase(0, 3);
    }
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    std::lock_guard<std::mutex> lk(g_logMutex);
    if (g_printk.size() >= kLogMax) {
        g_printk.pop_front();
    }
    g_printk.push_back(line);
    logLine("printk: " + line);
    if (getenv("SP_SIM_PRINTK") != nullptr) {
        fprintf(stderr, "%s\n", line.c_str());
    }
    return n;
}

void panic(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    fprintf(stderr, "Kernel panic: %s\n", buf);
    abort();
}

// Whether an injected failure takes this allocation.
static bool kmallocFails(size_t size)
{
    std::lock_guard<std::mutex> lk(g_allocMutex);
    if (g_failCount > 0 && size >= g_failMin) {
        --g_failCount;
        return true;
    }
    return false;
}

// Large blocks (the driver's data buffers, 25 MiB at every load) are pages
// of their own: they come zeroed and go back whole, never written over by
// an allocator (which a sanitizer makes slow). A page with no access ends
// each, so a write past the end faults at once.
static constexpr size_t kPageBlock = 64 * 1024;

static void* pageBlock(size_t size)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t len = (size + page - 1) / page * page + page;
    void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return nullptr;
    }
    // The block (16-byte aligned, as malloc's) ends at the guard; what a
    // page leaves over lies before it.
    char* guard = static_cast<char*>(p) + len - page;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        munmap(p, len);
        return nullptr;
    }
    void* block = guard - (size + 15) / 16 * 16;
    std::lock_guard<std::mutex> lk(g_allocMutex);
    g_pageBlocks[block] = {p, len};
    return block;
}

void* kmalloc(size_t size, gfp_t)
{
    if (kmallocFails(size)) {
        return nullptr;
    }
    return size >= kPageBlock ? pageBlock(size) : malloc(size == 0 ? 1 : size);
}

void* kzalloc(size_t size, gfp_t)
{
    if (kmallocFails(size)) {
        return nullptr;
    }
    return size >= kPageBlock ? pageBlock(size) : calloc(1, size == 0 ? 1 : size);
}

void kfree(const void* p)
{
    void* q = const_cast<void*>(p);
    std::pair<void*, size_t> pages{nullptr, 0};
    if (q != nullptr) {
        std::lock_guard<std::mutex> lk(g_allocMutex);
        auto it = g_pageBlocks.find(q);
        if (it != g_pageBlocks.end()) {
            pages = it->second;
            g_pageBlocks.erase(it);
        }
    }
    if (pages.first != nullptr) {
        munmap(pages.first, pages.second);
    } else {
        free(q);
    }
}

static bool badUserAddress(uintptr_t a) { return a < 4096; }

unsigned long copy_from_user(void* to, const void* from, unsigned long n)
{
    if (n == 0) {
        return 0;
    }
    auto a = reinterpret_cast<uintptr_t>(from);
    if (t_mem != nullptr) {
        return t_mem->read(a, to, n) ? 0 : n;
    }
    if (badUserAddress(a)) {
        return n;
    }
    memcpy(to, from, n);
    return 0;
}

unsigned long copy_to_user(void* to, const void* from, unsigned long n)
{
    if (n == 0) {
        return 0;
    }
    auto a = reinterpret_cast<uintptr_t>(to);
    if (t_mem != nullptr) {
        return t_mem->write(a, from, n) ? 0 : n;
    }
    if (badUserAddress(a)) {
        return n;
    }
    memcpy(to, from, n);
    return 0;
}

void* ioremap(unsigned long phys, unsigned long size)
{
    if (g_bus == nullptr || phys == 0 || !g_bus->mappable(phys, size)) {
        return nullptr;
    }
    // The cookie is the physical address itself; it is never dereferenced.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(phys));
}

void iounmap(void*) {}

static uint64_t physOf(const volatile void* a) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a)); }
u8 readb(const volatile void* a) { return g_bus ? static_cast<u8>(g_bus->read(physOf(a), 1)) : 0xFF; }
u16 readw(const volatile void* a) { return g_bus ? static_cast<u16>(g_bus->read(physOf(a), 2)) : 0xFFFF; }
u32 readl(const volatile void* a) { return g_bus ? g_bus->read(physOf(a), 4) : 0xFFFFFFFFu; }
void writeb(u8 v, volatile void* a) { if (g_bus) g_bus->write(physOf(a), 1, v); }
void writew(u16 v, volatile void* a) { if (g_bus) g_bus->write(physOf(a), 2, v); }
void writel(u32 v, volatile void* a) { if (g_bus) g_bus->write(physOf(a), 4, v); }

struct task_struct* sim_current(void)
{
    if (t_task != nullptr) {
        return t_task;
    }
    if (!t_ownInit) {
        t_ownTask.pid = static_cast<int>(syscall(SYS_gettid));
        t_ownTask.tgid = static_cast<int>(getpid());
        t_ownInit = true;
    }
    return &t_ownTask;
}

unsigned long sim_jiffies(void) { return static_cast<unsigned long>(clk::nowMs()); }
// A delay lets the work a request made run (and a task that waits for it
// in a loop of delays see it done).
void udelay(unsigned long us)
{
    handOverPutOff();
    clk::sleepUs(us);
}
void mdelay(unsigned long ms)
{
    handOverPutOff();
    clk::sleepMs(ms);
}
void msleep(unsigned int ms)
{
    handOverPutOff();
    clk::sleepMs(ms);
}

void spin_lock_init(spinlock_t* l) { pthread_mutex_init(&l->m, nullptr); }
void sim_spin_lock(spinlock_t* l) { pthread_mutex_lock(&l->m); }
void sim_spin_unlock(spinlock_t* l) { pthread_mutex_unlock(&l->m); }

void init_waitqueue_head(wait_queue_head_t* wq)
{
    pthread_mutex_init(&wq->lock, nullptr);
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_cond_init(&wq->cond, &a);
    pthread_condattr_destroy(&a);
    wq->gen = 0;
}

void sim_wake_up(wait_queue_head_t* wq)
{
    pthread_mutex_lock(&wq->lock);
    ++wq->gen;
    pthread_cond_broadcast(&wq->cond);
    pthread_mutex_unlock(&wq->lock);
    std::lock_guard<std::mutex> lk(g_pollMutex);
    auto it = g_pollers.find(wq);
    if (it != g_pollers.end()) {
        for (auto& [f, cb] : it->second) {
            cb();
        }
    }
}

unsigned long sim_wq_gen(wait_queue_head_t* wq)
{
    pthread_mutex_lock(&wq->lock);
    unsigned long g = wq->gen;
    pthread_mutex_unlock(&wq->lock);
    return g;
}

int sim_wq_sleep(wait_queue_head_t* wq, unsigned long gen, unsigned long deadline, int interruptible)
{
    task_struct* t = sim_current();
    int rc = 0;
    // A time-out runs on the system clock (scaled time in the simulator),
    // as the simulated hardware's transfer times do; past it, the sleep goes
    // on in real time while a completion is in flight and a step of it runs
    // or ends (kInFlightFloorMs, SimKernel.h).
    bool overdue = false;
    uint64_t lastSteps = 0;
    auto lastStep = std::chrono::steady_clock::now();
    bool recorded = false;
    // A sleep with a time-out waits for a completion: it runs the steps of
    // work in flight itself (helpersSleeping, SimKernel.h).
    const bool helps = deadline != 0;
    if (helps) {
        helperEnter(wq);
    } else {
        handOverPutOff();
    }
    // Published before the queue's lock is taken (lock order, above): a
    // signal set from now on wakes this queue, and one set before is seen
    // by the check under the queue's lock.
    {
        std::lock_guard<std::mutex> lk(g_taskMutex);
        t->sleeping_on = wq;
    }
    pthread_mutex_lock(&wq->lock);
    for (;;) {
        if (wq->gen != gen) {
            rc = 0;
            break;
        }
        if (interruptible && signal_pending(t)) {
            rc = 2;
            break;
        }
        if (deadline == 0) {
            pthread_cond_wait(&wq->cond, &wq->lock);
            continue;
        }
        // The next step of work in flight, on this thread. A wake-up of the
        // helpers from here on finds this thread waiting on the queue (it
        // takes the queue's lock), one before it is seen in the count.
        uint64_t dueInNs = UINT64_MAX;
        {
            const uint64_t wakes = g_helperWakes.load();
            pthread_mutex_unlock(&wq->lock);
            const bool ran = helpStep(dueInNs);
            pthread_mutex_lock(&wq->lock);
            if (ran || g_helperWakes.load() != wakes) {
                continue;
            }
            if (dueInNs <= kHelperSpinNs) {
                continue;
            }
        }
        // Jiffies wrap (a 32-bit long passes 2^32 ms within hours of a
        // scaled clock): the time left is their difference, as the kernel's
        // time_after() takes it, never a comparison with the 64-bit clock.
        const long left = static_cast<long>(deadline - sim_jiffies());
        if (left <= 0) {
            pthread_mutex_unlock(&wq->lock);
            uint64_t steps = 0;
            bool running = false;
            const bool busy = workInFlight(steps, running);
            const auto real = std::chrono::steady_clock::now();
            if (!overdue || steps != lastSteps || running) {
                overdue = true;
                lastSteps = steps;
                lastStep = real;
            }
            pthread_mutex_lock(&wq->lock);
            if (!busy || real - lastStep >= std::chrono::milliseconds(kInFlightFloorMs)) {
                rc = 1;
                break;
            }
            if (wq->gen != gen || (interruptible && signal_pending(t))) {
                continue;
            }
            // Looks again after a real millisecond (or at the hardware's
            // next event), or at the wake-up.
            struct timespec ts {};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            const uint64_t ns = dueInNs < 1000000 ? dueInNs : 1000000;
            ts.tv_nsec += static_cast<long>(ns);
            if (ts.tv_nsec >= 1000000000) {
                ts.tv_nsec -= 1000000000;
                ++ts.tv_sec;
            }
            pthread_cond_timedwait(&wq->cond, &wq->lock, &ts);
            continue;
        }
        if (!recorded) {
            clk::recordWait(static_cast<uint64_t>(left) * 1000);
            recorded = true;
        }
        struct timespec ts = clk::monotonicDeadline(static_cast<uint64_t>(left));
        if (dueInNs != UINT64_MAX) {
            // Not past the hardware's next event.
            struct timespec due {};
            clock_gettime(CLOCK_MONOTONIC, &due);
            due.tv_sec += static_cast<time_t>(dueInNs / 1000000000u);
            due.tv_nsec += static_cast<long>(dueInNs % 1000000000u);
            if (due.tv_nsec >= 1000000000) {
                due.tv_nsec -= 1000000000;
                ++due.tv_sec;
            }
            if (due.tv_sec < ts.tv_sec || (due.tv_sec == ts.tv_sec && due.tv_nsec < ts.tv_nsec)) {
                ts = due;
            }
        }
        pthread_cond_timedwait(&wq->cond, &wq->lock, &ts);
    }
    pthread_mutex_unlock(&wq->lock);
    {
        std::lock_guard<std::mutex> lk(g_taskMutex);
        t->sleeping_on = nullptr;
    }
    if (helps) {
        helperLeave(wq);
    }
    return rc;
}

void sema_init(struct semaphore* s, int val)
{
    init_waitqueue_head(&s->wq);
    s->count = val;
}

int down_interruptible(struct semaphore* s)
{
    for (;;) {
        unsigned long g;
        pthread_mutex_lock(&s->wq.lock);
        if (s->count > 0) {
            --s->count;
            pthread_mutex_unlock(&s->wq.lock);
            return 0;
        }
        g = s->wq.gen;
        pthread_mutex_unlock(&s->wq.lock);
        if (sim_wq_sleep(&s->wq, g, 0, 1) == 2) {
            return -ERESTARTSYS;
        }
    }
}

void up(struct semaphore* s)
{
    pthread_mutex_lock(&s->wq.lock);
    ++s->count;
    ++s->wq.gen;
    pthread_cond_broadcast(&s->wq.cond);
    pthread_mutex_unlock(&s->wq.lock);
}

void tasklet_setup(struct tasklet_struct* t, void (*callback)(struct tasklet_struct*))
{
    t->callback = callback;
    t->scheduled = 0;
    t->running = 0;
}

void tasklet_schedule(struct tasklet_struct* t)
{
    bool help;
    {
        std::lock_guard<std::mutex> lk(g_tlMutex);
        if (t->scheduled) {
            return;
        }
        t->scheduled = 1;
        g_tlQueue.push_back(t);
        help = helpersSleeping();
        if (!help && !putOff(kPutOffTasklet)) {
            g_tlCv.notify_all();
        }
    }
    if (help) {
        wakeHelpers();
    }
}

void tasklet_kill(struct tasklet_struct* t)
{
    std::unique_lock<std::mutex> lk(g_tlMutex);
    if (!g_running || g_stopping) {
        g_tlQueue.remove(t);
        t->scheduled = 0;
        return;
    }
    ++g_tlKillWaiters;
    g_tlCv.wait(lk, [t] { return !t->scheduled && !t->running; });
    --g_tlKillWaiters;
}

int request_irq(unsigned int irq, irq_handler_t handler, unsigned long, const char*, void* dev)
{
    std::lock_guard<std::mutex> lk(g_irqMutex);
    g_irqs[irq].push_back({handler, dev});
    return 0;
}

void free_irq(unsigned int irq, void* dev)
{
    std::unique_lock<std::mutex> lk(g_irqMutex);
    // A handler that is running finishes first, as in the kernel.
    ++g_irqIdleWaiters;
    g_irqCv.wait(lk, [] { return !g_irqBusy; });
    --g_irqIdleWaiters;
    auto& v = g_irqs[irq];
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->dev == dev) {
            v.erase(it);
            break;
        }
    }
}

void poll_wait(struct file* f, wait_queue_head_t* wq, poll_table*)
{
    if (t_pollWake == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lk(g_pollMutex);
    g_pollers[wq][f] = *t_pollWake;
}

int register_chrdev(unsigned int major, const char*, const struct file_operations* fops)
{
    std::lock_guard<std::mutex> lk(g_chrdevMutex);
    if (g_chrdevs.count(major) != 0) {
        return -EBUSY;
    }
    g_chrdevs[major] = fops;
    return 0;
}

void unregister_chrdev(unsigned int major, const char*)
{
    std::lock_guard<std::mutex> lk(g_chrdevMutex);
    g_chrdevs.erase(major);
}

} // extern "C"
