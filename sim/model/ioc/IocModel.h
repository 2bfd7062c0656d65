#pragma once
// The I/O controller of each node's CPU as the service processor reaches
// it: an I2C device at 0x2A on bus 0 of the node's board controller, a
// register mailbox (command byte 0x80 | N, then 4 or 8 data bytes, most
// significant first).
//
// Mailbox registers:
//   0x00 reset and enable control (bit 25 PLL reset released, bit 31 PLL
//        post-reset released, bit 26 RESET_N, bit 28 PE cores out of reset)
//   0x02 PCS interrupt disable, 0x03 SerDes interrupt all-lanes select
//   0x18 ERAS, 0x19 ERAS mask, 0x1C SMU fatal, 0x1D parity check, 0x1E ERAS set
//   0x20 CSR address (byte enables in bits 63-56, address 39-0), 0x40 CSR data
//   0x50 PHY status: bit L set while lane L is not ready; a lane becomes
//        ready a few reads after RESET_N when its SerDes runs
//   0x51 lock status: bit 23 PLL locked, bit 20 DLL locked, a few reads
//        after the PLL reset (post-reset for the DLL) is released
//   0x52-0x54 PLL settings
//   0x56 SBus state (bit 0 id_sel), 0x57 SBus command (bit 56 start and
//        busy, 55-48 receiver, 47-40 register, 39-32 0x21 write, 0x22 read,
//        0x20 code 0; data 31-0), 0x58 SBus result (31-0 data, 36-32
//        completion: 4, 1 or 0, plus 8 unless id_sel and bit 35 were set)
//   0x60-0x6F SerDes interrupt request of lane L (bit 63, word in 31-0;
//        with 0x03 = 1 register 0x60 reaches all lanes)
//   0x70-0x77 interrupt status: lane 2k in bits 31-0, 2k+1 in 63-32; bit
//        16 busy for a few reads, then the answer in 15-0
//   0x78-0x7F SerDes core status: bit 5 of lane 2k (low) and 2k+1 (high)
//        once the lane's SerDes runs
// SerDes interrupts answered: 0x487A / 0x487B TX / RX CFS value, 0x887A /
// 0x887B set it to the word's bits 31-16, 0x489C retry number; any other
// answers its parameter (bits 31-16). A SerDes that is not running never
// answers.
// CSRs: a sparse space; BIST status 0x62008228 reads bits 47-44 busy for a
// few reads after a start word is written to 0x62008220, then bit 63 on a
// failing BIST.
// The PCIe SerDes ring is the interconnect model's (receivers 2L+1 the
// SerDes of lane L, 2L+2 its PCS, 0xFD the SBus master).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sp::sim {
class Chassis;
}

namespace sp::sim::ioc {

constexpr int kNodes = 16;
constexpr uint8_t kIocAddr = 0x15;   // 0x2A on the wire

struct IocFaults {
    bool pllNoLock = false, dllNoLock = false;
    bool sbusStuck = false;          // SBus commands never finish (0x58 bit 36 stays set)
    bool intStuck = false;           // SerDes interrupts never complete
    uint16_t noSts5 = 0;             // lanes whose core status lacks bit 5
    uint16_t unready = 0;            // lanes whose PHY never becomes ready
    bool bistFail = false;
    int bistBusy = 3;                // status reads a BIST stays busy (-1: for ever)
};

struct MailboxAccess {
    bool read;
    uint8_t reg;        // mailbox register (without 0x80)
    uint64_t value;
    unsigned bytes;
};

class IocUnit {
public:
    IocUnit(Chassis& c, int node);

    bool write(const uint8_t* d, size_t n);
    bool read(uint8_t command, uint8_t* out, size_t n);

    // Test and vchassis side.
    uint64_t reg(uint8_t r);
    void setReg(uint8_t r, uint64_t v);
    uint64_t csr(uint64_t address);
    void setCsr(uint64_t address, uint64_t v);
    // CSRs written, in order (address, value after the write).
    std::vector<std::pair<uint64_t, uint64_t>> csrWrites();
    std::vector<MailboxAccess> accesses();
    void clearLog();
    IocFaults& faults() { return faults_; }
    void setCfs(bool tx, unsigned lane, uint16_t v);
    uint16_t cfs(bool tx, unsigned lane);
    void setRetry(unsigned lane, uint16_t v);
    std::string describe();

private:
    uint64_t readLocked(uint8_t r);
    void writeLocked(uint8_t r, uint64_t v, unsigned bytes);
    void sbusCommand(uint64_t v);
    void serdesRequest(unsigned lane, uint32_t word);
    bool serdesRunning(unsigned lane);
    uint64_t csrAddress(uint64_t a) const { return a & 0xFFFFFFFFFFull; }

    std::mutex mutex_;
    Chassis& chassis_;
    int node_;
    IocFaults faults_;
    std::map<uint8_t, uint64_t> regs_;
    std::map<uint64_t, uint64_t> csrs_;
    unsigned pllReads_ = 0, dllReads_ = 0, phyReads_ = 0;
    int sbusBusy_ = 0;
    int bistLeft_ = 0;
    struct Lane {
        uint16_t tx = 0x350, rx = 0x360, retry = 1;
        int busy = 0;
        uint16_t answer = 0;
        bool pending = false;
    };
    std::array<Lane, 16> lanes_{};
    std::vector<MailboxAccess> log_;
    std::vector<std::pair<uint64_t, uint64_t>> csrLog_;
};

struct IocModel {
    std::array<std::shared_ptr<IocUnit>, kNodes> units;
};

std::shared_ptr<IocModel> install(Chassis& c);
// The I/O controller of a node; null without the model.
IocUnit* unit(Chassis& c, int node);

} // namespace sp::sim::ioc
