#pragma once
// The power side of the chassis board (BoB) as the service processor sees
// it: the PSU controller on service-processor I2C bus 8 (address 0x44), the
// 18 power supply slots it watches and switches, the PMBus power supplies
// of slots 0 to 2 (buses 2, 3 and 4, address 0x3C) with their FRU ROMs
// (address 0x38 on the same buses), and the presence registers of the
// board controllers.
//
// PSU controller (SMBus block transfers with PEC: a write sends offset,
// byte count, data, PEC; a read sends the offset and receives a byte count,
// the data and a PEC; a bad PEC or count is not acknowledged):
//   three BOB groups at 0x00, 0x20, 0x40 and the common group at 0x80.
//   Group registers: +0x00..0x03 PresentInt, ACOKInt, PWOKInt, PSONInt
//   (latched changes of the status bits of the group's slots, write 1 to
//   clear), +0x04..0x07 their masks, +0x08 CheckEnabe, +0x0C FRUStatus (4),
//   +0x10 PSONCntl (4; group 0's drives the supplies, byte k = group k),
//   +0x14 PSONAndCntl (a supply runs only while its bit is set here too;
//   0x77 after reset), +0x16 PWOKCompareEnable, +0x17 (1) and +0x18 (2)
//   the group's error capture.
//   Common: 0x80 PresentSts, 0x84 ACOKSts, 0x88 PWOKSts, 0x8C PSONSts (4
//   bytes each, byte k = group k, read only), 0xA0 PWOKCompare (bits 4-0
//   the number of failing supplies tolerated, bit 5 "fired": latched when
//   more supplies than that have PS-ON but no power-good after their
//   power-good delay; write 1 to bit 5 or switch every supply off to clear
//   it), 0xA1 PWOKFilter (2), 0xA2, 0xA4, 0xB0 (1 each) and 0xB2 (2) the
//   common error capture, 0xF0 Version (2), 0xFF BobId.
//   Capture registers hold what the controller caught (set from the model
//   side, `setCapture`) until written with 1s: a write clears the bits set
//   in it. Multi-byte registers are most significant byte first.
//   Slot s sits in group (s / 3) % 3 at bit s % 3 + 4 * (s / 9).
// Events of the slots for the chassis controller's PSU group (code, slot),
// made by the evaluation as the slots change: 1 inserted, 2 removed, 3 AC
// lost while the supply is off, 8 AC lost while it runs, 5 power-good lost
// while PS-ON, AC and presence hold, 9 PS-ON on, 10 PS-ON off (none for the
// state the first evaluation finds).
// Power-good follows PS-ON after kPwokDelayMs on the system clock (scaled
// time in the simulator); faults per slot: pulled (not present: its
// devices do not answer), AC lost, power-good failing (never comes) or
// stuck (stays high whatever PS-ON says).
// PMBus supplies (slots 0-2): READ_TEMPERATURE_1/_2 (0x8D/0x8E) and
// READ_FAN_SPEED_1 (0x90) in LINEAR11 move slowly around their levels (warmer
// and faster while the supply runs; the fan turns at about 3000 rpm on the
// stand-by output while it is off); `psu <slot> temp <1|2>` and `psu <slot>
// fan stop|<rpm>` make a hot supply or a stopped or slow fan.

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sp::sim {

class Chassis;

namespace bob {

constexpr int kSlots = 18;
constexpr unsigned kPsucBus = 8;
constexpr uint8_t kPsucAddr = 0x44;
constexpr uint8_t kPsuAddr = 0x3C;
constexpr uint8_t kPsuFruAddr = 0x38;
constexpr unsigned kPsuBus0 = 2;      // slots 0, 1, 2 on buses 2, 3, 4
constexpr int kPmbusSlots = 3;
constexpr uint64_t kPwokDelayMs = 100;

enum class PwokFault { None, Fail, Stuck };

struct SlotView {
    bool present;
    bool acOk;
    bool pson;    // PS-ON driven (control AND and-control, present)
    bool pwok;
    PwokFault fault;
    std::optional<int> temperature[2];   // TEMPERATURE_1/_2 set from the model side
    std::optional<int> fanRpm;   // FAN_SPEED_1 set from the model side (0: stopped)
};

uint8_t smbusPec(const uint8_t* data, size_t n, uint8_t crc = 0);
int slotGroup(int slot);
int slotBit(int slot);

class BobPower {
public:
    BobPower();
    // Register access as the controller's I2C side does it.
    uint8_t readReg(uint8_t off);
    void writeReg(uint8_t off, uint8_t value);

    SlotView slot(int s);
    void setPresent(int s, bool present);
    void setAcOk(int s, bool ok);
    void setFault(int s, PwokFault f);
    // A PMBus supply's READ_TEMPERATURE_1 (sensor 0) or _2 (1) at
    // `degrees`, nullopt: its own again; its fan (READ_FAN_SPEED_1) at
    // `rpm` (0 stopped), nullopt: its own again.
    void setTemperature(int s, int sensor, std::optional<int> degrees);
    void setFanSpeed(int s, std::optional<int> rpm);
    // A capture register as the controller's logic fills it (the offset
    // of its first byte; false for an offset that is none).
    bool setCapture(uint8_t off, uint16_t value);
    // Width in bytes of the capture register at `off`, 0 for none.
    static unsigned captureWidth(uint8_t off);
    // Status register (0x80, 0x84, 0x88 or 0x8C) as a 32-bit value.
    uint32_t status(uint8_t off);
    std::string describe();
    // The slot events made since the last call, oldest first.
    std::vector<std::pair<int, int>> takeEvents();
    // Called (outside the model's lock) after a change that made events.
    void onEvents(std::function<void()> fn);

private:
    void notify();
    void evaluateLocked(uint64_t now);
    bool psonDriven(int s) const;
    std::mutex mutex_;
    std::array<uint8_t, 256> regs_{};
    struct Slot {
        bool present = true;
        bool acOk = true;
        PwokFault fault = PwokFault::None;
        std::optional<int> temperature[2];
        std::optional<int> fanRpm;
        bool pson = false;
        uint64_t psonSince = 0;
        bool pwok = false;
    };
    std::array<Slot, kSlots> slots_{};
    uint32_t last_[4] = {0, 0, 0, 0};   // present, acok, pwok, pson as evaluated last
    bool primed_ = false;
    std::vector<std::pair<int, int>> events_;
    std::function<void()> onEvents_;
};

// Installs the BoB devices on a chassis (done by the extension registrar
// for every chassis) and finds them again.
std::shared_ptr<BobPower> install(Chassis& c);
BobPower* of(Chassis& c);

} // namespace bob
} // namespace sp::sim
