#include "hap/cpu/cpu_rdump.h"

#include "hap/cpu/cpu_seq.h"

#include <string>
#include <vector>

// The core array dumps through the group scan rings: the member's segments
// opened, the address loaded with the request bits, the array's delivery
// waited for, the segments opened again and their data fields read. Every
// scan is routed by the node controller's path byte; the node signal
// P_TAP_SEL is on from the first scan to the end, also when a step fails.
namespace cpu::rdump {

namespace {

constexpr uint16_t kControlChain = 0x291;
constexpr unsigned kControlBits = 154;
constexpr unsigned kSignalTapSel = 5;

struct Member {
    const char* name;
    unsigned k0, segments, length, addressWords;
};
constexpr Member kMembers[] = {
    {"CPU_D_RDUMP_OPLBS", 0, 64, 165, 9}, {"CPU_D_RDUMP_IFLBS", 84, 32, 165, 9},
    {"CPU_D_RDUMP_MTLB", 120, 12, 181, 9}, {"CPU_D_RDUMP_OFTAG", 116, 4, 234, 6},
    {"CPU_D_RDUMP_OGTAG", 132, 4, 234, 6}, {"CPU_D_RDUMP_IFTAG", 136, 2, 234, 6},
};

// The segment formats: address inputs in PARA order, data fields (offset,
// width).
struct Format {
    unsigned length;
    unsigned address[9];
    unsigned fields[4][2];
    unsigned nFields;
};
constexpr Format kFormats[] = {
    {165, {6, 5, 4, 42, 3, 43, 44, 46, 45}, {{78, 18}, {97, 18}}, 2},
    {181, {32, 35, 36, 6, 38, 40, 43, 42, 7}, {{78, 22}, {101, 22}}, 2},
    {234, {5, 37, 2, 3, 39, 4}, {{75, 32}, {107, 4}, {112, 32}, {144, 4}}, 4},
};

const Format& formatOf(unsigned length)
{
    for (const Format& f : kFormats)
        if (f.length == length)
            return f;
    return kFormats[0];
}

std::vector<unsigned char> image(unsigned bits)
{
    return std::vector<unsigned char>((bits + 7) / 8, 0);
}

// A dump's start: the entry traced, the first target CPU scanned.
int begin(Seq& s, const char* mode)
{
    s.f.traceIn(nullptr, 0, nullptr, 0, mode);
    CpuUnits cpus;
    const int n = s.f.target("CPU", cpus);
    if (n < 0)
        return -1;
    if (n < 1)
        return s.f.fail(HAP_ARG_UNIT_CEI, {0, 1});
    s.cpu = cpus.front();
    return 0;
}

} // namespace

int ringOf(uint32_t para0)
{
    switch (para0) {
    case 0x80000000u: return 0x219;
    case 0x40000000u: return 0x299;
    case 0x20000000u: return 0x259;
    case 0x10000000u: return 0x2D9;
    default: return -1;
    }
}

int coreOf(uint32_t para1)
{
    for (int c = 0; c < 13; ++c)
        if (para1 == (0x00080000u << c))
            return c;
    return -1;
}

Layout layout(unsigned member, unsigned core)
{
    const Member& m = kMembers[member];
    Layout l;
    l.firstCell = kFirstCoreCell + kCoreCells * core + m.k0;
    l.segments = m.segments;
    l.length = m.length;
    l.openBits = kClosedBits + m.segments * m.length;
    return l;
}

int dump(HCEInfo* info, unsigned member, const char* mode, const unsigned int* para, unsigned int* data)
{
    const Member& mb = kMembers[member];
    Frame f(info, mb.name);
    Seq s(f);
    CpuUnits nodes, sbcs;
    if (begin(s, mode) < 0)
        return -1;
    const int ring = ringOf(para[0]);
    if (ring < 0)
        return f.fail(HAP_ARG_PARA_CEI, {0, 1, para[0]});
    const int core = coreOf(para[1]);
    if (core < 0)
        return f.fail(HAP_ARG_PARA_CEI, {0, 1, para[1]});
    const Layout l = layout(member, static_cast<unsigned>(core));
    const Format& fm = formatOf(l.length);
    const int nn = f.target("NODE", nodes, 0x80000000u, 0);
    if (nn < 0)
        return -1;
    if (nn != 1)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 5});
    Component* node = nodes.front();
    unsigned int signal[32] = {kSignalTapSel}, scratch[32] = {};
    if (s.exec(node, "CPU_D_NODE_GPIO", "ON", signal, scratch) < 0)
        return -1;
    // From here on the signal goes off again, whatever happens; a failure
    // of that call does not replace the first error.
    const int rc = [&]() -> int {
        const int ns = f.units("SBC_N", node, sbcs);
        if (ns < 0)
            return -1;
        if (ns != 1)
            return f.fail(HAP_ARG_UNIT_CEI, {0, 6});
        Component* sbc = sbcs.front();
        const auto ring16 = static_cast<uint16_t>(ring);
        auto out = [&](uint16_t chain, std::vector<unsigned char>& img, unsigned bits) {
            return sbcPath(s, sbc, 0x80) < 0 ? -1 : s.scanOut(chain, img.data(), bits);
        };
        auto in = [&](uint16_t chain, std::vector<unsigned char>& img, unsigned bits) {
            return sbcPath(s, sbc, 0x80) < 0 ? -1 : s.scanIn(chain, img.data(), bits);
        };
        auto set = [&](std::vector<unsigned char>& img, unsigned pos, bool on) {
            return SUB_CPU_MSCAN(img.data(), static_cast<unsigned>(img.size()), on ? 0x80000000u : 0, pos, 1);
        };
        // Scan control chain: bits 9, 16 and 21 of each 22-bit group.
        auto ctlRead = image(kControlBits), ctl = image(kControlBits);
        if (out(kControlChain, ctlRead, kControlBits) < 0)
            return -1;
        int last = 0;
        for (unsigned g = 0; g < 7; ++g)
            for (unsigned b : {9u, 16u, 21u})
                last = set(ctl, 22 * g + b, true);
        if (last)
            return f.fail(HAP_ARG_DATA_CEI, {0, 0xFFFFFFFFu, 3});
        if (in(kControlChain, ctl, kControlBits) < 0)
            return -1;
        auto closedRead = image(kClosedBits), closed = image(kClosedBits);
        auto openRead = image(l.openBits), open = image(l.openBits);
        auto openSegments = [&]() {
            if (out(ring16, closedRead, kClosedBits) < 0)
                return -1;
            std::fill(closed.begin(), closed.end(), 0);
            int r = 0;
            for (unsigned j = 0; j < l.segments; ++j)
                r = set(closed, 6 * (l.firstCell + j), true);
            if (r)
                return f.fail(HAP_ARG_DATA_CEI, {0, 0xFFFFFFFFu, 3});
            return in(ring16, closed, kClosedBits);
        };
        // Open, load the address with the request bits, wait.
        if (openSegments() < 0 || out(ring16, openRead, l.openBits) < 0)
            return -1;
        int r = 0;
        for (unsigned j = 0; j < l.segments; ++j) {
            const unsigned sj = l.segmentStart(j);
            set(open, sj + l.length, false);
            set(open, sj + l.length + 3, true);
            set(open, sj + l.length + 5, true);
            for (unsigned a = 0; a < mb.addressWords; ++a)
                r = set(open, sj + fm.address[a], (para[2 + a] & 0x80000000u) != 0);
        }
        if (r)
            return f.fail(HAP_ARG_DATA_CEI, {0, 0xFFFFFFFFu, 3});
        if (in(ring16, open, l.openBits) < 0 || s.wait(kDeliveryWaitMs) < 0)
            return -1;
        // The request bits cleared with the whole closed ring.
        std::fill(closed.begin(), closed.end(), 0);
        if (out(ring16, closedRead, kClosedBits) < 0 || in(ring16, closed, kClosedBits) < 0)
            return -1;
        // Open again and read the fields out; the ring is left closed and zero.
        if (openSegments() < 0 || out(ring16, openRead, l.openBits) < 0)
            return -1;
        const unsigned per = fm.nFields;
        for (unsigned j = 0; j < l.segments; ++j)
            for (unsigned k = 0; k < per; ++k) {
                unsigned int w = 0;
                SUB_CPU_PSCAN(openRead.data(), static_cast<unsigned>(openRead.size()), &w,
                              l.segmentStart(j) + fm.fields[k][0], fm.fields[k][1]);
                data[per * j + k] = w;
            }
        std::fill(open.begin(), open.end(), 0);
        return in(ring16, open, l.openBits);
    }();
    if (rc < 0) {
        KeptError kept(info);
        f.api->hapi_exec_hap(info, node, "CPU_D_NODE_GPIO", "OFF", signal, scratch);
        kept.restore();
        return -1;
    }
    if (s.exec(node, "CPU_D_NODE_GPIO", "OFF", signal, scratch) < 0)
        return -1;
    f.traceIn(nullptr, 0, nullptr, 0, "HAP_OUT");
    return 0;
}

