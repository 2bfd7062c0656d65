// The access layer's retry rule as the entries meet it: correctable and
// uncorrectable module accesses, the multi-module write, and the password
// write's record.

#include "AocFixture.h"

#include "hapapi/HAPAPIImpl.h"
#include "platform/Clock.h"

#include <algorithm>

using namespace aoctest;
using sp::hce::hapapi::HAPAPIImpl;

namespace {

class AocAccess : public AocProduct {
protected:
    void SetUp() override
    {
        AocProduct::SetUp();
        releaseAll();
        gen_aoc_info_t g{};
        g.chk_genid = 0x301;
        g.password = 0x5EC2E7AA;
        g.bitrate = 28;
        for (int n = 0; n < 3; ++n)
            setGen(n, g);
    }
};

TEST_F(AocAccess, NakedTransfersAreRetriedWithDumpsAndWaits)
{
    struct Case {
        int naks;
        int rc;
        uint32_t code, retry;
        unsigned dumps;
    } cases[] = {
        {1, -1, 0x4020001, 0, 1},
        {3, -1, 0x4020001, 2, 3},
        {6, -1, 0x4020001, 5, 6},
        {7, -1, 0x4020000, 6, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.naks) + " NAKs");
        module(0).clearFaults();
        module(0).poke(0, 127, 0);
        vchassis({"aoc", "0", "0", "nak", std::to_string(c.naks)});
        const unsigned dumps = HAPAPIImpl::apiCounter(HAPAPIImpl::I2CHIS_DUMP_RLS);
        sp::platform::clock::clearRequestedWaits();
        Result r = run(kCmuc0, "AOC_I_CMUC_INIT", "WRITE", {0x1});
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.code, c.code);
        // The first access of the program: the page select of byte 127.
        EXPECT_EQ(r.word(1), 127u);
        EXPECT_EQ(r.word(2), 1u);
        EXPECT_EQ(r.word(3), 3u);
        EXPECT_EQ(r.word(4), c.retry);
        EXPECT_EQ(r.errUnits, std::vector<std::string>{"/SYSTEM#0/CMU#0/AOC#0"});
        EXPECT_EQ(HAPAPIImpl::apiCounter(HAPAPIImpl::I2CHIS_DUMP_RLS) - dumps, c.dumps);
        const auto waits = sp::platform::clock::requestedWaitsUs();
        EXPECT_EQ(static_cast<unsigned>(std::count(waits.begin(), waits.end(), 8000u)), c.dumps);
        // A correctable error lets the program run to its end; the last
        // failure stops it before the settle wait.
        EXPECT_EQ(module(0).peek(0, 127), c.code == 0x4020001 ? 2 : 0);
    }
}

TEST_F(AocAccess, ModuleLostForGoodStandsAboveALaterRetry)
{
    module(0).injectNak(-1, 7);
    module(1).injectNak(-1, 1);
    Result r = run(kCmuc0, "AOC_I_CMUC_INIT", "WRITE", {0x3});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020000u);
    EXPECT_EQ(r.word(4), 6u);
    EXPECT_NE(std::find(r.errUnits.begin(), r.errUnits.end(), "/SYSTEM#0/CMU#0/AOC#0"), r.errUnits.end());
    // The program stopped after the first board-wide write.
    EXPECT_EQ(module(1).writes(3, 240), 0u);
}

TEST_F(AocAccess, PasswordRetryKeepsTheValueOutOfRecordAndPrint)
{
    setDebugWord(2, 0x1);   // API prints on
    module(0).injectNak(123, 2);
    testing::internal::CaptureStdout();
    Result r = run(kCmuc0, "AOC_I_CMUC_INIT", "WRITE", {0x1});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020001u);
    EXPECT_EQ(r.word(1), 123u);
    EXPECT_EQ(r.word(2), 4u);
    EXPECT_EQ(r.word(3), 0u);
    EXPECT_EQ(r.word(4), 1u);
    EXPECT_EQ(module(0).password(), 0x5EC2E7AAu);
    EXPECT_NE(out.find("password"), std::string::npos);
    EXPECT_EQ(out.find("5ec2e7aa"), std::string::npos);
    EXPECT_EQ(out.find("5EC2E7AA"), std::string::npos);
    // The program went on to the page-2 bytes.
    EXPECT_EQ(module(0).peek(0, 127), 2);
    EXPECT_EQ(module(0).writes(2, 214), 1u);
}

TEST_F(AocAccess, ModuleHeldInResetDoesNotAnswer)
{
    setLineBits(0x0000);   // ResetL asserted on every module
    Result r = run(kCmuc0, "AOC_I_CMUC_INIT", "WRITE", {0x1});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020000u);
    setLineBits(0x0302);   // AOC#0 out of reset but its power switch off
    r = run(kCmuc0, "AOC_I_CMUC_INIT", "WRITE", {0x1});
    EXPECT_EQ(r.code, 0x4020000u);
    vchassis({"aoc", "0", "0", "pull"});
    EXPECT_EQ(reg(16, 0x40010, 1) & 0x7, 0x6u);
    releaseAll();
    r = run(kCmuc0, "AOC_I_CMUC_INIT", "WRITE", {0x1});
    EXPECT_EQ(r.code, 0x4020000u);
    vchassis({"aoc", "0", "0", "insert"});
    EXPECT_EQ(reg(16, 0x40010, 1) & 0x7, 0x7u);
    EXPECT_EQ(run(kCmuc0, "AOC_I_CMUC_INIT", "WRITE", {0x1}).rc, 0);
}

} // namespace
