/*
 * Brings a CPU from power-on to its final clock configuration in one fixed sequence. PllStart::run
 * finds the units, loads the CPU's hardware data, and derives the register values from its
 * generation data and its FRU area. Three batches carry most register writes; chain scans, PLL
 * routines and HAPs run by name lie between them, since each needs the configuration before it. A
 * failing step returns at once and leaves the earlier steps in place.
 */
#include "hap/cpu/cpu_seq.h"

#include <string.h>

// PLL start of a node's CPU at node power-on: version word, control chain
// pulse, clock and power configuration with the operating points, core
// PLLs and lock, the I/O and memory controllers' PLLs, power-on reset,
// core-memory resets, fuse load, optional SRAM soft repair, last clock and
// global configuration.
namespace {

struct PllStart {
    // Must stay declared before s: members are initialised in declaration order, and s is built on
    // f.
    cpu::Frame f;
    cpu::Seq s;
    PllStart(HCEInfo* info) : f(info, "CPU_R_PLL_START"), s(f) {}
    int run(const char* mode, const unsigned int* para, unsigned int* data);
    // Adds the CPU to the error units before failing, so that the record names it. It needs s.cpu
    // to be set, so the argument checks at the start of run use f.fail directly.
    int cpuFail(uint32_t code, std::initializer_list<uint32_t> d)
    {
        f.api->addUnit(f.errUnits, s.cpu);
        return f.fail(code, d);
    }
};

int PllStart::run(const char* mode, const unsigned int* para, unsigned int* data)
{
    HCEInfo* info = f.info;
    // The node is the root's NODE unit numbered by the first unit of the
    // list: an empty list, a number past the nodes or a node without its
    // board controller is refused before anything is touched.
    CpuUnits all, nodes, sbcs;
    if (f.target("", all) < 0)
        return -1;
    if (all.empty())
        return f.fail(HAP_ARG_UNIT_CEI, {0, 5});
    const unsigned n = static_cast<unsigned>(all[0]->getNo());
    if (f.units("NODE", Component::getRoot(), nodes) < 0)
        return -1;
    if (n >= nodes.size())
        return f.fail(HAP_ARG_UNIT_CEI, {0, 5});
    if (f.units("SBC_N", nodes[n], sbcs) < 0)
        return -1;
    if (sbcs.empty())
        return f.fail(HAP_ARG_UNIT_CEI, {0, 5});
    Component* sbc = sbcs[0];
    f.fetchFlags();
    f.traceIn(para, 0, data, 0, mode);
    Component* router = nullptr;
    if (s.one("ROUTER", 6, router) < 0 || s.one("CPU", 1, s.cpu) < 0)
        return -1;
    // The HAPs run by name get the router with the node: the node leads
    // them to the CPU and its I/O and interconnect controllers.
    CpuUnits onRouter{router, nodes[n]};
    current_cpu_hard_info_t hard{};
    if (s.hard(hard) < 0)
        return -1;
    std::vector<unsigned char> hap(cpu::kHapInfoSize);
    f.api->hapi_get_currenthap_data(info, f.at(), __LINE__, s.cpu, hap.data(), cpu::kHapInfoSize);
    if (f.failed())
        return -1;
    const gen_cpu_info_t& g = hard.gendata;
    const intnl_use_area_cpu_t& fru = hard.fru_intnl_use_area;
    // Either source turns the fuse load off: bit 0 of state word 9 or bit 0x2000 of flag 16. The
    // polling still runs then, but its result cannot fail the start.
    const bool fuseOff = (fru.cpuPLLStateReg[9] & 1) || (f.flag(16) & 0x2000);

    // Version word.
    const uint32_t t = uint32_t(hard.info.cpu_type) << 24;
    // The type's low byte must lie in 0x10 to 0x1F: 0x12 gives 0x12000000 and passes, 0x20 gives
    // 0x20000000 and is refused.
    if ((t & 0xF0000000u) != 0x10000000u)
        return cpuFail(HAP_HW_UNEXP_DATA_UE, {0, 1, t});
    if (s.wr(0x80, cpu::versionWord(hard.info.cpu_type, hard.info.cpu_rev)) < 0)
        return -1;
    // w serves as both PARA and DATA of calls that take no arguments; p carries the arguments of
    // those that do.
    unsigned int w[32] = {};
    unsigned int p[32] = {};
    if (s.exec(onRouter, "CPUIOC_PLL_START", "", w, w) < 0)
        return -1;

    // The control chain: read, one pulse of bit 531, restored.
    unsigned char a[cpu::kControlBytes] = {}, b[cpu::kControlBytes] = {}, c[cpu::kControlBytes] = {},
                  d[cpu::kControlBytes] = {};
    if (s.scanOut(cpu::kControlChain, a, cpu::kControlBits) < 0)
        return -1;
    // Four images of the chain from one read: a stays as read for the restores, b is the pulse, c
    // goes in between the two enable scans, and d is handed to the soft repair.
    memcpy(b, a, sizeof a);
    memcpy(c, a, sizeof a);
    memcpy(d, a, sizeof a);
    SUB_CPU_MSCAN(b, sizeof b, 0x80000000u, 531, 1);
    SUB_CPU_MSCAN(c, sizeof c, 0xC0000000u, 63, 2);
    SUB_CPU_MSCAN(c, sizeof c, 0x80000000u, 461, 1);
    SUB_CPU_MSCAN(d, sizeof d, 0, 83, 1);
    if (s.scanIn(cpu::kControlChain, b, cpu::kControlBits) < 0 || s.wait(1) < 0 ||
        s.scanIn(cpu::kControlChain, a, cpu::kControlBits) < 0)
        return -1;

    // Service-port, clock and power configuration, one batch.
    if (f.batch(true) < 0)
        return -1;
    const uint32_t cfr2 = g.i2c_cfr[2];
    // Returns true on failure, unlike the calls that return a negative value, so it stands in the
    // conditions without a comparison.
    auto debugCtl = [&](uint32_t sel) { return s.sel(sel) < 0 || s.wr(0xA0, cfr2) < 0 || s.wr(0xA1, 0xAAAAAAAA) < 0; };
    // The order of this chain is the order of the writes, and it stops at the first failure. The
    // same register numbers recur under different s.sel values, so a write must not be moved
    // across a selection.
    if (s.wr(0x85, g.i2c_cfr[0]) < 0 || s.wr(0x86, 0x0000FFFF) < 0 || s.wr(0x9D, 0x00000010) < 0 ||
        s.wr(0x83, g.i2c_cfr[1]) < 0 || s.wr(0x84, 0xAAACAAAA) < 0 || debugCtl(0) || debugCtl(0x01000000) ||
        s.wr(0xB3, 0x33F00000) < 0 || s.wr(0xBE, g.ckcr[2]) < 0 || debugCtl(0x03000000) || debugCtl(0x0CC00000) ||
        s.wr(0x88, 0xF0F04000) < 0 || s.sel(0x08F00000) < 0 || s.wr(0xB2, g.i2c_cfr[3]) < 0 ||
        s.wr(0xB3, 0xFFF80000) < 0)
        return -1;
    for (uint32_t sel : {0x08F00000u, 0x0BFF0000u, 0x89F00000u, 0x0AF00000u})
        if (debugCtl(sel))
            return -1;
    if (s.sel(0) < 0 || s.wr(0xB1, 0) < 0 || s.wr(0xB2, g.ckcr[0]) < 0 || s.wr(0xB3, g.ckcr[1]) < 0)
        return -1;

    // Operating points. A voltage outside 630 to 1260 mV leaves the batch
    // open; the API drops it when the channel is unlocked.
    uint32_t op[8], hb[8];
    for (unsigned i = 0; i < 8; ++i) {
        const uint32_t v = fru.cpuVoltageTbl[i];
        if (v < 630 || v > 1260)
            return f.fail(HAP_ARG_DATA_CEI, {0, 0, v});
        // Besides the packed word, bit 6 of the voltage code is kept apart for register 0xFB: a
        // code of 0x5A gives 1, 0x3A gives 0.
        const uint32_t vid = cpu::vidOf(v);
        op[i] = cpu::opWord(vid, fru.cpuFrequencyTbl[i]);
        hb[i] = (vid >> 6) & 1;
    }
    const uint32_t th = cpu::throttleStep(fru.cpuThrotting);
    auto hi = [](uint64_t x) { return static_cast<uint32_t>(x >> 32); };
    auto lo = [](uint64_t x) { return static_cast<uint32_t>(x); };
    const uint64_t* pw = g.pw_cfr;
    const uint32_t* st = fru.cpuPLLStateReg;
    // Bits 31-20 and 12 come from the generation data and bits 11-0 from state word 3. The loop
    // fills the cleared bits between them, point 0 at bit 19 down to point 6 at bit 13.
    uint32_t fb = (hi(pw[9]) & 0xFFF01000u) | (st[3] & 0xFFFu);
    for (unsigned i = 0; i < 7; ++i)
        fb |= hb[i] << (19 - i);
    const bool at2600 = (g.opsr_c[20] & 1) && fru.BaseFrequency == 2600;
    // The operating words are packed as 12-bit fields, so one of them may straddle the two halves
    // of a register: in 0xF4 a point 4 of 0xABC puts 0xA in the low bits of the high word and 0xBC
    // in the top byte of the low word. A wider word would spill into its neighbour. The masks on
    // pw clear the fields that are filled in here.
    if (s.sel(0) < 0 || s.wr8(0xF0, (hi(pw[0]) & ~0x00700000u) | (th << 20), lo(pw[0])) < 0 ||
        s.wr8(0xF3, hi(pw[1]) & ~0x7FFE0000u, (lo(pw[1]) & 0xFF000000u) | (op[1] << 12) | op[7]) < 0 ||
        s.wr8(0xF4, (op[2] << 16) | (op[3] << 4) | (op[4] >> 8),
              ((op[4] & 0xFF) << 24) | (op[5] << 12) | op[6]) < 0 ||
        s.wr8(0xF5, hi(pw[3]), (lo(pw[3]) & 0x88000000u) | (st[2] & 0x77000000u) | (op[0] << 12) | op[0]) < 0 ||
        s.wr8(0xF6, (hi(pw[4]) & 0xF0000000u) | (op[0] << 16) | (op[0] << 4) | (op[0] >> 8),
              ((op[0] & 0xFF) << 24) | (op[0] << 12) | op[0]) < 0 ||
        s.wr8(0xF7, pw[5]) < 0 || s.wr8(0xF8, pw[6]) < 0 || s.wr8(0xF9, pw[7]) < 0 || s.wr8(0xFA, pw[8]) < 0 ||
        s.wr8(0xFB, fb, st[4]) < 0 || s.wr8(0xFC, 0, 0) < 0 || s.wr(0xB4, 0x00000031) < 0 ||
        (at2600 ? s.wr8(0xFE, 0x83008300, 0x91919191) : s.wr8(0xFE, pw[11])) < 0 ||
        s.wr(0xB5, lo(pw[13])) < 0 || s.wr(0x87, 0x80000000) < 0 || s.sel(0x01000000) < 0 ||
        s.wr8(0xF2, g.pllsr[1]) < 0 || s.wr8(0xF3, g.pllsr[3]) < 0 || s.wr8(0xF4, g.pllsr[4]) < 0 ||
        s.wr8(0xF5, g.pllsr[5]) < 0 || s.wr8(0xF6, g.pllsr[6]) < 0 || f.batch(false) < 0)
        return -1;

    // Core PLLs.
    unsigned int pp[32] = {2, fru.cpuFrequencyTbl[1], st[5] & 0x3F, hi(g.pllsr[0]), hi(g.pllsr[2])};
    // Copies all 32 words, so p holds zeros after the five arguments.
    memcpy(p, pp, sizeof pp);
    unsigned int lock[32] = {};
    LCPU_P_PLL_CTL(info, s.cpu, "", p, lock);
    if (f.failed())
        return -1;
    // The routine can succeed without a lock: lock[0] of 0 means the PLLs did not lock, and
    // lock[1] goes into the error record.
    if (lock[0] == 0)
        return cpuFail(HAP_HW_UNEXP_DATA_UE, {0, 2, 0, lock[1]});
    LCPU_M_RST_PLL_START(info, s.cpu, "", w, w);
    if (f.failed())
        return -1;

    // Register 0xBE gets bit 24 on top of its configured value here; the last batch writes it
    // again without that bit.
    if (f.batch(true) < 0 || s.sel(0x01000000) < 0 || s.wr(0xBE, g.ckcr[2] | 0x01000000) < 0 ||
        s.wr(0xB3, 0x00040000) < 0 || s.sel(0x02000000) < 0 || s.wr(0xA0, cfr2) < 0 ||
        s.wr(0xA1, 0xAAAAAAAA) < 0 || s.wr(0xBB, 0xAAAAAAAA) < 0 || s.wr(0xBD, 0) < 0 || s.wr(0xBA, 0) < 0 ||
        s.wr(0xBE, g.ckcr[3] | 0x0000000F) < 0)
        return -1;
    // Three pairs of writes, the second of each dropping bits the first had set: 0x000C000C to
    // 0x00080008 clears bits 18 and 2. The order must be kept.
    for (uint32_t v : {0x000C000Cu, 0x00080008u, 0xC000C000u, 0x80008000u, 0x3C000C00u, 0x28000800u})
        if (s.wr(0xBB, v) < 0)
            return -1;
    if (f.batch(false) < 0)
        return -1;

    // Power-on reset released; core-memory resets of the I/O and
    // interconnect controllers.
    p[0] = 4;
    // The GPIO call takes p[0] = 4 and must come first; the core-memory control is then switched
    // on and off before the interconnect's reset.
    if (s.exec(onRouter, "CPU_D_NODE_GPIO", "ON", p, w) < 0 || s.exec(onRouter, "CPUIOC_COREMEM_CNT", "on", w, w) < 0 ||
        s.exec(onRouter, "CPUIOC_COREMEM_CNT", "off", w, w) < 0 ||
        s.exec(onRouter, "CPUICC_COM_CORE_MEM_RST", "", w, w) < 0)
        return -1;

    // Chain enable.
    unsigned char gpat[cpu::kEnableBytes] = {}, zpat[cpu::kEnableBytes] = {};
    // Sets the last bit of each group of 22: bits 21, 43, 65 and so on.
    for (unsigned bit = 21; bit < cpu::kEnableBits; bit += 22)
        SUB_CPU_MSCAN(gpat, sizeof gpat, 0x80000000u, bit, 1);
    // The control image c is scanned in while the enable pattern is set, and the zero pattern then
    // clears the enables. The board controller's path is set to 0x80 before each scan and goes
    // back to 0x00 after the fuse polling.
    if (cpu::sbcPath(s, sbc, 0x80) < 0 || s.scanIn(cpu::kEnableChain, gpat, cpu::kEnableBits) < 0 ||
        cpu::sbcPath(s, sbc, 0x80) < 0 || s.scanIn(cpu::kControlChain, c, cpu::kControlBits) < 0 ||
        cpu::sbcPath(s, sbc, 0x80) < 0 || s.scanIn(cpu::kEnableChain, zpat, cpu::kEnableBits) < 0)
        return -1;
    // This flag bit forces an error at this point, with the chains already written and the fuse
    // load not yet started.
    if (f.flag(16) & 0x800)
        return cpuFail(HAP_HW_UNEXP_DATA_UE, {0, 0xBADBADBA});

    // Fuse load.
    if (s.sel(0x02000000) < 0)
        return -1;
    if (fuseOff) {
        f.api->hapi_print(info, f.at(), __LINE__, "disFuse Seq!");
        if (s.wr(0xBB, 0) < 0)
            return -1;
    } else if (s.wr(0xBB, 0x03000300) < 0) {
        return -1;
    }
    uint32_t status = 0, rounds = 0;
    bool ok = false, ended = false;
    // At most ten polls, each after a wait. rounds counts the polls that found the load unfinished
    // and goes into the error record.
    for (int round = 0; round < 10 && !ended; ++round) {
        if (s.wait(10) < 0 || f.spRead1(s.cpu, 0xBC, status) < 0)
            return -1;
        // Another forcing flag: 0x0000FF00 passes both tests below, so the load counts as finished
        // without error.
        if (f.flag(16) & 0x8000)
            status = 0x0000FF00;
        // Bits 0, 1, 6 and 7 must each be set in the low byte or the one above it; 0x3C masks out
        // the other four. Any bit in the low byte means failure: 0xC300 ends the polling as good,
        // 0xC201 ends it as failed.
        if ((((status | (status >> 8)) & 0xFF) | 0x3C) == 0xFF) {
            ended = true;
            ok = (status & 0xFF) == 0;
        } else {
            ++rounds;
        }
    }
    // The chain and the path are restored before the result is judged, so this also happens after
    // a failed load.
    if (s.scanIn(cpu::kControlChain, a, cpu::kControlBits) < 0 || cpu::sbcPath(s, sbc, 0x00) < 0)
        return -1;
    if (!ok && !fuseOff)
        return cpuFail(HAP_HW_UNEXP_DATA_UE, {0, 3, status, rounds, 2});

    // Bit 1 of flag 17 asks for the soft repair; bit 0 decides whether the two result it reports
    // becomes an error or is passed over.
    if (f.flag(17) & 0x2) {
        cpu::Repair r{s, onRouter, sbc, hard, a, d, p, w, hap.data(), (f.flag(17) & 0x1) != 0};
        bool two = false;
        if (cpu::softRepair(r, two) < 0)
            return -1;
        if (two && r.failOnTwo)
            return f.fail(HAP_ARG_DATA_CEI, {0, 12});
    }

    if (f.batch(true) < 0 || s.sel(0x01000000) < 0 || s.wr(0xB3, 0x00040000) < 0 || s.wr(0xBE, g.ckcr[2]) < 0)
        return -1;
    // These are the nine selections whose register 0xA1 was given 0xAAAAAAAA earlier; a selection
    // added there belongs in this list too.
    for (uint32_t sel : {0x00000000u, 0x01000000u, 0x02000000u, 0x08F00000u, 0x0BFF0000u, 0x03000000u, 0x0CC00000u,
                         0x89F00000u, 0x0AF00000u})
        if (s.sel(sel) < 0 || s.wr(0xA1, 0x0000C000) < 0)
            return -1;
    if (s.sel(0x02000000) < 0)
        return -1;
    // The five words go to registers 0xB0 to 0xB4 under the selection made just above.
    for (unsigned i = 0; i < 5; ++i)
        if (s.wr(static_cast<uint8_t>(0xB0 + i), g.gb_cfr[i]) < 0)
            return -1;
    // Closing the last batch gives the result of the whole start.
    return f.batch(false);
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    PllStart h(info);
    return h.run(mode, para, data);
}

} // namespace

extern "C" int CPU_R_PLL_START(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_R_PLL_START", body, mode, para, data);
}
