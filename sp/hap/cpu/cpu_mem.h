#pragma once
// The access layer to the memory side of the CPU: the four memory
// controllers (MACs) and, on the SBus ring of each, the HBM PHY with its
// wrapper master and the SBus master's micro-controller. Shared by the SBus,
// wrapper and firmware routines and the memory sequences: the selection
// words, the request words 16 to 19, the status logs of the fast routines
// and the error record of a memory routine.

#include "hap/cpu/cpu_frame.h"
#include "dataload/CpuHardInfo.h"

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <initializer_list>

namespace cpu::mem {

constexpr unsigned kMacs = 4;

// Routine codes in detail word 1 of a memory routine's error record.
constexpr uint32_t RC_SBUS_WR = 0x50000020;
constexpr uint32_t RC_SBUS_RD = 0x50000022;
constexpr uint32_t RC_SPICO_INT = 0x50000024;
constexpr uint32_t RC_FIRM_SET_PARAM = 0x50000026;
constexpr uint32_t RC_FIRM_RUN_OPE = 0x50000027;
constexpr uint32_t RC_WIR_WRITE = 0x50000028;
constexpr uint32_t RC_WDR_WRITE = 0x5000002A;
constexpr uint32_t RC_WDR_READ = 0x5000002C;

// A wrapper data register moves at most 320 bits per segment (ten words);
// a whole register access at most 2048 bits (64 words), what the register
// HAPs' data areas hold per channel.
constexpr uint32_t kSegmentBits = 320;
constexpr uint32_t kMaxWdrBits = 2048;

// Select word of MAC m alone, and of the MACs of a mask (bit m = MAC m).
inline uint32_t macSelect(unsigned m)
{
    return 0x0A000000u | (0x00800000u >> (m & 3));
}
inline uint32_t maskSelect(uint32_t mask)
{
    uint32_t w = 0x0A000000u;
    for (unsigned m = 0; m < kMacs; ++m)
        if (mask & (1u << m))
            w |= 0x00800000u >> m;
    return w;
}
// Channel select word (instruction 0x9F) of MAC m's SBus master; 0 for a
// number that names no MAC.
inline uint32_t sbusChannelWord(unsigned m)
{
    static const uint32_t channel[kMacs] = {7, 1, 1, 7};
    return m < kMacs ? channel[m] << 28 : 0;
}
// The MACs of a mask the CPU has (bit 7 - m of cpuAvailableMAC).
inline uint32_t availableMask(const current_cpu_hard_info_t& hard, uint32_t mask)
{
    uint32_t out = 0;
    for (unsigned m = 0; m < kMacs; ++m)
        if ((mask & (1u << m)) && (hard.fru_intnl_use_area.cpuAvailableMAC & (0x80u >> m)))
            out |= 1u << m;
    return out;
}

// Request words of the access layer: words 0 to 3 the access, 16 and 17 the
// check suppression (bit 0), 18 and 19 the poll limits.
constexpr size_t kRequestWords = 20;
using Request = std::array<unsigned int, kRequestWords>;
inline bool checksOff(const unsigned int* para)
{
    return ((para[16] | para[17]) & 1u) != 0;
}

// A poll of at most `limit` reads; a limit of 0 (the generation data's "no
// limit") still ends, after kPollGuardMs of the scaled clock, so that a
// stuck PHY does not hold the board controller's channel for ever.
constexpr uint64_t kPollGuardMs = 60000;
class Poll {
public:
    explicit Poll(uint32_t limit);
    // Whether another read may be made.
    bool more();

private:
    uint32_t limit_;
    uint32_t done_ = 0;
    uint64_t deadline_;
};

// The status log of a sequence of fast routines: a caller-owned array of
// 32-bit words, word 0 the record count, record k at words 5k+1 (kind) and
// 5k+2 to 5k+5 (one status word per MAC). Values read inside an I2C block
// reach the slots when the block is closed, so the array (and this object)
// must outlive the block.
class StatusLog {
public:
    static constexpr size_t kRecordWords = 5;
    StatusLog(uint32_t* words, size_t capacityWords) : words_(words), capacity_(capacityWords) {}
    uint32_t count() const { return words_ ? words_[0] : 0; }
    // Records that fit in all.
    size_t records() const { return capacity_ > 0 ? (capacity_ - 1) / kRecordWords : 0; }
    bool fits(size_t more) const { return count() + more <= records(); }
    // Slots of the next record with its kind written, or null when the
    // log is full. The record counts once commit() is called.
    uint32_t* next(uint32_t kind);
    void commit() { ++words_[0]; }
    uint32_t kind(size_t k) const { return words_[kRecordWords * k + 1]; }
    uint32_t status(size_t k, unsigned mac) const { return words_[kRecordWords * k + 2 + mac]; }
    // Read targets for statuses that are read but not kept.
    uint32_t* scratch() { return scratch_; }

private:
    uint32_t* words_;
    size_t capacity_;
    uint32_t scratch_[kMacs] = {};
};

class MemFrame;
// The kinds of status log and their judge: the MACs (bit m) of a mask with
// a wrong status in any record; each status is printed through the frame
// when one is given.
enum class LogKind { Sbus, Spico, Ieee, Firmware };
uint32_t judge(LogKind kind, const StatusLog& log, uint32_t mask, MemFrame* printer = nullptr);

// A memory routine's frame: the plug-in frame with the error record of the
// memory routines (the CPU as error unit) and the JTAG and select steps.
class MemFrame : public Frame {
public:
    MemFrame(HCEInfo* info, const char* src, Component* cpu) : Frame(info, src), cpu(cpu) {}
    Component* const cpu;

