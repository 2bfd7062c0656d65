/*
 * Simulates an I/O controller per node as an I2C mailbox, where a command byte picks a register
 * and some registers lead on to CSRs, to the SBus ring of the PCIe SerDes or to interrupts of
 * single lanes. Bytes arrive through IocDevice; IocUnit takes its mutex, logs the access and
 * passes it to writeLocked() or readLocked(), which share the registers, CSRs, lanes and busy
 * counters. Those counters move when status is read, so polling, not time, completes an operation.
 * The alarm is worked out from this state and told by tellAlarm() once the mutex is free.
 * iocCommand() changes state and faults by hand, and install() builds and attaches the units.
 */
#include "model/ioc/IocModel.h"

#include "model/Chassis.h"
#include "model/Extension.h"
#include "model/I2c.h"
#include "model/icc/IccModel.h"
#include "model/pciesw/PcieSwModel.h"
#include "model/sbc/SbcModel.h"

#include <cstdio>
#include <cstdlib>

namespace sp::sim::ioc {

namespace {

constexpr uint32_t kBistStart = 0x62008220, kBistStatus = 0x62008228;
// Writing a status register clears the bits written as one; writing the address kSetOffset above
// it sets them.
constexpr uint32_t kFeSts = 0x62008000, kUeSts = 0x62008020, kCeSts = 0x62008040, kSetOffset = 0x18;
constexpr uint32_t kSerdesStatus = 0x680060C8, kSbusMasterStatus = 0x68006000;
constexpr uint32_t kLink = 0x30000080, kCeStatusMask = 0x30000110;
constexpr uint32_t kSmmuSelect = 0x2EF02100, kSmmuData = 0x2EF02108;
// The position in this table is also the index into historyAt_ and the history faults.
constexpr uint32_t kHistoryWindows[4] = {0x63000080, 0x63000180, 0x63000280, 0x63000288};
constexpr uint64_t kLinkReset = 0x01030000;   // x16 at 8 GT/s

int historyOf(uint64_t addr)
{
    for (int h = 0; h < 4; ++h)
        if (addr == kHistoryWindows[h])
            return h;
    return -1;
}

uint64_t enableMask(unsigned enables)
{
    // Enable bit b stands for byte b, counted from the least significant: 0x0F gives
    // 0x00000000FFFFFFFF.
    uint64_t m = 0;
    for (unsigned b = 0; b < 8; ++b)
        if (enables & (1u << b))
            m |= 0xFFull << (8 * b);
    return m;
}
// All are counted in reads. Lock bits and PHY ready bits both appear from the third read on: the
// first is compared with >=, the second with >.
constexpr unsigned kLockReads = 3, kPhyReads = 2, kSbusBusyReads = 1, kIntBusyReads = 2;
// When a log reaches this size its older half is dropped in one go, which keeps the costly erase
// rare.
constexpr size_t kLogMax = size_t(1) << 16;

uint64_t be(const uint8_t* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

void putBe(uint64_t v, uint8_t* out, size_t n)
{
    // With n = 4 the upper half of the value is dropped, so a four-byte read returns the low word
    // of a register.
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

class IocDevice : public I2cDevice {
public:
    explicit IocDevice(std::shared_ptr<IocUnit> u) : u_(std::move(u)) {}
    std::string kind() const override { return "ioc-mailbox"; }
    I2cResult write(const uint8_t* d, size_t n) override { return u_->write(d, n) ? I2cResult::Ok : I2cResult::Nak; }
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override
    {
        // A read needs exactly one command byte before it; anything else is answered with a Nak.
        return ncmd == 1 && u_->read(cmd[0], out, n) ? I2cResult::Ok : I2cResult::Nak;
    }

private:
    std::shared_ptr<IocUnit> u_;
};

} // namespace

IocUnit::IocUnit(Chassis& c, int node) : chassis_(c), node_(node)
{
    csrs_[kLink] = kLinkReset;
    // Only nodes with a PCIe switch get the root port's identity; on the others these CSRs are
    // absent and read 0.
    for (int io : pciesw::kNodes)
        if (io == node) {
            csrs_[kRootPortIds] = kRootPortId;
            csrs_[kRootPortClass] = kRootPortClassWord;
        }
}

bool IocUnit::serdesRunning(unsigned lane)
{
    icc::IccPort* p = icc::port(chassis_, node_);
    if (!p)
        return false;
    // Lane n sits at receiver 2n + 1, so lane 5 is receiver 11. Without an interconnect port no
    // lane counts as running.
    return p->withRing(icc::Pcie, [&](icc::SbusRing& r) { return r.spico(static_cast<uint8_t>(2 * lane + 1)).running; });
}

bool IocUnit::write(const uint8_t* d, size_t n)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        // One command byte is followed by four or eight data bytes, most significant first. Bit 7
        // of the command must be set and the lower seven bits are the register.
        if (n != 5 && n != 9)
            return false;
        if (!(d[0] & 0x80u))
            return false;
        const uint8_t r = d[0] & 0x7Fu;
        const uint64_t v = be(d + 1, n - 1);
        if (log_.size() >= kLogMax)
            log_.erase(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(kLogMax / 2));
        log_.push_back({false, r, v, static_cast<unsigned>(n - 1)});
        writeLocked(r, v, static_cast<unsigned>(n - 1));
    }
    // tellAlarm() takes the same non-recursive mutex, so it has to run after the block above has
    // released it.
    tellAlarm();
    return true;
}

bool IocUnit::alarm()
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Register 0x18 adds its stored bits to the derived ones, and register 0x19 selects which of
    // them raise the alarm.
    return ((erasLocked() | regs_[0x18]) & regs_[0x19] & 0xFFFFFFFFu) != 0;
}

