/*
 * Models the HBM stack behind one MAC: mode registers, clock enable, test modes and spare rows for
 * eight channels. Requests come in three forms: command words on a channel select, wrapper
 * instructions with a bit string, and packed firmware parameters. Each is decoded to the same
 * per-channel state. Row repairs from the wrapper and from firmware both end in repair, which
 * spends the spares that the fuse scans and pprInfo then report. A scan therefore reflects the
 * repairs done before it, and one form of it also depends on the last test mode entered.
 */
#include "model/cpu/MemorySideStack.h"

#include <cstdio>

namespace sp::sim::cpu {

namespace {

// The channels a command on channel select `channel` serves, by group-mask
// bit (0 to 3); none for another select value.
bool groupChannels(uint8_t channel, int (&out)[4])
{
    if (channel != 0 && channel != 4)
        return false;
    const int g = channel == 0 ? 0 : 2;
    // Select 0 serves channels 0, 1, 4 and 5, and select 4 serves 2, 3, 6 and 7, in group-mask bit
    // order.
    for (int i = 0; i < 4; ++i)
        out[i] = g + (i & 1) + (i >= 2 ? 4 : 0);
    return true;
}

// The position of a one-hot field, 0xFF when it is not one-hot.
uint8_t position(uint32_t t)
{
    // t & (t - 1) clears the lowest set bit, so anything left means more than one bit. 0x40 gives
    // 6; 0 and 0x41 give 0xFF.
    if (t == 0 || (t & (t - 1)) != 0)
        return 0xFF;
    uint8_t p = 0;
    while (!(t & 1u)) {
        t >>= 1;
        ++p;
    }
    return p;
}

// Channel 15 addresses all eight channels, 0 to 7 just one, and any other value none.
template <typename F>
void eachChannel(int channel, F fn)
{
    for (int c = 0; c < 8; ++c)
        if (channel == 15 || channel == c)
            fn(c);
}

} // namespace

// Takes n bits starting at bit `at`, lowest first, across word borders: at 30 with n = 4 joins
// bits 30 and 31 of word 0 with bits 0 and 1 of word 1. Bits past the end read 0, so short input
// is allowed; n must not exceed 32.
uint32_t wordBits(const std::vector<uint32_t>& words, unsigned at, unsigned n)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned b = at + i;
        if (b / 32 < words.size() && (words[b / 32] >> (b % 32) & 1u))
            v |= 1u << i;
    }
    return v;
}

// Bits 28 to 31 of word are the command and bits 12 to 15 the group mask. On select 4, 0x1000325A
// writes 0x5A to mode register 2 of channels 2 and 3.
void HbmStack::command(uint8_t channel, uint32_t word, uint32_t testWord)
{
    int chans[4];
    if (!groupChannels(channel, chans))
        return;
    const uint32_t cmd = word >> 28;
    const uint32_t mask = (word >> 12) & 0xF;
    for (int i = 0; i < 4; ++i) {
        StackChannel& s = channels_[static_cast<size_t>(chans[i])];
        // Clock enable reaches all four channels of the group, so it is handled before the mask is
        // looked at.
        if (cmd == 2 || cmd == 3) {
            s.cke = cmd == 2;
            continue;
        }
        if (!(mask & (1u << i)))
            continue;
        if (cmd == 1) {
            s.mr[(word >> 8) & 0xF] = static_cast<uint8_t>(word);
        } else if (cmd == 4) {
            // Five words with the low six bits all set must come before code words count. A word
            // that fails the test is tallied and does not undo the progress made.
            if (s.guardWords < 5) {
                if ((testWord & 0x3F) == 0x3F)
                    ++s.guardWords;
                else
                    ++s.rejectedWords;
                continue;
            }
            s.codeWords.push_back(testWord);
            // A test mode is complete only after five code words. The first three carry z, y and
            // x, and the first also the mode; the list is then emptied for the next one.
            if (s.codeWords.size() < 5)
                continue;
            // Joins bits 24 to 31 as the low byte with bits 6 to 11 above it. A word with only bit
            // 26 set gives position 2, one with only bit 6 set gives position 8.
            auto t = [&](size_t k) { return (s.codeWords[k] >> 24 & 0xFF) | (s.codeWords[k] >> 6 & 0x3F) << 8; };
            TestMode m;
            m.z = position(t(0));
            m.y = position(t(1));
            m.x = position(t(2));
            m.mode = static_cast<uint8_t>(s.codeWords[0] >> 3 & 7);
            s.testModes.push_back(m);
            s.codeWords.clear();
        }
    }
}

