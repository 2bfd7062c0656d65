// The SBC RAM entries against the simulated controllers' RAM and RAM engine.

#include "SbcFixture.h"

#include "hapapi/HAPAPIImpl.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>

namespace sbctest {
namespace {

using Impl = sp::hce::hapapi::HAPAPIImpl;
namespace clk = sp::platform::clock;

// Channel 5 in the reg and setReg calls, and "node5" in the vchassis commands. The three must name
// the same controller, or a test prepares one and checks another.
const char* const NODE = "/SYSTEM#0/NODE#5";
// Channel 24 in reg and setReg, "bobc" in the vchassis commands.
const char* const BOBC = "/SYSTEM#0/BOBC#0";

// The counters run on from call to call, so a test takes a reading before the entry runs and
// compares the difference, not the value itself.
unsigned calls(int id)
{
    return Impl::apiCounter(id);
}

// The tests share two ways of filling RAM: reproducible word patterns, and a complete check-sum
// image written through the WRITE mode under test. Expected values are thus worked out here and
// not taken from the entries.
class SbcRam : public SbcProduct {
protected:
    // The size is in words, while the entries take bytes, so callers divide by 4. The arithmetic
    // wraps at 32 bits. Neighbouring words differ by 0x01000193, so a shifted or repeated chunk
    // shows up in a comparison, and another seed gives other data.
    std::vector<unsigned> pattern(size_t words, unsigned seed)
    {
        std::vector<unsigned> v(words);
        for (size_t i = 0; i < words; ++i)
            v[i] = seed * 0x9E3779B9u + static_cast<unsigned>(i) * 0x01000193u;
        return v;
    }
    // A check-sum image: region [start, start + len) of pattern words, its
    // model sum + 0xAA at sumOff, and the header at 0x20000.
    void writeImage(uint32_t sumOff, uint32_t start, uint32_t len)
    {
        auto region = pattern(len / 4, 7);
        // A failing ASSERT leaves only this helper. The calling test would go on without a
        // complete image.
        ASSERT_EQ(run(BOBC, "SBC_BOBC_SBCRAM", "WRITE", {start, len}, region.data()).rc, 0);
        // The sum wraps modulo 2^32, as unsigned arithmetic does.
        uint32_t sum = 0;
        for (unsigned w : region)
            sum += w;
        unsigned s[1] = {sum + 0xAA};
        ASSERT_EQ(run(BOBC, "SBC_BOBC_SBCRAM", "WRITE", {sumOff, 4}, s).rc, 0);
        // The order in the header is sum offset, start, length. CSUM reports the same three values
        // in its error detail as words 5, 3 and 4.
        unsigned hdr[3] = {sumOff, start, len};
        ASSERT_EQ(run(BOBC, "SBC_BOBC_SBCRAM", "WRITE", {0x20000, 12}, hdr).rc, 0);
    }
};

TEST_F(SbcRam, NodeWriteThenReadRoundTripsInThreeChunks)
{
    // 0x14000 bytes are 0x5000 words. Chunks of 0x8000 bytes give 0x8000 + 0x8000 + 0x4000, hence
    // the three accesses counted below for each direction.
    auto img = pattern(0x14000 / 4, 1);
    unsigned w0 = calls(Impl::SBCRAM_WRITE);
    Result w = run(NODE, "SBC_NODE_SBCRAM", "WRITE", {0x40000, 0x14000}, img.data());
    ASSERT_EQ(w.rc, 0) << w.what << std::hex << " code 0x" << w.code << " point " << w.detail[0];
    EXPECT_EQ(calls(Impl::SBCRAM_WRITE) - w0, 3u);
    std::vector<unsigned> back(img.size(), 0);
    unsigned r0 = calls(Impl::SBCRAM_READ);
    Result r = run(NODE, "SBC_NODE_SBCRAM", "READ", {0x40000, 0x14000}, back.data());
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(calls(Impl::SBCRAM_READ) - r0, 3u);
    EXPECT_EQ(back, img);
    // The other node's RAM is its own.
    std::vector<unsigned> other(16, 0xFFFFFFFF);
    // The buffer starts as all ones, so the zeros expected next can only come from the read.
    ASSERT_EQ(run("/SYSTEM#0/NODE#6", "SBC_NODE_SBCRAM", "READ", {0x40000, 64}, other.data()).rc, 0);
    EXPECT_EQ(other, std::vector<unsigned>(16, 0));
    // Length 0: no access at all.
    r0 = calls(Impl::SBCRAM_READ);
    EXPECT_EQ(run(NODE, "SBC_NODE_SBCRAM", "READ", {0x40000, 0}, nullptr).rc, 0);
    EXPECT_EQ(calls(Impl::SBCRAM_READ), r0);
}

TEST_F(SbcRam, NodeReadAttemptsEveryChunkThenFailsWithTheFirstFailingOffset)
{
    auto img = pattern(0x14000 / 4, 2);
    ASSERT_EQ(run(NODE, "SBC_NODE_SBCRAM", "WRITE", {0x8000, 0x14000}, img.data()).rc, 0);
    // The fault hits a single access: the first chunk fails, and the two after it succeed.
    vchassis({"fault", "node5", "abend"});
    std::vector<unsigned> back(img.size(), 0);
    unsigned r0 = calls(Impl::SBCRAM_READ);
    Result r = run(NODE, "SBC_NODE_SBCRAM", "READ", {0x8000, 0x14000}, back.data());
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020000u);
    EXPECT_EQ(r.detail[0], 4u);
    // The failing RAM offset. The transfer starts at 0x8000, so this is the first chunk.
    EXPECT_EQ(r.detail[1], 0x8000u);
    EXPECT_EQ(calls(Impl::SBCRAM_READ) - r0, 3u);
    // Index 0x2000 is in words, 0x8000 bytes, which skips exactly the failed chunk.
    EXPECT_TRUE(std::equal(back.begin() + 0x2000, back.end(), img.begin() + 0x2000))
        << "the chunks after the failing one were still read";

