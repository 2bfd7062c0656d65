#include "jobqueue/JobQueue.h"

#include "devlayer/DevLayer.h"
#include "ipmistack/Internal.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "sbcfd/SbcFd.h"
#include "ipmistack/IpmiStack.h"
#include "platform/RootPath.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using ipmistack::SharedLock;

// Control codes: class flag held on the target units, parameter bytes.
struct CodeRow {
    uint32_t code;
    uint32_t flag;
    uint32_t paramSize;
};
constexpr CodeRow kCodes[] = {
    {JOB_CODE_HLOG, JOB_FLAG_HLOG, 40},
    {0x8100, JOB_FLAG_LINK, 40}, // link check
    {0x8200, JOB_FLAG_LINK, 40}, // link-up
    {0x8300, JOB_FLAG_LINK, 40}, // link-down
    {0x8400, JOB_FLAG_LINK, 40}, // partition setting
    {0x0101, JOB_FLAG_POWER_ON, 40},
    {0x0102, JOB_FLAG_POWER_OFF, 40},
    {0x0103, JOB_FLAG_RESET, 40},
    {0x0104, JOB_FLAG_NODE_CONTROL, 40},
};

const CodeRow& rowOf(uint32_t code)
{
    static const CodeRow other = {0, 0, 40};
    for (const CodeRow& r : kCodes) {
        if (r.code == code) {
            return r;
        }
    }
    return other;
}

constexpr const char* kTableFile = "/var/JobTable";
constexpr uint32_t kMagic = 0x4A4F4254; // "JOBT"
constexpr int kSlots = 256;
constexpr size_t kQueueName = 64;

enum SlotState : uint32_t { FREE = 0, QUEUED = 1, RUNNING = 2 };

struct Job {
    uint32_t state;
    uint32_t id;
    uint64_t seq; // registration order
    uint32_t code;
    uint32_t flag; // class flag
    uint64_t target;
    uint64_t markUnits;
    uint32_t markFlag;
    uint32_t suspended;
    uint64_t exclusive; // units held exclusively (Job_ExclusiveTargetChange)
    char queue[kQueueName];
    uint8_t param[JOB_PARAM_SIZE];
};

// A deferred enable reopening: the 26 words of an alarm-status record and
// what must be gone before it is issued.
constexpr int kPendingSlots = 64;
struct PendingOpen {
    uint32_t used;
    uint32_t flags1;
    uint64_t units1;
    uint64_t units2;
    uint32_t flags2;
    uint32_t words[26];
};

struct Table {
    uint32_t magic;
    uint32_t nextId;
    uint64_t nextSeq;
    pthread_mutex_t mutex;
    Job jobs[kSlots];
    PendingOpen pending[kPendingSlots];
};

Table* table()
{
    // One mapping per root (tests change the root between cases).
    static std::mutex once;
    static std::map<std::string, Table*> mapped;
    std::lock_guard<std::mutex> g(once);
    const std::string real = sp::platform::rootPath(kTableFile);
    auto it = mapped.find(real);
    if (it != mapped.end()) {
        return it->second;
    }
    Table* t = nullptr;
    const int fd = ipmistack::openOwnerOnly(kTableFile, O_RDWR | O_CREAT);
    if (fd < 0) {
        return nullptr;
    }
    {
        ipmistack::FileLock lock(fd);
        struct stat st;
        if (lock.ok() && fstat(fd, &st) == 0 &&
            (static_cast<size_t>(st.st_size) == sizeof(Table) ||
             (ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(sizeof(Table))) == 0))) {
            void* p = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) {
                Table* m = static_cast<Table*>(p);
                if (m->magic != kMagic) {
                    memset(m, 0, sizeof *m);
                    m->nextId = 1;
                    ipmistack::initSharedMutex(&m->mutex);
                    __atomic_store_n(&m->magic, kMagic, __ATOMIC_RELEASE);
                }
                t = m;
            }
        }
    }
    close(fd);
    if (t != nullptr) {
        mapped.emplace(real, t);
    }
    return t;
}

bool overlaps(const Job& a, uint64_t units) { return (a.target & units) != 0; }

Job* find(Table* t, uint32_t id)
{
    for (Job& j : t->jobs) {
        if (j.state != FREE && j.id == id) {
            return &j;
        }
    }
    return nullptr;
}

