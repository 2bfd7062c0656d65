// The router's error registers and the error-status read with its cause
// classification, through the engine and the product hardware access API
// on the simulated router of node 0, with the optical-module plug-in.

#include "RnrErrFixture.h"

#include "model/env/EnvModel.h"
#include "model/router/RouterModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"

#include <algorithm>
#include <cstring>

using namespace icctest;

namespace {

constexpr uint32_t kModuleUe = 0x4020000, kModuleCei = 0x4020001;

TEST_F(RnrErr, MaskWordsConvertBothWays)
{
    struct Case {
        int port;
        uint32_t word;     // written
        uint32_t reg;      // what the register gets
        uint32_t readBack; // the word read from it
    } cases[] = {
        {0, 0x80002200, 0x000, 0x00000000},   // only h9's word bits: group C not whole
        {1, 0x88882210, 0x210, 0x88882210},
        {2, 0xBBBBE2D6, 0x3FF, 0xBBBBE2D6},
        {9, 0x0000C000, 0x129, 0x0000C000},
    };
    unsigned data[11] = {};
    uint32_t sel = 0;
    for (const Case& c : cases) {
        data[c.port] = c.word;
        sel |= 1u << c.port;
    }
    data[10] = 0x12345678;
    ASSERT_EQ(entry("CPUICC_E_RNR_ERASM_WRITE", sel | 0x400, data).rc, 0);
    for (const Case& c : cases)
        EXPECT_EQ(port_->reg(static_cast<uint8_t>(0xBA + c.port)), c.reg) << c.port;
    EXPECT_EQ(port_->reg(0xA3), 0x12345678u);

    port_->setReg(0xBA + 5, 0x200);
    unsigned out[11];
    std::fill(out, out + 11, 0xEEEEEEEE);
    ASSERT_EQ(entry("CPUICC_E_RNR_ERASM_READ", sel | 0x20 | 0x400, out).rc, 0);
    for (const Case& c : cases)
        EXPECT_EQ(out[c.port], c.readBack) << c.port;
    EXPECT_EQ(out[5], 0x80002200u);
    EXPECT_EQ(out[3], 0u);   // not selected: cleared by the read
    EXPECT_EQ(out[10], 0x12345678u);
}

TEST_F(RnrErr, MaskAccessesBatchFromThreeSelections)
{
    setDebugWord(2, 1);
    struct Case {
        uint32_t sel;
        const char* text;
    } cases[] = {{0x003, "bcnt=2 blk=0"}, {0x401, "bcnt=2 blk=0"}, {0x007, "bcnt=3 blk=1"}, {0x7FF, "bcnt=11 blk=1"}};
    for (const Case& c : cases) {
        unsigned data[11] = {};
        for (const char* hap : {"CPUICC_E_RNR_ERASM_READ", "CPUICC_E_RNR_ERASM_WRITE"}) {
            const Result r = entry(hap, c.sel, data);
            EXPECT_EQ(r.rc, 0);
            EXPECT_NE(r.out.find(c.text), std::string::npos) << hap << " " << c.sel;
        }
    }
}

TEST_F(RnrErr, NothingSelectedTouchesNothing)
{
    for (const char* hap : {"CPUICC_E_RNR_ERASM_READ", "CPUICC_E_RNR_ERASM_WRITE", "CPUICC_E_RNR_ERASSET_WRITE",
                            "CPUICC_E_RNR_ERAS_RESET"}) {
        unsigned data[11];
        std::fill(data, data + 11, 0x5A5A5A5A);
        const Result r = entry(hap, 0xFFFFF800, data);
        EXPECT_EQ(r.rc, 0) << hap;
        EXPECT_TRUE(port_->transfers().empty()) << hap;
        EXPECT_EQ(data[0], 0x5A5A5A5Au) << hap;
    }
    unsigned data[11] = {};
    const Result r = entry("CPUICC_E_RNR_ERAS_READ", 0xFFFFF800, data, kStatusUnits);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(port_->transfers().empty());
}

TEST_F(RnrErr, ErrorsRaisedPendClearedInOrder)
{
    // A set write raises the port and router errors and their pending bits;
    // a group its mask does not enable raises no pending bit (the masks are
    // enables: port 4's enables only group B; the router's, as its start
    // left them from the generation data, not the error raised: it is
    // enabled here).
    unsigned data[11] = {};
    data[3] = 0x80002200;   // h9 only
    data[4] = 0x00000002;   // h1, masked below
    data[10] = 0x00000100;
    {
        unsigned m[11] = {};
        m[4] = 0x22220084;
        m[10] = 0x00000100;
        ASSERT_EQ(entry("CPUICC_E_RNR_ERASM_WRITE", 0x410, m).rc, 0);
    }
    ASSERT_EQ(entry("CPUICC_E_RNR_ERASSET_WRITE", 0x418, data).rc, 0);
    EXPECT_EQ(writes32(0xD1), std::vector<uint32_t>{0x200});
    EXPECT_EQ(writes32(0xD2), std::vector<uint32_t>{0x2});
    unsigned pend = 0;
    ASSERT_EQ(entry("CPUICC_E_RNR_ERPAS_READ", 0, &pend).rc, 0);
    EXPECT_EQ(pend, 0x408u);   // port 3 (second bit) and the router; port 4 masked

    // Status clear of port 3 and the router: status registers, the reset
    // words port by port, the router's, then ERPAS.
    unsigned clear[11] = {};
    clear[3] = 0x00000002;
    clear[10] = 0;
    ASSERT_EQ(entry("CPUICC_E_RNR_ERAS_RESET", 0x408, clear).rc, 0);
    EXPECT_EQ(writes32(0xB3), std::vector<uint32_t>{0x42});
    EXPECT_EQ(writes32(0xA2), std::vector<uint32_t>{0});
    EXPECT_EQ(writes32(0xFB), (std::vector<uint32_t>{0x00080001, 0x08000000}));
    EXPECT_EQ(writes32(0xA0), std::vector<uint32_t>{0x80002008});
    EXPECT_EQ(order(), (std::vector<uint8_t>{0xB3, 0xA2, 0xFB, 0xFB, 0xA0}));
    // h9 stays (only group A's pair was cleared); the pending bits went.
    EXPECT_EQ(eras(3), 0x200u);
    ASSERT_EQ(entry("CPUICC_E_RNR_ERPAS_READ", 0, &pend).rc, 0);
    EXPECT_EQ(pend, 0u);
}

TEST_F(RnrErr, UnitCountsAreChecked)
{
    struct Case {
        const char* hap;
        const char* units;
        uint32_t check;
    } cases[] = {
        {"CPUICC_E_RNR_ERASM_READ", "/SYSTEM#0", 1},
        {"CPUICC_E_RNR_ERPAS_READ", "/SYSTEM#0/NODE#0,/SYSTEM#0/NODE#1", 1},
        {"CPUICC_E_RNR_ERAS_READ", kNode, 9},
        {"CPUICC_E_RNR_ERAS_READ", "/SYSTEM#0/CMUC#0", 1},
    };
    for (const Case& c : cases) {
        unsigned data[11] = {};
        const Result r = entry(c.hap, 0x7FF, data, c.units);
        EXPECT_EQ(r.rc, -1) << c.hap << " " << c.units;
        EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
        EXPECT_EQ(r.detail[1], c.check) << c.hap << " " << c.units;
        EXPECT_TRUE(port_->transfers().empty());
    }
}

// A router handed alone (the unit path the error analysis gives its
// router registers): the CPU is the one that holds the router's RNR unit.
// Two routers and no CPU still name no CPU.
TEST_F(RnrErr, RouterHandedAloneReachesItsNodesRnr)
{
    unsigned data[11] = {};
    data[2] = 0x8000;   // d15: h0 and h5
    ASSERT_EQ(entry("CPUICC_E_RNR_ERASSET_WRITE", 0x4, data).rc, 0);
    for (const char* hap : {"CPUICC_E_RNR_ERPAS_READ", "CPUICC_E_RNR_ERASM_READ"}) {
        unsigned out[11] = {};
        const Result r = entry(hap, 0x4, out, "/SYSTEM#0/ROUTER#0");
        EXPECT_EQ(r.rc, 0) << hap;
        EXPECT_EQ(out[0], std::string(hap) == "CPUICC_E_RNR_ERPAS_READ" ? 0x4u : 0u) << hap;
        EXPECT_EQ(out[2], std::string(hap) == "CPUICC_E_RNR_ERPAS_READ" ? 0u : 0xBBBBE2D6u) << hap;
    }
    unsigned clear[11] = {};
    clear[2] = 0x8000;
    ASSERT_EQ(entry("CPUICC_E_RNR_ERAS_RESET", 0x4, clear, "/SYSTEM#0/ROUTER#0").rc, 0);
    EXPECT_EQ(eras(2), 0u);
    port_->clearLog();
    unsigned out[11] = {};
    const Result r = entry("CPUICC_E_RNR_ERPAS_READ", 0, out, "/SYSTEM#0/ROUTER#0,/SYSTEM#0/ROUTER#1");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
    EXPECT_EQ(r.detail[1], 1u);
    EXPECT_TRUE(port_->transfers().empty());
}

// ---- error-status read ----

TEST_F(RnrErr, StatusReadClassifiesEachCause)
{
    struct Case {
        int port;
        const char* cause;
        const char* group;
        uint32_t word;
    } cases[] = {
        {0, "router", "c", 0x00000010},   // electrical
        {7, "router", "c", 0x00000010},   // optical
        {0, "module", "c", 0x00002000},   // module capture on an electrical port: d13
        {7, "module", "c", 0x00000200},   // ... on an optical port: d9
        {2, "link", "b", 0x00000004},
        {5, "link", "b", 0x00000080},
        {3, "router", "a", 0x00000002},
        {1, "link", "a", 0x00000040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + " " + c.cause + " " + c.group);
        vchassis({"router", "0", "error", std::to_string(c.port), c.cause, c.group});
        unsigned data[11];
        std::fill(data, data + 11, 0xEEEEEEEE);
        const Result r = entry("CPUICC_E_RNR_ERAS_READ", 1u << c.port, data, kStatusUnits);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(data[c.port], c.word);
        // the monitor status copied to General-Purpose2 under its mask
        EXPECT_FALSE(writes(0xFF).empty());
        // cleared for the next case: the status clear releases the
        // group's captures as well
        unsigned clear[11] = {};
        clear[c.port] = 0xFFFFFFFF;
        ASSERT_EQ(entry("CPUICC_E_RNR_ERAS_RESET", 1u << c.port, clear).rc, 0);
    }
}

TEST_F(RnrErr, StatusReadNamesWhatFitsNoCause)
{
    // Group A raised without a capture on ports 0, 2, 3, 4 and 6: five
    // entries; the record keeps three whole ones and seven words of the
    // fourth, and the fifth overwrites nothing.
    for (int p : {0, 2, 3, 4, 6})
        vchassis({"router", "0", "error", std::to_string(p), "none", "a"});
    vchassis({"router", "0", "error", "8", "router", "b"});
    unsigned data[11] = {};
    data[10] = 0xEEEEEEEE;
    const Result r = entry("CPUICC_E_RNR_ERAS_READ", 0x55D, data, kStatusUnits);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    const std::vector<uint32_t> first(r.detail.begin(), r.detail.begin() + 8);
    EXPECT_EQ(first, (std::vector<uint32_t>{0, 0, 0, 0x2, 0, 0, 0, 0}));
    EXPECT_EQ(r.detail[8], 2u);
    EXPECT_EQ(r.detail[16], 3u);
    EXPECT_EQ(r.detail[24], 4u);
    EXPECT_EQ(r.detail[27], 0x2u);
    ASSERT_FALSE(r.errUnits.empty());
    EXPECT_EQ(r.errUnits[0], COMPO_RNR);
    // every selected port written all the same
    EXPECT_EQ(data[0], 0u);
    EXPECT_EQ(data[8], 0x4u);
    EXPECT_EQ(data[10], 0u);   // the router's register
}

TEST_F(RnrErr, StatusReadTakesTheModulesErrorWord)
{
    // Module 0 (port 7) reports an error the router does not show: group A
    // is active through the module word alone.
    vchassis({"aoc", "0", "0", "userbyte", "129", "0x40"});   // class 0x00400000
    unsigned data[11] = {};
    Result r = entry("CPUICC_E_RNR_ERAS_READ", 0x80, data, kStatusUnits);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode << r.out;
    EXPECT_EQ(data[7], 0x10000000u);

    // With debug word 29 bit 7 the caller's DATA word is the module word
    // and no module is asked.
    setDebugWord(29, 0x80);
    vchassis({"router", "0", "error", "4", "router", "b"});
    std::fill(data, data + 11, 0);
    data[4] = 0x08000000;   // class 0x28000000 wins over the router cause
    r = entry("CPUICC_E_RNR_ERAS_READ", 0x10, data, kStatusUnits);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(data[4], 0x00200000u);
}

TEST_F(RnrErr, StatusReadModuleFailures)
{
    struct Case {
        int naks;
        uint32_t code;
        bool laterPortsRead;
    } cases[] = {{3, kModuleCei, true}, {7, kModuleUe, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.naks);
        vchassis({"router", "0", "error", "9", "router", "c"});
        vchassis({"aoc", "0", "1", "nak", std::to_string(c.naks)});
        unsigned data[11];
        std::fill(data, data + 11, 0xEEEEEEEE);
        const Result r = entry("CPUICC_E_RNR_ERAS_READ", 0x220, data, kStatusUnits);   // ports 5 and 9
        vchassis({"aoc", "0", "1", "nak", "0"});
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, c.code);
        ASSERT_FALSE(r.errUnits.empty());
        EXPECT_EQ(r.errUnits[0], COMPO_AOC);
        EXPECT_EQ(data[9] == 0x10u, c.laterPortsRead);
        unsigned clear[11] = {};
        clear[9] = 0xFFFFFFFF;
        ASSERT_EQ(entry("CPUICC_E_RNR_ERAS_RESET", 0x200, clear).rc, 0);
    }
}

