#pragma once
// The transfer controllers (TC 0-5) and router blocks (TD 0-9) of a CPU's
// interconnect controller, as far as their CSRs behave beyond plain storage.
// Addresses are CSR addresses (bits 30-31 clear): TC n at 0x08000000 +
// n * 0x100000, TD n at 0x09000000 + n * 0x100000.
//
// TC window:
//   0x400 TC_RAMC_CTRL: bit 0 start, bits 3-4 data (0x18), bits 5-16 the RAM
//         (one-hot, twelve RAMs). A start with 0x18 latches the address from
//         port 0x418; then 0x18 without start writes ports 0x408, 0x410,
//         0x418 as the entry's three words, or a write with neither arms
//         the read data phase: each read of a port returns that word of the
//         next entry (each port counts on its own). A start without 0x18 is
//         the read address phase: port 0x418 reads the latched address.
//   0x440-0x558 OPSR 0-14, 0x470-0x588 EG 0-12: plain registers, but the
//         ones behind the extended indirect access interface read garbage
//         and ignore writes while TC_RAMC_CTRL is not 0.
//   0x1008 RBIST setting, 0x1010 RBIST phase, 0x1018 + 8k RBIST results
//         (k 3: unit 0, 2: unit 1, 1: unit 2, 0: units 3-6).
// TD window: 0xE0 RBIST setting, 0xE8 phase, 0xF0 result.
//
// RBIST: setting 2 initialises (and clears the results) until the reset;
// then each setting word (bit 0; RAM ID 8-15; TC: one-hot unit 16-22; size 24-33) starts a
// test whose seven phase words must follow in order. A setting word
// without the initialise, a phase out of order, or (TC units 0-2) a
// non-zero TC_RAMC_CTRL make the test fail at once; after the seventh phase
// a RAM made to fail (at an address within the size) reports its address
// and bit: TC bits 32-41 and 48-54, TD bits 0-9 and 12-18, bit 63 failed.
// Setting 1 ends the test, 0 resets the engine.
//
// The RNI counters (17 interface counters at 0x00C00148 + n << 24, four
// per queue at 0x00000068 + n << 24 + q << 16) are plain registers that
// traffic() makes count.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sp::sim::icc {

// RAM addresses are 16 bits (the larger RAMs are banked by their high bits).
constexpr unsigned kTcs = 6, kTds = 10, kTcRams = 12, kRamEntries = 0x10000;
// The phase words of a RAM test, in order.
extern const uint64_t kRbistPhases[7];

class TcModel {
public:
    explicit TcModel(std::map<uint32_t, uint64_t>& csrs) : csrs_(csrs) {}

    // A CSR write or read the TCs or TDs handle; false leaves it to plain
    // storage.
    bool write(uint32_t a, uint64_t v);
    bool read(uint32_t a, uint64_t& v);

    // The contents of a TC RAM entry (word 0-2: ports 0x408, 0x410, 0x418):
    // written values, else a pattern that names TC, RAM, word and entry.
    uint64_t ramWord(unsigned tc, unsigned ram, unsigned entry, unsigned word) const;
    static uint64_t ramPattern(unsigned tc, unsigned ram, unsigned entry, unsigned word);
    uint64_t ramcControl(unsigned tc) const { return tc < kTcs ? ramc_[tc].ctrl : 0; }

    // Makes RAM `ramId` of TC internal unit `unit` (tc) or of a TD fail at
    // an address and bit; clearFaults() drops them all.
    void failRam(bool tc, unsigned n, unsigned unit, unsigned ramId, unsigned address, unsigned bit);
    void clearFaults() { faults_.clear(); }
    // Settings and phase words the RBIST engine of TC or TD n received.
    const std::vector<uint64_t>& rbistLog(bool tc, unsigned n) const;
    // Adds `packets` traffic to RNI n's interface counters, and to queue q's
    // when q >= 0.
    void traffic(unsigned rni, uint64_t packets, int queue);
    std::string describe() const;

private:
    struct Ramc {
        uint64_t ctrl = 0;
        std::array<uint64_t, 3> port{};
        enum State { Idle, Armed, ReadData, ReadAddress } state = Idle;
        int ram = -1;
        uint32_t address = 0;
        std::array<uint32_t, 3> next{};
    };
    struct Rbist {
        bool init = false, active = false, bad = false;
        unsigned phase = 0, ramId = 0, unitHot = 0, size = 0;
        std::array<uint64_t, 4> result{};
        std::vector<uint64_t> log;
    };
    struct Fault {
        bool tc;
        unsigned n, unit, ramId, address, bit;
    };

    void ramcWrite(unsigned tc, uint64_t v);
    void rbistSetting(bool tc, unsigned n, uint64_t v);
    void rbistPhase(bool tc, unsigned n, uint64_t v);
    unsigned resultSlot(const Rbist& r) const;
    void judge(bool tc, unsigned n);
    bool marked(uint32_t offset) const;

    std::map<uint32_t, uint64_t>& csrs_;
    std::array<Ramc, kTcs> ramc_{};
    std::map<uint32_t, std::array<uint64_t, 3>> ram_;   // (tc << 20 | ram << 16 | entry)
    std::array<Rbist, kTcs> tcRbist_{};
    std::array<Rbist, kTds> tdRbist_{};
    std::vector<Fault> faults_;
};

} // namespace sp::sim::icc
