// The I2C device models and the GPIO pins of the simulated chassis.

#include "model/devices/Devices.h"

#include "gpio/GpioDev.h"
#include "platform/Clock.h"
#include "pmbus/Pmbus.h"

#include <cerrno>

namespace sp::sim::devices {

// ---- faults -----------------------------------------------------------------

void ModelDevice::injectNak(int reg, int count)
{
    // Replaces the pending count instead of adding to it, so a count of 0 disarms the fault. The
    // register's other faults stay as they were.
    std::lock_guard<std::mutex> lk(mutex_);
    faults_[reg].nak = count;
}

void ModelDevice::injectTimeout(int reg, int count)
{
    std::lock_guard<std::mutex> lk(mutex_);
    faults_[reg].timeout = count;
}

void ModelDevice::injectPecError(int reg, int count)
{
    std::lock_guard<std::mutex> lk(mutex_);
    faults_[reg].pecError = count;
}

void ModelDevice::injectCountError(int reg, int count)
{
    std::lock_guard<std::mutex> lk(mutex_);
    faults_[reg].countError = count;
}

// Unlike the counted faults, a stuck value is never used up: it holds until clearFaults.
void ModelDevice::setStuck(int reg, uint8_t value)
{
    std::lock_guard<std::mutex> lk(mutex_);
    faults_[reg].stuck = true;
    faults_[reg].stuckValue = value;
}

void ModelDevice::clearFaults()
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Drops counted and stuck faults of every register; the transaction count keeps running.
    faults_.clear();
}

uint64_t ModelDevice::transactions() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return transactions_;
}

// The caller must hold mutex_, which is not recursive, so no locking happens here. A register with
// nak 2 and timeout 1 answers NAK, NAK, time-out, then Ok. PEC and count errors are left for
// takePecError and takeCountError, because they spoil an answer that is otherwise delivered.
I2cResult ModelDevice::takeFault(int reg)
{
    // Counted before the fault lookup, so failed accesses show up in transactions() too.
    ++transactions_;
    // The register's own faults first, then those of every register.
    for (int r : {reg, -1}) {
        auto it = faults_.find(r);
        if (it == faults_.end()) {
            continue;
        }
        RegisterFault& f = it->second;
        if (f.nak > 0) {
            --f.nak;
            return I2cResult::Nak;
        }
        if (f.timeout > 0) {
            --f.timeout;
            return I2cResult::Timeout;
        }
    }
    return I2cResult::Ok;
}

// The member pointer picks the counter, so PEC and count errors share one lookup. One call uses up
// at most one count: the register's own goes first, the one for all registers only when that is
// spent. mutex_ must be held.
bool ModelDevice::takeCounted(int reg, int RegisterFault::*field)
{
    for (int r : {reg, -1}) {
        auto it = faults_.find(r);
        if (it != faults_.end() && it->second.*field > 0) {
            --(it->second.*field);
            return true;
        }
    }
    return false;
}

bool ModelDevice::takePecError(int reg)
{
    return takeCounted(reg, &RegisterFault::pecError);
}

bool ModelDevice::takeCountError(int reg)
{
    return takeCounted(reg, &RegisterFault::countError);
}

bool ModelDevice::stuck(int reg, uint8_t& value) const
{
    auto it = faults_.find(reg);
    // An entry that carries only counted faults is no stuck value, so the lookup still goes on to
    // the one for all registers. When false is returned, value is left untouched.
    if (it == faults_.end() || !it->second.stuck) {
        it = faults_.find(-1);
    }
    if (it == faults_.end() || !it->second.stuck) {
        return false;
    }
    value = it->second.stuckValue;
    return true;
}

// ---- register file ------------------------------------------------------------

RegFileDevice::RegFileDevice(size_t size, unsigned addrBytes)
    : regs_(size == 0 ? 1 : size, 0), addrBytes_(addrBytes == 0 ? 1 : addrBytes)
{
}

// Address bytes come high byte first: 0x12 0x34 on a two-byte device gives 0x1234. The modulo
// keeps the pointer inside the array, so on a 256-byte device 0x0134 lands on 0x34. The
// constructor's minimum size of 1 keeps the division valid.
size_t RegFileDevice::pointerFrom(const uint8_t* cmd, size_t n) const
{
    size_t p = 0;
    for (size_t i = 0; i < n && i < addrBytes_; ++i) {
        p = (p << 8) | cmd[i];
    }
    return p % regs_.size();
}