void IocUnit::tellAlarm()
{
    const bool on = alarm();
    {
        std::lock_guard<std::mutex> lk(mutex_);
        // The hook hears changes only; repeating the same state is silent.
        if (on == alarmTold_)
            return;
        alarmTold_ = on;
    }
    // Called with the mutex free, because a hook may ask the unit again: the one set by install()
    // calls alarm().
    if (alarmHook_)
        alarmHook_(on);
}

bool IocUnit::read(uint8_t command, uint8_t* out, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    if ((n != 4 && n != 8) || !(command & 0x80u))
        return false;
    const uint8_t r = command & 0x7Fu;
    const uint64_t v = readLocked(r);
    if (log_.size() >= kLogMax)
        log_.erase(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(kLogMax / 2));
    // The log keeps the full 64-bit value even when four bytes are returned.
    log_.push_back({true, r, v, static_cast<unsigned>(n)});
    putBe(v, out, n);
    return true;
}

void IocUnit::writeLocked(uint8_t r, uint64_t v, unsigned bytes)
{
    // A four-byte write is zero-extended, so storing it clears the upper half of the register.
    if (bytes == 4)
        v &= 0xFFFFFFFFull;
    switch (r) {
    // Dropping an enable bit restarts its count, so after enabling again the lock or ready state
    // must be polled from the beginning.
    case 0x00:
        if (!(v & 0x02000000u))
            pllReads_ = 0;
        if (!(v & 0x80000000u))
            dllReads_ = 0;
        if (!(v & 0x04000000u))
            phyReads_ = 0;
        break;
    case 0x40: {
        // Register 0x20 holds the CSR address in bits 0-39 and the byte enables in bits 56-63.
        // With 0x0F00000062008220 there, a write of register 0x40 changes the low four bytes of
        // the CSR at 0x62008220.
        const uint64_t a = regs_[0x20];
        csrWriteLocked(csrAddress(((a >> 32) & 0xFFu) << 32 | (a & 0xFFFFFFFFu)), static_cast<unsigned>(a >> 56), v);
        return;
    }
    case 0x20: {
        // Selecting a history window rewinds it. Reading register 0x40 repeatedly without
        // selecting again steps through the entries.
        const int h = historyOf(csrAddress(v & 0xFFFFFFFFFFull));
        if (h >= 0)
            historyAt_[static_cast<size_t>(h)] = 0;
        break;
    }
    case 0x1C:
        // The SMU fatal indication: write one to clear.
        regs_[r] &= ~v;
        return;
    case 0x1E:
        // This latches the fatal indication; writing 0x1E with the bit clear does not take it
        // back, a write to 0x1C does.
        if (v & 0x80000000u)
            regs_[0x1C] |= 0x80000000u;
        break;
    case 0x57:
        regs_[r] = v;
        sbusCommand(v);
        return;
    default:
        break;
    }
    // Bit 63 issues the interrupt; without it the word is merely stored. Register 0x60 + n belongs
    // to lane n.
    if (r >= 0x60 && r <= 0x6F && (v >> 63)) {
        regs_[r] = v;
        // With bit 0 of register 0x03 set, lane 0's register broadcasts to all sixteen lanes.
        if (r == 0x60 && (regs_[0x03] & 1u))
            for (unsigned l = 0; l < 16; ++l)
                serdesRequest(l, static_cast<uint32_t>(v));
        else
            serdesRequest(r - 0x60u, static_cast<uint32_t>(v));
        return;
    }
    regs_[r] = v;
}