    // The chassis controller's read stops at the failing chunk.
    vchassis({"fault", "bobc", "abend"});
    r0 = calls(Impl::SBCRAM_READ);
    r = run(BOBC, "SBC_BOBC_SBCRAM", "READ", {0, 0x14000}, back.data());
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(calls(Impl::SBCRAM_READ) - r0, 1u);
}

TEST_F(SbcRam, RangesOutsideTheRamAreRefusedBeforeAnyAccess)
{
    struct Case {
        const char* path;
        const char* hap;
        const char* mode;
        uint32_t off, len;
        uint32_t point;   // 0: accepted
    };
    // The node RAM ends at 0x1000000: 0xFFFFFC + 4 just reaches the end and is accepted, + 8 is
    // refused. The chassis RAM ends at 0x10000000. In 32 bits 0xFFFFFFFC + 8 gives 4 and
    // 0x80000000 + 0x80000000 gives 0, so a plain comparison of the sum with the end would let
    // both through. An offset beyond the end is refused even with length 0. A misaligned offset
    // gives point 2 on READ and 5 on WRITE; a bad length or range gives 3 and 6.
    const Case cases[] = {
        {NODE, "SBC_NODE_SBCRAM", "WRITE", 6, 4, 5},
        {NODE, "SBC_NODE_SBCRAM", "READ", 6, 4, 2},
        {NODE, "SBC_NODE_SBCRAM", "READ", 0, 6, 3},
        {NODE, "SBC_NODE_SBCRAM", "READ", 0xFFFFFC, 4, 0},
        {NODE, "SBC_NODE_SBCRAM", "READ", 0xFFFFFC, 8, 3},
        {NODE, "SBC_NODE_SBCRAM", "WRITE", 0x1000000, 4, 6},
        {NODE, "SBC_NODE_SBCRAM", "READ", 0xFFFFFFFC, 8, 3},   // wraps 32 bits
        {NODE, "SBC_NODE_SBCRAM", "READ", 0x2000000, 0, 3},
        {BOBC, "SBC_BOBC_SBCRAM", "WRITE", 0x0FFFFFFC, 4, 0},
        {BOBC, "SBC_BOBC_SBCRAM", "WRITE", 0x0FFFFFFC, 8, 6},
        {BOBC, "SBC_BOBC_SBCRAM", "READ", 0x80000000, 0x80000000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.off) + "+" + std::to_string(c.len));
        // Four words are enough, since the accepted cases move 4 bytes and the refused ones must
        // move nothing.
        std::vector<unsigned> buf(4, 0);
        // Reads and writes are counted together, so an access of the wrong kind is noticed too.
        unsigned n0 = calls(Impl::SBCRAM_READ) + calls(Impl::SBCRAM_WRITE);
        Result r = run(c.path, c.hap, c.mode, {c.off, c.len}, buf.data());
        unsigned n = calls(Impl::SBCRAM_READ) + calls(Impl::SBCRAM_WRITE) - n0;
        if (c.point == 0) {
            EXPECT_EQ(r.rc, 0) << std::hex << r.code;
            EXPECT_EQ(n, 1u);
            continue;
        }
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x1020002u);
        EXPECT_EQ(r.detail[0], c.point);
        EXPECT_EQ(n, 0u);
        ASSERT_EQ(r.errUnits.size(), 1u);
        EXPECT_NE(r.errUnits[0].find("SBC_"), std::string::npos) << r.errUnits[0];
    }
}

