#pragma once
// The bring-up side of one memory controller (MAC): what the power-on and
// stop sequences program, beside the SBus master of MemorySide.h and the
// error registers of MemorySideErrors.h.
//
// Service-port commands of the selected MAC (a write with several MACs
// selected reaches each of them):
//   0xB0, 0xB1  error-control word (low half; 0x8000 | m << 12 | high byte)
//   0xB2        PLL window group select (g << 12, g = 0 to 4)
//   0xB3-0xB7   the five PLL control words 5g to 5g + 4 of the group; word 0
//               bit 4 starts the PLL, which locks `lockReads` reads of word 1
//               or `lockMs` of the scaled clock later: word 1 bit 9 and word
//               17 bit 5 then read set (the start bit itself is not kept)
//   0xB8-0xBE   the seven control words
//   0xBF        clock control: bit 15 GT clock, bit 14 FR clock
// JTAG instructions, per channel select value:
//   0xD7 device word, 0xC3/0xC4 deskew words, 0xF0/0xF1 timing words,
//   0xDD and 0xC9 channel quiesce, 0xD6 HBM command, 0xCE its test-mode
//   word, 0xE0-0xE9 the bit-repair words: LOAD keeps the value
// and per MAC: OPSR k (k = 3 to 25) LOAD 0xA0 + k, SENSE 0x20 + k (OPSR 0
// is the error side's handling-flag register 0xA0/0x20; 0x21 and 0x22 read
// its history status words).

#include <cstdint>
#include <map>
#include <string>

namespace sp::sim::cpu {

struct MacBringUpFaults {
    bool pllNoLock = false;   // the PLL never reports its lock
    uint32_t opsrFlip = 0;    // bits that read back inverted from OPSR 3 to 25
};

class MacBringUp {
public:
    bool portWrite(uint8_t command, uint64_t value);
    bool portRead(uint8_t command, uint64_t& value);
    bool load(uint8_t channel, uint8_t instruction, uint32_t value);
    bool sense(uint8_t channel, uint8_t instruction, uint32_t& value);

    uint32_t pllWord(unsigned n) const { return n < 25 ? pll_[n] : 0; }
    bool pllLocked() const { return locked_; }
    unsigned pllStarts() const { return starts_; }
    unsigned lockReads() const { return lockReadsDone_; }
    uint32_t control(unsigned k) const { return k < 7 ? control_[k] : 0; }
    uint32_t errorControl(unsigned half) const { return half < 2 ? errCtrl_[half] : 0; }
    uint32_t clocks() const { return clocks_; }
    uint32_t channelReg(uint8_t channel, uint8_t instruction) const;
    uint32_t opsr(unsigned k) const { return k < 26 ? opsr_[k] : 0; }
    std::string describe() const;

    MacBringUpFaults faults;
    int lockReadsNeeded = 2;
    uint64_t lockMs = 2;

private:
    static bool perChannel(uint8_t instruction);
    void refreshLock();

    uint32_t pll_[25] = {};
    unsigned group_ = 0;
    bool started_ = false, locked_ = false;
    uint64_t startedMs_ = 0;
    unsigned starts_ = 0;
    int readsSinceStart_ = 0;
    unsigned lockReadsDone_ = 0;
    uint32_t errCtrl_[2] = {};
    uint32_t control_[7] = {};
    uint32_t clocks_ = 0;
    uint32_t opsr_[26] = {};
    std::map<uint16_t, uint32_t> channel_;
};

} // namespace sp::sim::cpu
