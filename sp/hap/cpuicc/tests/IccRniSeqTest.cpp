// The network interface's start, stop, on-line and off-line sequences,
// its history, capture and configuration dumps and the SMMU dump, through
// the engine and HAPAPIImpl on the simulated interconnect controller.

#include "IccFixture.h"

#include "dataload/RniHardInfo.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"

#include <cstring>

namespace {

using namespace icctest;
using sp::sim::icc::IccPort;
using sp::sim::icc::TcModel;
using sp::sysobj::Component;
using sp::sysobj::TreePath;

// Address distance between the registers of neighbouring TCs: 0x48000440 of TC 0 is 0x48300440 for
// TC 3.
constexpr uint64_t kTcS = 0x100000;

// Puts a generation record with recognisable values in the tree, so a register's content tells
// which record entry it was loaded from. Tests change gen_ and call setGen() before running a
// sequence.
class IccRniSeq : public IccProduct {
protected:
    void SetUp() override
    {
        IccProduct::SetUp();
        // Entry 23, for example, is 0x0000000400000117.
        for (unsigned i = 0; i < 64; ++i)
            gen_.tc_opsr[i] = 0x0000000400000000ull | (0x100u + i);
        // Bits 13 and 43 are clear in this entry, so a test can see the sequences change them.
        gen_.tc_opsr[9] = 0x0000000400000109ull;
        // Entry 56 is the start's control word. The loop's 0x138 would select other steps, among
        // them the four-word burst of bit 0x100.
        gen_.tc_opsr[56] = 0x71;   // self test of RAM groups 1-3
        gen_.erasm_rni = 0xFFFFFFFF;
        setGen();
    }
    // Copies gen_ into the tree. A change to gen_ alone has no effect on a sequence until this is
    // called.
    void setGen()
    {
        Component* u = TreePath("/SYSTEM#0/NODE#0/CPU#0/RNI#0").getComponent();
        ASSERT_NE(u, nullptr);
        u->setProperty(PROP_CURRENT_HARD_INFO, 32, &gen_, sizeof gen_);
    }
    uint64_t csr(uint64_t a) { return port_->csr(a); }
    // Number of self-test settings logged for one TC; zero means the self test did not touch it.
    size_t rbistSettings(unsigned tc)
    {
        return port_->withTc([&](TcModel& t) { return t.rbistLog(true, tc).size(); });
    }
    // CSR addresses the mailbox was pointed at (address words, bits 31-0).
    std::vector<uint32_t> mailboxAddresses()
    {
        // Each write carries 64 bits, of which the low word is the address. Log order is kept, so
        // the first and last entries are the first and last accesses.
        std::vector<uint32_t> out;
        for (uint64_t w : writes(0xFF))
            out.push_back(static_cast<uint32_t>(w));
        return out;
    }
    gen_rni_info_t gen_{};
};

// Follows one interface through its whole life. The steps build on each other: each checks the
// registers as the previous one left them.
TEST_F(IccRniSeq, StartOnlineOfflineStopMoveTheInterface)
{
    unsigned d[4] = {};
    // The router powered on first: its free-run bits stay as they are.
    loadShippedRouterData();
    routerPowerOn();
    setDebugWord(2, 1);   // the step texts
    Result r = run("CPUICC_T_RNI_START", "", {}, d);
    ASSERT_EQ(r.rc, 0) << r.out;
    // All six TCs are loaded from the same record entries.
    for (unsigned t = 0; t < 6; ++t) {
        EXPECT_EQ(csr(0x48000440 + t * kTcS), gen_.tc_opsr[0]) << t;
        EXPECT_EQ(csr(0x48000468 + t * kTcS), gen_.tc_opsr[5]) << t;
        EXPECT_EQ(csr(0x48000040 + t * kTcS), gen_.tc_opsr[16]) << t;
        EXPECT_EQ(csr(0x48000068 + t * kTcS), gen_.tc_opsr[23]) << t;   // fifth of the first RC burst
        EXPECT_EQ(csr(0x48000170 + t * kTcS), gen_.tc_opsr[45]) << t;
        // This value and the 0x10 below are fixed by the sequence and do not come from the record.
        EXPECT_EQ(csr(0x48000128 + t * kTcS), 0x1Fu) << t;
        EXPECT_EQ(csr(0x48000438 + t * kTcS), gen_.tc_opsr[50]) << t;
        // OPSR9: loaded with bits 13 and 43, bit 13 cleared again by step 6.
        EXPECT_EQ(csr(0x48000518 + t * kTcS), gen_.tc_opsr[9] | (1ull << 43)) << t;
        EXPECT_EQ(csr(0x48000498 + t * kTcS), 0x10u) << t;
        EXPECT_EQ(csr(0x480010A0 + t * kTcS), gen_.tc_opsr[51]) << t;
        EXPECT_EQ(csr(0x2E001000 + t * kTcS), gen_.tc_opsr[15]) << t;
        EXPECT_GT(rbistSettings(t), 0u) << t;
    }
    // 0x80000000 is the router's bit, present since its power-on, and 0x50000000 is added by the
    // start. After the stop only the router's bit remains. Register 0x89 works alike with
    // 0x00800000 and 0x00500000.
    EXPECT_EQ(port_->reg(0x88), 0xD0000000u);
    EXPECT_EQ(port_->reg(0x89), 0x00D00000u);
    // All capture bits but bit 30, which selects nothing in the capture tests below.
    EXPECT_EQ(port_->reg(0xAE), 0xBFFFFFFFu);
    EXPECT_EQ(port_->reg(0xAF), 0xBFFFFFFFu);
    // The mask is the control word 0x71 and EN:e has bits 1 to 3 set, the RAM groups that word
    // asks for. The line is printed only because the debug word was set.
    EXPECT_NE(r.out.find("ONBD RBIST START EN:e MASK:71"), std::string::npos);

    // Errors latched before the interface goes on-line are cleared by it.
    vchassis({"icc", "0", "rnierr", "0x80001001"});
    vchassis({"icc", "0", "fatalpacket"});
    port_->setCsr(0x48200128, 0x3F);
    port_->setReg(0x8C, 0x00000001);
    // Clears the log after the preparation, so the writes checked below are those of the on-line
    // sequence alone.
    port_->clearLog();
    ASSERT_EQ(run("CPUICC_T_RNI_ONLINE", "", {}, d).rc, 0);
    EXPECT_EQ(port_->reg(0x86), 0xFC000000u);
    EXPECT_EQ(port_->reg(0xA9), 0u);
    EXPECT_EQ(port_->reg(0xA0), 0u);
    EXPECT_EQ(port_->reg(0xFA), 0u);
    // These bits clear when ones are written to them; the expected write further down carries
    // 0x81F0 in its low half.
    EXPECT_EQ(port_->reg(0xFB) & 0x81F0, 0u);
    EXPECT_EQ(port_->reg(0xAA), 0xBFFFFFFFu);
    EXPECT_EQ(csr(0x48200128), 0u);
    // Bit 31 is raised and dropped again around the value found, so bit 0, set beforehand,
    // survives both writes.
    EXPECT_EQ(writes(0x8C), (std::vector<uint64_t>{0x80000001, 0x00000001}));
    EXPECT_EQ(writes(0xFB), (std::vector<uint64_t>{0x840081F0}));
    // The mask is opened last.
    ASSERT_FALSE(port_->transfers().empty());
    EXPECT_EQ(port_->transfers().back().command, 0xAA);

    port_->clearLog();
    ASSERT_EQ(run("CPUICC_T_RNI_OFFLINE", "", {}, d).rc, 0);
    EXPECT_EQ(port_->reg(0x86), 0u);
    EXPECT_EQ(port_->reg(0xAA), 0u);
    EXPECT_EQ(writes(0xAA).size(), 1u);

    ASSERT_EQ(run("CPUICC_T_RNI_STOP", "", {}, d).rc, 0);
    // The stop sets bit 13 (0x2000), which the start had cleared, and leaves bit 43 set.
    for (unsigned t = 0; t < 6; ++t)
        EXPECT_EQ(csr(0x48000518 + t * kTcS), gen_.tc_opsr[9] | (1ull << 43) | 0x2000u) << t;
    EXPECT_EQ(port_->reg(0x88), 0x80000000u);
    EXPECT_EQ(port_->reg(0x89), 0x00800000u);
}

// Checks the read-modify-write rules by starting from registers with unrelated bits set. The
// on-line ORs 0xFC000000 into register 0x86, so 0x12345678 becomes 0xFE345678. The off-line keeps
// only bit 30 of register 0xAA and bits 16 to 25 of register 0x86.
TEST_F(IccRniSeq, OnlineAndOfflineKeepTheOtherBits)
{
    struct Case {
        // The record's mask, then registers 0xFB and 0x86 as the on-line finds them.
        uint32_t erasm, status, online;
        uint32_t erasmOut, statusOut, onlineOut;
        uint32_t erasmOff, onlineOff;   // read at the off-line and written
        uint32_t erasmOffOut, onlineOffOut;
    } cases[] = {
        {0xFFFFFFFF, 0, 0, 0xBFFFFFFF, 0x840081F0, 0xFC000000, 0xBFFFFFFF, 0xFC000000, 0, 0},
        {0x40000000, 0xFFFFFFFF, 0x12345678, 0, (0xFFFFFFFFu & 0x7BFF0000u) | 0x840081F0u, 0xFE345678, 0x40000001,
         0xFFFFFFFF, 0x40000000, 0x03FF0000},
    };
    // The second case's status shows the rule for register 0xFB: the upper half is kept with
    // 0x84000000 added, while the lower half is always written as 0x81F0, whatever was read.
    for (const Case& c : cases) {
        gen_.erasm_rni = c.erasm;
        setGen();
        port_->setReg(0xFB, c.status);
        port_->setReg(0x86, c.online);
        port_->clearLog();
        unsigned d[4] = {};
        ASSERT_EQ(run("CPUICC_T_RNI_ONLINE", "", {}, d).rc, 0);
        EXPECT_EQ(writes(0xAA), (std::vector<uint64_t>{c.erasmOut}));
        EXPECT_EQ(writes(0xFB), (std::vector<uint64_t>{c.statusOut}));
        EXPECT_EQ(writes(0x86), (std::vector<uint64_t>{c.onlineOut}));
        // The off-line gets starting values of its own, independent of what the on-line just
        // wrote.
        port_->setReg(0xAA, c.erasmOff);
        port_->setReg(0x86, c.onlineOff);
        port_->clearLog();
        ASSERT_EQ(run("CPUICC_T_RNI_OFFLINE", "", {}, d).rc, 0);
        EXPECT_EQ(writes(0xAA), (std::vector<uint64_t>{c.erasmOffOut}));
        EXPECT_EQ(writes(0x86), (std::vector<uint64_t>{c.onlineOffOut}));
    }
}

// The start must give up at the first TC whose counter check fails and must not undo the steps
// already done.
TEST_F(IccRniSeq, StartStopsAtAnMbgCounterError)
{
    // Makes the check fail at TC 3, so TCs 0 to 2 pass first.
    vchassis({"icc", "0", "mbg", "3", "52"});
    unsigned d[4] = {};
    port_->clearLog();
    Result r = run("CPUICC_T_RNI_START", "", {}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    // The third word is the TC. The last two are the register's high and low words: bit 52 is bit
    // 20 of the high word, 0x00100000.
    EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 5),
              (std::vector<uint32_t>{0, 0x100, 3, 0x00100000, 0}));
    EXPECT_EQ(r.errUnits, (std::vector<int>{static_cast<int>(COMPO_RNI)}));
    // TCs 4 and 5 are not read; the GT clock and SMMUs are not set.
    const auto a = mailboxAddresses();
    // The mailbox takes addresses without their top bits, so TC 3's register 0x48300018 appears as
    // 0x08300018.
    auto seen = [&](uint32_t x) { return std::count(a.begin(), a.end(), x) > 0; };
    EXPECT_TRUE(seen(0x08300018));
    EXPECT_FALSE(seen(0x08400018));
    EXPECT_FALSE(seen(0x08500018));
    EXPECT_EQ(csr(0x2E001000), 0u);
    // Steps before the check stay done: reset released, clock running.
    EXPECT_EQ(port_->reg(0x88) & 0x50000000u, 0x50000000u);
    // Only the interface's own bits are compared, as the router was not powered on in this test.
    EXPECT_EQ(port_->reg(0x89) & 0x00500000u, 0x00500000u);
}

