// Named packet queues between processes. A queue is an owner-only file under
// the root at the queue's name, mapped shared: a head with a robust mutex and
// a post counter, then a ring of whole packets. A reader with nothing to take
// sleeps on the post counter (a shared futex word), not on a process-shared
// condition variable: a process that dies while waiting on such a condition
// leaves it counting a waiter that never leaves, and a later signal can go
// to that dead waiter while a live reader sleeps on with a packet queued.
// The kernel forgets a dead futex waiter. Waits go through the system clock
// (recorded, scaled).

#include "ipmistack/Internal.h"
#include "ipmistack/IpmiStack.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace {

using namespace ipmistack;
namespace ck = sp::platform::clock;

// "QUEV": the head with the post counter (a file of the earlier layout,
// with a condition variable, is set up again).
constexpr uint32_t QUEUE_MAGIC = 0x51554556;
constexpr uint32_t QUEUE_SLOTS = 16;

struct QueueHead {
    uint32_t magic;
    uint32_t slots;
    uint32_t first; // oldest packet
    uint32_t count;
    pthread_mutex_t mutex;
    uint32_t posted; // bumped by every post; readers sleep on it
};

constexpr size_t slotOffset()
{
    return (sizeof(QueueHead) + 63) / 64 * 64;
}

constexpr size_t queueLength()
{
    return slotOffset() + sizeof(MsgPkt_T) * QUEUE_SLOTS;
}

// Never destroyed: threads may post and take until the process has ended,
// also through its exit handlers.
std::mutex& g_queuesMutex = *new std::mutex;
std::map<std::string, QueueHead*>& g_queues = *new std::map<std::string, QueueHead*>; // by real path

MsgPkt_T* slot(QueueHead* q, uint32_t i)
{
    return reinterpret_cast<MsgPkt_T*>(reinterpret_cast<char*>(q) + slotOffset()) + i;
}

QueueHead* openQueue(const char* name)
{
    if (!name || name[0] != '/')
        return nullptr;
    const std::string real = sp::platform::rootPath(name);
    std::lock_guard<std::mutex> g(g_queuesMutex);
    auto it = g_queues.find(real);
    if (it != g_queues.end())
        return it->second;
    const int fd = openOwnerOnly(name, O_RDWR | O_CREAT);
    if (fd < 0)
        return nullptr;
    QueueHead* q = nullptr;
    {
        FileLock lock(fd);
        struct stat st;
        if (lock.ok() && fstat(fd, &st) == 0 &&
            (static_cast<size_t>(st.st_size) == queueLength() ||
             (ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(queueLength())) == 0))) {
            void* p = mmap(nullptr, queueLength(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) {
                q = static_cast<QueueHead*>(p);
                if (q->magic != QUEUE_MAGIC || q->slots != QUEUE_SLOTS) {
                    memset(q, 0, sizeof *q);
                    q->slots = QUEUE_SLOTS;
                    initSharedMutex(&q->mutex);
                    __atomic_store_n(&q->magic, QUEUE_MAGIC, __ATOMIC_RELEASE);
                }
            }
        }
    }
    close(fd);
    if (q)
        g_queues.emplace(real, q);
    return q;
}

// Takes the oldest packet, if any (under the queue's mutex).
bool takeFirst(QueueHead* q, MsgPkt_T* out)
{
    if (q->count == 0)
        return false;
    memcpy(out, slot(q, q->first), sizeof(MsgPkt_T));
    q->first = (q->first + 1) % q->slots;
    --q->count;
    return true;
}

// Sleeps while the post counter still reads `seen`, until a post, a signal
// or the absolute monotonic deadline (none: no limit). The queue's mutex is
// not held. false once the deadline has passed.
bool sleepOnPosts(QueueHead* q, uint32_t seen, const struct timespec* until)
{
    const long rc = syscall(SYS_futex, &q->posted, FUTEX_WAIT_BITSET, seen, until, nullptr, FUTEX_BITSET_MATCH_ANY);
    return rc == 0 || errno != ETIMEDOUT;
}

} // namespace

extern "C" {

int PostMsg(MsgPkt_T* pMsg, const char* Queue, int)
{
    if (!pMsg || pMsg->Size > MSG_PAYLOAD_SIZE)
        return -1;
    QueueHead* q = openQueue(Queue);
    if (!q)
        return -1;
    {
        SharedLock lock(&q->mutex);
        if (!lock.ok() || q->count >= q->slots)
            return -1;
        memcpy(slot(q, (q->first + q->count) % q->slots), pMsg, sizeof(MsgPkt_T));
        ++q->count;
        __atomic_add_fetch(&q->posted, 1, __ATOMIC_RELEASE);
    }
    // Every sleeper looks again; those that find the ring empty sleep on.
    syscall(SYS_futex, &q->posted, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
    return 0;
}

int GetMsg(MsgPkt_T* pMsg, const char* Queue, int Timeout, int)
{
    if (!pMsg)
        return -1;
    QueueHead* q = openQueue(Queue);
    if (!q)
        return -1;
    struct timespec until {};
    bool slept = false;
    for (;;) {
        uint32_t seen;
        {
            SharedLock lock(&q->mutex);
            if (!lock.ok())
                return -1;
            if (takeFirst(q, pMsg))
                return 0;
            if (Timeout == WAIT_NONE)
                return -1;
            // Read under the mutex: a post after this point changes it.
            seen = __atomic_load_n(&q->posted, __ATOMIC_ACQUIRE);
        }
        if (!slept && Timeout > 0) {
            const uint64_t ms = static_cast<uint64_t>(Timeout) * 1000;
            ck::recordWait(ms * 1000);
            until = ck::monotonicDeadline(ms);
        }
        slept = true;
        if (!sleepOnPosts(q, seen, Timeout > 0 ? &until : nullptr)) {
            // Time is up: a packet posted at the last moment is still taken.
            SharedLock lock(&q->mutex);
            return lock.ok() && takeFirst(q, pMsg) ? 0 : -1;
        }
    }
}

} // extern "C"
