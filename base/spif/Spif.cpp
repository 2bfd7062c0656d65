/*
 * Passes node notices on to entries looked up by name in the running process, and runs a watch
 * timer for each node. Arming starts a detached thread that waits on the node's condition variable
 * and calls the time-out entry if no later arm or stop has raised the generation meanwhile. The
 * generation and the thread count are changed under the node's mutex only.
 */
#include "spif/Spif.h"

#include "platform/Clock.h"

#include <dlfcn.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int kNodes = 16;

struct Watch {
    std::mutex mutex;
    std::condition_variable cv;
    uint64_t generation = 0; // a new arm or a stop ends the waiting thread
    int threads = 0;         // timer threads not yet ended (their expiry included)
};

Watch g_watches[kNodes];

// Null when the process has no such symbol, so callers test the result. F must match the entry's
// real signature, as the cast checks nothing.
template <typename F> F entry(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// Maps instances 1 to 16 to the indexes 0 to 15; anything else gives -1.
int node(int BMCInst)
{
    return BMCInst >= 1 && BMCInst <= kNodes ? BMCInst - 1 : -1;
}

int notice(const char* name, int BMCInst, uint32_t arg)
{
    const auto f = entry<int (*)(unsigned int, unsigned int)>(name);
    if (!f || node(BMCInst) < 0)
        return -1;
    return f(static_cast<unsigned>(BMCInst), arg);
}

const char* timeoutEntry(uint32_t kind)
{
    switch (kind) {
    case 0x1:
        return "ResetWatchTimeoutPU";
    case 0x1000:
        return "PanicWatchTimeoutPU";
    case 0x10:
        return "PoffWatchTimeoutPU";
    default:
        return nullptr;
    }
}

} // namespace

extern "C" int API_SPIF_RESETnotice(int BMCInst)
{
    return notice("ResetNoticePU", BMCInst, 0);
}

extern "C" int API_SPIF_RESETrelease(int BMCInst, uint32_t resetFactor)
{
    return notice("ResetReleasePU", BMCInst, resetFactor);
}

extern "C" int API_SPIF_CPUstart(int BMCInst)
{
    return notice("CPUStartPU", BMCInst, 0);
}

extern "C" int API_SPIF_PANICINTnotice(int BMCInst)
{
    const auto f = entry<int (*)(unsigned int)>("PanicInterruptNoticePU");
    return f && node(BMCInst) >= 0 ? f(static_cast<unsigned>(BMCInst)) : -1;
}

extern "C" int API_SPIF_POFFINTnotice(int BMCInst)
{
    const auto f = entry<int (*)(int)>("ShutdownInterruptNoticePU");
    return f && node(BMCInst) >= 0 ? f(BMCInst) : -1;
}

extern "C" int API_SPIF_SHUTDOWNINTnotice(int BMCInst)
{
    return API_SPIF_POFFINTnotice(BMCInst);
}

extern "C" int SPIFResetWDT(int BMCInst, uint32_t ms, uint32_t kind)
{
    const int n = node(BMCInst);
    // Checked before the watch is touched, so a bad kind leaves a running timer as it was.
    const char* name = timeoutEntry(kind);
    if (n < 0 || !name)
        return -1;
    Watch& w = g_watches[n];
    uint64_t mine;
    {
        std::lock_guard<std::mutex> g(w.mutex);
        mine = ++w.generation;
        // Counted before the thread exists, so a wait that starts right after this call can't miss
        // it.
        ++w.threads;
    }
    w.cv.notify_all();
    std::thread([&w, mine, ms, name, BMCInst] {
        // The thread's end, its expiry's work included, is counted under the
        // mutex: a waiter of SPIFWaitWDTThreads sees all of it done.
        struct Ended {
            Watch& w;
            ~Ended()
            {
                // Notified under the mutex: once a waiter has seen the count
                // reach 0 this thread touches nothing of the watch any more.
                std::lock_guard<std::mutex> g(w.mutex);
                --w.threads;
                w.cv.notify_all();
            }
        } ended{w};
        {
            // The lock ends with this block, on the early return too, and so before `ended` is
            // destroyed; its destructor takes the same mutex.
            std::unique_lock<std::mutex> lock(w.mutex);
            if (sp::platform::clock::waitFor(w.cv, lock, ms, [&] { return w.generation != mine; }))
                return; // stopped or re-armed
            ++w.generation;
        }
        // Called without the mutex, so the entry can arm or stop this node's timer itself. A stop
        // that comes now no longer prevents the call.
        const auto f = entry<void (*)(unsigned int)>(name);
        if (f)
            f(static_cast<unsigned>(BMCInst));
    }).detach();
    return 0;
}

extern "C" int SPIFStopWDTTimer(int BMCInst)
{
    const int n = node(BMCInst);
    if (n < 0)
        return -1;
    Watch& w = g_watches[n];
    {
        std::lock_guard<std::mutex> g(w.mutex);
        ++w.generation;
    }
    w.cv.notify_all();
    return 0;
}

// Not to be called from a time-out entry: the thread running it is still counted, so the wait
// could not succeed.
extern "C" int SPIFWaitWDTThreads(uint32_t ms)
{
    // One deadline for all nodes: if the first takes 300 of 1000 ms, 700 are left for the rest.
    // Past it the bound is 0, as the unsigned difference would wrap.
    const uint64_t end = sp::platform::clock::nowMs() + ms;
    for (Watch& w : g_watches) {
        std::unique_lock<std::mutex> lock(w.mutex);
        const uint64_t now = sp::platform::clock::nowMs();
        if (!sp::platform::clock::waitFor(w.cv, lock, now < end ? end - now : 0, [&] { return w.threads == 0; }))
            return -1;
    }
    return 0;
}

extern "C" int SPIFRestoreWDT(void)
{
    const auto check = entry<void (*)(unsigned int, unsigned int*, unsigned int*)>("CheckTimer");
    if (!check)
        return 0;
    int armed = 0;
    for (int inst = 1; inst <= kNodes; ++inst) {
        unsigned int ms = 0, kind = 0;
        check(static_cast<unsigned>(inst), &ms, &kind);
        // Kind 0 means no running watch. An unknown kind is refused by SPIFResetWDT and not
        // counted.
        if (kind != 0 && SPIFResetWDT(inst, ms, kind) == 0)
            ++armed;
    }
    return armed;
}
