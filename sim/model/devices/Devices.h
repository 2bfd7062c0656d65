#pragma once
// Device models of the simulated chassis behind the board controllers and on
// the service processor's own buses, and the service processor's device
// nodes that reach them:
//  - I2C device models: a register-file device, an EEPROM (1- or 2-byte
//    addressing, page writes wrap in their page) and a PMBus device with
//    packet error checking, each with per-register fault injection (NAK k
//    times then succeed, time-out k times, PEC error k times, a stuck value);
//  - I/O commands of every board controller: single I2C access by bus and
//    address (command 0x40 | mode), JTAG scan by code with scan chains held
//    here (command 0x80 | code), SBUS scan-in (0xC4, logged); each single
//    I2C access is written into the controller's I2C history ranges;
//  - the devices of the chassis' unit table: on each node controller's buses
//    the CPU, memory, interconnect, I/O controller, thermal, regulator, GPIO
//    expander, switch devices; on each CMU controller the optical modules,
//    expanders, ADCs, regulators, controller and FRU ROM; on the service
//    processor's buses the PSUs (PMBus), PSU controller, fan controllers,
//    expanders, ADC and FRU ROMs;
//  - device nodes: "/dev/i2c-<n>" (Linux I2C_RDWR) for the service
//    processor's buses, "/dev/gpio0" (its pins: ports 0-3 bidirectional with
//    a debounce clock, higher ports output-only) and "/dev/mem" (physical
//    register access of libmmap).
//
// Command line (vchassis): dev <ch|sp> <bus> <addr7> nak|timeout|pec|count <reg|-1> <k>,
// stuck <reg> <value>, clear, peek <reg> [n], poke <reg> <byte>..., word <cmd> <value>;
// gpio-in <pin> <level>.
//
// Adding a device: make the model (derive from ModelDevice, or configure a
// RegFileDevice / Eeprom / PmbusDevice) and attach it to a bus:
//   auto psu = std::make_shared<PmbusDevice>(0x3C);
//   psu->setWord(0x8B, 0x1234);                               // READ_VOUT
//   chassis.spI2cBus(2).attach(0x3C, psu);                    // SP bus 2
//   chassis.controller(ch).i2cBus(bus).attach(addr7, dev);    // behind a controller
// Faults: dev->injectNak(reg, k), injectTimeout(reg, k), injectPecError(reg, k),
// injectCountError(reg, k), setStuck(reg, value); reg -1 means every register.

#include "VChassis.h"
#include "model/Chassis.h"
#include "model/I2c.h"

