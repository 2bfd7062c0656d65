/*
 * Simulates the power side of the board: one BobPower holds the slot states and the register bytes
 * of the PSU controller, and the bus devices and the `psu` console command all work on that same
 * object. Time is handled without a timer: register reads, slot queries and changes first run
 * evaluateLocked, which brings PS-ON and power-good up to the current clock, then queues events
 * and latches differences against the previous result. Methods that change slot state evaluate
 * both before and after the change, and call notify once the lock is released. The device classes
 * translate bus transfers, with their check bytes and injected faults, into readReg, writeReg and
 * slot calls. install builds the object and attaches the devices; of finds it again for the
 * console.
 */
#include "model/bob/BobModel.h"

#include "model/Chassis.h"
#include "model/Extension.h"
#include "model/I2c.h"
#include "model/devices/Devices.h"
#include "platform/Clock.h"
#include "pmbus/Pmbus.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

namespace sp::sim::bob {

// Bitwise CRC-8 with polynomial 0x07, most significant bit first. The crc argument is the running
// value, so a message can be checked in pieces: the devices feed the address byte first and pass
// the result in as the start for the rest. The single byte 0x88 gives 0xB1.
uint8_t smbusPec(const uint8_t* data, size_t n, uint8_t crc)
{
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) {
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
        }
    }
    return crc;
}

// Slots go to groups in runs of three and start over after nine: 0-2 and 9-11 are group 0, 3-5 and
// 12-14 group 1, 6-8 and 15-17 group 2.
int slotGroup(int slot)
{
    return (slot / 3) % 3;
}

// The first nine slots use bits 0-2 of their group's byte, the second nine bits 4-6; bits 3 and 7
// stay unused. Slot 13 is group 1, bit 1 + 4 = 5, so it sits at bit 8 + 5 = 13 of a status word.
int slotBit(int slot)
{
    return slot % 3 + 4 * (slot / 9);
}

namespace {

constexpr uint8_t kPsonCntl = 0x10;
constexpr uint8_t kPsonAndCntl = 0x14;
constexpr uint8_t kCompare = 0xA0;

bool isStatus(uint8_t off)
{
    return off >= 0x80 && off < 0x90;
}

// Masking with 0x1F folds the three groups onto one layout, so 0x00-0x03, 0x20-0x23 and 0x40-0x43
// match.
bool isLatch(uint8_t off)
{
    return off < 0x60 && (off & 0x1F) < 4;
}

// Any byte of a capture register (write 1 to clear).
bool isCapture(uint8_t off)
{
    // The second test catches the low byte of a two-byte capture: 0x19 has width 0 itself, but
    // 0x18 just before it has width 2.
    return BobPower::captureWidth(off) != 0 || (off > 0 && BobPower::captureWidth(static_cast<uint8_t>(off - 1)) == 2);
}

} // namespace

BobPower::BobPower()
{
    for (int g = 0; g < 3; ++g) {
        // 0x77 sets exactly the bits slotBit can return. The PSONCntl bytes stay 0, so no supply
        // has PS-ON until a register write sets its bit.
        regs_[static_cast<size_t>(0x20 * g + kPsonAndCntl)] = 0x77;
    }
    regs_[0xA1] = 0x0A;   // power-good filter, 10 ms
    regs_[0xF0] = 0x03;   // version 1.3
    regs_[0xF1] = 0x01;
    regs_[0xFF] = 0x00;
}

// Reads regs_ and slots_ without locking, so the caller must hold mutex_. The control bytes of all
// groups lie side by side at 0x10-0x12, while each AND byte lies in its own group at 0x14, 0x34 or
// 0x54. An absent supply never counts as driven, whatever the registers say.
bool BobPower::psonDriven(int s) const
{
    const int k = slotGroup(s);
    const int j = slotBit(s);
    const bool ctl = regs_[static_cast<size_t>(kPsonCntl + k)] & (1u << j);
    const bool andCtl = regs_[static_cast<size_t>(0x20 * k + kPsonAndCntl)] & (1u << j);
    return ctl && andCtl && slots_[static_cast<size_t>(s)].present;
}

