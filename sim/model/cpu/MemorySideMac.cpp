/*
 * Models what the power-on sequence programs into one MAC: service-port words and JTAG registers
 * that mostly read back as written, plus a PLL that takes reads or time to lock. The PLL words are
 * reached through a window, so a group select has to precede the access to a word. Starting the
 * PLL resets the lock progress, and the lock itself is worked out when a PLL word is read. The
 * faults struct lets a test hold back the lock or flip OPSR bits on read-back without changing the
 * stored values. The console commands at the end set those faults, print the state, and pass stack
 * commands on to the HBM stack model.
 */
#include "model/cpu/MemorySideMac.h"

#include "platform/Clock.h"

#include <cstdio>

namespace sp::sim::cpu {

namespace clk = sp::platform::clock;

// These instructions are stored per channel select value, and LOAD and SENSE use the same code for
// them, unlike the OPSR registers with their separate LOAD and SENSE codes.
bool MacBringUp::perChannel(uint8_t instruction)
{
    switch (instruction) {
    case 0xD7: case 0xC3: case 0xC4: case 0xF0: case 0xF1: case 0xDD: case 0xC9: case 0xD6: case 0xCE:
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE4: case 0xE5: case 0xE6: case 0xE7: case 0xE8: case 0xE9:
        return true;
    default:
        return false;
    }
}

// Locks once either the read count or the elapsed time is reached. It runs only from PLL window
// reads, so pllLocked and describe show the state as of the last such read. The no-lock fault
// prevents a new lock but does not undo one already reached.
void MacBringUp::refreshLock()
{
    if (!started_ || locked_ || faults.pllNoLock)
        return;
    if (readsSinceStart_ >= lockReadsNeeded || clk::nowMs() - startedMs_ >= lockMs)
        locked_ = true;
}

bool MacBringUp::portWrite(uint8_t command, uint64_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    if (command == 0xB0 || command == 0xB1) {
        errCtrl_[command - 0xB0] = v;
    } else if (command == 0xB2) {
        // The field can hold 0 to 7 although only groups 0 to 4 have words; the select is kept as
        // written and the window accesses deal with the rest.
        group_ = (v >> 12) & 7;
    } else if (command >= 0xB3 && command <= 0xB7) {
        const unsigned n = 5 * group_ + (command - 0xB3);
        // Groups 5 to 7 would index past the 25 words, so the write is claimed but dropped;
        // portRead answers 0 for them.
        if (group_ > 4 || n >= 25)
            return true;
        // Writing word 0 with bit 4 set starts the PLL afresh, even if it was locked. Writing zero
        // stops it, and other values leave its run state alone.
        if (n == 0 && (v & 0x10u)) {
            started_ = true;
            locked_ = false;
            readsSinceStart_ = 0;
            startedMs_ = clk::nowMs();
            ++starts_;
        } else if (n == 0 && v == 0) {
            started_ = locked_ = false;
        }
        // The start bit in word 0 and the lock bit in word 17 are not stored; portRead adds the
        // latter from the lock state. Word 17 is reached with group 3 and command 0xB5, as 5 * 3 +
        // 2.
        pll_[n] = v & ~((n == 0 ? 0x10u : 0) | (n == 17 ? 0x20u : 0));
    } else if (command >= 0xB8 && command <= 0xBE) {
        control_[command - 0xB8] = v;
    } else if (command == 0xBF) {
        clocks_ = v & 0xC000u;
    } else {
        return false;
    }
    return true;
}

bool MacBringUp::portRead(uint8_t command, uint64_t& value)
{
    if (command == 0xB0 || command == 0xB1) {
        value = errCtrl_[command - 0xB0];
    } else if (command == 0xB2) {
        value = group_ << 12;
    } else if (command >= 0xB3 && command <= 0xB7) {
        const unsigned n = 5 * group_ + (command - 0xB3);
        if (n >= 25) {
            value = 0;
            return true;
        }
        // The read is counted before the lock is evaluated, so with lockReadsNeeded at 2 the
        // second read of word 1 after a start already shows bit 9.
        if (n == 1 && started_) {
            ++readsSinceStart_;
            ++lockReadsDone_;
        }
        refreshLock();
        uint32_t v = pll_[n];
        // Lock bits are merged into the answer only, leaving pll_ as programmed.
        if (locked_ && n == 1)
            v |= 0x200u;
        if (locked_ && n == 17)
            v |= 0x20u;
        value = v;
    } else if (command >= 0xB8 && command <= 0xBE) {
        value = control_[command - 0xB8];
    } else if (command == 0xBF) {
        value = clocks_;
    } else {
        return false;
    }
    return true;
}

bool MacBringUp::load(uint8_t channel, uint8_t instruction, uint32_t value)
{
    if (perChannel(instruction)) {
        // The key holds four bits of channel select above the instruction: channel 4 with 0xD6
        // becomes 0x4D6. channelReg must build the same key.
        channel_[static_cast<uint16_t>((channel & 0xF) << 8 | instruction)] = value;
        return true;
    }
    // OPSR 3 to 25, so the index stays inside opsr_. 0xA0 to 0xA2 are left unclaimed.
    if (instruction >= 0xA3 && instruction <= 0xB9) {
        opsr_[instruction - 0xA0] = value;
        return true;
    }
    return false;
}

bool MacBringUp::sense(uint8_t channel, uint8_t instruction, uint32_t& value)
{
    if (perChannel(instruction)) {
        value = channelReg(channel, instruction);
        return true;
    }
    if (instruction >= 0x23 && instruction <= 0x39) {
        // The flip applies to the answer only. After LOAD 0xA5 with 0x0F and a flip of 0x01, SENSE
        // 0x25 gives 0x0E while opsr(5) still gives 0x0F.
        value = opsr_[instruction - 0x20] ^ faults.opsrFlip;
        return true;
    }
    return false;
}

uint32_t MacBringUp::channelReg(uint8_t channel, uint8_t instruction) const
{
    auto it = channel_.find(static_cast<uint16_t>((channel & 0xF) << 8 | instruction));
    // A register that was not loaded on this channel reads 0, and looking it up adds no entry to
    // the map.
    return it == channel_.end() ? 0 : it->second;
}

std::string MacBringUp::describe() const
{
    char line[200];
    // locked_ is tested first because a locked PLL is also started.
    snprintf(line, sizeof line, "  PLL %s (starts %u), clocks GT %s FR %s, error control %04x/%04x%s\n",
             locked_ ? "locked" : started_ ? "started" : "stopped", starts_, (clocks_ & 0x8000) ? "on" : "off",
             (clocks_ & 0x4000) ? "on" : "off", errCtrl_[0], errCtrl_[1], faults.pllNoLock ? "  [no lock]" : "");
    return line;
}

} // namespace sp::sim::cpu

