// Dumps the configuration of one TC of the network interface into one
// record: the selected register groups (burst reads, per CQ), then, with
// OPSR9 bit 61 set, the selected TC RAM regions.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_rni.h"

#include <vector>

namespace {

using namespace icc::rni;

// Builds a packed record behind a four-word header, with para[0] as the TC, para[1] as the bits
// choosing register groups and para[2] as the bits choosing RAM regions. Two constant tables drive
// it: body turns each chosen group into burst reads, run by run for each CQ, and each chosen
// region into RAM requests. Both parts append at the same running position, so the place of a
// group or region depends on what was chosen before it. The RAM reads come between the two OPSR9
// writes that set and clear bit 61.
constexpr unsigned kListMax = 50, kBounds = 4;

// A register group as the hardware lists it: the addresses (only a run's
// first one is read from), the run bounds (indices into the list), and the
// parameter words {register total, number of runs, number of CQs, kind of
// offset}.
struct GroupDesc {
    unsigned long long list[kListMax];
    int bounds[kBounds];
    int params[4];
};
// Offset kinds: per TC and CQ, per TC only, none, per TC in the 0x47 block,
// per TC window.
enum Offset { TcCq, Tc, None, Tc100, TcWindow };

struct Run {
    unsigned long long start;
    int registers;
};
struct GroupRuns {
    std::vector<Run> runs;
    int cqs, offset;
};
// The position in this table is the bit number in para[1]. A group can have at most 50 registers
// and 4 runs, the fixed sizes in GroupDesc; group 10 already uses the full 50. Groups 0 and 4 name
// their first address in two runs, so that register appears twice in the output.
const GroupRuns kGroups[13] = {
    {{{0x40000000, 1}, {0x40000000, 17}}, 12, TcCq},
    {{{0x40400000, 30}}, 12, TcCq},
    {{{0x40800000, 16}, {0x40800108, 30}, {0x40800800, 3}}, 48, TcCq},
    {{{0x40C00008, 9}, {0x40C00100, 26}}, 1, Tc},
    {{{0x40E00800, 1}, {0x40E00800, 10}}, 16, TcCq},
    {{{0x4600F000, 5}}, 1, None},
    {{{0x470000C0, 6}}, 1, None},
    {{{0x47000100, 17}, {0x470001A0, 3}, {0x470001C0, 1}}, 1, Tc100},
    {{{0x48000000, 47}}, 1, TcWindow},
    {{{0x48000400, 20}, {0x48000500, 18}}, 1, TcWindow},
    {{{0x48000830, 50}}, 1, TcWindow},
    {{{0x48000C08, 6}}, 1, TcWindow},
    {{{0x48001008, 14}, {0x48001080, 5}}, 1, TcWindow},
};

// The constant descriptions: every register of a run listed by address.
std::vector<GroupDesc> makeDescs()
{
    std::vector<GroupDesc> out;
    for (const GroupRuns& g : kGroups) {
        GroupDesc d{};
        int at = 0, j = 0;
        for (const Run& r : g.runs) {
            d.bounds[j++] = at;
            for (int i = 0; i < r.registers; ++i)
                d.list[at++] = r.start + 8ull * static_cast<unsigned>(i);
        }
        d.params[0] = at;
        d.params[1] = j;
        d.params[2] = g.cqs;
        d.params[3] = g.offset;
        out.push_back(d);
    }
    return out;
}
// Built during static initialisation, which follows the order of definition within a source file,
// so this must stay below kGroups.
const std::vector<GroupDesc> kGroupDescs = makeDescs();

struct RamRegion {
    unsigned ram, passes;
    std::vector<std::pair<unsigned, unsigned>> entries;   // (start, values per pass)
};
// The position here is the bit number in para[2], not the RAM number: bits 3 and 5 both read RAM
// 3, at different starts.
const RamRegion kRegions[9] = {
    {0, 1, {{0x0, 128}}},
    {1, 3, {{0x0, 128}}},
    {2, 3, {{0x0, 1024}, {0x400, 256}, {0x800, 1024}, {0xC00, 256}}},
    {3, 3, {{0x0, 128}, {0x1000, 128}, {0x2000, 128}, {0x3000, 128}, {0x4000, 128}, {0x5000, 128}}},
    {4, 3, {{0x0, 512}}},
    {3, 3, {{0x800, 512}, {0x1800, 512}, {0x2800, 512}, {0x3800, 512}, {0x4800, 512}}},
    {6, 3, {{0x0, 512}}},
    {7, 1, {{0x0, 68}}},
    {8, 1, {{0x0, 78}, {0x100, 1}, {0x200, 1}, {0x300, 1}, {0x400, 1}, {0x500, 1}}},
};

constexpr unsigned long long kRamcCtrl = 0x48000400, kOpsr09 = 0x48000518, kTcStep = 0x100000, kBit61 = 1ull << 61;

// Gives the distance from a table address, which is that of TC 0 and CQ 0, to the wanted one. With
// TcCq, t = 2 and q = 3 give 0x2030000, so 0x40000000 becomes 0x42030000.
unsigned long long offsetOf(int kind, unsigned long long t, unsigned long long q)
{
    switch (kind) {
    case TcCq: return t * 0x1000000 + q * 0x10000;
    case Tc: return t * 0x1000000;
    case Tc100: return t * 0x100;
    case TcWindow: return t * kTcStep;
    default: return 0;
    }
}

} // namespace

