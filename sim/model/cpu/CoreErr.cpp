// The CPU's error registers with their behaviour: the AS registers of the
// cores, the chip and the CMGs are cleared by writing ones and raised by
// the error-set loads; a core's capture states ERST and DPST show in bit
// 23 of its AS, SFST in bit 22, and are cleared by writing ones; a CMG's
// summary (SENSE 0x1E) shows its cores with an error (bits 31..19) and its
// own AS (bit 16).
// Capture arrays: a request (0xA8: array number in bits 31..24, the bits
// to shift in the low bits) makes the array deliver its content 8 bytes a
// read of 0xE1; what was written with 0xE1 after the request comes out in
// the request's last read.

#include "model/cpu/CoreSide.h"
#include "model/cpu/CpuModel.h"

#include <algorithm>
#include <cstdio>

namespace sp::sim::cpu {

namespace {

constexpr uint8_t kCoreAs = 0x10, kChipAs = 0x11;
constexpr uint8_t kErst = 0x1B, kDpst = 0xC6, kSfst = 0xCB;
constexpr uint32_t kRoot = 0xFFFFFFFFu;

uint64_t regKey(uint32_t target, uint8_t load)
{
    return (static_cast<uint64_t>(target) << 8) | load;
}

bool isCore(uint32_t target)
{
    return (target >> 24) == 0x09;
}
bool isChipOrCmg(uint32_t target)
{
    return target == 0 || (target >> 24) == 0x08;
}

} // namespace

bool CpuPort::errLoad(uint32_t target, uint8_t instruction, uint32_t v)
{
    auto clear = [&](uint8_t load) { jtagRegs_[regKey(target, load)] &= ~v; };
    auto raise = [&](uint8_t load, uint32_t bits) { jtagRegs_[regKey(target, load)] |= bits; };
    if (isCore(target)) {
        switch (instruction) {
        case kCoreAs:
        case kErst:
        case kDpst:
        case kSfst:
            clear(instruction);
            return true;
        case 0x12:   // error set
            raise(kCoreAs, v);
            return true;
        case 0xCC:   // SFST set
            raise(kSfst, v);
            return true;
        case 0xC7:   // DPST set
            raise(kDpst, v);
            return true;
        default:
            return false;
        }
    }
    if (isChipOrCmg(target) && instruction == kChipAs) {
        clear(kChipAs);
        return true;
    }
    if (target == 0 && instruction == 0x10) {
        raise(kChipAs, v);
        return true;
    }
    return false;
}

bool CpuPort::errSense(uint32_t target, uint8_t instruction, uint32_t& v)
{
    auto at = [&](uint64_t k) {
        auto it = jtagRegs_.find(k);
        return it == jtagRegs_.end() ? 0u : it->second;
    };
    if (isCore(target) && instruction == 0x11) {
        v = senseLocked(target, instruction) | (at(regKey(target, kErst)) | at(regKey(target, kDpst)) ? 0x00800000u : 0) |
            (at(regKey(target, kSfst)) ? 0x00400000u : 0);
        return true;
    }
    if ((target >> 24) != 0x08 || instruction != 0x1E)
        return false;
    int g = -1;
    for (int k = 0; k < 4; ++k)
        if (target == cmgTarget(k))
            g = k;
    if (g < 0)
        return false;
    v = at(regKey(target, 0x1E));
    for (int j = 0; j < 13; ++j)
        if (at(regKey(coreTarget(g * 13 + j), kCoreAs)) || at(regKey(coreTarget(g * 13 + j), kErst)) ||
            at(regKey(coreTarget(g * 13 + j), kDpst)) || at(regKey(coreTarget(g * 13 + j), kSfst)))
            v |= 0x80000000u >> j;
    if (at(regKey(target, kChipAs)))
        v |= 0x00010000u;
    return true;
}

void CpuPort::captureArrayRead(uint32_t target, unsigned number, unsigned index, uint32_t seed, uint8_t out[8])
{
    const uint32_t hi = 0xC0000000u | ((number & 0x3Fu) << 24) | ((index & 0xFFFFu) << 8) | (seed & 0xFFu);
    const uint32_t lo = target ^ (index * 0x9E3779B1u) ^ seed;
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(hi >> (24 - 8 * i));
        out[4 + i] = static_cast<uint8_t>(lo >> (24 - 8 * i));
    }
}

