// The board controllers' I/O commands for I2C, JTAG and SBUS, the device
// nodes of the service processor, and the devices of the default chassis.

#include "model/devices/Devices.h"

#include "gpio/GpioDev.h"
#include "kernel/linux_sim.h"
#include "mmap/MmapDev.h"
#include "model/Extension.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace sp::sim::devices {
namespace {

// ---- I/O commands -------------------------------------------------------------

// Single I2C access (command word 0x40 | mode, address & 0xFE, bus, command
// length; address word = the command bytes, most significant first). The
// byte count comes from the DMA control register: the engine moves whole
// words, the device sees exactly the bytes asked for.
class I2cSingleCommand : public IoCommand {
public:
    uint32_t dataLength(uint32_t, uint32_t, uint32_t ctrlLen, bool) override { return ctrlLen; }

    // The command word carries everything but the count. For 0x40A00102 with address word
    // 0x12340000, bits 23-17 give device 0x50, bits 10-8 bus 1 and the low byte two command bytes,
    // 0x12 and 0x34. Those go out first, then the data is read back. The transfer is recorded
    // before its result is turned into a status, so failures reach the history too.
    uint16_t read(BoardController& bc, uint32_t cmd, uint32_t addr, uint8_t* out, size_t) override
    {
        size_t n = bc.plainRead(0x20, 4) & 0xFFFFF;
        uint8_t c[4];
        unsigned clen = commandBytes(cmd, addr, c);
        I2cResult r = bc.i2cBus((cmd >> 8) & 7).read(static_cast<uint8_t>((cmd >> 17) & 0x7F), c, clen, out, n);
        record(bc, cmd, c, clen, out, n, true, r);
        return status(bc, r);
    }
    uint16_t write(BoardController& bc, uint32_t cmd, uint32_t addr, const uint8_t* in, size_t) override
    {
        size_t n = bc.plainRead(0x20, 4) & 0xFFFFF;
        uint8_t c[4];
        unsigned clen = commandBytes(cmd, addr, c);
        // Command bytes and data are joined into one buffer because the device must see them as a
        // single write. Sent as two transfers, the data's first bytes would be taken for a new
        // command or register address.
        std::vector<uint8_t> w(c, c + clen);
        w.insert(w.end(), in, in + n);
        I2cResult r = bc.i2cBus((cmd >> 8) & 7).write(static_cast<uint8_t>((cmd >> 17) & 0x7F), w.data(), w.size());
        record(bc, cmd, c, clen, in, n, false, r);
        return status(bc, r);
    }

private:
    // The address word holds four bytes, so a larger length in the command's low byte is cut to 4,
    // which is also the size of the callers' buffer. A length of 0 leaves the buffer untouched and
    // returns 0.
    static unsigned commandBytes(uint32_t cmd, uint32_t addr, uint8_t* c)
    {
        unsigned clen = std::min<unsigned>(cmd & 0xFF, 4);
        for (unsigned i = 0; i < clen; ++i) {
            c[i] = static_cast<uint8_t>(addr >> (24 - 8 * i));
        }
        return clen;
    }
    // A device that does not answer ends the command with status bit 15 (the
    // device is at fault); a bus that times out with bit 1 (the controller's
    // I2C master is).
    static uint16_t status(BoardController& bc, I2cResult r)
    {
        // Each result sets two things that must agree: the controller's I2C status register and
        // the returned command status. Success clears the register, so an earlier failure does not
        // linger. A result that is neither Ok nor Nak is reported as a timeout.
        switch (r) {
        case I2cResult::Ok:
            bc.setI2cStatus(0);
            return 0;
        case I2cResult::Nak:
            bc.setI2cStatus(0x0020);
            return 0x8001;
        case I2cResult::Timeout:
        default:
            bc.setI2cStatus(0x0040);
            return 0x0002;
        }
    }
    // Appends one 16-byte entry to the transfer history in the controller's plain memory. The
    // first failure freezes the ring, so the entries leading up to it stay readable until the
    // control byte is written back to 0.
    static void record(BoardController& bc, uint32_t cmd, const uint8_t* c, unsigned clen, const uint8_t* data,
                       size_t n, bool rd, I2cResult r)
    {
        if (bc.plainRead(kHistControl, 1) != 0) {
            return;   // held since the last failure until released
        }
        // The index is a running 16-bit count and only its low byte picks the slot. Index 0x0102
        // lands in slot 2, at ring offset 0x20, overwriting the entry of 256 transfers ago. The
        // full count goes into bytes 14 and 15, which tells the two apart.
        uint16_t idx = static_cast<uint16_t>(bc.plainRead(kHistIndex, 2));
        uint32_t e = kHistRing + (idx & 0xFF) * 16u;
        uint8_t entry[16] = {};
        entry[0] = static_cast<uint8_t>((cmd >> 8) & 7);
        // The history keeps the address in its 8-bit form, 0xA0 for the device the bus knows as
        // 0x50.
        entry[1] = static_cast<uint8_t>((cmd >> 16) & 0xFE);
        entry[2] = static_cast<uint8_t>(clen);
        entry[3] = static_cast<uint8_t>(n);
        entry[4] = rd ? 1 : 0;
        entry[5] = static_cast<uint8_t>(r == I2cResult::Ok ? 0 : (r == I2cResult::Nak ? 1 : 2));
        // Bytes 6-9 take the command and 10-13 the data. With clen at most 4 and the data cut to
        // four bytes, neither runs into the next field; what is not filled stays 0.
        memcpy(entry + 6, c, clen);
        memcpy(entry + 10, data, std::min<size_t>(n, 4));
        entry[14] = static_cast<uint8_t>(idx >> 8);
        entry[15] = static_cast<uint8_t>(idx);
        for (unsigned i = 0; i < 16; ++i) {
            bc.plainWrite(e + i, 1, entry[i]);
        }
        bc.plainWrite(kHistIndex, 2, static_cast<uint16_t>(idx + 1));
        // The entry and the advanced index are written before the hold is set, so a frozen ring
        // ends with the failure itself, in the slot just below the index.
        if (r != I2cResult::Ok) {
            bc.plainWrite(kHistControl, 1, 1);
        }
    }
};

// JTAG scan through the controller's JTAG master (command (code | 0x80) << 24
// | selector << 8; address word = bit count + 8). Scan-out returns the chain
// and one status byte; scan-in takes a 0x15 header byte and the chain.
class JtagScanCommand : public IoCommand {
public:
    explicit JtagScanCommand(JtagModel& m) : m_(m) {}
    uint32_t dataLength(uint32_t, uint32_t, uint32_t ctrlLen, bool) override { return ctrlLen; }
    // Looks the chain up by controller channel, scan code without its top bit, and selector. No
    // lock is taken here because the chassis runs commands with its own lock held, and that is the
    // mutex JtagModel::lock points to.
    uint16_t read(BoardController& bc, uint32_t cmd, uint32_t addr, uint8_t* out, size_t n) override
    {
        // Takes the 8 off the address word and rounds the bits up to bytes: 21 means 13 bits,
        // hence 2 bytes. A word below 8 counts as an empty chain instead of wrapping to a huge
        // length.
        size_t bytes = addr >= 8 ? (addr - 8 + 7) / 8 : 0;
        auto key = std::make_tuple(bc.channel(), static_cast<uint8_t>((cmd >> 24) & 0x7F),
                                   static_cast<uint16_t>((cmd >> 8) & 0xFFFF));
        auto it = m_.chains.find(key);
        // Everything past the chain's own bytes reads 0. That covers a chain nobody has written,
        // one stored shorter than the scan, and the status byte after the chain, where 0 stands
        // for success.
        for (size_t i = 0; i < n; ++i) {
            out[i] = (it != m_.chains.end() && i < bytes && i < it->second.size()) ? it->second[i] : 0;
        }
        return 0;
    }
    uint16_t write(BoardController& bc, uint32_t cmd, uint32_t addr, const uint8_t* in, size_t) override
    {
        size_t n = bc.plainRead(0x20, 4) & 0xFFFFF;
        // The count is tested first so that the header byte is looked at only when there is one.
        if (n == 0 || in[0] != 0x15) {
            return 0x0004;   // no scan-in header: the master refuses the data
        }
        size_t bytes = addr >= 8 ? (addr - 8 + 7) / 8 : 0;
        auto key = std::make_tuple(bc.channel(), static_cast<uint8_t>((cmd >> 24) & 0x7F),
                                   static_cast<uint16_t>((cmd >> 8) & 0xFFFF));
        // The header uses up one of the n bytes, so at most n - 1 are stored even when the bit
        // count asks for more. The old chain is replaced as a whole; a shorter scan leaves no tail
        // of the previous one behind.
        m_.chains[key].assign(in + 1, in + 1 + std::min(bytes, n - 1));
        return 0;
    }

private:
    JtagModel& m_;
};

// SBUS scans carry no data phase: the address word is the payload, hence the data length of 0.
// Writes are only logged, in order, for sbusScans() to return; reads are refused with the same
// status as a JTAG scan-in without its header.
class SbusScanCommand : public IoCommand {
public:
    explicit SbusScanCommand(JtagModel& m) : m_(m) {}
    uint32_t dataLength(uint32_t, uint32_t, uint32_t, bool) override { return 0; }
    uint16_t read(BoardController&, uint32_t, uint32_t, uint8_t*, size_t) override { return 0x0004; }
    uint16_t write(BoardController& bc, uint32_t cmd, uint32_t addr, const uint8_t*, size_t) override
    {
        // The address word is split into its halves, so 0x00120034 is logged as 0x0012 and 0x0034
        // after the channel and the 16-bit selector.
        m_.scans.push_back({bc.channel(), static_cast<uint16_t>((cmd >> 8) & 0xFFFF),
                            static_cast<uint16_t>(addr >> 16), static_cast<uint16_t>(addr & 0xFFFF)});
        return 0;
    }

private:
    JtagModel& m_;
};

// ---- device nodes ---------------------------------------------------------------

class SpI2cFile : public DeviceFile {
public:
    explicit SpI2cFile(I2cBus& bus) : bus_(bus) {}
    // Serves I2C_RDWR in three shapes: one read, one write, or a write followed by a read, where
    // the written bytes select what is read. The bus is touched only after all messages have been
    // checked and copied in, so a bad request has no effect on a device.
    long ioctl(unsigned cmd, unsigned long arg) override
    {
        if (cmd != I2C_RDWR) {
            return -ENOTTY;
        }
        i2c_rdwr_ioctl_data rw{};
        if (copy_from_user(&rw, reinterpret_cast<void*>(arg), sizeof rw)) {
            return -EFAULT;
        }
        // The limit of two messages must hold before the next copy, which fills the fixed
        // two-element array below.
        if (rw.nmsgs == 0 || rw.nmsgs > 2 || rw.msgs == nullptr) {
            return -EINVAL;
        }
        i2c_msg msgs[2];
        if (copy_from_user(msgs, rw.msgs, sizeof(i2c_msg) * rw.nmsgs)) {
            return -EFAULT;
        }
        std::vector<uint8_t> bufs[2];
        for (unsigned i = 0; i < rw.nmsgs; ++i) {
            // The same per-message limit as the Linux i2c-dev driver; it also bounds the buffer
            // allocated from a caller's length.
            if (msgs[i].len > 8192) {
                return -EINVAL;
            }
            bufs[i].resize(msgs[i].len);
            // Read messages only get a buffer of the right size; there is nothing to fetch from
            // the caller for them. Empty messages skip the copy.
            if (!(msgs[i].flags & I2C_M_RD) && msgs[i].len &&
                copy_from_user(bufs[i].data(), msgs[i].buf, msgs[i].len)) {
                return -EFAULT;
            }
        }
        uint8_t addr = static_cast<uint8_t>(msgs[0].addr & 0x7F);
        I2cResult r;
        int rdIdx = -1;
        if (rw.nmsgs == 2 && !(msgs[0].flags & I2C_M_RD) && (msgs[1].flags & I2C_M_RD)) {
            r = bus_.read(addr, bufs[0].data(), bufs[0].size(), bufs[1].data(), bufs[1].size());
            rdIdx = 1;
        } else if (rw.nmsgs == 1 && (msgs[0].flags & I2C_M_RD)) {
            r = bus_.read(addr, nullptr, 0, bufs[0].data(), bufs[0].size());
            rdIdx = 0;
        } else if (rw.nmsgs == 1) {
            r = bus_.write(addr, bufs[0].data(), bufs[0].size());
        } else {
            // Two writes, two reads, or a read before a write end here.
            return -EINVAL;
        }
        if (r == I2cResult::Nak) {
            return -ENXIO;
        }
        if (r == I2cResult::Timeout) {
            return -ETIMEDOUT;
        }
        // Data goes back only after the bus reported success, so a failed read leaves the caller's
        // buffer as it was.
        if (rdIdx >= 0 && msgs[rdIdx].len &&
            copy_to_user(msgs[rdIdx].buf, bufs[rdIdx].data(), msgs[rdIdx].len)) {
            return -EFAULT;
        }
        // I2C_RDWR returns the number of messages carried out, not 0, and callers compare it with
        // what they asked for.
        return static_cast<long>(rw.nmsgs);
    }
    unsigned poll(std::function<void()>) override { return 0; }

private:
    I2cBus& bus_;
};

// Passes a pin request to the GPIO model. The value travels both ways through a local copy, and an
// error from the model is returned before anything is written back.
class GpioFile : public DeviceFile {
public:
    explicit GpioFile(SpGpio& g) : g_(g) {}
    long ioctl(unsigned cmd, unsigned long arg) override
    {
        sp_gpio_req r{};
        if (copy_from_user(&r, reinterpret_cast<void*>(arg), sizeof r)) {
            return -EFAULT;
        }
        int32_t v = r.value;
        int rc = g_.request(cmd, r.pin, v);
        if (rc < 0) {
            return rc;
        }
        r.value = v;
        // In the generic Linux ioctl encoding bit 31 marks commands that return data to the
        // caller. The others leave the caller's structure alone, so it may be read-only for them.
        if ((cmd & 0x80000000u) && copy_to_user(reinterpret_cast<void*>(arg), &r, sizeof r)) {
            return -EFAULT;
        }
        return 0;
    }
    unsigned poll(std::function<void()>) override { return 0; }

private:
    SpGpio& g_;
};

// Gives register access by physical address through ioctls rather than a real mapping, so each
// access passes through the chassis model, register hooks included.
class MemFile : public DeviceFile {
public:
    explicit MemFile(Chassis& c) : c_(c) {}
    long ioctl(unsigned cmd, unsigned long arg) override
    {
        if (cmd != SP_MMAP_READ && cmd != SP_MMAP_WRITE) {
            return -ENOTTY;
        }
        sp_mmap_req r{};
        if (copy_from_user(&r, reinterpret_cast<void*>(arg), sizeof r)) {
            return -EFAULT;
        }
        // The width is checked first because the alignment mask is built from it: width 4 gives
        // mask 3, so address 0x1002 is refused while width 2 accepts it. The mappable test comes
        // last and sees only well-formed accesses.
        if ((r.width != 1 && r.width != 2 && r.width != 4) || (r.phys & (r.width - 1)) != 0 ||
            !c_.mappable(r.phys, r.width)) {
            return -EINVAL;
        }
        if (cmd == SP_MMAP_WRITE) {
            c_.write(r.phys, r.width, r.value);
            return 0;
        }
        r.value = c_.read(r.phys, r.width);
        return copy_to_user(reinterpret_cast<void*>(arg), &r, sizeof r) ? -EFAULT : 0;
    }
    unsigned poll(std::function<void()>) override { return 0; }

private:
    Chassis& c_;
};

// ---- the default chassis' devices ------------------------------------------------

struct Row {
    int kind;   // 0/1 behind a controller, 2 service processor bus
    unsigned bus;
    // The address in 8-bit form, with the read/write bit as bit 0. It is shifted right by one when
    // attached, so 0xA0 answers at 0x50.
    uint8_t addr8;
    enum { Reg, Rom1, Rom2, Pmbus, CmuRom, BiouRom } model;
};

// Behind every node controller (unit kinds reached on a node's channel).
const Row kNodeRows[] = {
    {0, 0, 0x2C, Row::Reg}, {0, 0, 0x8C, Row::Reg},                           // CPU service ports
    {0, 0, 0x80, Row::Reg}, {0, 0, 0x82, Row::Reg}, {0, 0, 0x84, Row::Reg}, {0, 0, 0x86, Row::Reg},   // MEM
    {0, 0, 0x28, Row::Reg}, {0, 0, 0x88, Row::Reg},                           // RNI / RNR
    {0, 0, 0x2A, Row::Reg}, {0, 0, 0x8A, Row::Reg},                           // IOC
    {0, 1, 0x98, Row::Reg}, {0, 1, 0xF8, Row::Reg},                           // THRM
    {0, 1, 0x40, Row::Pmbus}, {0, 1, 0x30, Row::Pmbus}, {0, 1, 0x36, Row::Pmbus}, {0, 1, 0x3A, Row::Pmbus},
    {0, 1, 0x50, Row::Pmbus}, {0, 1, 0x56, Row::Pmbus}, {0, 1, 0x5A, Row::Pmbus},   // POL 0-6
    {0, 1, 0x48, Row::Reg}, {0, 2, 0x48, Row::Reg},                           // GPIO 0, 1
    {0, 2, 0x70, Row::Reg}, {0, 2, 0x92, Row::Reg}, {0, 2, 0x80, Row::Reg},   // PCIESW, GBE, PSW
};

// Behind every CMU controller (and the chassis controller).
const Row kCmuRows[] = {
    {1, 0, 0xA0, Row::Rom1}, {1, 1, 0xA0, Row::Rom1}, {1, 2, 0xA0, Row::Rom1},   // AOC 0-2
    {1, 0, 0x48, Row::Reg}, {1, 0, 0x4A, Row::Reg}, {1, 0, 0x4C, Row::Reg}, {1, 0, 0x4E, Row::Reg},   // GPIO 2-5
    {1, 0, 0x30, Row::Pmbus}, {1, 0, 0x50, Row::Pmbus}, {1, 0, 0x5A, Row::Pmbus}, {1, 0, 0x56, Row::Pmbus},   // POL 7-10
    {1, 0, 0x90, Row::Reg}, {1, 0, 0x92, Row::Reg},                           // ADC 0, 1
    {1, 0, 0x88, Row::Reg},                                                   // SBCC
    {1, 0, 0xA8, Row::CmuRom},                                                // FRUROM 0
    {0, 1, 0x98, Row::Reg}, {0, 1, 0xF8, Row::Reg},                           // THRM
    {0, 1, 0x40, Row::Pmbus}, {0, 1, 0x30, Row::Pmbus}, {0, 1, 0x36, Row::Pmbus}, {0, 1, 0x3A, Row::Pmbus},
    {0, 1, 0x50, Row::Pmbus}, {0, 1, 0x56, Row::Pmbus}, {0, 1, 0x5A, Row::Pmbus},   // POL 0-6
    {0, 1, 0x48, Row::Reg}, {0, 2, 0x48, Row::Reg},                           // GPIO 0, 1
    {0, 2, 0x70, Row::Reg}, {0, 2, 0x92, Row::Reg}, {0, 2, 0x80, Row::Reg},   // PCIESW, GBE, PSW
};

// On the service processor's own buses.
const Row kSpRows[] = {
    {2, 0, 0xA0, Row::BiouRom},                                               // FRUROM 1 (the BIOU's)
    {2, 2, 0x70, Row::Rom2}, {2, 3, 0x70, Row::Rom2}, {2, 4, 0x70, Row::Rom2}, // FRUROM 2-4 (PSU FRU)
    {2, 2, 0x78, Row::Pmbus}, {2, 3, 0x78, Row::Pmbus}, {2, 4, 0x78, Row::Pmbus},   // PSU 0-2
    {2, 8, 0x88, Row::Pmbus},                                                 // PSUC
    {2, 5, 0x5E, Row::Reg}, {2, 5, 0x5D, Row::Reg}, {2, 6, 0x5E, Row::Reg}, {2, 6, 0x5D, Row::Reg},   // FANC
    {2, 1, 0x48, Row::Reg}, {2, 5, 0x48, Row::Reg},                           // GPIO 6, 7
    {2, 1, 0x90, Row::Reg},                                                   // ADC 2
};

// ch: the controller channel the device sits behind (-1: the service
// processor's own buses).
std::shared_ptr<I2cDevice> make(const Row& r, int ch = -1)
{
    uint8_t a7 = static_cast<uint8_t>(r.addr8 >> 1);
    switch (r.model) {
    case Row::Rom1:
        return std::make_shared<Eeprom>(256, 1, 8);
    case Row::CmuRom:
        // Channels 16 to 23 are the CMUs, and each gets the image of its own number, channel 18
        // that of CMU 2. On other channels the row falls through to a plain 8 KiB ROM without
        // contents.
        if (ch >= 16 && ch < 24) {
            // A CMU's 64 KiB FRU ROM with its contents.
            auto rom = std::make_shared<Eeprom>(65536, 2, 32, 5);
            rom->pokeBytes(0, cmuFruImage(ch - 16));
            return rom;
        }
        [[fallthrough]];
    case Row::Rom2:
        // FRU ROMs: 5 ms write cycle.
        return std::make_shared<Eeprom>(8192, 2, 32, 5);
    case Row::BiouRom: {
        auto rom = std::make_shared<Eeprom>(8192, 2, 32, 5);
        rom->pokeBytes(0, biouFruImage());
        return rom;
    }
    case Row::Pmbus: {
        auto d = std::make_shared<PmbusDevice>(a7);
        // Plausible readings: 12 V in, 1 V out (linear16 with exponent -12
        // as VOUT_MODE 0x14 says), 25 degrees, 1 A, status clear.
        d->setBytes(0x20, {0x14});
        // PMBus LINEAR11 keeps a signed exponent in the top five bits and the mantissa in the low
        // eleven. 0xD318 is exponent -6 and mantissa 792, which reads as 12.375 V.
        d->setWord(0x88, 0xD300 | 12 * 2);
        // 0x1000 is 4096, times 2 to the -12 gives 1.0 V. The value depends on the VOUT_MODE byte
        // set above; change one and the other must follow.
        d->setWord(0x8B, 0x1000);
        d->setWord(0x8C, 0xD202);
        d->setWord(0x8D, 0x0019);
        d->setWord(0x79, 0x0000);
        d->setBytes(0x78, {0x00});
        d->setBytes(0x98, {0x22});
        d->setBytes(0x99, {'S', 'I', 'M'});
        return d;
    }
    case Row::Reg:
    default:
        return std::make_shared<RegFileDevice>(256, 1);
    }
}

std::mutex g_mutex;
// Guarded by g_mutex. The objects are held by pointer, so references handed out by
// installChassisDevices stay valid while other chassis come and go, until forgetChassisDevices
// removes their own entry.
std::map<VChassis*, std::unique_ptr<ChassisDevices>> g_devices;

} // namespace

