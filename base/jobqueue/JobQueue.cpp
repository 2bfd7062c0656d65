#include "jobqueue/JobQueue.h"

#include "devlayer/DevLayer.h"
#include "ipmistack/Internal.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "sbcfd/SbcFd.h"
#include "ipmistack/IpmiStack.h"
#include "platform/RootPath.h"
#include "hceif/HceIf.h"
#include "splogger/SplogTypes.h"

#include <dlfcn.h>

#include <fcntl.h>
#include <pthread.h>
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
    {0x81, JOB_FLAG_POWER_ON, 40},
    {0xC1, JOB_FLAG_POWER_OFF, 40},
    {0x82, JOB_FLAG_POWER_ON, 40},
    {0xC2, JOB_FLAG_POWER_OFF, 40},
    {0x83, JOB_FLAG_POWER_ON, 40},
    {0xC3, JOB_FLAG_POWER_OFF, 40},
    {0x84, JOB_FLAG_POWER_ON, 40},
    {0xC4, JOB_FLAG_POWER_OFF, 40},
    {0x85, JOB_FLAG_POWER_ON, 40},
    {0xC5, JOB_FLAG_POWER_OFF, 40},
    {0x86, JOB_FLAG_LINK, 40},
    {0xC6, JOB_FLAG_LINK, 40},
    {0x87, JOB_FLAG_POWER_ON, 40},
    {0xC7, JOB_FLAG_POWER_OFF, 40},
    {0x89, JOB_FLAG_RESET, 40},
    {0x8A, JOB_FLAG_NODE_CONTROL, 40},
    {0x8B, JOB_FLAG_NODE_CONTROL, 40},
};

// Handler jobs: the handler's name, the unit class of its unit argument
// and the words after the unit.
enum class Form { Mode, UnitId, UnitZero, UnitZeroId, UnitIdZero, UnitForce, UnitForceId, Unit };
struct HandlerRow {
    uint32_t code;
    const char* name;
    int firstBit, bits; // unit class in the target mask
    Form form;
    uint32_t mode; // the mode word of Form::Mode
};
constexpr HandlerRow kHandlers[] = {
    // The PSU jobs take their mode word (chassis or one PSU) from the
    // parameter block's first word.
    {0x81, "JobExec_PowerOnPSU", 40, 18, Form::UnitForceId, 0},
    {0xC1, "JobExec_PowerOffPSU", 40, 18, Form::UnitForce, 0},
    {0x82, "JobExec_ExecHAPTblBIOU", 59, 1, Form::Mode, 1},
    {0xC2, "JobExec_ExecHAPTblBIOU", 59, 1, Form::Mode, 0},
    {0x83, "JobExec_PowerOnCMUCommon", 32, 8, Form::UnitId, 0},
    {0xC3, "JobExec_PowerOffCMUCommon", 32, 8, Form::UnitForce, 0},
    {0x84, "JobExec_InitializeAOC", 32, 8, Form::UnitId, 0},
    {0xC4, "JobExec_StopAOC", 32, 8, Form::UnitZero, 0},
    {0x85, "JobExec_PowerOnRNRInNode", 32, 8, Form::UnitId, 0},
    {0xC5, "JobExec_PowerOffRNRInNode", 32, 8, Form::UnitZero, 0},
    {0x86, "JobExec_LinkupRNRInNode", 16, 16, Form::UnitIdZero, 0},
    {0xC6, "JobExec_LinkdownRNRInNode", 16, 16, Form::UnitZero, 0},
    {0x87, "JobExec_PowerOnNode", 0, 16, Form::UnitId, 0},
    {0xC7, "JobExec_PowerOffNode", 0, 16, Form::Unit, 0},
    {0x89, "JobExec_ResetNode", 0, 16, Form::UnitId, 0},
    {0x8A, "JobExec_PanicRequestNode", 0, 16, Form::UnitId, 0},
    {0x8B, "JobExec_ShutdownRequestNode", 0, 16, Form::UnitId, 0},
};

const HandlerRow* handlerOf(uint32_t code)
{
    for (const HandlerRow& h : kHandlers) {
        if (h.code == code) {
            return &h;
        }
    }
    return nullptr;
}

