// The CPU's capture arrays through the engine on the simulated chassis:
// the array groups of the chip capture read in their layouts, the marker
// and test-data switches, the arrays cut at the next record, and the
// memory-controller capture read's slots.

#include "CpuProductFixture.h"

#include "dataload/CpuHardInfo.h"
#include "hap/cpu/cpu_rc_slots.h"
#include "model/cpu/MemorySide.h"
#include "model/cpu/MemorySideErrors.h"

#include <cstring>

namespace {

constexpr unsigned kRcLen = offsetof(current_cpu_hard_info_t, gendata) + offsetof(gen_cpu_info_t, rc_len);
constexpr unsigned kMacBitsAt =
    offsetof(current_cpu_hard_info_t, fru_intnl_use_area) + offsetof(intnl_use_area_cpu_t, cpuAvailableMAC);
const std::vector<unsigned> kWhole = {0xFFF80000, 0xF0000000, 0xF0000000};
constexpr unsigned kFill = 0xEEEEEEEE;

class CpuCapture : public CpuProduct {
protected:
    void SetUp() override
    {
        CpuProduct::SetUp();
        // No capture array unless a case gives it a length.
        const uint16_t none[256] = {};
        setHard(kRcLen, none, sizeof none);
        port_->clearLog();
    }
    Component* cpu() { return TreePath("/SYSTEM#0/NODE#0/CPU#0").getComponent(); }
    void setHard(unsigned offset, const void* p, unsigned n) { cpu()->setProperty(PROP_CURRENT_HARD_INFO, offset, p, n); }
    void setLength(unsigned id, uint16_t bits) { setHard(kRcLen + 2 * id, &bits, 2); }
    // One group of the chip capture read into a DATA of `kFill`.
    Result group(unsigned g, std::vector<unsigned>& d, std::vector<unsigned> sel = kWhole)
    {
        d.assign(6000, kFill);
        sel.insert(sel.begin(), g);
        return call("P_RC_READ", sel, {}, d.data());
    }
    // The `bytes` stored at word w.
    static std::vector<uint8_t> bytesAt(const std::vector<unsigned>& d, unsigned w, unsigned bytes)
    {
        std::vector<uint8_t> out(bytes);
        memcpy(out.data(), d.data() + w, bytes);
        return out;
    }
    // The model's content of an array's first `reads` reads.
    static std::vector<uint8_t> content(uint32_t target, unsigned number, unsigned reads, uint32_t seed = 0)
    {
        std::vector<uint8_t> out(8 * reads);
        for (unsigned i = 0; i < reads; ++i)
            CpuPort::captureArrayRead(target, number, i, seed, out.data() + 8 * i);
        return out;
    }
    std::vector<uint32_t> requests()
    {
        std::vector<uint32_t> out;
        for (const auto& w : writes(0xA8))
            out.push_back((uint32_t(w[0]) << 24) | (uint32_t(w[1]) << 16) | (uint32_t(w[2]) << 8) | w[3]);
        return out;
    }
};

// ---- one array pair ----

// Group 33's entry 1 (array 0xB2 at word 8, its partner 0xB3 at word 208,
// read under select 0x0B800000; entries 3, 5 and 7 name the same pair for
// banks 2, 4 and 6): the request carries the length plus 64, (length +
// 127) / 64 reads of which all but the last are stored.
TEST_F(CpuCapture, ArrayPairLengthsAndPlaces)
{
    struct Case {
        uint16_t first, second;
        std::vector<uint32_t> requests;
        std::vector<std::pair<unsigned, std::vector<uint8_t>>> stored;   // word, bytes
        std::vector<unsigned> untouched;
    };
    const uint32_t t = 0x0B800000;
    const Case cases[] = {
        {64, 0, {0x02000080}, {{8, content(t, 2, 1)}}, {10, 208}},
        {65, 0, {0x02000081}, {{8, content(t, 2, 2)}}, {12, 208}},
        {0, 100, {0x030000A4}, {{8, content(t, 3, 2)}}, {12, 208}},
        {64, 64, {0x02000080, 0x03000080}, {{8, content(t, 2, 1)}, {208, content(t, 3, 1)}}, {10, 210}},
        {0, 0, {}, {}, {8, 208}},
    };
    for (const Case& c : cases) {
        setLength(0xB2, c.first);
        setLength(0xB3, c.second);
        port_->clearLog();
        std::vector<unsigned> d;
        ASSERT_EQ(group(33, d).rc, 0) << c.first << "/" << c.second;
        std::vector<uint32_t> four;
        for (int e = 0; e < 4; ++e)
            four.insert(four.end(), c.requests.begin(), c.requests.end());
        EXPECT_EQ(requests(), four) << c.first << "/" << c.second;
        for (const auto& s : c.stored)
            EXPECT_EQ(bytesAt(d, s.first, static_cast<unsigned>(s.second.size())), s.second) << s.first;
        for (unsigned w : c.untouched)
            EXPECT_EQ(d[w], kFill) << c.first << "/" << c.second << " word " << w;
    }
}

// ---- group layouts ----

// The chip array groups: arrays at their entries under their select
// words, the status words and register tails at their words.
TEST_F(CpuCapture, ChipArrayGroupsInTheirLayouts)
{
    for (unsigned id : {0x00u, 0x02u, 0x03u, 0x22u, 0x23u, 0x82u, 0xC6u, 0xC7u, 0x30u, 0x31u, 0xB4u, 0xB5u})
        setLength(id, 64);
    port_->setReg(0, 0x19, 0x1900);
    for (unsigned g = 0; g < 4; ++g) {
        const uint32_t cmg = CpuPort::cmgTarget(static_cast<int>(g));
        port_->setReg(cmg, 0x19, 0x1910 + g);
        port_->setReg(cmg, 0x88, 0x8810 + g);
        port_->setPortReg(0xB3, 0xB300 + g, cmg);
    }
    for (unsigned i = 0; i < 8; ++i)
        for (uint8_t ins : {0x78, 0x79, 0x38, 0x39, 0x3A, 0x3B})
            port_->setReg(0x0B800000u >> i, ins, (uint32_t(ins) << 8) | i);
    port_->setPortReg(0x88, 0x88888888);
    port_->setPortReg(0xCF, 0x0123456789ABCDEFull);
    port_->setPortReg(0x86, 0x86868686);
    port_->setPortReg(0xF1, 0x1111111122222222ull);
    port_->setPortReg(0xF2, 0x3333333344444444ull);
    port_->setPortReg(0xBF, 0xBFBF, 0);

    struct Array {
        unsigned word;
        uint32_t target;
        unsigned number;
    };
    struct Case {
        unsigned group;
        std::vector<unsigned> header;
        std::vector<Array> arrays;
        std::vector<std::pair<unsigned, uint32_t>> words;
    };
    const Case cases[] = {
        {33,
         {4096, 36, 4080, 2},
         // entry 0 (0x02, its partner empty), 9 (0x82 of CMG 0), 13 and 30
         // (0x22/0x23 of chip area 2), 15 and 32 (0xC6/0xC7 of 0x0C target).
         {{4, 0, 2}, {168, 0x08800000, 2}, {184, 0x02000000, 2}, {784, 0x02000000, 3}, {192, 0x0C400000, 2},
          {820, 0x0C400000, 3}},
         {{200, 0x1900}, {201, 0}, {203, 0}, {204, 0x1910}, {207, 0x1913}, {844, 0x88888888}, {845, 0},
          {846, 0x01234567}, {847, 0x89ABCDEF}, {848, 0xB300}, {851, 0xB303}, {852, 0x8810}, {855, 0x8813},
          {856, 0x7800}, {857, 0x7900}, {870, 0x7807}, {871, 0x7907}, {872, 0x3800}, {875, 0x3B00}, {903, 0x3B07},
          {904, kFill}}},
        {34,
         {8192, 32, 8176, 2},
         // entry 0 (0x00/0x01 partner empty of length), 16 and 33 (0x30/0x31
         // of chip area 3), 2 and 19 (0xB4/0xB5 of bank 1).
         {{4, 0, 0}, {728, 0x03000000, 0}, {1572, 0x03000000, 1}, {88, 0x0B400000, 0}, {864, 0x0B400000, 1}},
         {{760, 0x1900}, {764, 0x1910}, {767, 0x1913}, {1600, 0x88888888}, {1602, 0x01234567}, {1604, 0xB300},
          {1608, 0x8810}, {1612, 0x7800}, {1627, 0x7907}, {1628, 0x86868686}, {1629, 0}, {1632, 0x11111111},
          {1633, 0x22222222}, {1634, 0x33333333}, {1635, 0x44444444}, {1636, 0xBFBF}, {1639, 0}, {1640, kFill}}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned> d;
        Result r = group(c.group, d);
        ASSERT_EQ(r.rc, 0) << c.group << std::hex << " " << r.code << " " << r.detail[1];
        EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 4), c.header) << c.group;
        for (const Array& a : c.arrays)
            EXPECT_EQ(bytesAt(d, a.word, 8), content(a.target, a.number, 1)) << c.group << " word " << a.word;
        for (const auto& w : c.words)
            EXPECT_EQ(d[w.first], w.second) << c.group << " word " << w.first;
    }
}