// The code is masked as the scan command masks it, so callers may pass it with or without the top
// bit. Returns a copy, empty for a chain that was never written, which stays usable after the lock
// is released.
std::vector<uint8_t> JtagModel::chain(int ch, uint8_t code, uint16_t selector) const
{
    std::lock_guard<std::recursive_mutex> lk(*lock);
    auto it = chains.find(std::make_tuple(ch, static_cast<uint8_t>(code & 0x7F), selector));
    return it == chains.end() ? std::vector<uint8_t>{} : it->second;
}

void JtagModel::setChain(int ch, uint8_t code, uint16_t selector, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::recursive_mutex> lk(*lock);
    chains[std::make_tuple(ch, static_cast<uint8_t>(code & 0x7F), selector)] = bytes;
}

std::vector<JtagModel::SbusScan> JtagModel::sbusScans() const
{
    std::lock_guard<std::recursive_mutex> lk(*lock);
    return scans;
}

ChassisDevices::ChassisDevices(VChassis& vc) : vc_(vc)
{
    Chassis& c = vc.model();
    // Must be set before the model is used: chain(), setChain() and sbusScans() all lock through
    // this pointer. Sharing the chassis mutex makes them exclude running scan commands.
    jtag_.lock = &c.mutex();
    c.registerIoCommand(0x40, std::make_shared<I2cSingleCommand>());
    for (unsigned op = 0x41; op <= 0x43; ++op) {
        c.registerIoCommand(static_cast<uint8_t>(op), c.ioCommand(0x40));
    }
    auto jtag = std::make_shared<JtagScanCommand>(jtag_);
    // One object serves the whole range since it takes the code from the command word itself.
    // Codes claimed earlier are kept, so an extension has to register its own before the devices
    // are installed. 0xC4 is left out for the SBUS command below.
    for (unsigned op = 0x80; op < 0xFF; ++op) {
        // A scan code that a model extension claimed (its chain models) stays its own.
        if (op != 0xC4 && !c.ioCommand(static_cast<uint8_t>(op))) {
            c.registerIoCommand(static_cast<uint8_t>(op), jtag);
        }
    }
    c.registerIoCommand(0xC4, std::make_shared<SbusScanCommand>(jtag_));
    // The chassis controller's JTAG SBus buffer: 65536 words seen through a
    // 2048-word window at 0x140000 and a page register at 0x144000.
    auto sbus = std::make_shared<std::vector<uint8_t>>(0x40000, 0);
    // The window and page hooks share this byte. Both buffers are captured as shared pointers, so
    // they live as long as the hooks that use them.
    auto page = std::make_shared<uint8_t>(0);
    constexpr uint32_t kBob = 0x3000000;
    c.addRegisterHook(kBob + 0x140000, kBob + 0x142000,
                      RegisterHook{[sbus, page](uint32_t off, unsigned width) {
                                       // A page is 0x2000 bytes: page 3 with window offset 0x10 is
                                       // buffer byte 0x6010. The last page, 31, ends at 0x3FFFF,
                                       // exactly the end of the buffer. Bytes are put together
                                       // lowest address first, and an access running past the end
                                       // stops there.
                                       size_t at = (static_cast<size_t>(*page) << 13) + (off - kBob - 0x140000);
                                       uint32_t v = 0;
                                       for (unsigned i = 0; i < width && at + i < sbus->size(); ++i)
                                           v |= static_cast<uint32_t>((*sbus)[at + i]) << (8 * i);
                                       return v;
                                   },
                                   [sbus, page](uint32_t off, unsigned width, uint32_t v) {
                                       size_t at = (static_cast<size_t>(*page) << 13) + (off - kBob - 0x140000);
                                       for (unsigned i = 0; i < width && at + i < sbus->size(); ++i)
                                           (*sbus)[at + i] = static_cast<uint8_t>(v >> (8 * i));
                                   },
                                   true});
    c.addRegisterHook(kBob + 0x144000, kBob + 0x144001,
                      RegisterHook{[page](uint32_t, unsigned) { return static_cast<uint32_t>(*page); },
                                   [page](uint32_t, unsigned, uint32_t v) { *page = static_cast<uint8_t>(v & 0x1F); },
                                   true});
    for (int ch = 0; ch < kChannels; ++ch) {
        // Only the CMU rows get the channel, because the FRU ROM's contents depend on it. Every
        // controller gets device objects of its own, so a fault injected on one channel does not
        // show on another.
        if (ch < 16) {
            for (const Row& r : kNodeRows)
                c.controller(ch).i2cBus(r.bus).attach(static_cast<uint8_t>(r.addr8 >> 1), make(r));
        } else {
            for (const Row& r : kCmuRows)
                c.controller(ch).i2cBus(r.bus).attach(static_cast<uint8_t>(r.addr8 >> 1), make(r, ch));
        }
    }
    for (const Row& r : kSpRows) {
        c.spI2cBus(r.bus).attach(static_cast<uint8_t>(r.addr8 >> 1), make(r));
    }
    for (unsigned bus = 0; bus < 16; ++bus) {
        // The lambda keeps this pointer by value; capturing the loop's variables by reference
        // would leave it dangling once the constructor returns.
        I2cBus* b = &c.spI2cBus(bus);
        vc.addDevice("/dev/i2c-" + std::to_string(bus), [b](int, int&) { return std::make_unique<SpI2cFile>(*b); });
    }
    // The node refers to this object's GPIO model, so files opened from it must not outlive the
    // ChassisDevices object.
    vc.addDevice("/dev/gpio0", [this](int, int&) { return std::make_unique<GpioFile>(gpio_); });
    Chassis* cp = &c;
    vc.addDevice("/dev/mem", [cp](int, int&) { return std::make_unique<MemFile>(*cp); });
}

