/*
 * Models the service side of a node's interconnect controller: numbered port registers, a mailbox
 * that reaches CSRs, and SBus rings whose receivers hold registers. A transfer on the I2C bus
 * enters a port through a small adapter device, and a CSR access needs the address word (0xFF)
 * before the data command (0xFD). The ICC ring can be reached by the mailbox's SBus control CSR,
 * by the second I2C address and by JTAG request scans, while firmware store scans write whole runs
 * of words into a ring. One mutex per port guards its registers, CSRs, rings and fault counters,
 * and the RNI line is brought up to date after that mutex is released. At the bottom the code
 * attaches the ports to a chassis, wraps two of its I/O commands, fills the firmware store and
 * parses the icc console command.
 */
#include "model/icc/IccModel.h"

#include "VChassis.h"
#include "model/Chassis.h"
#include "model/Extension.h"
#include "model/I2c.h"
#include "model/devices/Devices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sp::sim::icc {

const std::vector<uint8_t> kIccSerdes = {0x27, 0x28, 0x25, 0x26, 0x23, 0x24, 0x21, 0x22, 0x1B, 0x1C,
                                         0x19, 0x1A, 0x17, 0x18, 0x15, 0x16, 0x1F, 0x20, 0x1D, 0x1E};

namespace {

// These are compared with addresses that csrAddress has already cut down, so a constant with
// either of the top two bits or the low three bits set would not match.
constexpr uint32_t kSbusCntrl = 0x0A001000, kSbusStatus = 0x0A001008;
constexpr uint32_t kHistoryControl = 0x0A000210, kHistoryAccess = 0x0A000218;
constexpr uint32_t kSmmuDebugControl = 0x2E002100, kSmmuDebugData = 0x2E002108;
constexpr uint32_t kBob = 0x3000000;           // the chassis controller's slice
constexpr uint32_t kStoreWindow = 0x140000;    // 2048-word window of the SBus buffer
constexpr uint32_t kStorePage = 0x144000;
// The directory that fillFirmwareStore writes ends at byte 0x80, which is word 0x20, so images
// from word 0x100 on do not overlap it.
constexpr uint32_t kStoreFirstImage = 0x100;   // words

// Every key of csrs_ comes in this form: the top two bits and the low three are dropped, so
// 0x48000018 and 0x08000018 name the same register.
uint32_t csrAddress(uint64_t a)
{
    return static_cast<uint32_t>(a) & 0x3FFFFFF8u;
}

// Big-endian, for at most 8 bytes; with more, the first ones would be shifted out of the top.
uint64_t be(const uint8_t* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Writes the low n bytes of v, high byte first. n must not exceed 8, or the shift count would
// reach the width of v.
void putBe(uint64_t v, uint8_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// Request register bits: bit n is bit 7 - n % 8 of byte n / 8.
uint32_t field(const uint8_t* img, unsigned start, unsigned width)
{
    // The first bit of a field is the lowest bit of the value: field(img, 81, 8) takes its bit 0
    // from byte 10, mask 0x40. The width is at most 32.
    uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i)
        if (img[(start + i) / 8] & (0x80u >> ((start + i) % 8)))
            v |= 1u << i;
    return v;
}

void setField(uint8_t* img, unsigned start, unsigned width, uint32_t v)
{
    // The same bit order as field(). Each bit is set or cleared by itself, so neighbouring fields
    // that share a byte keep their values.
    for (unsigned i = 0; i < width; ++i) {
        const unsigned n = start + i;
        const uint8_t bit = static_cast<uint8_t>(0x80u >> (n % 8));
        img[n / 8] = static_cast<uint8_t>((v >> i) & 1u ? img[n / 8] | bit : img[n / 8] & ~bit);
    }
}

// The instruction as the JTAG master receives it: bits 7-0 reversed and
// bits 8 and 9 exchanged (its own inverse).
unsigned unswap(unsigned s)
{
    // For example 0x221 gives 0x184: the low byte 0x21 reversed is 0x84, and bit 9 moves to bit 8.
    // Bits above 9 are dropped.
    unsigned r = 0;
    for (int k = 0; k < 8; ++k)
        if (s & (1u << k))
            r |= 0x80u >> k;
    if (s & 0x100u)
        r |= 0x200u;
    if (s & 0x200u)
        r |= 0x100u;
    return r;
}

// Unit n's copy of a CSR in the window of the address (scheme 1: the TC
// windows; 0: the TD windows); false when the address lies in none.
bool unitCopy(uint32_t a, bool tc, unsigned n, uint32_t& out)
{
    // The TC window carries the unit in bits 20-23 and has six units: 0x08000160 for unit 3
    // becomes 0x08300160.
    if (tc) {
        if ((a & 0xFF000000u) != 0x08000000u || n >= 6)
            return false;
        out = (a & ~0x00F00000u) | (n << 20);
        return true;
    }
    // The three TD windows keep the unit in different places: bits 20-23, bits 4-7 counted from 1
    // (unit 9 is 0xA0), and bits 12-15.
    if (n >= 10)
        return false;
    if ((a & 0xFF000000u) == 0x09000000u)
        out = (a & ~0x00F00000u) | (n << 20);
    else if ((a & 0xFFFFFF00u) == 0x07000000u)
        out = (a & ~0xF0u) | ((n + 1) << 4);
    else if ((a & 0xFFFF0000u) == 0x06000000u)
        out = (a & ~0xF000u) | (n << 12);
    else
        return false;
    return true;
}

template <typename T>
void append(std::vector<T>& log, T&& entry)
{
    // A full log loses its older half in one go, so that the cost of moving the entries is paid
    // once in 32768 additions and not on each one. T is deduced from both parameters, so the entry
    // has to be an rvalue.
    constexpr size_t kLogMax = size_t(1) << 16;
    if (log.size() >= kLogMax)
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(kLogMax / 2));
    log.push_back(std::move(entry));
}

} // namespace

// Answers -1 for an instruction that selects no ring; the scan commands take that as the sign to
// leave the scan to the command they wrap or to drop it.
int ringOfInstruction(unsigned ir)
{
    switch (ir & 0x3FFu) {
    case 0x180: return Hbm0;
    case 0x181: return Hbm1;
    case 0x182: return Hbm2;
    case 0x183: return Hbm3;
    case 0x184:
    case 0x384: return Icc;
    case 0x185:
    case 0x385: return Pcie;
    case 0x186: return Pll;
    default: return -1;
    }
}

IccPort::IccPort()
{
    // rings_ is indexed by the ring constants, so the names and the order of emplacement must
    // follow them.
    for (int r = 0; r < kRings; ++r) {
        static const char* names[] = {"hbm0", "hbm1", "hbm2", "hbm3", "icc", "pcie", "pll"};
        std::vector<uint8_t> serdes;
        if (r == Icc)
            serdes = kIccSerdes;
        else if (r == Pcie)
            for (uint8_t s = 1; s <= 31; s += 2)   // lane L: 2L+1 (its PCS 2L+2)
                serdes.push_back(s);
        rings_.emplace_back(names[r], serdes);
    }
    // Each history word says where it came from, so a reader can check bank and position: bank 1,
    // entry 2 is 0x00A50102C0DE0012.
    for (unsigned s = 0; s < 3; ++s)
        for (unsigned k = 0; k < 16; ++k)
            history_[s][k] = 0x00A5000000000000ull | (static_cast<uint64_t>(s) << 40) |
                             (static_cast<uint64_t>(k) << 32) | (0xC0DE0000u + 16 * s + k);
    regs_[0x80] = 0x10110000;   // version word
}

