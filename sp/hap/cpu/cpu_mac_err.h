#pragma once
// The error registers of the CPU's four memory controllers (MACs): the
// skeleton their HAPs share (one CPU, its four MAC units, the MAC mask,
// the hardware data), the MAC word arrays, and the rules for dependent
// status bits and capture conditions as tables.
//
// MAC i is bit 31 - i of a mask word, its result word DATA[31 - i] and its
// input word PARA[32 - i].

#include "hap/cpu/cpu_mem.h"

#include <array>
#include <memory>

namespace cpu::macerr {

// JTAG instructions of a MAC's error registers (bit 7 set = LOAD).
enum : uint8_t {
    ERAS = 0x10, ERASSET = 0x90, ERAS_RESET = 0x91, ERASM = 0x12, ERASM_W = 0x92, FLAGS = 0x20, FLAGS_W = 0xA0,
    FREEZE = 0x80, RELEASE = 0x81, CHANNEL = 0x9F, HIS_START = 0xBC, HIS_END = 0xBD, HIS_BANK = 0xBF,
    HIS_BANK_STS = 0x3F, HIS_STS0 = 0x21, HIS_STS1 = 0x22,
};
// Service-port window of the history arrays.
constexpr uint8_t kHistoryWindow = 0xA7;

inline uint32_t macBit(unsigned i)
{
    return 0x80000000u >> i;
}
inline unsigned dataIndex(unsigned i)
{
    return 31 - i;
}
inline unsigned paraIndex(unsigned i)
{
    return 32 - i;
}

// Where a member opens its I2C block: one around the whole MAC loop, or
// one per MAC of its own.
enum class Blocking { Whole, PerMac };

struct Member {
    const char* name;
    uint32_t step;       // detail word 1 of the mask error; 0 = takes no mask
    Blocking blocking;
};

// One run of a member: the CPU, its hardware data and the MACs to visit.
class MacRun {
public:
    MacRun(HCEInfo* info, const Member& member) : member_(member), f_(info, member.name) {}

    // Skeleton steps 1 to 5; -1 with the error recorded.
    int open(const unsigned int* para, unsigned int* data, unsigned paraBytes, unsigned dataBytes);
    // The memory frame on the CPU (after open()).
    mem::MemFrame& mac() { return *mac_; }
    Frame& frame() { return f_; }
    Component* cpu() const { return cpu_; }
    const current_cpu_hard_info_t& hard() const { return *hard_; }
    // Whether MAC i is visited: available and, for a member with a mask,
    // in PARA[0].
    bool visits(unsigned i) const { return (visits_ & macBit(i)) != 0; }
    bool available(unsigned i) const { return (hard_->fru_intnl_use_area.cpuAvailableMAC & (0x80u >> i)) != 0; }
    // The whole-loop block: opened before the first MAC access, closed
    // after the loop when it was opened. -1 when the API test fires.
    int wholeBlock();
    int endWholeBlock();
    // Select MAC i.
    int select(unsigned i) { return mac_->select(mem::macSelect(i)); }

private:
    const Member& member_;
    Frame f_;
    Component* cpu_ = nullptr;
    std::unique_ptr<current_cpu_hard_info_t> hard_;
    std::unique_ptr<mem::MemFrame> mac_;
    uint32_t visits_ = 0;
    bool blockOpen_ = false;
};

// The dependent-bit rules: the value a mask write loads, and the value a
// reset loads given the current status; F = debug flag word 20.
uint32_t maskWriteValue(uint32_t value, uint32_t f);
uint32_t resetValue(uint32_t value, uint32_t status, uint32_t f);

// The capture freeze and release command word D of a condition word, and
// the second freeze word.
uint32_t captureCommand(uint32_t condition);
uint32_t freezeSecondWord(uint32_t condition);

// Report moves: when `from` is set, clear it and set `to`.
inline void move(uint32_t& v, unsigned from, unsigned to)
{
    if (v & (1u << from)) {
        v &= ~(1u << from);
        v |= 1u << to;
    }
}

// Memory-fault bookkeeping of the status read.
// A failing-bit map of one half of the 144-bit word: word 4 - q / 32 bit
// q % 32 is position q; word 0 holds positions 128 to 143 in its low bits.
using HalfMap = std::array<uint32_t, 5>;
inline bool mapBit(const HalfMap& m, unsigned q)
{
    return q < 160 && (m[4 - q / 32] >> (q % 32) & 1u);
}
inline void setMapBit(HalfMap& m, unsigned q)
{
    if (q < 160)
        m[4 - q / 32] |= 1u << (q % 32);
}
unsigned countBits(const HalfMap& m);
// The new failing bits shifted past the runs of old ones (positions above
// 143 are dropped).
HalfMap spreadMap(const HalfMap& fresh, const HalfMap& old);
// Soft-repair row record and page record of capture address word A.
uint32_t rowRecord(uint32_t a);
uint32_t pageRecord(uint32_t a, unsigned capacityCode, bool r57Bit19);
// Captures 0 and 1 serve channels 2, 3, 6, 7; captures 2 and 3 channels
// 0, 1, 4, 5.
inline const unsigned* capturedChannels(unsigned c)
{
    static const unsigned kChannels[2][4] = {{2, 3, 6, 7}, {0, 1, 4, 5}};
    return kChannels[c < 2 ? 0 : 1];
}

// History layout of CPU_E_MAC_HISTORY_READ.
constexpr unsigned kHistoryArrays = 3;
constexpr unsigned kHistoryBanks = 4;
constexpr unsigned kHistoryWords = 1024;
constexpr unsigned kHistoryStatusBase = 50000;
constexpr unsigned kHistoryDataWords = 50036;
inline unsigned historyArea(unsigned mac, unsigned bank, unsigned array)
{
    return 1 + 12288 * mac + 3072 * bank + kHistoryWords * array;
}

} // namespace cpu::macerr

// The entry of a member: the skeleton's opening steps (paraBytes and
// dataBytes the argument trace's lengths), then the member's work(run,
// para, data); no exception leaves it.
#define CPU_MAC_ERR_ENTRY(name, step, blocking, paraBytes, dataBytes)                                        \
    namespace {                                                                                            \
    const cpu::macerr::Member kMember{#name, step, cpu::macerr::Blocking::blocking};                        \
    int work(cpu::macerr::MacRun& run, const unsigned int* para, unsigned int* data);                      \
    int body(HCEInfo* info, const char*, const unsigned int* para, unsigned int* data)                     \
    {                                                                                                      \
        cpu::macerr::MacRun run(info, kMember);                                                            \
        return run.open(para, data, paraBytes, dataBytes) < 0 ? -1 : work(run, para, data);                \
    }                                                                                                      \
    }                                                                                                      \
    extern "C" int name(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)     \
    {                                                                                                      \
        return cpu_guard(info, #name, body, mode, para, data);                                             \
    }

CPU_ENTRY(CPU_E_MAC_ERASM_READ)
CPU_ENTRY(CPU_E_MAC_ERASM_WRITE)
CPU_ENTRY(CPU_E_MAC_ERASSET_WRITE)
CPU_ENTRY(CPU_E_MAC_ERAS_RESET)
CPU_ENTRY(CPU_E_MAC_ERPAS_READ)
CPU_ENTRY(CPU_E_MAC_HISTORY_READ)
CPU_ENTRY(CPU_E_MAC_RC_FREEZE)
CPU_ENTRY(CPU_E_MAC_RC_RELEASE)
CPU_ENTRY(CPU_E_MAC_ERAS_READ)