void IocUnit::csrWriteLocked(uint64_t addr, unsigned enables, uint64_t v)
{
    const uint64_t m = enableMask(enables), w = v & m;
    uint64_t& c = csrs_[addr];
    const uint64_t old = c;
    // The plain merge of the enabled bytes; the cases below replace or extend it for CSRs that do
    // more than store.
    c = (old & ~m) | w;
    switch (addr) {
    case kFeSts + kSetOffset:
    case kUeSts + kSetOffset:
    case kCeSts + kSetOffset:
        csrs_[addr - kSetOffset] |= w;
        break;
    case kFeSts:
    case kUeSts:
    case kCeSts:
        c = old & ~w;
        break;
    case kLink:
        if (m & 0xFFFFFFFFu) {
            const uint32_t o = static_cast<uint32_t>(old), x = static_cast<uint32_t>(w);
            // Bits 16-29 are status and keep their old value, bits 30-31 are cleared by writing
            // one, and the low half is taken from the write without bit 5, which is a command and
            // reads back as 0.
            uint32_t n = (o & 0x3FFF0000u) | (o & 0xC0000000u & ~x) | (x & 0xFFDFu);
            // A retrain puts the configured width in bits 20-25 and the speed in bits 16-19, and
            // sets bit 30. Width 16 and speed 3 give 0x41030000 above the control bits. A failing
            // retrain leaves width and speed as they were.
            if ((x & 0x20u) && !faults_.retrainFails)
                n = (n & ~0x03FF0000u) | (faults_.trainWidth & 0x3Fu) << 20 | (faults_.trainSpeed & 0xFu) << 16 |
                    0x40000000u;
            c = (c & ~0xFFFFFFFFull) | n;
        }
        break;
    case kCeStatusMask:
        // The low word is write one to clear; the upper word keeps the plain merge.
        if (m & 0xFFFFFFFFu)
            c = (c & ~0xFFFFFFFFull) | (old & 0xFFFFFFFFull & ~w);
        break;
    case kSmmuSelect:
        // A new selection starts again at word 0, and each read of the data CSR then steps one
        // word on.
        smmuSelect_ = c & 0xFFFFFFFFu;
        smmuAt_ = 0;
        break;
    default:
        break;
    }
    if (csrLog_.size() >= kLogMax)
        csrLog_.erase(csrLog_.begin(), csrLog_.begin() + static_cast<std::ptrdiff_t>(kLogMax / 2));
    // What is logged is the CSR's content after the write, not the word written.
    csrLog_.emplace_back(addr, c);
    // Any write here starts the test, whatever its value or enables.
    if (addr == kBistStart)
        bistLeft_ = faults_.bistBusy;
}

uint64_t IocUnit::csrReadLocked(uint64_t addr)
{
    if (addr == kBistStatus) {
        // A positive count is used up by reads of the status; a negative one stays busy for ever.
        if (bistLeft_ != 0) {
            if (bistLeft_ > 0)
                --bistLeft_;
            return 0xF00000000000ull;
        }
        return faults_.bistFail ? 1ull << 63 : 0;
    }
    if (const int h = historyOf(addr); h >= 0) {
        unsigned& at = historyAt_[static_cast<size_t>(h)];
        const int length = faults_.history[static_cast<size_t>(h)];
        // Past the last entry the position stands still, so further reads repeat the same end
        // word. A negative length has no end.
        if (length >= 0 && at >= static_cast<unsigned>(length))
            return 0x3FFFFFFFull << 32 | at;
        const unsigned n = at++;
        // Entry 5 of the second window reads 0x0200000500000005: window number and entry above,
        // the entry again below.
        return static_cast<uint64_t>(static_cast<unsigned>(h + 1) << 24 | (n & 0xFFFFFFu)) << 32 | n;
    }
    if (addr == kSmmuData)
        return icc::IccPort::smmuWord(15, smmuSelect_, smmuAt_++);
    auto it = csrs_.find(addr);
    uint64_t v = it == csrs_.end() ? 0 : it->second;
    // SerDes errors are laid over the stored word at read time, lanes in bits 32-47 here and the
    // SBus master in bit 63 below, so clearing them over the SBus shows at once. csr() does not
    // include them.
    if (addr == kSerdesStatus)
        v |= static_cast<uint64_t>(sbeLanes_) << 32;
    if (addr == kSbusMasterStatus && sbeMaster_)
        v |= 1ull << 63;
    return v;
}

// Derived afresh from the status registers on each call and not stored, so an ERAS bit falls when
// the status bits behind it are cleared.
uint32_t IocUnit::erasLocked()
{
    // ERAS bit, its severity's status register and the status bits behind it.
    static const struct {
        unsigned bit;
        uint32_t status;
        uint64_t bits;
    } kBits[] = {{31, kFeSts, ~0ull},   {30, kUeSts, 0xFCF},  {29, kUeSts, 0x30},    {28, kCeSts, 0xCFF},
                 {27, kCeSts, 0x200},   {26, kCeSts, 0x100},  {25, kUeSts, 0x1000},  {24, kCeSts, 0x1000}};
    // Bit 31 has two sources, this indication and any fatal status bit, and drops only when both
    // are gone. As an example from the table, uncorrectable status 0x10 lies in 0x30 and sets bit
    // 29 alone.
    uint32_t e = (regs_[0x1C] & 0x80000000u) ? 0x80000000u : 0;
    for (const auto& b : kBits)
        if (csrs_[b.status] & b.bits)
            e |= 1u << b.bit;
    return e;
}

