// Named packet queues between processes. A queue is an owner-only file under
// the root at the queue's name, mapped shared: a head with a robust mutex and
// a post counter, then a ring of whole packets. A reader with nothing to take
// sleeps on the post counter (a shared futex word), not on a process-shared
// condition variable: a process that dies while waiting on such a condition
// leaves it counting a waiter that never leaves, and a later signal can go
// to that dead waiter while a live reader sleeps on with a packet queued.
// The kernel forgets a dead futex waiter. Waits go through the system clock
// (recorded, scaled).
//
// A queue of notices or of error analyses (see kSpooledQueues) never refuses
// a packet for want of room in its ring: a post to a full ring (or behind packets already
// waiting) goes to the queue's spool folder beside it ("<queue>.spool", one
// file a packet, named by its order), and takes and posts move the spooled
// packets into the ring, oldest first, as room comes. Every packet posted
// is taken once, in the order posted; a post fails only when the spool
// cannot take it either (SPOOL_MAX packets waiting, or no room on the disk),
// and the poster learns it from the result.

#include "ipmistack/Internal.h"
#include "ipmistack/IpmiStack.h"
#include "platform/Clock.h"
#include "platform/RefusedCounts.h"
#include "platform/RootPath.h"

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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
    uint32_t posted;  // bumped by every post; readers sleep on it
    uint32_t spooled; // packets waiting in the spool folder (0 in a file of an earlier layout)
};

constexpr size_t slotOffset()
{
    return (sizeof(QueueHead) + 63) / 64 * 64;
}
static_assert(slotOffset() == 64, "the head keeps the size of the earlier layout");

// The queues whose packets are kept when the ring is full: the notices, and
// the queues the job manager hands its jobs to (the hardware log's analysis
// jobs, the interconnect jobs, the jobs of the job runner). The job manager
// hands a job over once and marks it running as it posts it: a packet the
// ring refused would leave the job running for good with nobody to run it
// (an error unanalysed behind closed enables: sixteen nodes and the chassis
// controller erring at once make seventeen jobs together). Their packets
// are bounded by the job table. Only the notice queue keeps a table of the
// notices its readers refuse.
constexpr struct {
    const char* name;
    bool refusedTable;
} kSpooledQueues[] = {{"/var/ZumraTaskQ", true},
                      {"/var/HLogTaskManagerQ", false},
                      {"/var/RiloCheckTaskQ", false},
                      {"/var/JobExecQ", false}};
constexpr uint32_t SPOOL_MAX = 4096;
// A spooled packet: the packet's fields before its data, then Size bytes.
constexpr size_t SPOOL_HEAD = offsetof(MsgPkt_T, Data);

struct Queue {
    QueueHead* head = nullptr;
    std::string spool; // system path of the spool folder, empty: not spooled
};

constexpr size_t queueLength()
{
    return slotOffset() + sizeof(MsgPkt_T) * QUEUE_SLOTS;
}

// Never destroyed: threads may post and take until the process has ended,
// also through its exit handlers.
std::mutex& g_queuesMutex = *new std::mutex;
std::map<std::string, Queue>& g_queues = *new std::map<std::string, Queue>; // by real path

MsgPkt_T* slot(QueueHead* q, uint32_t i)
{
    return reinterpret_cast<MsgPkt_T*>(reinterpret_cast<char*>(q) + slotOffset()) + i;
}

// The names of the spooled packets, oldest first (files of 16 hex digits).
std::vector<std::string> spooledNames(const std::string& spool)
{
    std::vector<std::string> names;
    DIR* d = opendir(sp::platform::rootPath(spool).c_str());
    if (!d)
        return names;
    while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() == 16 && n.find_first_not_of("0123456789abcdef") == std::string::npos)
            names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Reads one spooled packet whole (a regular file of the right length).