// Recomputes all slots for the time `now` and compares the result with last_; the caller must hold
// mutex_. The order matters: events and latches both need the old last_, so it is overwritten at
// the end of the latch loop. Running it twice with the same time and inputs adds no further event
// or latch bit.
void BobPower::evaluateLocked(uint64_t now)
{
    uint32_t cur[4] = {0, 0, 0, 0};
    int failing = 0;
    bool anyOn = false;
    for (int s = 0; s < kSlots; ++s) {
        Slot& sl = slots_[static_cast<size_t>(s)];
        const bool on = psonDriven(s);
        // The start time is taken on the rising edge alone; taking it on each evaluation would
        // restart the delay with every register read and power-good would never come.
        if (on && !sl.pson) {
            sl.psonSince = now;
        }
        sl.pson = on;
        anyOn = anyOn || on;
        // With PS-ON seen at 1000 ms, an evaluation at 1099 still finds the supply not due and one
        // at 1100 finds it due.
        const bool due = on && now - sl.psonSince >= kPwokDelayMs;
        // Absence is tested before the stuck fault, so a pulled supply drops power-good even when
        // it is set to stuck. A stuck one shows power-good without PS-ON and without AC.
        if (!sl.present) {
            sl.pwok = false;
        } else if (sl.fault == PwokFault::Stuck) {
            sl.pwok = true;
        } else {
            sl.pwok = due && sl.acOk && sl.fault == PwokFault::None;
        }
        // Lost AC counts as failing here too, as it keeps power-good away. Stuck supplies never
        // count, and absent ones are not due because psonDriven is false for them.
        if (due && !sl.pwok) {
            ++failing;
        }
        const uint32_t bit = 1u << (8 * slotGroup(s) + slotBit(s));
        if (sl.present) {
            cur[0] |= bit;
        }
        if (sl.present && sl.acOk) {
            cur[1] |= bit;
        }
        if (sl.pwok) {
            cur[2] |= bit;
        }
        if (sl.pson) {
            cur[3] |= bit;
        }
    }
    // Slot events of the PSU group.
    if (primed_) {
        // Skipped on the first evaluation: last_ starts at zero, so each supply present from the
        // start would otherwise be reported as just inserted.
        for (int s = 0; s < kSlots; ++s) {
            const uint32_t bit = 1u << (8 * slotGroup(s) + slotBit(s));
            auto was = [&](int i) { return (last_[i] & bit) != 0; };
            auto is = [&](int i) { return (cur[i] & bit) != 0; };
            // Insertion or removal stands alone. Pulling a running supply also drops its AC,
            // power-good and PS-ON bits, and the `continue` keeps those from being reported as
            // separate events.
            if (was(0) != is(0)) {
                events_.push_back({is(0) ? 1 : 2, s});
                continue;
            }
            // Power-good falls together with AC, so the else-branch reports code 5 only when AC
            // still holds. The old PS-ON state picks between 8 and 3. AC coming back makes no
            // event.
            if (was(1) && !is(1)) {
                events_.push_back({was(3) ? 8 : 3, s});
            } else if (was(2) && !is(2) && is(3) && is(1)) {
                events_.push_back({5, s});
            }
            if (was(3) != is(3)) {
                events_.push_back({is(3) ? 9 : 10, s});
            }
        }
    }
    primed_ = true;
    // Changes latch into the groups' interrupt registers.
    for (int i = 0; i < 4; ++i) {
        // This part also runs on the first evaluation, so with all slots present and AC good the
        // PresentInt and ACOKInt bytes of each group begin as 0x77.
        const uint32_t changed = cur[i] ^ last_[i];
        for (int k = 0; k < 3; ++k) {
            // ORing keeps earlier changes until they are written away. A power-good change of slot
            // 13 is bit 13 of the word; shifted by 8 it becomes 0x20 in register 0x22. The index i
            // must match the order present, AC, power-good, PS-ON in cur and last_.
            regs_[static_cast<size_t>(0x20 * k + i)] |= static_cast<uint8_t>(changed >> (8 * k));
        }
        last_[i] = cur[i];
    }
    // Strictly more than the limit: a limit of 2 lets two supplies fail and fires on the third,
    // and a limit of 0 fires on the first. The bit stays set when the count falls again.
    if (failing > static_cast<int>(regs_[kCompare] & 0x1F)) {
        regs_[kCompare] |= 0x20;
    }
    if (!anyOn) {
        regs_[kCompare] &= static_cast<uint8_t>(~0x20);
    }
}

// Evaluates first, so a power-good whose delay has just run out shows in this very read. Reading a
// latch register does not clear it.
uint8_t BobPower::readReg(uint8_t off)
{
    std::lock_guard<std::mutex> lk(mutex_);
    evaluateLocked(sp::platform::clock::nowMs());
    if (isStatus(off)) {
        // The quotient picks the status word and the remainder the group byte: 0x89 is word 2
        // (power-good) shifted by 8, which is group 1.
        return static_cast<uint8_t>(last_[(off - 0x80) / 4] >> (8 * ((off - 0x80) % 4)));
    }
    return regs_[off];
}

void BobPower::writeReg(uint8_t off, uint8_t value)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        const uint64_t now = sp::platform::clock::nowMs();
        // Settles what time has changed under the old register values before the new value takes
        // effect.
        evaluateLocked(now);
        if (isStatus(off) || off == 0xF0 || off == 0xF1 || off == 0xFF) {
            return;   // read only
        }
        if (isLatch(off) || isCapture(off)) {
            // A 1 clears and a 0 keeps: 0x77 written with 0x01 becomes 0x76. The evaluation below
            // does not set the bit again, because last_ already holds the new state.
            regs_[off] &= static_cast<uint8_t>(~value);
        } else if (off == kCompare) {
            // The fired bit can be cleared but not set by a write. With 0x22 in the register,
            // writing 0x03 gives 0x23 and writing 0x23 gives 0x03; if the failing supplies still
            // exceed the limit, the evaluation below sets it again at once.
            uint8_t fired = regs_[off] & 0x20;
            if (value & 0x20) {
                fired = 0;
            }
            regs_[off] = static_cast<uint8_t>((value & 0x1F) | fired);
        } else {
            regs_[off] = value;
        }
        // Makes the write count immediately: a PS-ON bit set here starts its power-good delay at
        // `now` rather than at the next access.
        evaluateLocked(now);
    }
    notify();
}

// Answers for the first byte of a register alone; 0x19 and 0xB3 give 0, which is why isCapture
// looks one byte back and setCapture refuses them.
unsigned BobPower::captureWidth(uint8_t off)
{
    if (off < 0x60) {
        const unsigned r = off & 0x1Fu;
        return r == 0x17 ? 1 : r == 0x18 ? 2 : 0;
    }
    switch (off) {
    case 0xA2:
    case 0xA4:
    case 0xB0:
        return 1;
    case 0xB2:
        return 2;
    default:
        return 0;
    }
}

