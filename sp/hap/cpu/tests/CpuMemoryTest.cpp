// The memory side of the CPU plug-in through the engine and the product
// hardware access API on the simulated chassis: the SBus master access to
// the HBM PHY rings of the four memory controllers.

#include "CpuMemoryFixture.h"

namespace {

// Each pass writes a value ending in the MAC number and reads it back, so data landing on another
// MAC's ring would show. The log is cleared per pass because the JTAG lists below are compared as
// wholes.
TEST_F(CpuMemory, SbusWriteAndReadReachEachMacsPhyOnItsMastersChannel)
{
    // Indexed by MAC: 0 and 3 are reached on channel 7, 1 and 2 on channel 1.
    const uint8_t channel[4] = {7, 1, 1, 7};
    for (unsigned m = 0; m < 4; ++m) {
        SCOPED_TRACE(m);
        port_->clearLog();
        unsigned d[4] = {0xA5000000u | m};
        Result w = routine("M_SBUS_WR", request(m, 1, 0x30), d);
        ASSERT_EQ(w.rc, 0) << std::hex << w.code;
        EXPECT_EQ(mem_->ringReg(static_cast<int>(m), 1, 0x30), 0xA5000000u | m);
        EXPECT_EQ(mem_->channel(static_cast<int>(m)), channel[m]);
        EXPECT_EQ(port_->select(), cpu::mem::macSelect(m));
        // The command word is loaded twice, the second time with bit 30.
        EXPECT_EQ(jtagLoads(0xC1), (std::vector<uint32_t>{0x00210130, 0x40210130}));
        // The low half of the command word is receiver and register: 0x0130 is receiver 1,
        // register 0x30. The data word is loaded once although the command goes out twice.
        EXPECT_EQ(jtagLoads(0xC0), (std::vector<uint32_t>{0xA5000000u | m}));

        // The log checks must stand before this read: a read loads instruction 0xC1 as well, and
        // the log is not cleared in between.
        unsigned r[4] = {};
        Result rd = routine("M_SBUS_RD", request(m, 1, 0x30), r);
        ASSERT_EQ(rd.rc, 0) << std::hex << rd.code;
        EXPECT_EQ(r[0], 0xA5000000u | m);
    }
    // Other MACs' rings are untouched by a write to one.
    EXPECT_EQ(mem_->ringReg(0, 1, 0x31), 0u);
}

// Bit 16 of request word 0 keeps the MAC selection and bit 16 of word 1 keeps the channel. The
// first read sets one flag and still loads 0x9F once; the second sets both, and just the doubled
// command load remains.
TEST_F(CpuMemory, SbusReadWithSelectionAndChannelKeptLoadsOnlyTheCommand)
{
    // This write selects MAC 2 and its channel. The reads below depend on that state, since with
    // the flags set they no longer establish it themselves.
    unsigned d[4] = {0x1234};
    ASSERT_EQ(routine("M_SBUS_WR", request(2, 1, 0x1E), d).rc, 0);
    port_->clearLog();
    unsigned r[4] = {};
    ASSERT_EQ(routine("M_SBUS_RD", request(2 | 0x10000, 1, 0x1E), r).rc, 0);   // channel flag below
    EXPECT_TRUE(writes(0x81).empty());
    EXPECT_EQ(jtagLoads(0x9F).size(), 1u);
    port_->clearLog();
    std::vector<unsigned> p = request(2 | 0x10000, 1, 0x1E);
    p[1] = 0x10000;
    ASSERT_EQ(routine("M_SBUS_RD", p, r).rc, 0);
    EXPECT_TRUE(writes(0x81).empty());
    EXPECT_TRUE(jtagLoads(0x9F).empty());
    EXPECT_EQ(jtagLoads(0xC1).size(), 2u);
    EXPECT_EQ(r[0], 0x1234u);
}

// Completion poll, result check and their suppression.
TEST_F(CpuMemory, SbusFaultsGiveThePartsRecordsUnlessChecksAreSuppressed)
{
    // The fast log further down shows result 1 after a good write and 4 after a good read. The two
    // result rows swap these codes, so a check that took either code for both directions would
    // fail here. Rows that are not about the result pass -1, and a row with code 0 expects success
    // despite its fault.
    struct Case {
        const char* name;
        const char* routine;
        bool busy;
        int result;
        unsigned limits, suppress17, suppress16;
        uint32_t code;
        uint32_t routineCode, step;
    } cases[] = {
        {"read runs out", "M_SBUS_RD", true, -1, 3, 0, 0, 0x4020005, 0x50000022, 0},
        {"write runs out", "M_SBUS_WR", true, -1, 1, 0, 0, 0x4020005, 0x50000020, 0},
        {"no limit ends at the guard", "M_SBUS_RD", true, -1, 0, 0, 0, 0x4020005, 0x50000022, 0},
        {"read result", "M_SBUS_RD", false, 1, 0, 0, 0, 0x4020006, 0x50000022, 1},
        {"write result", "M_SBUS_WR", false, 4, 5, 0, 0, 0x4020006, 0x50000020, 1},
        {"suppressed by word 16", "M_SBUS_RD", true, -1, 1, 0, 1, 0, 0, 0},
        {"suppressed by word 17", "M_SBUS_WR", false, 3, 1, 1, 0, 0, 0, 0},
    };
    // The fault is set anew for MAC 1 in each pass, so leaving a pass early with continue carries
    // nothing into the next row. The last row's fault is removed after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacFaults f;
        f.sbusBusy = c.busy;
        f.sbusResult = c.result;
        mem_->setFaults(1, f);
        std::vector<unsigned> p = request(1, 1, 0x29, c.limits, c.suppress16);
        p[17] = c.suppress17;
        unsigned d[4] = {7};
        Result r = routine(c.routine, p, d);
        if (c.code == 0) {
            EXPECT_EQ(r.rc, 0) << std::hex << r.code;
            continue;
        }
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.detail[0], 1u);
        EXPECT_EQ(r.detail[1], c.routineCode);
        EXPECT_EQ(r.detail[2], c.step);
        // Bits 29 and 30 of the status word tell the two failures apart: a command still busy has
        // bit 30 set and gives 2, a finished one with a wrong result has bit 29 set and gives 1.
        EXPECT_EQ((r.detail[3] >> 29) & 3, c.busy ? 2u : 1u);
        ASSERT_EQ(r.errUnits.size(), 1u);
        EXPECT_EQ(r.errUnits[0], TreePath("/SYSTEM#0/NODE#0/CPU#0").getComponent()->getType());
    }
    // With the fault gone the same read succeeds, so a failed access leaves no state behind that
    // blocks the next one.
    mem_->setFaults(1, MacFaults{});
    unsigned d[4] = {};
    EXPECT_EQ(routine("M_SBUS_RD", request(1, 1, 0x29), d).rc, 0);
}

