// GPIO expanders, thermal sensors and fan controllers of the simulated
// chassis, and their vchassis commands ("env ...", "led").

#include "model/env/EnvModel.h"

#include "model/Chassis.h"
#include "model/Extension.h"
#include "model/bob/EnvIntr.h"
#include "platform/Clock.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sp::sim::env {

// ---- GPIO expander ---------------------------------------------------------------

GpioExpander::GpioExpander() : regs_{0, 0, 0, 0, 0, 0, 0xFF, 0xFF} {}

// Registers 0 and 1 are computed on each call: pins whose config bit is 0 show the output latch,
// pins whose bit is 1 show the outside level, and the polarity register then flips bits. With out
// 0x01, cfg 0xFE, outside 0x10 and polarity 0 the result is 0x11. The caller must hold mutex_.
uint8_t GpioExpander::regLocked(unsigned r) const
{
    r &= 7;
    if (r < 2) {
        const uint8_t cfg = regs_[6 + r];
        const uint8_t out = regs_[2 + r];
        const uint8_t ext = static_cast<uint8_t>(external_ >> (8 * r));
        return static_cast<uint8_t>(((out & ~cfg) | (ext & cfg)) ^ regs_[4 + r]);
    }
    return regs_[r];
}

uint8_t GpioExpander::reg(unsigned r) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return regLocked(r);
}

// Returns the raw output latch, including bits of pins configured as inputs. To learn what is
// really driven, mask it with the inverted config(), as the power test in install() does.
uint16_t GpioExpander::outputs() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return static_cast<uint16_t>(regs_[2] | regs_[3] << 8);
}

uint16_t GpioExpander::config() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return static_cast<uint16_t>(regs_[6] | regs_[7] << 8);
}

// Goes through regLocked(), so polarity applies and output pins read back their own latch, not the
// level given to setInput().
uint16_t GpioExpander::inputs() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return static_cast<uint16_t>(regLocked(0) | regLocked(1) << 8);
}

// Changes only the outside level. It shows in the input registers while the pin is configured as
// an input, and is kept for later if it is not. Pin numbers wrap at 16, and no watcher is called.
void GpioExpander::setInput(unsigned pin, bool level)
{
    std::lock_guard<std::mutex> lk(mutex_);
    const uint16_t bit = static_cast<uint16_t>(1u << (pin & 15));
    external_ = static_cast<uint16_t>(level ? (external_ | bit) : (external_ & ~bit));
}

// The function gets the 16-bit output latch and config after each accepted write. It is not called
// on registration, so a watcher that needs the present state has to read it itself.
void GpioExpander::watch(std::function<void(uint16_t, uint16_t)> fn)
{
    std::lock_guard<std::mutex> lk(mutex_);
    watchers_.push_back(std::move(fn));
}

// The first byte selects the register and the rest are data, alternating within the register pair.
// Bytes 02 34 12 put 0x34 in register 2 and 0x12 in register 3, so outputs() gives 0x1234 and the
// pointer is back at 2.
I2cResult GpioExpander::write(const uint8_t* data, size_t n)
{
    uint16_t out = 0, cfg = 0;
    std::vector<std::function<void(uint16_t, uint16_t)>> w;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        unsigned p = n > 0 ? (data[0] & 7u) : ptr_;
        // The fault is taken before anything changes, so a failed write leaves registers and
        // pointer as they were and calls no watcher.
        I2cResult r = takeFault(static_cast<int>(p));
        if (r != I2cResult::Ok) {
            return r;
        }
        for (size_t i = 1; i < n; ++i) {
            uint8_t sv;
            // The input registers take no writes.
            if (p >= 2 && !stuck(static_cast<int>(p), sv)) {
                // A stuck register drops the byte, but the pointer still moves on, so later bytes
                // land where they would have anyway.
                regs_[p] = data[i];
            }
            p ^= 1;   // the other register of the pair
        }
        ptr_ = p;
        out = static_cast<uint16_t>(regs_[2] | regs_[3] << 8);
        cfg = static_cast<uint16_t>(regs_[6] | regs_[7] << 8);
        // The list is copied so that the watchers run after the lock is released. One that calls
        // outputs() or config() would otherwise deadlock on the non-recursive mutex.
        w = watchers_;
    }
    // There is no comparison with the old values: a write that only selects a register also
    // reaches the watchers, so they must accept repeated values.
    for (auto& fn : w) {
        fn(out, cfg);
    }
    return I2cResult::Ok;
}