// Shows which bits of the control word drop or change a step. 0x7F in the low bits leaves out the
// whole self test, 0x1000 both the diagnosis setting and the counter check, 0x2000 the check
// alone. 0x4000 turns the WRC off, and 0x0100 lengthens the first burst from one word to four.
TEST_F(IccRniSeq, StartControlWordSelectsItsSteps)
{
    struct Case {
        uint32_t ctrl;
        bool rbist, diag, check, wrcOff;
        size_t ramcWords;   // of the first FR burst
    } cases[] = {
        {0x0000, true, true, true, false, 1},
        {0x0071, true, true, true, false, 1},
        {0x007F, false, true, true, false, 1},
        {0x0100, true, true, true, false, 4},
        {0x107F, false, false, false, false, 1},
        {0x207F, false, true, false, false, 1},
        {0x407F, false, true, true, true, 1},
    };
    // The last two checks of each case read the printed step lines, which need this debug word.
    setDebugWord(2, 1);
    for (const Case& c : cases) {
        gen_.tc_opsr[56] = c.ctrl;
        setGen();
        // Each case starts without the faults and, through the next lines, without the register
        // value and log of the one before.
        port_->withTc([](TcModel& t) {
            t.clearFaults();
            return 0;
        });
        port_->setReg(0xAE, 0);
        port_->clearLog();
        unsigned d[4] = {};
        Result r = run("CPUICC_T_RNI_START", "", {}, d);
        ASSERT_EQ(r.rc, 0) << c.ctrl << r.out;
        // TC 5 is the last one, so an access to its registers also shows that the step got through
        // all TCs.
        const auto a = mailboxAddresses();
        // The self test's phase words go to every TC's phase register.
        EXPECT_EQ(std::count(a.begin(), a.end(), 0x08501010u) > 0, c.rbist) << c.ctrl;
        // Any write to register 0xAE counts as the diagnosis step.
        EXPECT_EQ(!writes(0xAE).empty(), c.diag) << c.ctrl;
        // When the check runs, the mailbox is pointed at this register exactly three times.
        EXPECT_EQ(std::count(a.begin(), a.end(), 0x08500018u) == 3, c.check) << c.ctrl;
        EXPECT_EQ(r.out.find("REG WRC disable:1") != std::string::npos, c.wrcOff) << c.ctrl;
        EXPECT_NE(r.out.find("CSR WRITE adrs:FR Registers(0000000048000400) Burst:" + std::to_string(c.ramcWords)),
                  std::string::npos)
            << c.ctrl;
    }
    // A failing RAM ends the start with the self test's error.
    gen_.tc_opsr[56] = 0;
    // A control word of 0 leaves out no RAM group, so the failing RAM is sure to be tested.
    setGen();
    vchassis({"icc", "0", "ramfail", "tc", "2", "3", "0x10", "5", "7"});
    unsigned d[4] = {};
    Result r = run("CPUICC_T_RNI_START", "", {}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
}

// Two nodes at once, or a unit of the wrong type, must be refused by unit check 5 before the port
// sees a single transfer.
TEST_F(IccRniSeq, UnitChecksOfTheSequences)
{
    struct Case {
        const char* path;
        uint32_t check;
    } cases[] = {{"/SYSTEM#0/NODE#0,/SYSTEM#0/NODE#1", 5}, {"/SYSTEM#0/CMUC#0", 5}};
    for (const Case& c : cases)
        for (const char* hap : {"CPUICC_T_RNI_START", "CPUICC_T_RNI_STOP", "CPUICC_T_RNI_ONLINE", "CPUICC_T_RNI_OFFLINE"}) {
            port_->clearLog();
            unsigned d[4] = {};
            Result r = run(hap, "", {}, d, c.path);
            EXPECT_EQ(r.rc, -1) << hap;
            EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI) << hap;
            EXPECT_EQ(r.detail[1], c.check) << hap << " " << c.path;
            EXPECT_TRUE(port_->transfers().empty()) << hap;
        }
}