// Parameter word 0 of a node-control job: the force word of its handler.
constexpr uint32_t kForceWord = 0;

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
    uint32_t recFlags; // the record's flags (bit 0: all units of the class)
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

// The end codes of the last jobs ended, oldest overwritten first.
constexpr int kEndedSlots = 64;
struct Ended {
    uint32_t id; // 0: unused
    uint32_t code;
    uint64_t target;
    int32_t end;
    uint32_t rsv;
};

struct Table {
    uint32_t magic;
    uint32_t nextId;
    uint64_t nextSeq;
    pthread_mutex_t mutex;
    Job jobs[kSlots];
    PendingOpen pending[kPendingSlots];
    uint32_t endedNext;
    uint32_t rsv;
    Ended ended[kEndedSlots];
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
        r.flags = next->recFlags;
        memcpy(r.param, next->param, sizeof r.param);
        out.emplace_back(next->queue, r);
    }
}

// Hands the jobs made running to their queues. A job whose packet its queue
// does not take (a full ring of a queue that keeps nothing aside, no room on
// the disk for its spool) is ended at once with an error, with a line
// naming it: it would otherwise stay running for ever with nobody to run
// it, holding its units against every later job of theirs.
void post(const std::vector<std::pair<std::string, job_record_t>>& jobs)
{
    for (const auto& [queue, rec] : jobs) {
        MsgPkt_T pkt;
        memset(&pkt, 0, sizeof pkt);
        memcpy(pkt.Data, &rec, sizeof rec);
        pkt.Size = sizeof rec;
        if (PostMsg(&pkt, queue.c_str(), 0) != 0) {
            fprintf(stderr, "job manager: job %u (0x%x) not taken by %s: ended with an error\n", rec.id, rec.code,
                    queue.c_str());
            Job_EndNotice(rec.id, JOB_END_ERROR);
        }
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

// True when a job holds one of `flags` on one of `units` (with the
// exclusive flag, a running job's exclusive units count too, unless only
// the flags held are asked for).
bool inTheWay(const Table* t, uint64_t units, uint32_t flags, bool exclusiveUnits = true)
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
            if ((units & bit) && exclusiveUnits && (flags & JOB_FLAG_EXCLUSIVE) && j.state == RUNNING && (j.exclusive & bit)) {
                return true;
            }
        }
    }
    return false;
}

