// The CPU plug-in's bit and scan-buffer functions under libFuzzer. The input
// is read as: one byte choosing the function, four argument words, then the
// scan image (at most 256 bytes). Beyond the sanitizers, each function's
// contract is checked: a field written into the image reads back, bits
// outside it and refused calls leave the image alone, the access-port
// request and response round trip, a bit reversal undone is the identity, a
// status log takes no record past its size and its judge stays in the mask,
// the error-register words keep to their bits and round trip, a
// stack's repair record of any content gives a repair plan of its own
// requests and a capture copy inside its words, the fuse scan's words
// keep to their 26 bits and its verdict and result to the MACs and steps
// they come from, and a capture array of any length stays before the next
// record of its group while a memory-controller group splits into its
// halves without losing or doubling a bit.

#include "hap/cpu/cpu_err.h"
#include "hap/cpu/cpu_frame.h"
#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_hbm_plan.h"
#include "hap/cpu/cpu_mac_err.h"
#include "hap/cpu/cpu_mem.h"
#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_rc_arrays.h"
#include "hap/cpu/cpu_rc_layout.h"
#include "hap/cpu/cpu_seq.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

uint32_t word(const uint8_t*& p, size_t& n)
{
    uint32_t v = 0;
    for (int i = 0; i < 4 && n > 0; ++i, ++p, --n)
        v = (v << 8) | *p;
    return v;
}

bool bit(const std::vector<uint8_t>& img, uint32_t p)
{
    return (img[p / 8] >> (7 - p % 8)) & 1;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void scan(uint32_t value, uint32_t pos, uint32_t width, std::vector<uint8_t> img)
{
    const auto len = static_cast<unsigned int>(img.size());
    const std::vector<uint8_t> before = img;
    const bool fits = width >= 1 && width <= 32 && uint64_t(pos) + width <= uint64_t(len) * 8;
    const int rc = SUB_CPU_MSCAN(img.data(), len, value, pos, width);
    check(rc == (fits ? 0 : -1));
    if (!fits) {
        check(img == before);
        uint32_t out = 0x5A5A5A5A;
        check(SUB_CPU_PSCAN(img.data(), len, &out, pos, width) == -1 && out == 0x5A5A5A5A);
        return;
    }
    for (uint32_t p = 0; p < len * 8; ++p)
        if (p < pos || p >= pos + width)
            check(bit(img, p) == bit(before, p));
        else
            check(bit(img, p) == (((value << (p - pos)) >> 31) & 1));
    uint32_t out = 0;
    check(SUB_CPU_PSCAN(img.data(), len, &out, pos, width) == 0);
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> width);
    check(out == (value & mask));
}

// A status log of `capacity` words filled with as many records as fit: the
// appends stop at its size, and a judge names only MACs of its mask.
void statusLog(uint32_t capacity, uint32_t mask, const std::vector<uint8_t>& img)
{
    std::vector<uint32_t> words(capacity % 64 + 1, 0);
    cpu::mem::StatusLog log(words.data(), words.size());
    size_t at = 0;
    for (uint32_t* slots; (slots = log.next(at < img.size() ? img[at] % 5 : 0)) != nullptr; log.commit())
        for (unsigned m = 0; m < 4; ++m, ++at)
            slots[m] = at < img.size() ? 0x01010101u * img[at] : 0;
    check(log.count() == log.records() && 1 + 5 * log.count() <= words.size());
    for (auto kind : {cpu::mem::LogKind::Sbus, cpu::mem::LogKind::Spico, cpu::mem::LogKind::Ieee,
                      cpu::mem::LogKind::Firmware})
        check((cpu::mem::judge(kind, log, mask & 0xF) & ~(mask & 0xF)) == 0);
}

