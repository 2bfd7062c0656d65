// Power sequencing of the chassis board, a CMU and its routers and nodes on
// the simulated chassis: the reset entries, the output-enable walks with
// their waits and voltage checks, regulator programming and the PSU, POL,
// PSW and ADC command entries.

#include "BobFixture.h"
#include "dataload/CmuHardInfo.h"
#include "model/env/EnvModel.h"
#include "model/power/PowerModel.h"
#include "testsupport/TestRoot.h"

#include <algorithm>
#include <map>

namespace {

using namespace bobtest;
namespace power = sp::sim::power;

// The paths address units of the simulated tree; router and node share their index, so the helpers
// below pair kRouter[r] with kNode[r].
constexpr const char* kCmuc = "/SYSTEM#0/CMUC#0";
constexpr const char* kBobc = "/SYSTEM#0/BOBC#0";
const char* const kRouter[2] = {"/SYSTEM#0/ROUTER#0", "/SYSTEM#0/ROUTER#1"};
const char* const kNode[2] = {"/SYSTEM#0/NODE#0", "/SYSTEM#0/NODE#1"};

// Fixture for the power tests. standby(), powerOn() and powerOff() are built from step(), which
// demands success; tests that expect a refusal or a failure call reset() and judge the Result
// themselves.
class BobPower : public BobHap {
protected:
    void SetUp() override
    {
        BobHap::SetUp();
        pw_ = power::of(*chassis_);
        // A fatal failure in SetUp keeps the test body from running, so the tests use pw_ without
        // a null check.
        ASSERT_NE(pw_, nullptr);
    }

    // Runs one entry with an empty parameter list and a zeroed 64-word buffer that is dropped
    // afterwards. It judges nothing, so a caller may expect an error code.
    Result reset(const std::string& path, const char* hap, const char* mode)
    {
        unsigned data[64] = {};
        return run(path, hap, mode, {}, data);
    }
    // Asserts a step of the sequence succeeded.
    void step(const std::string& path, const char* hap, const char* mode)
    {
        Result r = reset(path, hap, mode);
        // ASSERT leaves only step(), not its caller: after a failed step the remaining steps of
        // standby() or powerOn() still run, and the first failure reported is the one to look at.
        ASSERT_EQ(r.rc, 0) << hap << " " << mode << " on " << path << std::hex << " code 0x" << r.code << " api 0x" << r.apiCode << " " << r.what << "\n"
                           << prints();
    }

    // Brings the board to stand-by, the state powerOn() starts from. The board controller goes
    // through STBYON and PON before the CMU, and the routers come last, each together with its
    // node as one comma-joined path.
    void standby()
    {
        step(kBobc, "BOB_R_BOBC_RESET", "STBYON");
        step(kBobc, "BOB_R_BOBC_RESET", "PON");
        step(kCmuc, "BOB_R_CMUC_RESET", "STBYON");
        for (int r = 0; r < 2; ++r)
            step(std::string(kRouter[r]) + "," + kNode[r], "BOB_R_ROUTERNODE_RESET", "STBYON");
    }
    // The routers and the CMU switch on interleaved: first the routers' early part, then the CMU,
    // then the routers' main part, then the CMU's rest. Call standby() first.
    void powerOn()
    {
        for (int r = 0; r < 2; ++r)
            step(kRouter[r], "BOB_R_ROUTER_RESET", "PON_BEFORE_CMUC");
        step(kCmuc, "BOB_R_CMUC_RESET", "PON");
        for (int r = 0; r < 2; ++r)
            step(kRouter[r], "BOB_R_ROUTER_RESET", "PON");
        step(kCmuc, "BOB_R_CMUC_RESET", "PON_AFTER_ROUTER");
    }
    // Runs powerOn() backwards: POFF_BEFORE_ROUTER takes back PON_AFTER_ROUTER, and
    // POFF_AFTER_CMUC takes back PON_BEFORE_CMUC.
    void powerOff()
    {
        step(kCmuc, "BOB_R_CMUC_RESET", "POFF_BEFORE_ROUTER");
        for (int r = 0; r < 2; ++r)
            step(kRouter[r], "BOB_R_ROUTER_RESET", "POFF");
        step(kCmuc, "BOB_R_CMUC_RESET", "POFF");
        for (int r = 0; r < 2; ++r)
            step(kRouter[r], "BOB_R_ROUTER_RESET", "POFF_AFTER_CMUC");
    }

