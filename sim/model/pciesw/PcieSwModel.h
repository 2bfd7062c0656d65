#pragma once
// The PCIe switch of the I/O nodes (2, 4 and 10) as the PCIe switch plug-in
// drives it, and what the plug-in reaches around it:
//
// Switch: node controller n, bus 2, 7-bit 0x38 (0x70). A 4 KB register
// space for each of ports 0, 8, 9, 10 and 16, addressed by a 4-byte command
// word (bits 31-24 operation 0x04 read / 0x03 write, 19-15 port, 9-0
// register number = byte offset / 4). Plain mode (the command word as a
// 4-byte register address, 4 data bytes) until 0xD70 then 0xD71 are written
// to port 0's 0x2C8 (0x344 on node 4); SMBus block mode with PEC after
// (0xBA command block, 0xBD read block, 0xBE write block). A wrong PEC,
// count or mode is not acknowledged. Holding the switch in reset (output
// bit 0x01 of register 2 of its expander, node n's expander 1 or 11 at bus
// 2, 0x24) returns every register to its reset value and the interface to
// plain mode; the links train only while bit 0x02 (release) is driven.
// Registers that act: 0x018 bus numbers; 0x074 link capabilities; 0x078
// link control and status (width 25-20, speed 19-16, bandwidth status
// 31/30 write-1-to-clear, retrain link bit 5: the link retrains at once to
// the best of port, target speed 0x098 and device, unless retraining is
// made to fail); AER 0xFB4 (UE 0xFB8 and CE 0xFC4 write-1-to-clear, mask
// 0xFC8, first error pointer 0xFCC, header log 0xFD0-0xFDC); 0x350 bit 8
// opens the equalisation access: 0xBBC selects (lane << 28, far end
// 0x1000000) and reads a lane's trained pre/main/post, 0x4DC holds a probe
// selector and 0xBFC, written with quad << 21 | 0xF000, reads the probed
// attenuation (bits 7-4) or boost (bits 3-0). Every write is logged.
//
// PESMU window of the node's I/O controller: node controller n, bus 0,
// 7-bit 0x15 (0x2A): an 8-byte address block (command 0xA0, byte enables
// in byte 0, 0x30000000 + bdf * 4096 + offset in the low word), an 8-byte
// data block (command 0xC0, written or read), both SMBus blocks with PEC.
// Functions: the root port (bdf 0), the SSD (secondary bus of port 8), the
// Ethernet controller (port 9, no AER capability) and the card (port 16),
// each with IDs, a PCI Express capability at 0x40 and, but for the
// Ethernet controller, an AER capability at 0x100 (status
// write-1-to-clear). A pulled card reads all ones.
//
// The chassis controller's polling-stop byte 0x110018 is a plain register.
// The board controller's I2C engine frames SMBus transfers (byte count,
// PEC) for these devices when the I/O command asks for it (0x40 | mode).
//
// vchassis: pciesw ... (see the usage text).

#include "model/devices/Devices.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sp::sim {

class Chassis;

namespace pciesw {

constexpr uint8_t kSwitchAddr = 0x38;
constexpr unsigned kSwitchBus = 2;
constexpr uint8_t kPesmuAddr = 0x15;
constexpr unsigned kPesmuBus = 0;
constexpr int kNodes[3] = {2, 4, 10};
constexpr unsigned kPorts[5] = {0, 8, 9, 10, 16};

// A device whose transfers the controller frames as SMBus (count, PEC).
class SmbusFramed : public devices::ModelDevice {};

// A configuration space of 4096 bytes, little-endian.
struct Function {
    std::array<uint8_t, 4096> cfg{};
    bool present = true;
    uint32_t aer = 0;   // AER capability offset, 0 for none
    uint32_t read32(uint32_t off) const;
    void write32(uint32_t off, uint32_t v);   // with the write-1-to-clear status
    void set32(uint32_t off, uint32_t v);
};

struct Write {
    unsigned port;
    uint32_t offset;
    uint32_t value;
};

class Switch : public SmbusFramed {
public:
    explicit Switch(int node);
    I2cResult write(const uint8_t* data, size_t n) override;
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override;
    std::string kind() const override { return "pcie-switch"; }