// The PLL start's operating points and the soft repair's patterns: every
// voltage of the accepted range gives a VID of 1 to 127 and a 12-bit word;
// every whole 6-bit field of a pattern reads its value and the bits past
// the chain's length are clear.
void sequenceValues(uint32_t mv, uint32_t freq, uint32_t bits, uint32_t pattern)
{
    const uint32_t v = 630 + mv % 631;
    const uint32_t vid = cpu::vidOf(v);
    check(vid >= 1 && vid <= 127);
    check((cpu::opWord(vid, freq) >> 12) == 0);
    check(cpu::throttleStep(freq) <= 7);
    const unsigned n = bits % 12204 + 1;
    const int which = pattern % 2 ? 1 : 2;
    std::vector<unsigned char> buf((n + 7) / 8, 0xEE);
    cpu::tdrPattern(buf.data(), n, which);
    for (unsigned k = 0; k < n / 6; ++k) {
        unsigned int field = 0;
        check(SUB_CPU_PSCAN(buf.data(), static_cast<unsigned>(buf.size()), &field, 6 * k, 6) == 0);
        check((field >> 26) == (which == 1 ? 1u : 29u));
    }
    for (unsigned b = n; b < buf.size() * 8; ++b)
        check(((buf[b / 8] >> (7 - b % 8)) & 1) == 0);
}

// The memory-controller error rules and the fault bookkeeping's records.
void macErrors(uint32_t a, uint32_t b, uint32_t c, const std::vector<uint8_t>& img)
{
    using namespace cpu::macerr;
    // A mask write only clears bits; a reset only moves bits to their
    // partners (21, 15, 13, 7, 19) or to the pair bit 25 stands for.
    check((maskWriteValue(a, c) & ~a) == 0);
    check((resetValue(a, b, c) & ~(a | 0x002AA080u | 0x00030000u)) == 0);
    check((freezeSecondWord(a) & ~0x00300000u) == 0);
    check((rowRecord(a) & 0x7FFF8000u) == 0 && (rowRecord(a) >> 31) == 1);
    const uint32_t page = pageRecord(a, b & 7, (c & 1) != 0);
    check((page & 0x7FFC0000u) == 0 && (page >> 31) == 1);
    HalfMap fresh{}, old{};
    for (size_t i = 0; i < img.size() && i < 40; ++i)
        (i < 20 ? fresh : old)[(i % 20) / 4] |= static_cast<uint32_t>(img[i]) << (8 * (i % 4));
    const HalfMap spread = spreadMap(fresh, old);
    check(countBits(spread) <= countBits(fresh));
    for (unsigned q = 144; q < 160; ++q)
        check(!mapBit(spread, q));
}

