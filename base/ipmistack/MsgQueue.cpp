// Named packet queues between processes. A queue is an owner-only file under
// the root at the queue's name, mapped shared: a head with a robust mutex and
// a condition, then a ring of whole packets. Waits go through the system
// clock (recorded, scaled).

#include "ipmistack/Internal.h"
#include "ipmistack/IpmiStack.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace {

using namespace ipmistack;
namespace ck = sp::platform::clock;

constexpr uint32_t QUEUE_MAGIC = 0x51554555; // "QUEU"
constexpr uint32_t QUEUE_SLOTS = 16;

struct QueueHead {
    uint32_t magic;
    uint32_t slots;
    uint32_t first; // oldest packet
    uint32_t count;
    pthread_mutex_t mutex;
    pthread_cond_t notEmpty;
};

constexpr size_t slotOffset()
{
    return (sizeof(QueueHead) + 63) / 64 * 64;
}

constexpr size_t queueLength()
{
    return slotOffset() + sizeof(MsgPkt_T) * QUEUE_SLOTS;
}

std::mutex g_queuesMutex;
std::map<std::string, QueueHead*> g_queues; // by real path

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
                    pthread_condattr_t ca;
                    pthread_condattr_init(&ca);
                    pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
                    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
                    pthread_cond_init(&q->notEmpty, &ca);
                    pthread_condattr_destroy(&ca);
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

// Takes the queue's mutex back after a wait that reported a dead holder.
int settle(QueueHead* q, int rc)
{
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(&q->mutex);
        return 0;
    }
    return rc;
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
    SharedLock lock(&q->mutex);
    if (!lock.ok() || q->count >= q->slots)
        return -1;
    memcpy(slot(q, (q->first + q->count) % q->slots), pMsg, sizeof(MsgPkt_T));
    ++q->count;
    pthread_cond_signal(&q->notEmpty);
    return 0;
}

int GetMsg(MsgPkt_T* pMsg, const char* Queue, int Timeout, int)
{
    if (!pMsg)
        return -1;
    QueueHead* q = openQueue(Queue);
    if (!q)
        return -1;
    SharedLock lock(&q->mutex);
    if (!lock.ok())
        return -1;
    if (q->count == 0 && Timeout != WAIT_NONE) {
        if (Timeout < 0) {
            while (q->count == 0)
                if (settle(q, pthread_cond_wait(&q->notEmpty, &q->mutex)) != 0)
                    return -1;
        } else {
            const uint64_t ms = static_cast<uint64_t>(Timeout) * 1000;
            ck::recordWait(ms * 1000);
            const struct timespec until = ck::monotonicDeadline(ms);
            while (q->count == 0) {
                const int rc = settle(q, pthread_cond_timedwait(&q->notEmpty, &q->mutex, &until));
                if (rc == ETIMEDOUT)
                    break;
                if (rc != 0)
                    return -1;
            }
        }
    }
    if (q->count == 0)
        return -1;
    memcpy(pMsg, slot(q, q->first), sizeof(MsgPkt_T));
    q->first = (q->first + 1) % q->slots;
    --q->count;
    return 0;
}

} // extern "C"