I2cResult RegFileDevice::write(const uint8_t* data, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    size_t p = n > 0 ? pointerFrom(data, n) : ptr_;
    // Counted faults are looked up once, for the start register only; a NAK set on 0x12 does not
    // hit a transfer that starts at 0x10 and runs over it. Stuck values are checked byte by byte.
    I2cResult r = takeFault(static_cast<int>(p));
    if (r != I2cResult::Ok) {
        return r;
    }
    // Moved only after the fault check, so a failed access leaves the pointer where the last good
    // one put it.
    ptr_ = p;
    uint8_t sv;
    for (size_t i = addrBytes_; i < n; ++i) {
        // A stuck register drops the byte but the pointer still advances, so the following bytes
        // reach their own registers.
        if (!stuck(static_cast<int>(ptr_), sv)) {
            regs_[ptr_] = data[i];
        }
        ptr_ = advance(ptr_);
    }
    return I2cResult::Ok;
}

I2cResult RegFileDevice::read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    size_t p = ncmd > 0 ? pointerFrom(cmd, ncmd) : ptr_;
    I2cResult r = takeFault(static_cast<int>(p));
    if (r != I2cResult::Ok) {
        return r;
    }
    ptr_ = p;
    for (size_t i = 0; i < n; ++i) {
        uint8_t sv;
        // The stuck value masks the stored one without changing it; after clearFaults the stored
        // byte is read again.
        out[i] = stuck(static_cast<int>(ptr_), sv) ? sv : regs_[ptr_];
        ptr_ = (ptr_ + 1) % regs_.size();
    }
    return I2cResult::Ok;
}

uint8_t RegFileDevice::peek(size_t reg) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Test access past the bus: no transaction is counted, no fault is used up, the pointer stays,
    // and a stuck value is not applied.
    return regs_[reg % regs_.size()];
}

void RegFileDevice::poke(size_t reg, uint8_t v)
{
    std::lock_guard<std::mutex> lk(mutex_);
    regs_[reg % regs_.size()] = v;
}

void RegFileDevice::pokeBytes(size_t reg, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lk(mutex_);
    for (size_t i = 0; i < bytes.size(); ++i) {
        regs_[(reg + i) % regs_.size()] = bytes[i];
    }
}

Eeprom::Eeprom(size_t size, unsigned addrBytes, size_t pageSize, unsigned writeCycleMs)
    : RegFileDevice(size, addrBytes), page_(pageSize == 0 ? 1 : pageSize), cycleMs_(writeCycleMs)
{
}

bool Eeprom::programming() const
{
    // mutex_ must be held. A busyUntil_ of 0 means no write cycle has been started yet, which
    // saves reading the clock.
    return busyUntil_ != 0 && sp::platform::clock::nowMs() < busyUntil_;
}

I2cResult Eeprom::read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    {
        // The lock ends with this block because RegFileDevice::read takes the same non-recursive
        // mutex; holding it across that call would deadlock.
        std::lock_guard<std::mutex> lk(mutex_);
        if (programming()) {
            ++transactions_;
            return I2cResult::Nak;
        }
    }
    return RegFileDevice::read(cmd, ncmd, out, n);
}

I2cResult Eeprom::write(const uint8_t* data, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    if (programming()) {
        // takeFault is skipped while the page is programmed, so the access is counted here and
        // injected faults stay pending for later.
        ++transactions_;
        return I2cResult::Nak;
    }
    size_t p = n > 0 ? pointerFrom(data, n) : ptr_;
    I2cResult r = takeFault(static_cast<int>(p));
    if (r != I2cResult::Ok) {
        return r;
    }
    // Data bytes start the write cycle; an address alone only sets the
    // pointer.
    if (cycleMs_ != 0 && n > addrBytes_) {
        busyUntil_ = sp::platform::clock::nowMs() + cycleMs_;
    }
    ptr_ = p;
    // Start of the page that holds the pointer. With 16-byte pages, four bytes written at 0x1E go
    // to 0x1E, 0x1F, 0x10 and 0x11.
    size_t pageBase = ptr_ - ptr_ % page_;
    uint8_t sv;
    for (size_t i = addrBytes_; i < n; ++i) {
        if (!stuck(static_cast<int>(ptr_), sv)) {
            regs_[ptr_] = data[i];
        }
        // Page writes roll over inside the page, as EEPROMs do.
        ptr_ = pageBase + (ptr_ + 1 - pageBase) % page_;
        // Needed when the size is no multiple of the page: with 20 bytes and 16-byte pages, the
        // last page starts at 16 and wraps after 19.
        if (ptr_ >= regs_.size()) {
            ptr_ = pageBase;
        }
    }
    return I2cResult::Ok;
}

// ---- PMBus -----------------------------------------------------------------------

