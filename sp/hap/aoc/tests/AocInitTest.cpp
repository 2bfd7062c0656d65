// The initialisation program of the modules of a CMU board, as the modules
// hold it afterwards.

#include "AocFixture.h"

#include "platform/Clock.h"

#include <numeric>

using namespace aoctest;

namespace {

// Modules 0 to 2 start each test out of reset with the same generation data; a test replaces the
// record of a module where it needs another class, rate or password.
class AocInit : public AocProduct {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because releaseAll needs the chassis and setGen needs
        // the component tree.
        AocProduct::SetUp();
        releaseAll();
        for (int n = 0; n < 3; ++n)
            setGen(n, gen(0x301, 28));
    }
    static gen_aoc_info_t gen(uint32_t genid, uint8_t bitrate, uint32_t password = 0x12345678)
    {
        gen_aoc_info_t g{};
        g.chk_genid = genid;
        g.password = password;
        g.bitrate = bitrate;
        // The three equalisation bytes differ from each other, so a value written to the wrong
        // register pair shows up.
        g.input_eq = 0x21;
        g.output_emp = 0x43;
        g.output_amp = 0x65;
        return g;
    }
};

constexpr int kLower = 0;   // any page: lower-page bytes

TEST_F(AocInit, RateAndEqualisationFollowTheGenerationClass)
{
    // Debug word 38 decides before the bit rate: 1 gives 0xAA and 2 gives 0xFF. With 0 the record
    // decides, 25 giving 0xAA and 28 giving 0xFF. So rate 25 with word 38 at 2 must end as 0xFF.
    struct Case {
        uint32_t genid;
        uint8_t bitrate;
        uint32_t debug38;
        int rate;        // value written to 87 and 88, -1 none
        bool equalise;   // 234-239 written from the generation data
    } cases[] = {
        {0x2A0, 28, 0, -1, true},    // AUTO: the module sets its rate
        {0x101, 25, 0, 0xAA, false}, // module defaults for equalisation
        {0x301, 25, 2, 0xFF, true},  // the debug word overrides the data
        {0x301, 28, 1, 0xAA, true},
        {0x301, 28, 0, 0xFF, true},
        {0x301, 0, 0, -1, true},     // no rate: nothing written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("genid " + std::to_string(c.genid) + " bitrate " + std::to_string(c.bitrate) + " word 38 " +
                     std::to_string(c.debug38));
        auto& m = module(0);
        // 0x33 is none of the generation bytes, so a register still holding it was left alone.
        for (unsigned reg = 234; reg <= 239; ++reg)
            m.poke(3, reg, 0x33);
        m.poke(kLower, 87, 0);
        m.poke(kLower, 88, 0);
        // The write counters run on through all cases, so each case compares against counts taken
        // just before its own run.
        unsigned before[256] = {};
        for (unsigned reg : {87u, 88u})
            before[reg] = m.writes(kLower, reg);
        for (unsigned reg = 234; reg <= 239; ++reg)
            before[reg] = m.writes(3, reg);
        setGen(0, gen(c.genid, c.bitrate));
        setDebugWord(38, c.debug38);
        Result r = run(kCmuc0, "AOC_I_CMUC_INIT", "WRITE", {0x1});
        ASSERT_EQ(r.rc, 0) << r.what << " code " << r.code;
        // The count catches what the value alone cannot: a register written twice, or written with
        // the value it already held.
        EXPECT_EQ(m.writes(kLower, 87) - before[87], c.rate < 0 ? 0u : 1u);
        EXPECT_EQ(m.writes(kLower, 88) - before[88], c.rate < 0 ? 0u : 1u);
        if (c.rate >= 0) {
            EXPECT_EQ(m.peek(kLower, 87), c.rate);
            EXPECT_EQ(m.peek(kLower, 88), c.rate);
        }
        for (unsigned reg = 234; reg <= 239; ++reg) {
            EXPECT_EQ(m.writes(3, reg) - before[reg], c.equalise ? 1u : 0u) << reg;
            // Each byte covers two registers: input_eq 234 and 235, output_emp 236 and 237,
            // output_amp 238 and 239.
            const uint8_t want = !c.equalise ? 0x33 : reg < 236 ? 0x21 : reg < 238 ? 0x43 : 0x65;
            EXPECT_EQ(m.peek(3, reg), want) << reg;
        }
        // Only the selected module is touched.
        EXPECT_EQ(module(1).writes(3, 240), 0u);
    }
}