// Spends one spare row of the addressed bank and records the repair, or counts a failure and
// records nothing. Only the most recent repair is compared for a repeat, and that comes first so
// that a repeat costs no spare and cannot fail.
void HbmStack::repair(int channel, RowRepair r)
{
    StackChannel& s = channels_[static_cast<size_t>(channel & 7)];
    if (!s.repairs.empty() && s.repairs.back() == r)
        return;   // the same request again: the row is repaired already
    uint8_t& left = s.spare[r.pc & 1][r.sid & 1][r.bank & 15];
    // A hard request uses up one forced failure even if the bank has no spare left anyway.
    if (left == 0 || (r.hard && failHard > 0)) {
        if (r.hard && failHard > 0)
            --failHard;
        ++s.failedRepairs;
        return;
    }
    --left;
    s.repairs.push_back(r);
}

// Row in bits 0 to 13, bank 14 to 17, pseudo channel 18, channel 19 to 21, SID 22. 0x4A8123 is row
// 0x0123, bank 10, pseudo channel 0, channel 1, SID 1.
void HbmStack::repairFromFirmware(uint32_t v)
{
    RowRepair r;
    r.row = static_cast<uint16_t>(v & 0x3FFF);
    r.bank = static_cast<uint8_t>((v >> 14) & 0xF);
    r.pc = static_cast<uint8_t>((v >> 18) & 1);
    r.sid = static_cast<uint8_t>((v >> 22) & 1);
    repair(static_cast<int>((v >> 19) & 7), r);
}

unsigned HbmStack::spent(int channel, unsigned pc, unsigned sid, unsigned bank) const
{
    const uint8_t left = channels_[static_cast<size_t>(channel & 7)].spare[pc & 1][sid & 1][bank & 15];
    // Counts against two spares per bank. setSpare may store more than two, which reads as none
    // spent and keeps the unsigned subtraction from wrapping.
    return left >= 2 ? 0 : 2u - left;
}

uint32_t HbmStack::fuseScanWord(int c, uint32_t w) const
{
    const unsigned p = (w >> 24) & 1;
    // Bit 23 has to be the inverse of bit 24, which also serves as the SID below; otherwise the
    // scan answers 0.
    if (((w >> 23) & 1) == p)
        return 0;
    const bool part22 = (w & 0x300000) == 0x100000, part41 = (w & 0x300000) == 0x200000;
    if (!part22 && !part41)
        return 0;
    const StackChannel& s = channels_[static_cast<size_t>(c & 7)];
    // This form answers only while the channel's latest test mode is the fuse-scan mode for this
    // SID; a later test mode turns it off.
    if (part41 && (s.testModes.empty() || !(s.testModes.back() == fuseScanMode(p))))
        return 0;
    // The bank bits are scattered over bits 10, 11, 15 and 19 of the word: bank 9 has bits 10 and
    // 19 set.
    const unsigned bank = ((w >> 10) & 1) | ((w >> 11) & 1) << 1 | ((w >> 15) & 1) << 2 | ((w >> 19) & 1) << 3;
    const unsigned index = (w >> 7) & 3;
    unsigned pc = (w >> 16) & 1;
    // In this form the pseudo channel is inverted on channels 2, 3, 6 and 7.
    if (part41 && (c & 2))
        pc ^= 1;
    // Spares are spent in index order: with one spent, index 0 reads 1 and index 1 reads 0.
    // Indexes 2 and 3 read 0, as spent is at most 2.
    return index < spent(c, pc, p, bank) ? 1u : 0u;
}