PmbusDevice::PmbusDevice(uint8_t addr7) : addr_(addr7) {}

void PmbusDevice::setBytes(uint8_t command, const std::vector<uint8_t>& data)
{
    std::lock_guard<std::mutex> lk(mutex_);
    values_[command] = data;
}

void PmbusDevice::setWord(uint8_t command, uint16_t value)
{
    // Low byte first: 0x1234 is stored as 0x34, 0x12. setBytes takes the lock, so it must not be
    // held here.
    setBytes(command, {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)});
}

std::vector<uint8_t> PmbusDevice::bytes(uint8_t command) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = values_.find(command);
    return it == values_.end() ? std::vector<uint8_t>{} : it->second;
}

uint64_t PmbusDevice::rejectedWrites() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return rejected_;
}

I2cResult PmbusDevice::write(const uint8_t* data, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    if (n == 0) {
        return I2cResult::Ok;
    }
    uint8_t c = data[0];
    I2cResult r = takeFault(c);
    if (r != I2cResult::Ok) {
        return r;
    }
    int len = PMBus_CommandLength(c);
    if (len == -1) {
        return I2cResult::Nak;   // unsupported command
    }
    // A length of -2 marks a block command, whose count byte is part of dlen. A block of 3 data
    // bytes has dlen 4: the write is 5 bytes long without PEC and 6 with it.
    size_t dlen = len == -2 ? (n >= 2 ? static_cast<size_t>(data[1]) + 1 : 0) : static_cast<size_t>(len);
    if (n == 1 + dlen + 1) {
        uint8_t head = static_cast<uint8_t>(addr_ << 1);
        // The PEC also covers the address byte with the write bit, which is not part of data, so
        // it is fed in first.
        uint8_t crc = smbus_crc8(smbus_crc8(0, &head, 1), data, static_cast<int>(n - 1));
        if (crc != data[n - 1]) {
            ++rejected_;
            return I2cResult::Nak;
        }
    } else if (n != 1 + dlen) {
        ++rejected_;
        return I2cResult::Nak;
    }
    uint8_t sv;
    if (dlen > 0 && !stuck(c, sv)) {
        if (len == -2) {
            // The count byte is left out of the stored value; read makes it anew from the size.
            values_[c].assign(data + 2, data + 1 + dlen);
        } else {
            values_[c].assign(data + 1, data + 1 + dlen);
        }
    }
    return I2cResult::Ok;
}

I2cResult PmbusDevice::read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    if (ncmd == 0) {
        return I2cResult::Nak;
    }
    uint8_t c = cmd[0];
    I2cResult r = takeFault(c);
    if (r != I2cResult::Ok) {
        return r;
    }
    int len = PMBus_CommandLength(c);
    if (len == -1 || len == 0) {
        return I2cResult::Nak;
    }
    std::vector<uint8_t> resp;
    auto it = values_.find(c);
    std::vector<uint8_t> val = it == values_.end() ? std::vector<uint8_t>{} : it->second;
    uint8_t sv;
    if (len == -2) {
        // Blocks are cut to 32 data bytes, whatever setBytes stored.
        if (val.size() > 32) {
            val.resize(32);
        }
        if (stuck(c, sv)) {
            std::fill(val.begin(), val.end(), sv);
        }
        // A wrong count is one more than the data the device sends.
        resp.push_back(static_cast<uint8_t>(val.size() + (takeCountError(c) ? 1 : 0)));
        resp.insert(resp.end(), val.begin(), val.end());
    } else {
        // A command without a value reads as zeros of its length; a value of another length is cut
        // or zero-filled.
        val.resize(static_cast<size_t>(len), 0);
        if (stuck(c, sv)) {
            std::fill(val.begin(), val.end(), sv);
        }
        resp = val;
    }
    // A read's PEC runs over address with write bit, command, address with read bit, then the
    // answer. For address 0x3C the address bytes are 0x78 and 0x79. A wrong block count is already
    // in the answer, so it still comes with a matching PEC.
    uint8_t head[3] = {static_cast<uint8_t>(addr_ << 1), c, static_cast<uint8_t>((addr_ << 1) | 1)};
    uint8_t crc = smbus_crc8(smbus_crc8(0, head, 3), resp.data(), static_cast<int>(resp.size()));
    if (takePecError(c)) {
        crc = static_cast<uint8_t>(crc ^ 0x5A);
    }
    resp.push_back(crc);
    for (size_t i = 0; i < n; ++i) {
        out[i] = i < resp.size() ? resp[i] : 0xFF;   // idle bus after the device's last byte
    }
    return I2cResult::Ok;
}

// ---- GPIO -----------------------------------------------------------------------

