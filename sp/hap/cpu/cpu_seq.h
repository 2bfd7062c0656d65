#pragma once
// Shared steps of the CPU's control sequences (reset release, clock,
// processor start and stop, PLL start and stop): the CPU and node lookups
// with the installed mask, the version test, the service-port and JTAG
// writes in the order the sequences list them, the current hardware data,
// and nested HAPs.

#include "hap/cpu/cpu_frame.h"
#include "dataload/CpuHardInfo.h"

#include <stdint.h>

// Chip-level routines of the history, PLL and node configuration registers.
CPU_SINGLE(LCPU_P_HIS_CTL)
CPU_SINGLE(LCPU_P_HIS_READ)
CPU_SINGLE(LCPU_P_PLL_CTL)
CPU_SINGLE(LCPU_P_NODE_CFR_SET)

// Memory-controller steps of the sequences.
CPU_SINGLE(LCPU_M_RST_PLL_START)
CPU_SINGLE(LCPU_M_STP_PLL)
CPU_SINGLE(LCPU_M_RST_PRE_FR)
CPU_SINGLE(LCPU_M_RST_PRE_GT)
CPU_SINGLE(LCPU_M_RST_POST_GT)
CPU_SINGLE(LCPU_M_STP_FR)
CPU_SINGLE(LCPU_M_STP_GT)
CPU_SINGLE(LCPU_M_STP_PRE_GT)

// The node GPIO outputs carried from the interconnect plug-in's library.
int LOCAL_GPIO_OUTPUT_ON(HCEInfo* info, Component* gpio, unsigned char signal);
int LOCAL_GPIO_OUTPUT_OFF(HCEInfo* info, Component* gpio, unsigned char signal);

namespace cpu {

// Installed units only.
constexpr unsigned kInstalled = 0x80000000u;

// PLL setting table of the core PLLs, indexed by step number.
extern const uint32_t kPllSettings[64];

// Operating point: the VID of a voltage in millivolts (630 mV gives 1, 1260
// mV 127) and the 12-bit word of VID and frequency code.
inline uint32_t vidOf(uint32_t mv) { return (mv - 628) / 5 + 1; }
inline uint32_t opWord(uint32_t vid, uint32_t freq) { return (vid & 0x3F) | ((freq & 0x3F) << 6); }
// Throttling step of the low three bits of the throttling level.
inline uint32_t throttleStep(uint32_t level)
{
    const uint32_t c = level & 7;
    return c == 0 ? 0 : c == 1 ? 7 : c - 1;
}
// The version word written by PLL start: the type in the top byte, the
// two revision letters (A = 0) in bits 23..20 and 19..16.
inline uint32_t versionWord(uint8_t type, uint16_t rev)
{
    const uint32_t hi = (rev >> 8) & 0xFF, lo = rev & 0xFF;
    return (uint32_t(type) << 24) | (((hi - 0x41) & 0xF) << 20) | (((lo - 0x41) & 0xF) << 16);
}
// A word of LCPU_SUB_VER_READ belongs to the family this plug-in drives.
inline bool familyVersion(uint32_t v) { return (v & 0x80F00000u) == 0x00100000u; }

class Seq {
public:
    explicit Seq(Frame& f) : f(f) {}
    Frame& f;
    Component* cpu = nullptr;

    // Exactly one installed target of the kind, else HAP_ARG_UNIT_CEI {0, check}.
    int one(const char* kind, uint32_t check, Component*& out);
    // The CPU check of the sequences: one installed CPU and a family
    // version word, else 0x4020006 {0, 1, v} with the CPU as error unit.
    int checkCpu();
    int hard(current_cpu_hard_info_t& h);

    int sel(uint32_t s) { return f.spWrite1(cpu, 0x81, s); }
    int wr(uint8_t c, uint32_t w) { return f.spWrite1(cpu, c, w); }
    int wr8(uint8_t c, uint32_t h, uint32_t l)
    {
        const uint32_t w[2] = {h, l};
        return f.spWrite(cpu, c, w, 8);
    }
    int wr8(uint8_t c, uint64_t v) { return wr8(c, static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)); }
    int load(uint8_t instruction, uint32_t d);
    // JTAG loads of one instruction each under the select word in force.
    int loads(std::initializer_list<std::pair<uint8_t, uint32_t>> l);
    // A routine's failure by the API return test.
    int after() const { return f.failed() ? -1 : 0; }
    // A HAP of this or another plug-in on one unit; -1 by the return test.
    int exec(Component* unit, const char* name, const char* mode, const unsigned int* para, unsigned int* data);
    int exec(CpuUnits& units, const char* name, const char* mode, const unsigned int* para, unsigned int* data);
    int scanIn(uint16_t instruction, unsigned char* buf, unsigned bits);
    int scanOut(uint16_t instruction, unsigned char* buf, unsigned bits);
    int wait(unsigned ms);
};

} // namespace cpu


namespace cpu {

// The CPU's current HAP data and its SRAM soft-repair area.
constexpr unsigned kHapInfoSize = 28928;
constexpr unsigned kSoftRepairArea = 26624;
constexpr unsigned kSoftRepairAreaSize = 1280;

// The repair control chain and the chain-enable register.
constexpr uint16_t kControlChain = 0x12D;
constexpr unsigned kControlBits = 974;
constexpr unsigned kControlBytes = (kControlBits + 7) / 8;
constexpr uint16_t kEnableChain = 0x291;
constexpr unsigned kEnableBits = 154;
constexpr unsigned kEnableBytes = (kEnableBits + 7) / 8;
// Node controller register that routes the scans of the repair steps.
constexpr unsigned kSbcPath = 0x130008;

// What the PLL start hands its soft-repair step.
struct Repair {
    Seq& s;
    CpuUnits& router;   // the router with its node
    Component* sbc;
    const current_cpu_hard_info_t& hard;
    unsigned char* a;   // control chain as read
    unsigned char* d;   // the same with bit 83 cleared
    unsigned int* p;    // PARA words of the nested HAPs
    unsigned int* w;    // scratch words
    unsigned char* h;   // copy of the current HAP data
    bool failOnTwo;     // debug word 17 bit 0
};
// The SBC path byte.
int sbcPath(Seq& s, Component* sbc, unsigned char v);
// SRAM soft repair by TDR chains; sets `two` when a field read 2.
int softRepair(Repair& r, bool& two);

// The TDR chains: selecting instruction, length in bits, TDR number.
struct TdrChain {
    uint16_t sel;
    uint16_t bits;
    uint8_t tdr;
};
extern const TdrChain kTdrChains[17];
// Fills a chain buffer with pattern 1 (field value 000001) or 2 (011101),
// the unused low bits of the last byte cleared.
inline void tdrPattern(unsigned char* buf, unsigned bits, int pattern)
{
    static const unsigned char kOne[3] = {0x04, 0x10, 0x41};
    static const unsigned char kTwo[3] = {0x75, 0xD7, 0x5D};
    const unsigned bytes = (bits + 7) / 8;
    const unsigned char* src = pattern == 1 ? kOne : kTwo;
    unsigned r = 0;
    for (unsigned j = 0; j < bytes; ++j) {
        buf[j] = src[r];
        r = r == 2 ? 0 : r + 1;
    }
    if (bits % 8)
        buf[bytes - 1] = static_cast<unsigned char>(buf[bytes - 1] & (0xFF << (8 - bits % 8)) & 0xFF);
}

} // namespace cpu