I2cResult GpioExpander::read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Without a command byte the read goes on from the pointer left by the last transfer.
    unsigned p = ncmd > 0 ? (cmd[0] & 7u) : ptr_;
    I2cResult r = takeFault(static_cast<int>(p));
    if (r != I2cResult::Ok) {
        return r;
    }
    for (size_t i = 0; i < n; ++i) {
        uint8_t sv;
        // A stuck value replaces the computed one only in bus reads; inputs() and reg() still give
        // the model's own state.
        out[i] = stuck(static_cast<int>(p), sv) ? sv : regLocked(p);
        p ^= 1;
    }
    ptr_ = p;
    return I2cResult::Ok;
}

// ---- one-byte register devices ---------------------------------------------------

I2cResult ByteRegDevice::write(const uint8_t* data, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // The pointer is a full byte here, so a long transfer runs from register 0xFF on to 0x00.
    // Unlike the expander, it steps through all registers instead of toggling in a pair.
    uint8_t p = n > 0 ? data[0] : ptr_;
    I2cResult r = takeFault(p);
    if (r != I2cResult::Ok) {
        return r;
    }
    // Runs once per accepted transfer, with the lock held and the old register values still in
    // place, even if no data byte follows.
    beforeWriteLocked();
    for (size_t i = 1; i < n; ++i) {
        uint8_t sv;
        if (!stuck(p, sv)) {
            // The derived class is called with mutex_ held, so its writeLocked() and readLocked()
            // must not use methods that take the lock again.
            writeLocked(p, data[i]);
        }
        ++p;
    }
    ptr_ = p;
    return I2cResult::Ok;
}

I2cResult ByteRegDevice::read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    uint8_t p = ncmd > 0 ? cmd[0] : ptr_;
    I2cResult r = takeFault(p);
    if (r != I2cResult::Ok) {
        return r;
    }
    for (size_t i = 0; i < n; ++i) {
        uint8_t sv;
        // For a stuck register readLocked() is not called at all, so its side effects, such as
        // clearing a latched status, do not happen either.
        out[i] = stuck(p, sv) ? sv : readLocked(p);
        ++p;
    }
    ptr_ = p;
    return I2cResult::Ok;
}

// ---- thermal sensor --------------------------------------------------------------

ThermalSensor::ThermalSensor(std::function<bool()> power, int warm) : power_(std::move(power)), warm_(warm)
{
    std::memset(regs_, 0, sizeof regs_);
    regs_[0x07] = 0x55;   // 85 degrees until the stand-by setting
    regs_[0x19] = 0x7D;   // THERM at 125 degrees
    regs_[0x1F] = 0x00;
}

void ThermalSensor::onTherm(std::function<void(bool)> fn)
{
    therm_.listen(mutex_, std::move(fn));
}

// Compares in eighths of a degree, strictly above the limit. With the reset limit of 125 the
// threshold is 1000: a temperature of 1000 does not assert THERM, 1001 does. Callers reach this
// with mutex_ released, since the mutex is handed over along with the condition.
void ThermalSensor::updateTherm()
{
    therm_.update(mutex_, [this] { return temperatureLocked() > regs_[0x19] * 8; });
}

I2cResult ThermalSensor::write(const uint8_t* data, size_t n)
{
    // The base class locks and unlocks by itself. THERM is evaluated afterwards because the write
    // may have moved the limit in 0x19: at 45 degrees, a new limit of 40 makes 360 > 320 true.
    const I2cResult r = ByteRegDevice::write(data, n);
    updateTherm();
    return r;
}

// Result in eighths of a degree. A forced value wins over the power state; otherwise a powered
// sensor gives its warm value (45 gives 360) and an unpowered one, or one without a power
// function, gives 200. The power function runs under this sensor's lock, so it must not call back
// into the sensor.
int ThermalSensor::temperatureLocked() const
{
    if (forced_) {
        return *forced_;
    }
    return (power_ && power_() ? warm_ : 25) * 8;
}

int ThermalSensor::temperature() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return temperatureLocked();
}

