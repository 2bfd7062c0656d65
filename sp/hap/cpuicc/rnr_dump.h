#pragma once
// The per-port register dump of the router: the register groups, their
// lists, how they are read and how a port's values are packed. The
// extraction level's bits choose the groups (bit 0 Rilo, bits 1-2 ICC,
// bits 0-2 MLD lanes, bit 4 SerDes lanes, bits 5-6 SerDes interrupts).

#include "hap/cpuicc/common/icc_frame.h"

#include <array>
#include <cstdint>

namespace rnrdump {

constexpr int kPorts = 10;
constexpr unsigned kIccSlots = 254, kMldWords = 344, kSerdesWords = 30, kInterrupts = 76;
// The ICC slot of register 0x49001088 (stored with its halves exchanged).
constexpr unsigned kSwappedSlot = 246;

struct Groups {
    bool rilo = false, icc = false, mld = false, serdes = false, interrupts = false;
    static Groups of(uint32_t level);
};

struct PortDump {
    std::array<uint64_t, 11> capture{};
    std::array<uint64_t, 31> router{};
    std::array<uint64_t, 2> rilo{};
    std::array<uint64_t, kIccSlots> icc{};
    std::array<uint32_t, kMldWords> mld{};
    std::array<uint32_t, kSerdesWords> serdes{};
    std::array<uint32_t, 2 * kInterrupts> interrupts{};
};

extern const uint32_t kInterruptCodes[kInterrupts];

// The SerDes check flags of the link-register routine from debug word 29
// (bits 30, 27, 26: 0x10, 0x01, 0x02); the flags fetched first.
inline uint32_t linkregFlags(const icc::Frame& f)
{
    return (f.flagBit(29, 30) ? 0x10u : 0) | (f.flagBit(29, 27) ? 0x01u : 0) | (f.flagBit(29, 26) ? 0x02u : 0);
}

// Reads port n's enabled groups. -1 when the automatic-return test ends
// the entry; otherwise 0, or 1 when a routine failed without ending it.
int collect(icc::Frame& f, Component* rnr, int n, const Groups& g, uint32_t linkregFlags, PortDump& d);
// The lane groups alone (MLD lanes, SerDes lanes, SerDes interrupts), as
// collect() reads them; same results.
int collectLanes(icc::Frame& f, Component* rnr, int n, const Groups& g, uint32_t linkregFlags, PortDump& d);
// The capture read's register lists of port n in bursts: the 31 router
// registers, the Rilo pair and the 254 ICC values (the empty slots of the
// extraction hold 0x6C0, 0x6C8 and 0x6C0 here). -1 when a burst failed.
int collectLists(icc::Frame& f, Component* rnr, int n, const Groups& g, PortDump& d);
// The 1024-word block of the regular extraction (words 874-1023 zero).
void packExtraction(const PortDump& d, unsigned int* block);
// Words 4-855 of the capture read's port dump block: router registers,
// Rilo, ICC (0x1088 exchanged), then the lanes as packLanes().
void packCaptureDump(const PortDump& d, unsigned int* block);
// 574 words: the 31 router registers, the Rilo pair and the 254 ICC
// slots (0x1088 exchanged), 64-bit values high word first.
void packRegisters(const PortDump& d, unsigned int* out);
// 278 words: MLD pairs (172), SerDes registers (30), interrupt pairs (76).
void packLanes(const PortDump& d, unsigned int* out);
// Two 32-bit words of a 64-bit value, high word first.
inline void put64(unsigned int* w, uint64_t v)
{
    w[0] = static_cast<unsigned int>(v >> 32);
    w[1] = static_cast<unsigned int>(v);
}

} // namespace rnrdump