// ---- history and captures ----

TEST_F(IccRniSeq, HistoryReadFreezesDumpsAndReleases)
{
    // Four header words and 13440 data words. The filler makes words the HAP did not write
    // recognisable.
    std::vector<unsigned> d(13444, 0xEEEEEEEE);
    port_->setReg(0x8C, 0x00000005);
    Result r = run("CPUICC_E_RNI_HISTORY_READ", "", {3, 0}, d.data());
    ASSERT_EQ(r.rc, 0) << r.out;
    // The record's length in bytes: 13444 words of 4.
    EXPECT_EQ(d[0], 53776u);
    EXPECT_EQ(d[1], 3u);
    // One bit for each RAM dumped. The second parameter names RAMs to leave out, so 0 gives 0x3F
    // here and 0x3F gives 0 below.
    EXPECT_EQ(d[2], 0x3Fu);
    EXPECT_EQ(d[3], 4u);
    EXPECT_EQ(writes(0x8C), (std::vector<uint64_t>{0x80000005, 0x00000005}));
    // Each RAM's pattern in its block: pass 1 from port 0x418, pass 2 0x410,
    // pass 3 0x408.
    struct Ram {
        // Start of each block in words. An entry takes five words, so RAM 8 begins at 4 + 5 * 1024
        // = 5124 and the last block ends at 12164 + 5 * 256 = 13444, the end of the record.
        unsigned ram, depth, at;
    } rams[] = {{11, 1024, 4}, {8, 1024, 5124}, {6, 128, 10244}, {3, 128, 10884}, {2, 128, 11524}, {9, 256, 12164}};
    // First and last entry are enough to catch a wrong depth or a shifted block.
    for (const Ram& m : rams)
        for (unsigned e : {0u, m.depth - 1}) {
            const uint64_t p1 = TcModel::ramPattern(3, m.ram, e, 2), p2 = TcModel::ramPattern(3, m.ram, e, 1),
                           p3 = TcModel::ramPattern(3, m.ram, e, 0);
            EXPECT_EQ(d[m.at + e], static_cast<uint32_t>(p1)) << m.ram;
            EXPECT_EQ(d[m.at + m.depth + e], static_cast<uint32_t>(p1 >> 32)) << m.ram;
            EXPECT_EQ(d[m.at + 2 * m.depth + e], static_cast<uint32_t>(p2)) << m.ram;
            EXPECT_EQ(d[m.at + 3 * m.depth + e], static_cast<uint32_t>(p2 >> 32)) << m.ram;
            // The third pass adds only its low word, which makes five words an entry and not six.
            EXPECT_EQ(d[m.at + 4 * m.depth + e], static_cast<uint32_t>(p3)) << m.ram;
        }

    // Nothing selected, no freeze and no release.
    std::fill(d.begin(), d.end(), 0xEEEEEEEE);
    port_->clearLog();
    setDebugWord(2, 1);
    // The 0x30000 beside the TC number suppresses both the freeze and the release.
    r = run("CPUICC_E_RNI_HISTORY_READ", "", {0x30000, 0x3F}, d.data());
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(d[0], 53776u);
    EXPECT_EQ(d[2], 0u);
    // With no RAM selected the data area is still written, as zeros, not left as it was.
    EXPECT_EQ(std::count(d.begin() + 4, d.end(), 0u), 13440);
    EXPECT_TRUE(writes(0x8C).empty());
    EXPECT_TRUE(writes(0xFF).empty());
    EXPECT_NE(r.out.find("HISTORY FREEZE Skipped."), std::string::npos);
    EXPECT_NE(r.out.find("HISTORY RELEASE Skipped."), std::string::npos);

    // TC 6 is refused by the RAM read, which reads nothing: the record is
    // still completed and the history released, then the refusal is the
    // entry's error.
    port_->clearLog();
    port_->setReg(0x8C, 0);
    std::fill(d.begin(), d.end(), 0xEEEEEEEE);
    r = run("CPUICC_E_RNI_HISTORY_READ", "", {6, 0}, d.data());
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_ARG_PARA_CEI);
    // The release must happen on the error path too, or the history would stay frozen after a
    // refused read.
    EXPECT_EQ(port_->reg(0x8C), 0u);
    EXPECT_EQ(writes(0x8C), (std::vector<uint64_t>{0x80000000u, 0u}));
    EXPECT_EQ(d[0], 53776u);
    EXPECT_EQ(d[2], 0x3Fu);
}

