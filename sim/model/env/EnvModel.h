#pragma once
// The environment of the simulated chassis as the BoB plug-in drives it:
// 16-bit I2C GPIO expanders, the routers' thermal sensors and the fan
// controllers.
//
// GPIO expanders (registers 0-7 one byte each: 0/1 input port 0/1, 2/3
// output, 4/5 polarity inversion, 6/7 configuration, a set configuration
// bit makes the pin an input; a transfer moves on to the other register of
// the pair). The input register shows the output latch on output pins and
// the level a device outside drives (setInput) on input pins, each after
// its polarity inversion. A 16-bit reader takes the two bytes from register
// 0: port 0 first. Outputs reset to 0, configuration to 0xFF (all inputs).
// Placed at every expander of the hardware access API's device table:
//   node controller n, buses 1 and 2 (0x24): expanders 0 and 1 of router n
//   (10 and 11 when n is odd);
//   CMU controller 16 + c, bus 0 (0x24-0x27): expanders 20-23 of CMU c;
//   service processor buses 1 and 5 (0x24): the chassis board's 80 and 81.
// Other models see the outputs (outputs()/watch()): the router's power
// switch is output port 0 bit 0 of its expander 0; expander 81 port 0 bits
// 0-3 are the fan units' presence inputs (low: unit seated).
//
// Thermal sensors THRM 0 and 1 of router n: node controller n, bus 1, 0x4C
// and 0x7C. 0x01 temperature high byte (whole degrees), 0x10 low byte
// (bits 7-5 eighths), 0x02 status, 0x07/0x13 external diode high limit,
// 0x1F channel mask. The temperature is 25 degrees while the router is off
// and warms to 45 (CPU) or 50 (PCIe switch) once its power switch is on,
// unless set (setTemperature). Status bit 0x04 latches while the diode is
// above its limit or unpowered and clears on a read once that is over.
// 0x19 THERM limit (whole degrees, 125 at reset): while the temperature is
// above it the sensor's THERM output is asserted; the CMU board wires the
// THERM output of each router's sensor 0 (10) to its CMU controller's
// emergency signal 6 (14), see model/bob/EnvIntr.h. The THERM output of
// sensor 1 (11), the node's I/O side, is the node's thermal trip: node
// controller n's thermal status bit 0x10 follows it and its coming on
// raises the node's thermal factor. The trip is the THERM comparator, not
// the ALERT limit (0x07/0x13): ALERT and the IPMI stack's thresholds are
// the warnings the threshold poll reports, the trip powers the node off.
//
// The chassis board's thermal sensor (the BOBC temperature): service
// processor bus 1, 0x4C, the same device as the routers', powered from
// AC-on (kBobcWarm degrees until set).
//
// Fan controllers FANC 0-3: service processor buses 5 and 6, 0x2F and 0x2E.
// 0x02/0x03 diode 1 (inlet) 16-bit two's complement in eighths in bits
// 15-5, 0x04 diode 2; per fan (F = 0x40, 0x80) F+0x00 drive, F+0x0E/0F the
// tachometer count (13 bits: high byte, then bits 2-0 of the count in bits
// 7-5 of the low byte), F+0x10 table control (0x20: the table drives the
// fan), F+0x11+5k / F+0x12+5k step k's tach target (high byte of the count)
// and temperature threshold. The count moves by one every system
// millisecond towards its target: the full-speed count out of table
// control with drive 0xFF, else the target of the highest step whose
// threshold the inlet temperature reaches (step 0 below all). Faults: a
// stopped fan reads tach high byte 0xFF, a zero count reads 0.
//
// The FRU ROMs (devices/Devices.h, Eeprom) do not answer during their write
// cycle.
//
// vchassis: env ... (see the usage text); led shows the LEDs.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/LevelLine.h"
#include "model/devices/Devices.h"

