#pragma once
// The CPU's JTAG debug port as the board controller's JTAG master reaches
// it (scan code 0x42, the 4-bit instruction bit-reversed in bits 7-4 of
// the instruction field): ABORT, DPACC, APACC (35-bit scans in), IDCODE
// (32 bits out) and BYPASS (1 bit out). A 35-bit scan's response (the
// acknowledge of this request and the data of the previous one) is left
// at offset 0x130020 of the node controller, 5 bytes in scan order.
// Access port 0 is a memory access port (CSW, TAR with increment, the
// upper address word, DRW) over a sparse simulated memory. CTRL/STAT
// answers power-up requests with their acknowledges and keeps the sticky
// bits (written 1 to clear).

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace sp::sim {
class Chassis;
class BoardController;
}

namespace sp::sim::cpu {

constexpr uint32_t kIdcode = 0x4BA06477;
constexpr uint32_t kResponseOffset = 0x130020;

class DebugPort {
public:
    // A 35-bit request (scan bit 0 first); returns the 35-bit response.
    std::vector<uint8_t> scan(uint8_t instruction, const uint8_t* bits, size_t bytes);
    std::vector<uint8_t> scanOut(uint8_t instruction, size_t bytes) const;

    uint32_t memory(uint64_t addr) const;
    void setMemory(uint64_t addr, uint32_t v);
    // The next n DPACC/APACC scans answer WAIT (not carried out).
    void injectWait(int n) { wait_ = n; }
    void injectFault(int n) { fault_ = n; }
    // After `after` more DRW accesses, CTRL/STAT gets these sticky bits.
    void injectSticky(uint32_t bits, int after)
    {
        stickyBits_ = bits;
        stickyAfter_ = after;
    }
    int scans() const { return scans_; }

private:
    uint32_t execute(bool ap, unsigned a32, bool read, uint32_t data);
    uint32_t select_ = 0, ctrl_ = 0, csw_ = 0, tar_ = 0, tarHigh_ = 0;
    uint32_t previous_ = 0;
    std::map<uint64_t, uint32_t> memory_;
    int wait_ = 0, fault_ = 0, scans_ = 0;
    uint32_t stickyBits_ = 0;
    int stickyAfter_ = -1;
};

// The debug port of each node's CPU (installed with the CPU model).
void installDebugPorts(Chassis& c, std::vector<std::shared_ptr<DebugPort>>& ports);

} // namespace sp::sim::cpu
