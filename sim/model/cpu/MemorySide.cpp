/*
 * Simulates the SBus masters, HBM PHYs and PHY firmware behind a CPU's memory controllers. A
 * command loaded on the master's channel goes through start to the Phy or to another ring
 * receiver; a firmware interrupt arriving over the ring runs PhyFirmware::interrupt and then, for
 * a start, the matching work on the stack. Effects happen at once, and only the reported
 * completion is delayed, by counting status polls and clock time. MemorySide's public methods take
 * its one mutex, while the classes below it do no locking of their own here.
 */
#include "model/cpu/MemorySide.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>

namespace sp::sim::cpu {

namespace clk = sp::platform::clock;

namespace {
constexpr uint32_t kExecute = 0x40000000u;
constexpr uint32_t kComplete = 1u << 29;
constexpr uint32_t kRunning = 2u << 29;
constexpr uint8_t WDR_OUT_FIRST = 20;   // ten read-data registers, 320 bits

// Overwrites n bits from bit `at`, lowest first, clearing as well as setting, and grows the vector
// with zeros as needed. At 30 with n = 4 it fills bits 30-31 of word 0 and bits 0-1 of word 1. n
// may not exceed 32, the width of v.
void putBits(std::vector<uint32_t>& words, unsigned at, unsigned n, uint32_t v)
{
    for (unsigned i = 0; i < n; ++i) {
        const unsigned b = at + i;
        if (words.size() <= b / 32)
            words.resize(b / 32 + 1, 0);
        if (v >> i & 1u)
            words[b / 32] |= 1u << (b % 32);
        else
            words[b / 32] &= ~(1u << (b % 32));
    }
}

} // namespace

// The order of the lookups decides what is seen: the stack's live repair information first, then
// words stored by setWdr, then built-in defaults. A write to the identification register therefore
// hides the identity from later reads.
std::vector<uint32_t> Phy::wdr(int w, int channel, uint8_t instruction) const
{
    if ((w & 1) == 1 && instruction == 0xF1 && channel < 8)
        return stack.pprInfo(channel);
    auto it = wdrs_.find(key(w, channel, instruction));
    if (it != wdrs_.end())
        return it->second;
    if (((w & 1) == 0 && instruction == 0x12) || ((w & 1) == 1 && instruction == 0x13))
        return {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFu};   // lane registers: no lane repaired
    if ((w & 1) == 1 && instruction == 0x0E) {   // the stack's identification
        std::vector<uint32_t> id(3, 0);
        putBits(id, 0, 7, identity.part);
        // The 34-bit serial is split because putBits takes at most 32 bits: 0x300000001 puts 1 at
        // bit 18 and 3 at bit 50.
        putBits(id, 18, 32, static_cast<uint32_t>(identity.serial));
        putBits(id, 50, 2, static_cast<uint32_t>(identity.serial >> 32));
        putBits(id, 52, 16, identity.dateCode);
        putBits(id, 72, 4, identity.vendor);
        putBits(id, 76, 4, identity.density);
        return id;
    }
    return {};
}

void Phy::setWdr(int w, int channel, uint8_t instruction, std::vector<uint32_t> words)
{
    wdrs_[key(w, channel, instruction)] = std::move(words);
}

// Register 15 must hold the length and flag before the start code is written, since they are
// sampled here.
void Phy::step(uint32_t code)
{
    const uint32_t length = regs_[15] & 0x1FF;
    const bool flag = (regs_[15] >> 9) & 1u;
    if (code == 1) {
        const uint32_t word = regs_[2];
        wrapper_ = static_cast<int>((word >> 12) & 1);
        channel_ = static_cast<int>((word >> 8) & 15);
        // For word 0x110E this stores instruction 0x0E for wrapper 1, channel 1. Loading a WIR
        // also ends a continued write, so the next segment starts at bit 0.
        wir_[wrapper_][channel_] = static_cast<uint8_t>(word);
        writeContinues_ = false;
    } else if (code == 2) {
        const uint8_t instruction = wir_[wrapper_][channel_];
        // Starts from the register's present content, so a segment changes only its own bits.
        // After a 64-bit segment with the flag set, the next one begins at bit 64.
        std::vector<uint32_t> words = wdr(wrapper_, channel_, instruction);
        const unsigned at = writeContinues_ ? writeAt_ : 0;
        for (unsigned i = 0; i < length; i += 32)
            putBits(words, at + i, std::min(32u, length - i), regs_[static_cast<uint8_t>(4 + i / 32)]);
        // Has to come before setWdr, which moves the words away. The stack is told after each
        // segment, not just the last.
        if (wrapper_ == 1)
            stack.wrapperWrite(channel_, instruction, words, identity.vendor);
        setWdr(wrapper_, channel_, instruction, std::move(words));
        writeAt_ = at + length;
        writeContinues_ = flag;
    } else if (code == 4) {
        // Here the flag of the current step decides, whereas a write looks at the flag of the step
        // before. Reading 320 bits and then 8 with the flag gives the window 320 to 328.
        readAt_ = flag ? readEnd_ : 0;
        readEnd_ = readAt_ + length;
    }
}

void Phy::write(uint8_t da, uint32_t v)
{
    if (da == 0) {
        // A reset is the falling edge of a wrapper's bit, so the old value is needed before it is
        // overwritten. Only the WIRs are cleared; stored WDR contents stay.
        const uint32_t old = regs_[0];
        for (int w = 0; w < 2; ++w)
            if ((old & (4u << w)) && !(v & (4u << w))) {
                for (uint8_t& i : wir_[w])
                    i = 0;
                ++resets_[w];
                if (w == 1)
                    stack.wrapperReset();
            }
    }
    regs_[da] = v;
    if (da == 16) {
        // The step finishes within this write, so the acknowledge can rise at once. With stepBusy
        // the step is still carried out and only its acknowledge is withheld.
        if (v != 0) {
            step(v);
            ack_ = !faults.stepBusy;
        } else if (!faults.ackStuck) {
            ack_ = false;
        }
    }
}

uint32_t Phy::read(uint8_t da)
{
    if (da == 18)
        return ack_ ? 1u : 0u;
    if (da >= WDR_OUT_FIRST && da < WDR_OUT_FIRST + 10) {
        // The lowest bit set in register 17 picks the channel; the wrapper is that of the last WIR
        // load.
        int channel = 0;
        while (channel < 16 && !(regs_[17] & (1u << channel)))
            ++channel;
        if (channel == 16)
            return 0;
        const uint8_t instruction = wir_[wrapper_][channel];
        // Each data register shows 32 bits of the read window. For a length of 82, registers 20
        // and 21 are full, 22 gives 18 bits and 23 reads 0.
        const unsigned at = readAt_ + 32u * (da - 20u);
        if (at >= readEnd_)
            return 0;
        return wordBits(wdr(wrapper_, channel, instruction), at, std::min(32u, readEnd_ - at));
    }
    auto it = regs_.find(da);
    return it == regs_.end() ? 0 : it->second;
}

// Polling is what ends an operation: with busyReads at 2, the third poll completes it even if
// busyMs has not passed. The final status is then kept until the next start.
uint16_t PhyFirmware::status()
{
    if (!running_)
        return status_;
    if (faults.opNever)
        return 0x2;
    if (++reads_ <= busyReads && clk::nowMs() - startedMs_ < busyMs)
        return 0x2;
    running_ = false;
    if (faults.opError) {
        status_ = 0x5;
        // Operation 0x15 gives 0xE153 in result word 3.
        for (unsigned i = 1; i < 18; ++i)
            results_[i] = static_cast<uint16_t>(0xE000 | (lastStart_ & 0xFF) << 4 | i);
    } else {
        status_ = 0x1;
    }
    const uint32_t op = lastStart_ & 0xFF;
    if (op == 0x13 || op == 0x14)
        results_[18] = bistResult;
    return status_;
}

bool PhyFirmware::interrupt(uint32_t word, uint32_t& answer)
{
    const uint32_t code = word & 0xFFFF;
    const uint32_t data = word >> 16;
    switch (code) {
    case 0x30:
    case 0x31:
        // Code 0x30 carries no channel mask, so all eight channels are filled in: 0x0029 becomes
        // 0xFF29. A start during a running operation replaces it.
        lastStart_ = code == 0x30 ? data | 0xFF00 : data;
        ++started_;
        running_ = true;
        reads_ = 0;
        startedMs_ = clk::nowMs();
        for (uint16_t& r : results_)
            r = 0;
        answer = 1;
        return true;
    case 0x32:
        // Only word 0 advances the operation. The other words read 0 from the start until a status
        // poll has completed it.
        answer = data == 0 ? status() : (data < 19 ? results_[data] : 0);
        return true;
    case 0x33:
        answer = param(data);
        return true;
    case 0x34:
        // An index of 128 or more is stored too, so that a following 0x35 also answers 0 and
        // writes nothing.
        selected_ = data;
        answer = data < 128 ? 1 : 0;
        return true;
    case 0x35:
        answer = selected_ < 128 ? 1 : 0;
        setParam(selected_, static_cast<uint16_t>(data));
        return true;
    default:
        return false;
    }
}

// Uses the lowest channel in the mask and leaves the registers alone if there is none. The 82 bits
// are split into five pieces of 16 and a last one of 2.
void Mac::deviceId(uint32_t channels)
{
    int ch = 0;
    while (ch < 8 && !(channels & (1u << ch)))
        ++ch;
    if (ch == 8)
        return;
    const std::vector<uint32_t> id = phy.wdr(1, ch, 0x0E);
    for (unsigned i = 0; i < 6; ++i)
        ring.write(0xFD, static_cast<uint8_t>(0x46 + i), wordBits(id, 16 * i, i == 5 ? 2 : 16));
}

// Runs as soon as the start interrupt is accepted, before the firmware reports the operation done
// and whatever FirmwareFaults says. Arguments come from the firmware parameters or from PHY
// registers 0x48 and 0x49, which must be written beforehand.
void Mac::stackOperation(uint32_t word)
{
    const uint32_t op = (word >> 16) & 0xFF;
    const uint8_t channels = (word & 0xFFFF) == 0x30 ? 0xFF : static_cast<uint8_t>(word >> 24);
    if (op == 0x15) {
        uint16_t params[128];
        for (unsigned k = 0; k < 128; ++k)
            params[k] = firmware.param(k);
        phy.stack.modeRegistersFromFirmware(channels, params);
    } else if (op == 0x24) {
        phy.stack.testModeFromFirmware(channels, phy.read(0x48), phy.read(0x49));
    } else if (op == 0x29) {
        phy.stack.repairFromFirmware(phy.read(0x49));
    } else if (op == 0x2A) {
        phy.write(0x4A, phy.stack.fuseScanVector(phy.read(0x49)));
    }
}

MemorySide::MemorySide()
{
    for (int m = 0; m < kMacs; ++m)
        macs_[static_cast<size_t>(m)].phy.identity.serial = 0x300000001ull + static_cast<unsigned>(m);
}

// Carries the command out immediately; status only delays the report. Command 0x4022FD46 reads
// register 0x46 of receiver 0xFD.
void MemorySide::start(Mac& m)
{
    const uint8_t da = static_cast<uint8_t>(m.command);
    const uint8_t rcv = static_cast<uint8_t>(m.command >> 8);
    const uint8_t code = static_cast<uint8_t>(m.command >> 16);
    m.running = true;
    m.statusReads = 0;
    m.startedMs = clk::nowMs();
    ++m.commands;
    if (code == 0x21) {
        if (rcv == 1)
            m.phy.write(da, m.writeData);
        else
            m.ring.write(rcv, da, m.writeData);
        m.result = 1;
    } else if (code == 0x22) {
        m.readData = rcv == 1 ? m.phy.read(da) : m.ring.read(rcv, da);
        m.result = 4;
    } else {
        m.result = 7;   // not a command the master knows
    }
}

// A completed read reports 0x24000000: 1 in bits 30-29 and result 4. While sbusBusy is set the
// polls are not counted, so the command can still finish once it is lifted.
uint32_t MemorySide::status(Mac& m)
{
    if (!m.running)
        return kComplete | (m.result << 24);
    if (m.faults.sbusBusy)
        return kRunning;
    ++m.statusReads;
    if (m.statusReads <= busyReads && clk::nowMs() - m.startedMs < busyMs)
        return kRunning;
    m.running = false;
    const uint32_t result = m.faults.sbusResult >= 0 ? static_cast<uint32_t>(m.faults.sbusResult) & 7 : m.result;
    return kComplete | (result << 24);
}

bool MemorySide::load(int mac, uint8_t instruction, uint32_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Mac& m = macs_[static_cast<size_t>(mac)];
    if (instruction == 0x9F) {
        m.channel = static_cast<uint8_t>(value >> 28);
        return false;   // also kept as a plain register
    }
    // No return here: the stack only sees the value, which is then offered to the handlers below
    // as well.
    if (instruction == 0xD6)
        m.phy.stack.command(m.channel, value, m.bringUp.channelReg(static_cast<uint8_t>(m.channel + 1), 0xCE));
    if (m.errors.load(m.channel, instruction, value) || m.bringUp.load(m.channel, instruction, value))
        return true;
    if (m.channel != sbusChannel(mac))
        return false;
    switch (instruction) {
    case 0xC0:
        m.writeData = value;
        return true;
    case 0xC1: {
        // Loading the same word twice with bit 30 set starts one command; a load with the bit
        // clear is needed in between. m.command is stored first because start decodes it.
        const bool edge = (value & kExecute) && !(m.command & kExecute);
        m.command = value;
        if (edge)
            start(m);
        return true;
    }
    default:
        return false;
    }
}

bool MemorySide::sense(int mac, uint8_t instruction, uint32_t& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Mac& m = macs_[static_cast<size_t>(mac)];
    // On the master's channel, 0x41 and 0x42 are answered here before the error and bring-up
    // registers are asked.
    if (m.channel != sbusChannel(mac) || (instruction != 0x41 && instruction != 0x42))
        return m.errors.sense(m.channel, instruction, value) || m.bringUp.sense(m.channel, instruction, value);
    switch (instruction) {
    case 0x41:
        value = status(m);
        return true;
    case 0x42:
        value = m.readData;
        return true;
    default:
        return false;
    }
}

bool MemorySide::portWrite(int mac, uint8_t command, uint64_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The index wraps, so 5 means MAC 1. Bring-up sees the access only if the error registers did
    // not take it.
    Mac& m = macs_[static_cast<size_t>(mac & 3)];
    return m.errors.portWrite(command, value) || m.bringUp.portWrite(command, value);
}

bool MemorySide::portRead(int mac, uint8_t command, uint64_t& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Mac& m = macs_[static_cast<size_t>(mac & 3)];
    return m.errors.portRead(command, value) || m.bringUp.portRead(command, value);
}

MacFaults MemorySide::faults(int mac)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return macs_[static_cast<size_t>(mac & 3)].faults;
}