TEST_F(RnrErr, FrozenCapturesAreHeldUntilReleased)
{
    // Freeze group C of port 0; a link error after a router error does not
    // change what was captured, so the status read still names the router.
    std::vector<unsigned> para(12, 0);
    para[1] = 0x00000010;
    port_->clearLog();
    ASSERT_EQ(run("CPUICC_E_RNR_RC_FREEZE", "", para, nullptr, kNode).rc, 0);
    EXPECT_EQ(writes32(0xE2), std::vector<uint32_t>{0x3FF});
    EXPECT_EQ(writes32(0xA7), std::vector<uint32_t>{0});
    EXPECT_EQ(writes32(0xEB), std::vector<uint32_t>{0});
    vchassis({"router", "0", "error", "0", "router", "c"});
    unsigned clear[11] = {};
    clear[0] = 0x00000010;
    ASSERT_EQ(entry("CPUICC_E_RNR_ERAS_RESET", 0x1, clear).rc, 0);   // the capture stays frozen
    vchassis({"router", "0", "error", "0", "module", "c"});
    unsigned data[11] = {};
    ASSERT_EQ(entry("CPUICC_E_RNR_ERAS_READ", 0x1, data, kStatusUnits).rc, 0);
    EXPECT_EQ(data[0], 0x10u);

    // Released (with a router kind: the crossbar history as well).
    para[1] = 0x00000010;
    para[11] = 0x00000002;
    port_->clearLog();
    ASSERT_EQ(run("CPUICC_E_RNR_RC_RELEASE", "", para, nullptr, kNode).rc, 0);
    EXPECT_EQ(writes32(0xEC), std::vector<uint32_t>{0x3FF});
    EXPECT_EQ(writes32(0xA8), std::vector<uint32_t>{0x2});
    EXPECT_FALSE(writes(0x8C).empty());
    para[11] = 0x80000000;
    port_->clearLog();
    ASSERT_EQ(run("CPUICC_E_RNR_RC_RELEASE", "", para, nullptr, kNode).rc, 0);
    EXPECT_TRUE(writes(0x8C).empty());
    EXPECT_EQ(writes32(0xF5), std::vector<uint32_t>{0x3FF});
}

