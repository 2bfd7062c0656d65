// The core groups' scan rings as the array dumps use them: 2034 six-bit
// segment-insertion cells, each with an array segment (its access
// register) that the cell's first bit inserts into the ring just ahead of
// the cell, with the scan that writes it. A segment given its address with
// the cell's request bits (3 and 5), with them or before them, delivers
// the array's fields after a while on the scaled clock. With every segment
// open the ring is 371,336 bits; a longer scan's extra bits are ignored. The rings show this while the scan control
// chain (0x291) has bit 9 of its first group set; otherwise they are the
// SRAM repair's result chains (CoreSide.cpp).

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
    return ringGroup(instruction) >= 0 && core_.arrayAccess && ringFault_;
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

} // namespace sp::sim::cpu
