// RAM self-test and the transfer-controller registers, through the engine
// and HAPAPIImpl on the simulated interconnect controller.

#include "IccFixture.h"

#include <algorithm>

namespace {

using namespace icctest;
using sp::sim::icc::TcModel;

// TC n's registers start at kTc + n * kTcStep, so TC 2 is at 0x48200000 and TC 4 at 0x48400000.
// The tests that write addresses out in full follow the same rule: 0x48301030 is offset 0x1030 of
// TC 3.
constexpr uint64_t kTc = 0x48000000, kTcStep = 0x100000;


// The search resumes one character after each hit, so overlapping matches count separately: "aa"
// is found twice in "aaa". The lines counted here cannot overlap themselves, so each printed line
// adds one.
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The fixture looks at each operation from two sides. Calls go in through the engine or the
// mailbox, while the results are checked in the simulated controller itself through withTc, so a
// wrong read path in the routine cannot hide a wrong write.
class IccTc : public IccProduct {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the debug word is set. Tests that search r.out depend
        // on that word, because they look for the lines the entries print.
        IccProduct::SetUp();
        setDebugWord(2, 1);   // the entries' prints on
    }
    std::vector<uint64_t> rbistLog(bool tc, unsigned n)
    {
        return port_->withTc([&](TcModel& t) { return t.rbistLog(tc, n); });
    }
    uint64_t ramc(unsigned tc)
    {
        return port_->withTc([&](TcModel& t) { return t.ramcControl(tc); });
    }
    uint64_t ramWord(unsigned tc, unsigned ram, unsigned entry, unsigned word)
    {
        return port_->withTc([&](TcModel& t) { return t.ramWord(tc, ram, entry, word); });
    }
    // A CSR write through the mailbox, as any routine would make it.
    void csrWrite(unsigned long long addr, unsigned long long value)
    {
        // The address goes into PARA[0] and PARA[1], high half first, and the value into the first
        // DATA pair. An ASSERT inside a void helper leaves only the helper: if the write fails,
        // the test is marked failed but its remaining lines still run.
        std::vector<unsigned> p(64, 0);
        p[0] = static_cast<unsigned>(addr >> 32);
        p[1] = static_cast<unsigned>(addr);
        p[3] = 1;
        p[18] = 1;
        std::vector<unsigned> d(256, 0);
        put64(d.data(), 0, value);
        ASSERT_EQ(call("CSR_RW:WRITE", p, d.data()).rc, 0);
    }
    // Mailbox address words written for a CSR address (any flags).
    size_t addressWrites(uint32_t csr)
    {
        // The mailbox word holds the address without its top two and low three bits, and keeps its
        // flags in the upper half, which the cast removes. For 0x48000400 the count is of words
        // whose low half is 0x08000400. A block access has one address word, so it counts for its
        // first register only.
        size_t n = 0;
        for (uint64_t w : writes(0xFF))
            n += static_cast<uint32_t>(w) == (csr & 0x3FFFFFF8u);
        return n;
    }
    // The TC_RAMC routine: PARA words, DATA pairs.
    Result ramcCall(const char* mode, std::vector<unsigned long long> para, std::vector<unsigned>& data)
    {
        // Each 64-bit parameter fills two PARA words, high half first, so para[4] lands in words 8
        // and 9.
        std::vector<unsigned> p(64, 0);
        for (size_t i = 0; i < para.size(); ++i) {
            p[2 * i] = static_cast<unsigned>(para[i] >> 32);
            p[2 * i + 1] = static_cast<unsigned>(para[i]);
        }
        // The buffer has 64 leading pairs and then room for four ports of 1024 entries, the
        // largest read the edge cases accept in each direction. resize keeps what the caller
        // already put in, which is how WRITE gets its data, and fills only the new part with
        // zeros. The caller's vector itself grows, so results are read from it afterwards.
        data.resize(2 * (64 + 4 * 1024), 0);
        return call(std::string("TC_RAMC:") + mode, p, data.data());
    }
};

// ---- RAM self-test ----------------------------------------------------------