// Copies the full 50, 4 and 4 elements whatever the group uses, so each array passed in must be at
// least that long.
void SUB_CPUICC_RNI_CFGRD_ARYCP(unsigned long long* srcList, unsigned long long* list, int* srcBounds, int* bounds,
                                int* srcParams, int* params)
{
    for (unsigned i = 0; i < kListMax; ++i)
        list[i] = srcList[i];
    for (unsigned i = 0; i < kBounds; ++i)
        bounds[i] = srcBounds[i];
    for (unsigned i = 0; i < 4; ++i)
        params[i] = srcParams[i];
}

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNI_CONFIG_READ.cpp");
    f.trace(__LINE__, para, 12, data, 0, mode);
    Component* rni = nullptr;
    if (select(f, rni) < 0)
        return -1;
    const uint32_t t = para[0];
    // Larger numbers would reach other blocks (TC 16: a router port).
    if (SUB_CPUICC_IS_INVALID_TC_NO(t, &f.err))
        return f.report(__LINE__);

    std::vector<unsigned long long> buffer(25088 / 8, 0);
    unsigned long long zero = 0, none = 0;
    const unsigned long long ramc = kRamcCtrl + t * kTcStep;
    f.print(__LINE__, "RAMC INIT:PARA[0/1/2/3/4/5/6]=%016llx/%016llx/%016llx/%016llx/%016llx/%016llx/%016llx", ramc, 1ull,
            0ull, 0ull, 0ull, 0ull, 0ull);
    f.print(__LINE__, "RAMC INIT:DATA[0/1/2/3/4/5/6]=%016llx/%016llx/%016llx/%016llx/%016llx/%016llx/%016llx", 0ull, 0ull,
            0ull, 0ull, 0ull, 0ull, 0ull);
    if (goOnCsr(f, rni, "WRITE", {ramc, 1}, &zero, &none) < 0)
        return -1;

    data[1] = 0;
    data[2] = 0;
    data[3] = 4;
    // w is the next free word and b the bytes used so far; both start past the header and move
    // together, so b stays 4 * w.
    unsigned w = 4, b = 16;
    for (unsigned k = 0; k < 13; ++k) {
        if (!(para[1] & (1u << k)))
            continue;
        GroupDesc g{};
        // A local copy is needed because the copy routine takes pointers to non-const, which the
        // constant table cannot give.
        GroupDesc src = kGroupDescs[k];
        SUB_CPUICC_RNI_CFGRD_ARYCP(src.list, g.list, src.bounds, g.bounds, src.params, g.params);
        const int total = g.params[0], runs = g.params[1], cqs = g.params[2];
        for (int q = 0; q < cqs; ++q) {
            const unsigned long long off = offsetOf(g.params[3], t, static_cast<unsigned long long>(q));
            for (int j = 0; j < runs; ++j) {
                const bool lastRun = j == runs - 1;
                // The bounds hold only the start of each run, so a run ends at the next start and
                // the last one at the total. Group 2 has bounds 0, 16 and 46 and a total of 49,
                // which gives counts of 16, 30 and 3.
                const int count = (lastRun ? total : g.bounds[j + 1]) - g.bounds[j];
                f.print(__LINE__, lastRun ? "SAIGO regs_bnd[k]:%d" : "TOCHU regs_bnd[k]:%d", g.bounds[j]);
                const unsigned long long a = g.list[g.bounds[j]] + off;
                f.print(__LINE__, "PARA             : %0llx/%0llx/%0llx,", a, static_cast<unsigned long long>(count), 1ull);
                f.print(__LINE__, "regs_total/bnd_num/para_ofst :    %d/%d/%0llx", total, runs, off);
                if (goOnCsr(f, rni, "READ", {a, static_cast<unsigned long long>(count), 1}, buffer.data(), &none) < 0)
                    return -1;
                for (int i = 0; i < count; ++i) {
                    const unsigned long long v = buffer[static_cast<size_t>(i)];
                    data[w + 2 * i] = static_cast<uint32_t>(v >> 32);
                    data[w + 2 * i + 1] = static_cast<uint32_t>(v);
                    f.print(__LINE__, "OUTPUT DATA[%0d]: %0llx %0llx, CQ: %d", w + 2 * i, v >> 32, v & 0xFFFFFFFFull, q);
                }
                w += 2 * static_cast<unsigned>(count);
                b += 8 * static_cast<unsigned>(count);
            }
        }
    }

    const unsigned long long opsr9 = kOpsr09 + t * kTcStep;
    // on is the value and bit the mask. The mask stays at bit 61 for both writes, so the later one
    // only has to change on to 0.
    unsigned long long on = kBit61, bit = kBit61;
    f.print(__LINE__, "MTP OPSR9 : %0llx", on);
    if (goOnCsr(f, rni, "WRITE", {opsr9, 1, 0, 0, 1}, &on, &bit) < 0)
        return -1;

    for (unsigned m = 0; m < 12; ++m) {
        // The table has nine regions, so bits 9 to 11 of para[2] are passed over; without the
        // second test they would index past its end.
        if (!(para[2] & (1u << m)) || m >= 9)
            continue;
        const RamRegion& r = kRegions[m];
        for (const auto& e : r.entries) {
            const unsigned long long req[9] = {t, r.ram, 4, 0, e.first, e.second, r.passes, 0, 0};
            f.print(__LINE__, "TC_RAMC PARA:%0llx/%0llx/%0llx/%0llx/%0llx/%0llx/%0llx", req[0], req[1], req[2], req[3],
                    req[4], req[5], req[6]);
            if (goOnRamc(f, rni, req, buffer.data()) < 0)
                return -1;
            // The number of words depends on the passes as well as the entry size, so the position
            // advances by what storeRamPasses reports.
            const unsigned n = storeRamPasses(buffer.data(), r.passes, e.second, data + w);
            w += n;
            b += 4 * n;
        }
    }

    on = 0;
    f.print(__LINE__, "MTP OPSR9 : %0llx", on);
    if (goOnCsr(f, rni, "WRITE", {opsr9, 1, 0, 0, 1}, &on, &bit) < 0)
        return -1;
    // The byte count, header included, is known only now. With nothing chosen it is 16.
    data[0] = b;
    f.trace(__LINE__, para, 12, data, 0, "HAP_OUT");
    return f.finish();
}

} // namespace

extern "C" int CPUICC_E_RNI_CONFIG_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNI_CONFIG_READ", body, mode, para, data);
}