// The mutex must be held. Errors accumulate, and the pending bit is worked out from all the errors
// now latched and not just the new ones, so a masked error can bring pending back while an older
// unmasked one is still set. With no mask written, the mask reads 0 and nothing becomes pending.
// As an example, bit 7 is in group 1 and sets 0x20 in 0xFB.
void IccPort::raiseRniErrors(uint32_t bits)
{
    regs_[kEras] |= bits;
    // Group g (bits 6g to 6g + 5) raises its summary, bit 4 + g of 0xFB.
    for (unsigned g = 0; g < 5; ++g)
        if (bits & (0x3Fu << (6 * g)))
            regs_[kMbStatus] |= 0x10u << g;
    // Bit 30 belongs to no error group.
    if (regs_[kEras] & regs_[kErasMask] & 0xBFFFFFFFu)
        regs_[kErpas] |= 0x40000000u;
}

void IccPort::raiseRni(uint32_t bits, bool capture)
{
    {
        // Captures and status bits change under one lock, so a reader that sees the error also
        // finds its captures. The signal has to wait until the block has ended, because the line
        // is given the same non-recursive mutex.
        std::lock_guard<std::mutex> lk(mutex_);
        if (capture)
            captureRni(bits);
        raiseRniErrors(bits);
    }
    signalRni();
}

bool IccPort::rniPending()
{
    // Takes the mutex itself. The listener that install() registers ends up here, so that listener
    // must not run with the mutex held.
    std::lock_guard<std::mutex> lk(mutex_);
    return (regLocked(kErpas) & 0x40000000u) != 0;
}

void IccPort::onRniPending(std::function<void()> fn)
{
    rniLine_.listen(mutex_, std::move(fn));
}

void IccPort::signalRni()
{
    // To be called without the mutex, after a change that may touch bit 30 of ERPAS; the level is
    // computed from the register and not passed in.
    rniLine_.update(mutex_, [this] { return (regLocked(kErpas) & 0x40000000u) != 0; });
}

// The error bit splits into a group (bit / 6) and a TC (bit % 6). Bit 13 is group 2, TC 1, and
// yields 0x08100028, 0x08100030 and so on. Bit 30 has no capture registers.
std::vector<uint32_t> IccPort::captureRegisters(unsigned bit)
{
    static const std::vector<uint32_t> kGroups[5] = {
        {0x160}, {0x148}, {0x028, 0x030, 0x038, 0x0D0, 0x0D8}, {0x130}, {0x000, 0x008, 0x010, 0x018, 0x020, 0x0C0, 0x0C8}};
    if (bit == 31)
        return {0x0A000100};
    if (bit >= 30)
        return {};
    std::vector<uint32_t> out;
    for (uint32_t off : kGroups[bit / 6])
        out.push_back(0x08000000u + ((bit % 6) << 20) + off);
    return out;
}

uint64_t IccPort::captureValue(unsigned bit, unsigned n, unsigned count)
{
    // Bits 52 and 56 (the MBG counter errors of TC_RC_FATAL3) stay clear.
    return (0xCA000000ull << 32) | (static_cast<uint64_t>(bit) << 40) | (static_cast<uint64_t>(n) << 32) | count;
}

void IccPort::captureRni(uint32_t bits)
{
    // Register 0xAE selects the error kinds whose first capture is to be kept. Such a kind goes
    // into held_ and is passed over by later captures until a write to 0xAF releases it; the other
    // kinds are overwritten each time.
    const uint32_t freeze = static_cast<uint32_t>(regLocked(0xAE));
    // Counted once per call, so all registers captured by one event carry the same number, and a
    // held register can be told from a newer one.
    ++captures_;
    for (unsigned b = 0; b < 32; ++b) {
        const uint32_t m = 1u << b;
        if (!(bits & m) || (held_ & m))
            continue;
        const std::vector<uint32_t> regs = captureRegisters(b);
        for (size_t n = 0; n < regs.size(); ++n)
            csrs_[regs[n]] = captureValue(b, static_cast<unsigned>(n), captures_);
        if (freeze & m)
            held_ |= m;
    }
}

const std::vector<IccPort::SmmuMemory>& IccPort::smmuMemories()
{
    // The position in this table becomes part of the data that smmuWord returns, so reordering or
    // inserting entries changes what readers see.
    static const std::vector<SmmuMemory> m = {
        {0xC0000000, 8},  {0xC0010000, 8},  {0xC0020000, 8},   {0xC0040000, 128}, {0xC0050000, 128},
        {0xC00E0000, 128}, {0xC0400000, 8},  {0xC0410000, 8},   {0xC0420000, 8},   {0xC0430000, 8},
        {0xC0440000, 64}, {0xC04D0000, 64}, {0xC04E0000, 64},  {0xC04F0000, 64},  {0xC0800000, 16},
        {0xC0810000, 16}, {0xC0820000, 16}, {0xC0900000, 32},  {0xC0910000, 32},  {0xC0C00000, 64},
        {0xC0C10000, 64}, {0xC0C80000, 256}, {0xC0C40000, 64}, {0xC0C50000, 64},  {0xC0CC0000, 256},
    };
    return m;
}

uint64_t IccPort::smmuWord(unsigned n, uint64_t selector, unsigned k)
{
    const auto& mems = smmuMemories();
    // Unit 2, selector 0xC0040000 (table index 3) and entry 130 of a 128-entry memory wrap to
    // entry 2 and give 0x5D02030000000002.
    for (size_t i = 0; i < mems.size(); ++i)
        if (mems[i].selector == selector)
            return (0x5Dull << 56) | (static_cast<uint64_t>(n) << 48) | (static_cast<uint64_t>(i) << 40) |
                   (k % mems[i].entries);
    return 0;   // no memory selected
}

void IccPort::log(bool rd, uint8_t cmd, const uint8_t* d, size_t n)
{
    append(transfers_, PortTransfer{rd, cmd, std::vector<uint8_t>(d, d + n)});
}

uint64_t IccPort::regLocked(uint8_t cmd) const
{
    // A lookup with find() leaves the map alone, so a register that was not written reads 0
    // without being created.
    auto it = regs_.find(cmd);
    return it == regs_.end() ? 0 : it->second;
}

void IccPort::advance()
{
    // Bits 60-63 of the address word are the step in units of 8 bytes: a step of 2 moves the
    // address by 16. With bit 59 set, just the first access after loading the address word moves
    // it, which is what stepped_ remembers.
    const unsigned step = static_cast<unsigned>(addressWord_ >> 60);
    const bool single = (addressWord_ >> 59) & 1u;
    if (step && !(single && stepped_))
        address_ = csrAddress(address_ + 8u * step);
    stepped_ = true;
}