TEST_F(IccTc, SelfTestOfAllTcUnitsAndAllTdRamsPasses)
{
    unsigned d[4] = {};
    port_->clearLog();
    // The two words are masks: 0x3F selects TCs 0 to 5 and 0x7F selects units 0 to 6.
    Result r = run("CPUICC_COM_RBIST", "TC", {0x3F, 0x7F}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[0] << " " << r.detail[1] << " " << r.detail[2] << " "
                       << r.detail[3];
    // Every TC got every setting and phase (the multi-unit write): 20 RAMs
    // of init, setting and seven phases, and a reset after each unit.
    for (unsigned n = 0; n < 6; ++n) {
        // A RAM takes nine log entries (initialise, setting, seven phases) and each unit adds one
        // reset, so 20 RAMs in seven units make 187. Comparing each log with TC 0's shows that all
        // six units received the same words in the same order.
        auto log = rbistLog(true, n);
        EXPECT_EQ(log.size(), 20u * 9 + 7) << n;
        EXPECT_EQ(log, rbistLog(true, 0)) << n;
    }
    // The index is built from the log's layout. Unit 0 takes 3 * 9 + 1 = 28 entries, the first
    // four RAMs of unit 1 take 36, and the fifth starts with its initialise word at 64, which puts
    // its setting at 65. In the setting 0x7F024401 the last address starts at bit 24, the one-hot
    // unit at bit 16 and the RAM ID at bit 8, with bit 0 set.
    auto log = rbistLog(true, 5);
    // Unit 1's fifth RAM: RAM ID 0x44, size 0x7F, one-hot 0x02.
    EXPECT_EQ(log[9 * 3 + 1 + 4 * 9 + 1], 0x7F024401u);
    EXPECT_EQ(log.back(), 0u);
    // The RAM controller idled once, before unit 0.
    EXPECT_EQ(addressWrites(0x48000400) + addressWrites(0x48500400), 1u);
    // Results read per TC and unit.
    EXPECT_EQ(addressWrites(0x48301030), 3u);   // unit 0 of TC 3: three RAMs
    // Units 3 to 6 share one result register, so its address is written once for each of their
    // RAMs. Unit 0 has a result register of its own.
    EXPECT_EQ(addressWrites(0x48301018), 7u);   // units 3-6: seven RAMs

    r = run("CPUICC_COM_RBIST", "TD", {0x3FF, 7}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    // The TD side initialises once for the whole run, not once per RAM as the TC side does. The
    // log is therefore one word, three times eight words (setting and seven phases) and three
    // closing words, 28 in all. The first setting is at index 1 and the third RAM's at 1 + 2 * 8 =
    // 17.
    for (unsigned n : {0u, 9u}) {
        auto td = rbistLog(false, n);
        ASSERT_EQ(td.size(), 1u + 3 * 8 + 3) << n;
        EXPECT_EQ(td[1], (0xFFull << 24) | (0xF0 << 8) | 1);
        EXPECT_EQ(td[17], (0x3FFull << 24) | (0xF2 << 8) | 1);
        EXPECT_EQ(std::vector<uint64_t>(td.end() - 3, td.end()), (std::vector<uint64_t>{1, 0, 0}));
    }
}

TEST_F(IccTc, FailingRamReportsUnitRamAddressAndBit)
{
    // A TC failure is reported as TC, unit, bit, address and last address of the RAM. Case one
    // injects bit 5 at 0x1F0 in RAM 0x82 of TC 2, unit 1, and expects 2, 1, 5, 0x1F0, 0x1FF. A TD
    // failure gives TD, RAM position, bit and address: RAM 0xF1 is position 1 after 0xF0. The
    // passing cases leave the fault in place but out of the test's reach: mask 0x1F omits TC 5,
    // and RAM mask 3 omits the third RAM, 0xF2.
    struct Case {
        std::vector<std::string> fault;
        const char* mode;
        std::vector<unsigned> para;
        std::vector<uint32_t> detail;   // empty: passes
    } cases[] = {
        {{"tc", "2", "1", "0x82", "0x1f0", "5"}, "TC", {0x3F, 0x7F}, {2, 1, 5, 0x1F0, 0x1FF}},
        {{"tc", "4", "3", "0x10", "0x3ff", "0x7f"}, "TC", {0x3F, 0x08}, {4, 3, 0x7F, 0x3FF, 0x3FF}},
        {{"td", "7", "0xf1", "0x100", "9"}, "TD", {0x3FF, 7}, {7, 1, 9, 0x100}},
        // beyond the RAM's last address: never reached
        {{"tc", "0", "0", "0x40", "0x50", "1"}, "TC", {0x3F, 0x7F}, {}},
        // a TC not in the mask, a RAM not selected
        {{"tc", "5", "2", "0x40", "0x10", "1"}, "TC", {0x1F, 0x7F}, {}},
        {{"td", "3", "0xf2", "0x10", "1"}, "TD", {0x3FF, 3}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> cmd{"icc", "0", "ramfail"};
        cmd.insert(cmd.end(), c.fault.begin(), c.fault.end());
        vchassis(cmd);
        unsigned d[4] = {};
        Result r = run("CPUICC_COM_RBIST", c.mode, c.para, d);
        // The fault is removed before the result is looked at, because the passing cases leave the
        // loop body early through continue. A fault left behind would also fail the cases after
        // it.
        vchassis({"icc", "0", "ramfail", "clear"});
        if (c.detail.empty()) {
            EXPECT_EQ(r.rc, 0) << c.fault[1] << std::hex << " " << r.code;
            continue;
        }
        EXPECT_EQ(r.rc, -1) << c.fault[1];
        EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
        // Six words are compared although no case lists more than five. The padding with zeros
        // also checks that the unused words are zero, including the sixth, where the single test
        // reports the phase.
        EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 6),
                  [&] {
                      auto v = c.detail;
                      v.resize(6, 0);
                      return v;
                  }())
            << c.fault[1];
        EXPECT_EQ(r.errUnits.size(), 1u);
        // The end sequence was still written: the engine is reset.
        EXPECT_EQ(rbistLog(std::string(c.mode) == "TC", c.detail[0]).back(), 0u);
    }
}

TEST_F(IccTc, TwoFailingUnitsAreBothRecordedAndTheRestStillTested)
{
    // The faults are in different TCs and different units. Both must be found in one run, so the
    // first failure may end its own unit but not the whole test.
    vchassis({"icc", "0", "ramfail", "tc", "1", "1", "0x80", "0x20", "3"});
    vchassis({"icc", "0", "ramfail", "tc", "3", "4", "0x02", "0x30", "4"});
    unsigned d[4] = {};
    Result r = run("CPUICC_COM_RBIST", "TC", {0x3F, 0x7F}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    // The later failure is the one the record holds; the unit pushed twice.
    EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 5),
              (std::vector<uint32_t>{3, 4, 4, 0x30, 0xFF}));
    EXPECT_EQ(r.errUnits.size(), 2u);
    // Unit 1 ended at its first RAM, unit 4 at its third; units 5 and 6 ran.
    auto log = rbistLog(true, 0);
    // Unit by unit the log holds 28, 10, 19, 10, 28, 10 and 10 entries, 115 in total. A failing
    // RAM still gets all nine words; only the RAMs after it in the unit are skipped. Compared with
    // the 187 of a full run, unit 1 loses seven RAMs (63 entries) and unit 4 loses one (9). TC 0
    // has no fault itself, yet its log shows the same shortening, because the units are driven
    // together.
    EXPECT_EQ(log.size(), 3u * 9 + 1 + 1 * 9 + 1 + 2 * 9 + 1 + 1 * 9 + 1 + 3 * 9 + 1 + 9 + 1 + 9 + 1);
    EXPECT_EQ(log.back(), 0u);

    // With the suppression flag of the side the failures are not reported.
    setDebugWord(29, 1u << 30);
    // The two sides have separate flags. Word 29 alone leaves the TC failure reported, and adding
    // word 28 silences it. For TD it is the reverse: once word 29 is cleared, word 28 alone no
    // longer hides the failure.
    EXPECT_EQ(run("CPUICC_COM_RBIST", "TC", {0x3F, 0x7F}, d).rc, -1);
    setDebugWord(28, 1u << 30);
    EXPECT_EQ(run("CPUICC_COM_RBIST", "TC", {0x3F, 0x7F}, d).rc, 0);
    vchassis({"icc", "0", "ramfail", "td", "0", "0xf0", "1", "1"});
    EXPECT_EQ(run("CPUICC_COM_RBIST", "TD", {1, 1}, d).rc, 0);
    setDebugWord(29, 0);
    EXPECT_EQ(run("CPUICC_COM_RBIST", "TD", {1, 1}, d).rc, -1);
}

