/*
 * Keeps the error state of one MAC and answers both ways of reaching it: JTAG LOAD and SENSE
 * instructions, and the service-port history window. inject turns a described HBM error into the
 * register contents that sense later returns, so a reader sees status, capture condition, capture
 * registers and failing-bit maps that agree with each other. The history window has an order: LOAD
 * 0xBC opens it, a port write picks the array, port reads step through the words, and LOAD 0xBD
 * closes it. The handlers return false for a command they do not claim. macErrorCommand drives the
 * same state from the text console, checking the arguments before inject uses them.
 */
#include "model/cpu/MemorySideErrors.h"
#include "model/cpu/CpuModel.h"

#include <cstdio>

namespace sp::sim::cpu {

namespace {
constexpr uint8_t kHistoryWindow = 0xA7;
// Words per history array; reads past the end wrap, so the 1025th read in a row answers word 0
// again.
constexpr unsigned kHistoryWords = 1024;
constexpr uint32_t kConditionRow = 1u << 19;   // capture-condition bit of a row error
constexpr uint32_t kCaptureValid = 1u << 31;   // register 0x40: the capture holds an error
} // namespace

bool MacErrors::injectable(int bit)
{
    switch (bit) {
    case 7: case 13: case 15: case 18: case 19: case 21: case 23:
        return true;
    default:
        return false;
    }
}

bool MacErrors::load(uint8_t, uint8_t instruction, uint32_t value)
{
    switch (instruction) {
    case 0x90:
        // Status bits are sticky: 0x90 can only add bits, and 0x91 removes just the bits that are
        // 1 in its value.
        status |= value;
        return true;
    case 0x91:
        status &= ~value;
        // The handling flags go only with the last status bit. With status 0x00080080, resetting
        // 0x80 keeps the flags and then resetting 0x00080000 drops them.
        if (status == 0)
            flags = 0;
        return true;
    case 0x92:
        mask = value;
        return true;
    case 0xA0:
        flags = value;
        return true;
    // Stored under the matching SENSE code by dropping bit 7: 0x94 is kept as 0x14, 0x9C as 0x1C
    // and 0x9D as 0x1D.
    case 0x94: case 0x9C: case 0x9D:
        plain_[static_cast<uint8_t>(instruction & 0x7F)] = value;
        return true;
    // A new run restarts at word 0 but keeps the bank and array chosen before. The run count is
    // visible through SENSE 0x21 and 0x22.
    case 0xBC:
        history_ = true;
        ++historyRuns_;
        at_ = 0;
        return true;
    case 0xBD:
        history_ = false;
        return true;
    case 0xBF:
        // Only two bits select the bank, and the word position restarts so that the next read
        // begins the new bank's array.
        bank_ = value & 3;
        at_ = 0;
        return true;
    default:
        return false;
    }
}

bool MacErrors::sense(uint8_t channel, uint8_t instruction, uint32_t& value)
{
    switch (instruction) {
    case 0x10:
        value = status;
        return true;
    case 0x12:
        value = mask;
        return true;
    case 0x20:
        value = flags;
        return true;
    case 0x14: case 0x1C: case 0x1D: {
        auto it = plain_.find(instruction);
        value = it == plain_.end() ? 0 : it->second;
        return true;
    }
    case 0x18: case 0x19: case 0x1A: case 0x1B:
        value = condition_[instruction - 0x18];
        return true;
    // Bit 31 is set whatever the bank, so bank 2 reads 0x80000002.
    case 0x3F:
        value = 0x80000000u | bank_;
        return true;
    case 0x21:
    case 0x22:
        value = (instruction == 0x21 ? 0x21000000u : 0x22000000u) | historyRuns_;
        return true;
    default:
        break;
    }
    // Checked after the exact codes. A register in these ranges is claimed even if nothing was put
    // there, and then reads 0.
    if ((instruction >= 0x40 && instruction <= 0x5B) || (instruction >= 0x60 && instruction <= 0x6B) ||
        (instruction >= 0x78 && instruction <= 0x7D)) {
        value = captureReg(channel, instruction);
        return true;
    }
    return false;
}

bool MacErrors::portWrite(uint8_t command, uint64_t value)
{
    // The window answers only between LOAD 0xBC and 0xBD; outside it the command is reported as
    // unclaimed.
    if (command != kHistoryWindow || !history_)
        return false;
    array_ = static_cast<unsigned>(value);
    at_ = 0;
    return true;
}

bool MacErrors::portRead(uint8_t command, uint64_t& value)
{
    if (command != kHistoryWindow || !history_)
        return false;
    // An array number outside 0x3C to 0x3E reads as zeros, yet the position still advances.
    value = array_ >= 0x3C && array_ <= 0x3E ? historyWord(bank_, array_, at_ % kHistoryWords) : 0;
    ++at_;
    return true;
}

// Each word encodes its own origin, so a reader can check the order: bank 2, array 0x3D, word 5
// gives 0x3D020005.
uint32_t MacErrors::historyWord(unsigned bank, unsigned array, unsigned n)
{
    return (array << 24) | (bank << 16) | (n & 0xFFFF);
}

uint32_t MacErrors::captureReg(uint8_t channel, uint8_t instruction) const
{
    auto it = capture_.find(key(channel, instruction));
    return it == capture_.end() ? 0 : it->second;
}

void MacErrors::setCaptureReg(uint8_t channel, uint8_t instruction, uint32_t v)
{
    capture_[key(channel, instruction)] = v;
}

// Records the error without checking classBit, which must be a valid shift count; the console
// command tests it with injectable first. Status, condition and map bits add to what is there,
// while the address and layout registers are overwritten.
void MacErrors::inject(const CorrectableError& e)
{
    const int c = captureOf(e.channel);
    // captureOf gives 0 or 2, so the views are 0 and 1 or 4 and 5. An error on channel 5 lands in
    // capture 2, views 4 and 5, with its condition word at SENSE 0x1A.
    const uint8_t view = static_cast<uint8_t>(2 * c);
    status |= 1u << e.classBit;
    condition_[c] |= kConditionRow;
    setCaptureReg(view, 0x40, captureReg(view, 0x40) | kCaptureValid);
    setCaptureReg(view, 0x41, e.address & 0x7FFFFFFFu);
    setCaptureReg(view, 0x44, e.address & 0x7FFFFFFFu);
    setCaptureReg(view, 0x57, e.r57Bit19 ? 1u << 19 : 0);
    // Failing bits: the map of the second view, and up to three positions
    // per half (byte b valid with bit 29 + b).
    uint32_t positions[2] = {};
    int count[2] = {};
    for (const auto& [half, pos] : e.bits) {
        if (half < 0 || half > 1 || pos < 0 || pos > 143)
            continue;
        // Each half has five map words, highest positions first. Half 1, position 40 sets bit 8 of
        // 0x60 + 5 + (4 - 1) = 0x68, and half 0, position 143 sets bit 15 of 0x60.
        const uint8_t reg = static_cast<uint8_t>(0x60 + 5 * half + (4 - pos / 32));
        setCaptureReg(static_cast<uint8_t>(view + 1), reg,
                      captureReg(static_cast<uint8_t>(view + 1), reg) | (1u << (pos % 32)));
        // Positions fit in a byte, so three of them stay clear of the valid bits 29 to 31.
        // Positions 40 and 143 give 0x60008F28; a fourth one appears only in the map.
        if (count[half] < 3) {
            positions[half] |= (static_cast<uint32_t>(pos) << (8 * count[half])) | (1u << (29 + count[half]));
            ++count[half];
        }
    }
    for (int h = 0; h < 2; ++h)
        if (count[h])
            setCaptureReg(view, static_cast<uint8_t>(0x6A + h), positions[h]);
}

std::string MacErrors::describe() const
{
    char line[128];
    snprintf(line, sizeof line, "  error status %08x  mask %08x  handling flags %08x\n", status, mask, flags);
    return line;
}

} // namespace sp::sim::cpu