// Jobs that may run now: queued, with no earlier unfinished job on any of
// their target units. Marks them running and returns their records.
std::vector<std::pair<std::string, job_record_t>> handOver(Table* t)
{
    std::vector<std::pair<std::string, job_record_t>> out;
    for (;;) {
        Job* next = nullptr;
        for (Job& j : t->jobs) {
            if (j.state == QUEUED && (next == nullptr || j.seq < next->seq)) {
                bool blocked = false;
                for (const Job& o : t->jobs) {
                    if (o.state != FREE && &o != &j && o.seq < j.seq && overlaps(o, j.target)) {
                        blocked = true;
                        break;
                    }
                }
                if (!blocked) {
                    next = &j;
                }
            }
        }
        if (next == nullptr) {
            return out;
        }
        next->state = RUNNING;
        job_record_t r;
        memset(&r, 0, sizeof r);
        r.id = next->id;
        r.code = next->code;
        r.target = next->target;
        memcpy(r.param, next->param, sizeof r.param);
        out.emplace_back(next->queue, r);
    }
}

void post(const std::vector<std::pair<std::string, job_record_t>>& jobs)
{
    for (const auto& [queue, rec] : jobs) {
        MsgPkt_T pkt;
        memset(&pkt, 0, sizeof pkt);
        memcpy(pkt.Data, &rec, sizeof rec);
        pkt.Size = sizeof rec;
        PostMsg(&pkt, queue.c_str(), 0);
    }
}

// The flags a job holds on one unit bit.
uint32_t heldOn(const Job& j, uint64_t bit)
{
    uint32_t f = 0;
    if (j.target & bit) {
        f |= j.flag;
    }
    if (j.state == RUNNING && (j.markUnits & bit)) {
        f |= j.markFlag;
    }
    return f;
}

// True when a job holds one of `flags` on one of `units`.
bool inTheWay(const Table* t, uint64_t units, uint32_t flags)
{
    if (units == 0 || flags == 0) {
        return false;
    }
    for (const Job& j : t->jobs) {
        if (j.state == FREE) {
            continue;
        }
        for (int b = 0; b < 64; ++b) {
            const uint64_t bit = 1ull << b;
            if ((units & bit) && (heldOn(j, bit) & flags)) {
                return true;
            }
            if ((units & bit) && (flags & JOB_FLAG_EXCLUSIVE) && j.state == RUNNING && (j.exclusive & bit)) {
                return true;
            }
        }
    }
    return false;
}

// OR-sets a record on /dev/sbc_as: the process's descriptor when open,
// else one opened for the request.
int orSet(const uint32_t words[26])
{
    mbc_as_intr rec;
    memcpy(&rec, words, sizeof rec);
    rec.intr.fmt = MBC_BOARD_FMT;
    int fd = global_sbcfd_as;
    const bool own = fd < 0;
    if (own) {
        fd = sp_dev_open("/dev/sbc_as", O_RDWR);
        if (fd < 0) {
            return -1;
        }
    }
    const int rc = sp_dev_ioctl(fd, MBC_IOCTL_ORSET_AS_MASK, &rec);
    if (own) {
        sp_dev_close(fd);
    }
    return rc == 0 ? 0 : -1;
}

// Issues now, or keeps for later, one reopening (under the table lock);
// the records to issue are collected in `now`.
int requestOpen(Table* t, const uint32_t words[26], uint64_t units1, uint32_t flags1, uint64_t units2,
                uint32_t flags2, std::vector<std::vector<uint32_t>>& now)
{
    if (!inTheWay(t, units1, flags1) && !inTheWay(t, units2, flags2)) {
        now.emplace_back(words, words + 26);
        return 0;
    }
    for (PendingOpen& p : t->pending) {
        if (!p.used) {
            p.used = 1;
            p.units1 = units1, p.flags1 = flags1, p.units2 = units2, p.flags2 = flags2;
            memcpy(p.words, words, sizeof p.words);
            return 0;
        }
    }
    return -1;
}

// The kept reopenings whose jobs are gone (under the table lock).
void duePending(Table* t, std::vector<std::vector<uint32_t>>& now)
{
    for (PendingOpen& p : t->pending) {
        if (p.used && !inTheWay(t, p.units1, p.flags1) && !inTheWay(t, p.units2, p.flags2)) {
            now.emplace_back(p.words, p.words + 26);
            memset(&p, 0, sizeof p);
        }
    }
}