#include <array>
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace sp::sim::devices {

// Per-register faults of a device (register -1: all registers).
struct RegisterFault {
    int nak = 0;
    int timeout = 0;
    int pecError = 0;
    int countError = 0;
    bool stuck = false;
    uint8_t stuckValue = 0;
};

class ModelDevice : public I2cDevice {
public:
    void injectNak(int reg, int count);
    void injectTimeout(int reg, int count);
    void injectPecError(int reg, int count);
    // The next `count` reads of reg that answer a byte count answer one
    // that does not match their data.
    void injectCountError(int reg, int count);
    void setStuck(int reg, uint8_t value);
    void clearFaults();
    uint64_t transactions() const;

protected:
    // The fault to apply to a transaction on reg (counts consumed); Ok when none.
    I2cResult takeFault(int reg);
    bool takePecError(int reg);
    bool takeCountError(int reg);
    bool stuck(int reg, uint8_t& value) const;
    mutable std::mutex mutex_;
    uint64_t transactions_ = 0;

private:
    // Takes one of a counted fault of reg (or of every register).
    bool takeCounted(int reg, int RegisterFault::*field);
    std::map<int, RegisterFault> faults_;
};

// A register file: the first addrBytes bytes of a write set the pointer.
class RegFileDevice : public ModelDevice {
public:
    explicit RegFileDevice(size_t size = 256, unsigned addrBytes = 1);
    I2cResult write(const uint8_t* data, size_t n) override;
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override;
    std::string kind() const override { return "regfile"; }
    uint8_t peek(size_t reg) const;
    void poke(size_t reg, uint8_t v);
    void pokeBytes(size_t reg, const std::vector<uint8_t>& bytes);
    size_t size() const { return regs_.size(); }

protected:
    virtual size_t advance(size_t p) const { return (p + 1) % regs_.size(); }
    size_t pointerFrom(const uint8_t* cmd, size_t n) const;
    std::vector<uint8_t> regs_;
    unsigned addrBytes_;
    size_t ptr_ = 0;
};

// An EEPROM: reads run on through the whole array; writes wrap inside their
// page (pageSize bytes). After a write of data the device answers nothing
// (NAK) for writeCycleMs on the system clock while it programs the page.
class Eeprom : public RegFileDevice {
public:
    Eeprom(size_t size, unsigned addrBytes, size_t pageSize = 16, unsigned writeCycleMs = 0);
    I2cResult write(const uint8_t* data, size_t n) override;
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override;
    std::string kind() const override { return "eeprom"; }

private:
    bool programming() const;
    size_t page_;
    unsigned cycleMs_;
    uint64_t busyUntil_ = 0;
};

// A PMBus device: each command holds its data bytes (length as PMBus defines
// it); a read returns the data followed by the PEC over the whole transaction;
// a write with a PEC byte is accepted only when the PEC is right (a wrong PEC
// is not acknowledged and changes nothing).
class PmbusDevice : public ModelDevice {
public:
    explicit PmbusDevice(uint8_t addr7);
    void setBytes(uint8_t command, const std::vector<uint8_t>& data);   // for block commands: the data
    void setWord(uint8_t command, uint16_t value);                      // little-endian, as PMBus sends it
    std::vector<uint8_t> bytes(uint8_t command) const;
    uint64_t rejectedWrites() const;
    I2cResult write(const uint8_t* data, size_t n) override;
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override;
    std::string kind() const override { return "pmbus"; }

private:
    uint8_t addr_;
    std::map<uint8_t, std::vector<uint8_t>> values_;
    uint64_t rejected_ = 0;
};

// The service processor's GPIO pins.
class SpGpio {
public:
    struct Pin {
        bool output = false;
        uint8_t outLevel = 0;
        uint8_t inLevel = 0;
        uint8_t debounce = 0;
        bool debounceEnabled = false;
        uint8_t polarity = 0; // 0 active low, 1 active high
        uint8_t pull = 0;
        uint8_t trigger = 0; // SP_GPIO_TRIG_*
    };
    // The level a device outside drives on an input pin.
    void setInput(unsigned pin, uint8_t level);
    Pin pin(unsigned pin) const;
    // 0 or -errno; value in/out as the request says.
    int request(unsigned long req, unsigned pin, int32_t& value);

private:
    mutable std::mutex mutex_;
    // An interrupt of a triggered pin on a level change (the oldest are
    // dropped beyond SP_GPIO_EVENTS_MAX); mutex_ held.
    void noteChange(unsigned pin, uint8_t before, uint8_t after);
    std::array<Pin, 256> pins_{};
    std::deque<std::pair<unsigned, uint8_t>> events_;
};

// The scan chains of the controllers' JTAG masters and the SBUS scan-ins
// they were asked for.
class JtagModel {
public:
    std::vector<uint8_t> chain(int ch, uint8_t code, uint16_t selector) const;
    void setChain(int ch, uint8_t code, uint16_t selector, const std::vector<uint8_t>& bytes);
    struct SbusScan {
        int ch;
        uint16_t first, second, third;
    };
    std::vector<SbusScan> sbusScans() const;
    // Chassis lock held by the callers below.
    std::map<std::tuple<int, uint8_t, uint16_t>, std::vector<uint8_t>> chains;
    std::vector<SbusScan> scans;
    mutable std::recursive_mutex* lock = nullptr;
};

// Everything above, installed on one chassis.
class ChassisDevices {
public:
    explicit ChassisDevices(VChassis& vc);
    SpGpio& gpio() { return gpio_; }
    JtagModel& jtag() { return jtag_; }
    // The model at a bus address behind a controller / on a service
    // processor bus (null when none).
    template <class T = ModelDevice>
    std::shared_ptr<T> at(int ch, unsigned bus, uint8_t addr7)
    {
        return std::dynamic_pointer_cast<T>(vc_.model().controller(ch).i2cBus(bus).device(addr7));
    }
    template <class T = ModelDevice>
    std::shared_ptr<T> atSp(unsigned bus, uint8_t addr7)
    {
        return std::dynamic_pointer_cast<T>(vc_.model().spI2cBus(bus).device(addr7));
    }

private:
    VChassis& vc_;
    SpGpio gpio_;
    JtagModel jtag_;
};

// The contents of CMU c's FRU ROM (65536 bytes): board area with the
// serial number "CM24000001" followed by 00 + c, internal-use area with both CPUs mounted,
// of type FRU_CPU_TYPE, revision FRU_CPU_REV and generation
// FRU_CPU_GENERATION (CPU, interconnect interface, router, I/O controller).
constexpr uint8_t FRU_CPU_TYPE = 0x11;
constexpr uint16_t FRU_CPU_REV = 0x4241;   // revision letters "BA"
constexpr uint16_t FRU_CPU_GENERATION = 0x0200;
constexpr uint16_t FRU_CMU_GENERATION = 0x0200;
std::vector<uint8_t> cmuFruImage(int cmu);
// The BIOU's generation (its generation data entries are 0x0100 and 0x0200).
constexpr uint16_t FRU_BIOU_GENERATION = 0x0200;
std::vector<uint8_t> biouFruImage();

// Installs the device models and device nodes on a chassis (once per
// chassis: every VChassis gets them at construction through the chassis
// extension "devices") and returns them. Models of the same addresses
// that another extension attached with attachPinned stay in place.
ChassisDevices& installChassisDevices(VChassis& vc);
// The devices of a chassis (installed on first use).
ChassisDevices& devicesOf(VChassis& vc);
// Drops the devices of a chassis that goes away (VChassis' destructor).
void forgetChassisDevices(VChassis& vc);
// The service processor's GPIO pins of the VChassis that holds a chassis
// model (null when none).
SpGpio* gpioOf(Chassis& c);
// A whole number of a vchassis command (decimal, 0x hex or 0 octal).
bool parseNumber(const std::string& text, long& value);

// I2C history of a controller, as the single I2C accesses write it:
// 16-byte entries in the ring at 0x128000 (256 entries), the next entry's
// index at 0x120010 (u16), the history control byte at 0x120020 (1 once an
// access failed: the history then holds still until it is written 0).
constexpr uint32_t kHistRing = 0x128000;
constexpr uint32_t kHistIndex = 0x120010;
constexpr uint32_t kHistControl = 0x120020;

} // namespace sp::sim::devices
