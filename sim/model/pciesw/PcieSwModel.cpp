/*
 * Models a node's PCIe switch on its board controller's I2C bus and, at a second I2C address, a
 * window onto the configuration space of the functions around it. An I/O command passes through a
 * framing wrapper, which adds or checks the SMBus count and PEC, to Switch or Pesmu, which decode
 * the bytes into register accesses. Pesmu owns the Function objects; the switch holds plain
 * pointers to them and derives link width and speed from them when it trains. Expander outputs
 * reset, hold or release the switch. install() builds the objects, and a later chassis step wraps
 * the I/O commands and hooks up the expander.
 */
#include "model/pciesw/PcieSwModel.h"

#include "model/Chassis.h"
#include "model/Extension.h"
#include "model/env/EnvModel.h"
#include "pmbus/Pmbus.h"
#include "VChassis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sp::sim::pciesw {
namespace {

uint32_t be32(const uint8_t* p)
{
    // The casts make the shifts unsigned; without them a first byte of 0x80 or more would shift
    // into the sign bit of int.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void putBe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The PEC of a write: over the address byte and everything sent before it.
bool writePecOk(uint8_t addr7, const uint8_t* data, size_t n)
{
    // The last byte is the PEC, so at least one byte must stand before it; shorter input is
    // refused before data[n - 1] is read.
    if (n < 2)
        return false;
    uint8_t head = static_cast<uint8_t>(addr7 << 1);
    return smbus_crc8(smbus_crc8(0, &head, 1), data, static_cast<int>(n - 1)) == data[n - 1];
}
uint8_t readPec(uint8_t addr7, uint8_t cmd, const uint8_t* resp, size_t n)
{
    // The PEC of a read spans the whole transaction: write address, command, read address after
    // the repeated start, then the answer. Address 0x15 and command 0xC0 give the head 2A C0 2B.
    uint8_t head[3] = {static_cast<uint8_t>(addr7 << 1), cmd, static_cast<uint8_t>((addr7 << 1) | 1)};
    return smbus_crc8(smbus_crc8(0, head, 3), resp, static_cast<int>(n));
}

// Link capabilities of each port: width << 4 | speed.
uint32_t portLinkCaps(unsigned port)
{
    // Examples: 0x103 is x16 at speed 3, 0x83 is x8 at speed 3, 0x42 is x4 at speed 2.
    switch (port) {
    case 8:
        return 0x83;
    case 9:
        return 0x11;
    case 10:
        return 0x42;
    default:
        return 0x103;
    }
}

} // namespace

// ---- configuration functions ---------------------------------------------------

uint32_t Function::read32(uint32_t off) const
{
    // A function that is not present reads as all ones, the usual result of a configuration read
    // that nobody answers.
    if (!present)
        return 0xFFFFFFFF;
    // Wraps the offset into 4 KB and aligns it, so off + 3 stays at or below 0xFFF. The bytes are
    // kept least significant first, the reverse of the order on the I2C side.
    off &= 0xFFC;
    return cfg[off] | (cfg[off + 1] << 8) | (cfg[off + 2] << 16) | (static_cast<uint32_t>(cfg[off + 3]) << 24);
}

// Stores the value as it is, with no write-one-to-clear rule and no look at present. Setup and the
// aer command rely on this to put error bits in, which write32 could only clear.
void Function::set32(uint32_t off, uint32_t v)
{
    off &= 0xFFC;
    for (int i = 0; i < 4; ++i)
        cfg[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Function::write32(uint32_t off, uint32_t v)
{
    if (!present)
        return;
    off &= 0xFFC;
    // Offsets 4 and 0x10 of the AER capability are the uncorrectable and correctable error status:
    // a 1 written clears that bit, a 0 leaves it.
    if (aer != 0 && (off == aer + 4 || off == aer + 0x10)) {
        set32(off, read32(off) & ~v);
        return;
    }
    if (off == 0x48) {
        // Device Control (kept) and Device Status (write-1-to-clear).
        uint32_t cur = read32(off);
        // Example: with 0x000F000F stored, writing 0x0005000F keeps the control half at 0x000F and
        // clears status bits 0 and 2, leaving 0x000A000F.
        set32(off, (v & 0xFFFF) | ((cur >> 16) & ~(v >> 16)) << 16);
        return;
    }
    set32(off, v);
}

namespace {

std::unique_ptr<Function> makeFunction(uint32_t ids, uint32_t linkCaps, bool withAer)
{
    auto f = std::make_unique<Function>();
    f->set32(0x00, ids);
    f->set32(0x04, 0x00100000);   // status: capability list
    f->set32(0x34, 0x40);
    f->set32(0x40, 0x00020010);   // PCI Express capability, last in the list
    f->set32(0x48, 0x0000000F);   // error reporting enables
    // Link capabilities, offset 0xC of the PCI Express capability at 0x40. Switch::trainLocked
    // reads this word to learn what the device can do.
    f->set32(0x4C, linkCaps);
    if (withAer) {
        // A nonzero aer switches on the clearing rule in write32 and lets the aer command reach
        // this function.
        f->aer = 0x100;
        f->set32(0x100, 0x00020001);
    } else {
        f->set32(0x100, 0x00010003);   // a serial number capability, no AER
    }
    return f;
}

} // namespace

// ---- the switch -------------------------------------------------------------------

Switch::Switch(int node) : node_(node)
{
    resetLocked();
}

bool Switch::known(unsigned port) const
{
    return regs_.count(port) != 0;
}

// Returns registers, protocol mode and selects to their start values; attached devices, the write
// log and the retrain fault survive. The caller holds mutex_, except for the constructor, when no
// other thread can know the object yet.
void Switch::resetLocked()
{
    // Bus numbers by port: subordinate, secondary and primary in the bytes from bit 23 down. Port
    // 0 spans buses 1 to 5, port 8 leads from bus 1 to bus 2. The table ends at port 16, so a
    // higher port in kPorts would read past it.
    static const uint32_t kBus[17] = {0x00050100, 0, 0, 0, 0, 0, 0, 0, 0x00020201, 0x00030301, 0x00040401,
                                      0, 0, 0, 0, 0, 0x00050501};
    regs_.clear();
    for (unsigned p : kPorts) {
        auto& r = regs_[p];
        r.fill(0);
        r[0x000 / 4] = 0x0A5E1C5A;
        r[0x018 / 4] = kBus[p];
        r[0x068 / 4] = 0x00520010;
        r[0x074 / 4] = portLinkCaps(p);
        // The target speed starts at the port's own maximum, so it limits nothing until software
        // lowers it.
        r[0x098 / 4] = portLinkCaps(p) & 0xF;
        r[0xFB4 / 4] = 0x00010001;
    }
    smbus_ = false;
    lastModeWrite_ = 0;
    selected_ = 0;
    bbcSelect_ = 0;
    quadSelect_ = 0;
    // setControl clears released_ before it resets, so on that path the links stay at width 0
    // until the release.
    if (released_)
        for (unsigned p : kPorts)
            trainLocked(p);
}

// Works out the link a port reaches and stores it in the link status. Port 8 offers x8 at speed 3
// (0x83) and its device x4 at speed 3 (0x43), so bits 29-16 become 0x0043. Needs mutex_ held, as
// do the other functions ending in Locked; std::mutex is not recursive, so they must not call the
// public methods that lock it.
void Switch::trainLocked(unsigned port)
{
    auto& r = regs_[port];
    uint32_t caps = r[0x074 / 4];
    unsigned width = (caps >> 4) & 0x3F, speed = caps & 0xF;
    unsigned target = r[0x098 / 4] & 0xF;
    // A target of 0 sets no limit; taken as a speed it would bring the link down to 0.
    if (target != 0)
        speed = std::min(speed, target);
    auto d = devices_.find(port);
    // Port 0 trains from its own capabilities and target alone. Any other port without a present
    // device gets width and speed 0, so a pulled card shows as a dead link after the next
    // training.
    if (port != 0) {
        if (d == devices_.end() || d->second == nullptr || !d->second->present) {
            width = 0;
            speed = 0;
        } else {
            uint32_t dc = d->second->read32(0x4C);
            width = std::min(width, (dc >> 4) & 0x3F);
            speed = std::min(speed, dc & 0xF);
        }
    }
    // Replaces just width (25-20) and speed (19-16) and zeroes bits 29-26; link control and the
    // two bandwidth status bits stay.
    r[0x078 / 4] = (r[0x078 / 4] & 0xC000FFFF) | (width << 20) | (speed << 16);
}

void Switch::setDevice(unsigned port, Function* f)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // The switch does not own f: the function must outlive this entry or be replaced here first. A
    // null f means an empty port.
    devices_[port] = f;
    if (released_ && known(port))
        trainLocked(port);
}

uint32_t Switch::readLocked(unsigned port, uint32_t off)
{
    auto& r = regs_[port];
    // Bit 8 of port 0's register 0x350 opens the equalisation read-outs for all ports; while it is
    // clear 0xBBC and 0xBFC read 0.
    bool eqOpen = (regs_[0][0x350 / 4] & 0x100) != 0;
    switch (off) {
    case 0x078:
        // While the switch is held, width and speed read 0 although the stored word keeps them.
        return released_ ? r[off / 4] : r[off / 4] & 0xC000FFFF;
    case 0xBBC: {
        if (!eqOpen)
            return 0;
        // The lane comes from bits 31-28 of the last value written to 0xBBC on any port, since one
        // select serves the whole switch. Lane 2 with bit 24 set on port 8 gives pre 6, main 0x22,
        // post 0x11, read as 0x00112206.
        unsigned lane = bbcSelect_ >> 28;
        bool far = (bbcSelect_ & 0x1000000) != 0;
        unsigned pre = (lane + (far ? 4 : 0)) & 0x3F, main = (0x20 + lane) & 0x3F, post = (8 + port + far) & 0x3F;
        return pre | main << 8 | post << 16;
    }
    case 0xBFC: {
        if (!eqOpen)
            return 0;
        // The port's register 0x4DC chooses what to show: high digit 3, 5, 7 or 9 picks lane 0 to
        // 3 of the selected group of four, low digit 0xA or 1 one of two values. With 0x5A, group
        // 1 and port 0 the lane is 5 and the answer (5 * 3) << 4 = 0xF0.
        uint8_t sel = static_cast<uint8_t>(r[0x4DC / 4]);
        unsigned s = sel >> 4;
        if (s < 3 || s > 9 || (s & 1) == 0)
            return 0;
        unsigned lane = quadSelect_ * 4 + (s - 3) / 2;
        if ((sel & 0xF) == 0xA)
            return ((lane * 3 + port) & 0xF) << 4;
        if ((sel & 0xF) == 0x1)
            return (lane + 5 + port) & 0xF;
        return 0;
    }
    default:
        return r[off / 4];
    }
}

void Switch::writeLocked(unsigned port, uint32_t off, uint32_t v)
{
    // Logged before it takes effect and whatever the register, so the log keeps the values as
    // sent, including bits that are not stored.
    writes_.push_back({port, off, v});
    auto& r = regs_[port];
    uint32_t modeReg = node_ == 4 ? 0x344 : 0x2C8;
    if (port == 0 && off == modeReg) {
        // SMBus mode needs 0xD70 and then 0xD71 as successive writes to the mode register. Writes
        // to other registers in between do no harm, another value in this one breaks the sequence.
        // A reset returns the switch to plain mode.
        if (v == 0xD71 && lastModeWrite_ == 0xD70)
            smbus_ = true;
        lastModeWrite_ = v;
    }
    switch (off) {
    case 0x078: {
        // Width and speed are read-only here, bits 31-30 clear where a 1 is written, and the
        // control half is replaced. The retrain bit 0x20 is masked out, so it reads back as 0.
        uint32_t status = r[off / 4] & 0x3FFF0000;
        uint32_t bw = r[off / 4] & 0xC0000000 & ~v;
        r[off / 4] = bw | status | (v & 0xFFDF);
        // Runs after the clearing above, so writing 0x40000020 clears bit 30 and the retrain sets
        // it again. While held, or with the retrain fault on, the link and bit 30 are left alone.
        if ((v & 0x20) && released_ && !retrainFails_) {
            trainLocked(port);
            r[off / 4] |= 0x40000000;   // link bandwidth management status
        }
        return;
    }
    // The port's uncorrectable and correctable error status, write-one-to-clear; setReg goes
    // around this to raise bits.
    case 0xFB8:
    case 0xFC4:
        r[off / 4] &= ~v;
        return;
    case 0xBBC:
        bbcSelect_ = v;
        r[off / 4] = v;
        return;
    case 0xBFC:
        // Only a write with bit 23 clear and bits 15-12 all set moves the group select. 0x0020F000
        // selects group 1, that is lanes 4 to 7.
        if ((v & 0x800000) == 0 && (v & 0xF000) == 0xF000)
            quadSelect_ = (v >> 21) & 3;
        r[off / 4] = v;
        return;
    default:
        r[off / 4] = v;
    }
}

I2cResult Switch::write(const uint8_t* data, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // An injected fault ends the transfer before any register changes.
    if (I2cResult f = takeFault(-1); f != I2cResult::Ok)
        return f;
    uint32_t cmd = 0, value = 0;
    if (!smbus_) {
        // Plain mode takes exactly a command word and a value, both most significant byte first,
        // with no count or PEC.
        if (n != 8)
            return I2cResult::Nak;
        cmd = be32(data);
        value = be32(data + 4);
    } else {
        if (n < 3 || !writePecOk(kSwitchAddr, data, n))
            return I2cResult::Nak;
        // 0xBA carries the read command word that a later 0xBD read uses: code, count 4, four
        // bytes, PEC. A word is kept even when refused here, and read() then refuses it too.
        if (data[0] == 0xBA && n == 7 && data[1] == 4) {
            selected_ = be32(data + 2);
            return (selected_ >> 24) == 0x04 ? I2cResult::Ok : I2cResult::Nak;
        }
        // 0xBE is the register write: code, count 8, command word, value, PEC, 11 bytes in all.
        if (data[0] != 0xBE || n != 11 || data[1] != 8)
            return I2cResult::Nak;
        cmd = be32(data + 2);
        value = be32(data + 6);
    }
    // The top byte is 3 for a write and 4 for a read, bits 19-15 are the port, bits 9-0 the
    // register number in 4-byte units. 0x0304001E writes register 0x078 of port 8. Bits 14-10 are
    // ignored and the whole word is written.
    unsigned port = (cmd >> 15) & 0x1F;
    if ((cmd >> 24) != 0x03 || !known(port))
        return I2cResult::Nak;
    writeLocked(port, (cmd & 0x3FF) << 2, value);
    return I2cResult::Ok;
}

I2cResult Switch::read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    if (I2cResult f = takeFault(-1); f != I2cResult::Ok)
        return f;
    uint32_t word = 0;
    if (!smbus_) {
        if (ncmd != 4 || n != 4)
            return I2cResult::Nak;
        word = be32(cmd);
    } else {
        if (ncmd != 1 || cmd[0] != 0xBD || n != 6)
            return I2cResult::Nak;
        // An SMBus read names no register itself. After a reset selected_ is 0, whose top byte is
        // not 4, so a read without a preceding 0xBA is not acknowledged.
        word = selected_;
    }
    unsigned port = (word >> 15) & 0x1F;
    if ((word >> 24) != 0x04 || !known(port))
        return I2cResult::Nak;
    uint32_t v = readLocked(port, (word & 0x3FF) << 2);
    if (!smbus_) {
        putBe32(out, v);
        return I2cResult::Ok;
    }
    // The answer is the count 4, the value and a PEC that covers the count as well.
    out[0] = 4;
    putBe32(out + 1, v);
    out[5] = readPec(kSwitchAddr, 0xBD, out, 5);
    return I2cResult::Ok;
}

// Returns the stored word, not what a bus read gives: the held-link mask and the computed
// equalisation values are left out. An unknown port gives 0.
uint32_t Switch::reg(unsigned port, uint32_t off) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = regs_.find(port);
    return it == regs_.end() ? 0 : it->second[(off & 0xFFC) / 4];
}