// The per-core groups: each selected core's two arrays under its CMG and
// core bitmap, its capture record and AS word; cores 0 and 40 of the
// selection (positions 0 and 1 of every CMG).
TEST_F(CpuCapture, CoreArrayGroupsInTheirLayouts)
{
    for (unsigned id : {0x92u, 0x93u, 0x90u, 0x91u})
        setLength(id, 64);
    for (int k : {0, 40}) {
        const uint32_t t = CpuPort::coreTarget(k);
        for (uint8_t ins : {0x3C, 0x3D, 0x30, 0x31, 0x38, 0x39})
            port_->setReg(t, ins, (uint32_t(ins) << 8) | uint32_t(k));
        port_->setReg(t, 0x11, 0xA500u + uint32_t(k));
    }
    port_->setPortReg(0x88, 0x88888888);
    struct Case {
        unsigned group;
        std::vector<std::vector<unsigned>> headers;   // at words 0, 2048, 4096
        unsigned first, second, record, as;           // core 0's words
        unsigned firstNo;
        std::vector<std::pair<unsigned, uint32_t>> core40;   // word, value
        std::vector<std::pair<unsigned, uint32_t>> words;
    };
    const Case cases[] = {
        {36, {{7168, 52, 2752, 2}}, 4, 692, 1328, 628, 2,
         // core 40 = CMG 3, position 1: arrays at 4 + 12 * 40 and 692 + 12 * 40
         {{1328 + 8 * 40, 0x3C28}, {1329 + 8 * 40, 0x3D28}, {1332 + 8 * 40, 0x3028}, {628 + 48 + 1, 0xA528}},
         {{641, 0}, {643, 0}, {1316, 0x88888888}, {1317, 0}}},
        {37, {{8192, 48, 8176, 2}, {8192, 49, 8176, 2}, {5120, 50, 0, 2}}, 4, 4100, 4736, 3924, 0,
         {{4736 + 12 * 40, 0x3828}, {4737 + 12 * 40, 0x3928}, {3924 + 48 + 1, 0xA528}},
         {{1876, 0}, {1879, 0}, {3937, 0}, {3988, 0}, {3991, 0}, {4724, 0x88888888}}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned> d;
        Result r = group(c.group, d, {0xC0000000, 0xF0000000, 0xF0000000});
        ASSERT_EQ(r.rc, 0) << c.group << std::hex << " " << r.code << " " << r.detail[1];
        for (size_t h = 0; h < c.headers.size(); ++h)
            EXPECT_EQ(std::vector<unsigned>(d.begin() + 2048 * h, d.begin() + 2048 * h + 4), c.headers[h]);
        EXPECT_EQ(bytesAt(d, c.first, 8), content(CpuPort::coreTarget(0), c.firstNo, 1)) << c.group;
        EXPECT_EQ(bytesAt(d, c.second, 8), content(CpuPort::coreTarget(0), c.firstNo + 1, 1)) << c.group;
        const unsigned at40 = c.group == 36 ? 4 + 12 * 40 : 2052 + 72 * (40 - 26);
        const unsigned second40 = c.group == 36 ? 692 + 12 * 40 : 4100 + 12 * 40;
        EXPECT_EQ(bytesAt(d, at40, 8), content(CpuPort::coreTarget(40), c.firstNo, 1)) << c.group;
        EXPECT_EQ(bytesAt(d, second40, 8), content(CpuPort::coreTarget(40), c.firstNo + 1, 1)) << c.group;
        EXPECT_EQ(d[c.as], 0xA500u) << c.group;
        for (const auto& w : c.core40)
            EXPECT_EQ(d[w.first], w.second) << c.group << " word " << w.first;
        for (const auto& w : c.words)
            EXPECT_EQ(d[w.first], w.second) << c.group << " word " << w.first;
        // Position 2 was not selected: its words keep what DATA held.
        EXPECT_EQ(d[c.as + 2], kFill) << c.group;
    }
}

// The memory-controller groups: MAC m's array under 0x0A800000 >> m and
// its error status (SENSE 0x10) in the group's tail word; only the MACs
// enabled in both PARA[2] and PARA[3].
TEST_F(CpuCapture, MemoryControllerArrayGroupsInTheirLayouts)
{
    auto* mem = sp::sim::cpu::memory(vc_->model(), 0);
    ASSERT_NE(mem, nullptr);
    for (int m = 0; m < 4; ++m)
        mem->withErrors(m, [m](sp::sim::cpu::MacErrors& e) { e.status = 0x100u + unsigned(m); return 0; });
    for (unsigned id : {0xA0u, 0xA1u, 0xA2u, 0xA3u})
        setLength(id, 64);
    struct Case {
        unsigned group;
        std::vector<unsigned> header;
        unsigned first, step, tail, number;
    };
    const Case cases[] = {{39, {8192, 65, 768, 3}, 4, 68, 276, 1},
                          {40, {8192, 64, 1568, 3}, 4, 152, 612, 0},
                          {41, {8192, 67, 1024, 3}, 4, 92, 372, 3},
                          {42, {8192, 66, 1024, 3}, 4, 88, 356, 2}};
    for (const Case& c : cases) {
        std::vector<unsigned> d;
        // MACs 0 and 2 asked for; MAC 2's CMG enable is clear.
        Result r = group(c.group, d, {0xFFF80000, 0xD0000000, 0xA0000000});
        ASSERT_EQ(r.rc, 0) << c.group << std::hex << " " << r.code << " " << r.detail[1];
        EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 4), c.header) << c.group;
        EXPECT_EQ(bytesAt(d, c.first, 8), content(0x0A800000, c.number, 1)) << c.group;
        EXPECT_EQ(d[c.tail], 0x100u) << c.group;
        EXPECT_EQ(d[c.first + 2 * c.step], kFill) << c.group;
        EXPECT_EQ(d[c.tail + 2], kFill) << c.group;
    }
}