void IocUnit::sbusErrors(uint8_t rcv, uint8_t da, uint8_t op, uint32_t data, uint32_t& result)
{
    // Odd receivers 1-31 are lanes 0-15, so receiver 7 is bit 3. A write with bit 30 set clears
    // the lane's error; a read reports it as 1 or 0 in place of the ring's value.
    if ((rcv & 1u) && rcv <= 31 && da == 0x0C) {
        const uint16_t bit = static_cast<uint16_t>(1u << ((rcv - 1) / 2));
        if (op == 0x21 && (data & 0x40000000u))
            sbeLanes_ = static_cast<uint16_t>(sbeLanes_ & ~bit);
        if (op == 0x22)
            result = (sbeLanes_ & bit) ? 1u : 0u;
    }
    if (rcv == 0xFD && da == 0x16 && op == 0x21 && (data & 1u))
        sbeMaster_ = false;
}

void IocUnit::sbusCommand(uint64_t v)
{
    // Bit 56 is the go bit; without it the word is stored by the caller and nothing runs.
    if (!(v >> 56 & 1u))
        return;
    // 0x01FD142100000001 writes (operation 0x21) the value 1 to register 0x14 of receiver 0xFD.
    // Operation 0x22 reads.
    const uint8_t rcv = static_cast<uint8_t>(v >> 48), da = static_cast<uint8_t>(v >> 40);
    const uint8_t op = static_cast<uint8_t>(v >> 32);
    const uint32_t data = static_cast<uint32_t>(v);
    // Bit 35 of register 0x58 comes from the previous command and must be read before it is
    // overwritten below. With bit 0 of register 0x56 set, adding 8 to the code makes bit 35
    // alternate from one command to the next; with it clear, bit 35 stays set.
    const bool idSel = regs_[0x56] & 1u, b35 = (regs_[0x58] >> 35) & 1u;
    unsigned code = op == 0x22 ? 4 : op == 0x21 ? 1 : 0;
    if (!(idSel && b35))
        code += 8;
    uint32_t result = 0;
    // Runs with mutex_ held, so code reached through the ring must not call back into this unit's
    // locking methods. Without a port the result stays 0.
    if (icc::IccPort* p = icc::port(chassis_, node_))
        result = p->withRing(icc::Pcie, [&](icc::SbusRing& ring) -> uint32_t {
            if (op == 0x21) {
                ring.write(rcv, da, data);
                return data;
            }
            return op == 0x22 ? ring.read(rcv, da) : 0;
        });
    // Has to follow the ring access, because it may replace the result.
    sbusErrors(rcv, da, op, data, result);
    sbusBusy_ = kSbusBusyReads;
    // The result is in place at once; what a poller waits for is bit 56 of register 0x57 going
    // away.
    regs_[0x58] = static_cast<uint64_t>(code) << 32 | result;
}

void IocUnit::serdesRequest(unsigned lane, uint32_t word)
{
    Lane& l = lanes_[lane];
    // A new request replaces an unfinished one on the same lane.
    l.pending = true;
    l.busy = kIntBusyReads;
    // The number is in the low half and the parameter in the high half: 0x0012887A sets the lane's
    // tx value to 0x12 and answers 0x12. A set takes effect here, even if the lane is not running
    // and so cannot deliver the answer yet.
    const uint32_t number = word & 0xFFFFu, param = word >> 16;
    switch (number) {
    case 0x487A: l.answer = l.tx; break;
    case 0x487B: l.answer = l.rx; break;
    case 0x489C: l.answer = l.retry; break;
    case 0x887A: l.tx = static_cast<uint16_t>(param); l.answer = l.tx; break;
    case 0x887B: l.rx = static_cast<uint16_t>(param); l.answer = l.rx; break;
    default: l.answer = static_cast<uint16_t>(param); break;
    }
}