// Checks how a selection widens to the capture word, then that a frozen capture really keeps its
// first value.
TEST_F(IccRniSeq, CaptureConditionsHoldAndReleaseCaptures)
{
    struct Case {
        // Bits come in groups of six, one bit for each TC. Bit 0 takes in all of group 0 (0x3F)
        // and bit 6 all of group 1 (0xFC0). A bit of group 3 or 4 also takes in every group below
        // it, so bit 18 gives 0x00FFFFFF. Bit 30 selects nothing and bit 31 stands for itself, the
        // crossbar.
        uint32_t sel, word;
    } cases[] = {{0, 0},
                 {0x1, 0x3F},
                 {0x40, 0xFC0},
                 {0x00040000, 0x00FFFFFF},
                 {0x01000000, 0x3FFFFFFF},
                 {0x40000000, 0},
                 {0x80000001, 0x8000003F}};
    unsigned d[4] = {};
    for (const Case& c : cases) {
        port_->clearLog();
        ASSERT_EQ(run("CPUICC_E_RNI_RC_FREEZE", "", {0, c.sel}, d).rc, 0);
        EXPECT_EQ(writes(0xAE), (std::vector<uint64_t>{c.word})) << std::hex << c.sel;
        port_->clearLog();
        ASSERT_EQ(run("CPUICC_E_RNI_RC_RELEASE", "", {0, c.sel}, d).rc, 0);
        // The release writes the same word as the freeze, to register 0xAF instead of 0xAE.
        EXPECT_EQ(writes(0xAF), (std::vector<uint64_t>{c.word})) << std::hex << c.sel;
        // Only the crossbar bit releases the crossbar history.
        EXPECT_EQ(!writes(0x8C).empty(), (c.sel & 0x80000000u) != 0) << std::hex << c.sel;
    }

    // Group 0 of TC 2 (bit 2) frozen: its first capture holds.
    ASSERT_EQ(run("CPUICC_E_RNI_RC_FREEZE", "", {0, 0x4}, d).rc, 0);
    vchassis({"icc", "0", "rnierr", "0x4", "capture"});
    const uint64_t first = csr(0x48200160);
    // The low half of the captured value is its running number. Taking it from the value itself
    // keeps the check independent of how many captures came before.
    EXPECT_EQ(first, IccPort::captureValue(2, 0, static_cast<unsigned>(first & 0xFFFFFFFF)));
    vchassis({"icc", "0", "rnierr", "0x4", "capture"});
    // A second error while frozen must not replace the first capture; after the release below, the
    // next error does.
    EXPECT_EQ(csr(0x48200160), first);
    ASSERT_EQ(run("CPUICC_E_RNI_RC_RELEASE", "", {0, 0x4}, d).rc, 0);
    vchassis({"icc", "0", "rnierr", "0x4", "capture"});
    EXPECT_NE(csr(0x48200160), first);
}

