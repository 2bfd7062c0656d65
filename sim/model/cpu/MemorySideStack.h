#pragma once
// The HBM stack behind one memory controller's PHY: eight channels with
// their clock enable (CKE), sixteen mode registers and the vendor test
// modes, reached three ways, which all leave the same state:
//
//   the MAC's HBM command register (JTAG 0xD6, the test-mode word in 0xCE
//   of the odd channel of the pair): command in bits 31-28 (1 mode
//   register set, 2 CKE assert, 3 CKE negate, 4 test-mode register set),
//   group mask 15-12, register 11-8, value 7-0. A command on channel
//   select 0 serves channels 0, 1, 4, 5 (group mask bits 0 to 3), on
//   channel select 4 channels 2, 3, 6, 7. A test mode takes five words
//   after the five guard words (low bits 0x3F); its words carry the
//   one-hot fields z, y, x in bits 31-24 and 11-6 and the mode bits
//   15-13 of the code in bits 5-3;
//   the stack's wrapper (wrapper 1; channel 15 is every channel):
//   instruction 0x10 the sixteen mode registers (128 bits, register k in
//   byte k), 0xB0 a test mode (37 bits: one-hot z 10-0, y 21-11, x
//   32-22, mode 36-33), 0xFD the SKH test-mode records (80 bits each);
//   the PHY firmware: operation 0x15 sets registers 0-8 and 15 from
//   parameters 10-18 and 58, operation 0x24 a test mode from PHY
//   registers 0x48 (y << 16 | x) and 0x49 (w << 16 | z).
//
// Row repairs spend the spare rows of a bank (two per pseudo channel, SID
// and bank unless set otherwise): the wrapper's instruction 7 (soft) and 8
// (hard) with the start bit (bit 20 for vendor 1: row 13-0, bank 17-14,
// pseudo channel 18, SID 19; for the others bit 21 (soft) or 23 (hard):
// row 13-0, bank bits 3, 2, 0 in 17-14 and bit 1 in 20, SID 18), or
// firmware operation 0x29 with PHY register 0x49 (row 13-0, bank 17-14,
// pseudo channel 18, channel 21-19, SID 22). A hard repair leaves its
// result in the register: bit 0 set when a spare row was spent.
//
// The fuse scan of vendor-1 stacks tells which spare rows are spent (spare
// index r of a bank is spent when r is below the rows used): the wrapper's
// instruction 0xC0 takes a 26-bit scan word and answers in bit 0 of its
// read-out (marker 0x100000, part 0x22, any time; marker 0x200000, part
// 0x41, only while the channel's last test mode is the fuse-scan mode of
// the pass, bits 24-23 = p, !p); firmware operation 0x2A answers the vector
// of PHY register 0x49 (bank 17-14, pseudo channel 18, channel 21-19, SID
// 22) in register 0x4A, bit r for spare index r.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sp::sim::cpu {

// n bits (at most 32) of a register kept as 32-bit words from bit 0, from
// bit `at`; bits past the words read 0.
uint32_t wordBits(const std::vector<uint32_t>& words, unsigned at, unsigned n);

// A test mode as the device keeps it: the three bit positions and the
// mode bits 15-13 of the code (all three paths carry these).
struct TestMode {
    uint8_t x = 0, y = 0, z = 0, mode = 0;
    bool operator==(const TestMode& o) const { return x == o.x && y == o.y && z == o.z && mode == o.mode; }
};

// The fuse-scan test mode of SID pass p, as the third of its test-mode
// words sets it (test-mode words 0x2A03 and 0x2A04).
inline TestMode fuseScanMode(unsigned p)
{
    TestMode m;
    m.z = 0xA;
    m.y = 0;
    m.x = static_cast<uint8_t>(3 + (p & 1));
    m.mode = 1;
    return m;
}

struct RowRepair {
    bool hard = false;
    uint8_t pc = 0, sid = 0, bank = 0;
    uint16_t row = 0;
    bool operator==(const RowRepair& o) const
    {
        return hard == o.hard && pc == o.pc && sid == o.sid && bank == o.bank && row == o.row;
    }
};

struct StackChannel {
    bool cke = false;
    std::array<uint8_t, 16> mr{};
    std::vector<TestMode> testModes;
    // The command path's test-mode words: the guard seen, the words of
    // the code under way.
    unsigned guardWords = 0;
    std::vector<uint32_t> codeWords;
    unsigned rejectedWords = 0;   // code words without the guard before them
    std::vector<RowRepair> repairs;
    unsigned failedRepairs = 0;   // requests that found no spare row
    uint8_t spare[2][2][16];      // spare rows left: pseudo channel, SID, bank
    StackChannel()
    {
        for (auto& p : spare)
            for (auto& s : p)
                for (uint8_t& b : s)
                    b = 2;
    }
};

class HbmStack {
public:
    // The MAC's HBM command on channel select `channel`; `testWord` is the
    // odd channel's 0xCE word.
    void command(uint8_t channel, uint32_t word, uint32_t testWord);
    // A wrapper-1 data register written on channel c (15: every channel) of
    // a stack of the vendor; a hard repair leaves its result in `words`.
    void wrapperWrite(int channel, uint8_t instruction, std::vector<uint32_t>& words, uint8_t vendor = 1);
    void repairFromFirmware(uint32_t reg49);
    // The fuse scan's answers: bit 0 for the wrapper's scan word on channel
    // c, bit r per spare index for the firmware's vector.
    uint32_t fuseScanWord(int c, uint32_t word) const;
    uint32_t fuseScanVector(uint32_t reg49) const;
    // The PPR information register (wrapper-1 instruction 0xF1, 64 bits) of
    // channel c: word s for SID s, bit 16i + bank set when spare row i of
    // that bank of pseudo channel 0 is spent.
    std::vector<uint32_t> pprInfo(int c) const;
    // vchassis: spare rows left in a bank (all banks for bank 0xFF).
    void setSpare(int channel, int pc, int sid, int bank, uint8_t left);
    // The next hard repairs fail although a spare row is left.
    unsigned failHard = 0;
    // PHY firmware operations on the channels of the mask.
    void modeRegistersFromFirmware(uint8_t channels, const uint16_t* params);
    void testModeFromFirmware(uint8_t channels, uint32_t reg48, uint32_t reg49);

    const StackChannel& channel(int c) const { return channels_[static_cast<size_t>(c & 7)]; }
    const std::vector<std::array<uint32_t, 3>>& skhRecords() const { return skh_; }
    // The SKH records take effect at the wrapper's reset pulse.
    void wrapperReset() { skhApplied_ = skh_.size(); }
    size_t skhApplied() const { return skhApplied_; }
    std::string describe() const;

private:
    void repair(int channel, RowRepair r);
    unsigned spent(int channel, unsigned pc, unsigned sid, unsigned bank) const;

    std::array<StackChannel, 8> channels_;
    std::vector<std::array<uint32_t, 3>> skh_;
    size_t skhApplied_ = 0;
};

} // namespace sp::sim::cpu