TEST_F(SbcRam, InitDiagAndIdiagSubModes)
{
    struct Case {
        const char* hap;
        const char* path;
        const char* mode;
        uint32_t sub;
        const char* checkBits;   // vchassis ram-check bits, null: none
        int rc;
        uint32_t code, point, d1;
    };
    // In the DIAG and IDIAG rows a check bit within 0xA0 gives code 0x4020003, even with others
    // beside it: 0x90 is 0x80 + 0x10. Bits outside it alone, such as 0x50 or 0x10, give 0x4020004.
    // Each mode has error points of its own for the two results and for an unknown sub-mode.
    const Case cases[] = {
        {"SBC_NODE_SBCRAM", NODE, "INIT", 0, nullptr, 0, 0, 0, 0},
        {"SBC_NODE_SBCRAM", NODE, "INIT", 1, nullptr, 0, 0, 0, 0},
        {"SBC_NODE_SBCRAM", NODE, "INIT", 2, nullptr, 0, 0, 0, 0},
        {"SBC_NODE_SBCRAM", NODE, "INIT", 3, nullptr, -1, 0x1020002, 11, 3},
        {"SBC_NODE_SBCRAM", NODE, "DIAG", 0, nullptr, 0, 0, 0, 0},
        {"SBC_NODE_SBCRAM", NODE, "DIAG", 0, "0x90", -1, 0x4020003, 15, 0x90},
        {"SBC_NODE_SBCRAM", NODE, "DIAG", 0, "0x50", -1, 0x4020004, 16, 0x50},
        {"SBC_NODE_SBCRAM", NODE, "DIAG", 7, nullptr, -1, 0x1020002, 18, 7},
        {"SBC_BOBC_SBCRAM", BOBC, "IDIAG", 0, nullptr, 0, 0, 0, 0},
        {"SBC_BOBC_SBCRAM", BOBC, "IDIAG", 0, "0xa0", -1, 0x4020003, 22, 0xA0},
        {"SBC_BOBC_SBCRAM", BOBC, "IDIAG", 0, "0x10", -1, 0x4020004, 23, 0x10},
        {"SBC_BOBC_SBCRAM", BOBC, "IDIAG", 4, nullptr, -1, 0x1020002, 25, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hap) + " " + c.mode + " " + std::to_string(c.sub) +
                     (c.checkBits ? std::string(" bits ") + c.checkBits : ""));
        // Comparing pointers works because the table rows hold the very constants NODE and BOBC.
        const std::string ctl = c.path == BOBC ? "bobc" : "node5";
        // Set in every row, to "0" where the row names no bits, so that the bits of an earlier row
        // do not carry over.
        vchassis({"sbc", ctl, "ram-check", c.checkBits ? c.checkBits : "0"});
        vchassis({"sbc", ctl, "engine", "ok"});
        setReg(c.path == BOBC ? 24 : 5, 0x150010, 0xFF, 1);   // error bits of earlier checks cleared
        // Every case starts with a finished run in the status.
        ASSERT_EQ(run(c.path, c.hap, "INIT", {1}, nullptr).rc, 0);
        // Read after the preparing INIT, so that its own engine start is not counted.
        unsigned io0 = calls(Impl::SBC_IO_READ) + calls(Impl::SBC_IO_WRITE);
        unsigned rd0 = calls(Impl::SBC_INTNL_RD);
        Result r = run(c.path, c.hap, c.mode, {c.sub}, nullptr);
        const unsigned io = calls(Impl::SBC_IO_READ) + calls(Impl::SBC_IO_WRITE) - io0;
        const unsigned rd = calls(Impl::SBC_INTNL_RD) - rd0;
        EXPECT_EQ(r.rc, c.rc) << std::hex << r.code;
        if (c.rc != 0) {
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.detail[0], c.point);
            EXPECT_EQ(r.detail[1], c.d1);
        }
        // Sub-mode 0 starts the engine and checks the status, 1 only starts, 2 only checks, and
        // higher values do neither. IDIAG needs two starts where INIT and DIAG need one.
        const unsigned starts = std::string(c.mode) == "IDIAG" ? 2 : 1;
        EXPECT_EQ(io, c.sub <= 1 ? starts : 0u) << "engine starts";
        EXPECT_EQ(rd > 0, c.sub == 0 || c.sub == 2) << "status read";
    }
    vchassis({"sbc", "node5", "ram-check", "0"});
}