// Word b of `flags` ORs what `of` answers for every job on unit bit b of
// `units`. 0, or -1.
template <class Of>
int answerWords(uint64_t units, uint32_t flags[64], Of of)
{
    Table* t = table();
    if (t == nullptr || flags == nullptr) {
        return -1;
    }
    SharedLock lock(&t->mutex);
    if (!lock.ok()) {
        return -1;
    }
    for (int b = 0; b < 64; ++b) {
        const uint64_t bit = 1ull << b;
        if (!(units & bit)) {
            continue;
        }
        for (const Job& j : t->jobs) {
            if (j.state != FREE) {
                flags[b] |= of(j, bit);
            }
        }
    }
    return 0;
}

} // namespace

extern "C" {

int Job_CheckRegist(uint64_t target, uint32_t code, uint32_t, const void* param, const char* queue, int,
                    uint64_t checkUnits, uint32_t checkFlags, uint64_t markUnits, uint32_t markFlag)
{
    if (target == 0 || queue == nullptr || queue[0] != '/' || strlen(queue) >= kQueueName) {
        return -1;
    }
    Table* t = table();
    if (t == nullptr) {
        return -1;
    }
    std::vector<std::pair<std::string, job_record_t>> ready;
    {
        SharedLock lock(&t->mutex);
        if (!lock.ok()) {
            return -1;
        }
        if (checkFlags != 0) {
            for (const Job& j : t->jobs) {
                if (j.state == FREE) {
                    continue;
                }
                for (int b = 0; b < 64; ++b) {
                    const uint64_t bit = 1ull << b;
                    if ((checkUnits & bit) && (heldOn(j, bit) & checkFlags)) {
                        return 1;
                    }
                }
            }
        }
        Job* slot = nullptr;
        for (Job& j : t->jobs) {
            if (j.state == FREE) {
                slot = &j;
                break;
            }
        }
        if (slot == nullptr) {
            return -1;
        }
        memset(slot, 0, sizeof *slot);
        const CodeRow& row = rowOf(code);
        slot->id = t->nextId++;
        if (t->nextId == 0) {
            t->nextId = 1;
        }
        slot->seq = t->nextSeq++;
        slot->code = code;
        slot->flag = row.flag;
        slot->target = target;
        slot->markUnits = markUnits;
        slot->markFlag = markFlag;
        snprintf(slot->queue, sizeof slot->queue, "%s", queue);
        if (param != nullptr) {
            memcpy(slot->param, param, row.paramSize);
        }
        slot->state = QUEUED;
        ready = handOver(t);
    }
    post(ready);
    return 0;
}

int Job_Regist(uint64_t target, uint32_t code, uint32_t zero, const void* param, const char* queue, int bmcInst)
{
    return Job_CheckRegist(target, code, zero, param, queue, bmcInst, 0, 0, 0, 0);
}

int Job_EndNotice(uint32_t id, int)
{
    Table* t = table();
    if (t == nullptr) {
        return JOB_END_REFUSED;
    }
    std::vector<std::pair<std::string, job_record_t>> ready;
    std::vector<std::vector<uint32_t>> opens;
    {
        SharedLock lock(&t->mutex);
        Job* j = lock.ok() ? find(t, id) : nullptr;
        if (j == nullptr) {
            return JOB_END_REFUSED;
        }
        memset(j, 0, sizeof *j);
        ready = handOver(t);
        duePending(t, opens);
    }
    post(ready);
    for (const auto& w : opens) {
        orSet(w.data());
    }
    return JOB_END_OK;
}

int Job_StatusGet(uint32_t id, uint32_t* state)
{
    Table* t = table();
    if (t == nullptr || state == nullptr) {
        return -1;
    }
    SharedLock lock(&t->mutex);
    const Job* j = lock.ok() ? find(t, id) : nullptr;
    if (j == nullptr) {
        return -1;
    }
    *state = j->suspended ? JOB_STATE_SUSPENDED : j->state == RUNNING ? JOB_STATE_RUNNING : JOB_STATE_QUEUED;
    return 0;
}

static int setSuspended(uint32_t id, uint32_t on)
{
    Table* t = table();
    if (t == nullptr) {
        return -1;
    }
    SharedLock lock(&t->mutex);
    Job* j = lock.ok() ? find(t, id) : nullptr;
    if (j == nullptr) {
        return -1;
    }
    j->suspended = on;
    return 0;
}

int Job_Suspend(uint32_t id) { return setSuspended(id, 1); }
int Job_Resume(uint32_t id) { return setSuspended(id, 0); }

int Job_CurrentQueueCheck(uint64_t units, uint32_t flags[64])
{
    return answerWords(units, flags, [](const Job& j, uint64_t bit) { return heldOn(j, bit); });
}

int Job_ExeclusiveTargetCheck(uint64_t units, uint32_t flags[64], uint32_t flag)
{
    return answerWords(units, flags, [flag](const Job& j, uint64_t bit) {
        const bool held = j.state == RUNNING &&
                          ((j.exclusive & bit) || ((j.markUnits & bit) && (j.markFlag & JOB_FLAG_EXCLUSIVE)));
        return held ? flag : 0u;
    });
}

int Job_ExclusiveTargetChange(uint32_t id, uint64_t units)
{
    Table* t = table();
    if (t == nullptr) {
        return -1;
    }
    SharedLock lock(&t->mutex);
    Job* j = lock.ok() ? find(t, id) : nullptr;
    if (j == nullptr || j->state != RUNNING) {
        return -1;
    }
    j->exclusive = units;
    return 0;
}

int Job_CheckMaskOpen(const mbc_as_intr* a, const mbc_as_intr* b, uint64_t units1, uint32_t flags1,
                      uint64_t units2, uint32_t flags2)
{
    Table* t = table();
    if (t == nullptr || a == nullptr) {
        return -1;
    }
    std::vector<std::vector<uint32_t>> now;
    {
        SharedLock lock(&t->mutex);
        if (!lock.ok()) {
            return -1;
        }
        const uint32_t* wa = reinterpret_cast<const uint32_t*>(a);
        if (inTheWay(t, units1, flags1) || inTheWay(t, units2, flags2)) {
            if (b != nullptr) {
                now.emplace_back(reinterpret_cast<const uint32_t*>(b), reinterpret_cast<const uint32_t*>(b) + 26);
            }
        }
        if (requestOpen(t, wa, units1, flags1, units2, flags2, now) != 0) {
            return -1;
        }
    }
    int rc = 0;
    for (const auto& w : now) {
        rc |= orSet(w.data());
    }
    return rc;
}

int Job_CheckAllMaskOpen(const mbc_as_intr* rec, uint32_t set)
{
    Table* t = table();
    if (t == nullptr || rec == nullptr) {
        return -1;
    }
    const uint32_t* in = reinterpret_cast<const uint32_t*>(rec);
    std::vector<std::vector<uint32_t>> now;
    {
        SharedLock lock(&t->mutex);
        if (!lock.ok()) {
            return -1;
        }
        for (int u = 0; u < 25; ++u) {
            if (!(set & (1u << u))) {
                continue;
            }
            uint32_t words[26] = {};
            int word;
            uint64_t units1, units2 = 0;
            uint32_t flags1, flags2 = 0;
            if (u < 16) {
                word = 10 + u;
                units1 = JOB_UNIT_NODE(u) | JOB_UNIT_ROUTER(u);
                flags1 = 0x7c00;
            } else if (u == 16) {
                word = 1;
                units1 = JOB_UNIT_BOBC;
                flags1 = 0x3c00;
            } else {
                const int c = u - 17;
                word = 2 + c;
                units1 = JOB_UNIT_NODE(2 * c) | JOB_UNIT_NODE(2 * c + 1) | JOB_UNIT_ROUTER(2 * c) |
                         JOB_UNIT_ROUTER(2 * c + 1) | JOB_UNIT_CMUC(c);
                flags1 = 0x3c00;
                units2 = JOB_UNIT_CMUC(c);
                flags2 = JOB_FLAG_EXCLUSIVE;
            }
            words[word] = in[word];
            if (requestOpen(t, words, units1, flags1, units2, flags2, now) != 0) {
                return -1;
            }
        }
    }
    int rc = 0;
    for (const auto& w : now) {
        rc |= orSet(w.data());
    }
    return rc;
}

int Job_List(char* out, size_t size)
{
    Table* t = table();
    if (t == nullptr || out == nullptr || size == 0) {
        return -1;
    }
    std::string text;
    {
        SharedLock lock(&t->mutex);
        if (!lock.ok()) {
            return -1;
        }
        std::vector<const Job*> jobs;
        for (const Job& j : t->jobs) {
            if (j.state != FREE) {
                jobs.push_back(&j);
            }
        }
        std::sort(jobs.begin(), jobs.end(), [](const Job* a, const Job* b) { return a->seq < b->seq; });
        for (const Job* j : jobs) {
            char line[160];
            snprintf(line, sizeof line, "%u %s 0x%x 0x%016llx %s\n", j->id,
                     j->suspended ? "suspended" : j->state == RUNNING ? "running" : "queued", j->code,
                     static_cast<unsigned long long>(j->target), j->queue);
            text += line;
        }
    }
    snprintf(out, size, "%s", text.c_str());
    return text.size() < size ? 0 : -1;
}

} // extern "C"
