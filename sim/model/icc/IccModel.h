#pragma once
// The interconnect controller of each node's CPU as the service processor
// reaches it: the RNI/RNR service port (I2C device 0: address 0x28 on bus 0
// of the node's board controller), the SerDes TWI slave (device 1: 0x88),
// the SBus request registers of the CPU's rings on the board controller's
// JTAG master (scan code 0x22), and the board controller's SBus scan-in
// (I/O command 0xC4) of an image from the firmware store.
//
// Service port (command byte, then 4 or 8 data bytes, most significant
// first; a 4-byte access of a 64-bit register reaches its low half):
//   0x80 + n  32-bit registers: 0x81 core-memory reset (bits 31, 28), 0x84
//             dump window (bit 31 opens register 0xFC), 0x85 SerDes
//             asynchronous reset, 0x88 ICC_RST_CTL (bit 31 free-run reset
//             released), 0x89 ICC_CLK_CTL (bit 23 free-run clock on), 0x8A
//             ICC_CLK_STATUS (bit 15 running: reset released and clock on),
//             0x8C History Control (bit 29 crossbar history freeze)
//   0x86      LOG_ONLINE (bits 31-26 the RNI's online bits), 0x88/0x89 also
//             carry the RNI's ND-GT reset (bits 30, 28) and clock (22, 20)
//   0xA0, 0xA9, 0xAA, 0xAC  RNI error registers (see raiseRniErrors)
//   0xAE, 0xAF capture freeze / release condition: an error kind (ERAS bit)
//             whose freeze bit is set holds its captured registers from its
//             first capture until a release write names it
//   0xFA      fatal-packet flag (bit 10, write 1 to clear)
//   0xFB      mailbox status: bit 15 after a failed CSR write (write 1 to
//             clear); bits 4-8 the RNI's error group summaries (reset by 1)
//   0xFC      dump window: successive words while 0x84 bit 31 is set
//   0xFD      mailbox data word: each read or write moves one CSR word
//   0xFE      second write word (the mask of a masked write)
//   0xFF      address word: bits 63-60 step (8-byte units; with bit 59, the
//             single-word bit, the address steps once only), 57 completion
//             check, 56 masked write, 54 unit scheme (1 TC windows), 53-44
//             unit mask (a write reaches the register in every unit of the
//             mask: TC 0x08xxxxxx, TD 0x09xxxxxx, 0x0600xxxx, 0x070000xx),
//             31-0 the CSR address (bits 30-31 and 0-2 clear).
// CSRs: SBUS_CNTRL 0x0A001000 runs a command on the interconnect ring
// (bits 55-48 0x21 write, 0x22 read; receiver 47-40, data address 39-32,
// data 31-0; a read with increment select 61-60 and step 59-56 runs on to
// the next address after each result is read); SBUS_STATUS 0x0A001008:
// bit 60 not finished for a few reads, then result code 58-56 (4 read, 1
// write), receiver, data address, data; bit 59 failure. Crossbar history
// 0x0A000210 (selector 0x20, 0x10, 0x00) and 0x0A000218 (16 entries each,
// read or written in turn); other crossbar and router monitor CSRs
// (0x0A000000-0x0A000FFF) read a pattern until written.
// SMMU n (0-5; one per TC, the I/O controller's too): debug control
// 0x2E002100 + n << 20 selects one of 25 memories; each read of the debug
// data register 0x2E002108 + n << 20 returns its next entry (smmuWord).
// TC_RC_FATAL3 (0x08000018 + t << 20) bits 52 and 56: MBG counter errors.
// TWI slave: command 0x01 {data address, receiver, data LSB first} writes;
// command 0x02 {data address, receiver} selects, then a 4-byte read.

#include "model/LevelLine.h"
#include "model/icc/SbusRing.h"
#include "model/icc/TcModel.h"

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