TEST_F(SbcRam, InitZeroesTheRamAndACheckOnlyRunSeesAClearedStatus)
{
    // 64 words are 256 bytes, and 0xFFFF00 + 0x100 is the end of the node RAM. INIT must therefore
    // clear up to the last word to pass.
    auto img = pattern(64, 3);
    ASSERT_EQ(run(NODE, "SBC_NODE_SBCRAM", "WRITE", {0xFFFF00, 256}, img.data()).rc, 0);
    ASSERT_EQ(run(NODE, "SBC_NODE_SBCRAM", "INIT", {0}, nullptr).rc, 0);
    // The register holds the last byte address of the engine's run, here the whole RAM. After the
    // check sum below it is 0x100000 + 0x200 - 1 = 0x1001FF.
    EXPECT_EQ(reg(5, 0x150008), 0x00FFFFFFu);
    // Filled with ones, so that zeros must have been read.
    std::vector<unsigned> back(64, 1);
    ASSERT_EQ(run(NODE, "SBC_NODE_SBCRAM", "READ", {0xFFFF00, 256}, back.data()).rc, 0);
    EXPECT_EQ(back, std::vector<unsigned>(64, 0));

    setReg(5, 0x15000C, 0xFFFFFFFF);   // status cleared, as before a start
    Result r = run(NODE, "SBC_NODE_SBCRAM", "INIT", {2}, nullptr);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020000u);
    EXPECT_EQ(r.detail[0], 10u);
    // The status word as read: zero, with neither an end nor an error shown.
    EXPECT_EQ(r.detail[1], 0u);
    ASSERT_EQ(r.errUnits.size(), 1u);
    EXPECT_NE(r.errUnits[0].find("SBCRAM_N"), std::string::npos);

    // An engine run that ends with its error bit and no check bits.
    vchassis({"sbc", "node5", "engine", "error"});
    r = run(NODE, "SBC_NODE_SBCRAM", "DIAG", {0}, nullptr);
    EXPECT_EQ(r.code, 0x4020003u);
    // Point 17 tells this case from 15 and 16, which DIAG reports when check bits are set.
    EXPECT_EQ(r.detail[0], 17u);
    EXPECT_EQ(r.detail[2], 0x02000000u);
}

TEST_F(SbcRam, CheckSumPassesOnTheImageAndFailsAfterACorruptedWord)
{
    writeImage(0x30000, 0x100000, 0x200);
    Result r = run(BOBC, "SBC_BOBC_SBCRAM", "CSUM", {0}, nullptr);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " point " << r.detail[0];
    EXPECT_EQ(reg(24, 0x150008), 0x1001FFu);

    // Offset 0x100010 lies in the summed region, at its fifth word. The same command given a
    // second time puts the word back, which the end of the test relies on.
    vchassis({"sbc", "bobc", "ram-corrupt", "0x100010"});
    r = run(BOBC, "SBC_BOBC_SBCRAM", "CSUM", {0}, nullptr);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020003u);
    EXPECT_EQ(r.detail[0], 31u);
    // The two sums that were compared. Only their difference matters here.
    EXPECT_NE(r.detail[1], r.detail[2]);
    EXPECT_EQ(r.detail[3], 0x100000u);
    EXPECT_EQ(r.detail[4], 0x200u);
    EXPECT_EQ(r.detail[5], 0x30000u);

    // A check-only run compares with the sum the header names, not with
    // RAM offset 0.
    ASSERT_EQ(run(BOBC, "SBC_BOBC_SBCRAM", "CSUM", {1}, nullptr).rc, 0);
    // The start-only run before this one returned 0 in spite of the corrupted word. The mismatch
    // appears only when the status and sum are checked.
    r = run(BOBC, "SBC_BOBC_SBCRAM", "CSUM", {2}, nullptr);
    EXPECT_EQ(r.detail[0], 31u);
    EXPECT_NE(r.detail[1], r.detail[2]);
    EXPECT_EQ(r.detail[3], 0x100000u);
    EXPECT_EQ(r.detail[4], 0x200u);
    EXPECT_EQ(r.detail[5], 0x30000u);
    vchassis({"sbc", "bobc", "ram-corrupt", "0x100010"});   // restored
    ASSERT_EQ(run(BOBC, "SBC_BOBC_SBCRAM", "CSUM", {1}, nullptr).rc, 0);
    EXPECT_EQ(run(BOBC, "SBC_BOBC_SBCRAM", "CSUM", {2}, nullptr).rc, 0);
}