// Replaces the old content rather than adding to it. Captures do not feed the slot logic, so no
// evaluation or notify is needed. A value above 0xFF is refused for a one-byte register instead of
// being cut.
bool BobPower::setCapture(uint8_t off, uint16_t value)
{
    const unsigned width = captureWidth(off);
    if (width == 0 || (width == 1 && value > 0xFF)) {
        return false;
    }
    std::lock_guard<std::mutex> lk(mutex_);
    if (width == 2) {
        // High byte at the lower offset: 0x1234 at 0x58 puts 0x12 in 0x58 and 0x34 in 0x59.
        regs_[off] = static_cast<uint8_t>(value >> 8);
        regs_[static_cast<size_t>(off) + 1] = static_cast<uint8_t>(value);
    } else {
        regs_[off] = static_cast<uint8_t>(value);
    }
    return true;
}

// The offset becomes an index into last_ without a check, so callers must pass 0x80 to 0x8F; the
// low two bits are ignored.
uint32_t BobPower::status(uint8_t off)
{
    std::lock_guard<std::mutex> lk(mutex_);
    evaluateLocked(sp::platform::clock::nowMs());
    return last_[(off - 0x80) / 4];
}

// Returns a snapshot by value, which stays usable after the lock is gone but can be outdated by
// then. A slot outside 0-17 throws through at().
SlotView BobPower::slot(int s)
{
    std::lock_guard<std::mutex> lk(mutex_);
    evaluateLocked(sp::platform::clock::nowMs());
    const Slot& sl = slots_.at(static_cast<size_t>(s));
    return {sl.present, sl.acOk, sl.pson, sl.pwok, sl.fault, {sl.temperature[0], sl.temperature[1]}, sl.fanRpm};
}

void BobPower::setTemperature(int s, int sensor, std::optional<int> degrees)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Masking with 1 keeps the sensor index inside the two-element array. Temperature and fan do
    // not enter the status words, so no evaluation follows.
    slots_.at(static_cast<size_t>(s)).temperature[sensor & 1] = degrees;
}

void BobPower::setFanSpeed(int s, std::optional<int> rpm)
{
    std::lock_guard<std::mutex> lk(mutex_);
    slots_.at(static_cast<size_t>(s)).fanRpm = rpm;
}

// The first evaluation matters when time has passed unseen. With PS-ON at 1000 ms and a pull at
// 1200 ms as the next access, it first records that power-good came, and the second one then
// latches its loss. A supply put back with its control bits still set gets a new PS-ON edge and
// waits the full delay again.
void BobPower::setPresent(int s, bool present)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        const uint64_t now = sp::platform::clock::nowMs();
        evaluateLocked(now);
        slots_.at(static_cast<size_t>(s)).present = present;
        evaluateLocked(now);
    }
    notify();
}

// Losing AC does not touch the PS-ON start time, so a supply whose delay has already run out has
// power-good again as soon as AC returns. On an empty slot the flag is stored but makes no event
// or status bit.
void BobPower::setAcOk(int s, bool ok)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        const uint64_t now = sp::platform::clock::nowMs();
        evaluateLocked(now);
        slots_.at(static_cast<size_t>(s)).acOk = ok;
        evaluateLocked(now);
    }
    notify();
}

// Setting Fail on a running supply drops power-good at once and gives event 5. Clearing Stuck on a
// supply without PS-ON drops it too, but makes no event, since code 5 requires PS-ON.
void BobPower::setFault(int s, PwokFault f)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        const uint64_t now = sp::platform::clock::nowMs();
        evaluateLocked(now);
        slots_.at(static_cast<size_t>(s)).fault = f;
        evaluateLocked(now);
    }
    notify();
}

std::vector<std::pair<int, int>> BobPower::takeEvents()
{
    std::lock_guard<std::mutex> lk(mutex_);
    std::vector<std::pair<int, int>> out;
    // Swapping with an empty vector hands over the queue and clears it in one step under the lock,
    // so no event is delivered twice.
    out.swap(events_);
    return out;
}

void BobPower::onEvents(std::function<void()> fn)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // One handler is kept; a second call replaces the first. Events already queued do not trigger
    // it until the next notify.
    onEvents_ = std::move(fn);
}

// Must be called without mutex_ held, since it locks it itself. If no handler is set, the events
// stay queued for takeEvents.
void BobPower::notify()
{
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (events_.empty()) {
            return;
        }
        // Copied under the lock and called after it: a handler that calls takeEvents would
        // otherwise block on the non-recursive mutex. Two threads can both pass the empty test for
        // the same events, so a handler has to accept an empty queue.
        fn = onEvents_;
    }
    if (fn) {
        fn();
    }
}