#include "model/cpu/MemorySide.h"

#include <cstdlib>

namespace sp::sim::cpu {

namespace {
} // namespace

// Returns false when the words are not an error command, so that another handler can try them.
// True means handled, and ok is set only on success, with out holding the answer or the usage
// text.
bool macErrorCommand(MemorySide& mem, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    unsigned long long m = 0;
    if (a.size() < 5 || !parseNumber(a[3], m) || m > 3 || (a[4] != "inject" && a[4] != "errors"))
        return false;
    const int mac = static_cast<int>(m);
    if (a[4] == "errors" && a.size() == 5) {
        out = mem.withErrors(mac, [](MacErrors& e) { return e.describe(); });
        ok = true;
        return true;
    }
    const char* usage = "usage: cpu <node> mac <m> inject <bit 7|13|15|18|19|21|23> <address> <channel 0-7> "
                        "[<half 0-1>:<position 0-143> ...]\n";
    unsigned long long bit = 0, address = 0, channel = 0;
    // The size test must stay ahead of the reads of a[5] to a[7]. The address limit keeps bit 31
    // clear, as the capture address word requires.
    if (a[4] != "inject" || a.size() < 8 || !parseNumber(a[5], bit) || !MacErrors::injectable(static_cast<int>(bit)) ||
        !parseNumber(a[6], address) || address > 0x7FFFFFFFull || !parseNumber(a[7], channel) || channel > 7) {
        out = usage;
        return true;
    }
    CorrectableError e;
    e.classBit = static_cast<int>(bit);
    e.address = static_cast<uint32_t>(address);
    e.channel = static_cast<int>(channel);
    // All failing bits are parsed before anything is injected, so a bad one leaves the MAC's error
    // state unchanged.
    for (size_t i = 8; i < a.size(); ++i) {
        const size_t colon = a[i].find(':');
        unsigned long long half = 0, pos = 0;
        if (colon == std::string::npos || !parseNumber(a[i].substr(0, colon), half) || half > 1 ||
            !parseNumber(a[i].substr(colon + 1), pos) || pos > 143) {
            out = "bad failing bit: " + a[i] + "\n" + usage;
            return true;
        }
        e.bits.emplace_back(static_cast<int>(half), static_cast<int>(pos));
    }
    mem.withErrors(mac, [&](MacErrors& x) {
        x.inject(e);
        return 0;
    });
    out = "MAC#" + std::to_string(m) + " correctable error bit " + std::to_string(bit) + " injected\n";
    ok = true;
    return true;
}

} // namespace sp::sim::cpu
