/*
 * Models one SBus ring as a register file per receiver plus micro-controller state for the master
 * at 0xFD and for each SerDes. A write that no hook takes is stored and then interpreted, so image
 * download, reset, start and interrupts are all effects of register writes. An interrupt's result
 * is worked out at once but held back until status reads have used up the busy count. Injected
 * faults act per receiver at download, start and status.
 */
#include "model/icc/SbusRing.h"

#include <cstdio>

namespace sp::sim::icc {

// Reflected CRC-32 taken bit by bit, each word's bytes from the lowest up, so host byte order does
// not matter. With n 0 it returns 0.
uint32_t imageCrc(const uint32_t* words, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < 4; ++b) {
            crc ^= (words[i] >> (8 * b)) & 0xFFu;
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    return ~crc;
}

// Word 1 holds build and revision, word 2 the total count, and the last word the CRC of everything
// before it. The filler is a xorshift sequence seeded from word 1, so equal arguments give equal
// images. Sizes below 4 are raised to 4, which leaves no filler.
std::vector<uint32_t> makeImage(size_t words, uint16_t build, uint16_t revision)
{
    std::vector<uint32_t> w(words < 4 ? 4 : words);
    w[0] = kImageMagic;
    w[1] = (static_cast<uint32_t>(build) << 16) | revision;
    w[2] = static_cast<uint32_t>(w.size());
    uint32_t x = w[1] ^ 0x9E3779B9u;
    for (size_t i = 3; i + 1 < w.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        w[i] = x;
    }
    w.back() = imageCrc(w.data(), w.size() - 1);
    return w;
}

// The outputs are written only on success, so start() keeps the earlier build and revision when
// the image is bad. The size test must come first, as the later ones index into the words.
bool imageIntact(const std::vector<uint32_t>& w, uint16_t& build, uint16_t& revision)
{
    if (w.size() < 4 || w[0] != kImageMagic || w[2] != w.size() || imageCrc(w.data(), w.size() - 1) != w.back())
        return false;
    build = static_cast<uint16_t>(w[1] >> 16);
    revision = static_cast<uint16_t>(w[1]);
    return true;
}

SbusRing::SbusRing(std::string name, std::vector<uint8_t> serdes) : name_(std::move(name)), serdesList_(std::move(serdes))
{
    spicos_[0xFD];
    for (uint8_t r : serdesList_)
        spicos_[r];
}

// An unknown address gains an entry here, and having an entry is what makes write() and read()
// treat a receiver as a SerDes.
Spico& SbusRing::spico(uint8_t rcv)
{
    return spicos_[rcv];
}

uint32_t SbusRing::reg(uint8_t rcv, uint8_t da) const
{
    const uint32_t unwritten = rcv >= seedFirst_ && rcv <= seedLast_ ? seedValue(rcv, da) : 0;
    auto r = regs_.find(rcv);
    if (r == regs_.end())
        return unwritten;
    auto d = r->second.find(da);
    return d == r->second.end() ? unwritten : d->second;
}

void SbusRing::markRunning()
{
    for (auto& [rcv, s] : spicos_) {
        s.running = true;
        s.intact = true;
    }
}

bool SbusRing::allRunning() const
{
    for (const auto& [rcv, s] : spicos_)
        if (!s.running)
            return false;
    return true;
}

void SbusRing::start(uint8_t rcv, Spico& s)
{
    s.loading = false;
    const SpicoFaults& f = faults_[rcv];
    s.intact = imageIntact(s.imem, s.build, s.revision);
    if (f.revision >= 0)
        s.revision = static_cast<uint16_t>(f.revision);
    if (f.build >= 0)
        s.build = static_cast<uint16_t>(f.build);
    // A damaged image still runs: the micro-controller's CRC check tells.
    s.running = !f.noStart && !s.imem.empty();
}

void SbusRing::interrupt(uint8_t rcv, Spico& s, uint32_t number, uint32_t param, bool master)
{
    s.pending = true;
    s.busyLeft = busyReads;
    s.current = number;
    if (master && masterFirmware && masterFirmware(number, s.result)) {
        // answered by the firmware
    } else if (master) {
        switch (number) {
        case 2: s.result = s.intact ? 1 : 0; break;
        case 0: s.result = s.revision; break;
        case 1: s.result = s.build; break;
        default: s.result = param; break;
        }
    } else {
        // An intact image answers 0 to 0x3C here, but 1 to the master's number 2.
        switch (number) {
        case 0x4027: s.result = s.running ? 0x20 : 0; break;
        case 0x3C: s.result = s.intact ? 0 : 1; break;
        case 0x00: s.result = s.revision; break;
        case 0x3F: s.result = s.build; break;
        default: s.result = param; break;
        }
    }
    (void)rcv;
}

// Reading has a side effect: with busyLeft at 2, two reads return busy and the third the result,
// which later reads repeat. The master puts its result in bits 31-16 and busy in bit 15, a SerDes
// in bits 15-0 and bit 16, so a result of 0x4101 reads as 0x41010000 or 0x4101.
uint32_t SbusRing::status(uint8_t rcv, Spico& s, bool master)
{
    const uint32_t busy = master ? 0x8000u : 0x10000u;
    if (!s.pending)
        return master ? (s.result << 16) : (s.result & 0xFFFFu);
    const SpicoFaults& f = faults_[rcv];
    if (!s.running || f.stuckBusy || (f.stuckNumber >= 0 && s.current == static_cast<uint32_t>(f.stuckNumber)))
        return busy;
    if (s.busyLeft > 0) {
        --s.busyLeft;
        return busy;
    }
    return master ? (s.result << 16) : (s.result & 0xFFFFu);
}

void SbusRing::writeMaster(uint8_t da, uint32_t v)
{
    Spico& s = spicos_[0xFD];
    switch (da) {
    case 0x01:
        // Reset wins over start: 0x180 only resets, while 0x100 starts. 0x280 resets and then
        // opens loading.
        if (v & 0x80u) {
            s.running = false;
            s.pending = false;
            s.loading = false;
        }
        if (v & 0x200u)
            s.loading = true;
        else if (s.loading)
            s.loading = false;
        if ((v & 0x100u) && !(v & 0x80u))
            start(0xFD, s);
        break;
    case 0x03:
        if (v & 0x80000000u)
            s.imem.clear();
        break;
    case 0x14:
        if (s.loading) {
            SpicoFaults& f = faults_[0xFD];
            // Hits the word about to land at index corruptWord, then disarms itself, so a repeated
            // download arrives unchanged.
            if (f.corruptWord >= 0 && static_cast<size_t>(f.corruptWord) == s.imem.size()) {
                v ^= 0x00010000u;
                f.corruptWord = -1;
            }
            s.imem.push_back(v);
        }
        break;
    case 0x02:
        s.number = v;
        break;
    case 0x07:
        if (v & 1u)
            interrupt(0xFD, s, s.number, 0, true);
        break;
    default:
        break;
    }
}

void SbusRing::writeSerdes(uint8_t rcv, uint8_t da, uint32_t v)
{
    Spico& s = spicos_[rcv];
    switch (da) {
    case 0x07:
        if (v & 1u) {
            s.running = false;
            s.pending = false;
        }
        if ((v & 2u) && !(v & 1u))
            start(rcv, s);
        break;
    case 0x00:
        // One write both clears the image and opens loading, which on the master takes registers
        // 0x03 and 0x01. A write without bit 30 ends loading but keeps the words.
        if (v & 0x40000000u) {
            s.imem.clear();
            s.loading = true;
        } else {
            s.loading = false;
        }
        break;
    case 0x0A:
        if (s.loading) {
            SpicoFaults& f = faults_[rcv];
            if (f.corruptWord >= 0 && static_cast<size_t>(f.corruptWord) == s.imem.size()) {
                v ^= 0x00010000u;
                f.corruptWord = -1;
            }
            s.imem.push_back(v);
        }
        break;
    case 0x09:
        if (v & 0x8u) {
            s.running = false;
            s.pending = false;
            ++s.resets;
        }
        break;
    case 0x03:
        if (s.running)
            interrupt(rcv, s, v >> 16, v & 0xFFFFu, false);
        else
            s.pending = true;   // answers only once started
        break;
    default:
        break;
    }
}

void SbusRing::write(uint8_t rcv, uint8_t da, uint32_t value)
{
    if (writeHook && rcv != 0xFF && writeHook(rcv, da, value))
        return;
    if (rcv == 0xFF) {
        // Going through write() offers the hook each SerDes under its own address, never 0xFF.
        for (uint8_t r : serdesList_)
            write(r, da, value);
        regs_[0xFF][da] = value;
        return;
    }
    regs_[rcv][da] = value;
    if (rcv == 0xFD)
        writeMaster(da, value);
    else if (spicos_.count(rcv))
        writeSerdes(rcv, da, value);
}

uint32_t SbusRing::read(uint8_t rcv, uint8_t da)
{
    if (uint32_t v = 0; readHook && readHook(rcv, da, v))
        return v;
    if (rcv == 0xFD) {
        Spico& s = spicos_[0xFD];
        if (da == 0x0F)
            return s.running ? 0x12u : 0x00u;
        if (da == 0x08)
            return status(0xFD, s, true);
    } else if (rcv != 0xFF && spicos_.count(rcv) && da == 0x04) {
        return status(rcv, spicos_[rcv], false);
    }
    return reg(rcv, da);
}

std::string SbusRing::describe() const
{
    std::string out = name_ + " ring:";
    char b[96];
    for (const auto& [rcv, s] : spicos_) {
        snprintf(b, sizeof b, " %02x:%s", rcv, s.running ? (s.intact ? "run" : "run/crc") : "off");
        out += b;
    }
    snprintf(b, sizeof b, " clock=%u\n", reg(0xFE, 0x0A));
    return out + b;
}

} // namespace sp::sim::icc