// Takes no lock of its own, as slot, status and readReg each lock for themselves; holding mutex_
// here would deadlock. The lines can therefore show slightly different moments.
std::string BobPower::describe()
{
    std::ostringstream o;
    o << "slot present acok pson pwok fault\n";
    for (int s = 0; s < kSlots; ++s) {
        SlotView v = slot(s);
        char line[80];
        snprintf(line, sizeof line, "%4d %7d %4d %4d %4d %s\n", s, v.present, v.present && v.acOk, v.pson, v.pwok,
                 v.fault == PwokFault::None ? "-" : v.fault == PwokFault::Fail ? "pwok-fail" : "pwok-stuck");
        o << line;
    }
    char line[160];
    // The PSONCntl bytes are printed from group 2 down to group 0, so their digits line up with
    // the low three bytes of the status words.
    snprintf(line, sizeof line,
             "PresentSts 0x%08x ACOKSts 0x%08x PWOKSts 0x%08x PSONSts 0x%08x PSONCntl 0x%02x%02x%02x "
             "PWOKCompare 0x%02x\n",
             status(0x80), status(0x84), status(0x88), status(0x8C), readReg(0x12), readReg(0x11), readReg(0x10),
             readReg(kCompare));
    o << line;
    // The FRU status words the firmware keeps in the controller, one per
    // group, most significant byte first (registers +0x0C to +0x0F).
    uint32_t fru[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        for (int b = 0; b < 4; ++b) {
            // The first byte read ends up highest: 0x12, 0x34, 0x56, 0x78 give 0x12345678.
            fru[k] = fru[k] << 8 | readReg(static_cast<uint8_t>(0x20 * k + 0x0C + b));
        }
    }
    snprintf(line, sizeof line, "FRUStatus 0x%08x 0x%08x 0x%08x\n", fru[0], fru[1], fru[2]);
    o << line;
    snprintf(line, sizeof line, "Capture 0x17 0x%02x%02x%02x 0x18 0x%02x%02x 0x38 0x%02x%02x 0x58 0x%02x%02x "
             "0xA2 0x%02x 0xA4 0x%02x 0xB0 0x%02x 0xB2 0x%02x%02x\n",
             readReg(0x57), readReg(0x37), readReg(0x17), readReg(0x18), readReg(0x19), readReg(0x38), readReg(0x39),
             readReg(0x58), readReg(0x59), readReg(0xA2), readReg(0xA4), readReg(0xB0), readReg(0xB2), readReg(0xB3));
    o << line;
    return o.str();
}

namespace {

// The controller's SMBus side. Faults as every device model takes them
// (vchassis dev sp 8 0x44 nak|timeout|pec|count ...).
class PsucDevice : public devices::ModelDevice {
public:
    explicit PsucDevice(std::shared_ptr<BobPower> p) : power_(std::move(p)) {}
    std::string kind() const override { return "psu-controller"; }

    I2cResult write(const uint8_t* d, size_t n) override
    {
        {
            // This lock covers just the fault bookkeeping. It is released before writeReg, which
            // may run the event handler.
            std::lock_guard<std::mutex> lk(mutex_);
            // Injected faults come before the format checks, so even a malformed or empty write
            // meets them; -1 stands for a write with no offset byte.
            I2cResult r = takeFault(n > 0 ? d[0] : -1);
            if (r != I2cResult::Ok) {
                return r;
            }
        }
        // offset, count, data..., PEC
        if (n < 3 || d[1] == 0 || n != static_cast<size_t>(d[1]) + 3) {
            return I2cResult::Nak;
        }
        const uint8_t addrW = static_cast<uint8_t>(kPsucAddr << 1);
        // The PEC also covers the address byte, which is not part of d, so the CRC is started with
        // it (0x88).
        if (smbusPec(d, n - 1, smbusPec(&addrW, 1)) != d[n - 1]) {
            return I2cResult::Nak;
        }
        for (uint8_t i = 0; i < d[1]; ++i) {
            // Bytes take effect one at a time in ascending order, each with its own evaluation and
            // possible notify; a block over 0x10-0x12 switches group 0 before group 1. The offset
            // wraps from 0xFF to 0x00.
            power_->writeReg(static_cast<uint8_t>(d[0] + i), d[2 + i]);
        }
        return I2cResult::Ok;
    }

    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override
    {
        // The master reads the byte count, the data and the PEC; the count
        // answered is the one the master's length leaves room for.
        if (ncmd != 1 || n < 3) {
            return I2cResult::Nak;
        }
        bool pecError = false, countError = false;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            I2cResult r = takeFault(cmd[0]);
            if (r != I2cResult::Ok) {
                return r;
            }
            pecError = takePecError(cmd[0]);
            countError = takeCountError(cmd[0]);
        }
        // Two of the bytes asked for are the count and the PEC: a read of 6 bytes at 0x80 returns
        // the four bytes of the presence word.
        const size_t count = n - 2;
        std::vector<uint8_t> msg;
        // The first three entries go into the PEC but are not sent; the copy into out skips them.
        msg.push_back(static_cast<uint8_t>(kPsucAddr << 1));
        msg.push_back(cmd[0]);
        msg.push_back(static_cast<uint8_t>((kPsucAddr << 1) | 1));
        // A wrong count is one byte short of what the data holds.
        msg.push_back(static_cast<uint8_t>(countError ? count - 1 : count));
        for (size_t i = 0; i < count; ++i) {
            msg.push_back(power_->readReg(static_cast<uint8_t>(cmd[0] + i)));
        }
        uint8_t pec = smbusPec(msg.data(), msg.size());
        if (pecError) {
            // XOR with a nonzero constant always differs from the correct PEC.
            pec = static_cast<uint8_t>(pec ^ 0x5A);
        }
        memcpy(out, msg.data() + 3, count + 1);
        out[count + 1] = pec;
        return I2cResult::Ok;
    }

private:
    std::shared_ptr<BobPower> power_;
};