    std::vector<unsigned> readings(const std::string& path, const char* hap, const char* mode,
                                   std::vector<unsigned> para)
    {
        // The all-ones fill marks words the entry did not write, so a test can tell an unselected
        // element from one that reads 0.
        std::vector<unsigned> d(64, 0xFFFFFFFFu);
        Result r = run(path, hap, mode, std::move(para), d.data());
        EXPECT_EQ(r.rc, 0) << hap << " " << mode << std::hex << " 0x" << r.code << "\n" << prints();
        return d;
    }

    // Looks up the present level of a simulated rail in millivolts, directly in the model and
    // without going through an entry.
    double rail(const std::string& name)
    {
        for (const auto& r : pw_->state->rails()) {
            if (r.name == name)
                return r.mv;
        }
        // The -1 returned below would satisfy an upper-limit check such as EXPECT_LT, so a
        // misspelt rail name has to fail here.
        ADD_FAILURE() << "no rail " << name;
        return -1;
    }

    // Counts the recorded waits of exactly ms milliseconds. Clear the recorded waits first when
    // only one sequence is to be counted.
    size_t countWaits(uint64_t ms)
    {
        auto w = waitsMs();
        return static_cast<size_t>(std::count(w.begin(), w.end(), ms));
    }

    // Borrowed from the chassis model, not owned; set anew by SetUp for each test.
    power::PowerDevices* pw_ = nullptr;
};

TEST_F(BobPower, ACmuAndItsRoutersPowerUpShowTheirRailsAndPowerDown)
{
    standby();
    powerOn();
    EXPECT_DOUBLE_EQ(rail("router0.psw"), 12000);
    EXPECT_DOUBLE_EQ(rail("router1.pol16"), 900);
    EXPECT_DOUBLE_EQ(rail("cmu0.pol25"), 3300);
    EXPECT_DOUBLE_EQ(rail("cmu0.vcc18"), 1800);

    // The CMU's regulators by position: POL 20 has no output, POL 21 1.83 V,
    // POL 22 0.9 V, POL 25 3.3 V, POL 26 read through the ADC.
    auto cmu = readings(kCmuc, "BOB_R_CMUC_POL", "READ_VOUT", {0x66});
    // Bit i of the mask selects POL 20 + i and result word i. 0x66 has bits 1, 2, 5 and 6 set, so
    // word 0 keeps the fill of readings().
    EXPECT_EQ(cmu[0], 0xFFFFFFFFu) << "POL 20 is not selected";
    EXPECT_NEAR(cmu[1], 1830, 1);
    EXPECT_NEAR(cmu[2], 900, 1);
    EXPECT_NEAR(cmu[5], 3300, 1);
    EXPECT_NEAR(cmu[6], 1800, 2) << "POL 26 through ADC 21 input 1";
    // The router's core regulator reads plain millivolts: its stand-by VID
    // for 0.8 V (111) gives 5 * 111 + 245.
    auto rtr = readings(kRouter[1], "BOB_R_ROUTER_POL", "READ_VOUT", {0x7F});
    // The mask 0x7F selects POL 0 to 6, and here the word index is the POL number itself.
    EXPECT_EQ(rtr[0], 800u);
    EXPECT_NEAR(rtr[1], 850, 1);
    EXPECT_NEAR(rtr[6], 900, 1);
    auto adc = readings(kCmuc, "BOB_R_CMUC_ADC", "READ_VOUT", {0x7, 0x3});
    // One mask per converter: 0x7 takes inputs 0 to 2 of ADC 20, 0x3 inputs 0 and 1 of ADC 21.
    // Each converter has four result words, so ADC 21 starts at word 4.
    EXPECT_EQ(adc[0], 2560u) << "router 0's 2.56 V rail";
    EXPECT_EQ(adc[1], 2560u);
    EXPECT_EQ(adc[2], 3330u);
    EXPECT_EQ(adc[4], 5000u) << "input 0 of ADC 21 through its divider of 0.5";
    EXPECT_EQ(adc[5], 1800u);
    auto psw = readings(kRouter[0], "BOB_R_ROUTER_PSW", "READ_VOUT", {0x1});
    EXPECT_EQ(psw[0], 12000u);

    step(kNode[0], "BOB_R_NODE_RESET", "SION");
    step(kNode[0], "BOB_R_NODE_RESET", "SIGDRV_ON");
    step(kNode[0], "BOB_R_NODE_RESET", "SIGDRV_OFF");
    step(kNode[0], "BOB_R_NODE_RESET", "SIOFF");

    // Drops the waits of the way up, so the counts below cover powerOff() alone.
    clk::clearRequestedWaits();
    powerOff();
    // Off means below 65 % of nominal here, not zero: 7800 mV for the 12 V switch and 1189.5 mV
    // for POL 21.
    EXPECT_LT(rail("router0.psw"), 0.65 * 12000);
    EXPECT_LT(rail("cmu0.pol21"), 0.65 * 1830);
    // Router sequence 2 off: 8000 ms and 2000 ms after the switch, for each router.
    EXPECT_EQ(countWaits(8000), 2u);
    EXPECT_GE(countWaits(2000), 2u + 4u) << "and twice 2000 ms per router's sequence 0";
    EXPECT_GE(countWaits(3000), 1u + 1u + 2u);
}


// A rail with two retries that stays low after switching on: three
// readings 150 ms apart, then its RAS code with the element number.
TEST_F(BobPower, ARailStuckLowAfterPowerOnIsReportedAfterItsRetries)
{
    standby();
    // Forced only after standby(), so that the CMU's PON is the step that meets the low rail.
    vchassis({"power", "rail", "cmu0.pol21", "low"});
    clk::clearRequestedWaits();
    clearPrints();
    Result r = reset(kCmuc, "BOB_R_CMUC_RESET", "PON");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020007u) << std::hex << r.code;
    EXPECT_EQ(rasOf(r), "BOB_POL0112-1");
    EXPECT_EQ(r.detail[4], 21u) << "the element number";
    // Three readings have two gaps between them, hence two waits and not three.
    EXPECT_EQ(countWaits(150), 2u);
    size_t readings = 0;
    // Only voltage reads at this one address count; reads of other rails in the same sequence do
    // not add to the sum.
    for (const auto& p : prints_)
        readings += p.find("sig(i=2,j=1,k=0) volchk read_vout") != std::string::npos;
    EXPECT_EQ(readings, 3u) << prints();
}