uint32_t HbmStack::fuseScanVector(uint32_t v) const
{
    const int c = static_cast<int>((v >> 19) & 7);
    const unsigned n = spent(c, (v >> 18) & 1, (v >> 22) & 1, (v >> 14) & 0xF);
    // One low bit per spent spare: 0, 1 or 3.
    return (1u << n) - 1;
}

std::vector<uint32_t> HbmStack::pprInfo(int c) const
{
    const StackChannel& s = channels_[static_cast<size_t>(c & 7)];
    std::vector<uint32_t> w(2, 0);
    for (unsigned sid = 0; sid < 2; ++sid)
        for (unsigned bank = 0; bank < 16; ++bank) {
            const unsigned spent = s.spare[0][sid][bank] >= 2 ? 0 : 2 - s.spare[0][sid][bank];
            // One word per SID, with the first spent spare of each bank in the low half and the
            // second in the high half. Bank 3 with both spent gives 0x00080008.
            for (unsigned i = 0; i < spent; ++i)
                w[sid] |= 1u << (16 * i + bank);
        }
    return w;
}

void HbmStack::setSpare(int channel, int pc, int sid, int bank, uint8_t left)
{
    // Bank 0xFF sets all sixteen banks; another value outside 0 to 15 matches none.
    for (int b = 0; b < 16; ++b)
        if (bank == 0xFF || bank == b)
            channels_[static_cast<size_t>(channel & 7)].spare[pc & 1][sid & 1][b] = left;
}

// words is both input and answer: a hard repair and the fuse scan replace it with a single result
// word, while the other instructions leave it as it was.
void HbmStack::wrapperWrite(int channel, uint8_t instruction, std::vector<uint32_t>& words, uint8_t vendor)
{
    if (instruction == 7 || instruction == 8) {
        const uint32_t v = words.empty() ? 0 : words[0];
        const bool hard = instruction == 8;
        // The start bit depends on the vendor: bit 20 for vendor 1, otherwise bit 23 for a hard
        // and bit 21 for a soft repair. Without it nothing is repaired. Channels above 7 are
        // refused as well, since channel indexes the array directly below.
        const uint32_t start = vendor == 1 ? 1u << 20 : hard ? 1u << 23 : 1u << 21;
        if (!(v & start) || channel > 7)
            return;
        RowRepair r;
        r.hard = hard;
        r.row = static_cast<uint16_t>(v & 0x3FFF);
        if (vendor == 1) {
            r.bank = static_cast<uint8_t>((v >> 14) & 0xF);
            r.pc = static_cast<uint8_t>((v >> 18) & 1);
            r.sid = static_cast<uint8_t>((v >> 19) & 1);
        } else {
            // Bank bits 0, 2 and 3 come from bits 14, 16 and 17, and bank bit 1 from bit 20, so
            // bank 10 has bits 17 and 20 set.
            r.bank = static_cast<uint8_t>(((v >> 14) & 0xD) | ((v >> 20) & 1) << 1);
            r.sid = static_cast<uint8_t>((v >> 18) & 1);
        }
        // repair returns nothing, so success is read from whether the list of repairs grew.
        const size_t before = channels_[static_cast<size_t>(channel)].repairs.size();
        repair(channel, r);
        if (hard)
            words.assign(1, channels_[static_cast<size_t>(channel)].repairs.size() > before ? 1u : 0u);
        return;
    }

    if (instruction == 0xC0 && channel < 8) {
        words.assign(1, fuseScanWord(channel, words.empty() ? 0 : words[0]));
        return;
    }
    if (instruction == 0x10) {
        eachChannel(channel, [&](int c) {
            for (unsigned k = 0; k < 16; ++k)
                channels_[static_cast<size_t>(c)].mr[k] = static_cast<uint8_t>(wordBits(words, 8 * k, 8));
        });
    } else if (instruction == 0xB0) {
        TestMode m;
        // Three one-hot fields of 11 bits for z, y and x, then the mode at bits 34 to 36; bit 33
        // is not used.
        m.z = position(wordBits(words, 0, 11));
        m.y = position(wordBits(words, 11, 11));
        m.x = position(wordBits(words, 22, 11));
        m.mode = static_cast<uint8_t>(wordBits(words, 34, 3));
        eachChannel(channel, [&](int c) { channels_[static_cast<size_t>(c)].testModes.push_back(m); });
    } else if (instruction == 0xFD) {
        skh_.push_back({wordBits(words, 0, 32), wordBits(words, 32, 32), wordBits(words, 64, 16)});
    }
}