namespace sp::sim {

class Chassis;

namespace env {

constexpr uint8_t kExpanderAddr = 0x24;   // 7-bit; CMU side 0x24-0x27
constexpr unsigned kSpExpanderBus80 = 1;
constexpr unsigned kSpExpanderBus81 = 5;
constexpr unsigned kThrmBus = 1;
constexpr uint8_t kThrmAddr[2] = {0x4C, 0x7C};
constexpr unsigned kBobcThrmBus = 1;
constexpr uint8_t kBobcThrmAddr = 0x4C;
constexpr int kBobcWarm = 38;
constexpr unsigned kFancBus[4] = {5, 5, 6, 6};
constexpr uint8_t kFancAddr[4] = {0x2F, 0x2E, 0x2F, 0x2E};
// Tach count at full speed (about 19,660 rpm by the controller's formula).
constexpr uint16_t kFullSpeedCount = 800;

class GpioExpander : public devices::ModelDevice {
public:
    GpioExpander();
    I2cResult write(const uint8_t* data, size_t n) override;
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override;
    std::string kind() const override { return "gpio-expander"; }
    // Register r (0-7) as a reader sees it.
    uint8_t reg(unsigned r) const;
    // 16-bit views: port 0 in bits 0-7.
    uint16_t outputs() const;
    uint16_t config() const;
    uint16_t inputs() const;
    // The level a device outside drives on pin p (0-15).
    void setInput(unsigned pin, bool level);
    // Called (outside the device's lock) after each write with outputs and
    // configuration.
    void watch(std::function<void(uint16_t outputs, uint16_t config)> fn);

private:
    uint8_t regLocked(unsigned r) const;
    uint8_t regs_[8];
    uint16_t external_ = 0;
    unsigned ptr_ = 0;
    std::vector<std::function<void(uint16_t, uint16_t)>> watchers_;
};

// A device of one-byte registers behind a one-byte pointer that moves on
// with each byte; the model says what each register reads and takes.
class ByteRegDevice : public devices::ModelDevice {
public:
    I2cResult write(const uint8_t* data, size_t n) override;
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override;

protected:
    // With the device's lock held.
    virtual uint8_t readLocked(uint8_t r) = 0;
    virtual void writeLocked(uint8_t r, uint8_t v) = 0;
    virtual void beforeWriteLocked() {}

private:
    uint8_t ptr_ = 0;
};

class ThermalSensor : public ByteRegDevice {
public:
    // power: whether the sensor's router is on; warm: degrees when on.
    ThermalSensor(std::function<bool()> power, int warm);
    std::string kind() const override { return "thermal-sensor"; }
    // Temperature in eighths of a degree (0 and above); nullopt: follow
    // the router's power again.
    void setTemperature(std::optional<int> eighths);
    int temperature() const;
    uint8_t peekReg(uint8_t r) const;
    // Called (outside the sensor's lock) when the THERM output changes.
    void onTherm(std::function<void(bool)> fn);
    I2cResult write(const uint8_t* data, size_t n) override;

protected:
    uint8_t readLocked(uint8_t r) override;
    void writeLocked(uint8_t r, uint8_t v) override;

private:
    int temperatureLocked() const;
    // Brings the THERM output up to date (without the lock).
    void updateTherm();
    std::function<bool()> power_;
    LevelLine therm_;
    int warm_;
    std::optional<int> forced_;
    uint8_t regs_[256];
    bool latched_ = false;
};

class FanController : public ByteRegDevice {
public:
    FanController();
    std::string kind() const override { return "fan-controller"; }
    enum class FanFault { None, Stopped, ZeroCount };
    void setFault(int fan, FanFault f);
    // Inlet (diode 1) temperature in eighths (may be negative).
    void setInlet(int eighths);
    void poke(uint8_t reg, uint8_t value);
    uint8_t peekReg(uint8_t reg);
    // Current tach count of fan j (after advancing to now).
    uint16_t count(int fan);
    std::string describe(int index);

protected:
    uint8_t readLocked(uint8_t r) override;
    void writeLocked(uint8_t r, uint8_t v) override;
    // The counts run towards the targets of before a write until then.
    void beforeWriteLocked() override { advanceLocked(); }

private:
    void advanceLocked();
    uint16_t targetLocked(int fan) const;
    uint8_t regs_[256];
    double count_[2];
    FanFault fault_[2] = {FanFault::None, FanFault::None};
    uint64_t last_ = 0;
    uint8_t lowLatch_[2] = {0, 0};
};

struct EnvDevices {
    // Router n's expanders 0/1 (10/11), sensors 0/1 (10/11).
    std::shared_ptr<GpioExpander> router[16][2];
    std::shared_ptr<ThermalSensor> thrm[16][2];
    // CMU c's expanders 20-23.
    std::shared_ptr<GpioExpander> cmu[8][4];
    // The chassis board's 80 and 81.
    std::shared_ptr<GpioExpander> board[2];
    std::shared_ptr<FanController> fanc[4];
    std::shared_ptr<ThermalSensor> bobc;
};

// Installs the environment devices on a chassis (done for every chassis by
// the extension registrar) and finds them again.
std::shared_ptr<EnvDevices> install(Chassis& c);
EnvDevices* of(Chassis& c);

} // namespace env
} // namespace sp::sim