TEST_F(IccTc, SelfTestMasksSelectWhatIsWritten)
{
    unsigned d[4] = {};
    // No unit selected: seven resets of TC 0's setting register, no more.
    port_->clearLog();
    // With an empty unit mask the loop over the units still writes its reset for each of them, but
    // no RAM is set up and no result is read.
    ASSERT_EQ(run("CPUICC_COM_RBIST", "TC", {0x3F, 0}, d).rc, 0);
    EXPECT_EQ(rbistLog(true, 4), std::vector<uint64_t>(7, 0));
    EXPECT_EQ(reads(0xFD), 0u);
    // Units 3-6 only: the RAM controller is left alone.
    csrWrite(0x48000400, 0x21);
    // The RAM controller was given the value 0x21 just before, so an unwanted idling write would
    // show as 0. Only units 0 to 2 need the controller idle, and mask 0x78 selects none of them.
    port_->clearLog();
    ASSERT_EQ(run("CPUICC_COM_RBIST", "TC", {0x3F, 0x78}, d).rc, 0);
    EXPECT_EQ(addressWrites(0x48500400), 0u);
    EXPECT_EQ(ramc(0), 0x21u);
    csrWrite(0x48000400, 0);
    // No TC selected: only TC 0's registers, no result read.
    port_->clearLog();
    // The logs of TCs 1 to 5 already hold entries from the runs above, so their lengths are noted
    // first and compared afterwards. Checking for empty logs would fail.
    std::vector<size_t> before;
    for (unsigned n = 1; n < 6; ++n)
        before.push_back(rbistLog(true, n).size());
    ASSERT_EQ(run("CPUICC_COM_RBIST", "TC", {0, 0x7F}, d).rc, 0);
    EXPECT_EQ(reads(0xFD), 0u);
    for (unsigned n = 1; n < 6; ++n)
        EXPECT_EQ(rbistLog(true, n).size(), before[n - 1]) << n;
    // TD without RAMs: the initialise and the end sequence.
    port_->clearLog();
    // The four words are the initialise 2 and the end sequence 1, 0, 0, written once for all ten
    // TDs and not once per TD.
    ASSERT_EQ(run("CPUICC_COM_RBIST", "TD", {0x3FF, 0}, d).rc, 0);
    EXPECT_EQ(writes(0xFD), (std::vector<uint64_t>{2, 1, 0, 0}));
}

TEST_F(IccTc, SelfTestUnitModeAndNumberErrors)
{
    unsigned d[4] = {};
    // The second detail word names the refused number. The two-node case shows that a wrong mode
    // is found before the number of units is judged, and that both nodes become error units. TC
    // number 0x100000 times the step 0x100000 is 2^40, which is 0 in 32 bits, so without the range
    // check it could pass for TC 0.
    struct Case {
        const char* hap;
        const char* mode;
        std::vector<unsigned> para;
        const char* path;
        uint32_t code;
        std::vector<uint32_t> detail;
        size_t errUnits;
    } cases[] = {
        {"CPUICC_COM_RBIST", "TC", {0x3F, 0x7F}, "/SYSTEM#0/CMUC#0", HAP_ARG_UNIT_CEI, {0, 1}, 0},
        {"CPUICC_COM_RBIST", "TX", {0x3F, 0x7F}, "/SYSTEM#0/NODE#0", HAP_ARG_MODE_CEI, {0, 0}, 1},
        {"CPUICC_COM_RBIST_SINGLE", "TX", {0, 0, 0}, "/SYSTEM#0/NODE#0,/SYSTEM#0/NODE#1", HAP_ARG_MODE_CEI, {0, 0}, 2},
        // unit numbers past the windows
        {"CPUICC_COM_RBIST_SINGLE", "TC", {6, 0, 0x40}, "/SYSTEM#0/NODE#0", HAP_ARG_PARA_CEI, {0, 6}, 1},
        {"CPUICC_COM_RBIST_SINGLE", "TD", {10, 0, 0x10}, "/SYSTEM#0/NODE#0", HAP_ARG_PARA_CEI, {0, 10}, 1},
        {"CPUICC_COM_RBIST_SINGLE", "TC", {0x100000, 0, 0x40}, "/SYSTEM#0/NODE#0", HAP_ARG_PARA_CEI, {0, 0x100000}, 1},
    };
    for (const Case& c : cases) {
        port_->clearLog();
        Result r = run(c.hap, c.mode, c.para, d, c.path);
        EXPECT_EQ(r.rc, -1) << c.hap << " " << c.mode;
        EXPECT_EQ(r.code, c.code) << c.hap << " " << c.mode;
        EXPECT_EQ(r.detail[0], c.detail[0]);
        EXPECT_EQ(r.detail[1], c.detail[1]) << c.hap << " " << c.mode;
        EXPECT_EQ(r.errUnits.size(), c.errUnits) << c.hap << " " << c.mode;
        // No mailbox address word may have been written: each of these errors has to be found
        // before the controller is touched.
        EXPECT_TRUE(writes(0xFF).empty());
    }
}

TEST_F(IccTc, SingleTestRunsPhaseByPhase)
{
    unsigned d[4] = {};
    // TD 4, RAM ID 0x27: size 0x3FF.
    Result r = run("CPUICC_COM_RBIST_SINGLE", "TD", {4, 0, 0x27}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_NE(r.out.find("TD4 RAM ID 0x27 RAM Size 0x3ff"), std::string::npos) << r.out;
    // The single test reads the result after each of the seven phases, where the full test reads
    // it once per RAM. That is how it can name the phase in which a RAM failed.
    EXPECT_EQ(count(r.out, "Read RBIST_RESULT"), 7u);
    for (const char* t : {"Exec Phase6", "Setting NOP", "Exe Phase0", "Reset", "DIS HAPCMP_ERR 0"})
        EXPECT_NE(r.out.find(t), std::string::npos) << t;
    auto td = rbistLog(false, 4);
    // In order: the initialise word, the setting 0x3FF002701 (last address 0x3FF, RAM ID 0x27),
    // the seven phase words and the end sequence 1, 0, 0. The engine model rejects phases out of
    // order, so the order matters as much as the values.
    std::vector<uint64_t> want{2, (0x3FFull << 24) | (0x27 << 8) | 1, 0x0, 0x180, 0x8F, 0x32F, 0x3AF, 0x10F, 0x1005,
                               1, 0, 0};
    EXPECT_EQ(td, want);
    EXPECT_NE(run("CPUICC_COM_RBIST_SINGLE", "TD", {4, 0, 0x28}, d).out.find("RAM Size 0x1ff"), std::string::npos);

    // TC 1 unit 4, a failing RAM: reported with the phase it failed in.
    vchassis({"icc", "0", "ramfail", "tc", "1", "4", "2", "0x33", "0x11"});
    r = run("CPUICC_COM_RBIST_SINGLE", "TC", {1, 4, 2}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    // The words are TC 1, unit 4, bit 0x11, address 0x33, last address 0xFF and, as the sixth,
    // phase 6. The log must still end with 0, so the engine is reset after a failure too.
    EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 6),
              (std::vector<uint32_t>{1, 4, 0x11, 0x33, 0xFF, 6}));
    EXPECT_EQ(r.errUnits.size(), 1u);
    EXPECT_NE(r.out.find(" Fail Adr 0x33"), std::string::npos);
    EXPECT_EQ(rbistLog(true, 1).back(), 0u);
    EXPECT_EQ(r.out.find("Setting NOP"), std::string::npos);

    // Unit 7: one-hot 0x80, size 0, result offset 0, no RAM controller write.
    port_->clearLog();
    r = run("CPUICC_COM_RBIST_SINGLE", "TC", {2, 7, 0x40}, d);
    EXPECT_EQ(r.rc, 0);
    // Unit 7 lies one past the units the full test covers, but the single test accepts it. Its
    // one-hot value is 1 << 7 = 0x80, its size is 0 and it uses the result register of units 3 to
    // 6.
    EXPECT_NE(r.out.find("TC2 UNIT_NO 0x80 RAM ID 0x40 RAM Size 0x000"), std::string::npos) << r.out;
    EXPECT_EQ(addressWrites(0x48200400), 0u);
    EXPECT_EQ(addressWrites(0x48201018), 7u);
    // Unit 0: the RAM controller of that TC idled first.
    port_->clearLog();
    ASSERT_EQ(run("CPUICC_COM_RBIST_SINGLE", "TC", {2, 0, 0x10}, d).rc, 0);
    EXPECT_EQ(addressWrites(0x48200400), 1u);
    EXPECT_EQ(addressWrites(0x48201030), 7u);
}

