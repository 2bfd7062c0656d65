#pragma once
// The regulated rails of the CMU boards as the BoB plug-in's power
// sequences drive them: point-of-load regulators (POL), the routers' power
// switches (PSW), the ADCs that measure the rails without a regulator of
// their own, and the SBCC device of each CMU.
//
// Rails follow the output-enable fields of the GPIO expanders
// (env/EnvModel.h): a rail reaches its nominal voltage kRiseMs after its
// enable comes on and falls linearly to 0 within kFallMs after it goes off
// (below 0.65 of nominal after 0.35 * kFallMs), on the system clock.
//   Router n (expander 0 of router n; node controller n, bus 1 unless
//   noted): PSW 0 (bus 2, 0x40) port 0 bit 0, 12 V; POL 0 (0x20) bit 1,
//   0.8 V; POL 1 (0x18) bit 3, 0.85 V; POL 2 (0x1B), POL 3 (0x1D) port 1
//   bit 0, 1.2 V; POL 4 (0x28), POL 5 (0x2B) port 1 bit 1, 1.2 V; POL 6
//   (0x2D) bit 2, 0.9 V; the 2.56 V rail (ADC 20 input n % 2 of CMU n / 2)
//   bit 7.
//   CMU c (CMU controller 16 + c, bus 0): POL 21 (0x18) expander 20 port 0
//   bit 3, 1.83 V; the 3.33 V rail (ADC 20 input 2) expander 20 port 1
//   bits 0-3; POL 22 (0x28), POL 29 (0x2B) expander 22 bit 1, 0.9 V; POL 25
//   (0x2D) expander 22 bit 0, 3.3 V; the 1.8 V rail (ADC 21 input 1)
//   expander 22 bit 2.
//   GIOU g (node controller 2 for GIOU 0, 10 for GIOU 1, bus 3): POL 30
//   (0x30) 1.8 V, POL 31 (0x31) 1.2 V, POL 32 (0x32) 0.9 V, stand-by rails
//   up from AC-on, READ_VOUT in DIRECT format as the power switches
//   (rails giou<g>.pol30-32).
// READ_VOUT (0x8B): LINEAR16 by VOUT_MODE 0x14 (exponent -12); POL 0 and
// its twin POL 10 report plain millivolts, the nominal being 5 * VID + 245
// once VOUT_COMMAND (0x21) was written (0.8 V before). PSWs in DIRECT
// format (31.25 mV per count: READ_VIN 0x88, READ_VOUT). Every write a
// regulator accepts is kept (command and data bytes, without the PEC).
// READ_TEMPERATURE_1 (0x8D) reads 25 degrees until set (`power rail <name>
// temp <degrees>`: a hot or cold regulator).
//
// ADCs 20 and 21 of each CMU (0x48, 0x49 on the CMU controller's bus 0)
// and 80 (service processor bus 1, 0x48): register 1 (two bytes) starts a
// conversion of input (byte 0 >> 4) & 3 when bit 7 of byte 0 is written
// and reads bit 7 clear for kConversionMs; register 0 gives the sample in
// 12 bits, 2 mV per count, as (count >> 4, (count & 0xF) << 4). Inputs not
// wired to a rail read fixed values.
//
// SBCC (0x44 on each CMU controller's bus 0): byte registers 0x10-0x1B; a
// read without a register gives the 16-bit version word, most significant
// byte first.
//
// Emergency signals: a rail of a CMU board that is stuck low, or whose
// regulator trips on over-current (its output then falls to 0), asserts
// its emergency signal at the CMU controller (see model/bob/EnvIntr.h:
// the signal status 0x40080, and with its check enable set the active
// state, detail and interrupt). Bits (position 0 = the CMU's first
// router, position 1 = its second, which adds 8): router POL 0-5 bits
// 0-5, POL 6 bit 16 (20 at position 1), PSW bit 7; POL 0's over-current
// bit 17 (21 at position 1); the CMU's POL 21 bit 24 (its other POLs and
// the ADC-only rails have none). Over-current on a rail without a bit of
// its own raises its power-good bit (the regulator switched off). The
// routers' thermal trips (bits 6 and 14) come from the thermal sensors
// (env/EnvModel.h).
//
// vchassis: power ... (see the usage text).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/devices/Devices.h"