namespace sp::sim::icc {

constexpr int kNodes = 16;
constexpr uint8_t kPortAddr = 0x14;      // 7-bit (0x28 on the wire)
constexpr uint8_t kTwiAddr = 0x44;       // 0x88

enum Ring { Hbm0, Hbm1, Hbm2, Hbm3, Icc, Pcie, Pll, kRings };
// The ring a JTAG instruction of an SBus request register (0x180-0x186,
// 0x384, 0x385) selects; -1 for none.
int ringOfInstruction(unsigned instruction);
// The interconnect SerDes receivers.
extern const std::vector<uint8_t> kIccSerdes;

struct PortTransfer {
    bool read;
    uint8_t command;
    std::vector<uint8_t> data;
};

// Logic behind the service port that answers some CSRs and registers
// itself (the router); false leaves an access to the port. `v` holds the
// stored value on a register read.
struct PortLogic {
    virtual ~PortLogic() = default;
    virtual bool csrRead(uint32_t a, uint64_t& v) = 0;
    virtual bool csrWrite(uint32_t a, uint64_t v) = 0;
    virtual bool regRead(uint8_t cmd, uint64_t& v) = 0;
    virtual bool regWrite(uint8_t cmd, uint64_t v) = 0;
    // Bits of a register that the logic shows on reads and that a write
    // never stores (status it owns).
    virtual uint64_t readOnlyBits(uint8_t) const { return 0; }
    // A CSR write the mailbox reports as failed (status bit 15).
    virtual bool csrWriteFails(uint32_t) { return false; }
};

class IccPort {
public:
    IccPort();

    // Service port and TWI slave (the device side).
    bool write(const uint8_t* d, size_t n);
    bool read(uint8_t command, uint8_t* out, size_t n);
    bool twiWrite(const uint8_t* d, size_t n);
    bool twiRead(uint8_t* out, size_t n);
    // One SBus request register scan (126 bits, 16 bytes); returns what
    // the register held before.
    std::vector<uint8_t> requestScan(int ring, const uint8_t* image, bool in);

    // Test and vchassis side (every call takes the port's lock).
    uint64_t csr(uint64_t address);
    void setCsr(uint64_t address, uint64_t value);
    uint64_t reg(uint8_t command);
    void setReg(uint8_t command, uint64_t value);
    // Runs fn on a ring under the port's lock.
    template <class F>
    auto withRing(int ring, F fn)
    {
        std::lock_guard<std::mutex> lk(mutex_);
        return fn(rings_.at(static_cast<size_t>(ring)));
    }
    // Runs fn on the TC and TD model under the port's lock.
    template <class F>
    auto withTc(F fn)
    {
        std::lock_guard<std::mutex> lk(mutex_);
        return fn(tc_);
    }
    // Raises RNI error bits, as an ERASSET write does; with `capture` the
    // TCs capture their registers for each raised kind (captureValue),
    // unless the kind holds an earlier capture.
    void raiseRni(uint32_t bits, bool capture = false);
    // The RNI's pending bit (ERPAS bit 30), which drives the CPU's error
    // line; `fn` is called, with no lock of the port held, whenever it may
    // have changed.
    bool rniPending();
    void onRniPending(std::function<void()> fn);
    // What a capture of error bit `bit` leaves in captured register n.
    static uint64_t captureValue(unsigned bit, unsigned n, unsigned count);
    // The captured registers of error bit `bit` (CSR addresses).
    static std::vector<uint32_t> captureRegisters(unsigned bit);
    // Entry k of SMMU n's memory under `selector`; the memories and their
    // sizes.
    static uint64_t smmuWord(unsigned n, uint64_t selector, unsigned k);
    struct SmmuMemory {
        uint32_t selector;
        unsigned entries;
    };
    static const std::vector<SmmuMemory>& smmuMemories();
    bool freeRunClock();
    std::vector<PortTransfer> transfers();
    // TWI slave transfers since the last clearLog().
    uint64_t twiTransfers();
    void clearLog();
    // Injections: the next k transfers (after `after` more) are not
    // acknowledged; the next k
    // mailbox CSR writes fail; the next k SBus commands end with the
    // failure bit; SBus status polls stay busy for k reads (-1: for ever).
    void injectNak(int k, int after = 0);
    void injectCsrFail(int k);
    void injectSbusFail(int k);
    void setStatusBusy(int reads);
    std::string describe();
    // Attaches logic behind the port (called once, at chassis set-up).
    void attach(std::shared_ptr<PortLogic> logic) { logic_ = std::move(logic); }

private:
    std::shared_ptr<PortLogic> logic_;
    // RNI error registers: ERPAS 0xA0 (bit 30 pending, write 1 to clear),
    // ERAS 0xA9 (write 1 to clear), ERASM 0xAA (a 1 bit lets its error
    // through: the on-line opens it), ERASSET 0xAC (raises ERAS bits, their
    // group summaries in 0xFB and, let through, the pending bit).
    static constexpr uint8_t kErpas = 0xA0, kEras = 0xA9, kErasMask = 0xAA, kErasSet = 0xAC, kMbStatus = 0xFB;
    static constexpr uint32_t kGroupSummaries = 0x1F0;
    void raiseRniErrors(uint32_t bits);
    bool writeLocked(const uint8_t* d, size_t n);
    void signalRni();
    LevelLine rniLine_;
    void captureRni(uint32_t bits);
    void csrWrite(uint32_t a, uint64_t v);
    uint64_t csrRead(uint32_t a);
    void sbusCommand(uint64_t word);
    void advance();
    bool refused();
    void log(bool rd, uint8_t cmd, const uint8_t* d, size_t n);
    uint64_t regLocked(uint8_t cmd) const;