// The bring-up's rules: the PLL frequency fields stay in their bits and
// give the divider of the rate; the control-word row stays in its two
// ranges; the lane check answers 0, 2 or 3 (and 0 with both rescue bits
// clear); the parameter adaptation and the OPSR overrides read only their
// tables for any vendor and frequency code.
void bringUpRules(uint32_t a, uint32_t b, uint32_t c, uint32_t d, const std::vector<uint8_t>& img)
{
    uint32_t pll[25];
    for (uint32_t i = 0; i < 25; ++i)
        pll[i] = a ^ (i * 0x9E3779B9u);
    const uint32_t before[25] = {pll[0], pll[1], pll[2], pll[3], pll[4], pll[5], pll[6], pll[7], pll[8],
                                 pll[9], pll[10], pll[11], pll[12], pll[13], pll[14], pll[15], pll[16], pll[17],
                                 pll[18], pll[19], pll[20], pll[21], pll[22], pll[23], pll[24]};
    const uint32_t rate = b & 0xFFFF;
    cpu::mem::pllFrequency(pll, rate);
    for (uint32_t i = 0; i < 25; ++i) {
        const uint32_t keep = i == 17 ? ~(0x3Fu << 9) : i == 5 ? ~(0xFFu << 8) : i == 15 ? ~(0x3FFu << 5) : ~0u;
        check((pll[i] & keep) == (before[i] & keep));
    }
    const uint32_t divider = (rate >= 1500 && rate % 50 == 0) ? rate / 50 : rate / 25;
    check(((pll[15] >> 5) & 0x3FF) == (divider & 0x3FF));

    const unsigned row = SUB_GET_RCR_OFFSET(static_cast<unsigned char>(c), static_cast<unsigned short>(d));
    check((row >= 1 && row <= 4) || (row >= 9 && row <= 12));

    uint32_t lanes[3] = {a, b, c};
    cpu::mem::LaneCheck lane(d);
    const uint32_t step = lane.channel(lanes);
    check(step == 0 || step == 2 || step == 3);
    if (!(d & (3u << 28)))
        check(step == 0);

    auto hard = std::make_unique<current_cpu_hard_info_t>();
    if (!img.empty())
        std::memcpy(&hard->gendata, img.data(), std::min(img.size(), sizeof hard->gendata));
    hard->gendata.hbm_phy_parameter[128] = a;
    hard->gendata.hbm_phy_parameter[200] = b;
    const uint32_t v = c % cpu::mem::kVendorCodes, f = d % cpu::mem::kFreqCodes;
    cpu::mem::PhyParameters params(hard->gendata, a, v, f, rate, static_cast<uint8_t>(b));
    check(params.p[39] == rate);
    unsigned int words[4] = {};
    params.registerWords(words);
    uint32_t opsr[26] = {};
    cpu::mem::opsrInit(*hard, a, b, c % 27 == 26 ? 0xFFFFFFFFu : c % 27, v, f, opsr);

    // The stacks' mode registers: 16-bit values, registers 9 to 14 cleared.
    unsigned int mr[16];
    std::fill(mr, mr + 16, 0xFFFFFFFFu);
    cpu::mem::modeRegisters(hard->gendata, a, v, f, mr, true);
    for (unsigned k = 0; k < 16; ++k)
        check(mr[k] <= 0xFFFF && (k < 9 || k == 15 || mr[k] == 0));
    // The two channel groups split a channel mask without loss.
    const uint32_t g0 = cpu::mem::groupMask(a, 0), g2 = cpu::mem::groupMask(a, 2);
    check(g0 <= 0xF && g2 <= 0xF && __builtin_popcount(g0) + __builtin_popcount(g2) == __builtin_popcount(a & 0xFF));
    // A test-mode code on the three paths: one-hot fields in 37 bits, the
    // command words' fixed bits, the PHY registers' fields.
    // (Positions are 0 to 10; a larger one does not fit its field.)
    unsigned int t[2];
    cpu::mem::tmrsWrapperWords(b, t);
    if ((b & 0xF) <= 10 && (b >> 4 & 0xF) <= 10 && (b >> 8 & 0xF) <= 10)
        check((t[1] >> 5) == 0 && __builtin_popcount(t[0] & 0x7FF) == 1 &&
              __builtin_popcount((t[0] >> 11) & 0x7FF) == 1);
    uint32_t w[5];
    cpu::mem::tmrsCodeWords(b, w);
    for (uint32_t x : w)
        check((x & 0x80007u) == 0x80007u);
    const unsigned int guard[5] = {a, b, c, d, a ^ b};
    cpu::mem::tmrsGuardWords(guard, w);
    for (uint32_t x : w)
        check((x & 0x8003Fu) == 0x8003Fu);
    check(cpu::mem::tmrsReg48(b) == ((b >> 4 & 0xF) << 16 | (b & 0xF)));
}

} // namespace