TEST_F(AocInit, ProgramLeavesMasksEnablesPasswordAndPageTwoBytes)
{
    // The start values show which bits the program keeps. Register 103 goes from 0x05 to 0xF5 and
    // 104 from 0x0A to 0xFA, so only the upper half is set; 241 goes from 0xF3 to 0x03, so only
    // the upper half is cleared.
    for (int n = 0; n < 3; ++n) {
        module(n).poke(kLower, 103, 0x05);
        module(n).poke(kLower, 104, 0x0A);
        module(n).poke(kLower, 86, 0x0F);
        module(n).poke(3, 241, 0xF3);
        module(n).poke(3, 240, 0xFF);
    }
    // Only module 2 gets another password, which shows that each module is sent the one from its
    // own record.
    setGen(2, gen(0x301, 28, 0xCAFE0042));
    // Bits 31, 22 and 13 are inside the forced-mask bits.
    setDebugWord(36, 0x80402000);
    Result r = run(kCmuc0, "AOC_I_CMUC_INIT", "WRITE", {0x7});
    ASSERT_EQ(r.rc, 0) << r.what << " code " << r.code;
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE("AOC#" + std::to_string(n));
        auto& m = module(n);
        EXPECT_EQ(m.peek(kLower, 127), 2);   // left on page 2
        EXPECT_EQ(m.peek(3, 240), 0x00);
        EXPECT_EQ(m.peek(kLower, 98), 0xFF);
        for (unsigned reg : {100u, 101u, 102u})
            EXPECT_EQ(m.peek(kLower, reg), 0xFF) << reg;
        EXPECT_EQ(m.peek(kLower, 103), 0xF5);
        EXPECT_EQ(m.peek(kLower, 104), 0xFA);
        for (unsigned reg = 242; reg <= 247; ++reg)
            EXPECT_EQ(m.peek(3, reg), 0xFF) << reg;
        EXPECT_EQ(m.peek(kLower, 86), 0x00);
        EXPECT_EQ(m.peek(3, 241), 0x03);
        EXPECT_EQ(m.password(), n == 2 ? 0xCAFE0042u : 0x12345678u);
        // Byte 203 is the coordination byte the port haps use. It must be written exactly once,
        // even if it already reads zero.
        EXPECT_EQ(m.writes(2, 203), 1u);
        EXPECT_EQ(m.peek(2, 203), 0x00);
        // The upper three bytes of debug word 36 land in 212 to 214: 0x80402000 gives 0x80, 0x40
        // and 0x20.
        EXPECT_EQ(m.peek(2, 212), 0x80);
        EXPECT_EQ(m.peek(2, 213), 0x40);
        EXPECT_EQ(m.peek(2, 214), 0x20);
    }
    // A word without any forced-mask bit gives zeros.
    setDebugWord(36, 0x00000001);
    // Module 2 still holds the bytes of the first run, so the zeros below prove that they are
    // overwritten and not just skipped.
    ASSERT_EQ(run(kCmuc0, "AOC_I_CMUC_INIT", "WRITE", {0x4}).rc, 0);
    for (unsigned reg = 212; reg <= 214; ++reg)
        EXPECT_EQ(module(2).peek(2, reg), 0x00) << reg;
}

TEST_F(AocInit, EmptySelectionOnlyWaitsTheBoardWideSettleTimes)
{
    // Waits requested during SetUp are dropped here, otherwise they would stand in front of the
    // expected list.
    sp::platform::clock::clearRequestedWaits();
    const uint64_t before = module(0).transactions() + module(1).transactions() + module(2).transactions();
    Result r = run(kCmuc0, "AOC_I_CMUC_INIT", "WRITE", {0});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(module(0).transactions() + module(1).transactions() + module(2).transactions(), before);
    const std::vector<uint64_t> waits = sp::platform::clock::requestedWaitsUs();
    // Page 3, squelch, CDRs, two masks, seven masks, the password's 101 ms,
    // page 2, the coordination byte, three configuration bytes.
    const std::vector<uint64_t> want = {46000, 41000, 41000, 41000, 41000, 41000, 41000, 41000, 41000,
                                        41000, 41000, 41000, 101000, 46000, 41000, 41000, 41000, 41000};
    // The whole list is compared, so a change in the order of the steps fails as well as a missing
    // wait.
    EXPECT_EQ(waits, want);
    // Fifteen waits of 41 ms, two of 46 ms and one of 101 ms add up to 615 + 92 + 101 = 808 ms.
    EXPECT_EQ(std::accumulate(waits.begin(), waits.end(), uint64_t{0}), 808000u);
}

TEST_F(AocInit, OnlyWriteModeIsAccepted)
{
    Result r = run(kCmuc0, "AOC_I_CMUC_INIT", "READ", {0x7});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x1020001u);
    EXPECT_EQ(r.word(4), 0x80000000u);
    // Register 127 selects the page, the first thing the program needs, so a count of zero shows
    // that the mode is refused before the module is touched.
    EXPECT_EQ(module(0).writes(kLower, 127), 0u);
}

} // namespace