// ---- switches, cuts and refusals ----

// The marker: written after the request and expected back in the last
// read; a differing byte fails with the CPU as error unit and the step of
// the group.
TEST_F(CpuCapture, MarkerMismatchNamesItsGroupAndArray)
{
    for (unsigned id : {0xB2u, 0xB0u, 0x92u, 0x90u, 0xA0u})
        setLength(id, 64);
    setDebugWord(17, 0x10000);
    std::vector<unsigned> d;
    ASSERT_EQ(group(33, d).rc, 0);
    EXPECT_FALSE(writes(0xE1).empty());
    vchassis({"cpu", "0", "err", "marker", "on"});
    struct Case {
        unsigned group, step, id;
    };
    for (const Case& c : {Case{33, 1, 0xB2}, Case{34, 2, 0xB0}, Case{36, 3, 0x92}, Case{37, 4, 0x90}, Case{40, 3, 0xA0}}) {
        Result r = group(c.group, d);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x4020006u) << c.group;
        // Byte 5 of the marker came back inverted; bytes 7 and 6 matched.
        EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 5),
                  (std::vector<uint32_t>{0, c.step, 0xF0, 0x0F, c.id}))
            << c.group;
        EXPECT_EQ(r.errUnits.size(), 1u) << c.group;
    }
}

