// The CPU's error-register entries through the engine on the simulated
// chassis: errors raised with vchassis are found level by level, masked,
// summarised with the interconnect's and cleared; the word layouts as
// tables.

#include "CpuProductFixture.h"
#include "hap/cpuicc/tests/RouterBringUp.h"

#include "hap/cpu/cpu_err.h"
#include "hap/cpu/cpu_rc_slots.h"

#include <tuple>

namespace {

const std::string kNode0 = "/SYSTEM#0/NODE#0";
const std::string kPair0 = "/SYSTEM#0/ROUTER#0,/SYSTEM#0/NODE#0";
const uint32_t kCmg[4] = {0x08800000, 0x08400000, 0x08200000, 0x08100000};

class CpuErr : public CpuProduct {
protected:
    std::vector<std::pair<std::string, std::string>> moreModules() override
    {
        return {{"libzq_hap_CPUICC.so", CPUICC_PLUGIN_PATH}, {"libzq_hap_AOC.so", AOC_PLUGIN_PATH}};
    }
    void SetUp() override
    {
        CpuProduct::SetUp();
        port_->clearLog();
    }
    Result runOn(const char* hap, const std::string& paths, std::vector<unsigned> para, unsigned* data)
    {
        return run(hap, "", std::move(para), data, unitsOf(paths));
    }
    // Router 0 cold at AC-on, brought up by the entries of its power-on
    // table and the link-up job on the shipped generation data (its start
    // and the job's link check open its error masks).
    void routerUp()
    {
        ASSERT_EQ(icctest::loadShippedRouterData(root_, 0), "");
        sp::sim::router::Router* router = sp::sim::router::router(vc_->model(), 0);
        ASSERT_NE(router, nullptr);
        unsigned d[64] = {};
        ASSERT_EQ(icctest::bringRouterUp(*router,
                                         [&](const char* hap, const std::vector<unsigned>& para) {
                                             const Result r = runOn(hap, icctest::routerUnits(0), para, d);
                                             return r.rc != 0 ? static_cast<int>(r.code) : 0;
                                         }),
                  "");
        port_->clearLog();
    }
    // The three level words of a read entry, DATA prefilled with `fill`.
    std::vector<uint32_t> levels(const char* hap, unsigned set, uint32_t fill = 0)
    {
        unsigned d[64] = {fill, fill, fill};
        Result r = runOn(hap, kNode0, {set}, d);
        EXPECT_EQ(r.rc, 0) << hap << std::hex << " " << r.code << " " << r.errCode;
        return {d[0], d[1], d[2]};
    }
    uint32_t word(const char* hap, const std::string& units = kNode0)
    {
        unsigned d[64] = {};
        Result r = runOn(hap, units, {}, d);
        EXPECT_EQ(r.rc, 0) << hap << std::hex << " " << r.code << " " << r.errCode << " " << r.detail[1] << " "
                           << r.hap;
        return d[0];
    }
    std::vector<sp::sim::cpu::JtagAccess> loads(uint8_t instruction)
    {
        std::vector<sp::sim::cpu::JtagAccess> out;
        for (const auto& j : port_->jtag())
            if (j.load && j.instruction == instruction)
                out.push_back(j);
        return out;
    }
    uint32_t coreAs(int core) { return port_->reg(CpuPort::coreTarget(core), 0x11); }
    bool anyWrite()
    {
        for (const auto& t : port_->transfers())
            if (!t.read && t.command != 0x81 && t.command != 0xB0 && !(t.command == 0xE0 && t.data.size() == 1))
                return true;
        return false;
    }
};

// ---- word layouts ----

TEST(CpuErrWords, LevelAndSummaryWords)
{
    using namespace cpu::err;
    struct {
        const char* what;
        uint32_t got, want;
    } const cases[] = {
        // Core AS: the nibbles exchanged, bit 20 not carried.
        {"core AS 31", coreAsLevel(0x80000000), 0x80000000},
        {"core AS 27..24", coreAsLevel(0x0F000000), 0x00F00000},
        {"core AS 23..21", coreAsLevel(0x00E00000), 0x0E000000},
        {"core AS 20", coreAsLevel(0x00100000), 0},
        {"core IMR 20", coreImrLevel(0x00100000), 0x01000000},
        {"core IMR there and back", coreImrLevel(coreImrLevel(0x8FF00000)), 0x8FF00000},
        {"chip level", chipLevel(1, 0x8A000000), 0xC0A00000},
        {"group level", groupLevel(0x8A00), 0x80A00000},
        {"group bits", groupBits(0x80A00000), 0x8A00},
        {"ASG root groups", asgWord(0x00100000 | 0x100 | 0x8000, 0, 0), 0x8C000000},
        {"ASG interface", asgWord(0, 1, 0), 0x02000000},
        {"ASG router 0x400", asgWord(0, 0, 0x400), 0x01000000},
        {"ASG router 0x800", asgWord(0, 0, 0x800), 0},
        {"ASGM root 0", asgmWord(0), 0x03000000},
        {"ASGM root 1", asgmWord(1), 0x0B000000},
        {"ASGM back to root", asgmRoot(0x04000000), 0x8000},
        {"ERPAS core", erpasWord(0x00080000, 0, 0), 1},
        {"ERPAS CMG own", erpasWord(0x00010000, 0, 0), 2},
        {"ERPAS root", erpasWord(0, 0, 1), 2},
        {"ERPAS group", erpasWord(0, 0x0200, 0), 4},
        {"reset core", coreReset(0x02C00000), 0x0F200000},
        {"reset core low", coreReset(0x00100000), 0x03000000},
        {"reset chip", chipReset(0x00400000), 0x0F000000},
        {"set core", coreSet(0x02F00000), 0x0F200000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// ---- finding and clearing ----

TEST_F(CpuErr, RaisedErrorsAreFoundLevelByLevelAndCleared)
{
    EXPECT_EQ(levels("CPU_E_ERAS_READ", 7), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(word("CPU_E_ERPAS_READ"), 0u);

    vchassis({"cpu", "0", "err", "core", "5", "0x82000000"});
    vchassis({"cpu", "0", "err", "core", "40", "0x00400000"});
    vchassis({"cpu", "0", "err", "cmg", "2", "0x04000000"});
    vchassis({"cpu", "0", "err", "chip", "0x00000A00"});
    vchassis({"cpu", "0", "err", "root", "1"});
    EXPECT_NE(vchassis({"cpu", "0", "err", "show"}).find("CORE#40 AS 0x00000000 IMR 0x00000000 ERST 0x00000000 DPST 0x00000000 SFST 0x80000000"), std::string::npos);

    // Leftovers in DATA[0] are not the CPU's errors.
    EXPECT_EQ(levels("CPU_E_ERAS_READ", 7, 0x0000FFFF), (std::vector<uint32_t>{0x84200000, 0x40400000, 0x00A00000}));
    EXPECT_EQ(levels("CPU_E_ERAS_READ", 2, 0x0000FFFF), (std::vector<uint32_t>{0x0000FFFF, 0x40400000, 0x0000FFFF}));
    EXPECT_EQ(word("CPU_E_ERPAS_READ"), 7u);

    // Level 0 and 2 cleared; level 1 stays pending.
    unsigned d[64] = {0x84200000, 0, 0x00A00000};
    ASSERT_EQ(runOn("CPU_E_ERAS_RESET", kNode0, {5}, d).rc, 0);
    EXPECT_EQ(coreAs(5), 0x80000000u);   // bit 31 is not one a reset word names
    EXPECT_EQ(port_->reg(CpuPort::coreTarget(40), 0xCD), 0u);   // its SFST state
    EXPECT_EQ(port_->reg(0, 0x19), 0u);
    EXPECT_EQ(levels("CPU_E_ERAS_READ", 7), (std::vector<uint32_t>{0x80000000, 0x40400000, 0}));
    unsigned d1[64] = {0, 0x00400000, 0};
    ASSERT_EQ(runOn("CPU_E_ERAS_RESET", kNode0, {2}, d1).rc, 0);
    EXPECT_EQ(port_->reg(kCmg[2], 0x19), 0u);
    EXPECT_EQ(levels("CPU_E_ERAS_READ", 6), (std::vector<uint32_t>{0, 0x40000000, 0}));   // the root bit is the root's
}

TEST_F(CpuErr, ErrorSetRaisesCaptureStatesThatTheResetClears)
{
    // Core 0 of CMG 0: AS bits from level bits 23..20 and 25, SFST and DPST.
    unsigned set[64] = {0x0E100000, 0x00300000, 0x00200000};
    ASSERT_EQ(runOn("CPU_E_ERASSET_WRITE", kNode0, {7}, set).rc, 0);
    EXPECT_EQ(port_->reg(CpuPort::coreTarget(0), 0xCD), 0x80000000u);   // SFST
    EXPECT_EQ(port_->reg(CpuPort::coreTarget(0), 0xC8), 0x08000000u);   // DPST
    const auto found = levels("CPU_E_ERAS_READ", 7);
    EXPECT_EQ(found, (std::vector<uint32_t>{0x0E100000, 0x00300000, 0x00200000}));
    EXPECT_EQ(word("CPU_E_ERPAS_READ"), 7u);

    unsigned clear[64] = {found[0], found[1], found[2]};
    port_->clearLog();
    ASSERT_EQ(runOn("CPU_E_ERAS_RESET", kNode0, {7}, clear).rc, 0);
    EXPECT_EQ(port_->reg(CpuPort::coreTarget(0), 0xCD), 0u);
    EXPECT_EQ(port_->reg(CpuPort::coreTarget(0), 0xC8), 0u);
    EXPECT_EQ(coreAs(0), 0u);
    EXPECT_EQ(levels("CPU_E_ERAS_READ", 7), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(word("CPU_E_ERPAS_READ"), 0u);
    // The reset loads of the capture states came after the core's AS write.
    std::vector<uint8_t> order;
    for (const auto& j : port_->jtag())
        if (j.load && (j.instruction == 0x10 || j.instruction == 0x1B || j.instruction == 0xC6 || j.instruction == 0xCB))
            if (std::count(j.targets.begin(), j.targets.end(), CpuPort::coreTarget(0)))
                order.push_back(j.instruction);
    EXPECT_EQ(order, (std::vector<uint8_t>{0x10, 0x1B, 0xC6, 0xCB}));
}

// ---- masks ----

TEST_F(CpuErr, MasksAreReadAndWrittenAsLevelWords)
{
    // Chip and CMG registers hold group bits of their own.
    port_->setReg(0, 0x1A, 0x00008A00 | 0x1000);
    port_->setReg(kCmg[1], 0x1A, 0x00000800);
    port_->setPortReg(0x9E, 0xF0000000);
    unsigned d[64] = {0x80100000, 0x40A00000, 0x00200000};
    ASSERT_EQ(runOn("CPU_E_ERASM_WRITE", kNode0, {7}, d).rc, 0);
    for (int core : {0, 12, 13, 51})
        EXPECT_EQ(port_->reg(CpuPort::coreTarget(core), 0x14), 0x81000000u) << core;
    EXPECT_EQ(port_->portReg(0x9E), 0xF0000001u);
    // Level 2 last: the chip keeps its level-1 bits and gets bit 9 alone.
    EXPECT_EQ(port_->reg(0, 0x1A), 0x0A000200u);
    EXPECT_EQ(port_->reg(kCmg[1], 0x1A), 0x0A000800u);   // its bit 11 kept
    EXPECT_EQ(port_->reg(kCmg[3], 0x1A), 0x0A000000u);
    EXPECT_EQ(levels("CPU_E_ERASM_READ", 7, 0xFFFF), (std::vector<uint32_t>{0x80100000, 0x40A00000, 0x00200000}));
    EXPECT_EQ(word("CPU_E_ERPASMASK_READ"), 0xF0000001u);

    struct {
        uint32_t in, root;
        bool writes;
        uint32_t asgm;
    } const summary[] = {
        {0x03000000, 0xF0000001, false, 0x0B000000},
        {0x04000000, 0x00008000, true, 0x07000000},
        {0x88000000, 0xF0F00101, true, 0x8B000000},
    };
    for (const auto& c : summary) {
        unsigned w[64] = {c.in};
        port_->clearLog();
        ASSERT_EQ(runOn("CPU_E_ASGM_WRITE", kNode0, {}, w).rc, 0);
        EXPECT_EQ(writes(0x9E).empty(), !c.writes) << std::hex << c.in;
        EXPECT_EQ(port_->portReg(0x9E), c.root) << std::hex << c.in;
        EXPECT_EQ(word("CPU_E_ASGM_READ"), c.asgm) << std::hex << c.in;
    }
}

// ---- the root summary with the interconnect's ----

TEST_F(CpuErr, RootSummaryTakesTheInterfaceAndRouterSummaries)
{
    ASSERT_NO_FATAL_FAILURE(routerUp());
    EXPECT_EQ(word("CPU_E_ASG_READ", kPair0), 0u);
    vchassis({"cpu", "0", "err", "root", "0x00108000"});
    EXPECT_EQ(word("CPU_E_ASG_READ", kPair0), 0x84000000u);
    // The interface's error is pending once its mask lets it through.
    vchassis({"icc", "0", "rnierr", "0x01000000"});
    EXPECT_EQ(word("CPU_E_ASG_READ", kPair0), 0x84000000u);
    unsigned open[64] = {0xBFFFFFFF};
    ASSERT_EQ(runOn("CPUICC_E_RNI_ERASM_WRITE", kNode0, {1}, open).rc, 0);
    vchassis({"icc", "0", "rnierr", "0x01000000"});
    EXPECT_EQ(word("CPU_E_ASG_READ", kPair0), 0x86000000u);
    vchassis({"router", "0", "error", "3", "none", "a"});
    EXPECT_EQ(word("CPU_E_ASG_READ", kPair0), 0x87000000u) << vchassis({"router", "0", "errors"});
}

// The CPU's error line: an error below the root reaches the root summary
// only through its own IMR, and the node controller's factor bit 8 only
// through the root IMR; the status reset takes both away again.
TEST_F(CpuErr, ErrorLineFollowsTheUnmaskedErrorsBelowTheRoot)
{
    ASSERT_NO_FATAL_FAILURE(routerUp());
    const auto factor = [&] { return vc_->model().readReg(0x40100, 4) & 0x100u; };
    struct {
        const char* what;
        std::vector<std::string> raise;
        unsigned level;      // level set of the entries
        uint32_t word;       // the level word of the error, its IMR opened by it
        uint32_t asg, asgm;  // the root summary and the mask that lets it through
    } const cases[] = {
        {"core 5", {"cpu", "0", "err", "core", "5", "0x01000000"}, 1, 0x00100000, 0x80000000, 0x80000000},
        {"chip", {"cpu", "0", "err", "chip", "0x02000000"}, 2, 0x00200000, 0x08000000, 0x08000000},
        {"chip group bit 11", {"cpu", "0", "err", "chip", "0x00000800"}, 4, 0x00800000, 0x04000000, 0x04000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vchassis(c.raise);
        // Cold: every IMR closed, nothing summarised, no factor.
        EXPECT_EQ(word("CPU_E_ASG_READ", kPair0), 0u);
        EXPECT_EQ(factor(), 0u);
        unsigned open[64] = {};
        open[__builtin_ctz(c.level)] = c.word;
        ASSERT_EQ(runOn("CPU_E_ERASM_WRITE", kNode0, {c.level}, open).rc, 0);
        EXPECT_EQ(word("CPU_E_ASG_READ", kPair0), c.asg);
        EXPECT_EQ(factor(), 0u) << "the root IMR still closed";
        unsigned root[64] = {c.asgm};
        ASSERT_EQ(runOn("CPU_E_ASGM_WRITE", kNode0, {}, root).rc, 0);
        EXPECT_EQ(factor(), 0x100u);
        // The reset clears the error: the line falls.
        unsigned clear[64] = {};
        clear[__builtin_ctz(c.level)] = c.word;
        ASSERT_EQ(runOn("CPU_E_ERAS_RESET", kNode0, {c.level}, clear).rc, 0);
        EXPECT_EQ(word("CPU_E_ASG_READ", kPair0), 0u);
        EXPECT_EQ(factor(), 0u);
        // Closed again for the next case.
        unsigned closed[64] = {};
        ASSERT_EQ(runOn("CPU_E_ERASM_WRITE", kNode0, {7}, closed).rc, 0);
        port_->setPortReg(0x9E, 0);
    }
}

// ---- refusals ----

TEST_F(CpuErr, RefusalsComeBeforeTheirAccesses)
{
    struct {
        const char* hap;
        std::string units;
        unsigned para;
        uint32_t code;
        std::vector<uint32_t> detail;
        bool accessed;   // the service port was used before the refusal
    } const cases[] = {
        {"CPU_E_ERASM_READ", kNode0, 0, 0x1020002, {0, 2, 0}, false},
        {"CPU_E_ERASM_WRITE", kNode0, 8, 0x1020002, {0, 2, 8}, false},
        {"CPU_E_ERASSET_WRITE", kNode0, 0, 0x1020002, {0, 2, 0}, false},
        {"CPU_E_ERAS_READ", kNode0, 8, 0x1020001, {0}, true},
        {"CPU_E_ERAS_RESET", kNode0, 0, 0x1020001, {0}, true},
        {"CPU_E_ASG_READ", kNode0, 0, 0x1020000, {0, 6}, false},
        {"CPU_E_ASGM_READ", "/SYSTEM#0/ROUTER#0", 0, 0x1020000, {0, 1}, false},
        {"CPU_E_ASGM_WRITE", "/SYSTEM#0/NODE#0/CPU#0", 0, 0x1020000, {0, 5}, false},
        {"CPU_E_ERPAS_READ", "/SYSTEM#0/NODE#0,/SYSTEM#0/NODE#1", 0, 0x1020000, {0, 1}, false},
        {"CPU_E_HISTORY_READ", "/SYSTEM#0/ROUTER#0", 0, 0x1020000, {0, 1}, false},
    };
    for (const auto& c : cases) {
        port_->clearLog();
        unsigned d[64] = {0x0F000000, 0x00F00000, 0x00A00000};
        Result r = runOn(c.hap, c.units, {c.para}, d);
        EXPECT_EQ(r.rc, -1) << c.hap;
        EXPECT_EQ(r.code, c.code) << c.hap << std::hex << " " << r.code;
        std::vector<uint32_t> want = c.detail;
        want.resize(31, 0);
        EXPECT_EQ(r.detail, want) << c.hap;
        EXPECT_FALSE(anyWrite()) << c.hap;
        EXPECT_EQ(!port_->transfers().empty(), c.accessed) << c.hap;
    }
    unsigned d[64] = {};
    EXPECT_EQ(runOn("CPU_E_HISTORY_READ", kNode0, {}, d).rc, 0);
}

// A CPU with 17 CORE units: position 17 takes part but has no unit.
class CpuErrFewCores : public CpuErr {
protected:
    void editTree() override { setCoresPerCpu(17); }
};

TEST_F(CpuErrFewCores, APositionWithoutItsCoreEndsTheWalk)
{
    vchassis({"cpu", "0", "err", "core", "16", "0x01000000"});
    vchassis({"cpu", "0", "err", "core", "17", "0x02000000"});
    unsigned d[64] = {};
    Result r = runOn("CPU_E_ERAS_READ", kNode0, {1}, d);
    EXPECT_EQ(r.code, 0x1020002u);
    EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 3), (std::vector<uint32_t>{0, 5, 1}));
    // Positions 0 to 16 were read: core 16's error is in the word.
    EXPECT_EQ(d[0], 0x00100000u);
    port_->clearLog();
    unsigned w[64] = {0x00100000};
    EXPECT_EQ(runOn("CPU_E_ERASM_WRITE", kNode0, {1}, w).code, 0x1020002u);
    EXPECT_EQ(port_->reg(CpuPort::coreTarget(16), 0x14), 0x01000000u);
    EXPECT_EQ(port_->reg(CpuPort::coreTarget(17), 0x14), 0u);

    // The capture read of the core groups stops at the same position, its
    // error naming the group; cores 0 to 16 are in their words.
    struct Case {
        uint32_t para1;
        uint32_t group, missing;
    };
    for (const Case& c : {Case{0x02000000, 4, 0x502}, Case{0x08000000, 5, 0x506}, Case{0x04000000, 6, 0x50A}}) {
        std::vector<unsigned> slot(2048, 0xEEEEEEEE);
        Result rc = runOn("CPU_E_RC_READ", kNode0, {1, c.para1}, slot.data());
        EXPECT_EQ(rc.code, 0x1020002u);
        EXPECT_EQ(std::vector<uint32_t>(rc.detail.begin(), rc.detail.begin() + 3),
                  (std::vector<uint32_t>{0, c.missing, c.group}));
        // DATA keeps the slot as the caller gave it: the group never reached it.
        EXPECT_EQ(slot[0], 0xEEEEEEEEu);
    }
}

} // namespace

namespace {

// ---- core captures and capture control ----

TEST_F(CpuErr, CoreCaptureRecordsByKind)
{
    const uint32_t core = CpuPort::coreTarget(9);
    for (uint8_t i : {0x3C, 0x3D, 0x30, 0x31, 0x38, 0x39, 0x1C, 0xC8, 0xCD})
        port_->setReg(core, i, 0x1000u + i);
    port_->setReg(core, 0x78, 0x7878);   // DGSR 0 and 1
    port_->setReg(core, 0x79, 0x7979);
    port_->setReg(core, 0x91, 0x9191);   // the indexed word, whatever the index
    struct {
        unsigned kind;
        std::vector<uint32_t> record;
        std::vector<uint8_t> indexes;   // loads of 0x90
    } const cases[] = {
        {1, {0x103C, 0x103D, 0, 0, 0x1030, 0x1031, 0, 0}, {}},
        {2, {0x1038, 0x1039, 0, 0, 0x7878, 0x7979, 0x9191, 0, 0x9191, 0x9191, 0, 0}, {1, 8, 9}},
        {4, {0x7878, 0x7979, 0, 0, 0, 0, 0, 0}, {}},
        {5, {0x101C, 0x10C8, 0, 0, 0, 0, 0, 0}, {}},
        {6, {0x10CD, 0, 0, 0, 0, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        std::vector<unsigned> d(16, 0xEEEEEEEE);
        port_->clearLog();
        ASSERT_EQ(call("C_RC_READ:", {c.kind}, {9}, d.data()).rc, 0) << c.kind;
        std::vector<uint32_t> want = c.record;
        want.resize(16, 0xEEEEEEEE);
        EXPECT_EQ(std::vector<uint32_t>(d.begin(), d.end()), want) << c.kind;
        std::vector<uint8_t> idx;
        for (uint32_t v : jtagLoads(0x90))
            idx.push_back(static_cast<uint8_t>(v));
        EXPECT_EQ(idx, c.indexes) << c.kind;
    }
    struct {
        std::string mode;
        std::vector<unsigned> para, cores;
        unsigned data;
        uint32_t code;
        std::vector<uint32_t> detail;
    } const bad[] = {
        {"C_RC_READ:", {5}, {1, 2}, 0, 0x1020000, {0, 2}},
        {"C_RC_READ:", {3}, {1}, 0, 0x1020002, {0, 2, 3}},
        {"C_RC_READ:", {0x100}, {1}, 0, 0x1020002, {0, 1, 0x100}},
        {"C_RC_CTL:READ", {}, {1}, 1, 0x1020003, {0, 0, 1}},
        {"C_RC_CTL:READ", {}, {1, 2}, 0, 0x1020000, {0, 6}},
        {"C_RC_CTL:WRITE", {1}, {1}, 0x40000000, 0x1020002, {0, 0, 1}},
        {"C_RC_CTL:SET", {}, {1}, 0, 0x1020001, {0}},
    };
    for (const auto& c : bad) {
        unsigned d[16] = {c.data};
        Result r = call(c.mode, c.para, c.cores, d);
        EXPECT_EQ(r.code, c.code) << c.mode << " " << c.para.size();
        std::vector<uint32_t> want = c.detail;
        want.resize(31, 0);
        EXPECT_EQ(r.detail, want) << c.mode;
    }
    // Control: both registers loaded on every listed core; the status bit read back.
    port_->clearLog();
    unsigned w[16] = {0x60000000};
    ASSERT_EQ(call("C_RC_CTL:WRITE", {0x80000000}, {1, 2}, w).rc, 0);
    const auto l19 = loads(0x19), l1a = loads(0x1A);
    ASSERT_EQ(l19.size(), 1u);
    ASSERT_EQ(l1a.size(), 1u);
    EXPECT_EQ(l19[0].targets, (std::vector<uint32_t>{CpuPort::coreTarget(1), CpuPort::coreTarget(2)}));
    EXPECT_EQ(l19[0].value, 0x80000000u);
    port_->setReg(CpuPort::coreTarget(1), 0x0F, 0x10);
    unsigned rd[16] = {};
    ASSERT_EQ(call("C_RC_CTL:READ", {}, {1}, rd).rc, 0);
    EXPECT_EQ(rd[0], 0x20000000u);
}

TEST_F(CpuErr, ChipCaptureControlLoadsTheChipAndAllCmgs)
{
    port_->clearLog();
    unsigned d[16] = {0x60000000};
    ASSERT_EQ(call("P_RC_CTL:WRITE", {0x80000000}, {}, d).rc, 0);
    std::vector<std::pair<uint8_t, uint32_t>> seen;
    for (const auto& j : port_->jtag())
        if (j.load)
            seen.emplace_back(j.instruction, j.targets.size() == 1 ? j.targets[0] : 0xFFFFFFFF);
    EXPECT_EQ(seen, (std::vector<std::pair<uint8_t, uint32_t>>{{0x20, 0}, {0x20, 0xFFFFFFFF}, {0x22, 0}, {0x22, 0xFFFFFFFF}}));
    unsigned off[16] = {0x20000000};
    port_->clearLog();
    ASSERT_EQ(call("P_RC_CTL:WRITE", {0}, {}, off).rc, 0);
    EXPECT_EQ(jtagLoads(0x23), (std::vector<uint32_t>{0, 0}));
    EXPECT_TRUE(jtagLoads(0x21).empty());

    for (const auto& c : std::vector<std::pair<uint32_t, uint32_t>>{{0x00C00000, 0x60000000}, {0x00400000, 0x20000000}}) {
        port_->setReg(0, 0x0F, c.first);
        unsigned r[16] = {};
        ASSERT_EQ(call("P_RC_CTL:READ", {}, {}, r).rc, 0);
        EXPECT_EQ(r[0], c.second);
    }
    port_->clearLog();
    unsigned bad[16] = {0x80000000};
    Result r = call("P_RC_CTL:READ", {}, {}, bad);
    EXPECT_EQ(r.code, 0x1020003u);
    EXPECT_EQ(r.detail[2], 0x80000000u);
    EXPECT_TRUE(port_->jtag().empty());
}

TEST(CpuErrWords, CaptureSlotsFollowTheSelection)
{
    using cpu::rc::SlotGroup;
    struct Case {
        std::array<unsigned, 4> para;
        std::vector<std::pair<unsigned, unsigned>> groupSlot;
        unsigned failStep;
    };
    const std::vector<Case> cases = {
        {{1, 0x02000000}, {{4, 0}}, 0},
        {{1, 0x80C00000 | 0x02000000}, {{37, 0}, {4, 3}}, 0},
        {{1, 0x8EF00000}, {{37, 0}, {36, 3}, {5, 4}, {6, 5}, {4, 6}}, 0},
        {{7, 0x8EF00000, 0xC0F00000}, {{37, 0}, {36, 3}, {5, 4}, {6, 5}, {4, 6}, {34, 7}, {33, 8}, {7, 9}}, 0},
        {{6, 0, 0x00000001, 0x00000001}, {}, 0},
        {{2, 0, 0x00000001, 0x00000001}, {}, 3},
        // The further scopes take PARA[3] even when only PARA[0] bit 1 is set.
        {{2, 0, 0, 0x80800000}, {{34, 0}}, 3},
        {{4, 0, 0, 0x00100000}, {}, 2},
        {{4, 0, 0, 0x00200000}, {{33, 0}}, 0},
        {{1, 0x00080000, 0x80000000}, {}, 4},
        {{5, 0x00080000, 0, 0x80000000}, {}, 4},
        {{8, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {}, 1},
    };
    for (const Case& c : cases) {
        const cpu::rc::ReadPlan p = cpu::rc::readPlan(c.para.data());
        std::vector<std::pair<unsigned, unsigned>> got;
        for (unsigned i = 0; i < p.count; ++i)
            got.emplace_back(p.groups[i].group, p.groups[i].slot);
        EXPECT_EQ(got, c.groupSlot) << std::hex << c.para[0] << " " << c.para[1] << " " << c.para[2] << " " << c.para[3];
        EXPECT_EQ(p.failStep, c.failStep) << std::hex << c.para[0];
    }
    // All ten slots at most; every MAC capture bit selects some group.
    static_assert(cpu::rc::readPlan(std::array<unsigned, 4>{7, ~0u, ~0u, ~0u}.data()).groups[7].slot == 9, "slots");
    uint32_t all = 0;
    for (const auto& g : cpu::rc::kMacGroups)
        all |= g.mask;
    EXPECT_EQ(all & cpu::rc::kMacCaptureMask, cpu::rc::kMacCaptureMask);
}

// ---- capture freeze and release ----

// One capture-control load as the port saw it: instruction, data word and
// what it reached ('c' the chip, 'g' the CMGs, 'k' the cores).
using CaptureLoad = std::tuple<uint8_t, uint32_t, char>;

TEST_F(CpuErr, FreezeAndReleaseLoadTheNamedCaptures)
{
    struct Case {
        const char* hap;
        std::vector<unsigned> para;
        std::vector<CaptureLoad> want;
    };
    const uint32_t on = 0x80000000;
    const std::vector<Case> cases = {
        // One chip-level bit in both sets in FREEZE, only the first in RELEASE.
        {"CPU_E_RC_FREEZE", {1, 0x02000000}, {{0x19, on, 'k'}, {0x1A, on, 'k'}}},
        {"CPU_E_RC_RELEASE", {1, 0x02000000}, {{0x19, 0, 'k'}}},
        {"CPU_E_RC_FREEZE", {1, 0x00300000}, {{0x1A, on, 'k'}}},
        {"CPU_E_RC_RELEASE", {1, 0x00300000}, {{0x1A, 0, 'k'}}},
        {"CPU_E_RC_RELEASE", {1, 0x0C000000}, {{0x19, 0, 'k'}}},
        // The further scopes: the load under the select in force, then the CMGs.
        {"CPU_E_RC_FREEZE", {2, 0, 0x40000000}, {{0x20, 0, 'c'}, {0x20, 0, 'g'}}},
        {"CPU_E_RC_FREEZE", {2, 0, 0x00100000}, {{0x22, 0, 'c'}, {0x22, 0, 'g'}}},
        {"CPU_E_RC_RELEASE", {4, 0, 0, 0x80000000}, {{0x21, 0, 'c'}, {0x21, 0, 'g'}}},
        {"CPU_E_RC_RELEASE", {4, 0, 0, 0x00200000}, {{0x23, 0, 'c'}, {0x23, 0, 'g'}}},
        // A scope's word alone does nothing without its PARA[0] bit; bits
        // outside the scope's sets load nothing.
        {"CPU_E_RC_FREEZE", {4, 0, 0xC0C00000, 0x00100000}, {}},
        // Chip and scopes together: the scope's first load reaches the
        // cores the chip step selected last.
        {"CPU_E_RC_FREEZE",
         {7, 0x80000000, 0x00800000, 0x00200000},
         {{0x19, on, 'k'}, {0x20, 0, 'k'}, {0x20, 0, 'g'}, {0x22, 0, 'g'}, {0x22, 0, 'g'}}},
    };
    for (const Case& c : cases) {
        port_->clearLog();
        unsigned d[64] = {};
        Result r = runOn(c.hap, kNode0, c.para, d);
        ASSERT_EQ(r.rc, 0) << c.hap << std::hex << " " << r.code;
        std::vector<CaptureLoad> seen;
        for (const auto& j : port_->jtag()) {
            if (!j.load)
                continue;
            const char kind = j.targets == std::vector<uint32_t>{0} ? 'c' : j.targets.size() == 4 ? 'g' : 'k';
            seen.emplace_back(j.instruction, j.value, kind);
        }
        EXPECT_EQ(seen, c.want) << c.hap << " " << std::hex << c.para[0] << " " << c.para[1];
        for (unsigned w : d)
            EXPECT_EQ(w, 0u) << c.hap << " writes DATA";
    }
}

TEST_F(CpuErr, FreezeAndReleaseRefuseAnEmptySelection)
{
    for (const char* hap : {"CPU_E_RC_FREEZE", "CPU_E_RC_RELEASE"}) {
        port_->clearLog();
        unsigned d[64] = {};
        Result r = runOn(hap, kNode0, {0x10, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, d);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x1020002u) << hap;
        EXPECT_EQ(r.detail[0], 0u);
        EXPECT_EQ(r.detail[1], 0u);
        EXPECT_EQ(r.detail[2], 0x10u);
        EXPECT_TRUE(port_->jtag().empty()) << hap;

        Result two = runOn(hap, "/SYSTEM#0/NODE#0,/SYSTEM#0/NODE#1", {1, 0x80000000}, d);
        EXPECT_EQ(two.code, 0x1020000u) << hap;
        EXPECT_EQ(two.detail[1], 1u) << hap;
    }
}

// ---- capture read ----

// The core groups: each selected core's capture record and AS word at its
// words, the spare words of every CMG row cleared, the rest of the copied
// words zero and the slot's words beyond them as DATA held them.
TEST_F(CpuErr, CaptureReadPutsTheCoreGroupsInTheirSlots)
{
    const int cores[] = {0, 14, 51};
    for (int k : cores) {
        const uint32_t t = CpuPort::coreTarget(k);
        port_->setReg(t, 0x1C, 0x1C00u + k);
        port_->setReg(t, 0xC8, 0xC800u + k);
        port_->setReg(t, 0xCD, 0xCD00u + k);
        port_->setReg(t, 0x11, 0xA500u + k);
    }
    struct Case {
        uint32_t para1;
        unsigned header1;
        uint32_t rec0, rec1;   // record words 0 and 1 of core k, less k
    };
    const Case cases[] = {{0x08000000, 18, 0x1C00, 0xC800}, {0x04000000, 20, 0xCD00, 0}};
    for (const Case& c : cases) {
        std::vector<unsigned> d(4 * 2048, 0xEEEEEEEE);
        Result r = run("CPU_E_RC_READ", "", {1, c.para1}, d.data());
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1];
        EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 4), (std::vector<unsigned>{4096, c.header1, 256, 2}));
        for (int k : cores) {
            const unsigned g = k / 13, j = k % 13;
            std::vector<unsigned> want{c.rec0 + k, c.rec1 ? c.rec1 + k : 0, 0, 0, 0, 0, 0, 0};
            EXPECT_EQ(std::vector<unsigned>(d.begin() + 128 + 8 * k, d.begin() + 136 + 8 * k), want) << k;
            // The AS word shows the core's held capture states (bits 23, 22).
            EXPECT_EQ(d[4 + 16 * g + j], 0x00C0A500u + k) << k;
        }
        for (unsigned w : {17u, 18u, 19u, 65u, 67u, 68u, 115u, 116u, 127u, 599u})
            EXPECT_EQ(d[w], 0u) << w;
        EXPECT_EQ(d[600], 0xEEEEEEEEu);
        EXPECT_EQ(d[2048], 0xEEEEEEEEu);
    }
    // The test-data switch: counters in place of the hardware's words.
    setDebugWord(18, 0x20000);
    std::vector<unsigned> d(2048, 0xEEEEEEEE);
    ASSERT_EQ(run("CPU_E_RC_READ", "", {1, 0x08000000}, d.data()).rc, 0);
    setDebugWord(18, 0);
    EXPECT_EQ(std::vector<unsigned>(d.begin() + 128 + 8 * 14, d.begin() + 136 + 8 * 14),
              (std::vector<unsigned>{15, 15, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(d[4 + 16 + 1], 15u);
}

// Group 4's bank block and the chip group, each behind the groups before
// it in the slot order.
TEST_F(CpuErr, CaptureReadChipWordsFollowTheSlotOrder)
{
    for (unsigned i = 0; i < 8; ++i) {
        port_->setReg(0x0B000000u | (0x00800000u >> i), 0x78, 0x7800u + i);
        port_->setReg(0x0B000000u | (0x00800000u >> i), 0x79, 0x7900u + i);
    }
    port_->setReg(0, 0x19, 0x19191919);
    for (unsigned i = 0; i < 5; ++i)
        port_->setPortReg(static_cast<uint8_t>(0xB8 + i), 0xB800u + i, 0);
    port_->setPortReg(0xBF, 0xBF01, 0x01000000);
    port_->setPortReg(0xBF, 0xBF02, 0x02000000);

    std::vector<unsigned> d(3 * 2048, 0xEEEEEEEE);
    // Group 5 in slot 0, group 4 in slot 1, group 7 in slot 2.
    ASSERT_EQ(run("CPU_E_RC_READ", "", {3, 0x0A000000, 0x40000000}, d.data()).rc, 0);
    EXPECT_EQ(d[1], 18u);
    const unsigned* g4 = d.data() + 2048;
    EXPECT_EQ(g4[1], 22u);
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned w = 68 + 12 * (i / 2) + 4 * (i % 2);
        EXPECT_EQ(g4[w], 0x7800u + i) << i;
        EXPECT_EQ(g4[w + 1], 0x7900u + i) << i;
        EXPECT_EQ(g4[w + 2], 0u) << i;
    }
    for (unsigned w : {86u, 87u, 88u, 91u, 115u})
        EXPECT_EQ(g4[w], 0u) << w;
    const unsigned* g7 = d.data() + 4096;
    const std::vector<unsigned> want{256, 16, 240, 2, 0x19191919, 0, 0, 0, 0, 0, 0, 0,
                                     0xB800, 0xB801, 0xB802, 0xB803, 0xB804, 0, 0, 0, 0xBF01, 0xBF02, 0, 0};
    EXPECT_EQ(std::vector<unsigned>(g7, g7 + 24), want);
    EXPECT_EQ(g7[24], 0u);
    EXPECT_EQ(g7[100], 0xEEEEEEEEu);
}

TEST_F(CpuErr, CaptureReadRefusesItsSelections)
{
    struct Case {
        std::vector<unsigned> para;
        std::vector<uint32_t> detail;
    };
    std::vector<unsigned> full(64, 0);
    const std::vector<Case> cases = {
        {{0x10, 1, 2, 3}, {0, 1, 0x10, 1, 2, 3}},
        {{1, 0x00080000, 0x80000000}, {0, 4, 1, 0, 0, 0}},
        {{2, 0, 0x00000001, 0x00000001}, {0, 3, 2, 0, 1, 1}},
        {{4, 0, 0, 0x00100000}, {0, 2, 4, 0, 0, 0x00100000}},
    };
    for (const Case& c : cases) {
        port_->clearLog();
        std::vector<unsigned> d(2048, 0);
        Result r = run("CPU_E_RC_READ", "", c.para, d.data());
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, 0x1020002u);
        std::vector<uint32_t> got(r.detail.begin(), r.detail.begin() + c.detail.size());
        EXPECT_EQ(got, c.detail) << std::hex << c.para[0];
        EXPECT_TRUE(port_->jtag().empty()) << std::hex << c.para[0];
    }
}

// ---- histories ----

TEST_F(CpuErr, CoreHistoryOfOneCmgSlotByPosition)
{
    unsigned q[64] = {};
    ASSERT_EQ(runOn("CPU_D_CHIS_READ", kNode0, {0, 0, 0x40000000}, q).rc, 0);
    EXPECT_EQ(std::vector<unsigned>(q, q + 5), (std::vector<unsigned>{16, 0, 0, 0, 0}));
    for (const auto& c : std::vector<std::pair<std::vector<unsigned>, std::vector<uint32_t>>>{
             {{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0xC0000000}, {0, 1, 0xC0000000}}, {{2, 0, 0x10000000}, {0, 1, 2}}}) {
        unsigned d[64] = {7};
        Result r = runOn("CPU_D_CHIS_READ", kNode0, c.first, d);
        EXPECT_EQ(r.code, 0x1020002u);
        EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 3), c.second);
        EXPECT_EQ(d[0], 7u);
    }

    // CMG 1 with positions 0 (core 13, split buffers) and 12 (core 25).
    for (int c = 13; c < 26; ++c)
        port_->setCoreAvailable(c, c == 13 || c == 25);
    port_->setReg(CpuPort::coreTarget(13), 0x7E, 0x40400000);
    std::vector<unsigned> d(13 * 9216, 0xEEEEEEEE);
    ASSERT_EQ(runOn("CPU_D_CHIS_READ", kNode0, {1, 0, 0x40000000}, d.data()).rc, 0);
    auto at = [&](unsigned slot, unsigned block, unsigned i) { return d[9216 * slot + 1024 * block + i]; };
    struct {
        unsigned slot, block, index;
        uint32_t word;
    } const words[] = {
        {0, 0, 0, 0x200D0000},   {0, 0, 511, 0x200D01FF},   {0, 0, 512, 0x200D8000}, {0, 2, 1023, 0x220D81FF},
        {0, 3, 5, 0x230D0005},   {0, 6, 5, 0x230D4005},     {0, 8, 1023, 0x250D43FF}, {12, 0, 1023, 0x201903FF},
        {12, 5, 0, 0x25190000},  {12, 7, 1, 0x24194001},
    };
    for (const auto& w : words)
        EXPECT_EQ(at(w.slot, w.block, w.index), w.word) << w.slot << " " << w.block << " " << w.index;
    for (unsigned slot = 1; slot < 12; ++slot)
        EXPECT_EQ(at(slot, 0, 0), 0xEEEEEEEEu) << slot;
    // DBGR register 1 left with bit 30 set, register 0 with bit 22 clear.
    EXPECT_EQ(port_->reg(CpuPort::coreTarget(13), 0x7E), 0x40000000u);
    EXPECT_TRUE(port_->reg(CpuPort::coreTarget(25), 0x7F) & 0x40000000u);
}

TEST_F(CpuErr, SelectorRunsTheChosenChipRoutine)
{
    port_->clearLog();
    unsigned d[64] = {};
    ASSERT_EQ(runOn("CPU_D_LHAP_SX", kNode0, {7}, d).rc, 0);
    EXPECT_EQ(jtagLoads(0xB4).size(), 8u);   // the node configuration of every bank

    // A mode none of the three: the routine gets the empty mode.
    unsigned h[64] = {};
    Result r = run("CPU_D_LHAP_SX", "ERASE", {5, 0x80000000}, h, TreePath(kNode0).getComponent());
    EXPECT_EQ(r.code, 0x1020001u);

    port_->clearLog();
    r = runOn("CPU_D_LHAP_SX", kNode0, {8}, d);
    EXPECT_EQ(r.code, 0x1020002u);
    EXPECT_EQ(std::vector<uint32_t>(r.detail.begin(), r.detail.begin() + 2), (std::vector<uint32_t>{0, 0}));
    EXPECT_TRUE(port_->transfers().empty());
}

} // namespace
