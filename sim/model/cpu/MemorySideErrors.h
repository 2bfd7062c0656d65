#pragma once
// The error side of one memory controller (MAC) as its JTAG instructions
// show it, beside the SBus master of MemorySide.h.
//
// Per MAC, whatever channel select (0x9F) is loaded:
//   0x10  SENSE error status; 0x90 LOAD sets bits, 0x91 LOAD resets bits
//   0x12  SENSE error mask (1 = the status bit is reported), 0x92 LOAD
//   0x20  SENSE handling flags, 0xA0 LOAD; the flags stay until a reset
//         leaves the status empty
//   0x18 to 0x1B  SENSE the capture-condition word of capture 0 to 3
//   0x14, 0x1C, 0x1D  SENSE further capture state (kept as loaded with
//         0x94, 0x9C, 0x9D)
//   0xBC / 0xBD LOAD history read start / end, 0xBF LOAD bank select (0-3),
//   0x3F SENSE bank status, 0x21 / 0x22 SENSE status words; between start
//   and end, a 4-byte write of the array number (0x3C to 0x3E) to service-
//   port command 0xA7 points the history window at word 0 of that array of
//   the bank, and each 4-byte read of 0xA7 answers the next word.
// Per channel select value n (capture c is read under 2c, its second view
// under 2c + 1):
//   0x40 to 0x5B capture registers (0x41 / 0x44 the capture address, 0x57
//   bit 19 the row-address layout), 0x60 to 0x6B failing-bit maps and
//   positions, 0x78 to 0x7D indexed reads: every one senses what a test or
//   an injected error put there.
// Captures 0 and 1 serve channels 2, 3, 6 and 7; captures 2 and 3 serve
// channels 0, 1, 4 and 5.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sp::sim::cpu {

// A correctable HBM error as the MAC captures it.
struct CorrectableError {
    int classBit = 19;        // status bit 7, 13, 15, 18, 19, 21 or 23
    uint32_t address = 0;     // capture address word (bit 31 clear)
    int channel = 2;          // HBM channel 0 to 7
    bool r57Bit19 = false;    // the row-address layout bit of register 0x57
    // Failing bits of the 144-bit word: (half 0 or 1, position 0 to 143).
    std::vector<std::pair<int, int>> bits;
};

class MacErrors {
public:
    static constexpr uint32_t kResetMask = 0xFFFFFFFFu;

    // The instructions this side claims; `channel` is the MAC's channel
    // select value.
    bool load(uint8_t channel, uint8_t instruction, uint32_t value);
    bool sense(uint8_t channel, uint8_t instruction, uint32_t& value);
    // Service-port history window (command 0xA7).
    bool portWrite(uint8_t command, uint64_t value);
    bool portRead(uint8_t command, uint64_t& value);

    // Whether a class bit may be injected.
    static bool injectable(int bit);
    // The capture that records an error of the channel.
    static int captureOf(int channel) { return channel == 2 || channel == 3 || channel == 6 || channel == 7 ? 0 : 2; }
    void inject(const CorrectableError& e);

    uint32_t captureReg(uint8_t channel, uint8_t instruction) const;
    void setCaptureReg(uint8_t channel, uint8_t instruction, uint32_t v);
    // Word n of history array a (0x3C to 0x3E) of bank b, as it reads.
    static uint32_t historyWord(unsigned bank, unsigned array, unsigned n);
    unsigned historyRuns() const { return historyRuns_; }
    std::string describe() const;

    uint32_t status = 0;
    uint32_t mask = kResetMask;
    uint32_t flags = 0;

private:
    static uint16_t key(uint8_t channel, uint8_t instruction)
    {
        return static_cast<uint16_t>((channel & 0xF) << 8 | instruction);
    }

    std::map<uint16_t, uint32_t> capture_;
    std::map<uint8_t, uint32_t> plain_;    // 0x14, 0x1C, 0x1D
    uint32_t condition_[4] = {};           // 0x18 to 0x1B
    bool history_ = false;
    unsigned bank_ = 0;
    unsigned array_ = 0;
    unsigned at_ = 0;
    unsigned historyRuns_ = 0;
};

} // namespace sp::sim::cpu