TEST_F(IccTc, EngineFailsSequencesOutOfOrderOrWithoutInitialise)
{
    // What the model holds the entries to: a setting after a reset without
    // the initialise, a phase out of order, units 0-2 with a busy RAM controller.
    struct Case {
        std::vector<unsigned long long> words;   // to the setting (s) or phase (p) register
        const char* which;
        unsigned long long ramc;
        bool fails;
    } cases[] = {
        {{2, 0x7F080401}, "ss", 0, false},
        {{0, 0x7F080401}, "ss", 0, true},
        {{2, 0x7F080401, 0x180}, "ssp", 0, true},
        {{2, 0x7F010401}, "ss", 0x21, true},
        {{2, 0x7F080401}, "ss", 0x21, false},
    };
    for (const Case& c : cases) {
        // The controller value is set before the sequence, because the engine model judges the
        // setting against it. The words then go straight to TC 0's registers, without the entries,
        // so sequences the entries would not produce can be tried.
        csrWrite(0x48000400, c.ramc);
        for (size_t i = 0; i < c.words.size(); ++i)
            csrWrite(c.which[i] == 's' ? 0x48001008 : 0x48001010, c.words[i]);
        // Only the setting cases get the seven phases in their proper order. The remaining case
        // has already sent 0x180, the second phase word, as its first one, and that alone must
        // make it fail.
        if (std::string(c.which) != "ssp")
            for (unsigned p = 0; p < 7; ++p)
                csrWrite(0x48001010, sp::sim::icc::kRbistPhases[p]);
        // The shift binds tighter than the mask, so this takes the one-hot unit out of the
        // setting: 0x7F010401 gives 1, unit 0, whose result is 0x18 further on. 0x7F080401 gives 8
        // and the shared register. For the phase case the last word is 0x180, which gives 0; that
        // is also right, since its setting named 0x08. Bit 63 of the result is the failure bit.
        const uint64_t off = (c.words.back() >> 16 & 0x7F) == 1 ? 0x18 : 0;
        EXPECT_EQ(port_->withTc([&](TcModel& t) {
            uint64_t v = 0;
            t.read(0x08001018 + static_cast<uint32_t>(off), v);
            return v >> 63;
        }),
                  c.fails ? 1u : 0u)
            << c.which << " " << std::hex << c.ramc;
        csrWrite(0x48000400, 0);
    }
}

// ---- RAM controller ----------------------------------------------------------

TEST_F(IccTc, RamControllerWritesAndReadsTheRams)
{
    // Write entry 0x12 of RAM 3 of TC 2.
    std::vector<unsigned> w(2 * 64, 0);
    // Three pairs go out and become words 0 to 2 of one RAM entry. The values differ so that a
    // swapped word order would show when the entry is read back below.
    put64(w.data(), 0, 0x1111);
    put64(w.data(), 1, 0x2222);
    put64(w.data(), 2, 0x3333);
    ASSERT_EQ(ramcCall("WRITE", {2, 3, 2, 0, 0x12, 0, 0}, w).rc, 0);
    EXPECT_EQ(ramWord(2, 3, 0x12, 0), 0x1111u);
    EXPECT_EQ(ramWord(2, 3, 0x12, 2), 0x3333u);
    EXPECT_EQ(ramc(2), 0u);

    // Three ports of four words: 0x418, 0x410, 0x408 in that order.
    std::vector<unsigned> r;
    ASSERT_EQ(ramcCall("READ", {2, 3, 0, 0, 0x12, 4, 3}, r).rc, 0);
    // DATA[0] returns the byte offset just past the data. The data starts at pair 64, byte 0x200,
    // and three ports of four entries of 8 bytes add 0x60, giving 0x260.
    EXPECT_EQ(get64(r.data(), 0), 0x260u);
    const unsigned port[3] = {2, 1, 0};
    // The data is stored port by port, with the entries of a port side by side, so entry k of port
    // i is at pair 64 + 4 * i + k. The first port returns RAM word 2 and the last word 0, which is
    // why 0x3333 is at pair 64 and 0x1111 at pair 72.
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_EQ(get64(r.data(), 64 + 4 * i + k), ramWord(2, 3, 0x12 + k, port[i])) << i << " " << k;
    EXPECT_EQ(get64(r.data(), 64), 0x3333u);
    EXPECT_EQ(get64(r.data(), 72), 0x1111u);
    EXPECT_EQ(get64(r.data(), 65), TcModel::ramPattern(2, 3, 0x13, 2));
    EXPECT_EQ(ramc(2), 0u);
}