// A PMBus power supply: readings move with the system clock; the settings
// (VOUT_COMMAND, margins, limits, ...) keep what is written. Command sizes
// are those of the PMBus library (block commands answer a byte count
// first; a block written is answered as written). Faults as every device model takes them (vchassis dev sp <bus>
// 0x3c nak|timeout|pec|count ...).
class PsuDevice : public devices::ModelDevice {
public:
    PsuDevice(std::shared_ptr<BobPower> p, int slot) : power_(std::move(p)), slot_(slot)
    {
        // Settings of a 12 V supply (VOUT in LINEAR16 with exponent -9,
        // the others LINEAR11).
        settings_[0x21] = 0x1800;   // VOUT_COMMAND 12.0 V
        settings_[0x22] = 0x0000;   // VOUT_TRIM
        settings_[0x23] = 0x0005;   // VOUT_CAL_OFFSET 9.8 mV
        settings_[0x24] = 0x1A00;   // VOUT_MAX 13.0 V
        settings_[0x25] = 0x1933;   // VOUT_MARGIN_HIGH 12.6 V
        settings_[0x26] = 0x16CD;   // VOUT_MARGIN_LOW 11.4 V
        settings_[0x27] = 0xE0C8;   // VOUT_TRANSITION_RATE 0.78 mV/us
        settings_[0x28] = 0xD008;   // VOUT_DROOP 0.125 mV/A
        settings_[0x29] = 0xE808;   // VOUT_SCALE_LOOP 1.0
        settings_[0x2A] = 0xE808;   // VOUT_SCALE_MONITOR 1.0
        // Exponent -2 stores quarter volts: 180 V is 720 (0x2D0), and with the exponent field 0x1E
        // in the top five bits the word is 0xF2D0.
        settings_[0x35] = lin11(180.0, -2);   // VIN_ON
        settings_[0x36] = lin11(170.0, -2);   // VIN_OFF
        settings_[0x37] = 0x0001;             // INTERLEAVE
        settings_[0x38] = 0xE808;             // IOUT_CAL_GAIN
        settings_[0x39] = 0x0000;             // IOUT_CAL_OFFSET
        settings_[0x40] = 0x1C00;             // VOUT_OV_FAULT_LIMIT 14.0 V
        settings_[0x44] = 0x1400;             // VOUT_UV_FAULT_LIMIT 10.0 V
        settings_[0x46] = lin11(200.0, 0);    // IOUT_OC_FAULT_LIMIT
        settings_[0x4F] = lin11(110.0, 0);    // OT_FAULT_LIMIT
        settings_[0x51] = lin11(95.0, 0);     // OT_WARN_LIMIT
    }
    std::string kind() const override { return "pmbus-psu"; }

    I2cResult write(const uint8_t* d, size_t n) override
    {
        // An empty slot answers nothing and uses up no injected fault, since this comes before
        // takeFault.
        if (!power_->slot(slot_).present || n < 1) {
            return I2cResult::Nak;
        }
        std::lock_guard<std::mutex> lk(mutex_);
        I2cResult r = takeFault(d[0]);
        if (r != I2cResult::Ok) {
            return r;
        }
        const int cmdLen = PMBus_CommandLength(d[0]);
        if (cmdLen == -1) {
            return I2cResult::Nak;
        }
        // A block write: command, byte count, data (then the PEC).
        const size_t head = cmdLen == -2 ? 2 : 1;
        if (n < head) {
            return I2cResult::Nak;
        }
        const int len = cmdLen == -2 ? d[1] : cmdLen;
        // The PEC is optional on writes: a word command is accepted with n = 3, or with n = 4 and
        // a correct PEC.
        if (n != head + static_cast<size_t>(len) && n != head + static_cast<size_t>(len) + 1) {
            return I2cResult::Nak;
        }
        if (n == head + static_cast<size_t>(len) + 1) {
            const uint8_t addrW = static_cast<uint8_t>(kPsuAddr << 1);
            if (smbusPec(d, n - 1, smbusPec(&addrW, 1)) != d[n - 1]) {
                return I2cResult::Nak;
            }
        }
        if (cmdLen == -2) {
            // Later reads prefer this copy over the built-in text from block, for the manufacturer
            // strings as well.
            blocks_[d[0]].assign(d + 2, d + 2 + len);
            return I2cResult::Ok;
        }
        uint32_t v = 0;
        for (int i = 0; i < len; ++i) {
            // Values arrive low byte first: 0x00, 0x18 for command 0x21 is stored as 0x1800.
            v |= static_cast<uint32_t>(d[1 + i]) << (8 * i);
        }
        if (d[0] == 0x03) {
            cleared_ = true;
        } else if (d[0] == 0x01) {
            // Stored for reading back; whether the supply counts as running follows PS-ON and
            // power-good in BobPower, not this byte.
            operation_ = static_cast<uint8_t>(v);
        } else if (len > 0) {
            // A write to a command that value computes itself, such as 0x8B, is accepted but does
            // not change what is read.
            settings_[d[0]] = v;
        }
        return I2cResult::Ok;
    }

    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override
    {
        if (ncmd != 1 || !power_->slot(slot_).present) {
            return I2cResult::Nak;
        }
        // Held while value calls slot, so the order is device lock first, BobPower lock second.
        // BobPower must not call into a device while holding its own lock.
        std::lock_guard<std::mutex> lk(mutex_);
        I2cResult r = takeFault(cmd[0]);
        if (r != I2cResult::Ok) {
            return r;
        }
        const int len = PMBus_CommandLength(cmd[0]);
        // Length 0 marks a command without data, which leaves nothing to read.
        if (len == 0 || len == -1) {
            return I2cResult::Nak;
        }
        std::vector<uint8_t> data;
        if (len == -2) {
            auto written = blocks_.find(cmd[0]);
            data = written != blocks_.end() ? written->second : block(cmd[0]);
            if (data.empty()) {
                return I2cResult::Nak;   // a block this supply does not have
            }
        } else {
            const uint32_t v = value(cmd[0]);
            for (int i = 0; i < len; ++i) {
                data.push_back(static_cast<uint8_t>(v >> (8 * i)));
            }
        }
        std::vector<uint8_t> msg = {static_cast<uint8_t>(kPsuAddr << 1), cmd[0],
                                    static_cast<uint8_t>((kPsuAddr << 1) | 1)};
        if (len == -2) {
            const bool wrong = takeCountError(cmd[0]);
            // Here a wrong count is one too high, and the PEC is computed over it, so the PEC
            // itself stays valid.
            msg.push_back(static_cast<uint8_t>(data.size() + (wrong ? 1 : 0)));
        }
        msg.insert(msg.end(), data.begin(), data.end());
        uint8_t pec = smbusPec(msg.data(), msg.size());
        if (takePecError(cmd[0])) {
            pec = static_cast<uint8_t>(pec ^ 0x5A);
        }
        msg.push_back(pec);
        // The master's length decides how much is sent: for a word, n = 3 gives low byte, high
        // byte and PEC, and n = 2 leaves the PEC out. Bytes past the end read as 0xFF.
        for (size_t i = 0; i < n; ++i) {
            out[i] = 3 + i < msg.size() ? msg[3 + i] : 0xFF;
        }
        return I2cResult::Ok;
    }

private:
    // Packs v as mantissa times 2^e: five bits of two's complement exponent above eleven bits of
    // mantissa. 230.0 with e = -2 gives 920 and the word 0xF398. The clamp keeps a large value
    // from running into the sign bit: 9000 with e = 3 would need 1125, is held at 1023 and reads
    // as 8184.
    static uint16_t lin11(double v, int e)
    {
        double m = std::nearbyint(std::ldexp(v, -e));
        m = m > 1023 ? 1023 : (m < -1024 ? -1024 : m);
        return static_cast<uint16_t>(((static_cast<unsigned>(e) & 0x1F) << 11) |
                                     (static_cast<unsigned>(static_cast<int>(m)) & 0x7FF));
    }