#include "model/cpu/MemorySide.h"

namespace sp::sim::cpu {

namespace {

// cpu <node> mac <m> stack | spare <ch> <pc> <sid> <bank|all> <left> |
// hppr fail <count>
bool stackCommand(MemorySide& mem, int mac, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    unsigned long long v[5] = {};
    // Parses n words from a[from] into v and takes "all" as 0xFF in any position. The range checks
    // then reject that value for channel, pseudo channel and SID but accept it as a bank. Callers
    // must check a.size() first, since the indexing is unchecked.
    auto numbers = [&](size_t from, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (a[from + i] == "all")
                v[i] = 0xFF;
            else if (!parseNumber(a[from + i], v[i]))
                return false;
        return true;
    };
    const std::string name = "MAC#" + std::to_string(mac);
    if (a[4] == "stack" && a.size() == 5) {
        out = mem.withPhy(mac, [](Phy& p) { return p.stack.describe(); });
        ok = true;
    } else if (a[4] == "spare" && a.size() == 10 && numbers(5, 5) && v[0] < 8 && v[1] < 2 && v[2] < 2 &&
               (v[3] < 16 || v[3] == 0xFF) && v[4] <= 255) {
        mem.withPhy(mac, [&](Phy& p) {
            p.stack.setSpare(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                             static_cast<int>(v[3]), static_cast<uint8_t>(v[4]));
            return 0;
        });
        out = name + " HBM-CH#" + std::to_string(v[0]) + " spare rows set\n";
        ok = true;
    } else if (a[4] == "hppr" && a.size() == 7 && a[5] == "fail" && numbers(6, 1) && v[0] <= 1000) {
        // Replaces the count instead of adding to it. The count belongs to the whole stack, so
        // hard repairs on any of its channels use it up.
        mem.withPhy(mac, [&](Phy& p) { return p.stack.failHard = static_cast<unsigned>(v[0]); });
        out = name + " next " + std::to_string(v[0]) + " hard repairs fail\n";
        ok = true;
    } else {
        out = "usage: cpu <node> mac <m> stack | spare <ch> <pc> <sid> <bank|all> <left> | hppr fail <count>\n";
    }
    return true;
}

} // namespace

// Returns false for a command it does not claim, and true once it has answered, even with the
// usage text; ok is set only on success. The verbs spare and hppr go to stackCommand at any
// length, stack only without further words.
bool macBringUpCommand(MemorySide& mem, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    unsigned long long m = 0;
    if (a.size() < 5 || !parseNumber(a[3], m) || m > 3)
        return false;
    const int mac = static_cast<int>(m);
    if ((a[4] == "stack" && a.size() == 5) || a[4] == "spare" || a[4] == "hppr")
        return stackCommand(mem, mac, a, out, ok);
    if (a[4] != "pll" && a[4] != "state" && a[4] != "opsr")
        return false;
    if (a[4] == "state" && a.size() == 5) {
        out = mem.withBringUp(mac, [](MacBringUp& b) { return b.describe(); });
        ok = true;
    } else if (a[4] == "pll" && a.size() == 6 && (a[5] == "lock" || a[5] == "nolock")) {
        const bool never = a[5] == "nolock";
        mem.withBringUp(mac, [never](MacBringUp& b) { return b.faults.pllNoLock = never; });
        out = "MAC#" + std::to_string(m) + (never ? " PLL never locks\n" : " PLL locks\n");
        // x is declared in the condition so that parseNumber can fill it and the branch can use
        // it. The limit keeps the later cast to 32 bits from losing bits.
        ok = true;
    } else if (unsigned long long x = 0; a[4] == "opsr" && a.size() == 7 && a[5] == "flip" && parseNumber(a[6], x) &&
                                         x <= 0xFFFFFFFFull) {
        mem.withBringUp(mac, [x](MacBringUp& b) { return b.faults.opsrFlip = static_cast<uint32_t>(x); });
        out = "MAC#" + std::to_string(m) + " OPSR read-back flips set\n";
        ok = true;
    } else {
        out = "usage: cpu <node> mac <m> pll lock|nolock | opsr flip <bits> | state\n";
    }
    return true;
}

} // namespace sp::sim::cpu