// An empty value returns the sensor to following the power state. The inner scope ends the lock
// before THERM is evaluated, which may call a listener.
void ThermalSensor::setTemperature(std::optional<int> eighths)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        forced_ = eighths;
    }
    updateTherm();
}

// Gives the stored byte without going through readLocked(), so looking at the status does not
// disturb its latch. Temperature registers are not computed here.
uint8_t ThermalSensor::peekReg(uint8_t r) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return regs_[r];
}

uint8_t ThermalSensor::readLocked(uint8_t r)
{
    const int t = temperatureLocked();
    switch (r) {
    case 0x01:
        // Whole degrees, held to one byte. For 45.5 degrees, t is 364: this register gives 45, and
        // 0x10 gives the remaining 4 eighths as 0x80.
        return static_cast<uint8_t>(std::min(255, std::max(0, t / 8)));
    case 0x10:
        return static_cast<uint8_t>((t % 8) << 5);
    case 0x02: {
        // The limit in eighths: high byte whole degrees, low byte bits 7-5.
        const int limit = regs_[0x07] * 8 + (regs_[0x13] >> 5);
        // Bit 2 is raised while the router is unpowered or the temperature is above the limit. A
        // limit of 85 with 0x80 in register 0x13 makes 684 eighths, or 85.5 degrees.
        const bool out = !(power_ && power_()) || t > limit;
        const uint8_t v = static_cast<uint8_t>(regs_[0x02] | ((latched_ || out) ? 0x04 : 0));
        // Remembers the condition seen by this read, so one that has since ended is reported once
        // more. Over the limit, then cooled: the reads give 0x04, 0x04, then 0x00.
        latched_ = out;
        return v;
    }
    default:
        return regs_[r];
    }
}

void ThermalSensor::writeLocked(uint8_t r, uint8_t v)
{
    // Temperature and status are the sensor's own.
    if (r != 0x01 && r != 0x10 && r != 0x02) {
        regs_[r] = v;
    }
}

// ---- fan controller --------------------------------------------------------------

namespace {
// Start of each fan's register block; the code below adds the same offsets to either base.
constexpr uint8_t kFanBase[2] = {0x40, 0x80};
// Reset table: the lowest altitude's steps.
constexpr uint8_t kResetTemp[8] = {21, 23, 25, 27, 29, 31, 33, 35};
// High bytes of the tachometer targets, each worth 32 counts: 0x31 stands for 1568 and 0x20 for
// 1024.
constexpr uint8_t kResetTach[8] = {0x31, 0x31, 0x31, 0x2E, 0x2C, 0x28, 0x24, 0x20};
} // namespace

FanController::FanController()
{
    std::memset(regs_, 0, sizeof regs_);
    regs_[0x02] = 25;   // inlet 25 degrees
    regs_[0x04] = 30;
    for (int j = 0; j < 2; ++j) {
        const uint8_t f = kFanBase[j];
        regs_[f + 0x10] = 0x20;
        // The eight steps lie five registers apart, with the tachometer byte at 0x11 and its
        // temperature at 0x12. targetLocked() walks the same layout.
        for (int k = 0; k < 8; ++k) {
            regs_[f + 0x11 + 5 * k] = kResetTach[k];
            regs_[f + 0x12 + 5 * k] = kResetTemp[k];
        }
    }
    for (int j = 0; j < 2; ++j) {
        // Must follow the table setup, since the target is read from it. Starting at the target
        // means there is no ramp after construction: inlet 25 selects step 2, giving 1568.
        count_[j] = targetLocked(j);
    }
    last_ = sp::platform::clock::nowMs();
}

// Drive 0xFF forces full speed unless the control register holds 0x20; in other cases the inlet
// temperature picks a step from the table.
uint16_t FanController::targetLocked(int fan) const
{
    const uint8_t f = kFanBase[fan];
    if (regs_[f + 0x10] != 0x20 && regs_[f + 0x00] == 0xFF) {
        return kFullSpeedCount;
    }
    const int inlet = static_cast<int8_t>(regs_[0x02]);
    int step = 0;
    for (int k = 0; k < 8; ++k) {
        // The last matching step wins, which relies on temperatures rising through the table.
        // Inlet 30 matches steps 0 to 4, so the target is 0x2C << 5 = 1408. Below the first
        // temperature, step 0 stays. The inlet is signed and only its whole degrees count.
        if (inlet >= regs_[f + 0x12 + 5 * k]) {
            step = k;
        }
    }
    return static_cast<uint16_t>(regs_[f + 0x11 + 5 * step] << 5);
}