// Test data: byte 3 and byte 8n - 12 of every array, the counters of the
// per-core records, group 34's word 1628.
TEST_F(CpuCapture, TestDataSwitchMarksTheArraysAndRecords)
{
    setLength(0x00, 128);   // n = 3: 16 bytes stored, byte 12 marked
    setLength(0x92, 64);
    setDebugWord(18, 0x20000);
    std::vector<unsigned> d;
    ASSERT_EQ(group(34, d).rc, 0);
    std::vector<uint8_t> want = content(0, 0, 2);
    want[3] = 0xA0;
    want[12] = 0x0F;
    EXPECT_EQ(bytesAt(d, 4, 16), want);
    EXPECT_EQ(d[1628], 0x2200001Cu);
    ASSERT_EQ(group(36, d, {0x40000000, 0x80000000, 0}).rc, 0);
    EXPECT_EQ(bytesAt(d, 4 + 12, 8)[3], 0xA0);
    // Core 1: counter 2 in record words 0, 1, 4, 5 and its AS word.
    EXPECT_EQ(std::vector<unsigned>(d.begin() + 1336, d.begin() + 1344),
              (std::vector<unsigned>{2, 2, 0, 0, 2, 2, 0, 0}));
    EXPECT_EQ(d[629], 2u);
}

// An array longer than the room before the next record stops there:
// group 34's array 0x21 (at word 1552, entry 0x31 at 1572) of 1088 bits.
TEST_F(CpuCapture, LongArrayStopsAtTheNextRecord)
{
    setLength(0x20, 64);
    setLength(0x21, 1088);
    std::vector<unsigned> d;
    ASSERT_EQ(group(34, d).rc, 0);
    EXPECT_EQ(bytesAt(d, 1552, 80), content(0x02000000, 1, 10));
    EXPECT_EQ(d[1572], kFill);
}

TEST_F(CpuCapture, ArrayGroupRefusals)
{
    struct Case {
        std::vector<unsigned> para;
        uint32_t code;
        std::vector<uint32_t> detail;
    };
    const Case cases[] = {
        {{36, 0x00070000, 0xF0000000, 0}, 0x1020002, {0, 3, 36}},
        {{37, 0, 0xF0000000, 0}, 0x1020002, {0, 3, 37}},
        {{39, 0xFFF80000, 0xF0000000, 0}, 0x1020002, {0, 5, 39}},
        {{38, 0xFFF80000, 0xF0000000, 0xF0000000}, 0x1020002, {0, 2, 38}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned> d(6000, 0);
        Result r = call("P_RC_READ", c.para, {}, d.data());
        EXPECT_EQ(r.code, c.code) << c.para[0];
        EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 3), c.detail) << c.para[0];
    }
    // A MAC asked for without its CMG enable: only the header.
    port_->clearLog();
    std::vector<unsigned> d;
    ASSERT_EQ(group(39, d, {0xFFF80000, 0xB0000000, 0x40000000}).rc, 0);
    EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 5), (std::vector<unsigned>{8192, 65, 768, 3, kFill}));
    EXPECT_TRUE(requests().empty());
}