    // Records code with the detail words, the CPU as error unit: -1.
    int hwFail(unsigned int code, std::initializer_list<uint32_t> detail);
    // Records code with the detail words and an empty error-unit list: -1.
    int argFail(unsigned int code, std::initializer_list<uint32_t> detail);
    // A request that would overrun a log or the data area: 0x1020002
    // {1, 0, value}.
    int refuse(uint32_t value) { return hwFail(HAP_ARG_PARA_CEI, {1, 0, value}); }

    // JTAG LOAD of the instruction with the word; SENSE into *out (filled
    // when an open block is closed). -1 when the API return test fires.
    int load(uint8_t instruction, uint32_t word);
    int sense(uint8_t instruction, uint32_t* out);
    int select(uint32_t word) { return spWrite1(cpu, 0x81, word); }
    int wait(uint32_t ms);
    int block(bool start);
    void print(const char* text);
    void printPara(const char* mode, const unsigned int* para);
};

// One SBus command on one MAC (the non-fast read and write): selection,
// command loads in one block, completion poll and result check. A read
// leaves the data word in *out.
int sbusCommand(MemFrame& f, const unsigned int* para, const unsigned int* data, bool write, uint32_t* out);
// The command word of instruction 0xC1 (without the execute bit).
inline uint32_t sbusCommandWord(const unsigned int* para, bool write)
{
    return (para[3] & 0xFF) | ((para[2] & 0xFF) << 8) | (write ? 0x210000u : 0x220000u);
}
// The fast twins' command loads for the selected MACs.
int sbusFastCommand(MemFrame& f, const unsigned int* para, const unsigned int* data, bool write);
// SENSE of one instruction on each MAC of the mask into out[m], each MAC
// selected alone.
int senseEach(MemFrame& f, uint32_t mask, uint8_t instruction, uint32_t* out);

// The units of a service entry: exactly one target of `kind` with exactly
// `count` units of `under` below it; else HAP_ARG_UNIT_CEI with detail
// {noTarget} or {badUnits} and an empty error-unit list (no unit check
// when `under` is null). 0 with the target and the first unit, or -1.
struct UnitRule {
    const char* kind;
    const char* under;
    size_t count;
    uint32_t noTarget[2], badUnits[2];
};
int serviceUnits(Frame& f, const UnitRule& rule, Component*& target, Component*& first);

// The common start of the non-fast routines: select the MAC unless PARA[0]
// bit 16, load its master's channel unless PARA[1] bit 16 (refused for a
// MAC number above 3).
int selectMac(MemFrame& f, const unsigned int* para);
// The request of a nested access: the MAC named and selected, words 16 to
// 19 passed on (zero for the fast twins).
Request nested(const unsigned int* para, uint32_t receiver, bool passLimits = true);

// One interrupt to the PHY firmware on the MAC of the request (selected,
// on its channel): *answer the 16-bit answer.
int firmware(MemFrame& f, const unsigned int* para, uint32_t code, uint32_t data, uint32_t* answer);

// The wrapper master's registers on the PHY (receiver 1).
namespace ieee {
constexpr uint8_t WRESET = 0, WIR = 2, WDR_IN = 4, LENGTH = 15, START = 16, READ_CHANNEL = 17, ACK = 18, WDR_OUT = 20;
inline uint32_t wirWord(uint32_t w, uint32_t channel, uint32_t instruction)
{
    return instruction | (channel << 8) | (w << 12);
}
inline uint32_t readChannelWord(uint32_t channel)
{
    return (channel & 0xFF) < 32 ? 1u << (channel & 0xFF) : 0;
}
} // namespace ieee

// Fast twins' context: the logs and the hard data of one sequence.
struct FastLogs {
    StatusLog* ieee = nullptr;
    StatusLog* sbus = nullptr;
    const current_cpu_hard_info_t* hard = nullptr;
};

} // namespace cpu::mem