// Stores directly, with no log entry, no clearing rule and no retraining.
void Switch::setReg(unsigned port, uint32_t off, uint32_t v)
{
    std::lock_guard<std::mutex> lk(mutex_);
    if (known(port))
        regs_[port][(off & 0xFFC) / 4] = v;
}

bool Switch::smbusMode() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return smbus_;
}

std::vector<Write> Switch::writes() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return writes_;
}

void Switch::clearWrites()
{
    std::lock_guard<std::mutex> lk(mutex_);
    writes_.clear();
}

void Switch::setControl(uint8_t outputs)
{
    std::lock_guard<std::mutex> lk(mutex_);
    bool release = (outputs & 0x02) != 0;
    // Bit 0 is reset and wins over the release in bit 1: outputs 0x01 and 0x03 both reset, 0x02
    // releases, 0x00 holds the links but keeps the registers.
    if (outputs & 0x01) {
        released_ = false;
        resetLocked();
        return;
    }
    // Trains on the change from held to released only, so a repeated 0x02 does not undo a degraded
    // link.
    if (release && !released_) {
        released_ = true;
        for (unsigned p : kPorts)
            trainLocked(p);
    }
    released_ = release;
}

void Switch::degrade(unsigned port, unsigned width, unsigned speed)
{
    std::lock_guard<std::mutex> lk(mutex_);
    if (!known(port))
        return;
    auto& r = regs_[port][0x078 / 4];
    // The forced link lasts until the port trains again, by a retrain, a new device or a fresh
    // release; setRetrainFails keeps the first of these from restoring it. Bit 30 is not set.
    r = (r & 0xC000FFFF) | ((width & 0x3F) << 20) | ((speed & 0xF) << 16);
}

