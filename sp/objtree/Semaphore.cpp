/*
 * Creates, attaches to and operates System V semaphore sets that several processes share by key.
 * The kernel's limits are read into a cache that bounds the operations in one Buffer and the
 * number of semaphores SemaphoreList puts into one set. initialize has to succeed before operate,
 * since it supplies the set's id; an attaching process waits there until the set has seen its
 * first semop. SemaphoreList turns a flat semaphore number into a set and a position within that
 * set.
 */
#include "objtree/Semaphore.h"

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>

#include <mutex>
#include <string>

#include "objtree/SysobjException.h"
#include "objtree/TreeTrace.h"
#include "platform/Clock.h"
#include "platform/SysvObject.h"

namespace sp::sysobj {

namespace {

constexpr const char* SOURCE = "Semaphore";

// The fourth argument of semctl, which a Linux program has to define itself. The command decides
// which member is read: buf for IPC_STAT, array for SETALL, info for IPC_INFO.
union semun_t {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
    struct seminfo* info;
};

std::mutex& limitsMutex()
{
    static std::mutex m;
    return m;
}

// Starts with every field zero, which getInfo reads as "not fetched yet".
Semaphore::Limits& limitsCache()
{
    static Semaphore::Limits limits{};
    return limits;
}

// Comparing raw bytes works because the record is ten ints in 40 bytes, so there is no padding
// that could differ.
bool allZero(const Semaphore::Limits& l)
{
    static const Semaphore::Limits zero{};
    return memcmp(&l, &zero, sizeof l) == 0;
}

} // namespace

void Semaphore::Buffer::add(int num, short op, short flags)
{
    // The limit is tested before the append: with semopm at 3, the fourth add throws. If the
    // limits could not be read, semopm is 0 and the test is skipped.
    const Limits& l = getInfo();
    if (l.semopm > 0 && n_ >= size_t(l.semopm))
        throwSysobj(SOURCE, "add", __LINE__, "buffer overflow.");
    sembuf b{};
    b.sem_num = static_cast<unsigned short>(num);
    b.sem_op = op;
    b.sem_flg = flags;
    if (n_ < kFew && more_.empty()) {
        few_[n_++] = b;
        return;
    }
    // The operations must lie in one contiguous array for semop. The fifth add therefore copies
    // the four inline ones to more_ first, and data() returns more_ from then on.
    if (more_.empty())
        more_.assign(few_, few_ + n_);
    more_.push_back(b);
    ++n_;
}

Semaphore::Semaphore() : id_(-1), flags_(DEFAULT_FLAGS) {}

Semaphore::Semaphore(int key, unsigned short* values, unsigned n) : Semaphore()
{
    initialize(key, values, n);
}

Semaphore::~Semaphore() = default;

// The cache is written only while it is all zero, so the returned reference can be read after the
// mutex is released. A failed query leaves the zeros in place, and the next call tries again.
const Semaphore::Limits& Semaphore::getInfo()
{
    std::lock_guard<std::mutex> g(limitsMutex());
    Limits& l = limitsCache();
    if (!allZero(l))
        return l;
    // The query uses a private set of one semaphore, which is removed below whether or not the
    // query succeeded.
    int id = ::semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    if (id < 0) {
        trace::error(0x40404, errno, 0);
        trace::errnoText(0x40405, errno);
        return l;
    }
    struct seminfo info{};
    semun_t arg;
    arg.info = &info;
    if (::semctl(id, 0, IPC_INFO, arg) < 0) {
        trace::error(0x40400, errno, 0);
        trace::errnoText(0x40401, errno);
    } else {
        l = Limits{info.semmap, info.semmni, info.semmns, info.semmnu, info.semmsl,
                   info.semopm, info.semume, info.semusz, info.semvmx, info.semaem};
    }
    if (::semctl(id, 0, IPC_RMID) < 0) {
        trace::error(0x40402, errno, 0);
        trace::errnoText(0x40403, errno);
    }
    return l;
}

// The arguments values and n matter only to the process that creates the set; one that attaches
// takes the set as it is. Null values means that every semaphore starts at 0.
void Semaphore::initialize(int key, unsigned short* values, unsigned n)
{
    // Several processes may start at once: the one whose exclusive creation
    // succeeds initialises the set, the others attach and wait until its
    // first operation time is set. A loser of the creation race goes round
    // again and attaches.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A set that another user made first under the key is removed and
        // made again below: its maker could hold or release every lock.
        std::string note;
        int id = sp::platform::sysvOpenOwn(sp::platform::SysvKind::Semaphore, key, 0,
                                                   static_cast<unsigned>(flags_) & 0777u, false, nullptr, &note);
        if (!note.empty()) {
            trace::error(0x40406, key, EACCES);
            trace::errorText(0x40407, note);
            if (id < 0 && errno == EACCES)
                throwSysobj(SOURCE, "initialize", __LINE__, "semget failed.");
        }
        if (id >= 0) {
            id_ = id;
            // Ten checks with 100 ms after each give the creator about a second to run its first
            // semop before this process gives up with an exception.
            for (int i = 0; i < 10; ++i) {
                struct semid_ds ds{};
                semun_t arg;
                arg.buf = &ds;
                if (::semctl(id_, 0, IPC_STAT, arg) < 0) {
                    int err = errno;
                    if (err == EINVAL || err == EIDRM)
                        break;  // removed meanwhile: start again
                    trace::error(0x4040d, id_, err);
                    trace::errnoText(0x4040e, err);
                    throwSysobj(SOURCE, "initialize", __LINE__, "semctl failed.");
                }
                if (ds.sem_otime != 0)
                    return;
                sp::platform::clock::sleepMs(100);
                if (i == 9) {
                    trace::error(0x4040f, id_, 0);
                    throwSysobj(SOURCE, "initialize", __LINE__, "invalid semid is detected.");
                }
            }
            // Reached only when the set vanished during the wait, so the dead id is dropped before
            // the next attempt.
            id_ = -1;
            continue;
        }
        // With IPC_EXCL in the flags, success means that this process made the set. That matters
        // because the SETALL below would wipe the counts of a set already in use.
        id = ::semget(key, static_cast<int>(n), flags_);
        if (id < 0) {
            int err = errno;
            if (err == EEXIST && (flags_ & IPC_EXCL))
                continue;  // another process created it just now
            trace::words(SP_TRACE_LEVEL_ERROR, 0x40406, trace::pid(), trace::tid(), key, static_cast<int>(n),
                         flags_, 0, 0, 0);
            trace::errnoText(0x40407, err);
            throwSysobj(SOURCE, "initialize", __LINE__, "semget failed.");
        }
        id_ = id;
        // semop adds to the current value, so the set has to be at 0 first: a start value of 100
        // then gives exactly 100. A start value of 0 becomes a wait-for-zero operation, which
        // returns at once for the same reason.
        std::vector<unsigned short> zeros(n ? n : 1, 0);
        semun_t arg;
        arg.array = zeros.data();
        if (::semctl(id_, 0, SETALL, arg) < 0) {
            int err = errno;
            trace::error(0x40408, id_, err);
            trace::errnoText(0x40409, err);
            // With the half-made set gone, processes polling it see EINVAL or EIDRM and start
            // again instead of waiting until they fail.
            remove();
            throwSysobj(SOURCE, "initialize", __LINE__, "semctl failed.");
        }
        for (unsigned i = 0; i < n; ++i) {
            // Without undo: the start values belong to the set, and this
            // sets the operation time that other processes wait for.
            sembuf b{};
            b.sem_num = static_cast<unsigned short>(i);
            b.sem_op = static_cast<short>(values ? values[i] : 0);
            b.sem_flg = 0;
            int r;
            do {
                r = ::semop(id_, &b, 1);
            } while (r < 0 && errno == EINTR);
            if (r < 0) {
                int err = errno;
                trace::error(0x4040a, id_, err);
                trace::errnoText(0x4040b, err);
                remove();
                throwSysobj(SOURCE, "initialize", __LINE__, "semop failed.");
            }
        }
        trace::debug(0x4040c, id_, 0);
        return;
    }
    trace::error(0x4040f, key, 0);
    throwSysobj(SOURCE, "initialize", __LINE__, "semget failed.");
}