TEST_F(IccTc, RamControllerEdgeCases)
{
    // A refused parameter is reported as 0, its position counted from 1, and its high and low
    // halves: RAM 12 gives 0, 2, 0, 12. TC 0x100000000 gives 0, 1, 1, 0, which shows that all 64
    // bits are checked, since the low half alone would be TC 0. An ordinary read costs six address
    // words per port, however many entries it fetches, plus one to idle the controller: four ports
    // make 25.
    struct Case {
        const char* mode;
        std::vector<unsigned long long> para;
        int rc;
        uint32_t code;
        std::vector<uint32_t> detail;
        unsigned long long end;   // DATA[0] after a read
        size_t accesses;          // mailbox address words
    } cases[] = {
        // the fourth port is TC_RAMC_CTRL itself
        {"READ", {1, 11, 4, 0, 0, 2, 4}, 0, 0, {}, 0x240, 4 * 6 + 1},
        {"READ", {1, 0, 0, 0, 7, 8, 0}, 0, 0, {}, 0x200, 1},
        {"READ", {0, 0, 0, 0, 0, 1024, 1}, 0, 0, {}, 0x200 + 8 * 1024, 6 + 1},
        {"READ", {0, 5, 0, 1, 0, 0, 0}, 0, 0, {}, 0x208, 3},
        {"WRITE", {0, 5, 0, 1, 9, 0, 0}, 0, 0, {}, 0, 5},
        {"READ", {0, 12, 0, 0, 0, 1, 1}, -1, HAP_ARG_PARA_CEI, {0, 2, 0, 12}, 0, 0},
        {"READ", {0, 0, 1, 0, 0, 1, 1}, -1, HAP_ARG_PARA_CEI, {0, 3, 0, 1}, 0, 0},
        {"READ", {0, 0, 0, 2, 0, 1, 1}, -1, HAP_ARG_PARA_CEI, {0, 4, 0, 2}, 0, 0},
        {"READ", {0, 0, 0, 0, 0, 1025, 1}, -1, HAP_ARG_PARA_CEI, {0, 6, 0, 1025}, 0, 0},
        {"READ", {0x100000000ull, 0, 0, 0, 0, 1, 1}, -1, HAP_ARG_PARA_CEI, {0, 1, 1, 0}, 0, 0},
        // empty and negative counts are not handed on
        {"READ", {0, 0, 0, 0, 0, 0, 1}, -1, HAP_ARG_PARA_CEI, {0, 6, 0, 0}, 0, 0},
        {"READ", {0, 0, 0, 0, 0, 0xFFFFFFFF, 1}, -1, HAP_ARG_PARA_CEI, {0, 6, 0, 0xFFFFFFFF}, 0, 0},
        {"READ", {0, 0, 0, 0, 0, 4, 0xFFFFFFFE}, -1, HAP_ARG_PARA_CEI, {0, 7, 0, 0xFFFFFFFE}, 0, 0},
        // the mode after the parameters
        {"CLEAR", {0, 0, 0, 0, 0, 1, 1}, -1, HAP_ARG_MODE_CEI, {0, 0}, 0, 0},
        {"CLEAR", {6, 0, 0, 0, 0, 1, 1}, -1, HAP_ARG_PARA_CEI, {0, 1, 0, 6}, 0, 0},
    };
    for (const Case& c : cases) {
        port_->clearLog();
        std::vector<unsigned> d;
        Result r = ramcCall(c.mode, c.para, d);
        const std::string what = std::string(c.mode) + " " + std::to_string(c.para[1]) + "/" +
                                 std::to_string(c.para[5]) + "/" + std::to_string(c.para[6]);
        EXPECT_EQ(r.rc, c.rc) << what;
        EXPECT_EQ(r.code, c.code) << what;
        for (size_t i = 0; i < c.detail.size(); ++i)
            EXPECT_EQ(r.detail[i], c.detail[i]) << what << " " << i;
        EXPECT_EQ(writes(0xFF).size(), c.accesses) << what;
        if (c.rc == 0 && std::string(c.mode) == "READ") {
            EXPECT_EQ(get64(d.data(), 0), c.end) << what;
        }
        // After a successful access the controller must be idle again. Other registers, such as
        // error gate 5, lose their writes while it is busy.
        if (c.rc == 0) {
            EXPECT_EQ(ramc(static_cast<unsigned>(c.para[0])), 0u) << what;
        }
    }
    // The control words as composed: RAM 11 is bit 16; operation bits kept.
    std::vector<unsigned> d;
    ASSERT_EQ(ramcCall("READ", {1, 11, 4, 0, 0, 2, 4}, d).rc, 0);
    // With two entries per port the fourth port starts at pair 64 + 2 * 3 = 70. That port is the
    // control register, so the read returns the word the routine wrote there itself: 0x10000 for
    // RAM 11, with the operation bits 4.
    EXPECT_EQ(get64(d.data(), 64 + 6), 0x10000u | 4);
    // Read address phase: the latched address.
    ASSERT_EQ(ramcCall("READ", {0, 5, 0, 0, 0x2A, 1, 1}, d).rc, 0);
    // This read names no entry and asks for the address phase instead. It returns the address left
    // by the read before it, so the two calls must stay together and in this order.
    ASSERT_EQ(ramcCall("READ", {0, 5, 0, 1, 0, 0, 0}, d).rc, 0);
    EXPECT_EQ(get64(d.data(), 64), 0x2Au);
    // A failed access leaves the control register as it was.
    port_->injectNak(1000, 10);   // the read after the two control writes
    EXPECT_EQ(ramcCall("READ", {0, 5, 0, 0, 0x2A, 1, 1}, d).rc, -1);
    // The value is taken from the model and not through the mailbox, so it can be read while the
    // injected refusals are still active. They are switched off afterwards.
    EXPECT_NE(ramc(0), 0u);
    port_->injectNak(0);
}

// ---- error gates, operation status, compare-stop ---------------------------