// ---- the capture HAPs ----

// The debug entry runs the chip routine on the node's CPU with PARA and DATA
// as given: the same section as the routine's own call.
TEST_F(CpuCapture, DebugEntryReadsOneGroupThroughTheChipRoutine)
{
    for (unsigned g : {7u, 40u}) {
        SCOPED_TRACE(g);
        std::vector<unsigned> want;
        ASSERT_EQ(group(g, want, {0xFFF80000, 0xF0000000, 0x20000000}).rc, 0);
        std::vector<unsigned> d(6000, kFill);
        Result r = run("CPU_D_RC_READ", "", {g, 0xFFF80000, 0xF0000000, 0x20000000}, d.data());
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(d, want);
    }
    // Only a CPU's unit chain is taken: a unit without one is refused.
    std::vector<unsigned> d(16, kFill);
    Result r = run("CPU_D_RC_READ", "", {7}, d.data(), "/SYSTEM#0/BOBC#0");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 2), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(d[0], kFill);
}

// Every chip and core group in its slot order, each slot starting with its
// group's header.
TEST_F(CpuCapture, CaptureReadFillsTenSlotsInOrder)
{
    std::vector<unsigned> d(10 * 2048 + 16, kFill);
    Result r = run("CPU_E_RC_READ", "", {7, 0x8EF00000, 0xC0F00000, 0x80A00000}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1];
    const std::vector<std::pair<unsigned, unsigned>> headers = {{0, 48}, {1, 49}, {2, 50}, {3, 52}, {4, 18},
                                                                {5, 20}, {6, 22}, {7, 32}, {8, 36}, {9, 16}};
    for (const auto& h : headers)
        EXPECT_EQ(d[2048 * h.first + 1], h.second) << "slot " << h.first;
    EXPECT_EQ(d[10 * 2048], kFill);
}

// The memory-controller read: the groups MAC 2's error word selects, each
// split into its stable and varying bits; the memory subsystem's capture
// of each enabled MAC with an error in its mask.
TEST_F(CpuCapture, MacCaptureReadSplitsGroupsAndHoldsTheMacCapture)
{
    const uint8_t macs = 0xF0;
    setHard(kMacBitsAt, &macs, 1);
    setLength(0xA0, 128);
    std::vector<unsigned> para(64, 0);
    para[0] = 0x80000000;
    para[30] = 0x00000008;   // MAC 2: a bit of all four group masks
    std::vector<unsigned> d(6 * 2048, kFill);
    Result r = run("CPU_E_MAC_RC_READ", "", para, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1];
    const unsigned ids[4] = {64, 65, 66, 67};
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(std::vector<unsigned>(d.begin() + 2048 * s, d.begin() + 2048 * s + 4),
                  (std::vector<unsigned>{8192, ids[s], 0xF00, 3}))
            << s;
        EXPECT_EQ(d[2048 * s + 1000], 0u) << s;
    }
    EXPECT_EQ(d[4 * 2048], kFill);   // no capture of MAC 0: its word is clear
    // Group 40's MAC 2 array (words 308..) and its status word 614, split.
    std::vector<unsigned> g;
    ASSERT_EQ(group(40, g, {0xFFF80000, 0xF0000000, 0x20000000}).rc, 0);
    for (unsigned j : {308u, 309u, 310u, 311u, 614u}) {
        EXPECT_EQ(d[j] | d[1000 + j], g[j]) << j;
        EXPECT_EQ(d[j] & d[1000 + j], 0u) << j;
    }
    EXPECT_EQ(d[308], g[308] & 0xFFFE3D00u);
    EXPECT_EQ(d[614], 0u);

    // MAC 1 enabled with an error in its mask: its capture after the groups.
    para[0] = 0x40000000;
    para[30] = 0;
    para[31] = 0x00010000;   // only in group 41's mask
    d.assign(6 * 2048, kFill);
    r = run("CPU_E_MAC_RC_READ", "", para, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1];
    EXPECT_EQ(d[1], 67u);
    EXPECT_EQ(std::vector<unsigned>(d.begin() + 2048, d.begin() + 2052), (std::vector<unsigned>{8192, 81, 0, 3}));
    std::vector<unsigned> m(2048, 0);
    ASSERT_EQ(call("M_RC_READ", {1, 0, 0, 0}, {}, m.data()).rc, 0);
    EXPECT_EQ(std::vector<unsigned>(d.begin() + 2052, d.begin() + 4096),
              std::vector<unsigned>(m.begin(), m.begin() + 2044));
    EXPECT_EQ(d[2 * 2048], kFill);

    para[0] = 0;
    r = run("CPU_E_MAC_RC_READ", "", para, d.data());
    EXPECT_EQ(r.code, 0x1020002u);
    EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 3), (std::vector<uint32_t>{1, 7, 0}));
}

} // namespace