// Lock order: the chassis lock before g_mutex. The devices register their
// commands and hooks with the chassis, and the chassis runs the device
// commands (gpioOf) with its lock held.
ChassisDevices& installChassisDevices(VChassis& vc)
{
    std::lock_guard<std::recursive_mutex> chassis(vc.model().mutex());
    std::lock_guard<std::mutex> lk(g_mutex);
    // The first call leaves an empty slot here and fills it; later calls find the same object,
    // which makes installing twice harmless. The constructor runs with g_mutex held, and that
    // mutex is not recursive, so nothing in it may call gpioOf or devicesOf.
    auto& d = g_devices[&vc];
    if (!d) {
        d = std::make_unique<ChassisDevices>(vc);
    }
    return *d;
}

ChassisDevices& devicesOf(VChassis& vc)
{
    return installChassisDevices(vc);
}

// Locals are destroyed in reverse order, so the pointer has to stay declared ahead of the lock
// guard for the devices' destructor to run unlocked. A chassis without an entry is ignored.
void forgetChassisDevices(VChassis& vc)
{
    std::unique_ptr<ChassisDevices> gone;   // destroyed after the lock is released
    std::lock_guard<std::mutex> lk(g_mutex);
    auto it = g_devices.find(&vc);
    if (it != g_devices.end()) {
        gone = std::move(it->second);
        g_devices.erase(it);
    }
}

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so "010" is 8. The whole
// string must be used up and fit a long. v is overwritten even on failure: "12z" returns false
// with v at 12.
bool parseNumber(const std::string& t, long& v)
{
    char* end = nullptr;
    errno = 0;
    v = strtol(t.c_str(), &end, 0);
    return !t.empty() && errno == 0 && end && *end == '\0';
}