uint64_t IocUnit::readLocked(uint8_t r)
{
    switch (r) {
    case 0x40: {
        const uint64_t a = regs_[0x20];
        return csrReadLocked(csrAddress(((a >> 32) & 0xFFu) << 32 | (a & 0xFFFFFFFFu)));
    }
    case 0x18:
        return erasLocked() | regs_[0x18];
    case 0x50: {
        const uint64_t c = regs_[0x00];
        // A set bit means not ready. Reads count only while bit 26 of register 0x00 is set, and a
        // lane's bit then clears only if its SerDes runs.
        uint64_t notReady = 0xFFFF;
        if (c & 0x04000000u) {
            ++phyReads_;
            if (phyReads_ > kPhyReads)
                for (unsigned l = 0; l < 16; ++l)
                    if (serdesRunning(l) && !(faults_.unready & (1u << l)))
                        notReady &= ~(1ull << l);
        }
        return notReady;
    }
    case 0x51: {
        const uint64_t c = regs_[0x00];
        uint64_t v = 0;
        // The PLL answers in bit 23 and the DLL in bit 20, each with its own enable bit and its
        // own count of reads.
        if (c & 0x02000000u) {
            ++pllReads_;
            if (pllReads_ >= kLockReads && !faults_.pllNoLock)
                v |= 0x00800000u;
        }
        if (c & 0x80000000u) {
            ++dllReads_;
            if (dllReads_ >= kLockReads && !faults_.dllNoLock)
                v |= 0x00100000u;
        }
        return v;
    }
    case 0x58:
        return faults_.sbusStuck ? regs_[0x58] | 1ull << 36 : regs_[0x58];
    case 0x57: {
        uint64_t v = regs_[0x57];
        // A stuck bus keeps bit 56 set however often it is read, and register 0x58 then shows bit
        // 36 as well.
        if (sbusBusy_ != 0 || faults_.sbusStuck) {
            if (sbusBusy_ > 0)
                --sbusBusy_;
            return v | 1ull << 56;
        }
        return v & ~(1ull << 56);
    }
    default:
        break;
    }
    if (r >= 0x70 && r <= 0x77) {
        uint64_t v = 0;
        for (unsigned half = 0; half < 2; ++half) {
            // Each register covers two lanes, the even one in the low half: 0x71 is lanes 2 and 3.
            const unsigned lane = 2 * (r - 0x70u) + half;
            Lane& l = lanes_[lane];
            uint32_t s = l.answer;
            if (l.pending) {
                // A lane that is stuck or not running does not use up its busy reads, so if it
                // starts later the interrupt still passes through them.
                const bool answers = !faults_.intStuck && serdesRunning(lane);
                if (!answers || l.busy > 0) {
                    s = 0x10000u;
                    if (answers)
                        --l.busy;
                } else {
                    // The answer itself stays, so later reads return it again until the next
                    // request.
                    l.pending = false;
                }
            }
            v |= static_cast<uint64_t>(s) << (32 * half);
        }
        return v;
    }
    if (r >= 0x78 && r <= 0x7F) {
        uint64_t v = 0;
        for (unsigned half = 0; half < 2; ++half) {
            const unsigned lane = 2 * (r - 0x78u) + half;
            // Bit 5 of each half is the core status of one lane, paired as in registers 0x70-0x77.
            if (serdesRunning(lane) && !(faults_.noSts5 & (1u << lane)))
                v |= 0x20ull << (32 * half);
        }
        return v;
    }
    auto it = regs_.find(r);
    return it == regs_.end() ? 0 : it->second;
}

uint64_t IocUnit::reg(uint8_t r)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Unlike a mailbox read this moves no counter and adds nothing to the log, so looking at a
    // register does not disturb a poll in progress.
    if (r == 0x18)
        return erasLocked() | regs_[0x18];
    auto it = regs_.find(r);
    return it == regs_.end() ? 0 : it->second;
}

void IocUnit::setReg(uint8_t r, uint64_t v)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        // Stores the raw value without the actions of writeLocked(): setting 0x57 runs no SBus
        // command, and setting 0x1C stores bits instead of clearing them.
        regs_[r] = v;
    }
    tellAlarm();
}

uint64_t IocUnit::csr(uint64_t address)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Returns the stored word. Status made up at read time, such as the BIST state or a history
    // entry, does not appear and does not advance.
    auto it = csrs_.find(csrAddress(address));
    return it == csrs_.end() ? 0 : it->second;
}

void IocUnit::setCsr(uint64_t address, uint64_t v)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        // A plain overwrite, without write one to clear, retrain or BIST start.
        csrs_[csrAddress(address)] = v;
    }
    tellAlarm();
}

std::vector<std::pair<uint64_t, uint64_t>> IocUnit::csrWrites()
{
    std::lock_guard<std::mutex> lk(mutex_);
    return csrLog_;
}

std::vector<MailboxAccess> IocUnit::accesses()
{
    std::lock_guard<std::mutex> lk(mutex_);
    return log_;
}

void IocUnit::clearLog()
{
    std::lock_guard<std::mutex> lk(mutex_);
    log_.clear();
    csrLog_.clear();
}