bool CpuPort::arrayWrite(uint8_t cmd, const uint8_t* p, size_t n)
{
    if (cmd == 0xA8 && n == 4) {
        const uint32_t w = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        const std::vector<uint32_t> t = targetsLocked();
        capture_.target = t.empty() ? select_ : t.front();
        capture_.number = w >> 24;
        capture_.reads = ((w & 0xFFFFFFu) + 63) / 64;
        capture_.index = 0;
        capture_.markerSet = false;
        return true;
    }
    if (cmd == 0xE1 && n == 8) {
        std::copy(p, p + 8, capture_.marker);
        capture_.markerSet = true;
        return true;
    }
    return false;
}

bool CpuPort::arrayRead(uint8_t cmd, uint8_t* out, size_t n)
{
    if (cmd != 0xE1 || n != 8)
        return false;
    const uint32_t i = capture_.index++;
    std::fill(out, out + 8, 0);
    if (i + 1 < capture_.reads) {
        captureArrayRead(capture_.target, capture_.number, i, capture_.seed, out);
    } else if (i + 1 == capture_.reads && capture_.markerSet) {
        std::copy(capture_.marker, capture_.marker + 8, out);
        if (capture_.markerFault)
            out[5] = static_cast<uint8_t>(~out[5]);
    }
    return true;
}

void CpuPort::setCaptureSeed(uint32_t seed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    capture_.seed = seed;
}

void CpuPort::setMarkerFault(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    capture_.markerFault = on;
}

// The root AS as the CPU reads it: the bits latched in the register (or
// written to it) and the summaries of the errors below that their own
// IMRs let through: bit 23 - k the cores of CMG k, bit 31 - k CMG k's own
// AS bits 31 and 27..24, bit 8 the chip's, bit 15 the chip's group bits
// 15, 11 and 9.
uint32_t CpuPort::rootAsLocked()
{
    auto at = [&](uint64_t k) {
        auto it = jtagRegs_.find(k);
        return it == jtagRegs_.end() ? 0u : it->second;
    };
    auto root = portRegs_.find(0x9D);
    uint32_t v = root == portRegs_.end() ? 0u : static_cast<uint32_t>(root->second);
    for (int g = 0; g < 4; ++g) {
        for (int j = 0; j < 13; ++j) {
            const uint32_t t = coreTarget(g * 13 + j);
            const uint32_t as = at(regKey(t, kCoreAs)) | (at(regKey(t, kErst)) | at(regKey(t, kDpst)) ? 0x00800000u : 0) |
                                (at(regKey(t, kSfst)) ? 0x00400000u : 0);
            if (as & at(regKey(t, 0x13)))
                v |= 0x00800000u >> g;
        }
        const uint32_t cmg = cmgTarget(g);
        if (at(regKey(cmg, kChipAs)) & at(regKey(cmg, 0x12)) & 0x8F000000u)
            v |= 0x80000000u >> g;
    }
    const uint32_t chip = at(regKey(0, kChipAs)) & at(regKey(0, 0x12));
    if (chip & 0x8F000000u)
        v |= 0x00000100u;
    if (chip & 0x8A00u)
        v |= 0x00008000u;
    return v;
}

// Only the root bits the root summary (ASG) carries raise the line.
bool CpuPort::errorLineLocked()
{
    auto imr = portRegs_.find(0x9E);
    const uint32_t open = imr == portRegs_.end() ? 0u : static_cast<uint32_t>(imr->second);
    return (rootAsLocked() & open & 0xF0F08101u) != 0;
}

bool CpuPort::errorLine()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return errorLineLocked();
}

void CpuPort::onErrorLine(std::function<void()> fn)
{
    line_.listen(mutex_, std::move(fn));
}

// Looked at again only after a change of the error registers or masks.
void CpuPort::signalErrorLine()
{
    line_.update(mutex_, [this] {
        if (!errTouched_)
            return line_.level();
        errTouched_ = false;
        return errorLineLocked();
    });
}

void CpuPort::raiseError(uint32_t target, uint32_t bits)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        raiseErrorLocked(target, bits);
        errTouched_ = true;
    }
    signalErrorLine();
}

void CpuPort::raiseErrorLocked(uint32_t target, uint32_t bits)
{
    if (target == kRoot) {
        portRegs_[0x9D] |= bits;
    } else if (isCore(target)) {
        // Bits 23 and 22 stand for the capture states.
        if (bits & 0x00800000u)
            jtagRegs_[regKey(target, kDpst)] |= 0x08000000u;
        if (bits & 0x00400000u)
            jtagRegs_[regKey(target, kSfst)] |= 0x80000000u;
        jtagRegs_[regKey(target, kCoreAs)] |= bits & ~0x00C00000u;
    } else
        jtagRegs_[regKey(target, isCore(target) ? kCoreAs : kChipAs)] |= bits;
}

