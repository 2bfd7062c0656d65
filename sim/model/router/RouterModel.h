#pragma once
// The network router inside each node's interconnect controller: ten ports
// of two lanes, reached through the controller's service port (CSRs and
// registers) and its interconnect SBus ring. Router n is node n's.
//
// Port p's transfer-layer (TD) registers lie at CSR 0x09000000 | p << 20:
//   0x008 lane reversal register: bit 1 while the port's lanes are
//         crossed, the other bits as written
//   0x010 status: bits 5-4 link trained, bits 27-16 link phase (0x0F0 up,
//         0x003 training, 0x004 taken down), bit 1 beacon, bit 3 beacon
//         OK, bit 2 beacon NG, bits 15-8 own port id, bits 42-32 far end
//         (router << 4 | port)
//   0x018 link control: a value with no bit outside 0x11 takes the link
//         down until the link registers are written again
//   0x020 port identifier: bits 22-0 of the identifier written (at start
//         the far end, router << 4 | port) show in bits 58-36, with bit l
//         set while lane l carries data and bit 2 on a crossed port
//   0x1008/0x1010 loopback pair: a loopback type (bits 19-21 of the high
//         half) written to 0x1010 brings the port up on its own; 0 ends it
//   0x1088 history access setup (a write starts at row 0), 0x1090/0x1098/
//         0x10A0 the row's three words (the third read moves to the next
//         of the 1024 rows; row i carries i in each word)
//   0x080 frame-error counter control: 2 or 3 restarts and runs the
//         counters 0x210-0x228, 0 or 1 stops them (they run at start)
//   0x0C8 General-Purpose2: link events, bit 6 off, 7 up, 15 beacon (the
//         written value is kept: the reader clears them)
//   0x210/0x218 receive counters of lanes 0/1 (grow while the lane carries
//         data), 0x220/0x228 the second pair; 0x06000080 | p << 12 counts
//         while the port is up (all while the control lets them run); 0x338 bit 14 runs a hardware recovery that clears the
//         port's error rate a second later
//   0x4B0 bits 2-3, 6-7 receivers ready (not in MLD receive reset), bit
//         10 + l lane l sees electrical idle (an iCAL enable with signal
//         present clears it)
//   0x510 DLG status bits 0-2 while up; 0x748 monitor status (the events)
// FCS error counters at 0x06000000 | p << 12 | 0x1A0 (lane 0), 0x1A8 (lane 1)
// grow on a lane with an error rate or one that needs tuning.
// Service-port registers: 0x89 bits 0-9 receive clock of each cabled port,
// 0x87 MLD receive reset (0x2 << 28 | lanes asserts, 0x1 << 28 | lanes
// releases), ERAS 0xB0 + p (write 1 to clear), FRZSTS 0xD8 + p (bits set
// by FRZSET 0xE2 + p, cleared by FRZRLS 0xEC + p); the other registers
// (IMR 0xBA + p, XB-TD 0x86, 0xFA) keep what is written.
// SBus: MLD/PCS receivers 0x01-0x14 (register 0xFE: bits 0, 1, 7 lane up,
// bits 2-3 HI-BER while the lane needs tuning; 0x19 bit slip kept) and the
// SerDes interrupts (register 3, result in 4) of receivers 0x15-0x28:
// 0x2C 0x2303/0x2305 iCAL retry / consecutive counts (rising to 0x40 /
// 0x20 after an iCAL enable), 0x126 0x0B00 tune status (bits 0x33 busy for
// 30 ms after a recipe word or iCAL enable), 0x126 0x0A00 EID (0x000F with
// signal), 0x0A pCAL and DFE default set (10), others their parameter. A
// lane that needs tuning heals when a tune (0x0A 1, 2 or 6) completes.
// Alarm status: while any ERPAS (0xA0) pending bit of router n is set, the
// alarm-status factor bit 8 (0x100) of node controller n in 0x40100 is set
// (set when the first pending bit rises, cleared when the last one is
// reset), so a port error interrupts the service processor as the node's
// interconnect error.

#include "model/icc/IccModel.h"
#include "model/router/RouterErr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sp::sim {
class Chassis;
}

namespace sp::sim::router {

constexpr int kPorts = 10, kLanes = 20;

enum class LinkState { Down, Training, Up, Beacon };

struct Lane {
    bool dead = false;            // no data, no signal
    bool noSignal = false;        // EID shows no signal
    bool needsTuning = false;     // HI-BER and FCS errors until tuned
    bool tuneNeverCompletes = false;
    bool stuckInterrupt = false;  // its SerDes interrupts stay busy
    double errorsPerSecond = 0;   // FCS error rate
    double rcv = 0, fcs = 0;      // counters
    bool icalRan = false;         // an iCAL enable was seen (before: counts at their ends)
    uint64_t icalAtMs = 0;        // last iCAL enable
    uint64_t tuneBusyUntilMs = 0;
    bool tunePending = false;
    bool idle = false;            // electrical idle seen
    uint32_t busyLeft = 0;        // interrupt status reads still busy
    uint32_t result = 0;          // answer of the last interrupt
    bool claimed = false;         // the last interrupt is the router's
    uint32_t bitSlip = 0;
    uint32_t tunes = 0;           // completed tunes
};

struct Port {
    LinkState state = LinkState::Down;   // cold at AC-on
    bool beaconOk = false, beaconNg = false;
    bool reversed = false;
    bool cabled = true;
    int farRouter = 0, farPort = 0;
    uint64_t events = 0;          // General-Purpose2 event bits
    uint64_t recoveryAtMs = 0;    // pending hardware recovery (0: none)
    uint32_t recoveries = 0;
    uint32_t eras = 0, frozen = 0;
    bool takenDown = false;       // link control wrote the take-down value
    uint64_t reversalReg = 0;     // 0x008 as written
    uint64_t identifier = 0;      // 0x020 as written
    bool countersRun = true;      // 0x080
    double pairB[2] = {};         // 0x220/0x228
    double counterC = 0;          // 0x46000080
    bool loopback = false;        // the loopback pair put the port into loopback
    uint32_t historyRow = 0;      // next row of the history access (0x1090)
};

struct SerdesCommand {
    int lane;
    uint32_t word;
};

class Router : public icc::PortLogic {
public:
    explicit Router(int number);