void IccPort::sbusCommand(uint64_t word)
{
    // Command layout: operation in bits 48-55, receiver in 40-47, data address in 32-39, write
    // data in the low half. The answer keeps receiver and address in place, with the result code
    // from bit 56 up: 1 for a write, 4 for a read, 0 for an operation not known here.
    const uint8_t op = static_cast<uint8_t>(word >> 48);
    const uint8_t rcv = static_cast<uint8_t>(word >> 40);
    const uint8_t da = static_cast<uint8_t>(word >> 32);
    SbusRing& ring = rings_[Icc];
    uint64_t code = 0, data = 0;
    // Cleared on entry so that a write or a failed command ends a running series of incrementing
    // reads.
    sbusIncrement_ = 0;
    if (sbusFail_ > 0) {
        --sbusFail_;
        // An injected failure leaves the ring untouched and shows as bit 59 with a zero code. The
        // busy count is loaded here too, so the poller meets the failure after the usual wait.
        sbusStatus_ = (1ull << 59) | (static_cast<uint64_t>(rcv) << 40) | (static_cast<uint64_t>(da) << 32);
        sbusBusyLeft_ = statusBusy_;
        return;
    }
    if (op == 0x21) {
        ring.write(rcv, da, static_cast<uint32_t>(word));
        code = 1;
    } else if (op == 0x22) {
        data = ring.read(rcv, da);
        code = 4;
        // Keeps bits 56-61, the step and the choice of what to step, which lie above the operation
        // byte. csrRead uses them once the status has been read.
        sbusIncrement_ = word & (0xFull << 56 | 3ull << 60);
    }
    sbusStatus_ = (code << 56) | (static_cast<uint64_t>(rcv) << 40) | (static_cast<uint64_t>(da) << 32) | data;
    sbusBusyLeft_ = statusBusy_;
}

void IccPort::csrWrite(uint32_t a, uint64_t v)
{
    // A failed CSR write is reported through bit 15 of 0xFB alone; the port transfer itself still
    // succeeds. The injected count goes down by one while it is above zero and stays put when
    // logic_ caused the failure.
    if (csrFail_ > 0 || (logic_ && logic_->csrWriteFails(a))) {
        csrFail_ -= csrFail_ > 0;
        regs_[0xFB] |= 0x8000u;
        return;
    }
    // Bit 56 asks for a masked write: second_ (command 0xFE) names the bits to change. With old
    // value 0x1234, mask 0xFF and data 0x56 the result is 0x1256. The old value comes through
    // csrRead, with that method's side effects.
    if ((addressWord_ >> 56) & 1u)
        v = (csrRead(a) & ~second_) | (v & second_);
    // Bits 44-53 select units and bit 54 the TC or TD scheme. The addressed register is written
    // even when its unit is not in the mask, and the test against a keeps it from being written
    // twice.
    const unsigned mask = static_cast<unsigned>((addressWord_ >> 44) & 0x3FFu);
    const bool tc = (addressWord_ >> 54) & 1u;
    std::vector<uint32_t> targets{a};
    for (unsigned n = 0; mask && n < 10; ++n) {
        uint32_t copy = 0;
        if ((mask & (1u << n)) && unitCopy(a, tc, n, copy) && copy != a)
            targets.push_back(copy);
    }
    // The order decides who owns a register: those handled here come first, then the TC model,
    // then logic_, and what nobody claims is stored plainly.
    for (uint32_t t : targets) {
        if (t == kSbusCntrl) {
            sbusCommand(v);
        } else if (t == kHistoryControl) {
            // Bit 0x20 wins over 0x10 when both are set. Selecting a bank also restarts the entry
            // counter, so the next access meets entry 0.
            historySel_ = (v & 0x20u) ? 0 : (v & 0x10u) ? 1 : 2;
            historyAt_ = 0;
            csrs_[t] = v;
        } else if (t == kHistoryAccess) {
            history_[historySel_][historyAt_++ % 16] = v;
        } else if ((t & 0xFF0FFFFFu) == kSmmuDebugControl) {
            // Bits 20-23 of the address are the unit. A new selector restarts that unit's read
            // position and leaves the other units' positions alone.
            smmuSel_[(t >> 20) & 0xFu] = v;
            smmuAt_[(t >> 20) & 0xFu] = 0;
            csrs_[t] = v;
        } else if (tc_.write(t, v)) {
            // a TC or TD register with a behaviour of its own
        } else if (logic_ && logic_->csrWrite(t, v)) {
        } else {
            csrs_[t] = v;
        }
    }
}

// Reads have side effects here: status polls count down the busy time, and the history and SMMU
// data registers move to their next entry. Use csr() to look without disturbing them.
uint64_t IccPort::csrRead(uint32_t a)
{
    if (a == kSbusStatus) {
        // While busy, the status shows bit 60 with the receiver and address but no result code or
        // data. A negative statusBusy_ keeps it so without counting.
        if (statusBusy_ < 0 || sbusBusyLeft_ > 0) {
            if (sbusBusyLeft_ > 0)
                --sbusBusyLeft_;
            return (1ull << 60) | (sbusStatus_ & 0x0000FFFF00000000ull);
        }
        // The finished status must be copied first, since starting the next read of the series
        // overwrites sbusStatus_.
        const uint64_t s = sbusStatus_;
        if (sbusIncrement_) {
            // A read with an increment runs on to the next address.
            const unsigned step = static_cast<unsigned>((sbusIncrement_ >> 56) & 0xFu);
            // Selector 2 steps the receiver, other values the data address; both wrap at 256. The
            // increment bits go into the new command again, so each finished poll starts one more
            // read.
            const unsigned sel = static_cast<unsigned>((sbusIncrement_ >> 60) & 3u);
            uint8_t rcv = static_cast<uint8_t>(s >> 40), da = static_cast<uint8_t>(s >> 32);
            if (sel == 2)
                rcv = static_cast<uint8_t>(rcv + step);
            else
                da = static_cast<uint8_t>(da + step);
            const uint64_t inc = sbusIncrement_;
            sbusCommand((0x22ull << 48) | (static_cast<uint64_t>(rcv) << 40) | (static_cast<uint64_t>(da) << 32) | inc);
        }
        return s;
    }
    if (a == kHistoryAccess)
        return history_[historySel_][historyAt_++ % 16];
    if ((a & 0xFF0FFFFFu) == kSmmuDebugData) {
        const unsigned n = (a >> 20) & 0xFu;
        return smmuWord(n, smmuSel_[n], smmuAt_[n]++);
    }
    uint64_t v = 0;
    // Registers with a behaviour of their own must be asked before the plain store, or a value
    // left there by setCsr would hide them.
    if (tc_.read(a, v) || (logic_ && logic_->csrRead(a, v)))
        return v;
    auto it = csrs_.find(a);
    if (it != csrs_.end())
        return it->second;
    // Unwritten registers of this range answer with a pattern that contains their address:
    // 0x0A000100 reads 0xC50000000A000100. Other unwritten registers read 0.
    if (a >= 0x0A000000u && a < 0x0A001000u)
        return (0xC5ull << 56) | a;
    return 0;
}

bool IccPort::write(const uint8_t* d, size_t n)
{
    bool ok = false;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        ok = writeLocked(d, n);
    }
    // Comes after the lock is gone, because signalRni needs the mutex for itself. Error-set and
    // ERPAS writes are among those that move the line.
    signalRni();
    return ok;
}