// 4 is the first number past the valid range 0 to 3. 0xFFFF is the largest that stays below the
// keep-selection flag at bit 16, so the whole lower half must be compared, not just its low bits.
TEST_F(CpuMemory, MacNumberAboveThreeIsRefusedWithoutAccess)
{
    for (unsigned mac : {4u, 7u, 0xFFFFu}) {
        port_->clearLog();
        unsigned d[4] = {};
        for (const char* name : {"M_SBUS_RD", "M_SBUS_WR", "M_SPICO_INT"}) {
            Result r = routine(name, request(mac, 1, 0), d);
            EXPECT_EQ(r.rc, -1) << name;
            EXPECT_EQ(r.code, 0x1020002u) << name;
            EXPECT_EQ(r.detail[2], mac) << name;
        }
        // Checked after all three routines, so the range check has to come before the first
        // hardware access in each of them.
        EXPECT_TRUE(port_->transfers().empty());
    }
}

// For this routine the request's receiver place carries the interrupt code. The test takes a good
// interrupt, one that is never answered, and one whose SBus access fails underneath it.
TEST_F(CpuMemory, SpicoInterruptAnswersWithTheUpperHalfOfRegisterEight)
{
    unsigned d[4] = {};
    // Code 2: the image check of the master's micro-controller (1: intact).
    Result r = routine("M_SPICO_INT", request(3, 2, 0), d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[3];
    EXPECT_EQ(d[0], 1u);
    EXPECT_EQ(mem_->ringReg(3, 0xFD, 2), 2u);
    EXPECT_EQ(mem_->ringReg(3, 0xFD, 7) & 1u, 0u);   // the pulse ended low

    // The interrupt's poll limit sits in the upper half of request word 18, the SBus limit in the
    // lower half. 4 << 16 therefore bounds the wait for the answer alone.
    mem_->setSpicoStuck(3, true);
    Result stuck = routine("M_SPICO_INT", request(3, 2, 0, 4u << 16), d);
    EXPECT_EQ(stuck.rc, -1);
    EXPECT_EQ(stuck.code, 0x4020005u);
    EXPECT_EQ(stuck.detail[1], 0x50000024u);
    EXPECT_EQ(stuck.detail[3] & 0x8000u, 0x8000u);
    // An SBus fault inside the interrupt ends it with the SBus record.
    mem_->setSpicoStuck(3, false);
    // The stuck state is cleared first so that the SBus fault is the sole cause. The record
    // carries 0x50000020, the code of the SBus write, not 0x50000024 of the interrupt: the inner
    // failure is passed up unchanged.
    MacFaults f;
    f.sbusBusy = true;
    mem_->setFaults(3, f);
    Result sbus = routine("M_SPICO_INT", request(3, 2, 0, 2), d);
    EXPECT_EQ(sbus.code, 0x4020005u);
    EXPECT_EQ(sbus.detail[1], 0x50000020u);
}

// The fast routines take a MAC mask in word 0 where the polling ones take a number. Mask 0x5 means
// MACs 0 and 2, and MAC 1 must stay untouched.
TEST_F(CpuMemory, FastSbusAccessesReachEveryMacOfTheMaskInOneBlock)
{
    setTemp(5, 1);   // log SBus status
    std::vector<unsigned> d(600, 0);
    d[0] = 0x5A5A0001;
    Result w = routine("M_FAST:WRITE", request(0x5, 1, 0x48), d.data());
    ASSERT_EQ(w.rc, 0) << std::hex << w.code;
    EXPECT_EQ(mem_->ringReg(0, 1, 0x48), 0x5A5A0001u);
    EXPECT_EQ(mem_->ringReg(1, 1, 0x48), 0u);
    EXPECT_EQ(mem_->ringReg(2, 1, 0x48), 0x5A5A0001u);
    // Word 4 counts the SBus records. The log area starts at word 8 with its own count, followed
    // by records of five words: the kind, then one status per MAC, so MACs 0 and 2 are found at
    // words 10 and 12.
    EXPECT_EQ(d[4], 1u);
    EXPECT_EQ(d[8], 1u);            // one record
    EXPECT_EQ(d[9], 0u);            // kind 0: after a write
    EXPECT_EQ(d[10] & 0x67000000u, 0x21000000u);
    EXPECT_EQ(d[12] & 0x67000000u, 0x21000000u);
    // Bits 23 to 20 of the select word hold the MACs with MAC 0 at the top, the reverse of the
    // request's mask. MACs 0 and 2 give 1010, hence 0xA in that digit.
    EXPECT_EQ(port_->select(), 0x0AA00000u);

    // A different value per MAC proves the order of the answers in DATA words 0 to 3.
    for (int m = 0; m < 4; ++m)
        mem_->setRingReg(m, 1, 0x49, 0x100u + static_cast<unsigned>(m));
    // The write's log is still in this buffer; without clearing it, old records could satisfy the
    // checks below.
    std::fill(d.begin(), d.end(), 0);
    Result r = routine("M_FAST:READ", request(0xF, 1, 0x49), d.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ((std::vector<unsigned>(d.begin(), d.begin() + 4)), (std::vector<unsigned>{0x100, 0x101, 0x102, 0x103}));
    EXPECT_EQ(d[9], 1u);
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ(d[10 + m] & 0x67000000u, 0x24000000u) << m;
    EXPECT_EQ(port_->select(), 0x0AF00000u);
}

TEST_F(CpuMemory, FastReadWithAnEmptyMaskReadsNothingAndSelectsNoMac)
{
    setTemp(5, 1);
    std::vector<unsigned> d(600, 0xEE);
    port_->clearLog();
    ASSERT_EQ(routine("M_FAST:READ", request(0, 1, 0x49), d.data()).rc, 0);
    EXPECT_EQ(d[4], 1u);   // the record counts, with no MAC's status in it
    EXPECT_EQ(port_->select(), 0x0A000000u);
    // An entry that is not a load would mean a JTAG register was read back although no MAC was
    // asked.
    for (const auto& j : port_->jtag())
        EXPECT_TRUE(j.load) << std::hex << int(j.instruction);
}

TEST_F(CpuMemory, FastSpicoInterruptLogsBothStatusesWhenAsked)
{
    std::vector<unsigned> d(600, 0);
    setTemp(5, 0);
    ASSERT_EQ(routine("M_FAST:SPICO", request(0x3, 2, 0), d.data()).rc, 0);
    EXPECT_EQ(d[0] >> 16, 1u);   // the whole register: the answer in the upper half
    EXPECT_EQ(d[1] >> 16, 1u);
    EXPECT_EQ(d[5], 0u);         // nothing logged
    // Bit 0 of this parameter turns on the SBus log and bit 1 the interrupt log, so 3 fills both.
    setTemp(5, 3);
    std::fill(d.begin(), d.end(), 0);
    ASSERT_EQ(routine("M_FAST:SPICO", request(0x3, 2, 0), d.data()).rc, 0);
    EXPECT_EQ(d[5], 2u);
    // The interrupt log has its count at word 200 and the same five-word records as the SBus log.
    // The kinds therefore stand at 201 and 206, and MAC 0's second status at 207.
    EXPECT_EQ(d[201], 0u);                 // register 7 before the pulse
    EXPECT_EQ(d[206], 1u);                 // register 8 after the wait
    EXPECT_EQ(d[207] & 0x8000u, 0u);
    EXPECT_EQ(d[4], 6u);                   // six SBus commands logged
}

// Request word 4 is the capacity of a log here. With 0, as in the test above, six SBus records
// fit; with 2 the third is refused, the routine fails, and detail word 2 gives the limit.
TEST_F(CpuMemory, FullStatusLogRefusesTheNextRecord)
{
    setTemp(5, 3);
    std::vector<unsigned> d(600, 0);
    std::vector<unsigned> p = request(0x1, 2, 0);
    p[4] = 2;   // two records per log; the interrupt needs six SBus records
    Result r = routine("M_FAST:SPICO", p, d.data());
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020002u);
    EXPECT_EQ(r.detail[0], 1u);
    EXPECT_EQ(r.detail[2], 2u);
}

// Bits [at, at + n) of a register read into DATA[32k + 4c + m].
uint64_t field(const std::vector<unsigned>& d, unsigned c, unsigned m, unsigned at, unsigned n)
{
    // DATA holds a register in blocks of 32 words, one block per 32 register bits, with 8 channels
    // of 4 MACs in each. For channel 1, MAC 2, bits 18 to 51 come from word 6 (bits 18 to 31) and
    // word 38 (bits 32 to 51). The result has 64 bits, so n must not exceed 64.
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned b = at + i;
        if (d[32 * (b / 32) + 4 * c + m] >> (b % 32) & 1u)
            v |= uint64_t(1) << i;
    }
    return v;
}

