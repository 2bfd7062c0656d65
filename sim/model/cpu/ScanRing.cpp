// The core groups' scan rings as the array dumps use them: 2034 six-bit
// segment-insertion cells, each with an array segment (its access
// register) that the cell's first bit inserts into the ring just ahead of
// the cell, with the scan that writes it. A segment given its address with
// the cell's request bits (3 and 5), with them or before them, delivers
// the array's fields after a while on the scaled clock. With every segment
// open the ring is 371,336 bits; a longer scan's extra bits are ignored. The rings show this while the scan control
// chain (0x291) has bit 9 of its first group set; otherwise they are the
// SRAM repair's result chains (CoreSide.cpp). Below them the wide core rings
// with the core buffers that the command chain (0x12D) reads into them.

#include "model/cpu/CpuModel.h"

#include "platform/Clock.h"

#include <algorithm>

namespace sp::sim::cpu {

namespace clk = sp::platform::clock;

namespace {

constexpr int64_t kDeliveryMs = 1000;

struct Format {
    unsigned length;
    unsigned address[9];
    unsigned nAddress;
    unsigned fields[4][2];
    unsigned nFields;
};
const Format kFormats[] = {
    {165, {6, 5, 4, 42, 3, 43, 44, 46, 45}, 9, {{78, 18}, {97, 18}}, 2},
    {181, {32, 35, 36, 6, 38, 40, 43, 42, 7}, 9, {{78, 22}, {101, 22}}, 2},
    {234, {5, 37, 2, 3, 39, 4}, 6, {{75, 32}, {107, 4}, {112, 32}, {144, 4}}, 4},
    {252, {}, 0, {}, 0},
};

const Format& formatOf(unsigned length)
{
    for (const Format& f : kFormats)
        if (f.length == length)
            return f;
    return kFormats[3];
}

bool bitAt(const uint8_t* img, size_t bytes, size_t p)
{
    return p / 8 < bytes && ((img[p / 8] >> (7 - p % 8)) & 1);
}
void setBit(std::vector<uint8_t>& img, size_t p, bool v)
{
    const auto m = static_cast<uint8_t>(0x80 >> (p % 8));
    if (v)
        img[p / 8] |= m;
    else
        img[p / 8] &= static_cast<uint8_t>(~m);
}

} // namespace

int CpuPort::ringGroup(uint16_t instruction)
{
    switch (instruction) {
    case 0x219: return 0;
    case 0x299: return 1;
    case 0x259: return 2;
    case 0x2D9: return 3;
    default: return -1;
    }
}

unsigned CpuPort::segmentLength(unsigned cell)
{
    if (cell < 240)
        return cell >= 128 && cell < 160 ? 181 : 165;
    const unsigned k = (cell - 240) % 138;
    if (k < 64 || (k >= 84 && k < 116))
        return 165;
    if ((k >= 64 && k < 76) || (k >= 120 && k < 132))
        return 181;
    if (k >= 76 && k < 84)
        return 252;
    return 234;
}

uint32_t CpuPort::arrayField(unsigned group, unsigned cell, uint32_t address, unsigned field, unsigned width)
{
    uint32_t v = (group << 28) ^ (cell << 14) ^ (address * 0x01000193u) ^ (field * 0x9E3779B1u);
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return width >= 32 ? v : v & ((1u << width) - 1);
}

bool CpuPort::ringScanOut(uint16_t instruction, std::vector<uint8_t>& out)
{
    if (wideScanOut(instruction, out))
        return true;
    const int g = ringGroup(instruction);
    std::lock_guard<std::mutex> lock(mutex_);
    if (g < 0 || !core_.arrayAccess)
        return false;
    Ring& r = rings_[static_cast<size_t>(g)];
    const int64_t now = clk::nowMs();
    size_t bits = 0;
    for (unsigned i = 0; i < kRingCells; ++i)
        bits += 6 + (r.open[i] ? segmentLength(i) : 0);
    out.assign((bits + 7) / 8, 0);
    size_t pos = 0;
    for (unsigned i = 0; i < kRingCells; ++i) {
        if (r.open[i]) {
            const unsigned len = segmentLength(i);
            auto it = r.segments.find(i);
            if (it != r.segments.end()) {
                const RingSegment& s = it->second;
                for (unsigned b = 0; b < len && b < s.inputs.size(); ++b)
                    if (s.inputs[b])
                        setBit(out, pos + b, true);
                if (s.requested && now >= s.readyMs) {
                    const Format& f = formatOf(len);
                    for (unsigned k = 0; k < f.nFields; ++k) {
                        const uint32_t v = arrayField(unsigned(g), i, s.address, k, f.fields[k][1]);
                        for (unsigned b = 0; b < f.fields[k][1]; ++b)
                            setBit(out, pos + f.fields[k][0] + b, (v >> (f.fields[k][1] - 1 - b)) & 1);
                    }
                }
            }
            pos += len;
        }
        for (unsigned b = 0; b < 6; ++b)
            setBit(out, pos + b, (r.cells[i] >> b) & 1);
        pos += 6;
    }
    ++r.scans;
    return true;
}

void CpuPort::ringScanIn(uint16_t instruction, const uint8_t* img, size_t bytes)
{
    if (instruction == 0x12D) {
        commandScan(img, bytes);
        return;
    }
    if (wideGroup(instruction) >= 0) {
        wideScanIn(instruction, img, bytes);
        return;
    }
    if (instruction == 0x291) {
        core_.arrayAccess = bitAt(img, bytes, 9);
        return;
    }
    const int g = ringGroup(instruction);
    if (g < 0 || !core_.arrayAccess)
        return;
    Ring& r = rings_[static_cast<size_t>(g)];
    const int64_t now = clk::nowMs();
    size_t pos = 0;
    std::vector<bool> open(kRingCells, false);
    for (unsigned i = 0; i < kRingCells; ++i) {
        bool given = false;
        std::vector<bool> seg;
        if (r.open[i]) {
            const unsigned len = segmentLength(i);
            seg.resize(len);
            for (unsigned b = 0; b < len; ++b)
                seg[b] = bitAt(img, bytes, pos + b);
            pos += len;
            given = true;
        }
        uint8_t cell = 0;
        for (unsigned b = 0; b < 6; ++b)
            if (bitAt(img, bytes, pos + b))
                cell |= static_cast<uint8_t>(1u << b);
        pos += 6;
        r.cells[i] = cell;
        open[i] = cell & 1;
        if (given)
            r.segments[i].inputs = seg;
        // The request bits take the address the segment holds (given with
        // them or in an earlier scan).
        auto it = r.segments.find(i);
        if ((cell & 0x28) == 0x28 && it != r.segments.end() && !it->second.inputs.empty()) {
            RingSegment& s = it->second;
            const Format& f = formatOf(static_cast<unsigned>(s.inputs.size()));
            s.address = 0;
            for (unsigned a = 0; a < f.nAddress; ++a)
                if (s.inputs[f.address[a]])
                    s.address |= 1u << a;
            s.requested = true;
            s.readyMs = now + kDeliveryMs;
        }
    }
    r.open = open;
    ++r.scans;
}

bool CpuPort::ringFails(uint16_t instruction)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = scanFaults_.find(instruction);
    if (it != scanFaults_.end() && it->second > 0) {
        --it->second;
        return true;
    }
    return ringGroup(instruction) >= 0 && core_.arrayAccess && ringFault_;
}