void Switch::setRetrainFails(bool fail)
{
    std::lock_guard<std::mutex> lk(mutex_);
    retrainFails_ = fail;
}

std::string Switch::describe() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    std::string out;
    char line[160];
    snprintf(line, sizeof line, "switch of node %d: %s mode, links %s, %zu writes\n", node_,
             smbus_ ? "SMBus" : "plain", released_ ? "released" : "held", writes_.size());
    out += line;
    // Prints the stored words, so a held switch can still show the link it had.
    for (const auto& [p, r] : regs_) {
        snprintf(line, sizeof line, "  port %2u: link %08x target %08x UE %08x CE %08x\n", p, r[0x078 / 4],
                 r[0x098 / 4], r[0xFB8 / 4], r[0xFC4 / 4]);
        out += line;
    }
    return out;
}

// ---- the PESMU window ---------------------------------------------------------------

Pesmu::Pesmu() = default;

Function* Pesmu::function(uint16_t bdf)
{
    auto it = functions_.find(bdf);
    return it == functions_.end() ? nullptr : it->second.get();
}

void Pesmu::addFunction(uint16_t bdf, std::unique_ptr<Function> f)
{
    // The map owns the function. Replacing one that a switch got through setDevice would leave
    // that switch with a dangling pointer.
    functions_[bdf] = std::move(f);
}