// MAC 2 gets an identity that differs from the others, which shows that each stack's answer lands
// in its own column. The polling and the fast HAP must give the same layout.
TEST_F(CpuMemory, IdentificationOfEveryChannelReadsTheStacksIdentity)
{
    mem_->withPhy(2, [](sp::sim::cpu::Phy& p) {
        p.identity.vendor = 2;
        p.identity.part = 0x35;
        return 0;
    });
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "polling");
        setTemp(5, fast ? 5 : 0);
        std::vector<unsigned> d;
        // Wrapper 1, all channels, instruction 0x0E, length from the table.
        Result r = phyReg(fast, "READ", {0xF, 1, 1, 15, 0x0E, 0, 1, 0, 0}, d);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode << " " << r.detail[1] << " " << r.detail[2];
        for (unsigned m = 0; m < 4; ++m)
            for (unsigned c = 0; c < 8; ++c) {
                SCOPED_TRACE(testing::Message() << "MAC " << m << " channel " << c);
                EXPECT_EQ(field(d, c, m, 0, 7), m == 2 ? 0x35u : 0x21u);
                // This 34-bit field starts at bit 18 and crosses a word boundary, so it also
                // checks that the 32-bit parts are joined in the right order.
                EXPECT_EQ(field(d, c, m, 18, 34), 0x300000001ull + m);
                EXPECT_EQ(field(d, c, m, 52, 16), 0x2411u);
                EXPECT_EQ(field(d, c, m, 72, 4), m == 2 ? 2u : 1u);
                EXPECT_EQ(field(d, c, m, 82, 46), 0u);   // nothing past the 82 bits
            }
        // The end action (instruction 0 on channel 0) came after the last channel.
        EXPECT_EQ(mem_->withPhy(0, [](sp::sim::cpu::Phy& p) { return p.wir(1, 0); }), 0);
        // Channel 7 still holds the instruction, so the end action changed channel 0 and did not
        // sweep the channels.
        EXPECT_EQ(mem_->withPhy(0, [](sp::sim::cpu::Phy& p) { return p.wir(1, 7); }), 0x0E);
    }
}

