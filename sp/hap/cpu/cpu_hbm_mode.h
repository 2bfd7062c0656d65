#pragma once
// The HBM stacks' mode registers and vendor test modes: the rule that
// computes the mode registers of a vendor and frequency, the encodings of
// a test-mode code on the MAC's command path, the stack's wrapper and the
// PHY firmware, and the channel walks the three paths share.

#include "hap/cpu/cpu_mem.h"

namespace cpu::mem {

// Routine codes of the detail words.
constexpr uint32_t RC_HBM_TMRS = 0x30000006;
constexpr uint32_t RC_HBM_INIT = 0x30000007;
constexpr uint32_t RC_INIT_CMD = 0x50000031;
constexpr uint32_t RC_SET_HBM_MR = 0x50000037;
constexpr uint32_t RC_SET_HBM_TMR = 0x5000003C;
constexpr uint32_t RC_SKH_TEST_MODE = 0x50000046;

// Firmware operations and their poll limits in hbm_phy_parameter.
constexpr uint32_t kOpModeRegisters = 0x15, kOpTestMode = 0x24;
constexpr uint32_t kLimitModeRegisters = 277, kLimitTestMode = 292;
// Wrapper-1 instructions of the stack.
constexpr uint32_t kWdrModeRegisters = 0x10, kWdrTestMode = 0xB0, kWirSkh = 0xFD;

// The command path serves the channels in two groups, 0 (channels 0, 1, 4,
// 5) and 2 (2, 3, 6, 7): the group's 4-bit mask of a channel mask.
inline uint32_t groupMask(uint32_t channels, uint32_t g)
{
    return ((channels >> (g + 2)) & 0xC) | ((channels >> g) & 3);
}

// The mode-register table MR[0..15] of vendor code v and frequency code f
// (d20 debug word 20); MR[9] to MR[14] are set to 0 when `clearUnused`,
// else left as they are.
void modeRegisters(const gen_cpu_info_t& g, uint32_t d20, uint32_t v, uint32_t f, unsigned int* mr, bool clearUnused);
// The table packed into the four words of the wrapper register (MR[4j] in
// the low byte of word j).
inline void packModeRegisters(const unsigned int* mr, unsigned int* words)
{
    for (unsigned j = 0; j < 4; ++j)
        words[j] = (mr[4 * j] & 0xFF) | (mr[4 * j + 1] & 0xFF) << 8 | (mr[4 * j + 2] & 0xFF) << 16 |
                   (mr[4 * j + 3] & 0xFF) << 24;
}

// Test-mode code u: x bits 3-0, y 7-4, z 11-8, w 15-12.
// The five command words of a code, and of the five guard words.
void tmrsCodeWords(uint32_t u, uint32_t (&w)[5]);
void tmrsGuardWords(const unsigned int* guard, uint32_t (&w)[5]);
// The 37-bit wrapper register of a code (two words).
void tmrsWrapperWords(uint32_t u, unsigned int (&w)[2]);
// The PHY registers 0x49 and 0x48 of the firmware path.
inline uint32_t tmrsReg49(uint32_t u) { return ((u >> 12) & 0xF) << 16 | ((u >> 8) & 0xF); }
inline uint32_t tmrsReg48(uint32_t u) { return ((u >> 4) & 0xF) << 16 | (u & 0xF); }

// A wrapper-1 register write of `bits` bits to the channels of mask
// PARA[2]: one write to channel 15 for 0xFF, else one per channel in
// ascending order with end action PARA[3] on the highest. The fast form
// when `fast` is given (PARA[0] the MAC mask).
int writeChannels(MemFrame& f, const unsigned int* para, uint32_t instruction, uint32_t bits, unsigned int* words,
                  const FastLogs* fast = nullptr);
class Step;
// The start of a stack routine: the step's traces and hard data and the
// MAC number of PARA[0] (refused above 3); with `codes` the vendor and
// frequency codes PARA[1] and PARA[2] (refused above 2 and 3); with
// `select` the MAC's select word unless PARA[0] bit 16. 0 or -1.
int beginStack(Step& s, Component* cpu, const char* mode, const unsigned int* para, bool codes, bool select);
// A whole wrapper-routine: entry traces, the selects (polling form), the
// write to the channels of PARA[2] and the end trace.
int stackWrite(HCEInfo* info, Component* cpu, const char* name, const char* mode, const unsigned int* para,
               uint32_t instruction, uint32_t bits, unsigned int* words, const FastLogs* fast = nullptr);
// Firmware operation `op` on the channels of mask PARA[2] with poll limit
// `limit`: "ALL" for 0xFF, else "SINGLE" per channel.
int firmChannels(MemFrame& f, const unsigned int* para, uint32_t op, uint32_t limit);

// The stack vendor's fuse-scan test mode (vendor code 1, part 0x41): two
// test-mode words, then a third chosen by the SID pass. The vendor's values
// are not known here: these placeholders stand for them, and the simulated
// stack takes the same words as its fuse-scan mode.
constexpr uint32_t kFuseScanModeWords[2] = {0x2A01, 0x2A02};
constexpr uint32_t kFuseScanPassWords[2] = {0x2A03, 0x2A04};
// A build for the chassis has no vendor words: the fuse-scan test mode is
// refused there (printed, 0x1020003 recorded) before the stacks are
// touched; -1. 0 in a simulator build.
int refuseFuseScanPlaceholder(MemFrame& f);
// The fuse scan's 26-bit scan word for part 0x22 or 0x41 (0 for other
// parts): SID pass p, pseudo channel x, bank e, spare index r, HBM channel.
uint32_t fuseScanWord(uint32_t part, uint32_t channel, uint32_t p, uint32_t x, uint32_t e, uint32_t r);
// The verdict on a fuse scan's logs, judged for the MACs of `mask`: the
// detail words of its failure ({1, 0, wrapper, SBus} through the wrapper,
// {1, 1, firmware, micro-controller, 0, SBus} through the firmware); n = 0
// when every log is clean.
struct FuseScanVerdict {
    unsigned n = 0;
    uint32_t detail[6] = {};
};
FuseScanVerdict fuseScanVerdict(bool ieee, const StatusLog& ieeeLog, const StatusLog& sbusLog,
                                const StatusLog& firmLog, const StatusLog& spicoLog, uint32_t mask,
                                MemFrame* printer = nullptr);
// A fuse scan's answers as its 32 result words: word 8m + 2r + x for MAC
// m, spare index r and pseudo channel x, bit 16s + bank when that spare
// row is used. `reads` holds four words (MACs 0 to 3) per step: 128 steps
// through the wrapper (SID pass p), 64 through the firmware.
void fuseScanResult(bool ieee, uint32_t p, const unsigned int* reads, unsigned int* data);

} // namespace cpu::mem