// Moves both counts towards their targets by one count per millisecond since the last call,
// without overshooting: from 1568 to 1408 takes 160 ms. Call it before changing a register that
// affects the target, or the time already elapsed would be counted towards the new target.
void FanController::advanceLocked()
{
    const uint64_t now = sp::platform::clock::nowMs();
    const double dt = static_cast<double>(now - last_);
    last_ = now;
    for (int j = 0; j < 2; ++j) {
        const double target = targetLocked(j);
        if (std::fabs(target - count_[j]) <= dt) {
            count_[j] = target;
        } else {
            count_[j] += target > count_[j] ? dt : -dt;
        }
    }
}

// The ramped count without any injected fault; only bus reads of the tachometer registers show the
// fault.
uint16_t FanController::count(int fan)
{
    std::lock_guard<std::mutex> lk(mutex_);
    advanceLocked();
    return static_cast<uint16_t>(std::lround(count_[fan & 1]));
}

uint8_t FanController::readLocked(uint8_t r)
{
    for (int j = 0; j < 2; ++j) {
        const uint8_t f = kFanBase[j];
        if (r == f + 0x0E) {
            // One sample for both bytes: the low byte read next is latched.
            advanceLocked();
            uint16_t c = static_cast<uint16_t>(std::lround(count_[j]));
            // A stopped fan answers 0xFF and then 0xF8 whatever the ramp holds. The ramp itself
            // keeps running, so clearing the fault brings back the count reached meanwhile.
            if (fault_[j] == FanFault::Stopped) {
                lowLatch_[j] = 0xF8;
                return 0xFF;
            }
            if (fault_[j] == FanFault::ZeroCount) {
                c = 0;
            }
            lowLatch_[j] = static_cast<uint8_t>((c & 7) << 5);
            return static_cast<uint8_t>(c >> 5);
        }
        if (r == f + 0x0F) {
            return lowLatch_[j];
        }
    }
    return regs_[r];
}

// Every register takes the byte, but one written to a tachometer offset does not read back,
// because readLocked() answers those from the ramp and the latch.
void FanController::writeLocked(uint8_t r, uint8_t v)
{
    regs_[r] = v;
}

void FanController::setFault(int fan, FanFault f)
{
    std::lock_guard<std::mutex> lk(mutex_);
    fault_[fan & 1] = f;
}

void FanController::setInlet(int eighths)
{
    std::lock_guard<std::mutex> lk(mutex_);
    advanceLocked();
    // Converts eighths to 1/256 degree, high byte whole degrees. For 30.5 degrees, 244 * 32 is
    // 0x1E80, so the registers get 0x1E and 0x80.
    const uint16_t v = static_cast<uint16_t>(static_cast<int16_t>(eighths * 32));
    regs_[0x02] = static_cast<uint8_t>(v >> 8);
    regs_[0x03] = static_cast<uint8_t>(v & 0xE0);
}

void FanController::poke(uint8_t reg, uint8_t value)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Settles the ramp first, as the poked register may change the target.
    advanceLocked();
    regs_[reg] = value;
}

uint8_t FanController::peekReg(uint8_t reg)
{
    std::lock_guard<std::mutex> lk(mutex_);
    return regs_[reg];
}

std::string FanController::describe(int index)
{
    std::lock_guard<std::mutex> lk(mutex_);
    advanceLocked();
    char line[256];
    std::string s;
    const int16_t inlet = static_cast<int16_t>(regs_[0x02] << 8 | regs_[0x03]);
    snprintf(line, sizeof line, "FANC#%d inlet %.3f status 0x23=0x%02x 0x27=0x%02x\n", index, inlet / 256.0,
             regs_[0x23], regs_[0x27]);
    s += line;
    for (int j = 0; j < 2; ++j) {
        const uint8_t f = kFanBase[j];
        const char* fault = fault_[j] == FanFault::Stopped ? " stopped" : fault_[j] == FanFault::ZeroCount ? " zero-count" : "";
        // Prints the ramped count next to its target, with an injected fault only named at the end
        // of the line.
        snprintf(line, sizeof line, "  FAN#%d drive 0x%02x control 0x%02x count %ld target %u%s\n", j, regs_[f],
                 regs_[f + 0x10], std::lround(count_[j]), targetLocked(j), fault);
        s += line;
    }
    return s;
}