bool readSpooled(const std::string& path, MsgPkt_T* out)
{
    const int fd = open(sp::platform::rootPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(SPOOL_HEAD) &&
              st.st_size <= static_cast<off_t>(SPOOL_HEAD + MSG_PAYLOAD_SIZE);
    if (ok) {
        memset(out, 0, SPOOL_HEAD);
        const ssize_t n = pread(fd, out, static_cast<size_t>(st.st_size), 0);
        ok = n == st.st_size && out->Size == static_cast<uint32_t>(st.st_size) - SPOOL_HEAD;
    }
    close(fd);
    return ok;
}

// Under the queue's mutex: moves spooled packets into the ring while it has
// room. A spooled file that cannot be read as a packet is kept aside
// (".damaged") and not counted again.
void refillLocked(Queue& q)
{
    QueueHead* h = q.head;
    if (q.spool.empty() || h->spooled == 0 || h->count >= h->slots)
        return;
    const std::vector<std::string> names = spooledNames(q.spool);
    size_t i = 0;
    for (; i < names.size() && h->count < h->slots; ++i) {
        const std::string path = q.spool + "/" + names[i];
        MsgPkt_T* to = slot(h, (h->first + h->count) % h->slots);
        if (readSpooled(path, to)) {
            ++h->count;  // in the ring before the file goes: a kill between
                         // the two gives the packet twice, never not at all
            unlink(sp::platform::rootPath(path).c_str());
        } else {
            rename(sp::platform::rootPath(path).c_str(), sp::platform::rootPath(path + ".damaged").c_str());
        }
    }
    h->spooled = static_cast<uint32_t>(names.size() - i);
}

// Under the queue's mutex: adds a packet behind the spooled ones. false when
// the spool cannot take it.
bool spoolLocked(Queue& q, const MsgPkt_T* pkt)
{
    if (q.spool.empty() || q.head->spooled >= SPOOL_MAX)
        return false;
    const std::string dir = sp::platform::rootPath(q.spool);
    if (!sp::platform::makeDirs(dir, 0700))
        return false;
    const std::vector<std::string> names = spooledNames(q.spool);
    const unsigned long long next = names.empty() ? 1 : std::strtoull(names.back().c_str(), nullptr, 16) + 1;
    char name[17];
    snprintf(name, sizeof name, "%016llx", next);
    // One name for the packet being written: spool writers take turns under
    // the queue's mutex, and one killed while writing leaves it to be
    // written over.
    const std::string part = dir + "/new";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const size_t n = SPOOL_HEAD + pkt->Size;
    const bool written = write(fd, pkt, n) == static_cast<ssize_t>(n);
    close(fd);
    // Whole before it has its name: a reader never takes half a packet.
    if (!written || rename(part.c_str(), (dir + "/" + name).c_str()) != 0) {
        unlink(part.c_str());
        return false;
    }
    q.head->spooled = static_cast<uint32_t>(names.size()) + 1;
    return true;
}

Queue* openQueue(const char* name)
{
    if (!name || name[0] != '/')
        return nullptr;
    const std::string real = sp::platform::rootPath(name);
    std::lock_guard<std::mutex> g(g_queuesMutex);
    auto it = g_queues.find(real);
    if (it != g_queues.end())
        return &it->second;
    const int fd = openOwnerOnly(name, O_RDWR | O_CREAT);
    if (fd < 0)
        return nullptr;
    QueueHead* q = nullptr;
    {
        FileLock lock(fd);
        struct stat st;
        if (lock.ok() && fstat(fd, &st) == 0 &&
            (static_cast<size_t>(st.st_size) == queueLength() ||
             (ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(queueLength())) == 0)) &&
            // Every page of the ring taken on the disk now: a page that is
            // not would end the process that first touches it on a full disk.
            posix_fallocate(fd, 0, static_cast<off_t>(queueLength())) == 0) {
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
    if (!q)
        return nullptr;
    Queue& entry = g_queues[real];
    entry.head = q;
    for (const auto& spooled : kSpooledQueues)
        if (strcmp(name, spooled.name) == 0) {
            entry.spool = std::string(name) + ".spool";
            // Its table of refused notices made (whole) while there is room.
            if (spooled.refusedTable)
                sp::platform::RefusedCounts::prepare(std::string(name) + ".refused");
        }
    if (!entry.spool.empty()) {
        // The count is the folder's: a process killed between a spool file
        // and the count leaves them apart.
        SharedLock lock(&q->mutex);
        if (lock.ok())
            q->spooled = static_cast<uint32_t>(spooledNames(entry.spool).size());
    }
    return &entry;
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
    ::Queue* queue = openQueue(Queue);
    if (!queue)
        return -1;
    QueueHead* q = queue->head;
    {
        SharedLock lock(&q->mutex);
        if (!lock.ok())
            return -1;
        refillLocked(*queue);
        if (q->count < q->slots && q->spooled == 0) {
            memcpy(slot(q, (q->first + q->count) % q->slots), pMsg, sizeof(MsgPkt_T));
            ++q->count;
        } else if (!spoolLocked(*queue, pMsg)) {
            return -1;
        }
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
    ::Queue* queue = openQueue(Queue);
    if (!queue)
        return -1;
    QueueHead* q = queue->head;
    struct timespec until {};
    bool slept = false;
    for (;;) {
        uint32_t seen;
        {
            SharedLock lock(&q->mutex);
            if (!lock.ok())
                return -1;
            refillLocked(*queue);
            if (takeFirst(q, pMsg)) {
                refillLocked(*queue);
                return 0;
            }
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
            if (!lock.ok())
                return -1;
            refillLocked(*queue);
            return takeFirst(q, pMsg) ? 0 : -1;
        }
    }
}

int CountRefusedMsg(const char* Queue, const char* Kind)
{
    if (!Queue || Queue[0] != '/')
        return -1;
    return sp::platform::RefusedCounts::count(std::string(Queue) + ".refused", Kind) ? 0 : -1;
}

} // extern "C"