std::vector<std::pair<uint16_t, uint32_t>> Pesmu::configWrites() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return writes_;
}

I2cResult Pesmu::write(const uint8_t* data, size_t n)
{
    // With the I/O controller's mailbox behind the window only a framed
    // block (count 8 and PEC) for the configuration window is the PESMU's.
    const bool block = n == 11 && data[1] == 8;
    // n is tested first because data[0] does not exist in an empty write. What is not for the
    // window goes on unchanged, before mutex_ is taken, to the device behind or, without one, to
    // other_.
    if (n == 0 || (data[0] != 0xA0 && data[0] != 0xC0) || forwarding() || (behind_ && !block))
        return behind_ ? behind_->write(data, n) : other_.write(data, n);
    if (behind_ && mirror_) {
        // The controller sees the same write unframed (no count, no PEC).
        std::vector<uint8_t> plain{data[0]};
        plain.insert(plain.end(), data + 2, data + 10);
        // The result of the mirrored write is dropped; the caller sees the window's own.
        behind_->write(plain.data(), plain.size());
    }
    std::lock_guard<std::mutex> lk(mutex_);
    if (I2cResult f = takeFault(data[0]); f != I2cResult::Ok)
        return f;
    if (n != 11 || data[1] != 8 || !writePecOk(kPesmuAddr, data, n))
        return I2cResult::Nak;
    // 0xA0 latches the address for the 0xC0 accesses that follow, so it has to come first; it
    // stays until the next 0xA0.
    if (data[0] == 0xA0) {
        address_ = (static_cast<uint64_t>(be32(data + 2)) << 32) | be32(data + 6);
        return I2cResult::Ok;
    }
    // Byte enables sit in bits 63-56, the function in address bits 27-12, the offset below.
    // Address 0x0F00000030200048 is function 0x0200, offset 0x48, lower half.
    uint8_t enables = static_cast<uint8_t>(address_ >> 56);
    uint32_t a = static_cast<uint32_t>(address_) - 0x30000000;
    uint16_t bdf = static_cast<uint16_t>(a >> 12);
    uint32_t off = a & 0xFF8;
    auto it = functions_.find(bdf);
    if (it == functions_.end())
        return I2cResult::Ok;   // nobody answers below: the write is lost
    // The high half (offset + 4) travels first on the wire. Enables other than 0xF0 and 0x0F are
    // acknowledged but write and log nothing.
    if (enables == 0xF0) {
        it->second->write32(off + 4, be32(data + 2));
        writes_.emplace_back(bdf, off + 4);
    } else if (enables == 0x0F) {
        it->second->write32(off, be32(data + 6));
        writes_.emplace_back(bdf, off);
    }
    return I2cResult::Ok;
}

