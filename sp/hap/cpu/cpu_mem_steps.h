#pragma once
// The memory bring-up and stop steps of a CPU: the stack codes that choose
// the generation data's table rows, the MAC clock, settings and operation
// registers, the PLL window, and the frame every step shares (its CPU and
// MAC check, the current hardware data, the traces).

#include "hap/cpu/cpu_hbm_record.h"
#include "hap/cpu/cpu_mem.h"

#include <memory>

namespace cpu::mem {

// Routine codes and steps in the detail words of the bring-up.
constexpr uint32_t RC_PLL_START = 0x10000000;
constexpr uint32_t RC_PHY_INIT = 0x30000002;
constexpr uint32_t RC_SET_OPSR = 0x30000003;
constexpr uint32_t RC_PHY_RESET = 0x50000043;
constexpr uint32_t RC_OPSR_RW = 0x50000032;
constexpr uint32_t RC_DEVICE_INFO = 0x50000042;

// The codes of stack m (Part of the hardware data: mem[m] and dbgr_m[1]).
uint32_t vendorCode(const current_cpu_hard_info_t& hard, unsigned m);
// The frequency code; *rate the data rate in MHz cut to a multiple of 25.
uint32_t freqCode(const current_cpu_hard_info_t& hard, unsigned m, uint32_t* rate);
// Row of the per-vendor tables for vendor code v and frequency code f.
inline uint32_t tableRow(uint32_t v, uint32_t f) { return 1 + f + 4 * v; }
constexpr uint32_t kVendorCodes = 3, kFreqCodes = 4;

// The frequency fields of the PLL control table for a data rate f in MHz:
// P[17] bits 14-9, P[5] bits 15-8 and the divider in P[15] bits 14-5.
void pllFrequency(uint32_t (&p)[25], uint32_t f);

// The select word of the MACs of an availability mask (bit m = MAC m);
// 0 when the mask is empty.
inline uint32_t selectOf(uint32_t mask) { return mask ? maskSelect(mask) : 0; }

// Timing word 0 of the GT phase (u post_utility[0], d the row's deskew
// word 0, h128 hbm_phy_parameter[128], s hbm_rescue_setting[0], v the
// vendor code, d20 debug word 20).
uint32_t timingWord0(uint32_t u, uint32_t d, uint32_t h128, uint32_t s, uint32_t v, uint32_t d20);
inline uint32_t timingWord1(uint32_t h10) { return ((h10 >> 2) & 1u) << 30 | ((h10 >> 6) & 1u) << 31; }
// The MAC's device word of the FR phase.
inline uint32_t deviceWord(uint8_t vendor, uint8_t unmount)
{
    return 0x04800000u | (vendor == 1 ? 0x10000u : vendor == 6 ? 0x20000u : 0) | (unmount == 0 ? 0x80000000u : 0);
}
// The error mask loaded at the end of the bring-up.
uint32_t errorMask(uint32_t erasm, uint32_t d20);

// The operation-register values of "INIT" for vendor code v and frequency
// code f: out[k] for the selected OPSR k (all when k is 0xFFFFFFFF).
void opsrInit(const current_cpu_hard_info_t& hard, uint32_t d20, uint32_t d21, uint32_t sel, uint32_t v, uint32_t f,
              uint32_t (&out)[26]);

// The PHY's reset series: register writes on receiver 1 and waits.
constexpr uint8_t kWaitStep = 0xFF;
struct PhyResetStep {
    uint8_t reg;      // kWaitStep: a wait of `value` ms
    uint32_t value;
};
extern const PhyResetStep kPhyEnter[];
extern const PhyResetStep kPhyExit[];
extern const size_t kPhyEnterSteps, kPhyExitSteps;

// The PHY firmware parameters of one MAC: the defaults of the generation
// data adapted by its tables T1 and T2 (with the frequency code's bytes)
// to vendor code v, the data rate and the stack's fail byte.
struct PhyParameters {
    PhyParameters(const gen_cpu_info_t& g, uint32_t d20, uint32_t v, uint32_t f, uint32_t rate, uint8_t failByte);
    // The four words of the register path's wrapper write.
    void registerWords(unsigned int* d) const;
    uint32_t t1[64], t2[64], p[128];
};

// The lane check of the eight channel registers of one MAC; the flags stay
// set from channel to channel.
class LaneCheck {
public:
    explicit LaneCheck(uint32_t rescue) : rescue_(rescue) {}
    // The detail step of a failure after this channel (3 or 2), else 0.
    uint32_t channel(const uint32_t (&w)[3]);

private:
    uint32_t rescue_;
    bool good_ = false, bad_ = false;
};

// The request of a nested access on MAC m (selected): words 16 to 19 the
// check suppression and poll limits of the debug word and the generation
// data.
Request limitsRequest(unsigned m, uint32_t d20, const gen_cpu_info_t& g);
// A whole wrapper register access on top of such a request: wrapper w,
// channel, instruction, length in bits, end action 1 on channel 7.
inline Request wrapperAccess(const Request& base, uint32_t w, uint32_t channel, uint32_t instruction, uint32_t bits)
{
    Request q = base;
    q[2] = w;
    q[3] = channel;
    q[4] = instruction;
    q[5] = bits;
    q[7] = channel == 7 ? 1 : 0;
    return q;
}
// The current hardware data of the frame's CPU; null when the API return
// test fires.
std::unique_ptr<current_cpu_hard_info_t> hardData(MemFrame& f);
// The code routines' frame: PARA[0] a stack number (refused above 3), the
// current hardware data, then `fill` with it.
int stackCode(HCEInfo* info, Component* cpu, const char* name, const char* mode, const unsigned int* para,
              unsigned int* data, void (*fill)(const current_cpu_hard_info_t&, unsigned, unsigned int*));

// The shared start and end of a bring-up or stop step: entry traces, the
// CPU (exactly one, else 0x1020000 {0, 1}) and, where asked, its four
// MACs (else {0, 3}), the current hardware data and the debug flags.
class Step {
public:
    // The unit checks: none (the unit is the CPU), one CPU, one CPU and its
    // four MACs. A routine code gives the detail words {1, code, 0, 1} and
    // {1, code, 1, 3} instead of {0, 1} and {0, 3}.
    enum class Units { None, Cpu, CpuAndMacs };
    Step(HCEInfo* info, const char* name) : f_(info, name), name_(name) {}
    // 0, or -1 with the error recorded.
    int begin(Component* unit, const char* mode, Units check, uint32_t routineCode = 0);
    // The end trace: 0.
    int end();
    // The vendor and frequency codes of stack m through their routines
    // (and the rate, when asked).
    int codes(unsigned m, uint32_t& v, uint32_t& f, uint32_t* rate = nullptr);
    // MAC m selected, and its codes and table row: 0 or -1.
    int selectWithRow(unsigned m, uint32_t& v, uint32_t& f, uint32_t& row);
    int block(bool start);
    // The CPU's HAP data (its repair records): null when the API return
    // test fires.
    std::unique_ptr<current_cpu_hap_info_t> hapData();