TEST_F(BobPower, RailsThatStayUpOrLeaveTheirToleranceNameTheirRasCodes)
{
    standby();
    powerOn();
    // Still high after switching off: POL 25 keeps its level.
    vchassis({"power", "rail", "cmu0.pol25", "high"});
    Result off = reset(kCmuc, "BOB_R_CMUC_RESET", "POFF_BEFORE_ROUTER");
    EXPECT_EQ(off.rc, -1);
    EXPECT_EQ(rasOf(off), "BOB_POL0113");
    EXPECT_EQ(off.detail[4], 25u);
    // The rail must be released before powerOff(), whose first step repeats the very check that
    // has just failed.
    vchassis({"power", "rail", "cmu0.pol25", "ok"});

    // The router's power switch 10 % high at switching on (no retry).
    powerOff();
    // A factor of 1.1 puts the 12000 mV switch at 13200 mV. Only router 1 is disturbed, and only
    // the first part of its sequence is run.
    vchassis({"power", "rail", "router1.psw", "tol", "1.1"});
    Result psw = reset(kRouter[1], "BOB_R_ROUTER_RESET", "PON_BEFORE_CMUC");
    EXPECT_EQ(psw.rc, -1);
    EXPECT_EQ(rasOf(psw), "BOB_PSW0401-0");
    EXPECT_EQ(psw.detail[4], 10u) << "PSW 10 of the router at position 1";
}