namespace {

// ---- array dumps through the group scan rings ----

class CpuRingDump : public CpuCapture {
protected:
    void SetUp() override
    {
        CpuCapture::SetUp();
        // The dumps take a node in use (status bit 31).
        const uint32_t inUse = 0x80000000u;
        TreePath("/SYSTEM#0/NODE#0").getComponent()->setProperty(PROP_CURRENT_COMMON_INFO, 0, &inUse, 4);
    }
    bool tapSelOn()
    {
        const std::string s = vchassis({"cpu", "0", "signals"});
        return s.find("P_TAP_SEL on") != std::string::npos;
    }
    // PARA with the core group and core words and the address bits as one
    // word per address input (bit 31), bit a of `address` for input a.
    static std::vector<unsigned> para(uint32_t group, uint32_t core, uint32_t address, unsigned inputs,
                                      uint32_t off = 0)
    {
        std::vector<unsigned> p{group, core};
        for (unsigned a = 0; a < inputs; ++a)
            p.push_back((address >> a) & 1 ? 0x80000000u : off);
        return p;
    }
};

// The MTLB of core 0 and core 12 of group 0 and the IFTAG of core 5 of
// group 2: each segment's fields of the addressed entry, in DATA as the
// member lays them out; the ring is left closed and zero, the node signal
// off.
TEST_F(CpuRingDump, ArraysDeliverTheAddressedEntry)
{
    struct Case {
        const char* hap;
        uint32_t group, core;
        unsigned ring, firstCell, segments, inputs;
        uint32_t address;
        std::vector<unsigned> widths;   // of the fields of one segment
    };
    const Case cases[] = {
        {"CPU_D_RDUMP_MTLB", 0x80000000, 0x00080000, 0, 360, 12, 9, 0x155, {22, 22}},
        {"CPU_D_RDUMP_MTLB", 0x80000000, 0x80000000, 0, 360 + 12 * 138, 12, 9, 0x0AA, {22, 22}},
        {"CPU_D_RDUMP_IFTAG", 0x20000000, 0x00080000 << 5, 2, 240 + 5 * 138 + 136, 2, 6, 0x2D, {32, 4, 32, 4}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned> d(64, 0xEEEEEEEE);
        Result r = run(c.hap, "", para(c.group, c.core, c.address, c.inputs), d.data());
        ASSERT_EQ(r.rc, 0) << c.hap << std::hex << " " << r.code << " " << r.errCode << " " << r.detail[1];
        const unsigned per = static_cast<unsigned>(c.widths.size());
        for (unsigned j = 0; j < c.segments; ++j)
            for (unsigned k = 0; k < per; ++k) {
                const unsigned w = c.widths[k];
                const uint32_t want = CpuPort::arrayField(c.ring, c.firstCell + j, c.address, k, w) << (32 - w);
                EXPECT_EQ(d[per * j + k], want) << c.hap << " segment " << j << " field " << k;
            }
        EXPECT_EQ(d[per * c.segments], 0xEEEEEEEEu) << c.hap;
        const auto open = port_->ringOpen(static_cast<int>(c.ring));
        EXPECT_EQ(std::count(open.begin(), open.end(), true), 0) << c.hap;
        const auto cells = port_->ringCells(static_cast<int>(c.ring));
        EXPECT_EQ(std::count(cells.begin(), cells.end(), 0), static_cast<long>(cells.size())) << c.hap;
        EXPECT_FALSE(tapSelOn()) << c.hap;
    }
    // Only bit 31 of an address word counts.
    std::vector<unsigned> d(64, 0);
    ASSERT_EQ(run("CPU_D_RDUMP_MTLB", "", para(0x80000000, 0x00080000, 0, 9, 0x7FFFFFFF), d.data()).rc, 0);
    EXPECT_EQ(d[0], CpuPort::arrayField(0, 360, 0, 0, 22) << 10);
}

// Refused words touch nothing; a failing scan after the signal went on
// leaves the scan's error and switches the signal off again.
TEST_F(CpuRingDump, RefusalsAndAFailedScan)
{
    struct Case {
        uint32_t group, core;
        uint32_t bad;
    };
    for (const Case& c : {Case{0xC0000000, 0x00080000, 0xC0000000}, Case{0x80000000, 0x00040000, 0x00040000}}) {
        std::vector<unsigned> d(64, 0);
        Result r = run("CPU_D_RDUMP_OFTAG", "", para(c.group, c.core, 0, 6), d.data());
        EXPECT_EQ(r.code, 0x1020002u);
        EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 3), (std::vector<uint32_t>{0, 1, c.bad}));
        EXPECT_FALSE(tapSelOn());
    }
    vchassis({"cpu", "0", "ring", "fail"});
    std::vector<unsigned> d(64, 0);
    Result r = run("CPU_D_RDUMP_OFTAG", "", para(0x80000000, 0x00080000, 0, 6), d.data());
    vchassis({"cpu", "0", "ring", "ok"});
    EXPECT_EQ(r.rc, -1);
    EXPECT_NE(r.errCode, 0u);
    EXPECT_EQ(r.code, 0u);   // the scan's record, not a HAP's own
    EXPECT_FALSE(tapSelOn());
}

