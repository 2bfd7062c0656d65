// The router's per-port register dump: lists, reads and packing.

#include "hap/cpuicc/rnr_dump.h"
#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_link.h"

#include <vector>

namespace rnrdump {

namespace {

// Registers in a run are 8 bytes apart, and each run is read with one CSR request.
struct Run {
    uint32_t base;   // without the port field
    unsigned count;
};
// The counts add up to the 11 capture values that packExtraction copies.
constexpr Run kCapture[] = {{0x49000300, 10}, {0x49000748, 1}};
// These 31 registers come in the same order as in routerList, so both ways of reading fill
// d.router alike and packRegisters serves both.
constexpr Run kRouter[] = {{0x46000000, 4}, {0x46000080, 1}, {0x460000C0, 17},
                           {0x46000158, 2}, {0x46000170, 1}, {0x46000180, 6}};
// The ICC runs and the empty slots after them.
struct IccRun {
    uint32_t base;
    unsigned count, gapAfter;
};
// Counts and gaps add up to 254 slots. The gaps fall on slots 145, 146 and 175, where iccList puts
// its 0x6C0 and 0x6C8 reads. A change to a run here has to be matched there, or later registers
// land in different slots.
constexpr IccRun kIcc[] = {{0x49000000, 91, 0}, {0x49000300, 54, 2}, {0x490004C0, 28, 1}, {0x490005A8, 8, 0},
                           {0x49000600, 45, 0}, {0x49001000, 21, 0}, {0x490010D8, 4, 0}};
struct SbusRange {
    uint32_t first, count;
};
// The ranges give 34 + 137 = 171 words per lane, but lanes are stored 172 words apart, so the last
// word of each lane is not written by the read.
constexpr SbusRange kMldRanges[] = {{0x00, 34}, {0x77, 137}};
// 13 + 1 + 1 = 15 words, exactly the distance between the two lanes in d.serdes.
constexpr SbusRange kSerdesRanges[] = {{0x00, 13}, {0xFD, 1}, {0xFF, 1}};

// The port number goes to bit 12 for the 0x46 registers and to bit 20 for the others: for port 3,
// 0x46000080 becomes 0x46003080 and 0x49000300 becomes 0x49300300.
uint64_t portAddress(uint32_t base, int n)
{
    if ((base & 0xFF000000u) == 0x46000000u)
        return base | (static_cast<uint64_t>(n) << 12);
    return base | (static_cast<uint64_t>(n) << 20);
}

} // namespace

// The position of a code decides where its reply is stored and packed, so reordering the list
// changes the dump layout.
const uint32_t kInterruptCodes[kInterrupts] = {
    0x0,       0xB0002,   0xC0080,   0x150100,  0x153100,  0x154100,  0x157100,  0x158100,  0x1E0000,  0x1F0000,
    0x1260000, 0x1260100, 0x1260200, 0x1260300, 0x1260400, 0x1260500, 0x1260600, 0x1260700, 0x1260900, 0x1260A00,
    0x1260B00, 0x1261000, 0x1261100, 0x1261200, 0x1261300, 0x1261400, 0x1261500, 0x1261600, 0x1261700, 0x1261800,
    0x1262000, 0x1262100, 0x1262200, 0x1262300, 0x1262400, 0x1263000, 0x1263100, 0x1263200, 0x1263300, 0x1263400,
    0x1263500, 0x1263600, 0x1263700, 0x1263800, 0x1263900, 0x1263A00, 0x1263B00, 0x1263C00, 0x1264000, 0x1264100,
    0x1264200, 0x1264300, 0x1264400, 0x1264500, 0x1264600, 0x1264700, 0x1264800, 0x1264900, 0x1264A00, 0x1264B00,
    0x1264C00, 0x1264D00, 0x1264E00, 0x1264F00, 0x1265100, 0x1265200, 0x1265500, 0x1265B00, 0x1265C00, 0x12E0010,
    0x12E0008, 0x12E0020, 0x12E8000, 0x3F0000,  0x40270000, 0x40690000,
};

// One bit can switch on several groups: 0x01 selects rilo and mld, 0x02 selects icc and mld.
// Either 0x20 or 0x40 selects the interrupts, and 0x08 selects nothing.
Groups Groups::of(uint32_t e)
{
    Groups g;
    g.rilo = e & 0x01;
    g.icc = e & 0x06;
    g.mld = e & 0x07;
    g.serdes = e & 0x10;
    g.interrupts = e & 0x60;
    return g;
}

// Returns -1 when the entry must end, 0 when every access worked, and 1 when some access failed
// but the dump went on. The capture and router runs are read whatever groups are selected.
int collect(icc::Frame& f, Component* rnr, int n, const Groups& g, uint32_t linkregFlags, PortDump& d)
{
    int carried = 0;
    // One CSR run into `out`; the result buffer cleared first.
    auto csr = [&](uint64_t a, unsigned count, uint64_t* out) -> int {
        const unsigned long long req[9] = {a, count, 1, 0, 0, 0, 0, 0, 0};
        // A run must fit in 128 words; the longest here is 91. The buffer is new and zeroed for
        // each run, so a failed read cannot store values left over from the run before.
        std::array<unsigned long long, 128> v{}, m{};
        const int rc = CPUICC_COM_CSR_RW(f.info, rnr, "READ", req, v.data(), m.data());
        if (f.ends())
            return -1;
        carried |= rc != 0;
        for (unsigned i = 0; i < count; ++i)
            out[i] = v[i];
        return 0;
    };
    unsigned at = 0, run = 0;
    for (const Run& r : kCapture) {
        f.print(__LINE__, "DUMP port %d RNR-RC %d", n, run++);
        if (csr(portAddress(r.base, n), r.count, &d.capture[at]) < 0)
            return -1;
        at += r.count;
    }
    at = run = 0;
    for (const Run& r : kRouter) {
        f.print(__LINE__, "DUMP port %d RNR-REG %d", n, run++);
        if (csr(portAddress(r.base, n), r.count, &d.router[at]) < 0)
            return -1;
        at += r.count;
    }
    if (g.rilo) {
        f.print(__LINE__, "DUMP port %d RILO-REG %d", n, 0);
        // The port field starts at 1 here: port 0 reads 0x47000010 and 0x47000018, port 1 starts
        // at 0x47000020.
        if (csr(0x47000000ull | (static_cast<uint64_t>(n + 1) << 4), 2, d.rilo.data()) < 0)
            return -1;
    }
    if (g.icc) {
        at = run = 0;
        for (const IccRun& r : kIcc) {
            f.print(__LINE__, "DUMP port %d ICC-REG %d", n, run++);
            if (csr(portAddress(r.base, n), r.count, &d.icc[at]) < 0)
                return -1;
            // Gap slots are skipped, not cleared, so they keep what the caller's PortDump held.
            at += r.count + r.gapAfter;
        }
    }
    const int lanes = collectLanes(f, rnr, n, g, linkregFlags, d);
    if (lanes < 0)
        return -1;
    return carried | lanes;
}

int collectLanes(icc::Frame& f, Component* rnr, int n, const Groups& g, uint32_t linkregFlags, PortDump& d)
{
    int carried = 0;
    auto sbus = [&](uint8_t rcv, uint32_t first, uint32_t count, uint32_t* out) -> int {
        const unsigned int req[6] = {rcv, first, 1, 1, count, 0};
        // The buffer bounds a range to 256 words; the longest range in use is 137.
        std::array<unsigned int, 256> w{};
        const int rc = CPUICC_COM_SBUS_CMD(f.info, rnr, "READ", req, w.data());
        if (f.ends())
            return -1;
        carried |= rc != 0;
        for (uint32_t i = 0; i < count; ++i)
            out[i] = w[i];
        return 0;
    };
    if (g.mld) {
        for (int l = 0; l < 2; ++l) {
            unsigned k = 0, idx = 0;
            for (const SbusRange& r : kMldRanges) {
                f.print(__LINE__, l ? "DUMP port %d MLD-LANE1 SBUS-REG %d" : "DUMP port %d MLD-LANE0 SBUS-REG %d", n,
                        idx++);
                // The SBus address tables hold two entries per port, lane 0 first, so port 3 lane
                // 1 is entry 7.
                if (sbus(rnrlink::kMldPcsSbus[2 * n + l], r.first, r.count, &d.mld[172u * l + k]) < 0)
                    return -1;
                k += r.count;
            }
        }
    }
    if (g.serdes) {
        for (int l = 0; l < 2; ++l) {
            unsigned k = 0, idx = 0;
            for (const SbusRange& r : kSerdesRanges) {
                f.print(__LINE__, l ? "DUMP port %d SERDES-LANE1 SBUS-REG %d" : "DUMP port %d SERDES-LANE0 SBUS-REG %d",
                        n, idx++);
                if (sbus(rnrlink::kRcvSbus[2 * n + l], r.first, r.count, &d.serdes[15u * l + k]) < 0)
                    return -1;
                k += r.count;
            }
        }
    }
    if (g.interrupts) {
        for (int l = 0; l < 2; ++l)
            for (unsigned i = 0; i < kInterrupts; ++i) {
                f.print(__LINE__,
                        l ? "DUMP port %d SERDES-LANE1 SBUS-INTERRUPT %d" : "DUMP port %d SERDES-LANE0 SBUS-INTERRUPT %d",
                        n, i);
                const unsigned int req[8] = {rnrlink::kRcvSbus[2 * n + l], 3, 1, 1, 1, 0, 0, linkregFlags | 1};
                // The array carries the code out and the reply back. If the call returns without
                // storing a reply, the interrupt slot keeps the code itself.
                unsigned int w[2] = {kInterruptCodes[i], kInterruptCodes[i]};
                const int rc = CPUICC_COM_LINKREG_RW(f.info, rnr, "WRITE", req, w);
                if (f.ends())
                    return -1;
                carried |= rc != 0;
                d.interrupts[kInterrupts * l + i] = w[0];
            }
    }
    return carried;
}

void packExtraction(const PortDump& d, unsigned int* b)
{
    // The caller's buffer must hold 1024 words. They are cleared first, so whatever the packing
    // below does not reach reads as 0.
    for (unsigned i = 0; i < 1024; ++i)
        b[i] = 0;
    for (unsigned i = 0; i < 11; ++i)
        put64(b + 2 * i, d.capture[i]);
    packRegisters(d, b + 22);
    // The register block takes 62 + 4 + 2 * 254 = 574 words, so the lanes start at 22 + 574 = 596.
    packLanes(d, b + 596);
}

void packRegisters(const PortDump& d, unsigned int* b)
{
    for (unsigned i = 0; i < 31; ++i)
        put64(b + 2 * i, d.router[i]);
    for (unsigned i = 0; i < 2; ++i)
        put64(b + 62 + 2 * i, d.rilo[i]);
    for (unsigned i = 0; i < kIccSlots; ++i) {
        const uint64_t v = d.icc[i];
        // One slot is stored with its 32-bit halves exchanged: 0x1111111122222222 goes out as
        // 0x2222222211111111.
        put64(b + 66 + 2 * i, i == kSwappedSlot ? (v << 32) | (v >> 32) : v);
    }
}

void packLanes(const PortDump& d, unsigned int* b)
{
    for (unsigned i = 0; i < kMldWords / 2; ++i)
        b[i] = (d.mld[2 * i] << 16) | (d.mld[2 * i + 1] & 0xFFFF);
    for (unsigned i = 0; i < kSerdesWords; ++i)
        b[kMldWords / 2 + i] = d.serdes[i];
    for (unsigned i = 0; i < kInterrupts; ++i)
        b[kMldWords / 2 + kSerdesWords + i] = (d.interrupts[2 * i] << 16) | (d.interrupts[2 * i + 1] & 0xFFFF);
}

namespace {

// The capture read's lists: offsets from the port's base, each closed by
// an entry that breaks the run before it (the burst read leaves it out).
std::vector<unsigned int> routerList()
{
    std::vector<unsigned int> l = {0x0, 0x8, 0x10, 0x18, 0x80};
    for (unsigned a = 0xC0; a <= 0x140; a += 8)
        l.push_back(a);
    for (unsigned a : {0x158u, 0x160u, 0x170u})
        l.push_back(a);
    for (unsigned a = 0x180; a <= 0x1A8; a += 8)
        l.push_back(a);
    l.push_back(0);
    return l;
}

std::vector<unsigned int> iccList()
{
    std::vector<unsigned int> l;
    // Both ends are included: 0x6C0 to 0x6C8 adds two offsets, and 0x6C0 to 0x6C0 adds one.
    auto run = [&](unsigned from, unsigned to) {
        for (unsigned a = from; a <= to; a += 8)
            l.push_back(a);
    };
    run(0x000, 0x2D0);
    run(0x300, 0x4A8);
    run(0x6C0, 0x6C8);
    run(0x4C0, 0x598);
    run(0x6C0, 0x6C0);
    run(0x5A8, 0x5E0);
    run(0x600, 0x760);
    run(0x1000, 0x10A0);
    run(0x10D8, 0x10F0);
    l.push_back(0);
    return l;
}

// `count` must not exceed the list size. Callers pass the size of the destination array, one less
// than the list, which drops the closing entry's value. On failure `out` is left untouched.
int burst(icc::Frame& f, Component* rnr, const std::vector<unsigned int>& list, uint32_t base, uint64_t* out,
          size_t count)
{
    std::vector<unsigned long long> v(list.size(), 0), m(list.size(), 0);
    if (CPUICC_COM_TDBURST_READ(f.info, rnr, list.data(), base, 8, v.data(), m.data(), 0,
                                static_cast<int>(list.size())) != 0 ||
        f.failed())
        return -1;
    for (size_t i = 0; i < count; ++i)
        out[i] = v[i];
    return 0;
}

} // namespace

// Unlike collect, this stops at the first failed read, and it fills only the router, rilo and icc
// parts of the PortDump.
int collectLists(icc::Frame& f, Component* rnr, int n, const Groups& g, PortDump& d)
{
    // The lists are the same for every port, so they are built once, on the first call; the port
    // number enters only through the base address.
    static const std::vector<unsigned int> kRouterList = routerList(), kIccList = iccList();
    static const std::vector<unsigned int> kRiloList = {0x0, 0x8, 0};
    const uint32_t p = static_cast<uint32_t>(n);
    f.print(__LINE__, "TL_%d RCB 0xcx_Router Statistics READ adr %d", n, 0);
    if (burst(f, rnr, kRouterList, 0x46000000u | (p << 12), d.router.data(), d.router.size()) < 0)
        return -1;
    if (g.rilo) {
        f.print(__LINE__, "TL_%d RCB 0xcx_Hypervisor Registers READ adr %d", n, 31);
        if (burst(f, rnr, kRiloList, 0x47000000u | ((p + 1) << 4), d.rilo.data(), d.rilo.size()) < 0)
            return -1;
    }
    if (g.icc) {
        f.print(__LINE__, "TL_%d RCB 0xcx_SP Registers READ adr %d", n, 33);
        if (burst(f, rnr, kIccList, 0x49000000u | (p << 20), d.icc.data(), d.icc.size()) < 0)
            return -1;
    }
    return 0;
}

// Words 0 to 3 are left to the caller, and the lanes follow the 574 register words at 4 + 574 =
// 578. Nothing is cleared and no group is checked, so parts of the PortDump that were not read are
// copied as they stand. The capture registers are not part of this layout.
void packCaptureDump(const PortDump& d, unsigned int* b)
{
    packRegisters(d, b + 4);
    packLanes(d, b + 578);
}

} // namespace rnrdump