// ---- HBM initialisation and mode registers ----
CPU_SINGLE(LCPU_M_HBM_INIT_CMD)
CPU_SINGLE(LCPU_M_SET_HBM_MR)
CPU_SINGLE(LCPU_M_SET_HBM_MR_INIT)
CPU_SINGLE(LCPU_M_SET_HBM_MR_IEEE)
CPU_SINGLE(LCPU_M_SET_HBM_MR_FIRM)
CPU_SINGLE(LCPU_M_SKH_TEST_MODE)
int LCPU_M_GEN_HBM_MR(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data,
                      const debug_flags_t* flags, const current_cpu_hard_info_t* hard);
int LCPU_M_SET_HBM_MR_IEEE_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                                unsigned int* data, StatusLog* ieeeLog, StatusLog* sbusLog,
                                const current_cpu_hard_info_t* hard);

// ---- test-mode registers ----
CPU_SINGLE(LCPU_M_SET_HBM_TMR)
CPU_SINGLE(LCPU_M_SET_HBM_TMR_INIT)
CPU_SINGLE(LCPU_M_SET_HBM_TMR_IEEE)
CPU_SINGLE(LCPU_M_SET_HBM_TMR_FIRM)
int LCPU_M_SET_HBM_TMR_IEEE_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                                 unsigned int* data, StatusLog* ieeeLog, StatusLog* sbusLog,
                                 const current_cpu_hard_info_t* hard);
CPU_ENTRY(CPU_M_HBM_TMRS_FAST)

// ---- post-package repair of caller's rows ----
CPU_ENTRY(CPU_M_HBM_REPAIR_FAST)
CPU_ENTRY(CPU_M_GET_REPAIR_INFO)

// ---- fuse scan of vendor-1 stacks ----
int LCPU_M_FUSE_SCAN(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data,
                     const debug_flags_t* flags, const current_cpu_hard_info_t* hard);
int LCPU_M_SET_HBM_TMR_FUSE_SCAN(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                                 unsigned int* data, const debug_flags_t* flags, const current_cpu_hard_info_t* hard);
// ---- PPR information register of the other vendors' stacks ----
int LCPU_M_PPR_INFO(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data,
                    const debug_flags_t* flags, const current_cpu_hard_info_t* hard);