TEST_F(RnrErr, HistoryReadFreezesReadsFromTheStreamPointersAndReleases)
{
    struct Case {
        const char* what;
        uint32_t para;
        std::vector<uint32_t> history;   // the 0x8C writes (bit 30)
        bool read;
    };
    const Case cases[] = {
        {"port 0: freeze, read, release", 0x00000, {0x40000000, 0}, true},
        {"frozen already, kept frozen", 0x30000, {}, true},
        {"port 10: nothing read", 0x0000A, {0x40000000, 0}, false},
        {"port 3, kept frozen", 0x10003, {0x40000000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned p = c.para & 0xF;
        if (p < 10)
            port_->setCsr(0x09000288 | (p << 20), 5u << 16);   // pointer A 5, pointer B 0
        port_->setReg(0x8C, 0);
        std::vector<unsigned> data(5124, 0xEEEEEEEE);
        port_->clearLog();
        const Result r = run("CPUICC_E_RNR_HISTORY_READ", "", {c.para}, data.data(), kNode);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(writes32(0x8C), c.history);
        if (!c.read) {
            EXPECT_EQ(data[0], 0xEEEEEEEEu);
            continue;
        }
        EXPECT_EQ(data[0], 0x5010u);
        EXPECT_EQ(data[1], c.para);
        EXPECT_EQ(data[2], 1u);
        EXPECT_EQ(data[3], 5u);
        // Stream A from row 5, stream B from row 0 (row i carries i).
        EXPECT_EQ(data[4], 5u);
        EXPECT_EQ(data[4 + 1018], 1023u);
        EXPECT_EQ(data[4 + 1019], 0u);
        EXPECT_EQ(data[0x404], (0xA0u << 24) | (p << 8));
        EXPECT_EQ(data[0x804 + 1], 6u | (1u << 8));   // A's low byte, B's bits 8-31
        EXPECT_EQ(data[0xC04], 0xB1000000u);
        EXPECT_EQ(data[0x1004 + 7], 0x80007u);
    }
}

TEST_F(RnrErr, ConfigurationReadFillsItsRecordOnly)
{
    for (int k = 0; k < 13; ++k)
        port_->setReg(static_cast<uint8_t>(0x81 + k), 0x8100u + static_cast<unsigned>(k));
    port_->setReg(0x9E, 0x9E9E);
    port_->setCsr(0x0A000020, 0x1122334455667788ull);
    port_->setCsr(0x0A000360, 0x360);
    std::vector<unsigned> data(16385, 0xEEEEEEEE);
    const Result r = run("CPUICC_E_RNR_CONFIG_READ", "", {}, data.data(), kNode);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(data[0], 468u);
    EXPECT_EQ(data[1], 0u);
    EXPECT_EQ(data[2], 0u);
    EXPECT_EQ(data[3], 5u);
    EXPECT_EQ(data[4], 0x8100u);
    EXPECT_EQ(data[24], 0x9E9Eu);
    EXPECT_EQ(writes32(0x84).back(), 0x80000000u);
    EXPECT_EQ(reads(0xFC), 6u);
    EXPECT_EQ(data[37], 0x11223344u);
    EXPECT_EQ(data[38], 0x55667788u);
    EXPECT_EQ(data[37 + 2 * 39 + 1], 0x360u);
    // The words past the record are the caller's.
    EXPECT_TRUE(std::all_of(data.begin() + 117, data.end(), [](unsigned w) { return w == 0xEEEEEEEE; }));
}

} // namespace
