#pragma once
// Process-wide state and helpers shared by the source files of the hardware
// access API. Not for plug-ins.

#include "sptrace/sptrace.h"
#include "common/TraceLogger.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/HCEInfo.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sp::mlib_hapapi {

// The API's trace front end: region 102 + channel, module 130.
class Logger : public sp::util::RegionTraceLogger {
public:
    static Logger& getLogger();
    ~Logger() override;

private:
    Logger();
};

} // namespace sp::mlib_hapapi

namespace sp::hce::hapapi::detail {

using sp::hce::hce::HCEInfo;

inline sp::mlib_hapapi::Logger& lg() { return sp::mlib_hapapi::Logger::getLogger(); }

constexpr int kChannels = 25;

extern uint32_t lhapi_api_counter[HAPAPIImpl::API_COUNT];
extern uint32_t lhapi_pa[17];
extern debug_flags_t lhapi_debug_flags;
extern bool lhapi_arg_unit_error;
extern uint32_t lhapi_pa_current_single_i2c_wr_cont;

// Word 2 of the debug flags.
inline uint32_t debugWord2() { return lhapi_debug_flags.debug_flag[2]; }

inline void countApi(int id)
{
    if (id >= 0 && id < HAPAPIImpl::API_COUNT)
        ++lhapi_api_counter[id];
}

// The locks an execution holds (kept with its context).
class LockState : public HAPAPIExpandData {
public:
    bool locked = false;
    std::vector<int> channels;
    // The resource bits of the HAP's units as last worked out while the
    // locks are held: every access of a HAP asks for its channel, and the
    // units' kinds and numbers do not change under a running HAP. Dropped
    // when the locks are taken and released.
    bool rscValid = false;
    unsigned long long rscMask = 0;
    std::vector<Component*> rscUnits;
    std::vector<Component*> unitScratch;
    // The last unit unitKindNumber was asked about, under the same rule.
    Component* unit = nullptr;
    int unitType = 0;
    int unitNumber = 0;
    // Drops what is kept (locks taken or released).
    void forget()
    {
        rscValid = false;
        unit = nullptr;
    }
};
LockState* lockStateOf(HCEInfo* info, bool create);

// I2C device table: per unit kind 0-310, 21 slots {kind, bus, address}.
constexpr int kDevKinds = 311;
constexpr int kDevSlots = 21;
extern uint8_t lhapi_i2cdev_info[kDevKinds][kDevSlots][3];
struct I2cDevBase {
    uint16_t type;
    uint8_t kind, bus, addr, pad;
};
extern const I2cDevBase lhapi_i2cdev_base_info[];

// Block access queue of one channel.
constexpr unsigned kBlkEntries = 8192;
constexpr unsigned kBlkList = 0x4000;
constexpr unsigned kBlkRead = 0x8000;
struct BlkEntry {
    Component* unit;
    unsigned char* dest;
    uint8_t swap;
    uint16_t readLen;
    uint32_t firstWord;
    uint16_t tag;
};
struct BlkQueue {
    uint8_t open;
    uint16_t count;
    uint16_t listLen;
    uint16_t readLen;
    uint16_t lastHeader;   // bytes 1 and 2 of the last full command; 0xFFFF none
    BlkEntry entries[kBlkEntries + 1];
    unsigned char list[kBlkList];
    unsigned char readArea[kBlkRead];
};
// The channels' queues, each about 300 KB, made on a channel's first use and
// kept for the process: most processes that load the API (the tools among
// them) never queue a block, and a process's writable data is read through
// at exit by the sanitizer build's leak check.
class BlkQueues {
public:
    // The channel's queue (0 <= ch < kChannels), made empty on first use.
    BlkQueue& operator[](int ch);
    // The channel's queue if it was made, else null; makes none.
    BlkQueue* find(int ch) const { return queues_[ch].load(std::memory_order_acquire); }
    // Whether the channel's queue exists and holds an open block; makes none.
    bool open(int ch) const
    {
        const BlkQueue* q = find(ch);
        return q != nullptr && q->open != 0;
    }

private:
    std::atomic<BlkQueue*> queues_[kChannels] = {};
};
extern BlkQueues lhapi_blkaccess_info;

// The first min(n, 4) bytes, most significant first (0 for none).
inline uint32_t msbWord(const unsigned char* p, size_t n)
{
    uint32_t v = 0;
    if (p == nullptr)
        return 0;
    for (size_t i = 0; i < n && i < 4; ++i)
        v = (v << 8) | p[i];
    for (size_t i = n; i < 4; ++i)
        v <<= 8;
    return n == 0 ? 0 : v;
}

inline unsigned gettidNow() { return static_cast<unsigned>(sp_trace_tid()); }

// This process's id for the driver's request records: asked of the system
// once (a forked child asks again), not on every access.
unsigned processId();

// The kind and number of `unit` (as Component::getType and getNo, which
// may throw). While the execution holds its locks the last unit asked for
// is kept: a HAP's accesses go to the same unit one after the other.
void unitKindNumber(HCEInfo* info, Component* unit, int& type, int& number);

// "%s:%d" of a caller position.
std::string where(const char* file, int line);

// Root of the tree, or null when there is no tree.
Component* treeRoot();

// The driver descriptor of /dev/sbc_io.
int sbcIoFd();

// Trace-region word for a channel (0xff for -1).
inline unsigned char chByte(int channel) { return static_cast<unsigned char>(channel); }

} // namespace sp::hce::hapapi::detail