void IocUnit::setCfs(bool tx, unsigned lane, uint16_t v)
{
    std::lock_guard<std::mutex> lk(mutex_);
    (tx ? lanes_.at(lane).tx : lanes_.at(lane).rx) = v;
}

uint16_t IocUnit::cfs(bool tx, unsigned lane)
{
    std::lock_guard<std::mutex> lk(mutex_);
    return tx ? lanes_.at(lane).tx : lanes_.at(lane).rx;
}

void IocUnit::raise(Severity s, uint64_t bits)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        // Bits are added to those already pending. The ERAS bits follow by themselves, and the
        // alarm is told afterwards if the mask lets them through.
        csrs_[s == Severity::Fatal ? kFeSts : s == Severity::Uncorrectable ? kUeSts : kCeSts] |= bits;
    }
    tellAlarm();
}

void IocUnit::setSerdesErrors(uint16_t lanes, bool master)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Both values are replaced, not added to. They do not feed the ERAS bits, so there is no alarm
    // to tell.
    sbeLanes_ = lanes;
    sbeMaster_ = master;
}

void IocUnit::setLink(unsigned width, unsigned speed)
{
    std::lock_guard<std::mutex> lk(mutex_);
    uint64_t& c = csrs_[kLink];
    // Only width and speed change; control bits stay. Width 8 and speed 3 give 0x00830000 in these
    // fields.
    c = (c & ~0x03FF0000ull) | static_cast<uint64_t>(width & 0x3Fu) << 20 | static_cast<uint64_t>(speed & 0xFu) << 16;
}

void IocUnit::setRetry(unsigned lane, uint16_t v)
{
    std::lock_guard<std::mutex> lk(mutex_);
    lanes_.at(lane).retry = v;
}

std::string IocUnit::describe()
{
    std::lock_guard<std::mutex> lk(mutex_);
    char b[256];
    std::string out;
    snprintf(b, sizeof b, "ioc node %d: control 0x%08llx eras mask 0x%08llx parity 0x%08llx pll-nolock %d dll-nolock %d\n",
             node_, static_cast<unsigned long long>(regs_[0x00]), static_cast<unsigned long long>(regs_[0x19]),
             static_cast<unsigned long long>(regs_[0x1D]), faults_.pllNoLock, faults_.dllNoLock);
    out += b;
    snprintf(b, sizeof b, "  sbus-stuck %d int-stuck %d no-sts5 0x%04x unready 0x%04x bist-fail %d\n", faults_.sbusStuck,
             faults_.intStuck, faults_.noSts5, faults_.unready, faults_.bistFail);
    out += b;
    snprintf(b, sizeof b, "  eras 0x%08x fe 0x%016llx ue 0x%016llx ce 0x%016llx sbe lanes 0x%04x master %d\n",
             erasLocked(), static_cast<unsigned long long>(csrs_[kFeSts]),
             static_cast<unsigned long long>(csrs_[kUeSts]), static_cast<unsigned long long>(csrs_[kCeSts]),
             sbeLanes_, sbeMaster_);
    out += b;
    snprintf(b, sizeof b, "  link 0x%08llx retrain-fails %d trains x%u speed %u histories %d %d %d %d\n",
             static_cast<unsigned long long>(csrs_[kLink] & 0xFFFFFFFFu), faults_.retrainFails, faults_.trainWidth,
             faults_.trainSpeed, faults_.history[0], faults_.history[1], faults_.history[2], faults_.history[3]);
    out += b;
    for (unsigned l = 0; l < 16; ++l) {
        snprintf(b, sizeof b, "  lane %2u tx 0x%03x rx 0x%03x retry %u\n", l, lanes_[l].tx, lanes_[l].rx, lanes_[l].retry);
        out += b;
    }
    return out;
}