unsigned segmentLength(unsigned cell)
{
    if (cell < kFirstCoreCell)
        return cell >= 128 && cell < 160 ? 181 : 165;
    const unsigned k = (cell - kFirstCoreCell) % kCoreCells;
    if (k < 64 || (k >= 84 && k < 116))
        return 165;
    if ((k >= 64 && k < 76) || (k >= 120 && k < 132))
        return 181;
    if (k >= 76 && k < 84)
        return 252;
    return 234;
}

unsigned tagBankCell(unsigned bank, unsigned e)
{
    static constexpr unsigned kFirst[4] = {201, 161, 200, 160};
    return kFirst[bank & 3] + 2 * e;
}

// The level-2 tags: sixteen entries of one bank at one index, with every
// segment of the ring open; each write image is the image just read with
// only the bits of the step changed.
int l2tag(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    Frame f(info, "CPU_D_RDUMP_L2TAG1");
    Seq s(f);
    if (begin(s, mode) < 0)
        return -1;
    static constexpr uint16_t kRings[4] = {0x219, 0x299, 0x259, 0x2D9};
    const uint16_t ring = kRings[(para[0] >> 27) & 3];
    const uint32_t index = (para[0] >> 2) & 0x1FF, bank = para[0] & 3;
    // Bit 0 of every cell in the open ring.
    std::vector<unsigned> openBit(kCells), start(kCells);
    unsigned pos = 0;
    for (unsigned i = 0; i < kCells; ++i) {
        start[i] = pos;
        openBit[i] = pos + segmentLength(i);
        pos = openBit[i] + 6;
    }
    auto set = [](std::vector<unsigned char>& img, unsigned p, bool on) {
        return SUB_CPU_MSCAN(img.data(), static_cast<unsigned>(img.size()), on ? 0x80000000u : 0, p, 1);
    };
    auto ctl = image(kControlBits);
    if (s.scanOut(kControlChain, ctl.data(), kControlBits) < 0)
        return -1;
    int last = 0;
    for (unsigned k = 0; k < 7; ++k) {
        set(ctl, 21 + 22 * k, true);
        set(ctl, 16 + 22 * k, true);
        last = SUB_CPU_MSCAN(ctl.data(), static_cast<unsigned>(ctl.size()), 0x10000000u, 6 + 22 * k, 6);
    }
    if (last)
        return f.fail(HAP_ARG_DATA_CEI, {0, 0xFFFFFFFFu, 3});
    if (s.scanIn(kControlChain, ctl.data(), kControlBits) < 0)
        return -1;
    auto closed = image(kClosedBits), open = image(kOpenBits);
    auto openAll = [&]() {
        if (s.scanOut(ring, closed.data(), kClosedBits) < 0)
            return -1;
        for (unsigned i = 0; i < kCells; ++i)
            set(closed, 6 * i, true);
        return s.scanIn(ring, closed.data(), kClosedBits);
    };
    auto closeAll = [&]() {
        for (unsigned i = 0; i < kCells; ++i)
            set(open, openBit[i], false);
        return s.scanIn(ring, open.data(), kOpenBits);
    };
    auto request = [&](bool on) {
        if (s.scanOut(ring, closed.data(), kClosedBits) < 0)
            return -1;
        for (unsigned e = 0; e < 16; ++e) {
            set(closed, 6 * tagBankCell(bank, e) + 3, on);
            set(closed, 6 * tagBankCell(bank, e) + 5, on);
        }
        return s.scanIn(ring, closed.data(), kClosedBits);
    };
    // Index bits 0 to 8 at these offsets of a bank segment.
    static constexpr unsigned kIndex[9] = {6, 5, 4, 42, 3, 43, 44, 46, 45};
    if (openAll() < 0 || s.scanOut(ring, open.data(), kOpenBits) < 0)
        return -1;
    for (unsigned e = 0; e < 16; ++e)
        for (unsigned b = 0; b < 9; ++b)
            set(open, start[tagBankCell(bank, e)] + kIndex[b], (index >> b) & 1);
    if (closeAll() < 0 || request(true) < 0 || s.wait(kDeliveryWaitMs) < 0 || request(false) < 0 || openAll() < 0 ||
        s.scanOut(ring, open.data(), kOpenBits) < 0)
        return -1;
    for (unsigned e = 0; e < 16; ++e) {
        const unsigned p = start[tagBankCell(bank, e)];
        uint64_t v = 0;
        for (unsigned b = 0; b < 18; ++b) {
            unsigned int hi = 0, lo = 0;
            SUB_CPU_PSCAN(open.data(), static_cast<unsigned>(open.size()), &hi, p + 95 - b, 1);
            SUB_CPU_PSCAN(open.data(), static_cast<unsigned>(open.size()), &lo, p + 114 - b, 1);
            v |= uint64_t(hi >> 31) << (35 - b);
            v |= uint64_t(lo >> 31) << b;
        }
        data[2 * e] = static_cast<uint32_t>(v >> 32);
        data[2 * e + 1] = static_cast<uint32_t>(v);
    }
    if (closeAll() < 0)
        return -1;
    f.traceIn(nullptr, 0, nullptr, 0, "HAP_OUT");
    return 0;
}

} // namespace cpu::rdump

extern "C" int CPU_D_RDUMP_L2TAG1(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_D_RDUMP_L2TAG1", cpu::rdump::l2tag, mode, para, data);
}

#define CPU_RDUMP_ENTRY(name, member)                                                                     \
    extern "C" int name(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)   \
    {                                                                                                     \
        return cpu_guard(                                                                                 \
            info, #name,                                                                                  \
            [](HCEInfo* i, const char* m, const unsigned int* p, unsigned int* d) {                       \
                return cpu::rdump::dump(i, member, m, p, d);                                              \
            },                                                                                            \
            mode, para, data);                                                                            \
    }

CPU_RDUMP_ENTRY(CPU_D_RDUMP_OPLBS, 0)
CPU_RDUMP_ENTRY(CPU_D_RDUMP_IFLBS, 1)
CPU_RDUMP_ENTRY(CPU_D_RDUMP_MTLB, 2)
CPU_RDUMP_ENTRY(CPU_D_RDUMP_OFTAG, 3)
CPU_RDUMP_ENTRY(CPU_D_RDUMP_OGTAG, 4)
CPU_RDUMP_ENTRY(CPU_D_RDUMP_IFTAG, 5)