TEST_F(IccRniSeq, CaptureReadRecordsInOrder)
{
    // Bit 31 raises a crossbar error as well, which the crossbar-only read further down needs.
    vchassis({"icc", "0", "rnierr", "0x80000003", "capture"});
    // Room for 31 records of 2048 words each.
    std::vector<unsigned> d(31 * 2048, 0xEEEEEEEE);
    setDebugWord(2, 1);
    Result r = run("CPUICC_E_RNI_RC_READ", "", {0, 0x3}, d.data());
    ASSERT_EQ(r.rc, 0) << r.out;
    // Bits 0 and 1 were widened to the same two TCs in groups 2, 3 and 4: 0x3 + 0x3000 + 0xC0000 +
    // 0x3000000.
    EXPECT_NE(r.out.find("ret_para1:030c3003"), std::string::npos);
    struct Rec {
        // Record size in bytes, kind with the TC in its low digit, and the bytes of the register
        // area behind the four-word header. With 0x80 bytes of registers, the RAM data starts at
        // word 4 + 32 = 36.
        uint32_t size, kind, third;
    } recs[] = {{0x2000, 0x20, 0x80}, {0x2000, 0x21, 0x80}, {0x2000, 0x30, 0x80}, {0x2000, 0x31, 0x80},
                {0x2000, 0x40, 0x80}, {0x2000, 0x41, 0x80}, {0x30, 0x60, 0x20},   {0x30, 0x61, 0x20}};
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned* rec = &d[i * 2048];
        EXPECT_EQ((std::vector<unsigned>(rec, rec + 4)), (std::vector<unsigned>{recs[i].size, recs[i].kind, recs[i].third, 4}))
            << i;
    }
    EXPECT_EQ(d[8 * 2048], 0xEEEEEEEEu);   // no ninth record
    // Registers only for the bits selected themselves.
    EXPECT_EQ(d[4], 0xEEEEEEEEu);
    EXPECT_EQ(get64(&d[6 * 2048 + 4], 0), IccPort::captureValue(0, 0, 1));
    EXPECT_EQ(get64(&d[7 * 2048 + 4], 0), IccPort::captureValue(1, 0, 1));
    // Group 2 of TC 1: one-pass sets, low then high words; set 8 first
    // (RAM 8, 12 values from 0).
    const unsigned* g2 = &d[5 * 2048 + 36];
    // The set has 12 values, so the high words start 12 words after the low ones.
    for (unsigned e : {0u, 11u}) {
        const uint64_t v = TcModel::ramPattern(1, 8, e, 2);
        EXPECT_EQ(g2[e], static_cast<uint32_t>(v));
        EXPECT_EQ(g2[12 + e], static_cast<uint32_t>(v >> 32));
    }
    // Group 4 of TC 0: set 0 (RAM 0, 3 values in three passes) then (0x10, 1).
    const unsigned* g4 = &d[36];
    // Set 0 takes 15 words: low and high words of two passes at 0, 3, 6 and 9, then the low words
    // of the third at 12. The next set therefore starts at 15.
    EXPECT_EQ(g4[0], static_cast<uint32_t>(TcModel::ramPattern(0, 0, 0, 2)));
    EXPECT_EQ(g4[3], static_cast<uint32_t>(TcModel::ramPattern(0, 0, 0, 2) >> 32));
    EXPECT_EQ(g4[12], static_cast<uint32_t>(TcModel::ramPattern(0, 0, 0, 0)));
    EXPECT_EQ(g4[15], static_cast<uint32_t>(TcModel::ramPattern(0, 0, 0x10, 2)));

    // The crossbar alone: one record with its register and monitor.
    std::fill(d.begin(), d.end(), 0xEEEEEEEE);
    ASSERT_EQ(run("CPUICC_E_RNI_RC_READ", "", {0, 0x80000000}, d.data()).rc, 0);
    EXPECT_EQ((std::vector<unsigned>(d.begin(), d.begin() + 4)), (std::vector<unsigned>{0x1A40, 0x10, 0x20, 4}));
    EXPECT_EQ(get64(&d[4], 0), IccPort::captureValue(31, 0, 1));
    // First word after the 0x20 bytes of registers, where the monitor data begins.
    EXPECT_NE(d[12], 0xEEEEEEEEu);
    EXPECT_EQ(d[2048], 0xEEEEEEEEu);

    // Nothing and bit 30 select no record.
    for (unsigned s : {0u, 0x40000000u}) {
        // Refilled for each selection, so that any write at all would lower the count below.
        std::fill(d.begin(), d.end(), 0xEEEEEEEE);
        ASSERT_EQ(run("CPUICC_E_RNI_RC_READ", "", {0, s}, d.data()).rc, 0);
        EXPECT_EQ(std::count(d.begin(), d.end(), 0xEEEEEEEEu), static_cast<long>(d.size()));
    }
}