TEST_F(BobPower, VoltageLimitsAroundNominal)
{
    struct Case {
        const char* factor;
        // The suffix tells the side: -0 for a voltage too high, -1 for one too low.
        const char* ras;   // empty: passes
    };
    // On the 3300 mV rail these are 3465 and 3135 mV, which pass, and 3630 and 2970 mV, which
    // fail. The limit is thus pinned to lie between 5 and 10 %, not to an exact value.
    const Case cases[] = {{"1.05", ""}, {"1.1", "BOB_POL0112-0"}, {"0.95", ""}, {"0.9", "BOB_POL0112-1"}};
    standby();
    powerOn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        // The rail goes off before its factor is set, so that the factor bears on the switch-on
        // check alone. The "ok" at the end of the pass lets the next switch-off see an undisturbed
        // rail.
        step(kCmuc, "BOB_R_CMUC_RESET", "POFF_BEFORE_ROUTER");
        vchassis({"power", "rail", "cmu0.pol25", "tol", c.factor});
        Result r = reset(kCmuc, "BOB_R_CMUC_RESET", "PON_AFTER_ROUTER");
        if (*c.ras == '\0') {
            EXPECT_EQ(r.rc, 0) << std::hex << r.code << "\n" << prints();
        } else {
            EXPECT_EQ(r.rc, -1);
            EXPECT_EQ(rasOf(r), c.ras);
            EXPECT_EQ(r.detail[4], 25u);
        }
        vchassis({"power", "rail", "cmu0.pol25", "ok"});
    }
}

TEST_F(BobPower, AnEmergencySignalEndsTheRouterSequenceWithItsCode)
{
    standby();
    step(kRouter[0], "BOB_R_ROUTER_RESET", "PON_BEFORE_CMUC");
    step(kCmuc, "BOB_R_CMUC_RESET", "PON");
    // Set after the CMU is up, so the fault meets the router's main PON step.
    vchassis({"power", "rail", "router0.pol1", "low"});
    Result r = reset(kRouter[0], "BOB_R_ROUTER_RESET", "PON");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(rasOf(r), "BOB_POL0300-0") << prints();
    // In this report the POL number sits in bits 8 to 15 of the word, unlike the voltage check
    // reports, where the whole word is the element number.
    EXPECT_EQ((r.detail[4] >> 8) & 0xFF, 1u) << "POL 1";
}

TEST_F(BobPower, AStalledConversionIsReportedAfter301Polls)
{
    vchassis({"power", "adc", "cmu0.20", "stall"});
    clk::clearRequestedWaits();
    clearPrints();
    // A recognisable fill: a reading of 0 or an error marker written on failure would show up in
    // d[0].
    std::vector<unsigned> d(64, 0xABCD);
    Result r = run(kCmuc, "BOB_R_CMUC_ADC", "READ_VOUT", {0x1, 0}, d.data());
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0x4020005u) << std::hex << r.code;
    ASSERT_EQ(r.errUnits.size(), 1u);
    EXPECT_NE(r.errUnits[0].find("ADC"), std::string::npos) << r.errUnits[0];
    // A wait of 10 ms lies between polls, so 301 polls need 300 waits, 3000 ms in all.
    EXPECT_EQ(countWaits(10), 300u);
    size_t polls = 0;
    // rfind with position 0 matches only at the start of the print, so a line that merely contains
    // the text is not counted.
    for (const auto& p : prints_)
        polls += p.rfind("OS Check ADC#20 AIN=0", 0) == 0;
    EXPECT_EQ(polls, 301u);
    EXPECT_EQ(d[0], 0xABCDu) << "the result word is not written";
}