namespace {

// The level words: the core IMR exchange undone is the identity on its
// bits, the group bits round trip, a mask summary stands for the root
// groups it names, the pending word names only the three levels.
void errorWords(uint32_t a, uint32_t b, uint32_t c)
{
    using namespace cpu::err;
    check(coreImrLevel(coreImrLevel(a)) == (a & 0x8FF00000u));
    check((coreAsLevel(a) & ~0x8EF00000u) == 0);
    check(groupBits(groupLevel(a)) == (a & 0x8A00u));
    check(groupLevel(groupBits(a)) == (a & 0x80A00000u));
    check((asgmWord(asgmRoot(a)) & 0x8C000000u) == (a & 0x8C000000u));
    check((asgWord(a, b, c) & ~0x8F000000u) == 0);
    check(erpasWord(a, b, c) <= 7);
    check((coreReset(a) & ~0x0F200000u) == 0 && (chipReset(a) & ~0x0F000000u) == 0);
    check((chipLevel(a, b) & ~0xC0F00000u) == 0);
}

// A repair record built from the input: the image at an offset of the
// record (the rest zero), or the whole record from a generator seeded by
// the words. Whatever it holds, the plan requests only used, unapplied
// slots with their row, marks exactly the channels with a request, keeps
// one of a vendor-6 row pair and stops at vendor 6's pseudo channel 1; the
// capture copy writes only its own words.
void repairRecord(uint32_t a, uint32_t b, uint32_t c, const std::vector<uint8_t>& img)
{
    using namespace cpu::hbm;
    auto rec = std::make_unique<lsi_area_org_cpu_hbm_t>();
    auto* bytes = reinterpret_cast<uint8_t*>(rec.get());
    std::memset(bytes, 0, sizeof *rec);
    if (a & 1) {
        uint32_t x = b | 1;
        for (size_t i = 0; i < sizeof *rec; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            bytes[i] = static_cast<uint8_t>(x);
        }
    } else if (!img.empty()) {
        const size_t at = c % (sizeof *rec - img.size() + 1);
        std::memcpy(bytes + at, img.data(), img.size());
    }
    const uint8_t vendor = static_cast<uint8_t>(a >> 8);
    auto plan = std::make_unique<RepairPlan>();
    RecordFault fault;
    const bool ok = planRepairs(*rec, vendor, *plan, fault);
    bool pc1Used = false;
    for (unsigned j = 0; j < 8; ++j)
        for (unsigned e = 0; e < 32; ++e)
            for (unsigned h = 0; h < 2; ++h)
                pc1Used = pc1Used || (le32(&rec->SPPR[j][1][e][4 * h]) >> 31);
    check(ok == !(vendor == 6 && pc1Used));
    if (!ok) {
        check(fault.j < 8 && fault.e < 32 && fault.h < 2 && (fault.value >> 31) == 1);
        check(le32(&rec->SPPR[fault.j][1][fault.e][4 * fault.h]) == fault.value);
    } else {
        for (unsigned j = 0; j < 8; ++j) {
            bool any = false;
            for (unsigned p = 0; p < 2; ++p)
                for (unsigned e = 0; e < 32; ++e)
                    for (unsigned h = 0; h < 2; ++h) {
                        const uint32_t v = le32(&rec->SPPR[j][p][e][4 * h]);
                        const RowRequest& r = plan->at[j][p][e][h];
                        const bool wanted = (v >> 30) == 2;
                        check(!r.on || (wanted && r.row == (v & 0x3FFF)));
                        if (vendor != 6)
                            check(r.on == wanted);
                        any = any || r.on;
                        if (vendor == 6 && r.on)
                            for (unsigned e2 : {e, e ^ 2u})
                                for (unsigned h2 = 0; h2 < 2; ++h2) {
                                    const RowRequest& o = plan->at[j][p][e2][h2];
                                    check(&o == &r || !o.on || (o.row >> 1) != (r.row >> 1));
                                }
                    }
            check(plan->marked[j] == any);
        }
    }
    std::vector<unsigned int> words(2048, 0xA5A5A5A5u);
    copyToCapture(*rec, words.data());
    for (unsigned w = 0; w < words.size(); ++w)
        if (w < kCaptureFirst || w > kCaptureLast)
            check(words[w] == 0xA5A5A5A5u);
    check(words[601] == le32(&rec->SPPR[0][0][0][0]) && words[1817] == rec->Fru_Fail[1]);
}

// The fuse scan: the scan words of one pass are 26-bit, distinct per
// step and carry the pass in bits 24 and 23; the verdict names only MACs
// of the mask and fails exactly when a judge does; every result bit comes
// from a read of its MAC with the answer bit set.
void fuseScan(uint32_t a, uint32_t b, uint32_t c, const std::vector<uint8_t>& img)
{
    using namespace cpu::mem;
    const uint32_t part = (a & 1) ? 0x41 : (a & 2) ? 0x22 : a >> 8, channel = b & 7, p = (b >> 3) & 1;
    const bool known = part == 0x22 || part == 0x41;
    std::vector<uint32_t> seen;
    for (uint32_t x = 0; x < 2; ++x)
        for (uint32_t e = 0; e < 16; ++e)
            for (uint32_t r = 0; r < 4; ++r) {
                const uint32_t w = fuseScanWord(part, channel, p, x, e, r);
                check(known ? (w >> 26) == 0 && ((w >> 23) & 3) == (p ? 2u : 1u) : w == 0);
                seen.push_back(w);
            }
    std::sort(seen.begin(), seen.end());
    check(!known || std::unique(seen.begin(), seen.end()) == seen.end());

    const uint32_t mask = c & 0xF;
    std::vector<uint32_t> words[4];
    std::vector<std::unique_ptr<StatusLog>> logs;
    size_t at = 0;
    for (auto& w : words) {
        w.assign(1 + 5 * (at < img.size() ? img[at] % 8 : 0), 0);
        logs.push_back(std::make_unique<StatusLog>(w.data(), w.size()));
        for (uint32_t* slots; (slots = logs.back()->next(at < img.size() ? img[at] % 5 : 0)) != nullptr;
             logs.back()->commit())
            for (unsigned m = 0; m < 4; ++m, ++at)
                slots[m] = at < img.size() ? 0x01010101u * img[at] : 0;
    }
    const bool ieee = b & 0x100;
    const FuseScanVerdict v = fuseScanVerdict(ieee, *logs[0], *logs[1], *logs[2], *logs[3], mask);
    const uint32_t sbus = judge(LogKind::Sbus, *logs[1], mask);
    const uint32_t other = ieee ? judge(LogKind::Ieee, *logs[0], mask)
                                : judge(LogKind::Firmware, *logs[2], mask) | judge(LogKind::Spico, *logs[3], mask);
    check((v.n != 0) == ((sbus | other) != 0));
    check(v.n == 0 || v.n == (ieee ? 4u : 6u));
    for (unsigned i = 2; i < v.n; ++i)
        check((v.detail[i] & ~mask) == 0);

    std::vector<unsigned int> reads(4 * 128, 0);
    for (size_t i = 0; i < reads.size() && i < img.size(); ++i)
        reads[i] = 0x01010101u * img[i] ^ a;
    unsigned int result[40];
    std::fill(result, result + 40, 0xA5A5A5A5u);
    fuseScanResult(ieee, p, reads.data(), result);
    for (unsigned i = 32; i < 40; ++i)
        check(result[i] == 0xA5A5A5A5u);
    for (unsigned m = 0; m < 4; ++m)
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned x = 0; x < 2; ++x)
                for (unsigned bitNo = 0; bitNo < 32; ++bitNo) {
                    if (!(result[8 * m + 2 * r + x] >> bitNo & 1u))
                        continue;
                    if (ieee) {
                        check(bitNo / 16 == p);
                        check(reads[4 * (64 * x + 4 * (bitNo % 16) + r) + m] & 1u);
                    } else {
                        check(reads[4 * (32 * x + 16 * (bitNo / 16) + bitNo % 16) + m] >> r & 1u);
                    }
                }
}