I2cResult Pesmu::read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    if (ncmd != 1 || cmd[0] != 0xC0 || readsBehind() || (behind_ && n != 10))
        return behind_ ? behind_->read(cmd, ncmd, out, n) : other_.read(cmd, ncmd, out, n);
    std::lock_guard<std::mutex> lk(mutex_);
    if (I2cResult f = takeFault(0xC0); f != I2cResult::Ok)
        return f;
    // Reached only without a device behind; with one, a length other than 10 has already been
    // passed on to it.
    if (n != 10)
        return I2cResult::Nak;
    uint32_t a = static_cast<uint32_t>(address_) - 0x30000000;
    auto it = functions_.find(static_cast<uint16_t>(a >> 12));
    uint32_t off = a & 0xFF8;
    // Both halves are returned whatever the byte enables say; an unknown function reads as all
    // ones.
    uint32_t hi = it == functions_.end() ? 0xFFFFFFFF : it->second->read32(off + 4);
    uint32_t lo = it == functions_.end() ? 0xFFFFFFFF : it->second->read32(off);
    out[0] = 8;
    putBe32(out + 1, hi);
    putBe32(out + 5, lo);
    out[9] = readPec(kPesmuAddr, 0xC0, out, 9);
    return I2cResult::Ok;
}

NodeSwitch* PcieSwDevices::node(int n)
{
    auto it = nodes.find(n);
    return it == nodes.end() ? nullptr : &it->second;
}

// ---- installation and commands ---------------------------------------------------