TEST_F(SbcRam, CheckSumRefusesAHeaderOutsideTheRam)
{
    struct Case {
        uint32_t sumOff, start, len;
    };
    // In order: a sum word that is misaligned and runs 2 bytes past the end; a region ending at
    // 0x10000100, past the RAM; a region whose end wraps to 0x100; an empty region.
    const Case cases[] = {{0x0FFFFFFE, 0x100000, 0x10}, {0x30000, 0x0FFFFF00, 0x200}, {0x30000, 0xFFFFFF00, 0x200},
                          {0x30000, 0x100000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        unsigned hdr[3] = {c.sumOff, c.start, c.len};
        ASSERT_EQ(run(BOBC, "SBC_BOBC_SBCRAM", "WRITE", {0x20000, 12}, hdr).rc, 0);
        // Both sub-modes that compare sums must check the header, not just the one that starts the
        // engine.
        for (uint32_t sub : {0u, 2u}) {
            unsigned io0 = calls(Impl::SBC_IO_READ);
            Result r = run(BOBC, "SBC_BOBC_SBCRAM", "CSUM", {sub}, nullptr);
            EXPECT_EQ(r.rc, -1);
            EXPECT_EQ(r.code, 0x4020003u);
            EXPECT_EQ(r.detail[0], 34u);
            EXPECT_EQ(r.detail[1], c.sumOff);
            EXPECT_EQ(calls(Impl::SBC_IO_READ), io0) << "no engine run";
        }
    }
}

TEST_F(SbcRam, BusyWaitOnAStuckEngineGivesUpAfterSeventeenWaits)
{
    // Seventeen waits of 4096 ms: checked on the wait record, passed quickly.
    setenv("SP_TIME_SCALE", "1000", 1);
    // Must follow the setenv, so that the new scale is the one loaded.
    sp::platform::clock::reloadScale();
    vchassis({"sbc", "bobc", "engine", "busy"});
    // Start-only, so it returns 0 although the engine will stay busy. IIDIAGC is then the call
    // that has to wait.
    ASSERT_EQ(run(BOBC, "SBC_BOBC_SBCRAM", "INIT", {1}, nullptr).rc, 0);
    // Drops the waits of the preparing calls, so that the count below covers IIDIAGC alone.
    clk::clearRequestedWaits();
    Result r = run(BOBC, "SBC_BOBC_SBCRAM", "IIDIAGC", {}, nullptr);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020000u);
    EXPECT_EQ(r.detail[0], 49u);
    EXPECT_EQ(r.detail[1], 24u);
    std::vector<uint64_t> w = clk::requestedWaitsUs();
    // The record is in microseconds: 4096 ms is 4096000. Seventeen of them make about 69.6 s of
    // nominal time. Waits of other lengths are not counted.
    EXPECT_EQ(std::count(w.begin(), w.end(), 4096000u), 17);

    vchassis({"sbc", "bobc", "engine", "error"});
    // A new run is started after each change of the engine's behaviour, so that IIDIAGC judges a
    // run made under it.
    ASSERT_EQ(run(BOBC, "SBC_BOBC_SBCRAM", "INIT", {1}, nullptr).rc, 0);
    r = run(BOBC, "SBC_BOBC_SBCRAM", "IIDIAGC", {}, nullptr);
    EXPECT_EQ(r.detail[0], 50u);
    vchassis({"sbc", "bobc", "engine", "ok"});
    ASSERT_EQ(run(BOBC, "SBC_BOBC_SBCRAM", "INIT", {1}, nullptr).rc, 0);
    EXPECT_EQ(run(BOBC, "SBC_BOBC_SBCRAM", "IIDIAGC", {}, nullptr).rc, 0);
}

TEST_F(SbcRam, ModesAndUnitsAreChecked)
{
    // CSUM is a mode of the chassis entry only. The node entry refuses it as an unknown mode, with
    // its own error point.
    Result r = run(NODE, "SBC_NODE_SBCRAM", "CSUM", {0}, nullptr);
    EXPECT_EQ(r.code, 0x1020001u);
    EXPECT_EQ(r.detail[0], 26u);
    r = run(BOBC, "SBC_BOBC_SBCRAM", "ERASE", {0}, nullptr);
    EXPECT_EQ(r.code, 0x1020001u);
    EXPECT_EQ(r.detail[0], 33u);
    // A unit of the wrong type is refused, so no data buffer is given.
    r = run("/SYSTEM#0/CMUC#0", "SBC_NODE_SBCRAM", "READ", {0, 4}, nullptr);
    EXPECT_EQ(r.code, 0x1020000u);
    EXPECT_EQ(r.detail[0], 0u);
}

} // namespace
} // namespace sbctest