TEST_F(CpuMemory, WrapperWriteAndReadRoundTripInSegments)
{
    // 440 bits: segments of 320 and 120, flagged 1,0 on writes and 0,1 on reads.
    struct Case {
        bool fast;
        unsigned length, w, channel, instruction;
    } cases[] = {{false, 0, 0, 3, 0x16}, {true, 0, 0, 5, 0x16}, {false, 320, 1, 2, 0x09}, {true, 72, 1, 6, 0x12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fast ? "fast " : "") << std::hex << c.instruction);
        setTemp(5, c.fast ? 5 : 0);
        // Length 0 takes the length from the table, which is 440 bits for instruction 0x16.
        const unsigned bits = c.length ? c.length : 440;
        std::vector<unsigned> in(2048, 0);
        // The multiplier makes the words differ from one another and the instruction varies them
        // between cases, so a swapped segment or data left by an earlier case cannot pass.
        for (unsigned i = 0; i < 64; ++i)
            in[i] = 0x9E3779B9u * (i + 1) ^ c.instruction;
        // The write gets a copy because the fast HAP overwrites DATA, and the original is needed
        // for both comparisons.
        std::vector<unsigned> sent = in;
        Result w = phyReg(c.fast, "WRITE", {0x9, 1, c.w, c.channel, c.instruction, c.length, 0, 0, 0}, sent);
        ASSERT_EQ(w.rc, 0) << std::hex << w.code << " " << w.detail[1];
        // The fast HAP gives back its read area: zeros after a write.
        if (c.fast) {
            EXPECT_EQ(std::count(sent.begin(), sent.end(), 0u), 2048);
        }
        for (int m : {0, 3}) {
            auto wdr = mem_->withPhy(m, [&](sp::sim::cpu::Phy& p) {
                return p.wdr(static_cast<int>(c.w), static_cast<int>(c.channel), static_cast<uint8_t>(c.instruction));
            });
            ASSERT_EQ(wdr.size(), (bits + 31) / 32);
            for (unsigned k = 0; k < wdr.size(); ++k) {
                // Masks the unused top of the last word. For 440 bits, word 13 ends at 448, so 440
                // % 32 = 24 bits are kept: 0xFFFFFF. A length divisible by 32 never reaches the
                // shift, which would give an empty mask.
                const uint32_t keep = 32 * (k + 1) <= bits ? 0xFFFFFFFFu : (1u << (bits % 32)) - 1;
                EXPECT_EQ(wdr[k], in[k] & keep) << k;
            }
        }
        std::vector<unsigned> out;
        Result r = phyReg(c.fast, "READ", {0x9, 1, c.w, c.channel, c.instruction, c.length, 0, 0, 0}, out);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        for (unsigned m : {0u, 3u})
            for (unsigned k = 0; k < (bits + 31) / 32; ++k) {
                const uint32_t keep = 32 * (k + 1) <= bits ? 0xFFFFFFFFu : (1u << (bits % 32)) - 1;
                // Input is packed word after word and shared by the MACs, while output is spread
                // by channel and MAC. Word 13 of channel 3, MAC 3 comes back at 32 * 13 + 12 + 3 =
                // 431.
                EXPECT_EQ(out[32 * k + 4 * c.channel + m], in[k] & keep) << m << " " << k;
            }
        EXPECT_EQ(out[4 * c.channel + 1], 0u);   // MAC 1 not asked
    }
}