namespace {

// The board controller's I2C engine for SMBus devices: a byte count and a
// PEC around the data as the I/O command's mode asks (bit 1 count, bit 0
// PEC); every other device gets the transfer as the command it wraps does.
class SmbusFramingCommand : public IoCommand {
public:
    explicit SmbusFramingCommand(std::shared_ptr<IoCommand> inner) : inner_(std::move(inner)) {}
    uint32_t dataLength(uint32_t cmd, uint32_t addr, uint32_t ctrlLen, bool write) override
    {
        return inner_->dataLength(cmd, addr, ctrlLen, write);
    }
    uint16_t read(BoardController& bc, uint32_t cmd, uint32_t addr, uint8_t* out, size_t n) override
    {
        // The command word holds the bus in bits 10-8, the 7-bit address in 23-17, the framing
        // mode in 25-24 and the number of command bytes in 7-0.
        I2cBus& bus = bc.i2cBus((cmd >> 8) & 7);
        uint8_t a7 = static_cast<uint8_t>((cmd >> 17) & 0x7F);
        if (!framed(bus, a7))
            return inner_->read(bc, cmd, addr, out, n);
        if (auto p = sharedWindow(bus, a7)) {
            uint8_t c0[4];
            // On a shared address only a 0xC0 read that is not routed behind gets framing; the
            // rest takes the wrapped command's path.
            if (commandBytes(cmd, addr, c0) == 0 || c0[0] != 0xC0 || p->readsBehind())
                return inner_->read(bc, cmd, addr, out, n);
        }
        size_t len = bc.plainRead(0x20, 4) & 0xFFFFF;
        unsigned mode = (cmd >> 24) & 3;
        uint8_t c[4];
        unsigned clen = commandBytes(cmd, addr, c);
        std::vector<uint8_t> resp(len + 2, 0);
        // Mode 3 with 8 data bytes reads 10: count, data, PEC. The buffer has len + 2 bytes,
        // enough for each mode.
        size_t rlen = len + ((mode & 2) ? 1 : 0) + ((mode & 1) ? 1 : 0);
        I2cResult r = bus.read(a7, c, clen, resp.data(), rlen);
        if (r != I2cResult::Ok)
            return status(bc, r);
        const uint8_t* src = resp.data();
        // A wrong count or PEC is reported like a missing acknowledgement, and nothing is copied
        // to out. The PEC needs the command byte, so a PEC mode without one fails as well.
        if ((mode & 2) && resp[0] != len)
            return status(bc, I2cResult::Nak);
        if ((mode & 1) && (clen == 0 || readPec(a7, c[0], resp.data(), rlen - 1) != resp[rlen - 1]))
            return status(bc, I2cResult::Nak);
        if (mode & 2)
            ++src;
        // Skips the count and copies no more than the caller's buffer holds.
        std::memcpy(out, src, std::min(len, n));
        return status(bc, I2cResult::Ok);
    }
    uint16_t write(BoardController& bc, uint32_t cmd, uint32_t addr, const uint8_t* in, size_t n) override
    {
        I2cBus& bus = bc.i2cBus((cmd >> 8) & 7);
        uint8_t a7 = static_cast<uint8_t>((cmd >> 17) & 0x7F);
        if (!framed(bus, a7))
            return inner_->write(bc, cmd, addr, in, n);
        if (auto p = sharedWindow(bus, a7)) {
            // The mailbox is the I/O controller's: only addresses in the
            // PCIe configuration window (0x3xxxxxxx) are the PESMU's; the
            // root port's (function 0) are written on both sides.
            uint8_t c0[4];
            const unsigned cl = commandBytes(cmd, addr, c0);
            // Each 0xA0 write decides the route for the data accesses after it. The lower address
            // word is in bytes 4 to 7, hence n >= 8. 0x30200048 gives route(false, false),
            // 0x30000110 route(false, true), 0x62008000 route(true, false).
            if (cl > 0 && c0[0] == 0xA0 && n >= 8)
                p->route((be32(in + 4) & 0xF0000000u) != 0x30000000u, ((be32(in + 4) >> 12) & 0xFFFF) == 0);
            if (cl == 0 || (c0[0] != 0xA0 && c0[0] != 0xC0) || p->forwarding())
                return inner_->write(bc, cmd, addr, in, n);
        }
        size_t len = bc.plainRead(0x20, 4) & 0xFFFFF;
        unsigned mode = (cmd >> 24) & 3;
        uint8_t c[4];
        unsigned clen = commandBytes(cmd, addr, c);
        // Builds command, count, data, PEC. With one command byte, mode 3 and 8 data bytes that is
        // 11 bytes, the block Pesmu::write expects.
        std::vector<uint8_t> w(c, c + clen);
        if (mode & 2)
            w.push_back(static_cast<uint8_t>(len));
        w.insert(w.end(), in, in + std::min(len, n));
        if (mode & 1) {
            uint8_t head = static_cast<uint8_t>(a7 << 1);
            // The PEC covers everything already in w, so it has to be appended last.
            w.push_back(smbus_crc8(smbus_crc8(0, &head, 1), w.data(), static_cast<int>(w.size())));
        }
        return status(bc, bus.write(a7, w.data(), w.size()));
    }

private:
    static bool framed(I2cBus& bus, uint8_t a7)
    {
        return std::dynamic_pointer_cast<SmbusFramed>(bus.device(a7)) != nullptr;
    }
    // The PESMU window when it shares its address with another device.
    static std::shared_ptr<Pesmu> sharedWindow(I2cBus& bus, uint8_t a7)
    {
        auto p = std::dynamic_pointer_cast<Pesmu>(bus.device(a7));
        // Null for a window with nothing behind it; such a window is framed without any routing.
        return p && p->hasBehind() ? p : nullptr;
    }
    static unsigned commandBytes(uint32_t cmd, uint32_t addr, uint8_t* c)
    {
        // At most four command bytes, taken from addr with the most significant first: length 1
        // and addr 0xC0000000 give the single byte 0xC0.
        unsigned clen = std::min<unsigned>(cmd & 0xFF, 4);
        for (unsigned i = 0; i < clen; ++i)
            c[i] = static_cast<uint8_t>(addr >> (24 - 8 * i));
        return clen;
    }
    static uint16_t status(BoardController& bc, I2cResult r)
    {
        // Sets the controller's I2C status and returns the matching command result; both must
        // change together.
        switch (r) {
        case I2cResult::Ok:
            bc.setI2cStatus(0);
            return 0;
        case I2cResult::Nak:
            bc.setI2cStatus(0x0020);
            return 0x8001;
        default:
            bc.setI2cStatus(0x0040);
            return 0x0002;
        }
    }
    std::shared_ptr<IoCommand> inner_;
};

bool number(const std::string& s, long& v)
{
    return devices::parseNumber(s, v);
}

const char kUsage[] =
    "  pciesw <node> show               the PCIe switch of node 2, 4 or 10: mode, links, AER\n"
    "  pciesw <node> degrade <port> <width> <speed>   the port's link is at that width and speed\n"
    "  pciesw <node> retrainfail on|off  retraining leaves the links as they are\n"
    "  pciesw <node> aer port <p>|dev <bdf> <ue> <ce> [<fep> <hl0> <hl1> <hl2> <hl3>]  raise AER status\n"
    "  pciesw <node> nak <k>            the next k switch transfers are not acknowledged\n"
    "  pciesw <node> pull|insert        take the card out of its slot or put it back\n"
    "  pciesw <node> in <byte>          the expander's input port 1 bits 6 and 7 (mask 0xC0)\n";

bool command(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    // False means the line is not this command. From here on it returns true, with ok false and
    // the usage text for bad arguments.
    if (a.empty() || a[0] != "pciesw")
        return false;
    ok = false;
    long n = -1;
    PcieSwDevices* d = of(c);
    NodeSwitch* s = (d && a.size() >= 3 && number(a[1], n)) ? d->node(static_cast<int>(n)) : nullptr;
    if (s == nullptr) {
        out = std::string("usage:\n") + kUsage;
        return true;
    }
    const std::string& op = a[2];
    long x = 0, y = 0, z = 0;
    if (op == "show" && a.size() == 3) {
        ok = true;
    } else if (op == "degrade" && a.size() == 6 && number(a[3], x) && number(a[4], y) && number(a[5], z)) {
        s->sw->degrade(static_cast<unsigned>(x), static_cast<unsigned>(y), static_cast<unsigned>(z));
        ok = true;
    } else if (op == "retrainfail" && a.size() == 4 && (a[3] == "on" || a[3] == "off")) {
        s->sw->setRetrainFails(a[3] == "on");
        ok = true;
    } else if (op == "aer" && (a.size() == 7 || a.size() == 12) && (a[3] == "port" || a[3] == "dev") &&
               number(a[4], x) && number(a[5], y) && number(a[6], z)) {
        long extra[5] = {0, 0, 0, 0, 0};
        // All the extra numbers are parsed before anything is stored, so a bad one leaves the AER
        // registers untouched.
        for (size_t i = 7; i < a.size(); ++i)
            if (!number(a[i], extra[i - 7])) {
                out = std::string("usage:\n") + kUsage;
                return true;
            }
        if (a[3] == "port") {
            unsigned p = static_cast<unsigned>(x);
            s->sw->setReg(p, 0xFB8, static_cast<uint32_t>(y));
            s->sw->setReg(p, 0xFC4, static_cast<uint32_t>(z));
            s->sw->setReg(p, 0xFCC, static_cast<uint32_t>(extra[0]));
            for (int i = 0; i < 4; ++i)
                s->sw->setReg(p, 0xFD0 + 4 * i, static_cast<uint32_t>(extra[1 + i]));
            // A device is accepted only if it has AER; for the others the usage text comes back.
            ok = true;
        } else if (Function* f = s->pesmu->function(static_cast<uint16_t>(x)); f && f->aer) {
            f->set32(f->aer + 4, static_cast<uint32_t>(y));
            f->set32(f->aer + 0x10, static_cast<uint32_t>(z));
            f->set32(f->aer + 0x18, static_cast<uint32_t>(extra[0]));
            for (int i = 0; i < 4; ++i)
                f->set32(f->aer + 0x1C + 4 * i, static_cast<uint32_t>(extra[1 + i]));
            ok = true;
        }
    } else if (op == "nak" && a.size() == 4 && number(a[3], x) && x >= 0) {
        c.controller(static_cast<int>(n)).i2cBus(kSwitchBus).injectNak(kSwitchAddr, static_cast<int>(x));
        ok = true;
    } else if ((op == "pull" || op == "insert") && a.size() == 3) {
        // Changes presence only. Configuration reads follow at once, the port's link status at its
        // next training.
        if (Function* f = s->pesmu->function(kCardBdf))
            f->present = op == "insert";
        ok = true;
    } else if (op == "in" && a.size() == 4 && number(a[3], x) && x >= 0 && x <= 255) {
        if (auto* e = env::of(c)) {
            auto& g = e->router[n][1];
            // Inputs 14 and 15 are bits 6 and 7 of port 1: 0x40 sets input 14 and clears 15. Other
            // bits of the byte are ignored.
            g->setInput(14, (x & 0x40) != 0);
            g->setInput(15, (x & 0x80) != 0);
            ok = true;
        }
    }
    out = ok ? s->sw->describe() : std::string("usage:\n") + kUsage;
    return true;
}

// After the I/O controllers: the PESMU window shares their mailbox address.
const ModelExtensionRegistrar registrar(ModelExtension{"pciesw", [](Chassis& c) -> std::shared_ptr<void> { return install(c); },
                                                       command, kUsage},
                                        "ioc");

// The I2C engine's framing and the switch's control lines need the whole
// chassis: the I/O commands and the environment's expanders.
const ChassisExtensionRegistrar chassisRegistrar("pciesw", [](VChassis& vc) {
    devices::devicesOf(vc);
    Chassis& c = vc.model();
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    // Each command is wrapped around the one registered so far, which still serves all devices
    // without SMBus framing.
    for (unsigned op = 0x41; op <= 0x43; ++op)
        c.registerIoCommand(static_cast<uint8_t>(op),
                            std::make_shared<SmbusFramingCommand>(c.ioCommand(static_cast<uint8_t>(op))));
    PcieSwDevices* d = of(c);
    env::EnvDevices* e = env::of(c);
    if (d == nullptr || e == nullptr)
        return;
    for (auto& [n, s] : d->nodes) {
        // Whatever model took the PESMU's address (the I/O controller's
        // mailbox) answers behind the window.
        I2cBus& bus = c.controller(n).i2cBus(kPesmuBus);
        // The window must not be put behind itself, or forwarded transfers would call it without
        // end.
        if (auto there = bus.device(kPesmuAddr); there && there != s.pesmu) {
            s.pesmu->setBehind(there);
            bus.attachPinned(kPesmuAddr, s.pesmu);
        }
        // A weak pointer, so the expander's hook does not keep the switch alive.
        std::weak_ptr<Switch> sw = s.sw;
        e->router[n][1]->watch([sw](uint16_t outputs, uint16_t config) {
            // Only the lines the expander drives reach the switch.
            if (auto p = sw.lock(); p && (config & 0x03) == 0)
                p->setControl(static_cast<uint8_t>(outputs & 0xFF));
        });
    }
});

} // namespace