void CpuPort::failScans(uint16_t instruction, unsigned count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    scanFaults_[instruction] = count;
}

void CpuPort::setRingFault(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ringFault_ = on;
}

std::vector<bool> CpuPort::ringOpen(int group)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rings_[static_cast<size_t>(group & 3)].open;
}

std::vector<uint8_t> CpuPort::ringCells(int group)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rings_[static_cast<size_t>(group & 3)].cells;
}

// ---- the wide core rings ----

namespace {

constexpr size_t kWideBytes = (CpuPort::kWideBits + 7) / 8;
// Core 0's positions: the selection field, the bits that must be clear with
// it, the two enable bits and entry 0 (entry k 72k lower).
constexpr size_t kSelection = 5362866, kClearLow = 5362815, kClearHigh = 5362879;
constexpr size_t kEnable[2] = {5426412, 5431134};
constexpr size_t kEntry0 = 5365394;
constexpr unsigned kStrobes[7] = {89, 91, 534, 540, 544, 942, 943};

uint32_t mix(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

uint32_t fieldAt(const uint8_t* img, size_t bytes, size_t pos, unsigned width)
{
    uint32_t v = 0;
    for (unsigned b = 0; b < width; ++b)
        v = (v << 1) | (bitAt(img, bytes, pos + b) ? 1u : 0u);
    return v;
}

} // namespace

int CpuPort::wideGroup(uint16_t instruction)
{
    switch (instruction) {
    case 0x2C0: return 0;
    case 0x220: return 1;
    case 0x2A0: return 2;
    case 0x260: return 3;
    default: return -1;
    }
}

void CpuPort::wideEntry(unsigned group, unsigned core, unsigned selection, unsigned k, uint32_t out[3])
{
    const uint32_t seed = (group << 24) ^ (core << 16) ^ (selection << 8) ^ k;
    out[0] = mix(seed * 3 + 1);
    out[1] = mix(seed * 3 + 2);
    out[2] = mix(seed * 3 + 3) & 0xFF000000u;
}

std::vector<uint8_t>& CpuPort::wideLocked(int group)
{
    std::vector<uint8_t>& w = wide_[static_cast<size_t>(group & 3)];
    if (w.empty()) {
        w.resize(kWideBytes);
        for (size_t i = 0; i < kWideBytes; i += 4) {
            const uint32_t v = mix(static_cast<uint32_t>(i) ^ (static_cast<uint32_t>(group) << 28) ^ 0x5A5A5A5Au);
            for (size_t b = 0; b < 4 && i + b < kWideBytes; ++b)
                w[i + b] = static_cast<uint8_t>(v >> (24 - 8 * b));
        }
        w.back() &= static_cast<uint8_t>(0xFF << (8 - kWideBits % 8));
    }
    return w;
}

std::vector<uint8_t> CpuPort::wideRing(int group)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return wideLocked(group);
}