    uint32_t reg(unsigned port, uint32_t off) const;
    void setReg(unsigned port, uint32_t off, uint32_t v);
    bool smbusMode() const;
    std::vector<Write> writes() const;
    void clearWrites();
    // Expander outputs (bit 0 reset, bit 1 release).
    void setControl(uint8_t outputs);
    // Faults: the link of a port comes up at this width and speed; the next
    // retrains fail (the link keeps its state).
    void degrade(unsigned port, unsigned width, unsigned speed);
    void setRetrainFails(bool fail);
    // The device below a downstream port (its link capabilities give the
    // trained link), or none.
    void setDevice(unsigned port, Function* f);
    std::string describe() const;

private:
    void resetLocked();
    void trainLocked(unsigned port);
    uint32_t readLocked(unsigned port, uint32_t off);
    void writeLocked(unsigned port, uint32_t off, uint32_t v);
    bool known(unsigned port) const;
    int node_;
    std::map<unsigned, std::array<uint32_t, 1024>> regs_;
    std::map<unsigned, Function*> devices_;
    std::map<unsigned, std::pair<unsigned, unsigned>> degraded_;
    bool smbus_ = false;
    uint32_t lastModeWrite_ = 0;
    bool released_ = true;
    bool retrainFails_ = false;
    uint32_t selected_ = 0;   // last 0xBA command word
    uint32_t bbcSelect_ = 0;
    uint32_t quadSelect_ = 0;
    std::vector<Write> writes_;
};

class Pesmu : public SmbusFramed {
public:
    Pesmu();
    I2cResult write(const uint8_t* data, size_t n) override;
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override;
    std::string kind() const override { return "ioc-pesmu"; }
    Function* function(uint16_t bdf);
    void addFunction(uint16_t bdf, std::unique_ptr<Function> f);
    std::vector<std::pair<uint16_t, uint32_t>> configWrites() const;   // (bdf, offset)
    // The I/O controller's own mailbox at the same address: every access
    // that is not a PESMU command goes to it.
    void setBehind(std::shared_ptr<I2cDevice> d) { behind_ = std::move(d); }
    bool hasBehind() const { return behind_ != nullptr; }
    // Set by the framing command from each address write: true while the
    // mailbox addresses the I/O controller's own space (its unframed
    // accesses then go behind the window).
    void route(bool forward, bool mirror = false) { forward_ = forward; mirror_ = mirror; }
    bool forwarding() const { return behind_ && forward_; }
    // Reads the controller answers: its own space, and the root port's
    // link status (0x80), which the controller's model trains; the rest of
    // the root port is the window's.
    bool readsBehind() const
    {
        return behind_ && (forward_ || (mirror_ && (static_cast<uint32_t>(address_) & 0xFFFu) == 0x080u));
    }

private:
    std::map<uint16_t, std::unique_ptr<Function>> functions_;
    std::shared_ptr<I2cDevice> behind_;
    bool forward_ = false;   // the last address was not the PESMU window's
    bool mirror_ = false;    // the root port: written on both sides, read from the window
    uint64_t address_ = 0;
    devices::RegFileDevice other_{256, 1};
    std::vector<std::pair<uint16_t, uint32_t>> writes_;
};

struct NodeSwitch {
    std::shared_ptr<Switch> sw;
    std::shared_ptr<Pesmu> pesmu;
};

struct PcieSwDevices {
    std::map<int, NodeSwitch> nodes;
    NodeSwitch* node(int n);
};

// Secondary bus below each downstream port and the function there.
constexpr uint16_t kSsdBdf = 0x0200;
constexpr uint16_t kGbeBdf = 0x0300;
constexpr uint16_t kCardBdf = 0x0500;

std::shared_ptr<PcieSwDevices> install(Chassis& c);
PcieSwDevices* of(Chassis& c);

} // namespace pciesw
} // namespace sp::sim