bool IccPort::writeLocked(const uint8_t* d, size_t n)
{
    // A false result becomes a NAK in the adapter. The empty transfer is tested first, so it does
    // not use up an injected NAK.
    if (n == 0 || refused())
        return false;
    const uint8_t cmd = d[0];
    const size_t len = n - 1;
    // Logged before the length check, so transfers of a wrong length appear in the log as well,
    // whereas refused ones do not.
    log(false, cmd, d + 1, len);
    if (len != 4 && len != 8)
        return false;
    const uint64_t v = be(d + 1, len);
    switch (cmd) {
    case 0xFF:
        // The address word carries step, masks and flags in its upper half. A 4-byte write leaves
        // those bits 0: no stepping, no masking and no copies to other units.
        addressWord_ = v;
        address_ = csrAddress(v);
        stepped_ = false;
        regs_[cmd] = v;
        return true;
    case 0xFE:
        second_ = v;
        regs_[cmd] = v;
        return true;
    case 0xFD:
        // The address moves on after the write even if the CSR write failed, so a block transfer
        // stays aligned with its data.
        csrWrite(address_, v);
        advance();
        return true;
    case kErasSet:
        // Raises errors as the hardware would, without captures; the capturing path is raiseRni.
        raiseRniErrors(static_cast<uint32_t>(v));
        return true;
    case kEras:
        regs_[kEras] &= ~(v & 0xFFFFFFFFu);   // write 1 to clear
        return true;
    case kErpas:
        // Clearing pending does not look at ERAS. Errors still latched there do not set it again
        // until raiseRniErrors next runs.
        regs_[kErpas] &= ~(v & 0x40000000u);
        if (logic_)
            logic_->regWrite(cmd, v);   // the router's pending bits
        return true;
    case 0xFA:
        regs_[0xFA] &= ~(v & 0x400u);   // the fatal-packet flag: write 1 to clear
        return true;
    case 0xAF:
        held_ &= ~static_cast<uint32_t>(v);   // the kinds named give up their captures
        regs_[0xAF] = v;
        return true;
    case kMbStatus: {
        // Bit 15 (the mailbox error) is cleared by a 1, and reset bits 4-8
        // clear the summaries of error groups 0-4; the other bits hold
        // what is written.
        // The router's error bits 0-3 clear the same way.
        constexpr uint64_t kW1c = 0x8000u | kGroupSummaries | 0xFu;
        uint64_t& r = regs_[kMbStatus];
        // For example, 0x8013 with 0x8010 written becomes 0x0003: bit 15 and summary bit 4 are
        // cleared, while bits 0 and 1 stay because they were written as 0.
        r = (r & kW1c & ~v) | (v & 0xFFFFFFFFu & ~kW1c);
        return true;
    }
    default:
        // Registers that logic_ claims are not stored in regs_ here.
        if (logic_ && logic_->regWrite(cmd, v))
            return true;
        break;
    }
    const uint64_t kept = logic_ ? v & ~logic_->readOnlyBits(cmd) : v;
    uint64_t& r = regs_[cmd];
    // A 4-byte write replaces the low half: 0x1111111122222222 with 0x33333333 written becomes
    // 0x1111111133333333. Eight bytes replace the whole register.
    r = len == 4 ? ((r & 0xFFFFFFFF00000000ull) | kept) : kept;
    // Writing the dump control restarts the sequence that command 0xFC reads.
    if (cmd == 0x84)
        dumpAt_ = 0;
    return true;
}

bool IccPort::read(uint8_t cmd, uint8_t* out, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // refused() is evaluated first, so a read of a wrong length still counts against the injected
    // NAKs.
    if (refused() || (n != 4 && n != 8))
        return false;
    uint64_t v = 0;
    switch (cmd) {
    case 0xFD:
        v = csrRead(address_);
        advance();
        break;
    case 0xFC:
        // The dump delivers a running number while bit 31 of 0x84 is set, and 0 otherwise without
        // counting.
        v = (regLocked(0x84) & 0x80000000u) ? (0xD0000000ull << 32) | (dumpAt_++) : 0;
        break;
    case 0x8A: {
        // The running bit is derived from both clock controls at each read, so a value stored in
        // bit 15 of 0x8A has no effect.
        const bool running = (regLocked(0x88) & 0x80000000u) && (regLocked(0x89) & 0x00800000u);
        v = (regLocked(0x8A) & ~0x8000ull) | (running ? 0x8000u : 0);
        break;
    }
    default:
        v = regLocked(cmd);
        if (logic_)
            logic_->regRead(cmd, v);
        break;
    }
    // Cut after the access: a 4-byte read of 0xFD returns the low half, but the address has
    // already taken its step.
    if (n == 4)
        v &= 0xFFFFFFFFu;
    putBe(v, out, n);
    log(true, cmd, out, n);
    return true;
}

bool IccPort::twiWrite(const uint8_t* d, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    ++twiCount_;
    // This form selects the address and receiver for later reads and stays in force until the next
    // one.
    if (n == 3 && d[0] == 0x02) {
        twiDa_ = d[1];
        twiRcv_ = d[2];
        return true;
    }
    // Data bytes come low byte first: 01 10 05 78 56 34 12 writes 0x12345678 to address 0x10 of
    // receiver 5.
    if (n == 7 && d[0] == 0x01) {
        const uint32_t v = d[3] | (static_cast<uint32_t>(d[4]) << 8) | (static_cast<uint32_t>(d[5]) << 16) |
                           (static_cast<uint32_t>(d[6]) << 24);
        rings_[Icc].write(d[2], d[1], v);
        return true;
    }
    return false;
}

bool IccPort::twiRead(uint8_t* out, size_t n)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Counted before the length check, so refused transfers are included. Injected NAKs do not
    // apply on this path.
    ++twiCount_;
    if (n != 4)
        return false;
    // Reads the register chosen by the last 0x02 write, with the high byte sent first.
    putBe(rings_[Icc].read(twiRcv_, twiDa_), out, 4);
    return true;
}

// Like a real shift register, the scan returns the old contents while the new request goes in, so
// an answer is collected by the next scan. With in false the image is not touched and may be null;
// otherwise it must hold 16 bytes.
std::vector<uint8_t> IccPort::requestScan(int ring, const uint8_t* image, bool in)
{
    std::lock_guard<std::mutex> lk(mutex_);
    auto& reg = requests_.at(static_cast<size_t>(ring));
    std::vector<uint8_t> before(reg.begin(), reg.end());
    if (!in)
        return before;
    std::memcpy(reg.data(), image, 16);
    if (!field(image, 44, 1))
        return before;   // an idle request (the clearing scan)
    SbusRing& r = rings_.at(static_cast<size_t>(ring));
    const uint8_t rcv = static_cast<uint8_t>(field(image, 89, 8));
    const uint8_t da = static_cast<uint8_t>(field(image, 97, 8));
    const uint32_t cmd = field(image, 81, 8);
    uint32_t out = 0, code = 0;
    // Shares the failure counter with sbusCommand. A failed request still gets its done bit, with
    // code 0 and no data.
    if (sbusFail_ > 0) {
        --sbusFail_;
    } else if (cmd == 1) {
        r.write(rcv, da, field(image, 49, 32));
        code = 1;
    } else if (cmd == 2) {
        out = r.read(rcv, da);
        code = 4;
    }
    // A busy status keeps the answer back (for ever with -1).
    if (statusBusy_ < 0)
        return before;
    // Answer layout: bits 0-31 data, 32-34 result code, 35 done. These overwrite part of the
    // request in place.
    setField(reg.data(), 0, 32, out);
    setField(reg.data(), 32, 3, code);
    setField(reg.data(), 35, 1, 1);
    return before;
}