unsigned CpuPort::wideScansIn(int group)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return wideIn_[static_cast<size_t>(group & 3)];
}

bool CpuPort::wideScanOut(uint16_t instruction, std::vector<uint8_t>& out)
{
    const int g = wideGroup(instruction);
    if (g < 0)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    out = wideLocked(g);
    return true;
}

void CpuPort::wideScanIn(uint16_t instruction, const uint8_t* img, size_t bytes)
{
    const int g = wideGroup(instruction);
    std::vector<uint8_t>& w = wide_[static_cast<size_t>(g)];
    w.assign(img, img + std::min(bytes, kWideBytes));
    w.resize(kWideBytes, 0);
    w.back() &= static_cast<uint8_t>(0xFF << (8 - kWideBits % 8));
    ++wideIn_[static_cast<size_t>(g)];
}

// The buffer read command: its first three words, then the strobe steps.
// At the last step every core whose selection is in its ring takes its
// buffer's entries into the ring.
void CpuPort::commandScan(const uint8_t* img, size_t bytes)
{
    // (Strobe bits 89 and 91 lie in the third word.)
    const bool command = fieldAt(img, bytes, 0, 32) == 0x88000000u && fieldAt(img, bytes, 32, 32) == 0x0000083Bu &&
                         (fieldAt(img, bytes, 64, 32) & ~0x50u) == 0x00E07005u;
    unsigned set = 0;
    for (unsigned i = 0; i < 7; ++i)
        if (bitAt(img, bytes, kStrobes[i]))
            set |= 1u << i;
    const int before = strobeStep_;
    strobeStep_ = 0;
    if (!command)
        return;
    if (set == 0x7Du) {
        strobeStep_ = 1;
    } else if (set == 0x7Fu && before == 1) {
        strobeStep_ = 2;
    } else if (set == 0 && before == 2) {
        for (int g = 0; g < 4; ++g) {
            std::vector<uint8_t>& w = wide_[static_cast<size_t>(g)];
            if (w.empty())
                continue;
            for (unsigned c = 0; c < 13; ++c) {
                const size_t o = size_t(kWideCoreOffset) * c;
                const uint8_t* p = w.data();
                if (!bitAt(p, w.size(), kEnable[0] - o) || !bitAt(p, w.size(), kEnable[1] - o) ||
                    fieldAt(p, w.size(), kClearLow - o, 16) != 0 || fieldAt(p, w.size(), kClearHigh - o, 3) != 0)
                    continue;
                const uint32_t sel = fieldAt(p, w.size(), kSelection - o, 8);
                if (sel == 0 || (sel & (sel - 1)))
                    continue;
                unsigned s = 0;
                while (!(sel & (0x80u >> s)))
                    ++s;
                for (unsigned k = 0; k < 8; ++k) {
                    uint32_t e[3];
                    wideEntry(unsigned(g), c, s, k, e);
                    const size_t at = kEntry0 - 72 * k - o;
                    for (unsigned b = 0; b < 72; ++b)
                        setBit(w, at + b, (e[b / 32] >> (31 - b % 32)) & 1);
                }
            }
        }
    }
}

} // namespace sp::sim::cpu