// ---- configuration ----

TEST_F(IccRniSeq, ConfigurationReadFull)
{
    // Recognisable registers: group 0 CQ 3 of TC 1, group 5 (no TC offset),
    // group 12's second run.
    port_->setCsr(0x41030000, 0x1111222233334444);
    port_->setCsr(0x41030008, 0x5555666677778888);
    port_->setCsr(0x4600F020, 0x0F0F0F0F0F0F0F0F);
    port_->setCsr(0x48101080, 0x1212121234343434);
    // Sixteen words more than the record needs, to catch a write past its end.
    std::vector<unsigned> d(42424 + 16, 0xEEEEEEEE);
    Result r = run("CPUICC_E_RNI_CONFIG_READ", "", {1, 0x1FFF, 0x1FF}, d.data());
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(d[0], 4u * 42424);
    EXPECT_EQ((std::vector<unsigned>(d.begin() + 1, d.begin() + 4)), (std::vector<unsigned>{0, 0, 4}));
    EXPECT_EQ(d[42424], 0xEEEEEEEEu);
    // Group 0, CQ 3: the first register alone, then 17 from it.
    const unsigned cq3 = 4 + 3 * 36;
    // A CQ takes 36 words: its first register read alone, then 17 registers starting from the same
    // one. The first value therefore appears twice.
    EXPECT_EQ(get64(&d[cq3], 0), 0x1111222233334444u);
    EXPECT_EQ(get64(&d[cq3], 1), 0x1111222233334444u);
    EXPECT_EQ(get64(&d[cq3], 2), 0x5555666677778888u);
    // Group 5 after groups 0-4 (432 + 720 + 4704 + 70 + 352 words).
    const unsigned g5 = 4 + 432 + 720 + 4704 + 70 + 352;
    EXPECT_EQ(get64(&d[g5], 4), 0x0F0F0F0F0F0F0F0Fu);
    // Group 12's second run after its 14 registers.
    const unsigned g12 = 4 + 6662 - 38;
    // The register groups take 6662 words in all and group 12 is the last 38 of them. Its second
    // run follows 14 registers, so it starts at 64-bit index 14.
    EXPECT_EQ(get64(&d[g12], 14), 0x1212121234343434u);
    // Region 0 (RAM 0 of TC 1, one pass): low words, then high words.
    const unsigned r0 = 4 + 6662;
    // Entry 127 is the last of region 0's 128, so its high word is the region's last word.
    const uint64_t v = TcModel::ramPattern(1, 0, 127, 2);
    EXPECT_EQ(d[r0 + 127], static_cast<uint32_t>(v));
    EXPECT_EQ(d[r0 + 128 + 127], static_cast<uint32_t>(v >> 32));
    // Region 3's fifth entry reads from RAM address 0x4000.
    const unsigned r3 = r0 + 256 + 640 + 12800 + 4 * 640;
    // Regions 0 to 2 take 256, 640 and 12800 words; four entries of 640 words in region 3 are then
    // skipped to reach the fifth.
    EXPECT_EQ(d[r3], static_cast<uint32_t>(TcModel::ramPattern(1, 3, 0x4000, 2)));
    // OPSR9 bit 61 set for the RAM reads and cleared after.
    EXPECT_EQ(csr(0x48100518) >> 61 & 1, 0u);
}

