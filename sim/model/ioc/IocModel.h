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
// ERAS (0x18) follows the PBG error status registers: FE while the fatal
// status (0x62008000) or the SMU fatal indication (0x1C bit 31, set by
// writing 0x80000000 to 0x1E, cleared by writing it to 0x1C) is set; UE,
// IOMAJOR, PCIUE from uncorrectable status 0x62008020 bits 0xFCF, 0x30,
// 0x1000; CE, SPDCHG, EQREQ, PCICE from correctable status 0x62008040
// bits 0xCFF, 0x200, 0x100, 0x1000. The set registers (0x62008018, 38,
// 58) raise status bits, the status registers are write-one-to-clear.
// SERDES_STATUS_REG (0x680060C8) bits 47-32 show the lanes whose SerDes
// register 0x0C holds a single-bit error (the register reads 1; writing
// bit 30 clears it); SBus master status 0x68006000 bit 63 the master's (writing
// 1 to its register 0x16 clears it).
// Histories: each read of window 0x63000080, 0x63000180, 0x63000280 or
// 0x63000288 returns the history's next entry (high word h << 24 | n, low
// word n), then its last entry (high word 0x3FFFFFFF); writing a window's
// address to 0x20 starts the history over. An endless history never
// gives its last entry.
// Root port (CSR 0x30000080, lower half): link control (bits 15-0, bit 5
// retrain) and status (speed 19-16, width 25-20, bandwidth status 31-30
// write-one-to-clear). A retrain brings the link to its trained width and
// speed (x16, 8 GT/s) and sets bit 30, unless retraining is made to fail.
// The root port of an I/O node (2, 4, 10: the PCIe switch behind it) shows
// its configuration header in window 0x30000000: IDs at offset 0 (vendor
// 0x5350 in bits 15-0, device 0x3010 in 31-16), class code 0x060400 (a
// PCI-to-PCI bridge) and revision 1 at offset 8; other nodes' windows read 0.
// Correctable error status 0x30000110 (lower half, write-one-to-clear) and
// mask (upper half).
// Alarm: while the ERAS word (0x18) has a bit that the ERAS mask (0x19)
// enables, the node controller's ASG bit 27 (sbc::kIocAsgBit) is set; with
// its ASGM bit open the controller raises its alarm-status factor 0x200 as
// for its own errors. The mask is closed at reset (the initialisation's
// "IMR Open" writes 0xFF000000).
// SMMU read-out: select 0x2EF02100, each read of 0x2EF02108 the selected
// memory's next entry (the interconnect model's SMMU memories, SMMU 15).
// CSRs: a sparse space of 8-byte registers (a 4-byte access reaches the
// half its byte enables select); BIST status 0x62008228 reads bits 47-44 busy for a
// few reads after a start word is written to 0x62008220, then bit 63 on a
// failing BIST.
// The PCIe SerDes ring is the interconnect model's (receivers 2L+1 the
// SerDes of lane L, 2L+2 its PCS, 0xFD the SBus master).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sp::sim {
class Chassis;
}

namespace sp::sim::ioc {

constexpr uint32_t kRootPortIds = 0x30000000, kRootPortClass = 0x30000008;
constexpr uint64_t kRootPortId = 0x30105350, kRootPortClassWord = 0x06040001;

} // namespace sp::sim::ioc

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
    std::array<int, 4> history{{3, 3, 3, 3}};   // entries before the last one (-1: never ends)
    bool retrainFails = false;       // a retrain leaves the link as it is
    unsigned trainWidth = 16, trainSpeed = 3;   // the link a retrain gives
};

// PBG error severities, as vchassis names them.
enum class Severity { Fatal, Uncorrectable, Correctable };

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
    // Raises PBG error status bits of a severity (as its set register does).
    void raise(Severity s, uint64_t bits);
    // Single-bit errors of SerDes lanes (mask) and of the SBus master.
    void setSerdesErrors(uint16_t lanes, bool master);
    // The root port's link width and speed, as it stands now.
    void setLink(unsigned width, unsigned speed);
    std::string describe();
    // Whether the controller holds an alarm (ERAS AND its mask); the hook
    // is told each change (outside the unit's lock).
    bool alarm();
    void onAlarmChange(std::function<void(bool)> hook) { alarmHook_ = std::move(hook); }

private:
    void tellAlarm();
    uint64_t readLocked(uint8_t r);
    void writeLocked(uint8_t r, uint64_t v, unsigned bytes);
    void sbusCommand(uint64_t v);
    void serdesRequest(unsigned lane, uint32_t word);
    bool serdesRunning(unsigned lane);
    uint64_t csrAddress(uint64_t a) const { return a & 0xFFFFFFFFF8ull; }
    void csrWriteLocked(uint64_t addr, unsigned enables, uint64_t v);
    uint64_t csrReadLocked(uint64_t addr);
    uint32_t erasLocked();
    // The single-bit errors behind SerDes register 0x0C and the SBus
    // master's register 0x16, around the ring's own answer.
    void sbusErrors(uint8_t rcv, uint8_t da, uint8_t op, uint32_t data, uint32_t& result);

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
    uint16_t sbeLanes_ = 0;
    bool sbeMaster_ = false;
    std::array<unsigned, 4> historyAt_{};
    uint64_t smmuSelect_ = 0;
    unsigned smmuAt_ = 0;
    std::vector<MailboxAccess> log_;
    std::vector<std::pair<uint64_t, uint64_t>> csrLog_;
    std::function<void(bool)> alarmHook_;
    bool alarmTold_ = false;
};

struct IocModel {
    std::array<std::shared_ptr<IocUnit>, kNodes> units;
};

std::shared_ptr<IocModel> install(Chassis& c);
// The I/O controller of a node; null without the model.
IocUnit* unit(Chassis& c, int node);

} // namespace sp::sim::ioc