TEST_F(BobPower, ModesAKindDoesNotServeAreRefusedWithoutAccess)
{
    struct Case {
        const char* path;
        const char* hap;
        const char* mode;
        // -1 is a refused mode; 0 is a mode that is accepted but switches nothing. Neither kind
        // may request a wait.
        int rc;
    };
    // Must outlive the table below, which keeps only the pointer from c_str().
    const std::string rn = std::string(kRouter[0]) + "," + kNode[0];
    const Case cases[] = {
        {kNode[0], "BOB_R_NODE_RESET", "STBYON", -1},        {kRouter[0], "BOB_R_ROUTER_RESET", "STBYON", -1},
        {rn.c_str(), "BOB_R_ROUTERNODE_RESET", "SION", -1}, {kCmuc, "BOB_R_CMUC_RESET", "SOC_ON", -1},
        {kBobc, "BOB_R_BOBC_RESET", "PON_AFTER_ROUTER", -1}, {kCmuc, "BOB_R_CMUC_RESET", "BOGUS", -1},
        {kNode[0], "BOB_R_NODE_RESET", "PON", 0},            {kNode[0], "BOB_R_NODE_RESET", "POFF", 0},
        {kBobc, "BOB_R_BOBC_RESET", "POFF_NOVOUTCHK", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hap) + " " + c.mode);
        clk::clearRequestedWaits();
        clearPrints();
        Result r = reset(c.path, c.hap, c.mode);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.code, c.rc == 0 ? 0u : 0x1020001u) << std::hex << r.code;
        EXPECT_TRUE(waitsMs().empty()) << "nothing switched";
    }
    // Two units of a kind: the skeleton refuses them.
    Result two = reset(std::string(kRouter[0]) + "," + kRouter[1], "BOB_R_ROUTER_RESET", "PON");
    // A wrong number of units gives 0x1020000, a different code from the 0x1020001 of an unserved
    // mode.
    EXPECT_EQ(two.code, 0x1020000u);
}

TEST_F(BobPower, VidFollowsTheVoltageAndRefusesOneBelowItsRange)
{
    struct Case {
        unsigned mv;
        int vid;   // -1: refused
    };
    // The VID is (mv - 245) / 5: 850 gives 605 / 5 = 121. 245 gives 0, the lowest VID, and 244
    // would fall below it and is refused.
    const Case cases[] = {{850, 121}, {800, 111}, {900, 131}, {245, 0}, {244, -1}, {0, -1}};
    auto& pol0 = *pw_->routerPol[0][0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mv);
        pol0.clearWrites();
        std::vector<unsigned> d(64, 0);
        // For this mode the data buffer is input: word 0 carries the wanted voltage of the POL
        // selected by bit 0 of the parameter.
        d[0] = c.mv;
        Result r = run(kRouter[0], "BOB_R_ROUTER_POL", "WRITE_VID_BY_VOUT", {0x1}, d.data());
        auto w = pol0.writes();
        if (c.vid < 0) {
            EXPECT_EQ(r.rc, -1);
            EXPECT_EQ(r.code, 0x1020002u) << std::hex << r.code;
            EXPECT_TRUE(w.empty()) << "nothing written";
            continue;
        }
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        ASSERT_EQ(w.size(), 2u);
        // Both commands carry the same VID, low byte first, in this order; 121 goes out as 0x79
        // 0x00.
        EXPECT_EQ(w[0].command, 0xE5);
        EXPECT_EQ(w[1].command, 0x21);
        for (const auto& x : w)
            EXPECT_EQ(x.data, (std::vector<uint8_t>{static_cast<uint8_t>(c.vid), static_cast<uint8_t>(c.vid >> 8)}));
    }
}