    bool csrRead(uint32_t a, uint64_t& v) override;
    bool csrWrite(uint32_t a, uint64_t v) override;
    bool regRead(uint8_t cmd, uint64_t& v) override;
    bool regWrite(uint8_t cmd, uint64_t v) override;
    // Register 0x89 bits 0-9: the cabled ports with a live lane.
    uint64_t readOnlyBits(uint8_t cmd) const override { return cmd == 0x89 ? (1u << kPorts) - 1 : 0; }
    bool csrWriteFails(uint32_t a) override;
    bool sbusWrite(uint8_t rcv, uint8_t da, uint32_t v);
    bool sbusRead(uint8_t rcv, uint8_t da, uint32_t& v);

    // Test and vchassis side (each takes the router's lock).
    template <class F>
    auto with(F fn)
    {
        std::lock_guard<std::mutex> lk(mutex_);
        advance();
        return fn(ports_, lanes_);
    }
    // A link event: "off", "up", "beacon-ok", "beacon-ng", "beacon-clear".
    bool event(int port, const std::string& what);
    std::vector<SerdesCommand> commands();
    void clearCommands();
    std::string describe();
    int number() const { return number_; }
    // The error side (RouterErr.cpp): raises port p's error of a cause in
    // group g; "router <n> error|recov|serdes ..." commands.
    void raiseError(int p, unsigned g, Cause c);
    bool errorCommand(const std::vector<std::string>& a, std::string& out);
    // Power side (RouterPower.cpp): faults and state.
    // A PLL (dll false) or DLL that never locks.
    void neverLocks(bool dll, bool on);
    // Register `cmd` reads `value` in the bits of `mask` (0: no fault).
    void stuckBits(uint8_t cmd, uint32_t mask, uint32_t value);
    // CSR writes to `address` fail (count < 0: always; 0 clears).
    void failCsrWrites(uint32_t address, int count);
    std::string describePower();
    // Whether an ERPAS pending bit is set; the hook is told each change of
    // that (called without the router's lock held).
    bool pending();
    void onPendingChange(std::function<void(bool)> hook) { pendingHook_ = std::move(hook); }

private:
    // Tells the hook when the pending state changed since it was last told.
    void notifyPending();
    bool portCsrWrite(uint32_t a, uint64_t v);
    bool portRegRead(uint8_t cmd, uint64_t& v);
    bool portRegWrite(uint8_t cmd, uint64_t v);
    // Power side: register tracking and the ports' bring-up (lock held).
    void powerWrite(uint8_t cmd, uint64_t value);
    void powerRead(uint8_t cmd, uint64_t& v);
    void powerCsrWrite(uint32_t a);
    void advancePower(uint64_t now);
    // Link control's take-down of port p (lock held).
    void takeDown(int p);
    bool portRunning(int p) const;
    void advance();
    uint64_t status010(int p) const;
    uint64_t status020(int p) const;
    bool carries(int lane) const;
    // The SerDes lane behind receive-side lane i (crossed on a reversed port).
    int serdesOf(int i) const;
    uint32_t interrupt(int lane, uint32_t word);
    // Error side and recovery hooks (locked): true when they answer.
    bool errCsrRead(uint32_t a, uint64_t& v);
    bool errCsrWrite(uint32_t a, uint64_t v);
    bool errRegRead(uint8_t cmd, uint64_t& v);
    bool errRegWrite(uint8_t cmd, uint64_t v);
    bool errInterrupt(int lane, uint32_t word, uint32_t& answer);
    void raiseLocked(int p, uint32_t regBits);
    RouterErrors err_;
    std::function<void(bool)> pendingHook_;
    bool pendingTold_ = false;

    const int number_;
    std::mutex mutex_;
    std::array<Port, kPorts> ports_{};
    std::array<Lane, kLanes> lanes_{};
    uint32_t rxReset_ = 0;   // lanes held in MLD receive reset
    uint64_t lastMs_ = 0;
    std::vector<SerdesCommand> log_;
    struct Power {
        // AC-on: PLL and DLL in reset, nothing set up, RT-FR clock and reset
        // and every port clock off, no link registers written.
        bool pllReleased = false, dllReleased = false;
        int pllReads = 0, dllReads = 0;                // reads of 0x83 since the release
        int setupWords = 0;                            // 0xFC writes since 0x84
        std::array<uint64_t, 6> setup{};               // the setup words, read back from 0xFC after 0x84
        int setupReads = 0;
        bool pllNeverLocks = false, dllNeverLocks = false;
        uint32_t rtReset = 0, rtClock = 0;   // last written 0x88, 0x89
        uint32_t portClock = 0;              // 0x89 bits 0-9
        uint32_t programmed = 0;             // link registers written
        uint32_t armed = 0;                                      // ports that train
        std::array<uint64_t, kPorts> trainAtMs{};
        std::array<std::pair<uint32_t, uint32_t>, 256> stuck{};  // mask, value per command
        std::vector<std::pair<uint32_t, int>> csrFails;          // address, count left
    } power_;
};

// Router n (node n's); null without the model.
Router* router(Chassis& c, int n);

} // namespace sp::sim::router