TEST_F(IccTc, ErrorGateAccessesInsideTheBracket)
{
    unsigned d[4] = {};
    // Behind the interface: a write with the RAM controller busy is lost.
    csrWrite(0x48100400, 0x41);
    csrWrite(0x48100570, 0xFF);
    EXPECT_EQ(port_->csr(0x48100570), 0u);
    // The entry brackets it: bit 40 set, the value printed whole, the
    // controller idle after.
    port_->setCsr(0x48100570, 0x5);
    // Only the lowest bit of the value is written: 3 sets bit 40 and leaves bit 41 clear, although
    // the print shows the 3 as given. Bits 0 and 2 were set before and must survive. The two
    // writes to the RAM controller are the idling before and after the access.
    d[0] = 3;
    port_->clearLog();
    Result r = run("CPUICC_COM_TC_EG_RW", "WRITE", {1, 5, 40}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(port_->csr(0x48100570), 0x10000000005ull);
    EXPECT_EQ(addressWrites(0x48100400), 2u);
    EXPECT_NE(r.out.find("Write TC1_EG Reg bit[40] 3 @ 0x0048100570"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "Clear TC_RAMC_CTRL @ 0x0048100400"), 2u);
    d[0] = 0;
    ASSERT_EQ(run("CPUICC_COM_TC_EG_RW", "WRITE", {1, 5, 0}, d).rc, 0);
    EXPECT_EQ(port_->csr(0x48100570), 0x10000000004ull);

    // EG 1: no bracket; low half first.
    port_->setCsr(0x48300478, 0x0123456789ABCDEFull);
    port_->clearLog();
    r = run("CPUICC_COM_TC_EG_RW", "READ", {3, 1, 0}, d);
    ASSERT_EQ(r.rc, 0);
    // This entry returns the low half in d[0] and the high half in d[1]. The monitor and counter
    // reads below return the high half first.
    EXPECT_EQ(d[0], 0x89ABCDEFu);
    EXPECT_EQ(d[1], 0x01234567u);
    EXPECT_EQ(addressWrites(0x48300400), 0u);
    ASSERT_EQ(run("CPUICC_COM_TC_EG_RW", "CLEAR", {3, 1, 0}, d).rc, 0);
    EXPECT_EQ(port_->csr(0x48300478), 0u);

    // The detail words after the leading 0 are TC, gate and bit. The parameters are checked before
    // anything is written, but the mode only inside the bracket: gate 0 has already cleared the
    // RAM controller once when the mode is refused, while gate 1 needs no bracket and writes
    // nothing.
    struct Case {
        const char* mode;
        std::vector<unsigned> para;
        uint32_t code;
        std::vector<uint32_t> detail;
        size_t ramcWrites;
    } cases[] = {
        {"READ", {0, 0, 64}, HAP_ARG_PARA_CEI, {0, 0, 0, 64}, 0},
        {"READ", {6, 0, 0}, HAP_ARG_PARA_CEI, {0, 6, 0, 0}, 0},
        {"READ", {0, 13, 0}, HAP_ARG_PARA_CEI, {0, 0, 13, 0}, 0},
        // a register behind the interface: cleared once, not again
        {"POKE", {0, 0, 0}, HAP_ARG_MODE_CEI, {0, 0, 0, 0}, 1},
        {"POKE", {0, 1, 0}, HAP_ARG_MODE_CEI, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        port_->clearLog();
        Result e = run("CPUICC_COM_TC_EG_RW", c.mode, c.para, d);
        EXPECT_EQ(e.rc, -1);
        EXPECT_EQ(e.code, c.code) << c.mode << c.para[1];
        EXPECT_EQ(std::vector<uint32_t>(e.detail.begin(), e.detail.begin() + 4), c.detail) << c.mode << c.para[1];
        EXPECT_EQ(e.errUnits.size(), 1u);
        EXPECT_EQ(writes(0xFF).size(), c.ramcWrites) << c.mode << c.para[1];
    }
}

TEST_F(IccTc, OperationStatusFieldIsReplacedAndCheckedBack)
{
    // The first case puts 0xA into bits 60 to 63 and keeps the other 60. Width 64 replaces the
    // whole register, so the upper half becomes 0; it needs care in the code, because shifting a
    // 64-bit value by 64 is undefined in C++. Width 0 is accepted and changes nothing.
    struct Case {
        unsigned opsr, lsb, value, width;
        unsigned long long before, after;
    } cases[] = {
        {0, 60, 0xA, 4, 0x0FFFFFFFFFFFFFFFull, 0xAFFFFFFFFFFFFFFFull},
        {6, 0, 0x12345678, 64, 0xFFFFFFFFFFFFFFFFull, 0x12345678ull},
        // the value is cut to the field: the fifth bit stays off the register
        {9, 8, 0x1F, 4, 0, 0xF00},
        {9, 8, 0x1F, 0, 0x5, 0x5},
        // behind the interface, with the RAM controller busy before
        {7, 16, 0x3, 2, 0x1, 0x30001},
    };
    unsigned d[4] = {};
    for (const Case& c : cases) {
        const uint64_t addr = kTc + 2 * kTcStep + (c.opsr == 0 ? 0x440 : c.opsr == 6 ? 0x500 : c.opsr == 9 ? 0x518 : 0x508);
        port_->setCsr(addr, c.before);
        // The controller is made busy before each case. Register 7 is reached through the extended
        // interface and must leave it idle, while the directly reached registers must leave the
        // 0x21 alone.
        csrWrite(0x48200400, 0x21);
        d[0] = c.value;
        d[1] = c.width;
        Result r = run("CPUICC_COM_TC_OPSR_RMW", "", {2, c.opsr, c.lsb}, d);
        ASSERT_EQ(r.rc, 0) << c.opsr << std::hex << " " << r.code;
        EXPECT_EQ(port_->csr(addr), c.after) << c.opsr << " " << c.width;
        if (c.opsr == 7) {
            EXPECT_NE(r.out.find("TC2_OPSR7 uses extended indirect access IF"), std::string::npos);
        }
        EXPECT_EQ(ramc(2), c.opsr == 7 ? 0u : 0x21u);
        csrWrite(0x48200400, 0);
    }
    // Field limits.
    d[0] = 1;
    // A field may end at bit 63 but not beyond: 60 + 4 = 64 is accepted and 60 + 5 = 65 is
    // refused, with TC, register, position and width in the detail.
    d[1] = 4;
    EXPECT_EQ(run("CPUICC_COM_TC_OPSR_RMW", "", {2, 3, 60}, d).rc, 0);
    d[1] = 5;
    Result r = run("CPUICC_COM_TC_OPSR_RMW", "", {2, 3, 60}, d);
    EXPECT_EQ(r.code, HAP_ARG_PARA_CEI);
    EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 5), (std::vector<uint32_t>{0, 2, 3, 60, 5}));
    d[1] = 1;
    EXPECT_EQ(run("CPUICC_COM_TC_OPSR_RMW", "", {2, 15, 0}, d).code, HAP_ARG_PARA_CEI);
    EXPECT_EQ(run("CPUICC_COM_TC_OPSR_RMW", "", {2, 0, 64}, d).code, HAP_ARG_PARA_CEI);

    // A write lost on the way: the read-back differs.
    port_->setCsr(0x48000458, 0);
    vchassis({"icc", "0", "csrfail", "1"});
    // The value 3 at bit 4 should give 0x30, which is the first detail word; the register still
    // reads 0. With bit 30 of debug word 28 set, the same lost write is no error, but the value
    // read is still printed.
    d[0] = 0x3;
    d[1] = 2;
    r = run("CPUICC_COM_TC_OPSR_RMW", "", {0, 3, 4}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 4), (std::vector<uint32_t>{0x30, 0, 0, 0}));
    EXPECT_EQ(r.errUnits.size(), 1u);
    EXPECT_NE(r.out.find("Compare Check Error"), std::string::npos);
    setDebugWord(28, 1u << 30);
    vchassis({"icc", "0", "csrfail", "1"});
    r = run("CPUICC_COM_TC_OPSR_RMW", "", {0, 3, 4}, d);
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("Read Data  0x0000000000000000"), std::string::npos);
}

