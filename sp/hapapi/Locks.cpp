// Board-controller channels of a HAP's units and the channel locks around an
// outermost HAP.

#include "hapapi/HAPAPIImpl.h"

#include "common/Ntz.h"
#include "hapapi/Internal.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "semhelp/ZqSem.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace sp::hce::hapapi {

using namespace detail;

namespace {

constexpr unsigned long long kAllOnes = ~0ull;

// Names of the channel semaphores 0-25, formatted once (thread-safe static
// initialisation).
struct SemNames {
    char name[26][32];
    SemNames()
    {
        for (int ch = 0; ch < 26; ++ch)
            snprintf(name[ch], sizeof name[ch], "/hcelock_sbc_ch_v0x%02x", ch);
    }
};

const char* semName(int ch)
{
    static const SemNames names;
    return names.name[ch];
}

// The channel semaphores' handles, opened once per process and kept: an
// outermost HAP pays for its two semaphore operations only. A semaphore
// removed and made again is found again by the handle's next operation
// (the semaphore library looks the name up once more on EINVAL). A forked
// child opens its own (it may be in another IPC namespace, where the
// parent's ids name other sets).
std::atomic<zqlib_sem_t*> g_channelSem[26];

void forgetChannelSemsInChild()
{
    // The parent's handles stay allocated: the child may not free what
    // another thread of the parent was using at the fork.
    for (auto& h : g_channelSem)
        h.store(nullptr, std::memory_order_relaxed);
}

[[maybe_unused]] const int channelSemForkHandler = pthread_atfork(nullptr, nullptr, forgetChannelSemsInChild);

// The channel's handle, opened on first use; null (errno set) when the
// semaphore cannot be made or reached.
zqlib_sem_t* channelSem(int ch)
{
    zqlib_sem_t* h = g_channelSem[ch].load(std::memory_order_acquire);
    if (h != nullptr)
        return h;
    zqlib_sem_t* fresh = zqlib_sem_open(semName(ch));
    if (fresh == nullptr)
        return nullptr;
    if (g_channelSem[ch].compare_exchange_strong(h, fresh, std::memory_order_acq_rel))
        return fresh;
    zqlib_sem_close(fresh); // another thread's came first
    return h;
}

// The root's setup data as last read, and the change mark of its store at
// that moment: the data is read again only when the mark moved (a write by
// any process) or the tree is another one.
struct SetupCopy {
    std::mutex mutex;
    Component* root = nullptr;
    uint64_t identity = 0;
    uint64_t count = 0;
    bool valid = false;
    debug_flags_t flags{};
};

void refreshDebugFlags(Component* root)
{
    static SetupCopy copy;
    if (!root)
        return;
    uint64_t identity = 0, count = 0;
    // The mark is taken before the data: a write in between moves it again.
    const bool marked = root->getPropertyChangeMark(PROP_SETUP_INFO, identity, count);
    std::lock_guard<std::mutex> g(copy.mutex);
    if (marked && copy.valid && copy.root == root && copy.identity == identity && copy.count == count) {
        memcpy(&lhapi_debug_flags, &copy.flags, sizeof lhapi_debug_flags);
        return;
    }
    unsigned char setup[768] = {};
    try {
        if (root->getProperty(PROP_SETUP_INFO, setup, sizeof setup) > 0) {
            memcpy(&lhapi_debug_flags, setup, sizeof lhapi_debug_flags);
            memcpy(&copy.flags, setup, sizeof copy.flags);
            copy.root = root;
            copy.identity = identity;
            copy.count = count;
            copy.valid = marked;
            return;
        }
    } catch (...) {
    }
    copy.valid = false;
}

// The channels of a mask, without repeats, ascending.
std::vector<int> channelsOf(unsigned long long mask, bool& dropped)
{
    std::vector<int> out;
    dropped = false;
    for (int b = 0; b < 64; ++b) {
        if (!(mask & (1ull << b)))
            continue;
        int ch = HAPAPIImpl::rsc_value_to_sbc_ch_value(b);
        if (std::find(out.begin(), out.end(), ch) != out.end()) {
            dropped = true;
            continue;
        }
        out.push_back(ch);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::atomic<unsigned> g_pid{0};

void forgetPidInChild() { g_pid.store(0, std::memory_order_relaxed); }

[[maybe_unused]] const int pidForkHandler = pthread_atfork(nullptr, nullptr, forgetPidInChild);

} // namespace

namespace detail {

unsigned processId()
{
    unsigned pid = g_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = static_cast<unsigned>(getpid());
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

void unitKindNumber(HCEInfo* info, Component* unit, int& type, int& number)
{
    LockState* s = lockStateOf(info, false);
    if (s != nullptr && !s->locked)
        s = nullptr;
    if (s && s->unit == unit && unit != nullptr) {
        type = s->unitType;
        number = s->unitNumber;
        return;
    }
    type = unit->getType();
    number = unit->getNo();
    if (s) {
        s->unit = unit;
        s->unitType = type;
        s->unitNumber = number;
    }
}

} // namespace detail

int HAPAPIImpl::rsc_value_to_sbc_ch_value(int bit)
{
    return bit < 16 ? bit : bit - 16;
}

unsigned long long HAPAPIImpl::get_rsc_bit(HCEInfo* info)
{
    // Under the locks, the units' bits last worked out answer while the
    // HAP's units are the same ones (the list is copied into kept storage).
    LockState* s = lockStateOf(info, false);
    if (s != nullptr && !s->locked)
        s = nullptr;
    UnitList own;
    UnitList& units = s ? s->unitScratch : own;
    units.clear();
    if (info)
        info->getHAPUnitList(units);
    if (s && s->rscValid && s->rscUnits == units)
        return s->rscMask;
    unsigned long long mask = 0;
    for (Component* u : units) {
        int type = 0, n = 0;
        try {
            type = u ? u->getType() : 0;
            n = u ? u->getNo() : 0;
        } catch (...) {
            type = 0;
        }
        int bit = -1;
        switch (type) {
        case COMPO_NODE:
            bit = n;
            break;
        case COMPO_ROUTER:
            bit = n + 16;
            break;
        case COMPO_CMUC:
            bit = n + 32;
            break;
        case COMPO_BOBC:
            bit = n + 40;
            break;
        default:
            break;
        }
        // Unit numbers outside the controllers that exist give no channel.
        bool inRange = (type == COMPO_NODE || type == COMPO_ROUTER) ? (n >= 0 && n < 16)
                       : type == COMPO_CMUC                         ? (n >= 0 && n < 8)
                       : type == COMPO_BOBC                         ? n == 0
                                                                    : false;
        if (bit < 0 || !inRange) {
            lg().error(-1, 0x2000, static_cast<unsigned long>(type), static_cast<unsigned long>(COMPO_NODE),
                       static_cast<unsigned long>(COMPO_ROUTER), static_cast<unsigned long>(COMPO_CMUC),
                       static_cast<unsigned long>(COMPO_BOBC), 0ul, 0ul, 0ul);
            if (info)
                info->setAPIRtnValue(-1);
            lhapi_arg_unit_error = true;
            return kAllOnes;
        }
        mask |= 1ull << bit;
    }
    if (units.size() < 1 || units.size() > 3) {
        lg().error(-1, 0x2001, units.size(), 3ul, 0ul, 0ul);
        if (info)
            info->setAPIRtnValue(-1);
        lhapi_arg_unit_error = true;
        return kAllOnes;
    }
    if (s) {
        s->rscUnits = units;
        s->rscMask = mask;
        s->rscValid = true;
    }
    return mask;
}

unsigned long long HAPAPIImpl::get_rsc_bit_blk(HCEInfo* info)
{
    UnitList units;
    if (info)
        info->getHAPUnitList(units);
    if (units.size() != 1) {
        lg().error(-1, 0x3001, units.size(), 0ul, 0ul, 0ul);
    } else {
        Component* u = units[0];
        int type = 0, n = 0;
        try {
            type = u ? u->getType() : 0;
            n = u ? u->getNo() : 0;
        } catch (...) {
        }
        if ((type == COMPO_NODE || type == COMPO_ROUTER) && n >= 0 && n < 16)
            return 1ull << (type == COMPO_NODE ? n : n + 16);
        if (type == COMPO_CMUC && n >= 0 && n < 8)
            return 1ull << (n + 32);
        lg().error(-1, 0x3000, static_cast<unsigned long>(type), static_cast<unsigned long>(COMPO_NODE),
                   static_cast<unsigned long>(COMPO_ROUTER), static_cast<unsigned long>(COMPO_CMUC));
    }
    if (info)
        info->setAPIRtnValue(-1);
    lhapi_arg_unit_error = true;
    return kAllOnes;
}

int HAPAPIImpl::get_sbc_ch_value(HCEInfo* info)
{
    unsigned long long mask = get_rsc_bit(info);
    if (mask == kAllOnes)
        return -1;
    return rsc_value_to_sbc_ch_value(ntz_hash64(mask));
}

namespace {

// The channels of the units this thread locked last, as worked out under
// one stamp of the tree (a unit's type and number, and so its channel,
// change only with the tree): an outermost HAP on the same units takes
// them from here.
struct LastChannels {
    uint64_t stamp = 0;
    UnitList units;
    unsigned long long mask = 0;
    std::vector<int> channels;
    bool dropped = false;
};

LastChannels& lastChannels()
{
    thread_local LastChannels last;
    return last;
}

} // namespace

int HAPAPIImpl::hapi_lock(HCEInfo* info)
{
    LockState* s = lockStateOf(info, true);
    if (s) {
        s->locked = false;
        s->forget();
        s->channels.clear();
    }
    LastChannels& last = lastChannels();
    const uint64_t stamp = Component::getTreeStamp();
    UnitList units;
    if (info)
        info->getHAPUnitList(units);
    unsigned long long mask;
    bool dropped = false;
    std::vector<int> chans;
    if (s != nullptr && stamp != 0 && last.stamp == stamp && last.units == units) {
        mask = last.mask;
        chans = last.channels;
        dropped = last.dropped;
    } else {
        mask = get_rsc_bit(info);
        if (mask == kAllOnes || s == nullptr) {
            lg().error(-1, 0x4000, 0ul, 0ul, 0ul, 0ul);
            return -1;
        }
        chans = channelsOf(mask, dropped);
        last.stamp = stamp;
        last.units = units;
        last.mask = mask;
        last.channels = chans;
        last.dropped = dropped;
    }
    refreshDebugFlags(treeRoot());
    if (dropped)
        lg().info(-1, 0x4002, 0ul, 0ul, 0ul, 0ul);
    // Ascending channel order for every locker: a node and the router of
    // another number ({NODE#2, ROUTER#5} against {NODE#5, ROUTER#2}) would
    // otherwise take the same two channels in opposite orders.
    for (int ch : chans) {
        lg().info(-1, 0x4003, mask >> 32, mask & 0xFFFFFFFFu, chans.size(), debugWord2());
        zqlib_sem_lock_(ch, 0);
        lg().info(-1, 0x4004, mask >> 32, mask & 0xFFFFFFFFu, 0ul, 0ul);
    }
    // (A channel's queue not made yet is made empty on its first block.)
    for (int ch : chans) {
        if (lhapi_blkaccess_info.find(ch) != nullptr) {
            lhapi_blkaccess_info[ch].open = 0;
            lhapi_blkaccess_init(ch);
        }
    }
    s->channels = chans;
    s->locked = true;
    return 0;
}

int HAPAPIImpl::hapi_unlock(HCEInfo* info)
{
    LockState* s = lockStateOf(info, false);
    if (s == nullptr || !s->locked) {
        lg().error(-1, 0x5000, 0ul, 0ul, 0ul, 0ul);
        return -1;
    }
    unsigned long long mask = 0;
    for (int ch : s->channels) {
        mask |= 1ull << ch;
        // A HAP that returned early inside a batch leaves it open; it is
        // dropped with the locks so that the next HAP on the channel can
        // start its own.
        if (blockOpen(ch)) {
            lg().info(ch, 0x5004, static_cast<unsigned long>(lhapi_blkaccess_info[ch].count), 0ul, 0ul, 0ul);
            lhapi_blkaccess_init(ch);
            lhapi_blkaccess_info[ch].open = 0;
        }
    }
    for (auto it = s->channels.rbegin(); it != s->channels.rend(); ++it) {
        lg().info(-1, 0x5002, mask >> 32, mask & 0xFFFFFFFFu, 0ul, 0ul);
        zqlib_sem_unlock_(*it, 0);
        lg().info(-1, 0x5003, mask >> 32, mask & 0xFFFFFFFFu, 0ul, 0ul);
    }
    s->channels.clear();
    s->locked = false;
    s->forget();
    return 0;
}

} // namespace sp::hce::hapapi

using sp::hce::hapapi::detail::lg;

extern "C" void zqlib_sem_lock_(int channel, int offset)
{
    if (channel < 0 || channel > 25) {
        lg().error(channel + offset, 0x1000001, 0ul, 0ul, 0ul, 0ul);
        zqlib_procdown_abort();
    }
    int r = channel + offset;
    const char* name = sp::hce::hapapi::semName(channel);
    lg().info(r, 0x1000000, name);
    zqlib_sem_t* h = sp::hce::hapapi::channelSem(channel);
    if (h == nullptr) {
        lg().error(r, 0x1000001, 0ul, 0ul, 0ul, 0ul);
        zqlib_procdown_abort();
    }
    int rc = zqlib_sem_lock(h, name);
    if (rc < 0) {
        lg().error(r, 0x1000002, reinterpret_cast<unsigned long>(h), static_cast<unsigned long>(rc), 0ul, 0ul);
        zqlib_procdown_abort();
    }
    lg().info(r, 0x1000004, reinterpret_cast<unsigned long>(h), 0ul, 0ul, 0ul);
}

extern "C" void zqlib_sem_unlock_(int channel, int offset)
{
    if (channel < 0 || channel > 25) {
        lg().error(channel + offset, 0x1001001, 0ul, 0ul, 0ul, 0ul);
        zqlib_procdown_abort();
    }
    int r = channel + offset;
    const char* name = sp::hce::hapapi::semName(channel);
    lg().info(r, 0x1001000, name);
    zqlib_sem_t* h = sp::hce::hapapi::channelSem(channel);
    if (h == nullptr) {
        lg().error(r, 0x1001001, 0ul, 0ul, 0ul, 0ul);
        zqlib_procdown_abort();
    }
    int rc = zqlib_sem_unlock(h, name);
    if (rc < 0) {
        lg().error(r, 0x1001002, reinterpret_cast<unsigned long>(h), static_cast<unsigned long>(rc), 0ul, 0ul);
        zqlib_procdown_abort();
    }
    lg().info(r, 0x1001004, reinterpret_cast<unsigned long>(h), 0ul, 0ul, 0ul);
}
