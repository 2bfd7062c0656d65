/*
 * Carries simulated I2C transactions from a bus to the device attached at a 7-bit address, and
 * supplies a plain register-file device. A transfer first spends an injected fault if one is
 * pending, then looks the device up, then calls it with the bus mutex released, so a slow device
 * does not block other addresses and a device may call the bus itself. That mutex covers the
 * device, fault and pin tables, not the state inside a device.
 */
#include "model/I2c.h"

namespace sp::sim {

// A size or address length of zero becomes one, which keeps the modulo by regs_.size() valid
// throughout. resetValues_ copies regs_, so regs_ must stay declared first.
RegisterFileDevice::RegisterFileDevice(size_t size, unsigned addrBytes, uint8_t fill)
    : regs_(size == 0 ? 1 : size, fill), resetValues_(regs_), addrBytes_(addrBytes == 0 ? 1 : addrBytes)
{
}

void RegisterFileDevice::setReset(size_t reg, uint8_t value)
{
    resetValues_.at(reg % resetValues_.size()) = value;
    regs_.at(reg % regs_.size()) = value;
}

void RegisterFileDevice::reset()
{
    regs_ = resetValues_;
    ptr_ = 0;
}

// Bytes are joined most significant first and wrapped to the file: 0x01 0x02 gives 258, which is
// register 2 of a 256-byte file.
size_t RegisterFileDevice::pointerFrom(const uint8_t* cmd, size_t n) const
{
    size_t p = 0;
    for (size_t i = 0; i < n && i < addrBytes_; ++i) {
        p = (p << 8) | cmd[i];
    }
    return p % regs_.size();
}

I2cResult RegisterFileDevice::write(const uint8_t* data, size_t n)
{
    // Too few address bytes only move the pointer and write no register; n = 0 changes nothing.
    if (n < addrBytes_) {
        if (n > 0) {
            ptr_ = pointerFrom(data, n);
        }
        return I2cResult::Ok;
    }
    ptr_ = pointerFrom(data, addrBytes_);
    for (size_t i = addrBytes_; i < n; ++i) {
        regs_[ptr_] = data[i];
        ptr_ = (ptr_ + 1) % regs_.size();
    }
    return I2cResult::Ok;
}

I2cResult RegisterFileDevice::read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    if (ncmd > 0) {
        ptr_ = pointerFrom(cmd, ncmd);
    }
    for (size_t i = 0; i < n; ++i) {
        out[i] = regs_[ptr_];
        ptr_ = (ptr_ + 1) % regs_.size();
    }
    return I2cResult::Ok;
}

void I2cBus::attach(uint8_t addr7, std::shared_ptr<I2cDevice> dev)
{
    std::lock_guard<std::mutex> lk(mutex_);
    if (pinned_.count(addr7 & 0x7F)) {
        return;
    }
    devices_[addr7 & 0x7F] = std::move(dev);
}

void I2cBus::attachPinned(uint8_t addr7, std::shared_ptr<I2cDevice> dev)
{
    std::lock_guard<std::mutex> lk(mutex_);
    devices_[addr7 & 0x7F] = std::move(dev);
    pinned_.insert(addr7 & 0x7F);
}

void I2cBus::detach(uint8_t addr7)
{
    std::lock_guard<std::mutex> lk(mutex_);
    devices_.erase(addr7 & 0x7F);
    pinned_.erase(addr7 & 0x7F);
}

std::shared_ptr<I2cDevice> I2cBus::device(uint8_t addr7) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = devices_.find(addr7 & 0x7F);
    return it == devices_.end() ? nullptr : it->second;
}

void I2cBus::injectNak(uint8_t addr7, int count)
{
    std::lock_guard<std::mutex> lk(mutex_);
    nak_[addr7 & 0x7F] = count;
}

void I2cBus::injectTimeout(uint8_t addr7, int count)
{
    std::lock_guard<std::mutex> lk(mutex_);
    timeout_[addr7 & 0x7F] = count;
}

// The caller holds mutex_ and has masked the address. Time-outs are spent before NAKs: counts of 1
// and 2 give Timeout, Nak, Nak, then Ok.
I2cResult I2cBus::fault(uint8_t addr7)
{
    auto t = timeout_.find(addr7);
    if (t != timeout_.end() && t->second > 0) {
        --t->second;
        return I2cResult::Timeout;
    }
    auto k = nak_.find(addr7);
    if (k != nak_.end() && k->second > 0) {
        --k->second;
        return I2cResult::Nak;
    }
    return I2cResult::Ok;
}

I2cResult I2cBus::write(uint8_t addr7, const uint8_t* data, size_t n)
{
    std::shared_ptr<I2cDevice> dev;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        addr7 &= 0x7F;
        // Checked before the lookup, so a fault count runs down even at an address without a
        // device.
        I2cResult f = fault(addr7);
        if (f != I2cResult::Ok) {
            return f;
        }
        auto it = devices_.find(addr7);
        if (it == devices_.end()) {
            return I2cResult::Nak;
        }
        // This copy keeps the device alive if detach() runs during the call below.
        dev = it->second;
    }
    return dev->write(data, n);
}

I2cResult I2cBus::read(uint8_t addr7, const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    std::shared_ptr<I2cDevice> dev;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        addr7 &= 0x7F;
        I2cResult f = fault(addr7);
        if (f != I2cResult::Ok) {
            return f;
        }
        auto it = devices_.find(addr7);
        if (it == devices_.end()) {
            return I2cResult::Nak;
        }
        dev = it->second;
    }
    return dev->read(cmd, ncmd, out, n);
}

std::vector<uint8_t> I2cBus::addresses() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    std::vector<uint8_t> v;
    for (auto& [a, d] : devices_) {
        v.push_back(a);
    }
    return v;
}

} // namespace sp::sim