// ---- installation and commands ---------------------------------------------------

namespace {

// Degrees (may have a fraction) to eighths.
bool degrees(const std::string& t, int& eighths)
{
    char* end = nullptr;
    errno = 0;
    const double d = strtod(t.c_str(), &end);
    // The whole string must be a number, so "12x" and an empty string fail. errno is cleared
    // beforehand because strtod sets it only on a range error. The result is rounded to the
    // nearest eighth: "12.3" becomes 98, or 12.25 degrees.
    if (t.empty() || errno != 0 || !end || *end != '\0' || d < -128 || d > 255) {
        return false;
    }
    eighths = static_cast<int>(std::lround(d * 8));
    return true;
}

// The expander of a unit number: router n's 0/1 (or 10/11), CMU c's 20-23,
// the board's 80/81.
std::shared_ptr<GpioExpander> expander(EnvDevices& d, long owner, long unit)
{
    // The board's units are matched first, and the owner is ignored for them.
    if (unit == 80 || unit == 81) {
        return d.board[unit - 80];
    }
    if (unit >= 20 && unit <= 23 && owner >= 0 && owner < 8) {
        return d.cmu[owner][unit - 20];
    }
    // Odd routers use unit numbers 10 and 11, even ones 0 and 1. Router 3 unit 11 is router[3][1],
    // while router 3 unit 1 gives null.
    if (owner >= 0 && owner < 16 && (unit % 10 == 0 || unit % 10 == 1) && unit < 20 && (unit >= 10) == (owner % 2 == 1)) {
        return d.router[owner][unit % 10];
    }
    return nullptr;
}

const char* ledState(bool on, bool blink)
{
    // On and blink are separate bits that should not both be set, so that pair is reported instead
    // of picking one.
    if (on && blink) {
        return "invalid";
    }
    return blink ? "blinking" : on ? "on" : "off";
}

std::string ledText(Chassis& c, EnvDevices& d)
{
    std::string s;
    char line[128];
    devices::SpGpio* g = devices::gpioOf(c);
    // Without a GPIO device every pin reads as a default Pin, so the text is still produced.
    auto pin = [g](unsigned p) { return g ? g->pin(p) : devices::SpGpio::Pin{}; };
    // Chassis LEDs 0-2: service processor lines 36-38 (low: lit), blink
    // lines 44-46 (low: blinking) for LEDs 1 and 2.
    for (int led = 0; led < 3; ++led) {
        const bool lineLow = pin(32 + 4 + static_cast<unsigned>(led)).outLevel == 0;
        const bool blinkLow = led > 0 && pin(40 + 4 + static_cast<unsigned>(led)).outLevel == 0;
        // Off: both high; on: the line low; blinking: the blink line low.
        const char* st = lineLow && !blinkLow ? "on" : !lineLow && blinkLow ? "blinking" : !lineLow ? "off" : "invalid";
        snprintf(line, sizeof line, "chassis LED %d %s\n", led, st);
        s += line;
    }
    // BIOU LED: line 14 high, its clock selection 1 when blinking.
    {
        const auto p = pin(14);
        const bool lit = p.output && p.outLevel == 1;
        snprintf(line, sizeof line, "BIOU LED 4 %s\n", lit ? (p.debounce == 1 ? "blinking" : "on") : "off");
        s += line;
    }
    // The high byte of unit 81's output latch holds two bits per fan unit, on and then blink. A
    // value of 0x09 means unit 0 on and unit 1 blinking.
    const uint8_t fans = static_cast<uint8_t>(d.board[1]->outputs() >> 8);
    for (int k = 0; k < 4; ++k) {
        snprintf(line, sizeof line, "FANU#%d LED 1 %s\n", k, ledState(fans >> (2 * k) & 1, fans >> (2 * k + 1) & 1));
        s += line;
    }
    for (int cmu = 0; cmu < 8; ++cmu) {
        // Unit 21 of each CMU: in the high byte, bit 4 is LED 1 on, bit 5 LED 1 blinking and bit 6
        // LED 2, which has no blink bit.
        const uint8_t b = static_cast<uint8_t>(d.cmu[cmu][1]->outputs() >> 8);
        snprintf(line, sizeof line, "CMU#%d LED 1 %s LED 2 %s\n", cmu, ledState(b >> 4 & 1, b >> 5 & 1),
                 (b >> 6 & 1) ? "on" : "off");
        s += line;
    }
    return s;
}

std::string standbyText(Chassis& c)
{
    devices::SpGpio* g = devices::gpioOf(c);
    std::string s;
    char line[64];
    for (int cmu = 0; cmu < 8; ++cmu) {
        const auto p = g ? g->pin(16 + static_cast<unsigned>(cmu)) : devices::SpGpio::Pin{};
        // A switch counts as on only if its line is both configured as an output and high.
        snprintf(line, sizeof line, "CMU#%d stand-by %s\n", cmu, p.output && p.outLevel ? "on" : "off");
        s += line;
    }
    for (int giou = 0; giou < 2; ++giou) {
        const auto p = g ? g->pin(8 + 2 + static_cast<unsigned>(giou)) : devices::SpGpio::Pin{};
        snprintf(line, sizeof line, "GIOU#%d stand-by %s\n", giou, p.output && p.outLevel ? "on" : "off");
        s += line;
    }
    return s;
}

const char* const kUsage =
    "  env show                       expanders, thermal sensors and fan controllers\n"
    "  env gpio <owner> <unit> input <pin 0-15> <0|1>   level on an expander input (owner: router,\n"
    "                                 CMU or 0 for 80/81)\n"
    "  env thrm <router> <0|1> temp <degrees>|auto   a sensor's temperature (auto: follow power);\n"
    "                                 sensor 0 above 125 trips its CMU controller's thermal emergency,\n"
    "                                 sensor 1 above 125 its node's thermal trip (node over-temperature)\n"
    "  env bobc temp <degrees>|auto   the chassis board's thermal sensor (the BOBC temperature)\n"
    "  env fanc <0-3> inlet <degrees> | <fan 0|1> stop|zero|run | status <0x23|0x27> <byte>\n"
    "  env standby                    the CMU and GIOU stand-by switch lines\n"
    "  led                            every LED: off, on or blinking\n";

// Returns false only if the command is not "env" or "led", leaving it to others. Any handled
// command returns true, with ok telling success from failure and out holding the reply in both
// cases.
bool envCommand(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    if (a.empty() || (a[0] != "env" && a[0] != "led")) {
        return false;
    }
    // Set first, so the error paths below need only fill in the text.
    ok = false;
    EnvDevices* d = of(c);
    if (!d) {
        out = "no environment devices in this chassis\n";
        return true;
    }
    if (a[0] == "led") {
        out = ledText(c, *d);
        ok = a.size() == 1;
        return true;
    }
    long x = 0, y = 0, z = 0, v = 0;
    if (a.size() == 2 && a[1] == "standby") {
        out = standbyText(c);
        ok = true;
        return true;
    }
    if (a.size() == 2 && a[1] == "show") {
        char line[160];
        for (int n = 0; n < 16; ++n) {
            for (int e = 0; e < 2; ++e) {
                const auto& g = d->router[n][e];
                // Units are printed with the numbers that "env gpio" accepts: router 3's second
                // expander shows as 11. The status comes from peekReg(), so showing it does not
                // clear the latched bit.
                snprintf(line, sizeof line, "ROUTER#%d GPIO#%d in 0x%04x out 0x%04x cfg 0x%04x  THRM#%d %.3f status 0x%02x\n",
                         n, e + (n % 2) * 10, g->inputs(), g->outputs(), g->config(), e + (n % 2) * 10,
                         d->thrm[n][e]->temperature() / 8.0, d->thrm[n][e]->peekReg(0x02));
                out += line;
            }
        }
        for (int cmu = 0; cmu < 8; ++cmu) {
            for (int e = 0; e < 4; ++e) {
                const auto& g = d->cmu[cmu][e];
                snprintf(line, sizeof line, "CMU#%d GPIO#%d in 0x%04x out 0x%04x cfg 0x%04x\n", cmu, 20 + e,
                         g->inputs(), g->outputs(), g->config());
                out += line;
            }
        }
        snprintf(line, sizeof line, "BOBC THRM %.3f status 0x%02x\n", d->bobc->temperature() / 8.0,
                 d->bobc->peekReg(0x02));
        out += line;
        for (int e = 0; e < 2; ++e) {
            const auto& g = d->board[e];
            snprintf(line, sizeof line, "BOBC GPIO#%d in 0x%04x out 0x%04x cfg 0x%04x\n", 80 + e, g->inputs(),
                     g->outputs(), g->config());
            out += line;
        }
        for (int i = 0; i < 4; ++i) {
            out += d->fanc[i]->describe(i);
        }
        ok = true;
        return true;
    }
    // Number and range checks are part of the condition, so a bad pin or level falls through to
    // the usage text, while an expander that does not exist gets its own message.
    if (a.size() == 7 && a[1] == "gpio" && a[4] == "input" && devices::parseNumber(a[2], x) && devices::parseNumber(a[3], y) && devices::parseNumber(a[5], z) &&
        devices::parseNumber(a[6], v) && z >= 0 && z <= 15 && (v == 0 || v == 1)) {
        auto g = expander(*d, x, y);
        if (!g) {
            out = "no expander " + a[3] + " of " + a[2] + "\n";
            return true;
        }
        g->setInput(static_cast<unsigned>(z), v == 1);
        out = "GPIO#" + a[3] + " input " + a[5] + " = " + a[6] + "\n";
        ok = true;
        return true;
    }
    // Sensors are numbered 0 and 1 on every router, without the 10 and 11 used for the expanders
    // of odd routers.
    if (a.size() == 6 && a[1] == "thrm" && a[4] == "temp" && devices::parseNumber(a[2], x) && devices::parseNumber(a[3], y) && x >= 0 && x < 16 &&
        (y == 0 || y == 1)) {
        int e = 0;
        if (a[5] == "auto") {
            d->thrm[x][y]->setTemperature(std::nullopt);
        } else if (degrees(a[5], e) && e >= 0) {
            // THERM is evaluated inside this call. With the reset limit, 126 degrees (1008 > 1000)
            // meets the trip condition before the reply is built.
            d->thrm[x][y]->setTemperature(e);
        } else {
            out = "bad temperature: " + a[5] + " (0 to 255 degrees, or auto)\n";
            return true;
        }
        out = "ROUTER#" + a[2] + " THRM " + a[3] + " temperature " + a[5] + "\n";
        ok = true;
        return true;
    }
    if (a.size() == 4 && a[1] == "bobc" && a[2] == "temp") {
        int e = 0;
        if (a[3] == "auto") {
            d->bobc->setTemperature(std::nullopt);
        } else if (degrees(a[3], e) && e >= 0) {
            d->bobc->setTemperature(e);
        } else {
            out = "bad temperature: " + a[3] + " (0 to 255 degrees, or auto)\n";
            return true;
        }
        out = "BOBC THRM temperature " + a[3] + "\n";
        ok = true;
        return true;
    }
    if (a.size() >= 5 && a[1] == "fanc" && devices::parseNumber(a[2], x) && x >= 0 && x < 4) {
        auto& f = d->fanc[x];
        int e = 0;
        if (a.size() == 5 && a[3] == "inlet" && degrees(a[4], e)) {
            f->setInlet(e);
        } else if (a.size() == 5 && devices::parseNumber(a[3], y) && (y == 0 || y == 1) &&
                   (a[4] == "stop" || a[4] == "zero" || a[4] == "run")) {
            // "run" clears an earlier "stop" or "zero".
            f->setFault(static_cast<int>(y), a[4] == "stop"   ? FanController::FanFault::Stopped
                                             : a[4] == "zero" ? FanController::FanFault::ZeroCount
                                                              : FanController::FanFault::None);
        } else if (a.size() == 6 && a[3] == "status" && devices::parseNumber(a[4], y) && (y == 0x23 || y == 0x27) && devices::parseNumber(a[5], v) &&
                   v >= 0 && v <= 255) {
            // Stores the byte directly, without a bus transfer, so injected bus faults and stuck
            // registers do not affect it.
            f->poke(static_cast<uint8_t>(y), static_cast<uint8_t>(v));
        } else {
            out = std::string("usage:\n") + kUsage;
            return true;
        }
        out = f->describe(static_cast<int>(x));
        ok = true;
        return true;
    }
    out = std::string("usage:\n") + kUsage;
    return true;
}

// Registers the model during static initialization. The name "env" must match the one of() looks
// up, and the object behind the void pointer must be the EnvDevices from install(), since of()
// casts it back.
const ModelExtensionRegistrar registrar(ModelExtension{
    "env", [](Chassis& c) -> std::shared_ptr<void> { return install(c); }, envCommand, kUsage});

} // namespace