// ---- SBus master access to the HBM PHY ----
using cpu::mem::StatusLog;
CPU_SINGLE(LCPU_M_SBUS_RD)
CPU_SINGLE(LCPU_M_SBUS_WR)
CPU_SINGLE(LCPU_M_SBUS_MST_SPICO_INT)
int LCPU_M_SBUS_RD_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data,
                        StatusLog* sbusLog, const current_cpu_hard_info_t* hard);
int LCPU_M_SBUS_WR_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data,
                        StatusLog* sbusLog, const current_cpu_hard_info_t* hard);
int LCPU_M_SBUS_MST_SPICO_INT_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                                   unsigned int* data, StatusLog* spicoLog, StatusLog* sbusLog,
                                   const current_cpu_hard_info_t* hard);

// ---- IEEE 1500 wrappers of the PHY and the stacks ----
CPU_SINGLE(LCPU_M_IEEE_WIR_WRITE)
CPU_SINGLE(LCPU_M_IEEE_WDR_WRITE)
CPU_SINGLE(LCPU_M_IEEE_WDR_READ)
CPU_SINGLE(LCPU_M_IEEE_REG_WRITE)
CPU_SINGLE(LCPU_M_IEEE_REG_READ)
#define CPU_IEEE_FAST(name)                                                                                      \
    int name(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data,     \
             StatusLog* ieeeLog, StatusLog* sbusLog, const current_cpu_hard_info_t* hard);
CPU_IEEE_FAST(LCPU_M_IEEE_WIR_WRITE_FAST)
CPU_IEEE_FAST(LCPU_M_IEEE_WDR_WRITE_FAST)
CPU_IEEE_FAST(LCPU_M_IEEE_WDR_READ_FAST)
CPU_IEEE_FAST(LCPU_M_IEEE_REG_WRITE_FAST)
CPU_IEEE_FAST(LCPU_M_IEEE_REG_READ_FAST)

// ---- PHY register HAPs ----
CPU_ENTRY(CPU_M_HBM_PHY_REG_RW)
CPU_ENTRY(CPU_M_HBM_PHY_REG_RW_FAST)

// ---- PHY firmware parameters and operations ----
CPU_SINGLE(LCPU_M_FIRM_GET_PARAM)
CPU_SINGLE(LCPU_M_FIRM_SET_PARAM)
CPU_SINGLE(LCPU_M_FIRM_RUN_OPE)
CPU_SINGLE(LCPU_M_FIRM_GET_OPE_RES)
int LCPU_M_FIRM_RUN_OPE_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                             unsigned int* data, StatusLog* firmLog, StatusLog* spicoLog, StatusLog* sbusLog,
                             const current_cpu_hard_info_t* hard);

// ---- repair records in the HAP data ----
CPU_ENTRY(CPU_M_FRUID_WRITE)