// semop applies the whole list or none of it, so repeating an interrupted call cannot apply an
// operation twice. An empty buffer counts as success without a call, because semop rejects a list
// of length zero.
bool Semaphore::operate(Buffer& buffer)
{
    if (buffer.size() == 0)
        return true;
    int r;
    do {
        r = ::semop(id_, buffer.data(), buffer.size());
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        int err = errno;
        trace::error(0x40410, id_, static_cast<int>(buffer.size()));
        trace::errnoText(0x40411, err);
        return false;
    }
    return true;
}

bool Semaphore::operate(int num, short op, short flags)
{
    Buffer b;
    b.add(num, op, flags);
    return operate(b);
}

// Deletes the set for every process, not just this one. The id is dropped even when semctl fails,
// so a second call does nothing.
void Semaphore::remove()
{
    if (id_ < 0)
        return;
    if (::semctl(id_, 0, IPC_RMID) < 0) {
        int err = errno;
        trace::error(0x40412, id_, err);
        trace::errnoText(0x40413, err);
    } else {
        trace::debug(0x40414, id_, 0);
    }
    id_ = -1;
}

SemaphoreList::SemaphoreList() : flags_(Semaphore::DEFAULT_FLAGS), keyOffset_(1), per_(0) {}

SemaphoreList::SemaphoreList(int key, unsigned short* values, unsigned n) : SemaphoreList()
{
    initialize(key, values, n);
}

SemaphoreList::~SemaphoreList() = default;

// With a per-set limit of 250 and n = 600, this makes sets of 250, 250 and 100 under key, key + 1
// and key + 2 (offset 1), their start values taken from positions 0, 250 and 500.
void SemaphoreList::initialize(int key, unsigned short* values, unsigned n)
{
    const int per = Semaphore::getInfo().semmsl;
    if (per <= 0)
        throwSysobj("SemaphoreList", "initialize", __LINE__, "sem is unavailable.");
    per_ = per;
    sets_.clear();
    unsigned done = 0;
    for (int k = 0; done < n; ++k) {
        unsigned count = n - done < unsigned(per) ? n - done : unsigned(per);
        auto s = std::make_unique<Semaphore>();
        s->setFlag(flags_);
        s->initialize(key + k * keyOffset_, values ? values + done : nullptr, count);
        sets_.push_back(std::move(s));
        done += count;
    }
}

void SemaphoreList::setFlag(int flags)
{
    flags_ = flags;
    for (auto& s : sets_)
        s->setFlag(flags);
}

// With 250 per set, number 520 is position 20 of set 2. The test of per_ comes first because it is
// 0 until initialize has run and would be a zero divisor. A number beyond the end of a shorter
// last set passes this test and is refused by semop.
bool SemaphoreList::operate(int number, short op, short flags)
{
    if (per_ <= 0 || number < 0 || size_t(number / per_) >= sets_.size())
        return false;
    return sets_[size_t(number / per_)]->operate(number % per_, op, flags);
}

void SemaphoreList::remove()
{
    for (auto& s : sets_)
        s->remove();
}

} // namespace sp::sysobj