// params must hold at least 59 entries, as index 58 feeds register 15. Entries 10 to 18 feed
// registers 0 to 8, low byte only, and registers 9 to 14 keep their values.
void HbmStack::modeRegistersFromFirmware(uint8_t channels, const uint16_t* params)
{
    for (int c = 0; c < 8; ++c) {
        if (!(channels & (1u << c)))
            continue;
        StackChannel& s = channels_[static_cast<size_t>(c)];
        for (unsigned k = 0; k < 9; ++k)
            s.mr[k] = static_cast<uint8_t>(params[10 + k]);
        s.mr[15] = static_cast<uint8_t>(params[58]);
    }
}

void HbmStack::testModeFromFirmware(uint8_t channels, uint32_t reg48, uint32_t reg49)
{
    TestMode m;
    // The fields are plain numbers here, not one-hot. 0x00050003 and 0x000A0002 give x 3, y 5, z 2
    // and mode 5.
    m.x = static_cast<uint8_t>(reg48 & 0xFFFF);
    m.y = static_cast<uint8_t>(reg48 >> 16);
    m.z = static_cast<uint8_t>(reg49 & 0xFFFF);
    m.mode = static_cast<uint8_t>((reg49 >> 17) & 7);
    for (int c = 0; c < 8; ++c)
        if (channels & (1u << c))
            channels_[static_cast<size_t>(c)].testModes.push_back(m);
}

std::string HbmStack::describe() const
{
    std::string out;
    char line[200];
    for (int c = 0; c < 8; ++c) {
        const StackChannel& s = channels_[static_cast<size_t>(c)];
        // n carries the length written so far, so each later snprintf appends and is given only
        // the space that remains.
        int n = snprintf(line, sizeof line, "    ch%d CKE %s MR", c, s.cke ? "on " : "off");
        for (uint8_t v : s.mr)
            n += snprintf(line + n, sizeof line - static_cast<size_t>(n), " %02x", v);
        unsigned spare = 0;
        for (const auto& pc : s.spare)
            for (const auto& sid : pc)
                for (uint8_t b : sid)
                    spare += b;
        snprintf(line + n, sizeof line - static_cast<size_t>(n), "  test modes %zu  repairs %zu (failed %u)  spare %u\n",
                 s.testModes.size(), s.repairs.size(), s.failedRepairs, spare);
        out += line;
        // The last repairs: soft or hard, pseudo channel, SID, bank, row.
        for (size_t i = s.repairs.size() > 2 ? s.repairs.size() - 2 : 0; i < s.repairs.size(); ++i) {
            // The loop starts at size - 2 only when there are more than two repairs, because the
            // unsigned subtraction would wrap for fewer.
            const RowRepair& r = s.repairs[i];
            snprintf(line, sizeof line, "      %s repair: pc %u sid %u bank %u row 0x%04x\n", r.hard ? "hard" : "soft",
                     unsigned(r.pc), unsigned(r.sid), unsigned(r.bank), unsigned(r.row));
            out += line;
        }
    }
    return out;
}

} // namespace sp::sim::cpu