namespace {

bool number(const std::string& s, long long& v)
{
    char* end = nullptr;
    // Base 0 takes decimal, 0x hexadecimal and octal with a leading 0. The whole word must be used
    // up, so "12x" is refused.
    v = strtoll(s.c_str(), &end, 0);
    return !s.empty() && end && *end == '\0';
}

// ioc <node> show | pll|dll lock|nolock | sbus stuck|ok | int stuck|ok | sts5 <lane mask> |
//   unready <lane mask> | cfs tx|rx <lane> <value> | retry <lane> <value> | bist pass|fail|busy <reads> |
//   reg <r> [<value>] | csr <addr> [<value>]
bool iocCommand(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    // False means the command belongs to someone else. From here on the return value is true, and
    // ok alone tells whether it worked; it starts as false so that the error paths need only set
    // the text.
    if (a.empty() || a[0] != "ioc")
        return false;
    ok = false;
    long long node = -1, x = 0, y = 0;
    if (a.size() < 3 || !number(a[1], node) || node < 0 || node >= kNodes) {
        out = "usage: ioc <node 0-15> show|pll|dll|sbus|int|sts5|unready|cfs|retry|bist|reg|csr|pbg|sbe|history|link|"
              "train|retrain|switch\n";
        return true;
    }
    IocUnit* u = unit(c, static_cast<int>(node));
    if (!u) {
        out = "no I/O controller model\n";
        return true;
    }
    IocFaults& f = u->faults();
    const std::string& w = a[2];
    const std::string arg = a.size() > 3 ? a[3] : "";
    if (w == "show" && a.size() == 3) {
        out = u->describe();
    } else if ((w == "pll" || w == "dll") && a.size() == 4 && (arg == "lock" || arg == "nolock")) {
        (w == "pll" ? f.pllNoLock : f.dllNoLock) = arg == "nolock";
        out = w + " " + arg + "\n";
    } else if ((w == "sbus" || w == "int") && a.size() == 4 && (arg == "stuck" || arg == "ok")) {
        (w == "sbus" ? f.sbusStuck : f.intStuck) = arg == "stuck";
        out = w + " " + arg + "\n";
    } else if ((w == "sts5" || w == "unready") && a.size() == 4 && number(arg, x) && x >= 0 && x <= 0xFFFF) {
        (w == "sts5" ? f.noSts5 : f.unready) = static_cast<uint16_t>(x);
        out = w + " lanes " + arg + "\n";
    } else if (w == "cfs" && a.size() == 6 && (arg == "tx" || arg == "rx") && number(a[4], x) && x >= 0 && x < 16 &&
               number(a[5], y) && y >= 0 && y <= 0xFFFF) {
        u->setCfs(arg == "tx", static_cast<unsigned>(x), static_cast<uint16_t>(y));
        out = "cfs set\n";
    } else if (w == "retry" && a.size() == 5 && number(arg, x) && x >= 0 && x < 16 && number(a[4], y) && y >= 0 &&
               y <= 0xFFFF) {
        u->setRetry(static_cast<unsigned>(x), static_cast<uint16_t>(y));
        out = "retry set\n";
    } else if (w == "bist" && ((a.size() == 4 && (arg == "pass" || arg == "fail")) ||
                               (a.size() == 5 && arg == "busy" && number(a[4], x) && x >= -1 && x <= 1000000))) {
        if (arg == "busy")
            f.bistBusy = static_cast<int>(x);
        else
            f.bistFail = arg == "fail";
        out = "bist " + arg + "\n";
    } else if (w == "pbg" && a.size() == 5 && (arg == "fe" || arg == "ue" || arg == "ce") && number(a[4], x)) {
        u->raise(arg == "fe" ? Severity::Fatal : arg == "ue" ? Severity::Uncorrectable : Severity::Correctable,
                 static_cast<uint64_t>(x));
        out = "pbg " + arg + " raised\n";
    } else if (w == "sbe" && (a.size() == 4 || (a.size() == 5 && a[4] == "master")) && number(arg, x) && x >= 0 &&
               x <= 0xFFFF) {
        u->setSerdesErrors(static_cast<uint16_t>(x), a.size() == 5);
        out = "sbe set\n";
    } else if (w == "history" && a.size() == 5 && number(arg, x) && x >= 1 && x <= 4 &&
               (a[4] == "endless" || (number(a[4], y) && y >= 0 && y <= 1000000))) {
        // The command counts histories from 1, the array from 0.
        f.history[static_cast<size_t>(x - 1)] = a[4] == "endless" ? -1 : static_cast<int>(y);
        out = "history " + arg + " " + a[4] + "\n";
    } else if ((w == "link" || w == "train") && a.size() == 5 && number(arg, x) && x >= 0 && x <= 0x3F &&
               number(a[4], y) && y >= 0 && y <= 0xF) {
        if (w == "link") {
            u->setLink(static_cast<unsigned>(x), static_cast<unsigned>(y));
        } else {
            // Held until software next retrains the link, whereas "link" above changes the present
            // state at once.
            f.trainWidth = static_cast<unsigned>(x);
            f.trainSpeed = static_cast<unsigned>(y);
        }
        out = w + " x" + arg + " speed " + a[4] + "\n";
    } else if (w == "retrain" && a.size() == 4 && (arg == "ok" || arg == "fail")) {
        f.retrainFails = arg == "fail";
        out = "retrain " + arg + "\n";
    } else if (w == "switch" && a.size() == 4 && arg == "smbus") {
        pciesw::PcieSwDevices* d = pciesw::of(c);
        pciesw::NodeSwitch* s = d ? d->node(static_cast<int>(node)) : nullptr;
        if (!s) {
            out = "no PCIe switch on node " + a[1] + "\n";
            return true;
        }
        // The switch's own sequence into SMBus block mode: 0xD70 then 0xD71
        // into port 0's mode register, in plain mode.
        const uint32_t cmd = 0x03000000u | (node == 4 ? 0x344u : 0x2C8u) / 4;
        for (uint32_t v : {0xD70u, 0xD71u}) {
            // Command word first, then the value, both big-endian, sent as one eight-byte write.
            uint8_t b[8];
            putBe(cmd, b, 4);
            putBe(v, b + 4, 4);
            s->sw->write(b, sizeof b);
        }
        out = s->sw->smbusMode() ? "switch in SMBus block mode\n" : "switch mode unchanged\n";
    } else if ((w == "reg" || w == "csr") && (a.size() == 4 || a.size() == 5) && number(arg, x) && x >= 0 &&
               (w == "csr" || x <= 0x7F) && (a.size() == 4 || number(a[4], y))) {
        if (a.size() == 5) {
            if (w == "csr")
                u->setCsr(static_cast<uint64_t>(x), static_cast<uint64_t>(y));
            else
                u->setReg(static_cast<uint8_t>(x), static_cast<uint64_t>(y));
        }
        // The value is read back after a set, so register 0x18 shows the derived ERAS bits along
        // with the stored ones.
        const uint64_t v = w == "csr" ? u->csr(static_cast<uint64_t>(x)) : u->reg(static_cast<uint8_t>(x));
        char b[64];
        snprintf(b, sizeof b, "%s 0x%llx = 0x%016llx\n", w.c_str(), static_cast<unsigned long long>(x),
                 static_cast<unsigned long long>(v));
        out = b;
    } else {
        out = "unknown ioc action: " + w + "\n";
        return true;
    }
    ok = true;
    return true;
}

const ModelExtensionRegistrar registrar(ModelExtension{
    "ioc", [](Chassis& c) -> std::shared_ptr<void> { return install(c); }, iocCommand,
    "  ioc <node> show                the I/O controller: control, masks, faults, lane CFS and retry values\n"
    "  ioc <node> pll|dll lock|nolock  the PLL / DLL locks or never locks\n"
    "  ioc <node> sbus|int stuck|ok   SBus commands / SerDes interrupts never complete\n"
    "  ioc <node> sts5|unready <mask> lanes without core status bit 5 / whose PHY never gets ready\n"
    "  ioc <node> cfs tx|rx <lane> <v>  a lane's CFS value; retry <lane> <v> its retry number\n"
    "  ioc <node> bist pass|fail|busy <reads>  the PE core BIST result / reads it stays busy (-1 for ever)\n"
    "  ioc <node> reg <r> [<v>] | csr <addr> [<v>]  show or set a mailbox register or a CSR\n"
    "  ioc <node> pbg fe|ue|ce <bits>  raise PBG error status bits of a severity (and their ERAS bits)\n"
    "  ioc <node> sbe <lane mask> [master]  single-bit errors of SerDes lanes (and the SBus master)\n"
    "  ioc <node> history <1-4> <n>|endless  entries before the history's last one, or none ever\n"
    "  ioc <node> link|train <width> <speed>  the root port's link now / after a retrain\n"
    "  ioc <node> retrain ok|fail      a retrain of the root port's link recovers it or leaves it\n"
    "  ioc <node> switch smbus         the node's PCIe switch into SMBus block mode\n"});

} // namespace