// A look from outside that moves no counters. It sees what is in the plain store, so a register
// kept by the TC model or logic_ is not fetched from there.
uint64_t IccPort::csr(uint64_t address)
{
    std::lock_guard<std::mutex> lk(mutex_);
    const uint32_t a = csrAddress(address);
    if (a == kHistoryAccess)
        return history_[historySel_][historyAt_ % 16];
    auto it = csrs_.find(a);
    return it == csrs_.end() ? 0 : it->second;
}

// Stores the value and nothing more: setting the SBus control register this way starts no command.
void IccPort::setCsr(uint64_t address, uint64_t value)
{
    std::lock_guard<std::mutex> lk(mutex_);
    csrs_[csrAddress(address)] = value;
}

uint64_t IccPort::reg(uint8_t command)
{
    std::lock_guard<std::mutex> lk(mutex_);
    return regLocked(command);
}

// Bypasses the write-1-to-clear and read-only rules that writeLocked applies.
void IccPort::setReg(uint8_t command, uint64_t value)
{
    std::lock_guard<std::mutex> lk(mutex_);
    regs_[command] = value;
}

bool IccPort::freeRunClock()
{
    std::lock_guard<std::mutex> lk(mutex_);
    return (regLocked(0x88) & 0x80000000u) && (regLocked(0x89) & 0x00800000u);
}

std::vector<PortTransfer> IccPort::transfers()
{
    std::lock_guard<std::mutex> lk(mutex_);
    return transfers_;
}

uint64_t IccPort::twiTransfers()
{
    std::lock_guard<std::mutex> lk(mutex_);
    return twiCount_;
}

void IccPort::clearLog()
{
    std::lock_guard<std::mutex> lk(mutex_);
    transfers_.clear();
    twiCount_ = 0;
}

// The first `after` transfers pass, then k are refused: k = 2 with after = 3 refuses the fourth
// and fifth.
void IccPort::injectNak(int k, int after)
{
    std::lock_guard<std::mutex> lk(mutex_);
    nak_ = k;
    nakAfter_ = after;
}

// Uses up a count with each call, so it has to be called once per transfer, with the mutex held.
bool IccPort::refused()
{
    if (nakAfter_ > 0) {
        --nakAfter_;
        return false;
    }
    if (nak_ > 0) {
        --nak_;
        return true;
    }
    return false;
}

void IccPort::injectCsrFail(int k)
{
    std::lock_guard<std::mutex> lk(mutex_);
    csrFail_ = k;
}

void IccPort::injectSbusFail(int k)
{
    std::lock_guard<std::mutex> lk(mutex_);
    sbusFail_ = k;
}

void IccPort::setStatusBusy(int reads)
{
    std::lock_guard<std::mutex> lk(mutex_);
    // A positive count is loaded when the next SBus command starts, while a negative one holds
    // from the next poll on. Clearing the remaining count lets an unfinished status complete once
    // the busy state is lifted.
    statusBusy_ = reads;
    sbusBusyLeft_ = reads < 0 ? 0 : sbusBusyLeft_;
}

std::string IccPort::describe()
{
    std::lock_guard<std::mutex> lk(mutex_);
    char b[512];
    const bool running = (regLocked(0x88) & 0x80000000u) && (regLocked(0x89) & 0x00800000u);
    // snprintf cuts the text off at the end of b, so a longer format needs a larger buffer.
    snprintf(b, sizeof b,
             "core-memory reset 0x81=%08llx serdes reset 0x85=%08llx history control 0x8C=%08llx%s\n"
             "free-run clock %s (ICC_RST_CTL %08llx ICC_CLK_CTL %08llx)\n"
             "mailbox address word %016llx status %016llx\n"
             "RNI: ERAS %08llx ERASM %08llx ERPAS %08llx LOG_ONLINE %08llx capture freeze %08llx release %08llx held %08x\n",
             static_cast<unsigned long long>(regLocked(0x81)), static_cast<unsigned long long>(regLocked(0x85)),
             static_cast<unsigned long long>(regLocked(0x8C)), (regLocked(0x8C) & 0x20000000u) ? " (frozen)" : "",
             running ? "running" : "stopped", static_cast<unsigned long long>(regLocked(0x88)),
             static_cast<unsigned long long>(regLocked(0x89)), static_cast<unsigned long long>(addressWord_),
             static_cast<unsigned long long>(regLocked(0xFB)), static_cast<unsigned long long>(regLocked(kEras)),
             static_cast<unsigned long long>(regLocked(kErasMask)), static_cast<unsigned long long>(regLocked(kErpas)),
             static_cast<unsigned long long>(regLocked(0x86)), static_cast<unsigned long long>(regLocked(0xAE)),
             static_cast<unsigned long long>(regLocked(0xAF)), held_);
    std::string out = b;
    out += tc_.describe();
    for (const SbusRing& r : rings_)
        out += r.describe();
    return out;
}

// ---- chassis wiring ----------------------------------------------------------