std::string CpuPort::errorState()
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto at = [&](uint64_t k) {
        auto it = jtagRegs_.find(k);
        return it == jtagRegs_.end() ? 0u : it->second;
    };
    std::string out;
    char b[160];
    auto rootMask = portRegs_.find(0x9E);
    snprintf(b, sizeof b, "root AS 0x%08x IMR 0x%08llx\n", rootAsLocked(),
             static_cast<unsigned long long>(rootMask == portRegs_.end() ? 0 : rootMask->second));
    out += b;
    snprintf(b, sizeof b, "chip AS 0x%08x IMR 0x%08x\n", at(regKey(0, kChipAs)), at(regKey(0, 0x12)));
    out += b;
    for (int k = 0; k < 4; ++k) {
        snprintf(b, sizeof b, "CMG#%d AS 0x%08x IMR 0x%08x / 0x%08x\n", k, at(regKey(cmgTarget(k), kChipAs)),
                 at(regKey(cmgTarget(k), 0x12)), at(regKey(cmgTarget(k), 0x17)));
        out += b;
    }
    for (int c = 0; c < kCores; ++c) {
        const uint32_t t = coreTarget(c);
        const uint32_t a = at(regKey(t, kCoreAs)), e = at(regKey(t, kErst)), d = at(regKey(t, kDpst)),
                       s = at(regKey(t, kSfst));
        if (!a && !e && !d && !s)
            continue;
        snprintf(b, sizeof b, "CORE#%d AS 0x%08x IMR 0x%08x ERST 0x%08x DPST 0x%08x SFST 0x%08x\n", c, a,
                 at(regKey(t, 0x13)), e, d, s);
        out += b;
    }
    return out;
}

// cpu <node> err show | core <c> <bits> | chip <bits> | cmg <k> <bits> | root <bits>
//                | capture <seed> | marker on|off
bool errCommand(CpuPort& p, const std::vector<std::string>& a, std::string& out, bool& ok)
{
    if (a.size() < 4 || a[2] != "err")
        return false;
    ok = false;
    unsigned long long n = 0, bits = 0;
    const std::string& what = a[3];
    if (what == "show" && a.size() == 4) {
        out = p.errorState();
    } else if (what == "core" && a.size() == 6 && parseNumber(a[4], n) && n < static_cast<unsigned>(kCores) &&
               parseNumber(a[5], bits) && bits <= 0xFFFFFFFFull) {
        p.raiseError(CpuPort::coreTarget(static_cast<int>(n)), static_cast<uint32_t>(bits));
        out = "CORE#" + a[4] + " AS raised\n";
    } else if (what == "cmg" && a.size() == 6 && parseNumber(a[4], n) && n < 4 && parseNumber(a[5], bits) &&
               bits <= 0xFFFFFFFFull) {
        p.raiseError(CpuPort::cmgTarget(static_cast<int>(n)), static_cast<uint32_t>(bits));
        out = "CMG#" + a[4] + " AS raised\n";
    } else if ((what == "chip" || what == "root") && a.size() == 5 && parseNumber(a[4], bits) &&
               bits <= 0xFFFFFFFFull) {
        p.raiseError(what == "chip" ? 0u : kRoot, static_cast<uint32_t>(bits));
        out = what + " AS raised\n";
    } else if (what == "capture" && a.size() == 5 && parseNumber(a[4], bits) && bits <= 0xFFFFFFFFull) {
        p.setCaptureSeed(static_cast<uint32_t>(bits));
        out = "capture arrays filled from seed " + a[4] + "\n";
    } else if (what == "marker" && a.size() == 5 && (a[4] == "on" || a[4] == "off")) {
        p.setMarkerFault(a[4] == "on");
        out = std::string("capture marker ") + (a[4] == "on" ? "differs\n" : "echoed\n");
    } else {
        out = "usage: cpu <node> err show | core <0-51> <bits> | cmg <0-3> <bits> | chip <bits> | root <bits> | "
              "capture <seed> | marker on|off\n";
        return true;
    }
    ok = true;
    return true;
}

} // namespace sp::sim::cpu