    uint32_t value(uint8_t c)
    {
        const SlotView s = power_->slot(slot_);
        // Both are needed: a supply with stuck power-good but no PS-ON has to read as off.
        const bool on = s.pwok && s.pson;
        // A slow wave on the system clock, different per slot.
        const double t = static_cast<double>(sp::platform::clock::nowMs()) / 1000.0;
        // One turn takes about 44 seconds (2 pi times 7), and the slot number shifts the phase by
        // one radian per slot. With w between -1 and 1 the load of a running supply stays between
        // 34 and 42 A.
        const double w = std::sin(t / 7.0 + slot_);
        const double load = on ? 38.0 + 4.0 * w : 0.0;
        const double vin = s.acOk ? 230.0 + 2.0 * w : 0.0;
        const uint8_t input = s.acOk ? 0 : 0x18;   // VIN UV warning and fault
        switch (c) {
        case 0x01:
            return operation_;
        case 0x02:
            return 0x1F;
        case 0x20:
            return 0x17;   // linear, exponent -9
        case 0x78:
        case 0x79: {
            uint32_t word = 0;
            if (!on) {
                word |= 0x40;   // OFF
            }
            if (input) {
                word |= 0x08 | 0x2000;   // VIN_UV, INPUT
            }
            if (!s.pwok) {
                word |= 0x0800;   // POWER_GOOD#
            }
            // The byte command is the low half of the word, so both come from one calculation. AC
            // lost without stuck power-good gives 0x2848 as a word and 0x48 as a byte.
            return c == 0x78 ? (word & 0xFF) : word;
        }
        case 0x7C:
            return input;
        case 0x88:
            return lin11(vin, -2);
        case 0x89:
            return lin11(on ? load * 12.0 / vin : 0.0, -6);
        case 0x8B:
            // Scaled by 2^9 to match the exponent reported for command 0x20: 12.0 V is 6144, or
            // 0x1800, the same coding as VOUT_COMMAND.
            return on ? static_cast<uint32_t>(std::lround((12.0 + 0.02 * w) * 512.0)) : 0;
        case 0x8C:
            return lin11(load, -4);
        case 0x8D:
            // A temperature set from the console replaces the whole expression, so it neither
            // moves with the wave nor rises with load.
            return lin11(s.temperature[0] ? *s.temperature[0] : 28.0 + 3.0 * w + (on ? 8.0 : 0.0), -2);
        case 0x8E:
            return lin11(s.temperature[1] ? *s.temperature[1] : 32.0 + 2.0 * w + (on ? 10.0 : 0.0), -2);
        case 0x8F:
            return lin11(25.0 + w, -2);
        case 0x90:
            // The fan runs slowly on the stand-by output while the supply
            // is off.
            return lin11(s.fanRpm ? *s.fanRpm : on ? 8000.0 + 600.0 * w : 3000.0 + 100.0 * w, 3);
        case 0x96:
            return lin11(load * 12.0, 0);
        case 0x97:
            // Input power is output power divided by an efficiency of 0.94: 456 W out becomes
            // about 485 W in.
            return lin11(on ? load * 12.0 / 0.94 : 0.0, 0);
        case 0x98:
            return 0x22;
        case 0xFC: {
            // Manufacturer fault history: bit 0 AC lost, bit 1 power-good
            // failing, bit 2 power-good stuck, bit 8 supply switched on.
            uint32_t h = s.acOk ? 0 : 0x1;
            h |= s.fault == PwokFault::Fail ? 0x2 : s.fault == PwokFault::Stuck ? 0x4 : 0;
            return h | (on ? 0x100 : 0);
        }
        case 0xFD:
            return 0x0102;   // manufacturer firmware revision 1.2
        case 0xFE:
            return 0x5100 | static_cast<uint32_t>(slot_);   // manufacturer slot code
        default: {
            auto it = settings_.find(c);
            // A command the library knows but this supply has no setting for reads as 0 instead of
            // being refused.
            return it == settings_.end() ? 0 : it->second;
        }
        }
    }