namespace {

class PortDevice : public I2cDevice {
public:
    // The adapter shares ownership, so the port lives as long as the bus keeps the device.
    explicit PortDevice(std::shared_ptr<IccPort> p) : p_(std::move(p)) {}
    std::string kind() const override { return "icc-service-port"; }
    I2cResult write(const uint8_t* d, size_t n) override { return p_->write(d, n) ? I2cResult::Ok : I2cResult::Nak; }
    I2cResult read(const uint8_t* cmd, size_t ncmd, uint8_t* out, size_t n) override
    {
        // A read needs exactly one command byte, the register number.
        return ncmd == 1 && p_->read(cmd[0], out, n) ? I2cResult::Ok : I2cResult::Nak;
    }

private:
    std::shared_ptr<IccPort> p_;
};

class TwiDevice : public I2cDevice {
public:
    explicit TwiDevice(std::shared_ptr<IccPort> p) : p_(std::move(p)) {}
    std::string kind() const override { return "icc-twi"; }
    I2cResult write(const uint8_t* d, size_t n) override { return p_->twiWrite(d, n) ? I2cResult::Ok : I2cResult::Nak; }
    I2cResult read(const uint8_t*, size_t ncmd, uint8_t* out, size_t n) override
    {
        // A read with command bytes is refused: the register address is given by an earlier write
        // transfer.
        return ncmd == 0 && p_->twiRead(out, n) ? I2cResult::Ok : I2cResult::Nak;
    }

private:
    std::shared_ptr<IccPort> p_;
};

// Scan code 0x22 of a node's JTAG master: the SBus request registers of
// its CPU's rings; other chains go to the command it replaces.
class RequestScanCommand : public IoCommand {
public:
    RequestScanCommand(std::shared_ptr<IoCommand> next, Chassis& c) : next_(std::move(next)), c_(c) {}
    uint32_t dataLength(uint32_t cmd, uint32_t addr, uint32_t ctrlLen, bool write) override
    {
        return next_ ? next_->dataLength(cmd, addr, ctrlLen, write) : ctrlLen;
    }
    uint16_t read(BoardController& bc, uint32_t cmd, uint32_t addr, uint8_t* out, size_t n) override
    {
        // A node without a port, or an instruction that names no ring, goes to the wrapped
        // command, or ends in 0x0004 if there is none.
        IccPort* p = nullptr;
        const int ring = target(bc, cmd, p);
        if (ring < 0)
            return next_ ? next_->read(bc, cmd, addr, out, n) : 0x0004;
        const std::vector<uint8_t> reg = p->requestScan(ring, nullptr, false);
        // Bytes asked for beyond the register's length are filled with zeros.
        for (size_t i = 0; i < n; ++i)
            out[i] = i < reg.size() ? reg[i] : 0;
        return 0;
    }
    uint16_t write(BoardController& bc, uint32_t cmd, uint32_t addr, const uint8_t* in, size_t n) override
    {
        IccPort* p = nullptr;
        const int ring = target(bc, cmd, p);
        if (ring < 0)
            return next_ ? next_->write(bc, cmd, addr, in, n) : 0x0004;
        // The data is one header byte followed by the 16-byte request image. The contents shifted
        // out are dropped here; the answer is fetched by a read command.
        if (n < 17 || in[0] != 0x15)
            return 0x0004;   // no scan-in header: the master refuses the data
        p->requestScan(ring, in + 1, true);
        return 0;
    }

private:
    int target(BoardController& bc, uint32_t cmd, IccPort*& p)
    {
        p = port(c_, bc.channel());
        // The instruction is in bits 8-23 of the command, in the master's bit order: 0x0221 there
        // stands for 0x184, the ICC ring.
        return p ? ringOfInstruction(unswap((cmd >> 8) & 0xFFFFu)) : -1;
    }
    std::shared_ptr<IoCommand> next_;
    Chassis& c_;
};

// I/O command 0xC4: the JTAG master scans fw_len words of the firmware
// store from fw_ptr into the ring of the instruction (9 bits: a ring's
// master and its SerDes share one), as SBus writes to the receiver and
// data address of node-controller register 0x130010 (0x00ddrr01: 0x0014FD01
// the master's burst, the default; 0x000AFF01 the SerDes broadcast burst).
class StoreScanCommand : public IoCommand {
public:
    StoreScanCommand(std::shared_ptr<IoCommand> next, Chassis& c) : next_(std::move(next)), c_(c) {}
    uint32_t dataLength(uint32_t, uint32_t, uint32_t, bool) override { return 0; }
    uint16_t read(BoardController&, uint32_t, uint32_t, uint8_t*, size_t) override { return 0x0004; }
    uint16_t write(BoardController& bc, uint32_t cmd, uint32_t addr, const uint8_t* in, size_t n) override
    {
        if (next_)
            next_->write(bc, cmd, addr, in, n);
        IccPort* p = port(c_, bc.channel());
        const unsigned ir = unswap((cmd >> 8) & 0xFFFFu);
        const int ring = ringOfInstruction(ir);
        if (!p || ring < 0)
            return 0;
        // Zero selects the default target. Otherwise 0x000AFF01 gives receiver 0xFF and address
        // 0x0A; the low byte is not used here.
        const uint32_t sel = bc.plainRead(0x130010, 4);
        uint8_t rcv = 0xFD, da = 0x14;
        if (sel != 0) {
            rcv = static_cast<uint8_t>(sel >> 8);
            da = static_cast<uint8_t>(sel >> 16);
        }
        // The store pointer is the high half and the word count the low half. The loop stops at
        // the end of the 64K-word store. Pointer 0x7FF with length 2 reads the last word of page 0
        // and the first of page 1.
        const uint32_t ptr = addr >> 16, len = addr & 0xFFFFu;
        // The page register is shared with other users of the window, so its value is saved and
        // put back after the loop.
        const uint32_t page = c_.readReg(kBob + kStorePage, 1);
        std::vector<uint32_t> words;
        for (uint32_t w = ptr; w < ptr + len && w < 0x10000u; ++w) {
            c_.writeReg(kBob + kStorePage, 1, w >> 11);
            words.push_back(c_.readReg(kBob + kStoreWindow + 4 * (w & 0x7FFu), 4));
        }
        c_.writeReg(kBob + kStorePage, 1, page);
        // All words are gathered before the ring is entered, which keeps the chassis register
        // accesses outside withRing.
        p->withRing(ring, [&](SbusRing& r) {
            for (uint32_t v : words)
                r.write(rcv, da, v);
            return 0;
        });
        return 0;
    }

private:
    std::shared_ptr<IoCommand> next_;
    Chassis& c_;
};

bool parseNumber(const std::string& s, long long& v)
{
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "010" is 8. Empty text or
    // trailing characters make it fail.
    v = strtoll(s.c_str(), &end, 0);
    return !s.empty() && end && *end == '\0';
}

int ringByName(const std::string& s)
{
    // Same order as the ring constants and the names in the IccPort constructor.
    static const char* names[] = {"hbm0", "hbm1", "hbm2", "hbm3", "icc", "pcie", "pll"};
    for (int r = 0; r < kRings; ++r)
        if (s == names[r])
            return r;
    return -1;
}

// icc <node> show | busy <reads|-1> | sbusfail <k> | csrfail <k> | nak <k> | run <ring> |
//   corrupt|revision|build <ring> <rcv> <value> | nostart|stuck <ring> <rcv> | seed on|off | csr <addr> [<value>] |
//   reg <cmd> [<value>]
bool iccCommand(Chassis& c, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    // False means the command is not for this model. True means it was handled, with ok telling
    // whether it worked, so a usage error returns true with ok false.
    if (a.empty() || a[0] != "icc")
        return false;
    ok = false;
    long long node = -1, x = 0, y = 0, z = 0;
    if (a.size() < 3 || !parseNumber(a[1], node) || node < 0 || node >= kNodes) {
        out = "usage: icc <node 0-15> show|busy|sbusfail|csrfail|nak|run|corrupt|revision|build|nostart|stuck|clear|seed|csr|reg|rnierr|mbg|fatalpacket|ramfail|monitor|traffic\n";
        return true;
    }
    IccPort* p = port(c, static_cast<int>(node));
    if (!p) {
        out = "no interconnect controller model\n";
        return true;
    }
    const std::string& what = a[2];
    // Stays -1 when the fourth word is no ring name, which is normal for many actions; the
    // branches that need a ring test it. An argument that fails a branch's checks ends in the
    // final else.
    const int ring = a.size() > 3 ? ringByName(a[3]) : -1;
    if (what == "show" && a.size() == 3) {
        out = p->describe();
    } else if (what == "busy" && a.size() == 4 && parseNumber(a[3], x) && x >= -1 && x <= 1000000) {
        p->setStatusBusy(static_cast<int>(x));
        out = x < 0 ? "SBus status stays busy\n" : "SBus status busy for " + std::to_string(x) + " reads\n";
    } else if ((what == "sbusfail" || what == "csrfail" || what == "nak") && a.size() == 4 && parseNumber(a[3], x) &&
               x >= 0 && x <= 100000) {
        if (what == "sbusfail")
            p->injectSbusFail(static_cast<int>(x));
        else if (what == "csrfail")
            p->injectCsrFail(static_cast<int>(x));
        else
            p->injectNak(static_cast<int>(x));
        out = what + " " + std::to_string(x) + "\n";
    } else if (what == "run" && a.size() == 4 && ring >= 0) {
        p->withRing(ring, [](SbusRing& r) {
            r.markRunning();
            return 0;
        });
        out = a[3] + " ring running\n";
    } else if ((what == "corrupt" || what == "revision" || what == "build") && a.size() == 6 && ring >= 0 &&
               parseNumber(a[4], y) && y > 0 && y <= 0xFF && parseNumber(a[5], z) && z >= -1 && z <= 0xFFFF) {
        p->withRing(ring, [&](SbusRing& r) {
            // The conditional expression yields the field itself, so one assignment serves all
            // three actions.
            SpicoFaults& f = r.faults(static_cast<uint8_t>(y));
            (what == "corrupt" ? f.corruptWord : what == "revision" ? f.revision : f.build) = static_cast<int>(z);
            return 0;
        });
        out = what + " set\n";
    } else if ((what == "nostart" || what == "stuck") && (a.size() == 5 || (what == "stuck" && a.size() == 6)) &&
               ring >= 0 && parseNumber(a[4], y) && y > 0 && y <= 0xFF &&
               (a.size() == 5 || (parseNumber(a[5], z) && z >= 0 && z <= 0xFFFF))) {
        p->withRing(ring, [&](SbusRing& r) {
            SpicoFaults& f = r.faults(static_cast<uint8_t>(y));
            // Without a number, stuck holds the controller busy as a whole; with one, it marks
            // just that interrupt.
            if (what == "nostart")
                f.noStart = true;
            else if (a.size() == 6)
                f.stuckNumber = static_cast<int>(z);
            else
                f.stuckBusy = true;
            return 0;
        });
        out = what + " set\n";
    } else if (what == "clear" && a.size() == 4 && ring >= 0) {
        p->withRing(ring, [](SbusRing& r) {
            r.clearFaults();
            return 0;
        });
        out = a[3] + " faults cleared\n";
    } else if (what == "seed" && a.size() == 4 && (a[3] == "on" || a[3] == "off")) {
        // The router's MLD/PCS (0x01-0x14) and SerDes (0x15-0x28) receivers.
        const bool on = a[3] == "on";
        p->withRing(Icc, [on](SbusRing& r) {
            // Switching off passes the empty range 1 to 0.
            r.seed(on ? 0x01 : 1, on ? 0x28 : 0);
            return 0;
        });
        out = on ? "MLD and SerDes registers seeded\n" : "MLD and SerDes registers unseeded\n";
    } else if (what == "rnierr" && (a.size() == 4 || (a.size() == 5 && a[4] == "capture")) && parseNumber(a[3], x) &&
               x > 0 && x <= 0xFFFFFFFFll) {
        p->raiseRni(static_cast<uint32_t>(x), a.size() == 5);
        out = a.size() == 5 ? "RNI error bits raised with captures\n" : "RNI error bits raised\n";
    } else if (what == "mbg" && a.size() == 5 && parseNumber(a[3], x) && x >= 0 && x < kTcs && parseNumber(a[4], y) &&
               (y == 52 || y == 56)) {
        // TCs lie 0x100000 apart, so TC 2 is at 0x48200018. This register is also a capture
        // register of error group 4, and captureValue keeps these two bits clear there, so a
        // capture does not look like this fault.
        const uint64_t at = 0x48000018ull + static_cast<uint64_t>(x) * 0x100000;
        p->setCsr(at, p->csr(at) | (1ull << y));
        out = "MBG counter error set\n";
    } else if (what == "fatalpacket" && a.size() == 3) {
        p->setReg(0xFA, p->reg(0xFA) | 0x400u);
        out = "fatal packet received\n";
    } else if (what == "ramfail" && a.size() == 4 && a[3] == "clear") {
        p->withTc([](TcModel& t) {
            t.clearFaults();
            return 0;
        });
        out = "RAM faults cleared\n";
    } else if (what == "ramfail" && a.size() >= 8 && (a[3] == "tc" || a[3] == "td") &&
               a.size() == (a[3] == "tc" ? 9u : 8u)) {
        // tc <n> <unit> <ram id> <address> <bit> | td <n> <ram id> <address> <bit>
        const bool tc = a[3] == "tc";
        long long v[5] = {};
        const size_t k = tc ? 5 : 4;
        bool good = true;
        for (size_t i = 0; i < k; ++i)
            good = good && parseNumber(a[4 + i], v[i]) && v[i] >= 0;
        // RAM id, address and bit are the last three numbers in both forms, hence the count from
        // k. The td form has no unit and passes 0.
        long long unit = tc ? v[1] : 0, ram = v[k - 3], addr = v[k - 2], bit = v[k - 1];
        good = good && v[0] < (tc ? kTcs : kTds) && unit <= 6 && ram <= 0xFF && addr <= 0x3FF && bit <= 0x7F;
        if (!good) {
            out = "usage: icc <node> ramfail tc <tc 0-5> <unit 0-6> <ram id> <address> <bit> | "
                  "td <td 0-9> <ram id> <address> <bit> | clear\n";
            return true;
        }
        p->withTc([&](TcModel& t) {
            t.failRam(tc, static_cast<unsigned>(v[0]), static_cast<unsigned>(unit), static_cast<unsigned>(ram),
                      static_cast<unsigned>(addr), static_cast<unsigned>(bit));
            return 0;
        });
        out = "RAM fault set\n";
    } else if (what == "monitor" && a.size() == 6 && parseNumber(a[3], x) && x >= 0 && x < kTcs &&
               parseNumber(a[4], y) && y >= 0 && y < 6 && parseNumber(a[5], z)) {
        p->setCsr(0x48000C08ull + static_cast<uint64_t>(x) * 0x100000 + 8 * static_cast<uint64_t>(y),
                  static_cast<uint64_t>(z));
        out = "monitor register set\n";
    } else if (what == "traffic" && (a.size() == 5 || a.size() == 6) && parseNumber(a[3], x) && x >= 0 && x < kTcs &&
               parseNumber(a[4], y) && y >= 0 && (a.size() == 5 || (parseNumber(a[5], z) && z >= 0 && z < 256))) {
        const int queue = a.size() == 6 ? static_cast<int>(z) : -1;
        p->withTc([&](TcModel& t) {
            t.traffic(static_cast<unsigned>(x), static_cast<uint64_t>(y), queue);
            return 0;
        });
        out = "traffic counted\n";
    } else if ((what == "csr" || what == "reg") && (a.size() == 4 || a.size() == 5) && parseNumber(a[3], x) &&
               x >= 0 && (what == "csr" || x <= 0xFF) && (a.size() == 4 || parseNumber(a[4], y))) {
        char b[64];
        if (a.size() == 5) {
            if (what == "csr")
                p->setCsr(static_cast<uint64_t>(x), static_cast<uint64_t>(y));
            else
                p->setReg(static_cast<uint8_t>(x), static_cast<uint64_t>(y));
        }
        // Reads back after an optional write, so the output shows the stored value with and
        // without a new one.
        const uint64_t v = what == "csr" ? p->csr(static_cast<uint64_t>(x)) : p->reg(static_cast<uint8_t>(x));
        snprintf(b, sizeof b, "%s 0x%llx = 0x%016llx\n", what.c_str(), static_cast<unsigned long long>(x),
                 static_cast<unsigned long long>(v));
        out = b;
    } else {
        out = "unknown icc action: " + what + "\n";
        return true;
    }
    ok = true;
    return true;
}

// The name "icc" is the key under which port() looks up what install() returns, so the two must
// agree.
const ModelExtensionRegistrar registrar(ModelExtension{
    "icc", [](Chassis& c) -> std::shared_ptr<void> { return install(c); }, iccCommand,
    "  icc <node> show                the interconnect controller: reset, clock, history, mailbox, rings\n"
    "  icc <node> busy <reads|-1>     SBus status polls stay unfinished that many reads (-1: for ever)\n"
    "  icc <node> sbusfail|csrfail|nak <k>  the next k SBus commands fail / CSR writes fail / transfers NAK\n"
    "  icc <node> run <ring>          mark a ring's micro-controllers running (hbm0-3 icc pcie pll)\n"
    "  icc <node> corrupt <ring> <rcv> <word>   change that word of the next image download\n"
    "  icc <node> revision|build <ring> <rcv> <value>  report a wrong revision / build id\n"
    "  icc <node> nostart|stuck <ring> <rcv> [<interrupt>]  keep a micro-controller from starting / its\n"
    "                                 interrupts (or the one numbered) busy; clear <ring> drops the faults\n"
    "  icc <node> csr <addr> [<value>]  show or set a CSR; reg <cmd> [<value>] a service-port register\n"
    "  icc <node> seed on|off         MLD/PCS and SerDes receivers' unwritten registers read 0x5EED<rcv><addr>\n"
    "  icc <node> rnierr <bits> [capture]  raise RNI error status bits (as ERASSET), the TCs capturing\n"
    "  icc <node> mbg <tc> <52|56>    an MBG counter error in the TC's TC_RC_FATAL3\n"
    "  icc <node> fatalpacket         set the RNI's fatal-packet flag\n"
    "  icc <node> ramfail tc <tc> <unit> <ram id> <address> <bit> | td <td> <ram id> <address> <bit> | clear\n"
    "                                 make a RAM fail its self-test at that address and bit\n"
    "  icc <node> monitor <tc> <0-5> <value>  set a DMA monitor register of a TC\n"
    "  icc <node> traffic <rni> <packets> [<queue>]  make the RNI's (and a queue's) counters count\n"});

// The JTAG commands and the firmware store need the chassis' devices.
const ChassisExtensionRegistrar chassisRegistrar("icc", [](VChassis& vc) {
    devices::devicesOf(vc);
    Chassis& c = vc.model();
    // The chassis mutex is recursive, which lets fillFirmwareStore lock it again from here.
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    // The present command is fetched before it is replaced, so the wrapper can pass on scans that
    // are not its own.
    c.registerIoCommand(0xA2, std::make_shared<RequestScanCommand>(c.ioCommand(0xA2), c));
    c.registerIoCommand(0xC4, std::make_shared<StoreScanCommand>(c.ioCommand(0xC4), c));
    fillFirmwareStore(c);
});

} // namespace