std::shared_ptr<EnvDevices> install(Chassis& c)
{
    auto d = std::make_shared<EnvDevices>();
    for (int n = 0; n < 16; ++n) {
        for (int e = 0; e < 2; ++e) {
            d->router[n][e] = std::make_shared<GpioExpander>();
            // The two expanders can share one address because each sits on its own bus, 1 or 2.
            c.controller(n).i2cBus(1 + static_cast<unsigned>(e)).attachPinned(kExpanderAddr, d->router[n][e]);
        }
        // The router is on while its power switch (expander 0, port 0
        // bit 0) is driven.
        std::weak_ptr<GpioExpander> first = d->router[n][0];
        // Holds the expander weakly, so the sensors do not keep it alive; once it is gone, the
        // router counts as off. After reset all pins are inputs, so the power bit is not driven
        // and the sensors read 25 degrees.
        auto power = [first] {
            auto g = first.lock();
            return g && ((g->outputs() & ~g->config()) & 0x1) != 0;
        };
        for (int e = 0; e < 2; ++e) {
            d->thrm[n][e] = std::make_shared<ThermalSensor>(power, e == 0 ? 45 : 50);
            c.controller(n).i2cBus(kThrmBus).attachPinned(kThrmAddr[e], d->thrm[n][e]);
        }
        // The CPU sensor's THERM output: the CMU controller's thermal-trip
        // signal of this router's position.
        d->thrm[n][0]->onTherm([&c, n](bool on) {
            // Routers 2k and 2k+1 share the controller 16+k. For n = 5 this is controller 18 with
            // bit 14 (0x4000); n = 4 uses bit 6 of the same one. The chassis is captured by
            // reference and must outlive the sensor.
            envintr::signal(c, 16 + n / 2, 1u << (6 + 8 * (n % 2)), on);
        });
        // The I/O-side sensor's THERM output: the node controller's thermal
        // trip (its thermal status and factor). Only THERM trips it, so a
        // temperature past the ALERT limit or the stack's thresholds stays
        // a warning of the threshold poll; the CPU sensor's THERM is the
        // CMU's trip above.
        d->thrm[n][1]->onTherm([&c, n](bool on) { envintr::nodeThermalTrip(c, n, on); });
    }
    for (int cmu = 0; cmu < 8; ++cmu) {
        for (int e = 0; e < 4; ++e) {
            d->cmu[cmu][e] = std::make_shared<GpioExpander>();
            // Unlike the router expanders, these four share bus 0 and are told apart by
            // consecutive addresses. Index e is unit 20 + e in the commands.
            c.controller(16 + cmu).i2cBus(0).attachPinned(static_cast<uint8_t>(kExpanderAddr + e), d->cmu[cmu][e]);
        }
    }
    d->board[0] = std::make_shared<GpioExpander>();
    d->board[1] = std::make_shared<GpioExpander>();
    // Pins 0-3: the four fan units' presence, high while a unit is seated
    // (all four are).
    for (unsigned u = 0; u < 4; ++u)
        d->board[1]->setInput(u, true);
    c.spI2cBus(kSpExpanderBus80).attachPinned(kExpanderAddr, d->board[0]);
    c.spI2cBus(kSpExpanderBus81).attachPinned(kExpanderAddr, d->board[1]);
    // The chassis board's own thermal sensor (the BOBC temperature),
    // powered from AC-on.
    d->bobc = std::make_shared<ThermalSensor>([] { return true; }, kBobcWarm);
    c.spI2cBus(kBobcThrmBus).attachPinned(kBobcThrmAddr, d->bobc);
    for (int i = 0; i < 4; ++i) {
        d->fanc[i] = std::make_shared<FanController>();
        c.spI2cBus(kFancBus[i]).attachPinned(kFancAddr[i], d->fanc[i]);
    }
    return d;
}

// The pointer does not own the devices and may be null, so envCommand() checks it before use.
EnvDevices* of(Chassis& c)
{
    return static_cast<EnvDevices*>(c.extension("env").get());
}

} // namespace sp::sim::env