TEST_F(CpuMemory, PhyRegisterHapsReachOnlyTheAvailableMacsOfTheMask)
{
    // The availability byte has MAC 0 at bit 7, while the request's mask has it at bit 0.
    setAvailableMacs(0xA0);   // MACs 0 and 2
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "polling");
        setTemp(5, fast ? 1 : 0);
        // The value changes between passes, so the fast write cannot pass on what the polling
        // write left in the registers.
        const unsigned value = fast ? 0xF00D : 0xBEEF;
        std::vector<unsigned> d(2048, 0);
        d[0] = value;
        ASSERT_EQ(phyReg(fast, "WRITE", {0xF, 0, 0, 0, 0x30, 0, 0, 0, 0}, d).rc, 0);
        // The fast HAP gives back its read buffer, the polling one leaves DATA.
        EXPECT_EQ(d[0], fast ? 0u : value);
        for (int m = 0; m < 4; ++m)
            EXPECT_EQ(mem_->ringReg(m, 1, 0x30), m % 2 == 0 ? value : 0u) << m;
        std::vector<unsigned> r;
        ASSERT_EQ(phyReg(fast, "READ", {0xF, 0, 0, 0, 0x30, 0, 0, 0, 0}, r).rc, 0);
        EXPECT_EQ((std::vector<unsigned>(r.begin(), r.begin() + 4)), (std::vector<unsigned>{value, 0, value, 0}));
    }
    // No available MAC among those asked: no access at all.
    for (bool fast : {false, true}) {
        // Mask 0x0A asks for MACs 1 and 3, both unavailable. This counts as success with nothing
        // done, not as an error.
        port_->clearLog();
        std::vector<unsigned> d;
        EXPECT_EQ(phyReg(fast, "READ", {0x0A, 1, 1, 15, 0x0E, 0, 0, 0, 0}, d).rc, 0);
        EXPECT_TRUE(port_->transfers().empty());
    }
}