std::shared_ptr<IccModel> install(Chassis& c)
{
    auto m = std::make_shared<IccModel>();
    for (int n = 0; n < kNodes; ++n) {
        auto p = std::make_shared<IccPort>();
        m->ports[static_cast<size_t>(n)] = p;
        // The RNI's pending bit is one of the sources of the CPU's error
        // line, the node controller's factor bit 8.
        IccPort* raw = p.get();
        raw->onRniPending([&c, raw, n] {
            // The level is read when the action runs and not when it is queued, so a delayed
            // update delivers the state of that moment.
            c.nowOrOnTimeline([&c, raw, n] { c.setFactorSource(n, 0x100u, "rni", raw->rniPending()); });
        });
        I2cBus& bus = c.controller(n).i2cBus(0);
        // Both bus addresses lead to the same port, so an SBus write through one is visible
        // through the other.
        bus.attachPinned(kPortAddr, std::make_shared<PortDevice>(p));
        bus.attachPinned(kTwiAddr, std::make_shared<TwiDevice>(p));
    }
    return m;
}

IccPort* port(Chassis& c, int node)
{
    // Null without the extension or for a node out of range. The model owns the port, so callers
    // must not delete it.
    auto m = static_cast<IccModel*>(c.extension("icc").get());
    if (!m || node < 0 || node >= kNodes)
        return nullptr;
    return m->ports[static_cast<size_t>(node)].get();
}