// The record holds just the selected parts, packed without gaps, so its length depends on the
// selection.
TEST_F(IccRniSeq, ConfigurationReadSelections)
{
    struct Case {
        unsigned t, groups, regions;
        // Expected length including the four header words: group 0 alone gives 4 + 432. Region
        // bits 0xE00 lie above the nine regions and add nothing.
        unsigned words;
    } cases[] = {{0, 0, 0, 4}, {2, 0x20, 0, 14}, {1, 0x1, 0, 436}, {0, 0x4, 0, 4708}, {0, 0, 0x1, 260},
                 {0, 0, 0xE00, 4}, {5, 0x100, 0x80, 4 + 94 + 136}};
    for (const Case& c : cases) {
        std::vector<unsigned> d(42424, 0xEEEEEEEE);
        port_->clearLog();
        ASSERT_EQ(run("CPUICC_E_RNI_CONFIG_READ", "", {c.t, c.groups, c.regions}, d.data()).rc, 0);
        EXPECT_EQ(d[0], 4 * c.words) << c.t << " " << c.groups << " " << c.regions;
        EXPECT_EQ(d[c.words], 0xEEEEEEEEu);
        // The RAM controller and OPSR9 of the TC itself.
        const auto a = mailboxAddresses();
        // These two accesses frame the read even when nothing is selected.
        EXPECT_EQ(a.front(), 0x08000400u + c.t * 0x100000u);
        EXPECT_EQ(a.back(), 0x08000518u + c.t * 0x100000u);
    }
    // A TC number beyond 5 is refused before any access.
    for (unsigned t : {6u, 16u}) {
        std::vector<unsigned> d(64, 0xEEEEEEEE);
        port_->clearLog();
        Result r = run("CPUICC_E_RNI_CONFIG_READ", "", {t, 0x1FFF, 0x1FF}, d.data());
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, HAP_ARG_PARA_CEI);
        EXPECT_EQ(r.detail[1], t);
        EXPECT_TRUE(port_->transfers().empty());
        // A refused call leaves the caller's data untouched, header included.
        EXPECT_EQ(d[0], 0xEEEEEEEEu);
    }
}

