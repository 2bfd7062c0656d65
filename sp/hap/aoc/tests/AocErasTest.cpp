// The error-register view of the modules (ERPAS, ERAS, ERASM, ERASSET, RC),
// the alarm collection from the CMU controller and from a router, the
// interconnect's error word, and the regular receive-power extraction.

#include "AocFixture.h"

#include <vector>

using namespace aoctest;

namespace {

// The selection word is matched as a whole, not tested for bit 31: the tests pass 0xC0000000,
// which also has that bit, and expect the data to stay untouched. The conditions of this group
// travel in data word 31.
constexpr uint32_t kGroup31 = 0x80000000u;

// Starts each test with all three modules released and given the same generation data. The
// receive-power threshold of 100 set here is the one the extraction test expects back in word 6 of
// its error record.
class AocEras : public AocProduct {
protected:
    void SetUp() override
    {
        AocProduct::SetUp();
        releaseAll();
        gen_aoc_info_t g{};
        g.chk_genid = 0x301;
        g.bitrate = 28;
        g.rssi_threshold = 100;
        for (int n = 0; n < 3; ++n)
            setGen(n, g);
    }
    // Sets every mask byte (100-104, page-3 242-247) of module n.
    void setMasks(int n, uint8_t v)
    {
        for (unsigned r = 100; r <= 104; ++r)
            module(n).poke(0, r, v);
        for (unsigned r = 242; r <= 247; ++r)
            module(n).poke(3, r, v);
    }
    uint32_t erasm(int n)
    {
        // The fill pattern has bits set below bit 21, which no expected mask word has, so an entry
        // that returns 0 without storing its result still fails the caller's comparison.
        std::vector<unsigned> d(64, 0xAAAAAAAAu);
        Result r = run(kCmuc0, ("AOC_E_ERASM_" + std::to_string(n) + "_READ").c_str(), "READ", {kGroup31}, d.data());
        EXPECT_EQ(r.rc, 0) << std::hex << r.code;
        return d[31];
    }
    // Module n's receive power levels and stored initial levels.
    void setPower(int n, std::vector<uint16_t> rx, std::vector<uint16_t> init)
    {
        for (unsigned c = 0; c < 4; ++c) {
            module(n).setRxPower(c, rx[c]);
            // The initial levels lie in page 2 from 0xCC, two bytes a channel, high byte first:
            // 1000 (0x03E8) for channel 1 puts 0x03 at 0xCE and 0xE8 at 0xCF.
            module(n).poke(2, 0xCC + 2 * c, static_cast<uint8_t>(init[c] >> 8));
            module(n).poke(2, 0xCD + 2 * c, static_cast<uint8_t>(init[c]));
        }
    }
};

TEST_F(AocEras, ErpasIsConstantAndTheTraceOnlyEntriesTouchNothing)
{
    std::vector<unsigned> d(64, 0x11111111u);
    ASSERT_EQ(run(kCmuc0, "AOC_E_ERPAS_1_READ", "READ", {kGroup31}, d.data()).rc, 0);
    EXPECT_EQ(d[0], 0x80000000u);
    for (const char* e : {"AOC_E_ERAS_0_RESET", "AOC_E_RC_1_FREEZE", "AOC_E_RC_2_RELEASE", "AOC_E_HISTORY_0_READ"}) {
        SCOPED_TRACE(e);
        // A fresh pattern for each entry, compared over all 64 words, so a single stored word
        // shows up.
        std::vector<unsigned> k(64, 0x22222222u);
        EXPECT_EQ(run(kCmuc0, e, "READ", {kGroup31}, k.data()).rc, 0);
        EXPECT_EQ(k, std::vector<unsigned>(64, 0x22222222u));
    }
}

TEST_F(AocEras, ErasmReadCountsAMaskGroupOnlyWhenAllItsBitsAreSet)
{
    setMasks(0, 0xFF);
    EXPECT_EQ(erasm(0), 0u) << "everything masked";
    // The two sides have opposite senses: a set bit in the module masks, a set bit in the word
    // reports. With no mask bit set, the eleven conditions in bits 31-21 all read as reported.
    setMasks(0, 0x00);
    EXPECT_EQ(erasm(0), 0xFFE00000u) << "everything reported";
    // 0xF7 has a whole high nibble and a broken low one. The high nibble masks condition 28, while
    // the low one leaves condition 29 reported, so the word becomes 0xEFE00000.
    module(0).poke(0, 101, 0xF7);
    EXPECT_EQ(erasm(0), 0xFFE00000u & ~(1u << 28)) << "condition 29's nibble is not whole";
    // Byte 101 goes back to 0 first, so that only the group in page 3 is masked. A group need not
    // be a nibble: 0xCC alone is the whole group of condition 27 and gives 0xF7E00000.
    module(0).poke(0, 101, 0);
    module(0).poke(3, 245, 0xCC);
    EXPECT_EQ(erasm(0), 0xFFE00000u & ~(1u << 27));
    // A selection word other than group 31 reads nothing.
    std::vector<unsigned> d(64, 0x5A5A5A5Au);
    EXPECT_EQ(run(kCmuc0, "AOC_E_ERASM_0_READ", "READ", {0xC0000000u}, d.data()).rc, 0);
    EXPECT_EQ(d[31], 0x5A5A5A5Au);
}

TEST_F(AocEras, ErasmWriteBuildsTheMaskBytesAndTheForcedMasks)
{
    // Clearing bit 31 of the word masks condition 31 alone, which sets the high nibble of byte 100
    // and bit 7 of the forced-mask byte 212. An all-zero word masks everything and an all-reported
    // word leaves both bytes 0.
    struct Case {
        int module;
        uint32_t word;           // data word 31: set = reported
        uint8_t b100, b212;      // two bytes that tell the conditions apart
    } cases[] = {
        {2, 0xFFE00000u, 0x00, 0x00},
        {0, 0x7FE00000u, 0xF0, 0x80},
        {1, 0x00000000u, 0xFF, 0xFC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // 0x5A differs from every value expected below, so a byte the entry skips, or merges with
        // its old content instead of replacing, is caught.
        setMasks(c.module, 0x5A);
        for (unsigned r = 212; r <= 214; ++r)
            module(c.module).poke(2, r, 0x5A);
        std::vector<unsigned> d(64, 0);
        d[31] = c.word;
        ASSERT_EQ(run(kCmuc0, ("AOC_E_ERASM_" + std::to_string(c.module) + "_WRITE").c_str(), "WRITE", {kGroup31},
                      d.data()).rc,
                  0);
        // The entry also clears the caller's data word once it has used it.
        EXPECT_EQ(d[31], 0u);
        EXPECT_EQ(module(c.module).peek(0, 100), c.b100);
        EXPECT_EQ(module(c.module).peek(2, 212), c.b212);
        // What is written reads back as the same word.
        EXPECT_EQ(erasm(c.module), c.word);
    }
    // Module 1 was written with word 0, so its forced masks are complete: 0xFC, 0xE0 and 0xC0 in
    // bytes 212-214 hold 6 + 3 + 2 = 11 bits, as many as there are conditions.
    EXPECT_EQ(module(1).peek(2, 213), 0xE0);
    EXPECT_EQ(module(1).peek(2, 214), 0xC0);
    EXPECT_EQ(module(0).peek(3, 247), 0x00);
}

TEST_F(AocEras, ErasTakesPage2ConditionBytes)
{
    // The condition bits do not follow the order of the word: in byte 128 the bits 0x80, 0x10,
    // 0x20 and 0x40 become conditions 31, 30, 29 and 28, and in byte 130 the bit 0x40 ranks above
    // 0x80. The low five bits of byte 129 count for nothing.
    struct Case {
        unsigned byte;
        uint8_t value;
        uint32_t eras;
    } cases[] = {
        {130, 0x40, 0x02000000u}, {130, 0x80, 0x01000000u}, {128, 0x80, 0x80000000u}, {128, 0x10, 0x40000000u},
        {128, 0x20, 0x20000000u}, {128, 0x40, 0x10000000u}, {128, 0x0C, 0x0C000000u}, {129, 0xE0, 0x00E00000u},
        {129, 0x1F, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        // All three condition bytes are cleared so that nothing from the previous case mixes with
        // the one byte under test.
        for (unsigned b = 128; b <= 130; ++b)
            module(0).poke(2, b, 0);
        module(0).poke(2, c.byte, c.value);
        std::vector<unsigned> d(64, 0xFFFFFFFFu);
        ASSERT_EQ(run(kCmuc0, "AOC_E_ERAS_0_READ", "READ", {kGroup31}, d.data()).rc, 0);
        EXPECT_EQ(d[31], c.eras);
        // The interconnect's error word of the same module (port bit 7).
        std::vector<unsigned> w(64, 0xFFFFFFFFu);
        // The interconnect entry takes a router port mask, not a module mask: 0x80 is module 0.
        // Both entries must build the same word from the same bytes.
        ASSERT_EQ(run(kCmuc0, "AOC_R_CMUC_ERAS_ICC_READ", "READ", {0x80}, w.data()).rc, 0);
        EXPECT_EQ(w[31], c.eras);
    }
    std::vector<unsigned> d(64, 0x77777777u);
    EXPECT_EQ(run(kCmuc0, "AOC_E_ERAS_2_READ", "READ", {0xC0000000u}, d.data()).rc, 0);
    EXPECT_EQ(d[31], 0x77777777u);
}

TEST_F(AocEras, FlagsLeftForTheOtherRouterShowInEras)
{
    // One router's dump takes its share of a latched lane flag; the other
    // side's bits are kept for it and reported by ERAS until taken.
    for (unsigned b = 128; b <= 130; ++b)
        module(0).poke(2, b, 0);
    module(0).raiseFlag(3, 0xFF);
    std::vector<unsigned> dump(160, 0);
    // The second parameter names the side whose share is taken: 1 here and 2 further down. The
    // ERAS read has to stand between the two dumps, because after the second nothing is left to
    // report.
    ASSERT_EQ(run(kCmuc0, "AOC_R_CMUC_DUMP", "READ", {0x1, 1}, dump.data()).rc, 0);
    std::vector<unsigned> d(64, 0);
    ASSERT_EQ(run(kCmuc0, "AOC_E_ERAS_0_READ", "READ", {kGroup31}, d.data()).rc, 0);
    // At least one of the conditions 31 and 23 must show, and the next check allows no other bit.
    // Which of the two remains is left open.
    EXPECT_NE(d[31] & 0x80800000u, 0u) << std::hex << d[31];
    EXPECT_EQ(d[31] & ~0x80800000u, 0u) << std::hex << d[31];
    // The other router's dump takes the rest.
    ASSERT_EQ(run(kCmuc0, "AOC_R_CMUC_DUMP", "READ", {0x1, 2}, dump.data()).rc, 0);
    ASSERT_EQ(run(kCmuc0, "AOC_E_ERAS_0_READ", "READ", {kGroup31}, d.data()).rc, 0);
    EXPECT_EQ(d[31], 0u) << std::hex << d[31];
}

TEST_F(AocEras, IntlReachesTheControllerOnlyWhenEnabledAndUnmasked)
{
    setMasks(2, 0);
    module(2).raiseFlag(9, 0x10);
    EXPECT_NE(vchassis({"aoc", "0", "2", "intl"}).find("IntL asserted, enable off, held"), std::string::npos);
    // The first parameter is a module number, not a mask: 2 enables module 2, where a mask of 2
    // would mean module 1.
    ASSERT_EQ(run(kCmuc0, "AOC_R_CMUC_INTL_SBC_WRITE", "WRITE", {2, 1}).rc, 0);
    EXPECT_NE(vchassis({"aoc", "0", "2", "intl"}).find("enable on, reaches the controller"), std::string::npos);
    // Every condition masked: the flag stays latched but IntL goes quiet.
    std::vector<unsigned> d(64, 0);
    // The zeroed word 31 masks every condition, since a set bit means reported. The enable stays
    // on, so IntL goes quiet through the masks alone.
    ASSERT_EQ(run(kCmuc0, "AOC_E_ERASM_2_WRITE", "WRITE", {kGroup31}, d.data()).rc, 0);
    EXPECT_NE(vchassis({"aoc", "0", "2", "intl"}).find("IntL clear, enable on, held"), std::string::npos);
}

TEST_F(AocEras, UnreachableModuleEndsTheReadWithItsRecord)
{
    // An absent module does not answer, so the read ends with the uncorrectable access code. The
    // data word must keep its fill, so that a caller cannot take a failed read for a clear error
    // word.
    module(1).setPresent(false);
    std::vector<unsigned> d(64, 0x33333333u);
    Result r = run(kCmuc0, "AOC_E_ERAS_1_READ", "READ", {kGroup31}, d.data());
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020000u) << std::hex << r.code;
    EXPECT_EQ(d[31], 0x33333333u) << "no reading";
}

TEST_F(AocEras, ErassetMasksTheModuleAndClearsItsForcedMasks)
{
    setMasks(1, 0);
    std::vector<unsigned> d(64, 0);
    // The word is 0x7FE00000, the same that ERASM is given for module 0 above. Byte 100 again
    // becomes 0xF0, but here the forced masks end at 0 instead of taking condition 31's bit.
    d[31] = 0xFFE00000u & ~(1u << 31);   // condition 31 to mask
    ASSERT_EQ(run(kCmuc0, "AOC_E_ERASSET_1_WRITE", "WRITE", {kGroup31}, d.data()).rc, 0);
    EXPECT_EQ(module(1).peek(0, 100), 0xF0);
    for (unsigned r = 212; r <= 214; ++r)
        EXPECT_EQ(module(1).peek(2, r), 0) << r;
    EXPECT_EQ(d[31], 0u);
}

TEST_F(AocEras, RcReadAndTheCollectionsCarryTheModuleDump)
{
    module(1).poke(0, 16, 0xAB);
    module(1).poke(2, 0x80, 0xCD);
    std::vector<unsigned> para(64, 0);
    para[32] = 0x1234;
    std::vector<unsigned> d(256, 0);
    ASSERT_EQ(run(kCmuc0, "AOC_E_RC_1_READ", "READ", para, d.data()).rc, 0);
    // Five header words precede the dump, the last of them copied from parameter word 32. Dump
    // word w is therefore d[5 + w], and a module byte b of the lower page sits in word b / 4, the
    // first byte in bits 31-24: byte 16 opens word 4.
    EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 5), (std::vector<unsigned>{660, 161, 4, 6, 0x1234}));
    EXPECT_EQ(d[5 + 4] >> 24, 0xABu) << "dump word 4: lower page byte 16";
    EXPECT_EQ(d[5 + 96] >> 24, 0xCDu) << "dump word 96: page 2 byte 128";

