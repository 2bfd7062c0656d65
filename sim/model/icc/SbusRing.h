#pragma once
// An SBus ring of a node's CPU (the interconnect, PLL, PCIe and HBM rings):
// the SBus controller (receiver 0xFE), the SBus master with its
// micro-controller (SPICO, receiver 0xFD), the SerDes with a SPICO each
// (broadcast receiver 0xFF) and plain receivers (an HBM PHY).
//
// SBus master SPICO (0xFD): 0x05 halt; 0x01 control (0x80 reset, 0x200
// IMEM_CNTL_EN, 0x100 SPICO_ENABLE); 0x03 IMEM start address (bit 31
// restarts the burst); 0x14 IMEM burst data; 0x16 ECC; 0x0F SPICO_STATE
// (0x12 once running); 0x02 interrupt number and 0x07 trigger (bit 0),
// 0x08 interrupt status: bit 15 busy for a few reads, then bits 31-16 the
// result (2 CRC check: 1 when the image is intact; 0 revision; 1 build).
// SerDes: 0x07 (bit 0 reset, bit 1 SPICO enable); 0x00 IMEM override (bit
// 30); 0x0A IMEM burst data; 0x0B ECC; 0x08 interrupt enables; 0x09 bit 3
// core reset; 0x03 interrupt request (number in bits 31-16, parameter in
// 15-0) and 0x04 its result: bit 16 busy for a few reads, then bits 15-0
// (0x4027 O_CORE_STATUS: bit 5 once started; 0x3C CRC check: 0 when the
// image is intact; 0x00 revision; 0x3F build; any other number answers
// its parameter).
// A micro-controller answers interrupts only once started: before, its
// interrupt stays busy. Other registers keep what is written.
//
// The image a micro-controller verifies (32-bit words): word 0 0x5350434F,
// word 1 build id << 16 | revision id, word 2 the length in words, then
// filler, and last the CRC-32 (IEEE) of the words before it, each taken
// least significant byte first.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sp::sim::icc {

constexpr uint32_t kImageMagic = 0x5350434F;

uint32_t imageCrc(const uint32_t* words, size_t n);
std::vector<uint32_t> makeImage(size_t words, uint16_t build, uint16_t revision);
// Whether the words form an intact image; its ids when they do.
bool imageIntact(const std::vector<uint32_t>& words, uint16_t& build, uint16_t& revision);

struct Spico {
    std::vector<uint32_t> imem;
    bool loading = false;
    bool running = false;
    bool intact = false;
    uint16_t build = 0, revision = 0;
    bool pending = false;     // an interrupt was issued
    int busyLeft = 0;         // reads its status stays busy
    uint32_t result = 0;
    uint32_t number = 0;      // master: interrupt number (0x02)
    uint32_t current = 0;     // the interrupt issued last
    unsigned resets = 0;      // core resets (SerDes 0x09 bit 3)
};

// Faults of one micro-controller (by receiver; 0xFD the master).
struct SpicoFaults {
    bool noStart = false;      // never starts
    bool stuckBusy = false;    // its interrupts never complete
    int stuckNumber = -1;      // the interrupt of this number never completes
    int corruptWord = -1;      // the next download has this word changed
    int revision = -1, build = -1;   // reported instead of the image's
};

class SbusRing {
public:
    SbusRing(std::string name, std::vector<uint8_t> serdes);

    const std::string& name() const { return name_; }
    const std::vector<uint8_t>& serdes() const { return serdesList_; }
    void write(uint8_t rcv, uint8_t da, uint32_t value);
    uint32_t read(uint8_t rcv, uint8_t da);

    // Test and vchassis side.
    Spico& spico(uint8_t rcv);   // 0xFD or a SerDes
    SpicoFaults& faults(uint8_t rcv) { return faults_[rcv]; }
    void clearFaults() { faults_.clear(); }
    uint32_t reg(uint8_t rcv, uint8_t da) const;
    // Receivers first to last read a seeded value in every register never
    // written (seedValue), so a dump of their registers shows content; an
    // empty range (first > last) ends the seeding.
    void seed(uint8_t first, uint8_t last)
    {
        seedFirst_ = first;
        seedLast_ = last;
    }
    static uint32_t seedValue(uint8_t rcv, uint8_t da) { return 0x5EED0000u | static_cast<uint32_t>(rcv) << 8 | da; }
    // Marks every micro-controller of the ring running (a started ring).
    void markRunning();
    bool allRunning() const;
    int busyReads = 2;   // reads an interrupt stays busy
    // The firmware behind the master's micro-controller: its answer to an
    // interrupt word (register 2); false leaves the interrupt to the ring.
    std::function<bool(uint32_t word, uint32_t& result)> masterFirmware;
    // Logic behind receivers of the ring (the router's lanes): true when it took the access.
    std::function<bool(uint8_t rcv, uint8_t da, uint32_t value)> writeHook;
    std::function<bool(uint8_t rcv, uint8_t da, uint32_t& value)> readHook;
    std::string describe() const;

private:
    void writeMaster(uint8_t da, uint32_t v);
    void writeSerdes(uint8_t rcv, uint8_t da, uint32_t v);
    void start(uint8_t rcv, Spico& s);
    void interrupt(uint8_t rcv, Spico& s, uint32_t number, uint32_t param, bool master);
    uint32_t status(uint8_t rcv, Spico& s, bool master);

    std::string name_;
    std::vector<uint8_t> serdesList_;
    std::map<uint8_t, std::map<uint8_t, uint32_t>> regs_;
    uint8_t seedFirst_ = 1, seedLast_ = 0;   // no receiver seeded
    std::map<uint8_t, Spico> spicos_;
    std::map<uint8_t, SpicoFaults> faults_;
};

} // namespace sp::sim::icc