// What the regulator programming writes, by set-point (the checks forced to
// pass: the simulated rails keep their design levels).
TEST_F(BobPower, TrimMarginAndD7FollowTheSetPoints)
{
    struct Case {
        int pol;            // router POL 1-6 or CMU POL 21/22/25
        uint16_t setPointMv;   // 0: the design value (an empty field)
        uint16_t trim;
        // An int, so that -1 stays distinct from any 16-bit register value; 0xFFEE is 65518 here.
        int margin;         // -1: OPERATION 0, no margin write
        uint8_t d7;
    };
    // The trims are 16-bit two's complement, sent low byte first: 0xFFEB is -21 and goes out as EB
    // FF. Lowering POL 1 to 680 mV moves its trim to -60 and adds a margin write.
    const Case cases[] = {
        {1, 0, 0xFFEB, -1, 3},      {1, 680, 0xFFC4, 0xFFEE, 3}, {2, 0, 0xFFEA, -1, 3}, {6, 0, 0xFFEC, -1, 3},
        {21, 0, 0xFFEC, -1, 3},     {22, 0, 0x0000, -1, 0},      {25, 0, 0xFFE6, -1, 3},
    };
    debugFlags[47] = 0x4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pol);
        current_cmu_hard_info_t rec{};
        if (c.pol < 10)
            rec.router_pol_vout[0][c.pol] = c.setPointMv;
        // The record has to be in place before the PON step, which takes the set-points from it.
        // CMU cases leave it all zero and so get the design values.
        TreePath("/SYSTEM#0/CMU#0").getComponent()->setProperty(PROP_CURRENT_HARD_INFO, &rec, sizeof rec);
        power::Regulator* reg = nullptr;
        if (c.pol < 10)
            reg = pw_->routerPol[0][c.pol].get();
        else
            reg = pw_->cmuPol[0][c.pol == 21 ? 0 : c.pol == 22 ? 1 : 2].get();
        // Forgets earlier writes, so that order.front() below is the first write of this PON.
        reg->clearWrites();
        clearPrints();
        step(c.pol < 10 ? kRouter[0] : kCmuc, c.pol < 10 ? "BOB_R_ROUTER_RESET" : "BOB_R_CMUC_RESET", "PON");
        std::map<uint8_t, std::vector<uint8_t>> last;
        std::vector<uint8_t> order;
        for (const auto& w : reg->writes()) {
            // last keeps the final value per command, order the full sequence. The write-protect
            // command occurs at both ends, so last holds its closing value.
            last[w.command] = w.data;
            order.push_back(w.command);
        }
        EXPECT_EQ(last[0xD4], (std::vector<uint8_t>{static_cast<uint8_t>(c.trim), static_cast<uint8_t>(c.trim >> 8)}))
            << prints();
        if (c.margin < 0) {
            EXPECT_EQ(last[0x01], (std::vector<uint8_t>{0x00}));
            // count() and not last[0xD6], because operator[] would insert the missing key.
            EXPECT_EQ(last.count(0xD6), 0u);
        } else {
            EXPECT_EQ(last[0x01], (std::vector<uint8_t>{0x18}));
            EXPECT_EQ(last[0xD6],
                      (std::vector<uint8_t>{static_cast<uint8_t>(c.margin), static_cast<uint8_t>(c.margin >> 8)}));
        }
        EXPECT_EQ(last[0xD7], (std::vector<uint8_t>{c.d7}));
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(order.front(), 0x10) << "write protect off first";
        EXPECT_EQ(order.back(), 0x10) << "and on last";
        EXPECT_EQ(last[0x10], (std::vector<uint8_t>{0x80}));
        step(c.pol < 10 ? kRouter[0] : kCmuc, c.pol < 10 ? "BOB_R_ROUTER_RESET" : "BOB_R_CMUC_RESET", "POFF");
    }
}

TEST_F(BobPower, SetPointsOutsideTheirMarginTakeTheDesignValue)
{
    struct Case {
        uint16_t mv;
        const char* line;
    };
    // The allowed deviation is 0.2 of the 1.2 V design value, 0.24 V. 960 mV lies exactly on the
    // low limit and is kept, while 950 falls back to the design value. An empty field of 0 takes
    // the same way as a value that is too low.
    const Case cases[] = {
        {1200, "DISPLAY FRU-ROM standard vout_setting=1.200000 vout_std=1.200000"},
        {960, "DISPLAY FRU-ROM normal_low_limit_margin vout_setting=0.960000 vout_std=1.200000"},
        {950, "DISPLAY FRU-ROM error_low_margin_recovery vout_setting=0.950000 vout_std=1.200000 VOUT_MAXMGN=0.200000"},
        {1250, "DISPLAY FRU-ROM normal_high_margin vout_setting=1.250000 vout_std=1.200000"},
        {1500, "DISPLAY FRU-ROM error_high_margin_recovery vout_setting=1.500000 vout_std=1.200000 VOUT_MAXMGN=0.200000"},
        {1100, "DISPLAY FRU-ROM normal_low_margin vout_setting=1.100000 vout_std=1.200000"},
        {0, "DISPLAY FRU-ROM error_low_margin_recovery vout_setting=0.000000 vout_std=1.200000 VOUT_MAXMGN=0.200000"},
    };
    debugFlags[47] = 0x4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mv);
        current_cmu_hard_info_t rec{};
        rec.router_pol_vout[0][2] = c.mv;
        TreePath("/SYSTEM#0/CMU#0").getComponent()->setProperty(PROP_CURRENT_HARD_INFO, &rec, sizeof rec);
        clearPrints();
        // The set-points are evaluated, and the line printed, in this switch-off mode too, so the
        // test needs no power-up.
        step(kRouter[0], "BOB_R_ROUTER_RESET", "POFF_AFTER_CMUC");
        EXPECT_TRUE(printed(c.line)) << prints();
    }
}