void SpGpio::setInput(unsigned pin, uint8_t level)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // at() throws std::out_of_range for a pin beyond the array, which also covers the unchecked
    // index in noteChange.
    const uint8_t before = pins_.at(pin).inLevel;
    pins_.at(pin).inLevel = level ? 1 : 0;
    noteChange(pin, before, pins_.at(pin).inLevel);
}

// Level triggers are handled like edges here: they fire when the level arrives and do not repeat
// while it stays.
void SpGpio::noteChange(unsigned pin, uint8_t before, uint8_t after)
{
    const Pin& p = pins_[pin];
    if (p.output || before == after)
        return;
    bool fire = false;
    switch (p.trigger) {
    case SP_GPIO_TRIG_RISING:
    case SP_GPIO_TRIG_HIGH:
        fire = after == 1;
        break;
    case SP_GPIO_TRIG_FALLING:
    case SP_GPIO_TRIG_LOW:
        fire = after == 0;
        break;
    case SP_GPIO_TRIG_BOTH:
        fire = true;
        break;
    default:
        break;
    }
    if (!fire)
        return;
    if (events_.size() >= SP_GPIO_EVENTS_MAX)
        events_.pop_front();
    events_.emplace_back(pin, after);
}

SpGpio::Pin SpGpio::pin(unsigned pin) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return pins_.at(pin);
}

int SpGpio::request(unsigned long req, unsigned pin, int32_t& value)
{
    // pins_ is indexed unchecked below, so SP_GPIO_PINS must not exceed its 256 entries.
    if (pin >= SP_GPIO_PINS) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> lk(mutex_);
    Pin& p = pins_[pin];
    bool full = pin < SP_GPIO_FULL_PINS;
    switch (req) {
    case SP_GPIO_GET_DIR:
        value = (!full || p.output) ? 1 : 0;
        return 0;
    case SP_GPIO_SET_DIR:
        if (!full) {
            return value ? 0 : -EINVAL;   // output-only pin
        }
        p.output = value != 0;
        return 0;
    case SP_GPIO_GET_DATA:
        value = (!full || p.output) ? p.outLevel : p.inLevel;
        return 0;
    case SP_GPIO_SET_DATA:
        // Also kept while the pin is an input; the level shows once the direction is switched to
        // output.
        p.outLevel = value ? 1 : 0;
        return 0;
    case SP_GPIO_GET_DEBOUNCE:
        if (!full) {
            return -EINVAL;
        }
        value = p.debounce;
        return 0;
    case SP_GPIO_SET_DEBOUNCE:
        if (!full || value < 0 || value > 3) {
            return -EINVAL;
        }
        // Only recorded for reading back: setInput changes the level at once, whatever the
        // debounce setting.
        p.debounce = static_cast<uint8_t>(value);
        return 0;
    case SP_GPIO_ENABLE_DEBOUNCE:
        if (!full) {
            return -EINVAL;
        }
        p.debounceEnabled = value != 0;
        return 0;
    case SP_GPIO_SET_POLARITY:
        if (!full || value < 0 || value > 1) {
            return -EINVAL;
        }
        p.polarity = static_cast<uint8_t>(value);
        return 0;
    case SP_GPIO_SET_PULL:
        if (!full || value < 0 || value > 2) {
            return -EINVAL;
        }
        p.pull = static_cast<uint8_t>(value);
        return 0;
    case SP_GPIO_SET_TRIGGER:
        // The range check relies on NONE being the lowest and LOW the highest trigger value.
        if (!full || p.output || value < SP_GPIO_TRIG_NONE || value > SP_GPIO_TRIG_LOW) {
            return -EINVAL;
        }
        p.trigger = static_cast<uint8_t>(value);
        // A level trigger whose level is already there fires at once.
        if ((value == SP_GPIO_TRIG_HIGH && p.inLevel == 1) || (value == SP_GPIO_TRIG_LOW && p.inLevel == 0)) {
            if (events_.size() >= SP_GPIO_EVENTS_MAX)
                events_.pop_front();
            events_.emplace_back(pin, p.inLevel);
        }
        return 0;
    case SP_GPIO_TAKE_EVENT:
        // The queue is shared by all pins and hands out its oldest event; the pin argument only
        // has to be in range.
        if (events_.empty()) {
            return -EAGAIN;
        }
        // Pin and level packed in one number: pin 5 going high gives 0x501.
        value = static_cast<int32_t>(events_.front().first << 8 | events_.front().second);
        events_.pop_front();
        return 0;
    default:
        return -ENOTTY;
    }
}

} // namespace sp::sim::devices