TEST_F(IccTc, CompareStopEncodings)
{
    const uint64_t s = kTc + 4 * kTcStep + 0x1080, a = s + 8;
    // In the setting register bit 63 is the valid bit, SPSEL starts at bit 56 and ADSEL at bit 48,
    // so ADSEL 1 with SPSEL 2 gives 0x8201. ADSEL 1 shifts its word left by 8. ADSEL 3 and 4 place
    // the low 24 bits at bit 40, so the top byte of 0xFFABCDEF is dropped. ADSEL 7 and the AS_IS
    // mode take two words unshifted.
    struct Case {
        const char* mode;
        unsigned adsel, spsel;
        std::vector<unsigned> data;
        unsigned long long setting, address;
    } cases[] = {
        {"ENABLE", 1, 2, {0x12345678}, 0x8201000000000000ull, 0x1234567800ull},
        {"ENABLE", 3, 0, {0x00ABCDEF}, 0x8003000000000000ull, 0xABCDEF0000000000ull},
        {"ENABLE", 7, 0, {0x11223344, 0x55667788}, 0x8007000000000000ull, 0x1122334455667788ull},
        {"ENABLE_AS_IS", 1, 0, {0x1, 0x2}, 0x8001000000000000ull, 0x100000002ull},
        {"ENABLE", 4, 0xF, {0xFFABCDEF}, 0x8F04000000000000ull, 0xABCDEF0000000000ull},
    };
    unsigned d[4] = {};
    for (const Case& c : cases) {
        // Only as many words as the case lists are replaced. The last case therefore still has the
        // 2 of the case before it in d[1], and its expected address shows that a one-word
        // selection ignores the second word.
        std::copy(c.data.begin(), c.data.end(), d);
        Result r = run("CPUICC_COM_TC_CMP_STP_SET", c.mode, {4, c.adsel, c.spsel}, d);
        ASSERT_EQ(r.rc, 0) << c.mode << c.adsel;
        EXPECT_EQ(port_->csr(s), c.setting) << c.mode << c.adsel;
        EXPECT_EQ(port_->csr(a), c.address) << c.mode << c.adsel;
    }
    // Read back an armed ADSEL 4: the tag bits 40-57.
    unsigned out[4] = {};
    ASSERT_EQ(run("CPUICC_COM_TC_CMP_STP_SET", "READ", {4}, out).rc, 0);
    // The read returns fewer bits than were armed: 0xABCDEF cut to 18 bits is 0x3CDEF.
    EXPECT_EQ(out[0], 0x8F04u);
    EXPECT_EQ(out[1], 0x3CDEFu);
    // ADSEL 1: address bits 8-39; others: bits 32-39 and 0-31.
    port_->setCsr(s, 0x8001000000000000ull);
    port_->setCsr(a, 0xFF1234567800ull);
    ASSERT_EQ(run("CPUICC_COM_TC_CMP_STP_SET", "READ", {4}, out).rc, 0);
    // Shifting 0xFF1234567800 right by 8 and keeping 32 bits gives 0x12345678, so the 0xFF above
    // bit 39 is dropped. With selection 9 the same register comes back as 0x12 and 0x34567800.
    EXPECT_EQ(out[1], 0x12345678u);
    port_->setCsr(s, 0x0009000000000000ull);
    ASSERT_EQ(run("CPUICC_COM_TC_CMP_STP_SET", "READ", {4}, out).rc, 0);
    EXPECT_EQ(out[0], 0x9u);
    EXPECT_EQ(out[1], 0x12u);
    EXPECT_EQ(out[2], 0x34567800u);
    // Disarm: only the valid bit, the address register untouched.
    port_->setCsr(s, 0x8F04000000000000ull);
    port_->clearLog();
    ASSERT_EQ(run("CPUICC_COM_TC_CMP_STP_SET", "DISABLE", {4}, d).rc, 0);
    EXPECT_EQ(port_->csr(s), 0x0F04000000000000ull);
    EXPECT_EQ(port_->csr(a), 0xFF1234567800ull);
    EXPECT_EQ(writes(0xFF).size(), 1u);

    // The checks run in a fixed order: TC number, mode, then the two fields. TC 6 is therefore
    // reported even with a wrong mode. ADSEL 256 shifted to bit 48 would set bit 56, the lowest
    // SPSEL bit, and SPSEL 16 would set bit 60.
    struct Bad {
        const char* mode;
        std::vector<unsigned> para;
        uint32_t code;
        std::vector<uint32_t> detail;
    } bad[] = {
        {"POKE", {6, 1, 1}, HAP_ARG_PARA_CEI, {0, 6, 0, 0}},
        {"POKE", {5, 1, 1}, HAP_ARG_MODE_CEI, {0, 0, 0, 0}},
        // fields wider than theirs would reach SPSEL, reserved and valid bits
        {"ENABLE", {5, 256, 0}, HAP_ARG_PARA_CEI, {0, 5, 256, 0}},
        {"ENABLE_AS_IS", {5, 1, 16}, HAP_ARG_PARA_CEI, {0, 5, 1, 16}},
    };
    for (const Bad& b : bad) {
        port_->clearLog();
        Result r = run("CPUICC_COM_TC_CMP_STP_SET", b.mode, b.para, d);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, b.code) << b.mode;
        EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 4), b.detail) << b.mode;
        EXPECT_TRUE(writes(0xFF).empty());
    }
}

// ---- history selection and pattern --------------------------------------------

TEST_F(IccTc, HistorySelectionGoesThroughTheReadModifyWriteEntry)
{
    // Selection 8 is a four-bit field starting at bit 19, which crosses a hex digit. Writing 5
    // into a register of all ones clears bits 20 and 22, so one digit changes from F to A.
    // Selection 0 starts at bit 32 and selection 7 at bit 60 of the other register.
    struct Case {
        unsigned sel, value;
        uint64_t addr;
        unsigned long long before, after;
    } cases[] = {
        {8, 5, 0x48300528, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFAFFFFFull},
        {7, 0xC, 0x48300500, 0, 0xC000000000000000ull},
        // only the low four bits belong to the field
        {0, 0x1F, 0x48300500, 0, 0xF00000000ull},
    };
    unsigned d[4] = {};
    for (const Case& c : cases) {
        port_->setCsr(c.addr, c.before);
        d[0] = c.value;
        Result r = run("CPUICC_COM_TC_HIS_SET", "", {3, c.sel}, d);
        ASSERT_EQ(r.rc, 0) << c.sel << std::hex << " " << r.code;
        EXPECT_EQ(port_->csr(c.addr), c.after) << c.sel;
    }
    port_->clearLog();
    Result r = run("CPUICC_COM_TC_HIS_SET", "", {3, 9}, d);
    EXPECT_EQ(r.code, HAP_ARG_PARA_CEI);
    EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 3), (std::vector<uint32_t>{0, 3, 9}));
    EXPECT_TRUE(port_->transfers().empty());
    // The nested entry's own errors stand: no CPU under a chassis controller.
    r = run("CPUICC_COM_TC_HIS_SET", "", {3, 1}, d, "/SYSTEM#0/CMUC#0");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
    EXPECT_EQ(r.detail[1], 1u);
}