// The polling HAP stops at the failing step and reports its number. The fast one runs through and
// judges its log afterwards, giving masks of failing MACs: detail word 2 for the wrapper
// handshake, word 3 for SBus results. MAC 2 appears as 1 << 2 = 0x4.
TEST_F(CpuMemory, WrapperFaultsGiveTheStepOrTheLogMasks)
{
    struct Case {
        const char* name;
        bool fast, stepBusy, ackStuck;
        int sbusResult;
        uint32_t code;
        std::vector<uint32_t> detail;
    } cases[] = {
        {"acknowledge never comes", false, true, false, -1, 0x4020005, {1, 0x50000028, 0}},
        {"acknowledge never clears", false, false, true, -1, 0x4020005, {1, 0x50000028, 1}},
        {"fast: acknowledge never comes", true, true, false, -1, 0x4020006, {1, 1, 0x4, 0}},
        {"fast: acknowledge never clears", true, false, true, -1, 0x4020006, {1, 1, 0x4, 0}},
        {"fast: SBus result", true, false, false, 2, 0x4020006, {1, 1, 0, 0x4}},
    };
    setTemp(5, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mem_->withPhy(2, [&](sp::sim::cpu::Phy& p) {
            p.faults.stepBusy = c.stepBusy;
            p.faults.ackStuck = c.ackStuck;
            return 0;
        });
        MacFaults f;
        f.sbusResult = c.sbusResult;
        mem_->setFaults(2, f);
        std::vector<unsigned> d;
        Result r = phyReg(c.fast, "READ", {0x5, 1, 1, 0, 0x0E, 0, 0, 0, 0}, d);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, c.code);
        for (size_t i = 0; i < c.detail.size(); ++i)
            EXPECT_EQ(r.detail[i], c.detail[i]) << i;
        EXPECT_EQ(r.errUnits.size(), 1u);
        // Status checks suppressed: the fast HAP returns its data.
        if (c.fast) {
            // The fault on MAC 2 is still active. MAC 0 was asked too and is healthy, so its
            // identity must arrive once the check is off.
            setDbgrM(1);
            EXPECT_EQ(phyReg(true, "READ", {0x5, 1, 1, 0, 0x0E, 0, 0, 0, 0}, d).rc, 0);
            EXPECT_EQ(field(d, 0, 0, 0, 7), 0x21u);
            setDbgrM(0);
        }
        // Wrapper and SBus faults are kept in different places of the model, and both have to be
        // reset before the next row.
        mem_->withPhy(2, [](sp::sim::cpu::Phy& p) {
            p.faults = {};
            return 0;
        });
        mem_->setFaults(2, MacFaults{});
    }
}

TEST_F(CpuMemory, WrapperRequestsOutsideTheTableOrTheDataAreaAreRefused)
{
    // The detail names the value that was refused: the instruction when the table has no entry,
    // the length when it is too long. 2048 bits are 64 blocks of 32 words, exactly the 2048 words
    // of DATA.
    struct Case {
        unsigned w, instruction, length, detail;
    } cases[] = {
        {0, 24, 0, 24},        // beyond the length table
        {2, 0x0E, 0, 0x0E},    // no such wrapper in the table
        {1, 0x0E, 2049, 2049}, // more than DATA holds per channel
    };
    for (bool fast : {false, true})
        for (const Case& c : cases) {
            port_->clearLog();
            std::vector<unsigned> d;
            Result r = phyReg(fast, "READ", {0x1, 1, c.w, 0, c.instruction, c.length, 0, 0, 0}, d);
            EXPECT_EQ(r.rc, -1);
            EXPECT_EQ(r.code, 0x1020002u);
            EXPECT_EQ(r.detail[2], c.detail);
            EXPECT_TRUE(port_->transfers().empty());
        }
}