// The capture arrays: an array of any length at any record of its group
// ends before the next record and inside the section; a memory-controller
// group's halves give back every bit once.
void captureArrays(uint32_t a, uint32_t b, uint32_t c, const std::vector<uint8_t>& img)
{
    static const unsigned kGroups[] = {33, 34, 36, 37, 39, 40, 41, 42};
    const unsigned group = kGroups[a % 8];
    const std::vector<unsigned> starts = cpu::rc::recordStarts(group);
    const unsigned w = starts[b % starts.size()];
    const unsigned bits = c & 0xFFFF;
    const size_t stored = cpu::rc::storedBytes(starts, w, bits);
    check(stored % 4 == 0 && stored <= (bits ? size_t((bits + 127) / 64 - 1) * 8 : 0));
    check(w + stored / 4 <= cpu::rc::sectionWords(group));
    for (unsigned s : starts)
        check(s <= w || s >= w + stored / 4);

    const cpu::rc::MacGroup& g = cpu::rc::kMacGroups[(a >> 8) % 4];
    for (unsigned j = 0; j < g.words; ++j) {
        uint32_t v = c ^ (j * 0x9E3779B1u);
        if (4 * j + 3 < img.size())
            std::memcpy(&v, img.data() + 4 * j, 4);
        const uint32_t m = cpu::rc::macMask(g, j);
        const uint32_t lo = v & m, hi = v & ~m;
        check((lo | hi) == v && (lo & hi) == 0);
        check(j >= 4 || m == 0xFFFFFFFFu);
        check(j < 4 + 4 * g.block || m == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t op = data[0];
    const uint8_t* p = data + 1;
    size_t n = size - 1;
    const uint32_t a = word(p, n), b = word(p, n), c = word(p, n), d = word(p, n);
    std::vector<uint8_t> img(p, p + (n < 256 ? n : 256));

    // Selectors 0x90 to 0x97: the fuse scan; 0x98 to 0x9F: capture arrays.
    if (op >= 0x90 && op < 0x98) {
        fuseScan(a, b, c, img);
        return 0;
    }
    if (op >= 0x98 && op < 0xA0) {
        captureArrays(a, b, c, img);
        return 0;
    }
    // Selectors 0xC0 to 0xCF: the memory bring-up's rules.
    if (op >= 0xC0 && op < 0xD0) {
        bringUpRules(a, b, c, d, img);
        return 0;
    }
    // Selectors 0xE0 to 0xEF: the memory-controller error rules.
    if (op >= 0xE0 && op < 0xF0) {
        macErrors(a, b, c, img);
        return 0;
    }
    // The top sixteen selectors: the memory routines' status logs.
    if (op >= 0xF0) {
        statusLog(a, b, img);
        return 0;
    }
    // Selectors 0xB0 to 0xBF: a stack's repair record.
    if (op >= 0xB0 && op < 0xC0) {
        repairRecord(a, b, c, img);
        return 0;
    }
    // Selectors 0xA0 to 0xAF: the error-register level and summary words.
    if (op >= 0xA0 && op < 0xB0) {
        errorWords(a, b, c);
        return 0;
    }
    // Selectors 0xD0 to 0xDF: the sequences' value tables.
    if (op >= 0xD0) {
        sequenceValues(a, b, c, d);
        return 0;
    }
    switch (op % 5) {
    case 0:
        // Positions near the image, so that writes happen, and anywhere.
        scan(a, op & 0x80 ? b : (img.empty() ? b : b % (img.size() * 8 + 8)), c % 40, img);
        break;
    case 1: {
        const int bi = static_cast<int>(b), ci = static_cast<int>(c), di = static_cast<int>(d);
        const unsigned int r = SUB_CPU_MSHIFT(a, bi, ci, di);
        // Taking d bits keeps at most d bits set.
        const unsigned width = static_cast<unsigned char>(di);
        check(width >= 32 || static_cast<unsigned>(__builtin_popcount(r)) <= width);
        (void)SUB_CPU_MSHIFT1(static_cast<unsigned char>(a), bi, ci, di);
        (void)SUB_CPU_MSHIFT8((static_cast<unsigned long long>(a) << 32) | b, bi, ci, di);
        break;
    }
    case 2: {
        const auto v = static_cast<unsigned char>(a);
        check(SUB_CPU_BITCHG(SUB_CPU_BITCHG(v)) == v);
        break;
    }
    case 3: {
        unsigned int req[2] = {a, b};
        unsigned char bytes[8];
        check(SUB_CPU_XPACC_IN(req, bytes) == 8);
        unsigned int resp[2] = {};
        check(SUB_CPU_XPACC_OUT(bytes, resp) == 2);
        check(resp[0] == a && resp[1] == (b & 0xE0000000u));
        break;
    }
    default: {
        std::vector<unsigned int> words(img.size() / 4 + 1);
        if (img.size() >= 4)
            std::memcpy(words.data(), img.data(), img.size() / 4 * 4);
        const int count = static_cast<int>(img.size() / 4);
        std::vector<unsigned char> bytes(4 * words.size());
        const int rc = SUB_CPU_WTOB(words.data(), count, bytes.data());
        check(rc == (count > 0 ? 4 * count : -1));
        for (int i = 0; i < count; ++i)
            check(((uint32_t(bytes[4 * i]) << 24) | (uint32_t(bytes[4 * i + 1]) << 16) |
                   (uint32_t(bytes[4 * i + 2]) << 8) | bytes[4 * i + 3]) == words[static_cast<size_t>(i)]);
        break;
    }
    }
    return 0;
}