// The level-2 tags of bank 2 (cells 200, 202, ..., 230) of group 1 at
// index 0x155 with every segment open: each entry's 36 bits, the upper 18
// taken from segment bit 95 down to 78; the ring ends closed.
TEST_F(CpuRingDump, LevelTwoTagsOfOneBankAndIndex)
{
    auto reversed18 = [](uint32_t v) {
        uint32_t r = 0;
        for (unsigned b = 0; b < 18; ++b)
            r |= ((v >> b) & 1u) << (17 - b);
        return r;
    };
    std::vector<unsigned> d(64, 0xEEEEEEEE);
    // Bits 31 to 29 are ignored.
    Result r = run("CPU_D_RDUMP_L2TAG1", "", {0xE8000000u | (0x155u << 2) | 2u}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode << " " << r.detail[1];
    for (unsigned e = 0; e < 16; ++e) {
        const unsigned cell = 200 + 2 * e;
        const uint64_t v = (uint64_t(reversed18(CpuPort::arrayField(1, cell, 0x155, 0, 18))) << 18) |
                           CpuPort::arrayField(1, cell, 0x155, 1, 18);
        EXPECT_EQ(d[2 * e], uint32_t(v >> 32)) << e;
        EXPECT_EQ(d[2 * e + 1], uint32_t(v)) << e;
    }
    EXPECT_EQ(d[32], 0xEEEEEEEEu);
    const auto open = port_->ringOpen(1);
    EXPECT_EQ(std::count(open.begin(), open.end(), true), 0);
    // No node signal and no path byte: the tag dump needs only the CPU.
    EXPECT_FALSE(tapSelOn());
}

} // namespace