void MemorySide::setFaults(int mac, const MacFaults& f)
{
    std::lock_guard<std::mutex> lock(mutex_);
    macs_[static_cast<size_t>(mac & 3)].faults = f;
}

uint8_t MemorySide::channel(int mac)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return macs_[static_cast<size_t>(mac & 3)].channel;
}

unsigned MemorySide::commands(int mac)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return macs_[static_cast<size_t>(mac & 3)].commands;
}

uint32_t MemorySide::ringReg(int mac, uint8_t rcv, uint8_t da)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Mac& m = macs_[static_cast<size_t>(mac & 3)];
    return rcv == 1 ? m.phy.read(da) : m.ring.reg(rcv, da);
}

void MemorySide::setRingReg(int mac, uint8_t rcv, uint8_t da, uint32_t v)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Mac& m = macs_[static_cast<size_t>(mac & 3)];
    // Goes through the same Phy::write as an SBus command, so writing register 16 runs a wrapper
    // step, but the command count does not change.
    if (rcv == 1)
        m.phy.write(da, v);
    else
        m.ring.write(rcv, da, v);
}

void MemorySide::setSpicoStuck(int mac, bool stuck)
{
    std::lock_guard<std::mutex> lock(mutex_);
    macs_[static_cast<size_t>(mac & 3)].ring.faults(0xFD).stuckBusy = stuck;
}

std::string MemorySide::describe()
{
    // Held throughout, so the members are read directly: calling channel() or commands() here
    // would lock the same non-recursive mutex again.
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    char line[160];
    for (int i = 0; i < kMacs; ++i) {
        const Mac& m = macs_[static_cast<size_t>(i)];
        snprintf(line, sizeof line, "MAC#%d channel %u  sbus commands %u%s%s\n", i, m.channel, m.commands,
                 m.faults.sbusBusy ? "  [busy]" : "", m.faults.sbusResult >= 0 ? "  [result fault]" : "");
        out += line;
        out += m.bringUp.describe();
        out += m.phy.stack.describe();
        out += m.errors.describe();
    }
    return out;
}

} // namespace sp::sim::cpu