TEST_F(BobPower, SwitchAndConverterReadingsConvert)
{
    auto& psw = *pw_->routerPsw[0];
    // A 10-bit two's complement number in half degrees: 0x3F6 is 1014 - 1024 = -10, so -5 degrees.
    // The entry returns it as two words, a sign flag and the magnitude.
    psw.setWord(0x8D, 0x3F6);
    // 0x180 is 384 counts, read back below as 12000 mV, which makes 31.25 mV a count.
    psw.setWord(0x88, 0x0180);
    auto t = readings(kRouter[0], "BOB_R_ROUTER_PSW", "READ_TEMPERATURE", {0x1});
    EXPECT_EQ(t[0], 1u) << "negative";
    EXPECT_EQ(t[1], 5u);
    EXPECT_TRUE(printed("DISPLAY PSW#0 TEMPERATURE=-5(0x5)[degree Celsius]"));
    // The positive side: 0x32 is 50 half degrees, 25 degrees with the sign word 0.
    psw.setWord(0x8D, 0x032);
    t = readings(kRouter[0], "BOB_R_ROUTER_PSW", "READ_TEMPERATURE", {0x1});
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 25u);
    auto vin = readings(kRouter[0], "BOB_R_ROUTER_PSW", "READ_VIN", {0x7});
    EXPECT_EQ(vin[0], 12000u);
    EXPECT_EQ(vin[1], 0xFFFFFFFFu) << "PSW 2 has no readable register";
    EXPECT_TRUE(printed("psw read_voin nop"));

    struct Adc {
        const char* adc;
        unsigned input;
        int raw;
        std::vector<unsigned> para;
        unsigned word;
        unsigned mv;
    };
    // The low four bits of raw are not counted: 0x7FF0 is 2047 counts, at 8 mV on ADC 20 (16376)
    // and at 4 mV on the divided input 0 of ADC 21 (8188). Input 2 of ADC 21 has 2 mV a count, so
    // 0x0640, 100 counts, gives 200. A raw value with its top bit set reads as 0.
    const Adc cases[] = {
        {"cmu0.20", 3, 0x7FF0, {0x8, 0}, 3, 16376}, {"cmu0.21", 0, 0x7FF0, {0, 0x1}, 4, 8188},
        {"cmu0.20", 0, 0x8000, {0x1, 0}, 0, 0},     {"cmu0.21", 2, 0x0640, {0, 0x4}, 6, 200},
    };
    for (const Adc& c : cases) {
        SCOPED_TRACE(std::string(c.adc) + " " + std::to_string(c.input));
        vchassis({"power", "adc", c.adc, "raw", std::to_string(c.input), std::to_string(c.raw)});
        auto d = readings(kCmuc, "BOB_R_CMUC_ADC", "READ_VOUT", c.para);
        EXPECT_EQ(d[c.word], c.mv);
        vchassis({"power", "adc", c.adc, "raw", std::to_string(c.input), "-1"});
    }
    // Left by the 0x8000 case, whose first byte is 0x80; the prints are not cleared between the
    // cases.
    EXPECT_TRUE(printed("minus conversion(databuf8[0]=0x80)"));
    Result bad = run(kCmuc, "BOB_R_CMUC_ADC", "READ_VIN", {1, 0}, nullptr);
    EXPECT_EQ(bad.code, 0x1020001u);
}