// Searches by the inner chassis model, since I/O commands know only that and not the VChassis used
// as the key. Returns null when no devices are installed for it.
SpGpio* gpioOf(Chassis& c)
{
    std::lock_guard<std::mutex> lk(g_mutex);
    for (auto& [vc, d] : g_devices) {
        if (&vc->model() == &c) {
            return &d->gpio();
        }
    }
    return nullptr;
}

} // namespace sp::sim::devices

namespace {
// Every chassis gets the devices at construction.
const sp::sim::ChassisExtensionRegistrar g_registrar("devices", [](sp::sim::VChassis& vc) {
    sp::sim::devices::installChassisDevices(vc);
});
} // namespace

// ---- vchassis commands of the device models -------------------------------------

namespace sp::sim::devices {
namespace {

// dev <ch|sp> <bus> <addr7> nak|timeout|pec <reg|-1> <k> | stuck <reg> <value> | clear
//     | peek <reg> [n] | poke <reg> <byte>... | word <command> <value>
// gpio-in <pin> <level>
bool deviceCommand(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    // Two results are kept apart: the return value says whether the command word belongs to this
    // handler, ok whether it succeeded. Bad arguments therefore return true with ok still false
    // and a message in out; false lets the word be tried elsewhere.
    ok = false;
    if (a.empty()) {
        return false;
    }
    if (a[0] == "gpio-in") {
        long pin = 0, level = 0;
        SpGpio* g = gpioOf(c);
        if (a.size() != 3 || !parseNumber(a[1], pin) || !parseNumber(a[2], level) || pin < 0 || pin > 255 || g == nullptr) {
            out = "usage: gpio-in <pin> <level>\n";
            return true;
        }
        g->setInput(static_cast<unsigned>(pin), static_cast<uint8_t>(level != 0));
        ok = true;
        return true;
    }
    if (a[0] != "dev") {
        return false;
    }
    long ch = -1, bus = 0, addr = 0, reg = 0, v = 0;
    // With "sp" the channel is not parsed and stays -1. The address here is the 7-bit one, so the
    // ROM listed as 0xA0 in the tables is addressed as 0x50.
    if (a.size() < 5 || (a[1] != "sp" && (!parseNumber(a[1], ch) || ch < 0 || ch >= kChannels)) || !parseNumber(a[2], bus) ||
        bus < 0 || !parseNumber(a[3], addr) || addr < 0 || addr > 0x7F) {
        out = "usage: dev <ch|sp> <bus> <addr7> <action> ...\n";
        return true;
    }
    I2cBus& b = a[1] == "sp" ? c.spI2cBus(static_cast<unsigned>(bus)) : c.controller(static_cast<int>(ch)).i2cBus(static_cast<unsigned>(bus));
    // The fault functions belong to ModelDevice, so an empty address and a device of another type
    // get the same answer.
    auto dev = std::dynamic_pointer_cast<ModelDevice>(b.device(static_cast<uint8_t>(addr)));
    if (!dev) {
        out = "no device model at that address\n";
        return true;
    }
    const std::string& act = a[4];
    // These four take a register and a number of accesses and share one argument check with
    // "stuck", which takes a byte in place of the count.
    const bool counted = act == "nak" || act == "timeout" || act == "pec" || act == "count";
    // A register is -1 (every register) or 0 and above; a count or a stuck
    // byte is never negative.
    if ((counted || act == "stuck") &&
        (a.size() != 7 || !parseNumber(a[5], reg) || !parseNumber(a[6], v) || reg < -1 || reg > 0xFFFF || v < 0 ||
         (counted && v > 1000000) || (act == "stuck" && v > 255))) {
        out = "usage: dev ... " + act + (counted ? " <reg|-1> <count 0 and above>\n" : " <reg|-1> <byte 0-255>\n");
        return true;
    }
    if (act == "nak") {
        dev->injectNak(static_cast<int>(reg), static_cast<int>(v));
    } else if (act == "timeout") {
        dev->injectTimeout(static_cast<int>(reg), static_cast<int>(v));
    } else if (act == "pec") {
        dev->injectPecError(static_cast<int>(reg), static_cast<int>(v));
    } else if (act == "count") {
        dev->injectCountError(static_cast<int>(reg), static_cast<int>(v));
    } else if (act == "stuck") {
        dev->setStuck(static_cast<int>(reg), static_cast<uint8_t>(v));
    } else if (act == "clear") {
        dev->clearFaults();
    } else if (act == "peek" || act == "poke") {
        auto rf = std::dynamic_pointer_cast<RegFileDevice>(dev);
        // Here the register is a starting index, so -1 for every register is not accepted as it is
        // for faults.
        if (!rf || a.size() < 6 || !parseNumber(a[5], reg) || reg < 0) {
            out = "usage: dev ... peek <reg> [n] | poke <reg> <byte>... (register-file devices)\n";
            return true;
        }
        if (act == "peek") {
            long n = 1;
            if (a.size() > 6 && (!parseNumber(a[6], n) || n < 1 || n > 256)) {
                out = "bad count\n";
                return true;
            }
            char buf[8];
            for (long i = 0; i < n; ++i) {
                snprintf(buf, sizeof buf, "%02x%s", rf->peek(static_cast<size_t>(reg + i)), i + 1 < n ? " " : "\n");
                out += buf;
            }
        } else {
            std::vector<uint8_t> bytes;
            // All bytes are parsed before any is stored, so a bad one in the middle leaves the
            // device unchanged.
            for (size_t i = 6; i < a.size(); ++i) {
                if (!parseNumber(a[i], v) || v < 0 || v > 255) {
                    out = "bad byte\n";
                    return true;
                }
                bytes.push_back(static_cast<uint8_t>(v));
            }
            rf->pokeBytes(static_cast<size_t>(reg), bytes);
        }
    } else if (act == "word") {
        auto pm = std::dynamic_pointer_cast<PmbusDevice>(dev);
        if (!pm || a.size() != 7 || !parseNumber(a[5], reg) || !parseNumber(a[6], v) || reg < 0 || reg > 255 || v < 0 || v > 0xFFFF) {
            out = "usage: dev ... word <command> <value> (PMBus devices)\n";
            return true;
        }
        pm->setWord(static_cast<uint8_t>(reg), static_cast<uint16_t>(v));
    } else {
        out = "unknown device action: " + act + "\n";
        return true;
    }
    // Reached only when an action was carried out; the error paths above have all returned.
    ok = true;
    return true;
}

// The state factory returns null because these commands keep nothing of their own: faults and
// values live in the device models.
const ModelExtensionRegistrar g_commands(ModelExtension{
    "devices", [](Chassis&) -> std::shared_ptr<void> { return nullptr; }, deviceCommand,
    "  dev <ch|sp> <bus> <addr7> nak|timeout|pec <reg|-1> <k>   next k accesses fail that way\n"
    "  dev <ch|sp> <bus> <addr7> count <reg|-1> <k>   next k byte counts read do not match the data\n"
    "  dev <ch|sp> <bus> <addr7> stuck <reg|-1> <value> | clear\n"
    "  dev <ch|sp> <bus> <addr7> peek <reg> [n] | poke <reg> <byte>... | word <command> <value>\n"
    "  gpio-in <pin> <level>          level driven on a service processor input pin\n"});

} // namespace
} // namespace sp::sim::devices