    MemFrame& mem() { return *mem_; }
    Frame& frame() { return f_; }
    Component* cpu() const { return cpu_; }
    const current_cpu_hard_info_t& hard() const { return *hard_; }
    const gen_cpu_info_t& gen() const { return hard_->gendata; }
    uint32_t flag(unsigned n) const { return f_.flag(n); }
    // The MACs the CPU has (bit m).
    uint32_t available() const { return availableMask(*hard_, 0xF); }
    // Request of a nested step: the two clock words, the rest zero.
    static Request clocks(uint32_t gt, uint32_t fr)
    {
        Request r{};
        r[0] = gt;
        r[1] = fr;
        return r;
    }
    // Runs a nested routine on the CPU; -1 when the API return test fires.
    int call(int (*routine)(HCEInfo*, Component*, const char*, const unsigned int*, unsigned int*),
             const unsigned int* para, unsigned int* data = nullptr);

private:
    Frame f_;
    std::string name_;
    Component* cpu_ = nullptr;
    std::unique_ptr<current_cpu_hard_info_t> hard_;
    std::unique_ptr<MemFrame> mem_;
};

} // namespace cpu::mem

// ---- codes and device data ----
CPU_SINGLE(LCPU_M_HBM_FREQ_CODE)
CPU_SINGLE(LCPU_M_HBM_VENDOR_CODE)
CPU_SINGLE(LCPU_M_GET_DEVICE_INFO)
extern "C" unsigned int SUB_GET_RCR_OFFSET(unsigned char kind, unsigned short freq);

// ---- MAC clocks, settings and operation registers ----
CPU_SINGLE(LCPU_M_CLK_CTRL)
CPU_SINGLE(LCPU_M_MAC_SET_FR)
CPU_SINGLE(LCPU_M_MAC_SET_GT)
CPU_SINGLE(LCPU_M_OPSR_RW)
CPU_SINGLE(LCPU_M_SET_OPSR)
CPU_SINGLE(LCPU_M_ERASM_SET)

// ---- PHY, stack, repair and information steps of the reset release ----
CPU_SINGLE(LCPU_M_PHY_INIT)
CPU_SINGLE(LCPU_M_PHY_RESET_CTRL)
int LCPU_M_PHY_RESET_CTRL_FAST(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                               unsigned int* data, const debug_flags_t* flags, const current_cpu_hard_info_t* hard);
CPU_SINGLE(LCPU_M_HBM_INIT)
CPU_SINGLE(LCPU_M_REPAIR_SET)
CPU_SINGLE(LCPU_M_HBM_TMRS)
CPU_SINGLE(LCPU_M_SET_HBM_INFO)
CPU_SINGLE(LCPU_M_GET_REPAIR_INFO)
CPU_SINGLE(LCPU_M_GET_LANE_REPAIR_INFO)

// ---- error capture of one MAC (1992 words) ----
CPU_SINGLE(LCPU_M_RC_READ)

// ---- service HAPs of the memory side ----
CPU_ENTRY(CPU_M_JTAG_RW)
CPU_ENTRY(CPU_M_FIRM_OPE)
CPU_ENTRY(CPU_M_LOCAL_HAP_CALL)
CPU_ENTRY(CPU_M_MBIST)
CPU_ENTRY(CPU_M_STS_READ)