TEST_F(CpuMemory, EndActionTwoPulsesTheWrappersResetBit)
{
    mem_->setRingReg(1, 1, 0, 0x3F);
    std::vector<unsigned> d;
    ASSERT_EQ(phyReg(false, "WRITE", {0x2, 1, 1, 4, 0x0D, 0, 2, 0, 0}, d).rc, 0);
    EXPECT_EQ(mem_->withPhy(1, [](sp::sim::cpu::Phy& p) { return p.resets(1); }), 1u);
    EXPECT_EQ(mem_->ringReg(1, 1, 0), 0x3Fu);   // restored as read
    EXPECT_EQ(mem_->withPhy(1, [](sp::sim::cpu::Phy& p) { return p.wir(1, 4); }), 0u);

    // 0x7F differs from the 0x3F expected afterwards. Starting from 0x3F, as above, would not show
    // whether the fast path restores the old value or writes a fixed one.
    mem_->setRingReg(1, 1, 0, 0x7F);
    setTemp(5, 5);
    ASSERT_EQ(phyReg(true, "WRITE", {0x2, 1, 0, 4, 0x0D, 0, 2, 0, 0}, d).rc, 0);
    // This run uses wrapper 0, whose count is separate from the pulse given to wrapper 1 above.
    EXPECT_EQ(mem_->withPhy(1, [](sp::sim::cpu::Phy& p) { return p.resets(0); }), 1u);
    EXPECT_EQ(mem_->ringReg(1, 1, 0), 0x3Fu);   // not read first: 0x3F after the pulse
}

} // namespace

namespace {

using sp::sim::cpu::PhyFirmware;

// The parameter number travels in the request's receiver place. Setting takes two steps, selecting
// the parameter and sending the value, and a refused selection ends the routine at step 0.
TEST_F(CpuMemory, FirmwareParametersRoundTripThroughTheInterrupts)
{
    unsigned d[4] = {0x1ABCD};   // only the low 16 bits travel
    ASSERT_EQ(routine("M_FIRM_SET_PARAM", request(1, 17, 0), d).rc, 0);
    EXPECT_EQ(mem_->withFirmware(1, [](PhyFirmware& fw) { return fw.param(17); }), 0xABCD);
    // Clears the sent value, so the number checked next must come from the firmware.
    d[0] = 0;
    ASSERT_EQ(routine("M_FIRM_GET_PARAM", request(1, 17, 0), d).rc, 0);
    EXPECT_EQ(d[0], 0xABCDu);
    // A parameter the firmware does not have: the selection is refused and
    // no value is sent.
    d[0] = 5;
    Result r = routine("M_FIRM_SET_PARAM", request(1, 200, 0), d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020006u);
    EXPECT_EQ((std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 4)),
              (std::vector<uint32_t>{1, 0x50000026, 0, 0}));
    std::vector<unsigned> p = request(1, 200, 0);
    p[17] = 1;   // checks suppressed: any answer is taken
    EXPECT_EQ(routine("M_FIRM_SET_PARAM", p, d).rc, 0);
}