    std::vector<unsigned> c(160, 0);
    // The router collection has no header, so the same byte is found in c[4] directly.
    ASSERT_EQ(run("/SYSTEM#0/ROUTER#0", "AOC_R_RT_ALARM_COLLECT", "READ", {0x20}, c.data()).rc, 0);
    EXPECT_EQ(c[4] >> 24, 0xABu) << "port bit 5 is module 1";
    std::vector<unsigned> e(160, 0);
    EXPECT_EQ(run(kCmuc0, "AOC_I_CMUC_ALARM_COLLECT", "READ", {0x3}, e.data()).rc, 0) << "a refused dump is passed over";
}

TEST_F(AocEras, ExtractionReportsLowAndDriftingReceivePower)
{
    // `kind` is a sum of two findings: 2 for a level below the threshold, 4 for one outside the
    // window around its initial level. Level 90 against threshold 100 and initial level 500 gives
    // 6. In word 39, bit 29 turns the window comparison off and bit 30 the threshold. For an
    // initial level of 1000 the cases bracket the window: 320 and 1860 pass, 300 and 1880 fail.
    struct Case {
        const char* what;
        std::vector<uint16_t> rx, init;
        uint32_t w39;
        uint32_t kind;   // 0: passes
    } cases[] = {
        {"in the window", {1000, 320, 1860, 1000}, {1000, 1000, 1000, 1000}, 0, 0},
        // A level below 270 is always outside the window (unsigned arithmetic):
        // below the threshold alone needs the comparison off.
        {"one channel below the threshold", {500, 90, 500, 500}, {500, 100, 500, 500}, 1u << 29, 2},
        {"below the threshold and drifting", {500, 90, 500, 500}, {500, 500, 500, 500}, 0, 6},
        {"too low for its initial level", {1000, 300, 1000, 1000}, {1000, 1000, 1000, 1000}, 0, 4},
        {"too high for its initial level", {1000, 1000, 1880, 1000}, {1000, 1000, 1000, 1000}, 0, 4},
        {"never stored", {1000, 1000, 1000, 1000}, {0, 0, 0, 0}, 0, 4},
        {"never stored, comparison off", {1000, 1000, 1000, 1000}, {0, 0, 0, 0}, 1u << 29, 0},
        {"threshold off", {500, 90, 500, 500}, {500, 500, 500, 500}, 1u << 30, 4},
        {"both off", {500, 90, 500, 500}, {500, 500, 500, 500}, 3u << 29, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setDebugWord(39, c.w39);
        setPower(1, c.rx, c.init);
        // Each module has a fixed share of 160 words, so module 1 starts at d[160] even when it is
        // the only one selected.
        std::vector<unsigned> d(480, 0xEEEEEEEEu);
        Result r = run(kCmuc0, "AOC_E_CMUC_REGULAR_EXTRACTION", "READ", {0x2}, d.data());
        EXPECT_EQ(d[0], 0xEEEEEEEEu) << "module 0 not selected";
        EXPECT_NE(d[160 + 32], 0xEEEEEEEEu) << "module 1's dump";
        if (c.kind == 0) {
            EXPECT_EQ(r.rc, 0) << std::hex << r.code;
            continue;
        }
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x4020004u) << std::hex << r.code;
        EXPECT_EQ(r.word(2), c.kind);
        EXPECT_EQ(r.word(6), 100u) << "module 1's threshold";
        // The record holds eight words a module, four measured levels from word 9 and four initial
        // ones from word 13. Module 1, channel 1 is thus in words 18 and 22. The measured level
        // may be off by 2, while the stored one must match exactly.
        EXPECT_NEAR(static_cast<double>(r.word(9 + 8 + 1)), c.rx[1], 2.0);
        EXPECT_EQ(r.word(13 + 8 + 1), c.init[1]);
        ASSERT_EQ(r.errUnits.size(), 1u);
        EXPECT_NE(r.errUnits[0].find("AOC#1"), std::string::npos) << r.errUnits[0];
    }
    // Module 2 alone fills only its share of the data.
    setDebugWord(39, 0);
    setPower(2, {1000, 1000, 1000, 1000}, {1000, 1000, 1000, 1000});
    std::vector<unsigned> d(480, 0xEEEEEEEEu);
    EXPECT_EQ(run(kCmuc0, "AOC_E_CMUC_REGULAR_EXTRACTION", "READ", {0x4}, d.data()).rc, 0);
    EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 320), std::vector<unsigned>(320, 0xEEEEEEEEu));
    EXPECT_NE(d[320 + 32], 0xEEEEEEEEu);
}

} // namespace