std::shared_ptr<IocModel> install(Chassis& c)
{
    auto m = std::make_shared<IocModel>();
    for (int n = 0; n < kNodes; ++n) {
        auto u = std::make_shared<IocUnit>(c, n);
        m->units[static_cast<size_t>(n)] = u;
        // The hook holds a plain pointer because a shared one, kept inside the unit it points to,
        // would form a cycle and the unit would not be freed.
        IocUnit* raw = u.get();
        raw->onAlarmChange([&c, raw, n](bool) {
            // The hook's argument is dropped and the alarm is asked again when this runs, since it
            // may run later and the state may have changed meanwhile.
            c.nowOrOnTimeline([&c, raw, n] { sbc::asgInput(c, n, sbc::kIocAsgBit, raw->alarm()); });
        });
        c.controller(n).i2cBus(0).attachPinned(kIocAddr, std::make_shared<IocDevice>(u));
    }
    return m;
}

IocUnit* unit(Chassis& c, int node)
{
    // The extension is kept as a shared pointer to void, so this cast relies on install() having
    // made an IocModel under the same name. The pointer returned is owned by the model, and
    // callers must check it for null.
    auto m = static_cast<IocModel*>(c.extension("ioc").get());
    if (!m || node < 0 || node >= kNodes)
        return nullptr;
    return m->units[static_cast<size_t>(node)].get();
}

} // namespace sp::sim::ioc