namespace {

// ---- the core buffer read-out through the wide core rings ----

class CpuBufferReadOut : public CpuRingDump {
protected:
    static constexpr uint16_t kRings[4] = {0x2C0, 0x220, 0x2A0, 0x260};
    // The command chain scans of the last call.
    std::vector<std::vector<uint8_t>> commandScans(size_t before)
    {
        auto all = port_->controlScans();
        return std::vector<std::vector<uint8_t>>(all.begin() + static_cast<long>(before), all.end());
    }
    static uint32_t field(const std::vector<uint8_t>& img, unsigned pos, unsigned width)
    {
        uint32_t v = 0;
        for (unsigned b = 0; b < width; ++b)
            v = (v << 1) | ((img[(pos + b) / 8] >> (7 - (pos + b) % 8)) & 1u);
        return v;
    }
    // The seven strobe bits of a command chain image (bit i: 89, 91, 534,
    // 540, 544, 942, 943).
    static unsigned strobes(const std::vector<uint8_t>& img)
    {
        static constexpr unsigned kAt[7] = {89, 91, 534, 540, 544, 942, 943};
        unsigned v = 0;
        for (unsigned i = 0; i < 7; ++i)
            v |= field(img, kAt[i], 1) << i;
        return v;
    }
};

// A read-out of each case's core: the eight entries of the selected buffer
// in DATA (the 72nd bits in bits 31-24 of every third word), the ring left
// as it was, the command chain left with the command and its strobes
// cleared after the two strobe steps, the node signal off. A selection
// other than 1 to 7 selects buffer 0; core 12's positions lie 4,526,724
// bits below core 0's.
TEST_F(CpuBufferReadOut, EntriesOfTheSelectedBufferAndTheRingAsSaved)
{
    struct Case {
        unsigned group, core, para2, buffer;
    };
    const Case cases[] = {{1, 0, 3, 3}, {0, 0, 0, 0}, {0, 0, 8, 0}, {3, 12, 7, 7}, {2, 5, 1, 1}};
    for (const Case& c : cases) {
        const auto before = port_->wideRing(static_cast<int>(c.group));
        const unsigned scansIn = port_->wideScansIn(static_cast<int>(c.group));
        const size_t commands = port_->controlScans().size();
        std::vector<unsigned> d(32, kFill);
        Result r = run("CPU_D_AD_OPWB", "READ", {c.group, c.core, c.para2}, d.data());
        ASSERT_EQ(r.rc, 0) << c.group << " " << c.core << std::hex << " " << r.code << " " << r.errCode;
        for (unsigned k = 0; k < 8; ++k) {
            uint32_t want[3];
            CpuPort::wideEntry(c.group, c.core, c.buffer, k, want);
            EXPECT_EQ(std::vector<uint32_t>(d.begin() + 3 * k, d.begin() + 3 * k + 3),
                      std::vector<uint32_t>(want, want + 3))
                << "group " << c.group << " core " << c.core << " entry " << k;
        }
        EXPECT_EQ(d[24], kFill);
        EXPECT_TRUE(port_->wideRing(static_cast<int>(c.group)) == before) << c.group;
        EXPECT_EQ(port_->wideScansIn(static_cast<int>(c.group)), scansIn + 2);   // the selection, the restore
        const auto scans = commandScans(commands);
        ASSERT_EQ(scans.size(), 3u);
        EXPECT_EQ(strobes(scans[0]), 0x7Du);
        EXPECT_EQ(strobes(scans[1]), 0x7Fu);
        EXPECT_EQ(strobes(scans[2]), 0u);
        EXPECT_EQ(field(scans[2], 0, 32), 0x88000000u);
        EXPECT_EQ(field(scans[2], 928, 32), 0xFFF4C0D8u);
        EXPECT_EQ(field(scans[2], 960, 14), 0x1F040000u >> 18);
        EXPECT_FALSE(tapSelOn());
    }
    // Routed by the node controller's path byte: every scan.
    EXPECT_EQ(port_->pathScans().second, 0u);
}

// Any other mode saves and writes back the ring only: DATA untouched, no
// command; refused words end before the node signal or any scan.
TEST_F(CpuBufferReadOut, OtherModesRestoreOnlyAndRefusals)
{
    const auto before = port_->wideRing(2);
    std::vector<unsigned> d(32, kFill);
    Result r = run("CPU_D_AD_OPWB", "", {2, 4, 3}, d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode;
    EXPECT_EQ(std::count(d.begin(), d.end(), kFill), 32);
    EXPECT_TRUE(port_->wideRing(2) == before);
    EXPECT_EQ(port_->wideScansIn(2), 1u);
    EXPECT_TRUE(port_->controlScans().empty());
    EXPECT_FALSE(tapSelOn());

    struct Case {
        unsigned group, core;
    };
    for (const Case& c : {Case{4, 0}, Case{0, 13}, Case{0xFFFFFFFF, 0}}) {
        const auto scans = port_->pathScans();
        Result x = run("CPU_D_AD_OPWB", "READ", {c.group, c.core, 0}, d.data());
        EXPECT_EQ(x.rc, -1);
        EXPECT_EQ(x.code, 0x1020000u);
        EXPECT_EQ(std::vector<uint32_t>(x.detail.begin(), x.detail.begin() + 3), (std::vector<uint32_t>{0, 0, 0}));
        EXPECT_EQ(port_->pathScans(), scans);
        EXPECT_FALSE(tapSelOn());
    }
    EXPECT_EQ(std::count(d.begin(), d.end(), kFill), 32);
}

// Failures after the node signal went on: the entry goes on, writes the
// saved ring back, switches the signal off and ends with -1 and the failed
// scan's record (not 0). A failed first read of the ring writes nothing
// back into it.
TEST_F(CpuBufferReadOut, FailedScansEndWithTheirRecordAfterTheRestore)
{
    struct Case {
        const char* chain;
        unsigned scansIn;   // into the ring
    };
    for (const Case& c : {Case{"0x12D", 2}, Case{"0x2C0", 0}}) {
        const auto before = port_->wideRing(0);
        const unsigned scansIn = port_->wideScansIn(0);
        vchassis({"cpu", "0", "scan", c.chain, "fail", "1"});
        std::vector<unsigned> d(32, kFill);
        Result r = run("CPU_D_AD_OPWB", "READ", {0, 1, 2}, d.data());
        EXPECT_EQ(r.rc, -1) << c.chain;
        EXPECT_NE(r.errCode, 0u) << c.chain;
        EXPECT_EQ(r.code, 0u) << c.chain;   // the API's record
        EXPECT_TRUE(port_->wideRing(0) == before) << c.chain;
        EXPECT_EQ(port_->wideScansIn(0), scansIn + c.scansIn) << c.chain;
        EXPECT_FALSE(tapSelOn()) << c.chain;
    }
}

} // namespace