TEST_F(IccTc, ReceiveBufferPatternAfterTheRamControllerIsIdled)
{
    // The controller is left busy on purpose, so that the entry has to idle it before it writes
    // the pattern.
    csrWrite(0x48500400, 0x41);
    unsigned d[4] = {0x1, 0x2, 0x3, 0x4};
    port_->clearLog();
    Result r = run("CPUICC_COM_TC_RX_HIS_PTN_SET", "WRITE", {5}, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(port_->csr(0x48501090), 0x0000000100000002ull);
    EXPECT_EQ(port_->csr(0x48501098), 0x0000000300000004ull);
    EXPECT_EQ(ramc(5), 0u);
    EXPECT_EQ(reads(0xFB), 1u);   // the completion check of the idling write
    unsigned out[4] = {};
    ASSERT_EQ(run("CPUICC_COM_TC_RX_HIS_PTN_SET", "READ", {5}, out).rc, 0);
    EXPECT_EQ(std::vector<unsigned>(out, out + 4), (std::vector<unsigned>{1, 2, 3, 4}));

    // Here the mode is checked before the TC number, the other way round from the compare-stop
    // entry: TC 7 with a wrong mode gives the mode error, and only a valid mode gives the
    // parameter error.
    r = run("CPUICC_COM_TC_RX_HIS_PTN_SET", "CLEAR", {7}, d);
    EXPECT_EQ(r.code, HAP_ARG_MODE_CEI);
    EXPECT_EQ(r.errUnits.size(), 1u);
    r = run("CPUICC_COM_TC_RX_HIS_PTN_SET", "READ", {7}, d);
    EXPECT_EQ(r.code, HAP_ARG_PARA_CEI);
    EXPECT_EQ(r.detail[1], 7u);
    // Two CPUs: refused, no error units.
    r = run("CPUICC_COM_TC_RX_HIS_PTN_SET", "READ", {0}, d, "/SYSTEM#0/NODE#0,/SYSTEM#0/NODE#1");
    EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
    EXPECT_EQ(r.detail[1], 1u);
    EXPECT_TRUE(r.errUnits.empty());
}

// ---- monitors and counters ------------------------------------------------------

TEST_F(IccTc, MonitorRegistersInOneRead)
{
    // Each monitor gets a different value in both halves, so swapped halves or registers would
    // show. Monitor 5 holds 6 in the high half and 0x15 in the low half, which come back in d[10]
    // and d[11].
    for (unsigned i = 0; i < 6; ++i)
        vchassis({"icc", "0", "monitor", "2", std::to_string(i), std::to_string(0x100000000ull * (i + 1) + 0x10 + i)});
    // The mode makes no difference to this entry: CLEAR and an empty mode read just as READ does.
    // One address word, that of the first register, covers all six, and the last is 5 * 8 bytes
    // further on, at 0x48200C30.
    for (const char* mode : {"READ", "CLEAR", ""}) {
        unsigned d[12] = {};
        port_->clearLog();
        Result r = run("CPUICC_COM_TC_MON_REG_READ", mode, {2}, d);
        ASSERT_EQ(r.rc, 0) << mode;
        EXPECT_EQ(writes(0xFF), (std::vector<uint64_t>{(1ull << 60) | 0x08200C08}));
        EXPECT_EQ(d[10], 6u);
        EXPECT_EQ(d[11], 0x15u);
        EXPECT_NE(r.out.find(" DMA_AEX_CQID         0x0000000600000015 @ 0x0048200c30"), std::string::npos) << r.out;
    }
    unsigned d[12] = {};
    Result r = run("CPUICC_COM_TC_MON_REG_READ", "READ", {6}, d);
    EXPECT_EQ(r.code, HAP_ARG_PARA_CEI);
    EXPECT_EQ(r.detail[1], 6u);
    r = run("CPUICC_COM_TC_MON_REG_READ", "READ", {0}, d, "/SYSTEM#0/NODE#0,/SYSTEM#0/NODE#1");
    EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
    EXPECT_EQ(r.detail[1], 7u);
}

TEST_F(IccTc, CountersAreReadAndCleared)
{
    vchassis({"icc", "0", "traffic", "3", "10"});
    vchassis({"icc", "0", "traffic", "1", "7", "2"});
    unsigned d[34] = {};
    Result r = run("CPUICC_COM_TC_SOFT_PA_READ", "READ_RNI", {3}, d);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(d[0], 0u);
    EXPECT_EQ(d[1], 10u);
    // Counter i holds 10 * (i + 1), so the seventeenth holds 170, printed as 0xaa. The 17 counters
    // take two words each, which is exactly the 34 words of d.
    EXPECT_EQ(d[33], 170u);   // RNI#_RXNUMDISCARDEXCEPTIONTLP
    EXPECT_NE(r.out.find(" RNI3_RXNUMDISCARDEXCEPTIONTLP  0x00000000000000aa @ 0x0043c001c8"), std::string::npos)
        << r.out;
    ASSERT_EQ(run("CPUICC_COM_TC_SOFT_PA_READ", "READ_CQ", {1, 2}, d).rc, 0);
    EXPECT_EQ(std::vector<unsigned>(d, d + 8), (std::vector<unsigned>{0, 7, 0, 14, 0, 21, 0, 28}));

    port_->clearLog();
    r = run("CPUICC_COM_TC_SOFT_PA_READ", "CLEAR_CQ", {1, 2}, d);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(count(r.out, " Write 0 RNI1CQ2_"), 4u);
    // The four counters of a queue are cleared by one block write, so only the address of the
    // first appears in the log.
    EXPECT_EQ(writes(0xFF), (std::vector<uint64_t>{(1ull << 60) | 0x01020068}));
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(port_->csr(0x41020068 + 8 * i), 0u);
    ASSERT_EQ(run("CPUICC_COM_TC_SOFT_PA_READ", "CLEAR_RNI", {3}, d).rc, 0);
    for (unsigned i = 0; i < 17; ++i)
        EXPECT_EQ(port_->csr(0x43C00148 + 8 * i), 0u) << i;

    // The interface number is checked before the mode: READ is not a mode here, yet with interface
    // 6 it gives the parameter error. Queue 255, tried after the loop, is the highest one
    // accepted.
    struct Bad {
        const char* mode;
        std::vector<unsigned> para;
        uint32_t code;
        std::vector<uint32_t> detail;
    } bad[] = {
        {"READ", {1}, HAP_ARG_MODE_CEI, {0, 0, 0}},
        {"READ", {6}, HAP_ARG_PARA_CEI, {0, 6, 0}},
        // queue 256 would reach the next interface's space
        {"CLEAR_CQ", {1, 256}, HAP_ARG_PARA_CEI, {0, 1, 256}},
        {"READ_CQ", {1, 0xFFFFFFFF}, HAP_ARG_PARA_CEI, {0, 1, 0xFFFFFFFF}},
    };
    for (const Bad& b : bad) {
        port_->clearLog();
        Result e = run("CPUICC_COM_TC_SOFT_PA_READ", b.mode, b.para, d);
        EXPECT_EQ(e.code, b.code) << b.mode;
        EXPECT_EQ(std::vector<uint32_t>(e.detail.begin(), e.detail.begin() + 3), b.detail) << b.mode;
        EXPECT_TRUE(port_->transfers().empty());
    }
    // The last queue stays in the interface's space.
    ASSERT_EQ(run("CPUICC_COM_TC_SOFT_PA_READ", "READ_CQ", {1, 255}, d).rc, 0);
}

} // namespace