const std::vector<StoreEntry>& storeEntries()
{
    // The offsets are in bytes and 8 apart, since each entry takes two words of the directory.
    static const std::vector<StoreEntry> e = {
        {"HBM_SBUS", 0x20, 2493, 0x1044, 0x0019},    {"ICC_SBUS", 0x28, 2493, 0x1045, 0x0019},
        {"PCIE_SBUS", 0x30, 2493, 0x1046, 0x0019},   {"PLL_SBUS", 0x38, 2493, 0x1047, 0x0019},
        {"ICC_SERDES", 0x40, 8769, 0x2047, 0x001A},  {"PCIE_SERDES", 0x48, 8769, 0x2048, 0x001A},
    };
    return e;
}

void fillFirmwareStore(Chassis& c)
{
    std::lock_guard<std::recursive_mutex> lk(c.mutex());
    const uint32_t page = c.readReg(kBob + kStorePage, 1);
    auto put = [&](uint32_t word, uint32_t v) {
        // The page is set on every call because consecutive words may lie in different pages: word
        // 0xABD is word 0x2BD of page 1.
        c.writeReg(kBob + kStorePage, 1, word >> 11);
        c.writeReg(kBob + kStoreWindow + 4 * (word & 0x7FFu), 4, v);
    };
    uint32_t at = kStoreFirstImage;
    for (const StoreEntry& e : storeEntries()) {
        const std::vector<uint32_t> img = makeImage(e.words, e.build, e.revision);
        // Each entry is written twice, 0x30 bytes apart; with offsets 0x20 to 0x48 the second set
        // follows directly on the first.
        for (unsigned half : {0u, 0x30u}) {
            // Start and length are packed as StoreScanCommand takes them in its address argument:
            // the first entry is 0x010009BD, 2493 words from word 0x100.
            put((e.offset + half) / 4, (at << 16) | e.words);
            put((e.offset + half) / 4 + 1, (static_cast<uint32_t>(e.build) << 16) | e.revision);
        }
        for (size_t i = 0; i < img.size(); ++i)
            put(at + static_cast<uint32_t>(i), img[i]);
        // The next image starts right behind this one. The start must stay below 0x10000 to fit
        // the high half of its directory word.
        at += static_cast<uint32_t>(img.size());
    }
    c.writeReg(kBob + kStorePage, 1, page);
}

} // namespace sp::sim::icc