TEST_F(BobPower, PsuSelectionBeyondTheListIsRefused)
{
    std::vector<unsigned> d(64, 0);
    Result r = run(kBobc, "BOB_R_BOBC_PSU", "READ_PMBUS", {40, 0x8B}, d.data());
    EXPECT_EQ(r.rc, -1);
    // The same code as for too many units: a selection out of range counts as a wrong parameter,
    // not as an unserved mode.
    EXPECT_EQ(r.code, 0x1020000u) << std::hex << r.code;
}


// The installed power tables of one CMU and its routers, run by the engine.
TEST_F(BobPower, TheInstalledTablesPowerACmuAndItsRoutersUpAndDown)
{
    fs::create_directories(root_.path("/sp/etc/tables"));
    // The tables come from the source tree, so the test runs the files as they are kept there and
    // not copies made for it.
    const fs::path from = fs::path(sp::test::sourceDir()) / "data" / "sp" / "etc" / "tables";
    std::string conf = "hapmodule.number=1\nhapmodule.file.0=sp/lib/libzq_hap_BOB.so\n"
                       "hapmodule.exec.exclusion.control=off\nhaptable.number=4\n";
    int n = 0;
    for (const char* t : {"BOB_CMU_PON", "BOB_RTR_PON", "BOB_CMU_POFF", "BOB_RTR_POFF"}) {
        fs::copy_file(from / (std::string(t) + ".csv"), root_.path("/sp/etc/tables/" + std::string(t) + ".csv"));
        // The entries are numbered from 0, and their number has to agree with haptable.number=4
        // above.
        conf += "haptable.file." + std::to_string(n++) + "=sp/etc/tables/" + t + ".csv\n";
    }
    root_.writeFile("/sp/etc/hce.conf", conf);
    // Loads only now, after the configuration and the table files it names are in place.
    hce_->load(true);
    step(kBobc, "BOB_R_BOBC_RESET", "STBYON");
    step(kBobc, "BOB_R_BOBC_RESET", "PON");
    // A router's tables run on the router and its node (the node's board
    // controller is reached through the node).
    auto table = [this](const char* unit, const char* name) {
        std::vector<Component*> units{TreePath(unit).getComponent()};
        const std::string router(unit);
        // The node takes the number after the router's last '#': ROUTER#1 gives NODE#1.
        const std::string node = "/SYSTEM#0/NODE#" + router.substr(router.rfind('#') + 1);
        units.push_back(TreePath(node).getComponent());
        // Declared outside the try block so that the handler can still read the HAP error from it.
        HCEInfo info;
        try {
            hce_->execTable(&info, units, name);
        } catch (const sp::hce::hce::HCEException& e) {
            ADD_FAILURE() << name << " on " << unit << ": " << e.what() << std::hex << " HAP error 0x"
                          << info.error.getHAPErrorCode();
        }
    };
    // Router 1 goes on by its own table, then the CMU table is run on router 0. Switching off
    // below takes the reverse order.
    table(kRouter[1], "BOB_RTR_PON");
    table(kRouter[0], "BOB_CMU_PON");
    for (const char* r : {"router0.psw", "router1.psw", "router0.pol0", "router1.pol16", "cmu0.pol21", "cmu0.pol29",
                          "cmu0.vcc18", "router1.vcc256"})
        EXPECT_GT(rail(r), 0) << r;
    clk::clearRequestedWaits();
    table(kRouter[0], "BOB_CMU_POFF");
    table(kRouter[1], "BOB_RTR_POFF");
    // Stricter than the 65 % limit of the step-by-step test: after both tables the rails must be
    // below 1 mV.
    for (const char* r : {"router0.psw", "router1.psw", "cmu0.pol21", "cmu0.pol25"})
        EXPECT_LT(rail(r), 1) << r;
    // One 8000 ms wait for each router, as in the sequence run step by step.
    EXPECT_EQ(countWaits(8000), 2u);
}

} // namespace