std::shared_ptr<PcieSwDevices> install(Chassis& c)
{
    auto d = std::make_shared<PcieSwDevices>();
    for (int n : kNodes) {
        NodeSwitch s;
        s.sw = std::make_shared<Switch>(n);
        s.pesmu = std::make_shared<Pesmu>();
        // Functions are added before setDevice takes their addresses. In the first argument the
        // device ID is the upper half, the vendor ID the lower.
        s.pesmu->addFunction(0x0000, makeFunction(0x00511C5A, 0x103, true));
        s.pesmu->addFunction(kSsdBdf, makeFunction(0x2A011C5B, 0x43, true));
        s.pesmu->addFunction(kGbeBdf, makeFunction(0x15331C5C, 0x11, false));
        s.pesmu->addFunction(kCardBdf, makeFunction(0x10051C5D, 0x83, true));
        s.sw->setDevice(8, s.pesmu->function(kSsdBdf));
        s.sw->setDevice(9, s.pesmu->function(kGbeBdf));
        s.sw->setDevice(16, s.pesmu->function(kCardBdf));
        s.sw->setDevice(0, s.pesmu->function(0));
        c.controller(n).i2cBus(kSwitchBus).attachPinned(kSwitchAddr, s.sw);
        // The present device has to be fetched before the window is attached at the same address;
        // afterwards the lookup would find the window.
        s.pesmu->setBehind(c.controller(n).i2cBus(kPesmuBus).device(kPesmuAddr));
        c.controller(n).i2cBus(kPesmuBus).attachPinned(kPesmuAddr, s.pesmu);
        // Copies the shared pointers, so the map, the buses and s refer to the same switch and
        // window.
        d->nodes[n] = s;
    }
    return d;
}

PcieSwDevices* of(Chassis& c)
{
    // The cast relies on install() having made the object stored under this name. Callers here
    // test the result for null.
    return static_cast<PcieSwDevices*>(c.extension("pciesw").get());
}

} // namespace sp::sim::pciesw