// ---- SMMU ----

TEST_F(IccRniSeq, SmmuDumpReadsTwentyFiveMemories)
{
    // Two words beyond the record show whether the dump overruns it.
    std::vector<unsigned> d(3152 + 2, 0xEEEEEEEE);
    setDebugWord(2, 1);
    Result r = run("CPUICC_COM_SMMU_CACHE_DUMP", "READ", {2}, d.data());
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(d[3152], 0xEEEEEEEEu);
    const auto& mems = IccPort::smmuMemories();
    unsigned w = 0;
    for (const auto& m : mems) {
        // Checking each memory's first and last entry proves both its length and where the next
        // one starts.
        for (unsigned k : {0u, m.entries - 1}) {
            const uint64_t v = IccPort::smmuWord(2, m.selector, k);
            EXPECT_EQ(d[w + 2 * k], static_cast<uint32_t>(v)) << std::hex << m.selector;
            EXPECT_EQ(d[w + 2 * k + 1], static_cast<uint32_t>(v >> 32)) << std::hex << m.selector;
        }
        w += 2 * m.entries;
    }
    // The lengths in the model's list must add up to the whole record, leaving no gap at the end.
    EXPECT_EQ(w, 3152u);
    EXPECT_NE(r.out.find("csr_para[0]_64=0x000000002e202100"), std::string::npos);
    EXPECT_NE(r.out.find("csr_addr[0]=0x00000000 , csr_addr[1]=0x2e202108"), std::string::npos);
    // One read for each of the 1576 64-bit entries, and one more.
    EXPECT_EQ(reads(0xFD), 1577u);

    struct Case {
        const char* mode;
        unsigned smmu;
        const char* path;
        // A code of 0 marks a case that must succeed: the mode is also accepted in lower case.
        // SMMU number 0x100 must be refused and not cut to its low byte, which would be 0.
        uint32_t code, detail0;
    } cases[] = {
        {"read", 0, "/SYSTEM#0/NODE#0", 0, 0},
        {"READ", 0, "/SYSTEM#0/NODE#0,/SYSTEM#0/NODE#1", HAP_ARG_UNIT_CEI, 0x0F8FFF00},
        {"READ", 0, "/SYSTEM#0/CMUC#0", HAP_ARG_UNIT_CEI, 0x0F8FFF00},
        {"WRITE", 0, "/SYSTEM#0/NODE#0", HAP_ARG_MODE_CEI, 0x0F8FFF03},
        {"READ", 6, "/SYSTEM#0/NODE#0", HAP_ARG_PARA_CEI, 0x0F8FFF04},
        {"READ", 0x100, "/SYSTEM#0/NODE#0", HAP_ARG_PARA_CEI, 0x0F8FFF04},
    };
    for (const Case& c : cases) {
        std::fill(d.begin(), d.end(), 0xEEEEEEEE);
        port_->clearLog();
        Result e = run("CPUICC_COM_SMMU_CACHE_DUMP", c.mode, {c.smmu}, d.data(), c.path);
        EXPECT_EQ(e.rc, c.code ? -1 : 0) << c.mode << " " << c.smmu << " " << c.path;
        EXPECT_EQ(e.code, c.code) << c.mode << " " << c.smmu;
        if (c.code) {
            EXPECT_EQ(e.detail[0], c.detail0) << c.mode << " " << c.smmu;
            EXPECT_TRUE(port_->transfers().empty());
            // Here a refusal clears the first data word, unlike the configuration read, which
            // leaves it alone.
            EXPECT_EQ(d[0], 0u);
        }
    }
}

} // namespace
