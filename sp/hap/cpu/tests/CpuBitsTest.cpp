// The CPU plug-in's bit and scan-buffer functions.

#include "hap/cpu/cpu_frame.h"
#include "hap/cpu/cpu_mem.h"
#include "hap/cpu/cpu_rdump.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

TEST(CpuBits, MshiftTakesLeftJustifiesAndShifts)
{
    struct Case {
        unsigned a;
        int b, c, d;
        unsigned want;
    } cases[] = {
        {0x10FF0000, 8, 20, 4, 0x00000F00},
        {0xFFFFFFFF, 0, 0, 0, 0},
        {0x12345678, 0, 0, 0, 0},
        {0xFFFFFFFF, 26, 0, 6, 0xFC000000},
        {0x0000003F, 26, 0, 6, 0xFC000000},
        {0x0000000C, 28, 0, 2, 0xC0000000},
        {0xAB000000, 0, 8, 8, 0x00AB0000},
        {0xFFFFFFFF, 32, 0, 8, 0},       // a shift by the width gives 0
        {0xFFFFFFFF, 0, 32, 32, 0},
        {0x80000001, 0, 0, 32, 0x80000001},
        // Widths at the ends of int: W - d taken as the shifts read it (its
        // low byte), with no overflow on the way.
        {0xFFFFFFFF, 0, 0, INT_MIN, 0},
        {0x80000001, 0, 0, INT_MIN + 32, 0x80000001},
        {0xFFFFFFFF, 0, 0, INT_MAX, 0},
        {0xFFFFFFFF, INT_MIN, INT_MAX, -1, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(SUB_CPU_MSHIFT(k.a, k.b, k.c, k.d), k.want) << std::hex << k.a << " " << k.b << " " << k.c;
    EXPECT_EQ(SUB_CPU_MSHIFT1(0xF0, 4, 0, 4), 0);
    EXPECT_EQ(SUB_CPU_MSHIFT1(0x0F, 4, 0, 4), 0xF0);
    EXPECT_EQ(SUB_CPU_MSHIFT8(0xFFULL, 56, 0, 8), 0xFF00000000000000ULL);
}

TEST(CpuBits, BitchgAndWtob)
{
    EXPECT_EQ(SUB_CPU_BITCHG(0x01), 0x80);
    EXPECT_EQ(SUB_CPU_BITCHG(0xC4), 0x23);
    unsigned w[2] = {0x11223344, 0xA0B0C0D0};
    unsigned char b[8] = {};
    EXPECT_EQ(SUB_CPU_WTOB(w, 2, b), 8);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(b[7], 0xD0);
    unsigned char untouched[4] = {9, 9, 9, 9};
    EXPECT_EQ(SUB_CPU_WTOB(w, 0, untouched), -1);
    EXPECT_EQ(untouched[0], 9);
}

TEST(CpuBits, MscanWritesOnlyItsField)
{
    std::vector<unsigned char> buf(122, 0);
    ASSERT_EQ(SUB_CPU_MSCAN(buf.data(), 122, 0x80000000, 942, 1), 0);
    for (size_t i = 0; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], i == 117 ? 0x02 : 0) << i;

    std::vector<unsigned char> ones(4, 0xFF);
    ASSERT_EQ(SUB_CPU_MSCAN(ones.data(), 4, 0x00000000, 5, 10), 0);   // crosses two bytes
    EXPECT_EQ(ones[0], 0xF8);
    EXPECT_EQ(ones[1], 0x01);
    EXPECT_EQ(ones[2], 0xFF);
    unsigned out = 0;
    ASSERT_EQ(SUB_CPU_PSCAN(ones.data(), 4, &out, 4, 3), 0);
    EXPECT_EQ(out, 0x80000000u);
}

TEST(CpuBits, ScanRangeChecks)
{
    unsigned char buf[4] = {0xA5, 0x5A, 0xFF, 0x01};
    unsigned out = 0x1234;
    EXPECT_EQ(SUB_CPU_PSCAN(buf, 4, &out, 24, 8), 0);   // ends at the buffer's end
    EXPECT_EQ(out, 0x01000000u);
    out = 0x1234;
    EXPECT_EQ(SUB_CPU_PSCAN(buf, 4, &out, 25, 8), -1);
    EXPECT_EQ(SUB_CPU_PSCAN(buf, 4, &out, 0, 0), -1);
    EXPECT_EQ(SUB_CPU_PSCAN(buf, 8, &out, 0, 33), -1);
    EXPECT_EQ(out, 0x1234u);
    EXPECT_EQ(SUB_CPU_MSCAN(buf, 4, 0xFFFFFFFF, 25, 8), -1);
    EXPECT_EQ(buf[3], 0x01);
    unsigned v = 0;
    ASSERT_EQ(SUB_CPU_MSCAN(buf, 4, 0xDEADBEEF, 0, 32), 0);
    ASSERT_EQ(SUB_CPU_PSCAN(buf, 4, &v, 0, 32), 0);
    EXPECT_EQ(v, 0xDEADBEEFu);
}

TEST(CpuBits, XpaccRoundTrip)
{
    unsigned req[2] = {0x12345678, 0xA0000000};
    unsigned char b[8];
    ASSERT_EQ(SUB_CPU_XPACC_IN(req, b), 8);
    const unsigned char want[8] = {0xA3, 0xCD, 0x45, 0x89, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(b[i], want[i]) << i;
    unsigned resp[2] = {};
    ASSERT_EQ(SUB_CPU_XPACC_OUT(b, resp), 2);
    EXPECT_EQ(resp[0], 0x12345678u);
    EXPECT_EQ(resp[1], 0xA0000000u);
    for (unsigned ack : {0x20000000u, 0x40000000u, 0xE0000000u}) {
        unsigned r2[2] = {0xFFFFFFFF, ack};
        unsigned char c[8];
        SUB_CPU_XPACC_IN(r2, c);
        SUB_CPU_XPACC_OUT(c, resp);
        EXPECT_EQ(resp[0], 0xFFFFFFFFu);
        EXPECT_EQ(resp[1], ack);
    }
}

} // namespace

namespace {

// The four status-log kinds judged record by record, MAC by MAC.
TEST(CpuStatusLog, JudgeFlagsTheMacsWithAWrongStatusOfEachKind)
{
    using cpu::mem::LogKind;
    struct Case {
        LogKind kind;
        uint32_t recordKind;
        uint32_t status;
        bool wrong;
    } cases[] = {
        {LogKind::Sbus, 0, 0x21000000, false},  {LogKind::Sbus, 0, 0x24000000, true},
        {LogKind::Sbus, 1, 0x24000000, false},  {LogKind::Sbus, 1, 0x44000000, true},   // still running
        {LogKind::Sbus, 1, 0xA4FFFFFF, false},  {LogKind::Sbus, 7, 0, false},           // other kinds not judged
        {LogKind::Ieee, 0, 1, false},           {LogKind::Ieee, 0, 0, true},
        {LogKind::Ieee, 1, 0, false},           {LogKind::Ieee, 1, 3, true},
        {LogKind::Spico, 0, 0, false},          {LogKind::Spico, 0, 1, true},
        {LogKind::Spico, 1, 0x00017FFF, false}, {LogKind::Spico, 1, 0x8000, true},
        {LogKind::Firmware, 2, 0x00010000, false}, {LogKind::Firmware, 3, 0x00030000, true},
        {LogKind::Firmware, 0, 0x0001FFFF, false}, {LogKind::Firmware, 4, 0, false},
    };
    for (const Case& c : cases) {
        uint32_t words[1 + 5 * 2] = {2, 0, 0, 0, 0, 0};
        // Record 0 of a kind no log judges; record 1 the case for MAC 2, and
        // statuses wrong for every kind on the MACs outside the mask.
        words[1] = 99;
        words[6] = c.recordKind;
        for (int m = 0; m < 4; ++m)
            words[7 + m] = m == 2 ? c.status : 0xFFFFFFFFu;
        cpu::mem::StatusLog log(words, sizeof words / 4);
        const uint32_t bad = cpu::mem::judge(c.kind, log, 0x4);
        EXPECT_EQ(bad, c.wrong ? 0x4u : 0u) << static_cast<int>(c.kind) << " " << c.recordKind << " " << std::hex
                                            << c.status;
    }
}

TEST(CpuStatusLog, AppendsStopAtTheBufferSize)
{
    uint32_t words[1 + 5 * 2 + 3] = {};
    cpu::mem::StatusLog log(words, 1 + 5 * 2 + 3);   // room for two records, not three
    EXPECT_EQ(log.records(), 2u);
    for (int i = 0; i < 2; ++i) {
        uint32_t* slots = log.next(static_cast<uint32_t>(i));
        ASSERT_NE(slots, nullptr);
        slots[3] = 0xAB;
        log.commit();
    }
    EXPECT_EQ(log.next(5), nullptr);
    EXPECT_EQ(log.count(), 2u);
    EXPECT_EQ(words[5], 0xABu);
    EXPECT_EQ(words[10], 0xABu);
    EXPECT_EQ(words[11], 0u);   // nothing written past the records
}

} // namespace

// The group scan ring's layout as the array dumps place their fields: each
// member's ring length with its segments open, the MTLB's first segment of
// cores 0 and 12, the level-2 tag banks' cells and the all-open ring.
TEST(CpuRingLayout, MemberPositionsAndTheOpenRing)
{
    const unsigned open[6] = {22764, 17484, 14376, 13140, 13140, 12672};
    for (unsigned m = 0; m < 6; ++m)
        EXPECT_EQ(cpu::rdump::layout(m, 0).openBits, open[m]) << m;
    struct {
        unsigned core, start, bit0;
    } const mtlb[] = {{0, 2160, 2341}, {12, 2160 + 9936, 2341 + 9936}};
    for (const auto& c : mtlb) {
        const cpu::rdump::Layout l = cpu::rdump::layout(2, c.core);
        EXPECT_EQ(l.segmentStart(0), c.start) << c.core;
        EXPECT_EQ(l.segmentStart(0) + l.length, c.bit0) << c.core;
        EXPECT_EQ(l.segmentStart(1) - l.segmentStart(0), 187u) << c.core;
    }
    EXPECT_EQ(cpu::rdump::tagBankCell(0, 0), 201u);
    EXPECT_EQ(cpu::rdump::tagBankCell(1, 15), 191u);
    EXPECT_EQ(cpu::rdump::tagBankCell(2, 15), 230u);
    EXPECT_EQ(cpu::rdump::tagBankCell(3, 0), 160u);
    // Cell 201's segment starts at 34883 with every segment open; the whole
    // ring is one bit shorter than the tag dump's scan, whose last bit no
    // cell holds.
    unsigned pos = 0, p201 = 0;
    for (unsigned i = 0; i < cpu::rdump::kCells; ++i) {
        if (i == 201)
            p201 = pos;
        pos += cpu::rdump::segmentLength(i) + 6;
    }
    EXPECT_EQ(p201, 34883u);
    EXPECT_EQ(pos, 371336u);
    EXPECT_EQ(cpu::rdump::kOpenBits, pos + 1);
}