namespace sp::sim {

class Chassis;

namespace power {

constexpr uint64_t kRiseMs = 20;
constexpr uint64_t kFallMs = 1000;
constexpr uint64_t kConversionMs = 3;

enum class RailFault { None, Low, High, Tolerance, OverCurrent };

class PowerState;

// A PMBus regulator or power switch whose output follows one rail.
class Regulator : public devices::PmbusDevice {
public:
    enum class Format { Linear16, Millivolts, Direct };
    Regulator(uint8_t addr7, std::shared_ptr<PowerState> state, int rail, Format format);
    I2cResult write(const uint8_t* data, size_t n) override;
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override;
    std::string kind() const override { return "regulator"; }
    struct Write {
        uint8_t command;
        std::vector<uint8_t> data;
    };
    std::vector<Write> writes() const;
    void clearWrites();
    int rail() const { return rail_; }
    // READ_TEMPERATURE_1 (0x8D) in the regulator's format (LINEAR11, or
    // DIRECT at 0.5 degrees a count for a power switch); 25 at reset.
    void setTemperature(int degrees);

private:
    uint8_t addr_;
    std::shared_ptr<PowerState> state_;
    int rail_;
    Format format_;
    mutable std::mutex logMutex_;
    std::vector<Write> log_;
};

class Adc : public devices::ModelDevice {
public:
    // inputs[i]: rail index, or -1 with fixed[i] millivolts at the input.
    Adc(std::shared_ptr<PowerState> state, std::vector<int> rails, std::vector<uint32_t> fixedMv);
    I2cResult write(const uint8_t* data, size_t n) override;
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override;
    std::string kind() const override { return "adc"; }
    void setStall(bool stall);
    // The two result bytes of an input's conversions (byte 0 in bits 15-8);
    // -1 gives the input's voltage again.
    void setRaw(unsigned input, int raw);

private:
    std::shared_ptr<PowerState> state_;
    std::vector<int> rails_;
    std::vector<uint32_t> fixed_;
    uint8_t ptr_ = 0;
    uint8_t config_[2] = {0x43, 0xE3};
    uint64_t busyUntil_ = 0;
    uint16_t sample_ = 0;
    bool stall_ = false;
    int raw_[4] = {-1, -1, -1, -1};
    int rawNext_ = -1;
};

class Sbcc : public devices::ModelDevice {
public:
    I2cResult write(const uint8_t* data, size_t n) override;
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override;
    std::string kind() const override { return "sbcc"; }
    uint8_t reg(uint8_t r) const;
    void setVersion(uint16_t v);

private:
    uint8_t regs_[256] = {};
    uint8_t ptr_ = 0;
    uint16_t version_ = 0x0600;
};

struct RailInfo {
    std::string name;     // "router3 pol2", "cmu1 adc20.2", ...
    double nominalMv;
    double mv;            // now
    bool enabled;
    RailFault fault;
};

class PowerState {
public:
    // Millivolts of a rail now.
    double railMv(int rail);
    // emgChannel -1: no emergency signal; ocBit -1: over-current raises
    // emgBit.
    int addRail(std::string name, double nominalMv, int emgChannel, int emgBit, int ocBit = -1);
    void setEnabled(int rail, bool on);
    void setNominal(int rail, double mv);
    // A fault; factor scales the nominal voltage for Tolerance.
    void setFault(int rail, RailFault f, double factor = 1.0);
    int find(const std::string& name) const;
    std::vector<RailInfo> rails();
    // The emergency signals a rail's fault asserts: (channel, asserted
    // bits, every bit of the rail); channel -1 for none.
    struct Signals {
        int channel = -1;
        uint32_t asserted = 0, all = 0;
    };
    Signals signals(int rail) const;

private:
    struct Rail {
        std::string name;
        double nominal;
        bool on = false;
        uint64_t since = 0;
        double offFrom = 0;   // voltage when the enable went off
        RailFault fault = RailFault::None;
        double factor = 1.0;
        int emgChannel = -1, emgBit = 0, ocBit = -1;
    };
    double mvLocked(Rail& r, uint64_t now) const;
    mutable std::mutex mutex_;
    std::vector<Rail> rails_;
};

struct PowerDevices {
    std::shared_ptr<PowerState> state;
    // Router n: PSW, POL 0-6; CMU c: POL 21, 22, 25, 29.
    std::shared_ptr<Regulator> routerPsw[16];
    std::shared_ptr<Regulator> routerPol[16][7];
    std::shared_ptr<Regulator> cmuPol[8][4];
    // GIOU g: POL 30, 31, 32.
    std::shared_ptr<Regulator> giouPol[2][3];
    std::shared_ptr<Adc> adc[8][2];
    std::shared_ptr<Adc> boardAdc;
    std::shared_ptr<Sbcc> sbcc[8];
};

std::shared_ptr<PowerDevices> install(Chassis& c);
PowerDevices* of(Chassis& c);

} // namespace power
} // namespace sp::sim
