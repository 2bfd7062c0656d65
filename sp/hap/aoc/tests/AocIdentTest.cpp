// Identification and inventory of the modules: reset release and the
// initialisation polls, generation ids with the debug override, the
// record of an unrecognised module, and the information block.

#include "AocFixture.h"

#include "platform/Clock.h"
#include "testsupport/TestRoot.h"

#include <algorithm>

using namespace aoctest;

namespace {

class AocIdent : public AocProduct {
protected:
    uint32_t genid(unsigned n, unsigned* data = nullptr)
    {
        unsigned local[8] = {};
        unsigned* d = data ? data : local;
        last_ = run(kCmuc0, "AOC_R_CMUC_GENID", "READ", {1u << n}, d);
        return d[n];
    }
    Result last_;
};

TEST_F(AocIdent, GenerationIdsOfTheIdentities)
{
    struct Case {
        const char* vendor;
        const char* part;
        const char* rev;
        uint32_t w37;
        uint32_t id;
        uint32_t code;
    } cases[] = {
        {"Mellanox", "MFA1A00-C003", "A1", 0, 0x0301, 0},
        {"Mellanox", "MFA1A00-XXXX", "A3", 0, 0x0302, 0},   // bytes 8-11 not compared
        {"Mellanox", "MFA1A00-C003", "A2", 0, 0x0302, 0},
        {"Mellanox", "MFA1A00-C003XYZ", "A1", 0, 0x0101, 0x4020004},   // bytes 12-15 must be blank
        {"DELTA", "QAOC-100G4F1A", "B1", 0, 0x0401, 0},
        {"DELTA", "QAOC-100G4F1", "B2", 0, 0x0402, 0},
        {"SIMOPTIC", "SO-100G-AOC", "01", 0, 0x0101, 0x4020004},
        {"Mellanox", "MFA1A00-C003", "A3", 0x80000777, 0x0102, 0},
        {"DELTA", "QAOC-100G4F1", "B2", 0x80000777, 0x0103, 0},
        {"SIMOPTIC", "SO-100G-AOC", "01", 0x80000777, 0x0777, 0x4020004},
        {"DELTA", "QAOC-100G4F1", "B1", 0x55, 0x55, 0},
    };
    releaseAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " " + c.part + " " + c.rev + " word 37 " + std::to_string(c.w37));
        module(1).setIdentity(c.vendor, 0x00D0C9, c.part, c.rev, "SN", "20010100");
        setDebugWord(37, c.w37);
        EXPECT_EQ(genid(1), c.id);
        EXPECT_EQ(last_.code, c.code);
        EXPECT_EQ(last_.rc, c.code ? -1 : 0);
    }
}

TEST_F(AocIdent, UnrecognisedModuleRecordAndSkipMode)
{
    releaseAll();
    // Module 2 of a kind the plug-in does not know (as `aoc 0 2 ident
    // unknown` makes it).
    module(2).setIdentity("SIMOPTIC", 0x123456, "SO-100G-AOC", "01", "SIM0000001", "20010100");
    unsigned data[8] = {};
    Result r = run(kCmuc0, "AOC_R_CMUC_GENID", "READ", {0x7}, data);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020004u);
    EXPECT_EQ(data[0], 0x0301u);
    EXPECT_EQ(data[1], 0x0401u);
    EXPECT_EQ(data[2], 0x0101u);
    EXPECT_EQ(r.word(1), 0u);
    EXPECT_EQ(r.word(3), 8u);
    // Module 2's identity words: name 0..3, part number 0..2, revision.
    EXPECT_EQ(r.word(4 + 16), 0x53494D4Fu);   // "SIMO"
    EXPECT_EQ(r.word(4 + 16 + 4), 0x534F2D31u);   // "SO-1"
    EXPECT_EQ(r.word(4 + 16 + 7), 0x3031u);   // "01"
    EXPECT_EQ(r.word(4), 0u);
    EXPECT_EQ(r.errUnits, std::vector<std::string>{"/SYSTEM#0/CMU#0/AOC#2"});

    setDebugWord(39, 0x80000000);
    r = run(kCmuc0, "AOC_R_CMUC_GENID", "READ", {0x4}, data);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(data[2], 0x0101u);
}

TEST_F(AocIdent, ResetIsReleasedAndInitialisationPolledEverySecond)
{
    setLineBits(0x0000);   // every module held in reset, LEDs off
    sp::platform::clock::clearRequestedWaits();
    EXPECT_EQ(genid(0), 0x0301u);
    EXPECT_EQ(last_.rc, 0);
    EXPECT_EQ(lineBits() & 0x0E00, 0x0600);   // reset released, LED on
    auto waits = sp::platform::clock::requestedWaitsUs();
    // Complete 1.5 s of system time after the release: the second poll
    // sees it at the latest (on the fast clock the transfers between
    // release and poll may already take that long).
    const auto polls = std::count(waits.begin(), waits.end(), 1000000u);
    EXPECT_GE(polls, 1);
    // A loaded machine (or the emulator's real clock) may delay the release
    // enough for one more poll; a poll loop that does not wait would make
    // many more.
    EXPECT_LE(polls, 3);

    // Already released: no polls.
    sp::platform::clock::clearRequestedWaits();
    EXPECT_EQ(genid(0), 0x0301u);
    waits = sp::platform::clock::requestedWaitsUs();
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000000u), 0);
}

TEST_F(AocIdent, ModuleThatNeverCompletesIsAnUnexpectedState)
{
    setLineBits(0x0000);
    vchassis({"aoc", "0", "1", "hold-init", "1"});
    sp::platform::clock::clearRequestedWaits();
    unsigned data[8] = {0xEE, 0xEE, 0xEE};
    Result r = run(kCmuc0, "AOC_R_CMUC_GENID", "READ", {0x2}, data);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020005u);
    EXPECT_EQ(r.word(2), 1u);
    EXPECT_EQ(r.errUnits, std::vector<std::string>{"/SYSTEM#0/CMU#0/AOC#1"});
    EXPECT_EQ(data[1], 0xEEu);   // no identification
    const auto waits = sp::platform::clock::requestedWaitsUs();
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000000u), 3);
    EXPECT_EQ(lineBits() & 0x6000, 0x6000);   // LED on, reset released
}

TEST_F(AocIdent, InformationBlockOfEachSelectedModule)
{
    releaseAll();
    module(0).poke(0, 0x57, 0xAA);
    module(0).poke(0, 0x58, 0x55);
    unsigned data[64] = {};
    Result r = run(kCmuc0, "AOC_R_CMUC_GET_INFO", "READ", {0x5}, data);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(data[0], 0x4D543138u);    // "MT18"
    EXPECT_EQ(data[4], 0x4D656C6Cu);    // "Mell"
    EXPECT_EQ(data[8], 0x4D464131u);    // "MFA1"
    EXPECT_EQ(data[12], 0x0002C9u);
    EXPECT_EQ(data[13], 0x4131u);       // "A1"
    EXPECT_EQ(data[14], 0xAA55u);
    EXPECT_EQ(data[15], 0x31383130u);   // "1810"
    EXPECT_EQ(data[17 + 4], 0u);        // module 1 not selected
    EXPECT_EQ(data[34 + 4], 0x4D656C6Cu);   // module 2: "Mell"
}

} // namespace