// A cleared slot with the next identifier and sequence number, or null
// when the table is full (under the table lock).
Job* newSlot(Table* t)
{
    for (Job& j : t->jobs) {
        if (j.state == FREE) {
            memset(&j, 0, sizeof j);
            j.id = t->nextId++;
            if (t->nextId == 0) {
                t->nextId = 1;
            }
            j.seq = t->nextSeq++;
            return &j;
        }
    }
    return nullptr;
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

// The reopenings due at once, as one OR-set: the driver ORs every word of a
// record into its controller's enables, so the union of the records leaves
// each controller as the records one after another would, in one request
// instead of one per record (a reopening of every quiet unit after an
// interrupt names up to 25). Nothing due: nothing issued, 0.
int orSetAll(const std::vector<std::vector<uint32_t>>& records)
{
    if (records.empty()) {
        return 0;
    }
    uint32_t words[26] = {};
    for (const auto& w : records) {
        for (size_t i = 1; i < 26 && i < w.size(); ++i) {
            words[i] |= w[i];
        }
    }
    return orSet(words);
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

namespace {

// The registration itself; the new job's identifier in *id when given.
int registJob(uint64_t target, uint32_t code, uint32_t flags, const void* param, const char* queue,
              uint64_t checkUnits, uint32_t checkFlags, uint64_t markUnits, uint32_t markFlag, uint32_t* id)
{
    if (target == 0 || (handlerOf(code) == nullptr &&
                        (queue == nullptr || queue[0] != '/' || strlen(queue) >= kQueueName))) {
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
        if (inTheWay(t, checkUnits, checkFlags, false)) {
            return 1;
        }
        Job* slot = newSlot(t);
        if (slot == nullptr) {
            return -1;
        }
        const CodeRow& row = rowOf(code);
        slot->code = code;
        slot->flag = row.flag;
        slot->target = target;
        slot->markUnits = markUnits;
        slot->markFlag = markFlag;
        slot->recFlags = flags & 1u;
        snprintf(slot->queue, sizeof slot->queue, "%s", handlerOf(code) != nullptr ? JOB_EXEC_QUEUE : queue);
        if (param != nullptr) {
            memcpy(slot->param, param, row.paramSize);
        }
        slot->state = QUEUED;
        if (id != nullptr) {
            *id = slot->id;
        }
        ready = handOver(t);
    }
    post(ready);
    return 0;
}

} // namespace

int Job_CheckRegist(uint64_t target, uint32_t code, uint32_t flags, const void* param, const char* queue, int,
                    uint64_t checkUnits, uint32_t checkFlags, uint64_t markUnits, uint32_t markFlag)
{
    return registJob(target, code, flags, param, queue, checkUnits, checkFlags, markUnits, markFlag, nullptr);
}

const char* Job_DeliveryQueue(uint32_t code, const char* queue)
{
    return handlerOf(code) != nullptr ? JOB_EXEC_QUEUE : queue;
}

uint64_t Job_CodeUnits(uint32_t code)
{
    if (const HandlerRow* h = handlerOf(code)) {
        return (h->bits >= 64 ? ~0ull : (1ull << h->bits) - 1) << h->firstBit;
    }
    for (const CodeRow& r : kCodes) {
        if (r.code == code) {
            return ~0ull;
        }
    }
    return 0;
}

int Job_RegistToOpenQueue(uint64_t target, uint32_t code, uint32_t flags, const void* param, const char* queue,
                          uint32_t* id)
{
    const char* to = Job_DeliveryQueue(code, queue);
    struct stat st;
    if (to == nullptr || to[0] != '/' || stat(sp::platform::rootPath(to).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return -2;
    }
    return registJob(target, code, flags, param, queue, 0, 0, 0, 0, id);
}

int Job_Regist(uint64_t target, uint32_t code, uint32_t flags, const void* param, const char* queue, int bmcInst)
{
    return Job_CheckRegist(target, code, flags, param, queue, bmcInst, 0, 0, 0, 0);
}

int Job_EndNotice(uint32_t id, int code)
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
        Ended& e = t->ended[t->endedNext % kEndedSlots];
        t->endedNext = (t->endedNext + 1) % kEndedSlots;
        e.id = j->id;
        e.code = j->code;
        e.target = j->target;
        e.end = code;
        memset(j, 0, sizeof *j);
        ready = handOver(t);
        duePending(t, opens);
    }
    post(ready);
    orSetAll(opens);
    return JOB_END_OK;
}

int Job_EndCodeGet(uint32_t id, int* end)
{
    Table* t = table();
    if (t == nullptr || end == nullptr || id == 0) {
        return -1;
    }
    SharedLock lock(&t->mutex);
    if (!lock.ok()) {
        return -1;
    }
    for (const Ended& e : t->ended) {
        if (e.id == id) {
            *end = e.end;
            return 0;
        }
    }
    return -1;
}

int Job_LastEnded(uint64_t units, uint32_t code, uint32_t* id, int* end)
{
    Table* t = table();
    if (t == nullptr || id == nullptr || end == nullptr) {
        return -1;
    }
    SharedLock lock(&t->mutex);
    if (!lock.ok()) {
        return -1;
    }
    // Newest first.
    for (int k = 1; k <= kEndedSlots; ++k) {
        const Ended& e = t->ended[(t->endedNext + kEndedSlots - static_cast<uint32_t>(k)) % kEndedSlots];
        if (e.id != 0 && e.code == code && (e.target & units) != 0) {
            *id = e.id;
            *end = e.end;
            return 0;
        }
    }
    return -1;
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
    return orSetAll(now);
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
    return orSetAll(now);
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

namespace {

// The unit argument of a handler job: the lowest target bit in the
// handler's unit class, 255 for a job on every unit of the class, -1 when
// the target has none.
int unitOf(const HandlerRow& h, const job_record_t& r)
{
    if (r.flags & 1u) {
        return 255;
    }
    for (int b = 0; b < h.bits; ++b) {
        if (r.target & (1ull << (h.firstBit + b))) {
            return b;
        }
    }
    return -1;
}

int callHandler(const HandlerRow& h, const job_record_t& r)
{
    void* sym = dlsym(RTLD_DEFAULT, h.name);
    if (sym == nullptr) {
        fprintf(stderr, "job manager: job %u (0x%x): handler %s is not loaded\n", r.id, r.code, h.name);
        return -3;
    }
    const int unit = unitOf(h, r);
    if (unit < 0 && h.form != Form::Mode) {
        fprintf(stderr, "job manager: job %u (0x%x): no unit of the handler's class in 0x%016llx\n", r.id, r.code,
                static_cast<unsigned long long>(r.target));
        return -3;
    }
    const uint32_t u = static_cast<uint32_t>(unit);
    uint32_t word0;
    memcpy(&word0, r.param, sizeof word0);
    switch (h.form) {
    case Form::Mode:
        return reinterpret_cast<int (*)(uint32_t)>(sym)(h.mode);
    case Form::Unit:
        return reinterpret_cast<int (*)(uint32_t)>(sym)(u);
    case Form::UnitId:
        return reinterpret_cast<int (*)(uint32_t, uint32_t)>(sym)(u, r.id);
    case Form::UnitZero:
        return reinterpret_cast<int (*)(uint32_t, uint32_t)>(sym)(u, 0);
    case Form::UnitForce:
        return reinterpret_cast<int (*)(uint32_t, uint32_t)>(sym)(u, word0);
    case Form::UnitForceId:
        return reinterpret_cast<int (*)(uint32_t, uint32_t, uint32_t)>(sym)(u, word0, r.id);
    case Form::UnitZeroId:
        return reinterpret_cast<int (*)(uint32_t, uint32_t, uint32_t)>(sym)(u, 0, r.id);
    case Form::UnitIdZero:
        return reinterpret_cast<int (*)(uint32_t, uint32_t, uint32_t)>(sym)(u, r.id, 0);
    }
    return -3;
}

int g_execRunning = 0; // handler threads not yet returned

void* runJob(void* arg)
{
    job_record_t* r = static_cast<job_record_t*>(arg);
    Job_ExecRun(r);
    delete r;
    __atomic_sub_fetch(&g_execRunning, 1, __ATOMIC_ACQ_REL);
    return nullptr;
}

} // namespace

extern "C" {

int Job_ExecRun(const job_record_t* rec)
{
    if (rec == nullptr) {
        return -3;
    }
    const HandlerRow* h = handlerOf(rec->code);
    const int rc = h != nullptr ? callHandler(*h, *rec) : -3;
    if (h == nullptr) {
        fprintf(stderr, "job manager: job %u: control code 0x%x has no handler\n", rec->id, rec->code);
    }
    const int end = rc == 0 || rc == 1 ? JOB_END_OK : rc == -1 || rc == -3 ? JOB_END_REFUSED : JOB_END_ERROR;
    Job_EndNotice(rec->id, end);
    return rc;
}

void* Job_ExecTask(void*)
{
    static_assert(sizeof(MsgPkt_T::Data) >= sizeof(job_record_t), "a job record fits a packet");
    MsgPkt_T* pkt = new MsgPkt_T;
    for (;;) {
        memset(pkt, 0, sizeof *pkt);
        if (GetMsg(pkt, JOB_EXEC_QUEUE, WAIT_INFINITE, 0) != 0) {
            // The queue cannot be read: wait a moment rather than spin.
            usleep(100000);
            continue;
        }
        if (pkt->Size == 0) {
            break; // the stop request
        }
        if (pkt->Size < sizeof(job_record_t)) {
            continue; // nothing of ours
        }
        // Each job on a thread of its own: jobs on other units run beside
        // it. Without a thread the job runs here.
        job_record_t* r = new job_record_t;
        memcpy(r, pkt->Data, sizeof *r);
        __atomic_add_fetch(&g_execRunning, 1, __ATOMIC_ACQ_REL);
        pthread_t th;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        if (pthread_create(&th, &attr, runJob, r) != 0) {
            runJob(r);
        }
        pthread_attr_destroy(&attr);
    }
    delete pkt;
    return nullptr;
}

void Job_ExecStop(void)
{
    // The request is a packet of its own, so that a runner that has not
    // yet started takes it all the same.
    MsgPkt_T pkt;
    memset(&pkt, 0, sizeof pkt);
    // A full queue takes it once the runner has taken a job (10 s at most).
    for (int i = 0; i < 10000 && PostMsg(&pkt, JOB_EXEC_QUEUE, 0) != 0; ++i) {
        usleep(1000);
    }
    // The handlers still running finish first.
    while (__atomic_load_n(&g_execRunning, __ATOMIC_ACQUIRE) != 0) {
        usleep(1000);
    }
}

int Job_Regist_NodeControl(uint32_t control, int instance)
{
    if (control != 0 || instance < 1 || instance > 16) {
        return -1;
    }
    const int c = (instance - 1) / 2;
    const uint64_t nodes = JOB_UNIT_NODE(2 * c) | JOB_UNIT_NODE(2 * c + 1);
    const uint64_t routers = JOB_UNIT_ROUTER(2 * c) | JOB_UNIT_ROUTER(2 * c + 1);
    uint8_t param[40] = {};
    const uint32_t force = 1;
    memcpy(param + kForceWord, &force, sizeof force);
    // The CMU's power-off in the order of the product's power-off jobs:
    // each node, each router's links, the routers, the optical modules,
    // then the CMU itself. Every step holds the CMU controller, so they run
    // one after the other in this order; a step's handler takes the lowest
    // unit of its class in the target, the one the step is for. A step
    // with nothing to do (a node already off) is refused by its handler
    // and the next one runs.
    struct Step {
        uint32_t code;
        uint64_t target;
    };
    const Step steps[] = {
        {0xC7, JOB_UNIT_NODE(2 * c) | routers},
        {0xC7, JOB_UNIT_NODE(2 * c + 1) | routers},
        {0xC6, nodes | JOB_UNIT_ROUTER(2 * c)},
        {0xC6, nodes | JOB_UNIT_ROUTER(2 * c + 1)},
        {0xC5, nodes | routers},
        {0xC4, nodes | routers},
        {JOB_CODE_NODE_CONTROL, nodes | routers},
    };
    for (const Step& s : steps) {
        if (Job_Regist(JOB_UNIT_CMUC(c) | s.target, s.code, 0, param, nullptr, -1) != 0) {
            return -1;
        }
    }
    return 0;
}

int Job_CheckExecHap_NodeIPMI(const char* path, const char* hap, const char* mode, uint32_t* data, splog_info* info,
                              uint64_t target, uint32_t flags)
{
    if (path == nullptr || hap == nullptr || data == nullptr || info == nullptr || target == 0) {
        return -1;
    }
    Table* t = table();
    if (t == nullptr) {
        return -1;
    }
    uint32_t id = 0;
    {
        SharedLock lock(&t->mutex);
        if (!lock.ok()) {
            return -1;
        }
        if (inTheWay(t, target, flags, false)) {
            return 1;
        }
        Job* slot = newSlot(t);
        if (slot == nullptr) {
            return -1;
        }
        // Held as a running node-control job: later jobs on the units wait.
        slot->code = 0x0104;
        slot->flag = JOB_FLAG_NODE_CONTROL;
        slot->target = target;
        slot->state = RUNNING;
        id = slot->id;
    }
    uint32_t input[2] = {data[0], data[1]};
    // The HAP works on the caller's error record, in the 128-byte layout
    // the error HAPs read and rewrite; after a run the caller's record
    // holds what it left there and the 32 words all of it (a failure is
    // filled in by the engine).
    uint32_t record[32] = {};
    memcpy(record, info, sizeof *info);
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    const int rc = zqlib_hce_exechap_noerrlogregist_withlinklog(path, hap, mode, input, record, info, &link);
    if (rc == 0) {
        memcpy(info, record, sizeof *info);
        memcpy(data, record, sizeof record);
    }
    Job_EndNotice(id, rc == 0 ? JOB_END_OK : JOB_END_ERROR);
    return rc;
}

} // extern "C"