    std::mutex mutex_;
    std::map<uint8_t, uint64_t> regs_;
    std::map<uint32_t, uint64_t> csrs_;
    TcModel tc_{csrs_};
    uint64_t addressWord_ = 0, second_ = 0;
    uint32_t address_ = 0;
    bool stepped_ = false;
    // SBus controller
    uint64_t sbusStatus_ = 0;
    int sbusBusyLeft_ = 0;
    int statusBusy_ = 1;    // reads each command stays unfinished (-1: for ever)
    uint64_t sbusIncrement_ = 0;   // the running read's increment fields
    int sbusFail_ = 0;
    int csrFail_ = 0;
    int nak_ = 0, nakAfter_ = 0;
    // crossbar history
    std::array<std::array<uint64_t, 16>, 3> history_{};
    unsigned historySel_ = 0, historyAt_ = 0;
    unsigned dumpAt_ = 0;
    // RNI captures: kinds holding their capture; captures made.
    uint32_t held_ = 0;
    unsigned captures_ = 0;
    // SMMU debug read-out: selector and next entry per SMMU.
    std::array<uint64_t, 16> smmuSel_{};
    std::array<unsigned, 16> smmuAt_{};
    // TWI
    uint8_t twiRcv_ = 0, twiDa_ = 0;
    uint64_t twiCount_ = 0;
    std::array<std::array<uint8_t, 16>, kRings> requests_{};
    std::vector<SbusRing> rings_;
    std::vector<PortTransfer> transfers_;
};

struct IccModel {
    std::array<std::shared_ptr<IccPort>, kNodes> ports;
};

std::shared_ptr<IccModel> install(Chassis& c);
// The interconnect controller of a node; null without the model.
IccPort* port(Chassis& c, int node);

// The board controller's firmware store (the chassis controller's JTAG
// SBus buffer): its directory entry offsets (bytes) and targets.
struct StoreEntry {
    const char* name;
    unsigned offset;      // directory byte offset (revision 0x41xx CPUs; +0x30 for the others)
    unsigned words;
    uint16_t build, revision;
};
const std::vector<StoreEntry>& storeEntries();
// Fills the store: the 48-word directory at word 0 and the images after it.
void fillFirmwareStore(Chassis& c);

} // namespace sp::sim::icc