TEST_F(CpuMemory, FirmwareOperationsReportTheirStatusAndResultWords)
{
    // The start word has the channels as a mask in its upper byte and the operation below it:
    // channel 3 and operation 5 give 0x0805, all channels 0xFF05. Step 2 is an operation that does
    // not end in time, step 3 one that ends in error.
    struct Case {
        const char* name;
        const char* mode;
        unsigned channel, limit;
        bool error, never;
        uint32_t code, step, lastStart;
        std::vector<unsigned> resultAt;   // detail words holding result words
    } cases[] = {
        {"all channels", "M_FIRM_RUN_OPE:ALL", 0, 0, false, false, 0, 0, 0xFF05, {}},
        {"channel 3", "M_FIRM_RUN_OPE:SINGLE", 3, 5, false, false, 0, 0, 0x0805, {}},
        {"all, ends in error", "M_FIRM_RUN_OPE:ALL", 0, 5, true, false, 0x4020006, 3, 0xFF05, {4, 5, 12, 13, 20}},
        {"channel 3, ends in error", "M_FIRM_RUN_OPE:SINGLE", 3, 5, true, false, 0x4020006, 3, 0x0805, {4, 5, 6}},
        {"never ends", "M_FIRM_RUN_OPE:ALL", 0, 4, false, true, 0x4020005, 2, 0xFF05, {4, 5, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mem_->withFirmware(2, [&](PhyFirmware& fw) {
            fw.faults.opError = c.error;
            fw.faults.opNever = c.never;
            return 0;
        });
        std::vector<unsigned> p = request(2, 5, c.channel);
        p[4] = c.limit;
        unsigned d[4] = {};
        Result r = run("CPUT_CALL", c.mode, [&] {
            p.resize(64, 0);
            p[8] = 0;
            return p;
        }(), d);
        // Checked for failing rows too: the operation was started properly, and the failure comes
        // from its later status.
        EXPECT_EQ(mem_->withFirmware(2, [](PhyFirmware& fw) { return fw.lastStart(); }), c.lastStart);
        if (c.code == 0) {
            EXPECT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[2] << " " << r.detail[3];
            continue;
        }
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.detail[1], 0x50000027u);
        EXPECT_EQ(r.detail[2], c.step);
        // Bit 1 of the status means still running and bit 2 ended in error.
        EXPECT_EQ(r.detail[3] & 6u, c.never ? 2u : 4u);
        for (unsigned at : c.resultAt)
            EXPECT_EQ(r.detail[at] >> 12, c.error ? 0xEu : 0u) << at;
        EXPECT_EQ(r.errUnits.size(), 1u);
    }
    mem_->withFirmware(2, [](PhyFirmware& fw) {
        fw.faults = {};
        return 0;
    });
    unsigned d[4] = {};
    // An unknown mode suffix and a channel out of range are both parameter errors but have
    // different codes, and the unknown mode names no unit.
    Result bad = routine("M_FIRM_RUN_OPE:TWO", request(2, 5, 0), d);
    EXPECT_EQ(bad.code, 0x1020001u);
    EXPECT_EQ((std::vector<uint32_t>(bad.detail.begin(), bad.detail.begin() + 3)),
              (std::vector<uint32_t>{1, 0x50000027, 0}));
    EXPECT_TRUE(bad.errUnits.empty());
    Result channel = routine("M_FIRM_RUN_OPE:SINGLE", request(2, 5, 40), d);
    EXPECT_EQ(channel.code, 0x1020002u);
}

// Bit 3 of the log parameter turns on the firmware log. Its records have five words from word 401
// on: kind 2 for the start, kind 3 for the status. With mask 0x6, MAC 1 is found at words 403 and
// 408 and MAC 2's status at 409.
TEST_F(CpuMemory, FastFirmwareOperationLogsTheStartAndStatusAnswers)
{
    for (bool counted : {false, true}) {
        SCOPED_TRACE(counted);
        setTemp(5, counted ? 8 : 0);
        std::vector<unsigned> d(600, 0);
        std::vector<unsigned> p = request(0x6, 9, 0);
        p[4] = 2;   // the operation's wait
        ASSERT_EQ(routine("M_FAST:FIRM_ALL", p, d.data()).rc, 0);
        EXPECT_EQ(mem_->withFirmware(1, [](PhyFirmware& fw) { return fw.lastStart(); }), 0xFF09u);
        EXPECT_EQ(mem_->withFirmware(2, [](PhyFirmware& fw) { return fw.lastStart(); }), 0xFF09u);
        EXPECT_EQ(d[6], counted ? 2u : 0u);
        if (counted) {
            EXPECT_EQ(d[401], 2u);
            EXPECT_EQ(d[406], 3u);
            EXPECT_EQ(d[403] >> 16, 1u);   // accepted
            EXPECT_EQ(d[408] >> 16, 1u);   // done, no error
            EXPECT_EQ(d[409] >> 16, 1u);
        }
    }
    // An operation still running after the wait shows in the status record.
    mem_->withFirmware(1, [](PhyFirmware& fw) {
        fw.faults.opNever = true;
        return 0;
    });
    std::vector<unsigned> d(600, 0);
    std::vector<unsigned> p = request(0x2, 9, 4);
    p[4] = 1;
    setTemp(5, 8);
    // The fast routine returns 0 although the operation has not ended, so its caller has to look
    // at the status record. Channel 4 appears in the start word as 1 << 4, giving 0x1009.
    ASSERT_EQ(routine("M_FAST:FIRM_SINGLE", p, d.data()).rc, 0);
    EXPECT_EQ(mem_->withFirmware(1, [](PhyFirmware& fw) { return fw.lastStart(); }), 0x1009u);
    EXPECT_EQ(d[6], 2u);
    EXPECT_EQ(d[408] >> 16, 2u);   // still running: the busy bit of the status word
}

} // namespace