    static std::vector<uint8_t> block(uint8_t c)
    {
        auto text = [](const char* t) { return std::vector<uint8_t>(t, t + strlen(t)); };
        switch (c) {
        case 0x99:
            return text("QZP");      // MFR_ID
        case 0x9A:
            return text("220");      // MFR_MODEL
        case 0x9B:
            return text("A1");       // MFR_REVISION
        default:
            // The empty vector makes read refuse the command.
            return {};
        }
    }

    std::shared_ptr<BobPower> power_;
    int slot_;
    uint8_t operation_ = 0x80;
    bool cleared_ = false;
    std::map<uint8_t, uint32_t> settings_;
    std::map<uint8_t, std::vector<uint8_t>> blocks_;   // block commands written (MFR_LOCATION, USER_DATA, ...)
};

// The FRU ROM of a supply: answers only while the supply is in its slot;
// takes the faults of every device model.
// A 256-byte ROM of 16-byte pages with a 10 ms write cycle.
class PsuFruRom : public devices::Eeprom {
public:
    PsuFruRom(std::shared_ptr<BobPower> p, int slot) : Eeprom(256, 1, 16, 10), power_(std::move(p)), slot_(slot)
    {
        pokeBytes(0, std::vector<uint8_t>(256, 0xFF));   // erased
        // IPMI FRU: common header, then a board area.
        std::vector<uint8_t> img = {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
        // The header must sum to zero modulo 256. Bytes 0 and 3 are the ones that are not zero, so
        // 1 + 1 gives 0xFE; another byte filled in later has to join this sum.
        img[7] = static_cast<uint8_t>(-(img[0] + img[3]));
        std::vector<uint8_t> board = {0x01, 0x00, 0x19, 0x00, 0x00, 0x00};
        // Each field starts with a byte holding type 3 in the top two bits and the length below,
        // so "QZ POWER" starts with 0xC8. A one-character text would give 0xC1, which is the end
        // mark, and lengths above 63 would spill into the type bits.
        auto field = [&board](const std::string& s) {
            board.push_back(static_cast<uint8_t>(0xC0 | s.size()));
            board.insert(board.end(), s.begin(), s.end());
        };
        char serial[16];
        snprintf(serial, sizeof serial, "PS%06d", 100 + slot);
        field("QZ POWER");
        field("PSU-2200W");
        field(serial);
        field("PN-2200-01");
        board.push_back(0xC1);
        // Pads so that the area plus its checksum byte is a multiple of 8. The fields here come to
        // 46 bytes; one zero and the checksum make 48, so the length byte becomes 6.
        while ((board.size() + 1) % 8) {
            board.push_back(0);
        }
        // Must be filled in before the sum below, which covers it.
        board[1] = static_cast<uint8_t>((board.size() + 1) / 8);
        uint8_t sum = 0;
        for (uint8_t b : board) {
            sum = static_cast<uint8_t>(sum + b);
        }
        board.push_back(static_cast<uint8_t>(-sum));
        img.insert(img.end(), board.begin(), board.end());
        for (size_t i = 0; i < img.size(); ++i) {
            poke(i, img[i]);
        }
    }
    std::string kind() const override { return "psu-frurom"; }
    I2cResult write(const uint8_t* d, size_t n) override
    {
        // The memory belongs to this object, so its content survives a pull and is there again
        // after an insert.
        return power_->slot(slot_).present ? Eeprom::write(d, n) : I2cResult::Nak;
    }
    I2cResult read(const uint8_t* c, size_t nc, uint8_t* o, size_t n) override
    {
        return power_->slot(slot_).present ? Eeprom::read(c, nc, o, n) : I2cResult::Nak;
    }

private:
    std::shared_ptr<BobPower> power_;
    int slot_;
};

bool parseSlot(const std::string& s, int& slot)
{
    char* end = nullptr;
    // Base 0 also accepts hexadecimal and octal: "0x11" is slot 17, while "08" is refused because
    // 8 is no octal digit. An empty text has to be tested apart, as strtol leaves end at its
    // terminator. On failure slot is left unchanged.
    long v = strtol(s.c_str(), &end, 0);
    if (s.empty() || *end != '\0' || v < 0 || v >= kSlots) {
        return false;
    }
    slot = static_cast<int>(v);
    return true;
}

// The return value says whether the command was a `psu` one at all; ok says whether it succeeded.
// A wrong `psu` command therefore returns true with ok false and the reason in out.
bool psuCommand(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    if (a.empty() || a[0] != "psu") {
        return false;
    }
    ok = false;
    BobPower* p = of(c);
    if (!p) {
        out = "no PSU controller in this chassis\n";
        return true;
    }
    if (a.size() == 2 && a[1] == "show") {
        out = p->describe();
        ok = true;
        return true;
    }
    if (a.size() == 4 && a[1] == "capture") {
        char* end1 = nullptr;
        char* end2 = nullptr;
        const unsigned long off = strtoul(a[2].c_str(), &end1, 0);
        const unsigned long value = strtoul(a[3].c_str(), &end2, 0);
        // Ranges are checked on the wide values before the casts, and || stops at the first
        // failure, so setCapture never gets a truncated number.
        if (a[2].empty() || a[3].empty() || *end1 != '\0' || *end2 != '\0' || off > 0xFF || value > 0xFFFF ||
            !p->setCapture(static_cast<uint8_t>(off), static_cast<uint16_t>(value))) {
            out = "psu capture: not a capture register or value: " + a[2] + " " + a[3] +
                  " (group +0x17, +0x18; 0xA2, 0xA4, 0xB0, 0xB2)\n";
            return true;
        }
        char line[64];
        snprintf(line, sizeof line, "PSUC capture 0x%02lx = 0x%lx\n", off, value);
        out = line;
        ok = true;
        return true;
    }
    int slot = 0;
    // psu <slot> temp <1|2> <degrees>|auto, psu <slot> fan stop|run
    const bool temp = a.size() == 5 && a[2] == "temp" && (a[3] == "1" || a[3] == "2");
    // If the slot does not parse, control falls through to the usage text below, since four or
    // five words fail its size test.
    if ((temp || (a.size() == 4 && a[2] == "fan")) && parseSlot(a[1], slot)) {
        const std::string& v = a.back();
        char* end = nullptr;
        const long deg = strtol(v.c_str(), &end, 10);
        if (temp && v == "auto") {
            p->setTemperature(slot, a[3] == "1" ? 0 : 1, std::nullopt);
        } else if (temp && !v.empty() && *end == '\0' && deg >= -40 && deg <= 200) {
            p->setTemperature(slot, a[3] == "1" ? 0 : 1, static_cast<int>(deg));
        } else if (!temp && (v == "stop" || v == "run")) {
            // "run" clears the set speed, so the fan follows the supply's state again, while
            // "stop" stores a speed of 0.
            p->setFanSpeed(slot, v == "stop" ? std::optional<int>(0) : std::nullopt);
        } else if (!temp && !v.empty() && *end == '\0' && deg >= 0 && deg <= 30000) {
            p->setFanSpeed(slot, static_cast<int>(deg));
        } else {
            out = "psu " + a[2] + ": " + v + " is not " +
                  (temp ? "a temperature (-40 to 200 degrees) or auto\n" : "stop, run or a speed (0 to 30000 rpm)\n");
            return true;
        }
        out = "PSU#" + std::to_string(slot);
        for (size_t i = 2; i < a.size(); ++i)
            out += " " + a[i];
        out += "\n";
        ok = true;
        return true;
    }
    if (a.size() != 3 || !parseSlot(a[1], slot)) {
        out = "usage: psu show | psu capture <reg> <value> | psu <slot 0-17> "
              "pull|insert|acoff|acon|pwok-fail|pwok-stuck|pwok-ok | psu <slot> temp <1|2> <degrees>|auto | "
              "psu <slot> fan stop|run|<rpm>\n";
        return true;
    }
    const std::string& k = a[2];
    if (k == "pull" || k == "insert") {
        p->setPresent(slot, k == "insert");
    } else if (k == "acoff" || k == "acon") {
        p->setAcOk(slot, k == "acon");
    } else if (k == "pwok-fail") {
        p->setFault(slot, PwokFault::Fail);
    } else if (k == "pwok-stuck") {
        p->setFault(slot, PwokFault::Stuck);
    } else if (k == "pwok-ok") {
        p->setFault(slot, PwokFault::None);
    } else {
        out = "unknown psu action: " + k + "\n";
        return true;
    }
    char line[64];
    snprintf(line, sizeof line, "PSU#%d %s\n", slot, k.c_str());
    out = line;
    ok = true;
    return true;
}

// Constructed before main as a static object. The lambda turns the shared_ptr<BobPower> into a
// shared_ptr<void>, which still destroys it as a BobPower.
const ModelExtensionRegistrar registrar(ModelExtension{
    "bob", [](Chassis& c) -> std::shared_ptr<void> { return install(c); }, psuCommand,
    "  psu show                       PSU slots and the PSU controller's status registers\n"
    "  psu <slot> pull|insert|acoff|acon|pwok-fail|pwok-stuck|pwok-ok\n"
    "  psu <slot> temp <1|2> <degrees>|auto   a PMBus supply's TEMPERATURE_1 (inlet) or _2 (outlet)\n"
    "  psu <slot> fan stop|run|<rpm>  a PMBus supply's fan stopped (FAN_SPEED_1 reads 0), at a speed,\n"
    "                                 or running on its own again\n"
    "  psu capture <reg> <value>      fill a PSU controller capture register (group +0x17, +0x18;\n"
    "                                 0xA2, 0xA4, 0xB0, 0xB2); the controller's writes of 1s clear it\n"});

} // namespace

