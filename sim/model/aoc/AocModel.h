#pragma once
// The optical modules of the simulated chassis: three per CMU, behind the
// CMU controller (channel 16 + c), buses 0, 1 and 2 at 0x50 (0xA0 on the
// wire), in place of the plain EEPROMs there.
//
// Two-wire memory map: bytes 0-127 the lower page, byte 127 selects the
// upper page (0-3) seen at 128-255. Latched flags (3-7, 9-14) are cleared
// by reading; byte 6 bit 0 is the initialisation-complete bit, set about
// 1.5 s of system time after ResetL is released (it is not latched). The
// masks 100-104 and page-3 242-247 keep a masked flag from raising IntL.
// Page-2 bytes 128-130 are the module's alarm summary: besides what was
// written there, a bit reads set while its group of latched flags holds a
// bit (128: bit 7 flag 3 bits 7-4, 6 flag 4 bits 7-4, 5 flag 4 bits 3-0, 4
// flag 5 bits 7-4, 3 flags 11-12, 2 flags 13-14; 129: bit 7 flag 3 bits
// 3-0, 6 flag 5 bits 3-0, 5 flags 9-10; 130: bit 7 flag 6 bits 7-6, 6 flag
// 7 bits 7-6), so it clears with the flags.
// Password entry 123-126 is write-only (reads 0). Receive power 0x22-0x29
// (two bytes per channel, most significant first) moves around a level.
//
// Side-band lines (CMU expander 21, output register as the plug-in sees it:
// first wire byte = bits 15-8): power switch 1 = off, ResetL 0 = reset;
// the module answers only while it is present, powered and out of reset.
// Presence shows in the CMU controller's register 0x40010 bits 0-2; a
// module pulled or seated latches the change (0x40014) and raises the
// controller's presence factor (model/bob/EnvIntr.h), as envintr aoc does.
// IntL (asserted while the module is present, running and holds an
// unmasked latched flag) is the CMU controller's alarm-status input: ASG
// bit 24 + n, which the controller lets through when its IntL enable (ASGM
// 0x100104 bit 24 + n) is set; its ERPAS then raises the controller's
// alarm-status interrupt (model/sbc/SbcModel.h).
//
// vchassis: aoc ... (see the usage text).

#include "model/LevelLine.h"
#include "model/devices/Devices.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sp::sim {
class Chassis;
}

namespace sp::sim::aoc {

constexpr int kCmus = 8;
constexpr int kModules = 3;
constexpr uint8_t kModuleAddr = 0x50;   // 7-bit
// Time from the release of ResetL to "initialisation complete".
constexpr uint64_t kInitCompleteMs = 1500;

// Bits of expander 21's output register (plug-in view) of module n.
struct Lines {
    uint16_t psw, resetl;
};
extern const Lines kLines[kModules];

class OpticalModule : public devices::ModelDevice {
public:
    // lines: the expander's output register in the plug-in's view; present:
    // called on insertion and removal.
    OpticalModule(int cmu, int index, std::function<uint16_t()> lines, std::function<void(bool)> present);
    I2cResult write(const uint8_t* data, size_t n) override;
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override;
    std::string kind() const override { return "optical-module"; }

    // Test and vchassis side.
    void setPresent(bool on);
    bool present() const;
    bool answering();
    // Notes a change of the side-band lines (the release of ResetL starts
    // the module's initialisation).
    void linesChanged();
    // Byte `reg` (0-255) of `page` (lower page for reg < 128) as stored.
    uint8_t peek(int page, unsigned reg) const;
    void poke(int page, unsigned reg, uint8_t value);
    // Raises latched flag bits (byte 3-7, 9-14).
    void raiseFlag(unsigned byte, uint8_t bits);
    // IntL: a latched flag bit that its mask (bytes 100-104 for flags 3-7,
    // page-3 bytes 242-247 for flags 9-14) leaves open.
    bool intlAsserted() const;
    // Called (outside the module's lock) when the module's IntL line
    // changes (true: asserted).
    void onIntl(std::function<void(bool)> fn);
    // Receive power level of channel 0-3 (0.1 uW units); the reading moves
    // by up to +-2 around it.
    void setRxPower(unsigned ch, uint16_t level);
    void holdInit(bool hold);
    // Identity of page 0: vendor, OUI, part number, revision, serial, date.
    void setIdentity(const std::string& vendor, uint32_t oui, const std::string& pn, const std::string& rev,
                     const std::string& sn, const std::string& date);
    // The bytes written to the password entry (the module keeps them).
    uint32_t password() const;
    // The number of write transactions (of the register pointer) per byte.
    unsigned writes(int page, unsigned reg) const;
    std::string describe();

private:
    I2cResult transfer(const uint8_t* data, size_t n);
    I2cResult transfer(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n);
    bool intlLocked() const;
    uint8_t summaryLocked(unsigned reg) const;
    // Brings the IntL line up to date (without the lock).
    void updateIntl();
    int pageLocked() const { return lower_[127] & 3; }
    uint8_t readByteLocked(unsigned reg);
    void writeByteLocked(unsigned reg, uint8_t v);
    void updateInitLocked();
    int cmu_, index_;
    std::function<uint16_t()> lines_;
    std::function<void(bool)> presentCb_;
    LevelLine intl_;
    bool present_ = true;
    std::array<uint8_t, 128> lower_{};
    std::array<std::array<uint8_t, 128>, 4> upper_{};
    std::array<uint8_t, 4> password_{};
    std::array<uint16_t, 4> rx_{};
    std::array<unsigned, 5 * 256> writes_{};
    uint8_t ptr_ = 0;
    bool holdInit_ = false;
    bool wasOut_ = false;       // out of reset at the last look
    uint64_t releasedAt_ = 0;
    unsigned tick_ = 0;
};

struct AocDevices {
    std::shared_ptr<OpticalModule> module[kCmus][kModules];
};

std::shared_ptr<AocDevices> install(Chassis& c);
AocDevices* of(Chassis& c);

} // namespace sp::sim::aoc
