#pragma once
// I2C device framework of the simulated chassis. A bus holds devices by
// 7-bit address; a device answers write and read transactions. Faults are
// injected per bus address (NAK or time-out for the next k transactions).
//
// To add a device model: derive from I2cDevice (or configure a
// RegisterFileDevice with reset values) and attach it to a bus:
//   chassis.controller(ch).i2cBus(bus).attach(0x50, std::make_shared<MyDevice>());
// or for the service processor's own buses: chassis.spI2cBus(n).attach(...).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sp::sim {

enum class I2cResult { Ok, Nak, Timeout };

class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    // A write transaction: the bytes after the address byte.
    virtual I2cResult write(const uint8_t* data, size_t n) = 0;
    // A write of `cmd` (may be empty) followed by a repeated-start read of n bytes.
    virtual I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) = 0;
    virtual std::string kind() const { return "device"; }
};

// A device with a register file: the first `addrBytes` bytes of a write
// (most significant first) set the register pointer, further bytes are
// written from there; a read returns bytes from the pointer. The pointer
// increments and wraps at the end of the file.
class RegisterFileDevice : public I2cDevice {
public:
    RegisterFileDevice(size_t size, unsigned addrBytes = 1, uint8_t fill = 0);
    void setReset(size_t reg, uint8_t value);   // value after reset()
    void reset();
    I2cResult write(const uint8_t* data, size_t n) override;
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override;
    std::string kind() const override { return "regfile"; }
    uint8_t peek(size_t reg) const { return regs_.at(reg % regs_.size()); }
    void poke(size_t reg, uint8_t v) { regs_.at(reg % regs_.size()) = v; }
    size_t size() const { return regs_.size(); }

private:
    size_t pointerFrom(const uint8_t* cmd, size_t n) const;
    std::vector<uint8_t> regs_;
    std::vector<uint8_t> resetValues_;
    unsigned addrBytes_;
    size_t ptr_ = 0;
};

class I2cBus {
public:
    void attach(uint8_t addr7, std::shared_ptr<I2cDevice> dev);
    // A device with behaviour of its own (a model extension): later plain
    // attach() calls for its address (generic stand-ins) leave it in place.
    void attachPinned(uint8_t addr7, std::shared_ptr<I2cDevice> dev);
    void detach(uint8_t addr7);
    std::shared_ptr<I2cDevice> device(uint8_t addr7) const;
    // The next `count` transactions to addr7 fail this way.
    void injectNak(uint8_t addr7, int count);
    void injectTimeout(uint8_t addr7, int count);
    I2cResult write(uint8_t addr7, const uint8_t* data, size_t n);
    I2cResult read(uint8_t addr7, const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n);
    std::vector<uint8_t> addresses() const;

private:
    I2cResult fault(uint8_t addr7);
    mutable std::mutex mutex_;
    std::map<uint8_t, std::shared_ptr<I2cDevice>> devices_;
    std::map<uint8_t, int> nak_;
    std::map<uint8_t, int> timeout_;
    std::set<uint8_t> pinned_;
};

} // namespace sp::sim