// The devices and the returned pointer share ownership of one BobPower, so a slot change from the
// console shows on all buses. Slots 0-2 get a PMBus supply and a FRU ROM on buses 2-4; the other
// fifteen exist solely as bits in the controller.
std::shared_ptr<BobPower> install(Chassis& c)
{
    auto power = std::make_shared<BobPower>();
    c.spI2cBus(kPsucBus).attachPinned(kPsucAddr, std::make_shared<PsucDevice>(power));
    for (int s = 0; s < kPmbusSlots; ++s) {
        I2cBus& bus = c.spI2cBus(kPsuBus0 + static_cast<unsigned>(s));
        bus.attachPinned(kPsuAddr, std::make_shared<PsuDevice>(power, s));
        bus.attachPinned(kPsuFruAddr, std::make_shared<PsuFruRom>(power, s));
    }
    // Presence: the chassis controller sees CMUs 0-7 and GIOUs 0-1, each
    // CMU controller its three optical modules.
    c.setResetValue(0x40010, 2, 0x03FF, 24);
    for (int ch = 16; ch < 24; ++ch) {
        c.setResetValue(0x40010, 1, 0x07, ch);
    }
    // The chassis controller's identification word ("SBCM") at its magic
    // register, which the service processor checks periodically.
    c.setResetValue(0x180100, 4, 0x5342434Du, 24);
    return power;
}

BobPower* of(Chassis& c)
{
    // The cast has no type check: it relies on "bob" being the name under which the registrar
    // handed over the result of install. psuCommand tests the result for null before using it.
    return static_cast<BobPower*>(c.extension("bob").get());
}

} // namespace sp::sim::bob
