// hapinvoke runs the interconnect plug-in's router error entries (with the
// optical-module plug-in) against vchassisd on a temporary root with the
// default chassis data: the error-status read with failing optical modules,
// the history and configuration reads, the regular extraction at each
// level, the capture read's block order, the wait check's codes and the
// link train. One chassis for the whole program: each part leaves the
// router as it found it.

#include "../common/ChassisE2E.h"
#include "../common/Wait.h"
#include "hap/cpuicc/tests/RouterBringUp.h"

#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using sp::test::e2e::has;
using sp::test::e2e::ToolRun;

namespace {

constexpr const char* kStatusUnits = "/NODE#0,/CMUC#0";
constexpr const char* kRouterUnits = "/ROUTER#0,/CMUC#0";

std::string hexList(const std::vector<unsigned>& words)
{
    std::string s;
    char b[16];
    for (unsigned w : words) {
        snprintf(b, sizeof b, "%s%x", s.empty() ? "" : ",", w);
        s += b;
    }
    return s;
}

// The DATA words of hapinvoke's "[out]" dump.
std::vector<unsigned> outData(const std::string& text)
{
    std::vector<unsigned> d;
    const size_t out = text.find("[out]");
    if (out == std::string::npos)
        return d;
    std::istringstream in(text.substr(out));
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("DATA[");
        if (at == std::string::npos)
            continue;
        std::istringstream words(line.substr(line.find(':', at) + 1));
        unsigned w = 0;
        while (words >> std::hex >> w)
            d.push_back(w);
    }
    return d;
}

// The identifiers of the capture read's blocks, up to the first empty one.
std::vector<unsigned> blockIds(const std::vector<unsigned>& d)
{
    std::vector<unsigned> ids;
    for (size_t b = 0; b < 31 && d[2048 * b] != 0; ++b)
        ids.push_back(d[2048 * b + 1]);
    return ids;
}

bool any(const std::vector<unsigned>& d, size_t from, size_t to)
{
    return std::any_of(d.begin() + static_cast<long>(from), d.begin() + static_cast<long>(to),
                       [](unsigned w) { return w != 0; });
}

class RnrE2E : public sp::test::e2e::ChassisE2E {
protected:
    RnrE2E() : ChassisE2E({RNR_HAPINVOKE, RNR_VCHASSISD, RNR_PLUGIN, "libzq_hap_CPUICC.so", "1000"}) {}

    void SetUp() override
    {
        ChassisE2E::SetUp();
        if (HasFatalFailure())
            return;
        std::filesystem::create_symlink(RNR_AOC_PLUGIN, root_.path("/sp/lib/libzq_hap_AOC.so"));
        // The optical modules of CMU 0 installed and out of reset.
        for (const char* u : {"/SYSTEM#0/CMU#0/AOC#0", "/SYSTEM#0/CMU#0/AOC#1", "/SYSTEM#0/CMU#0/AOC#2"}) {
            uint32_t rec[8] = {0x80000000u};
            sp::sysobj::TreePath(u).getComponent()->setProperty(PROP_CURRENT_COMMON_INFO, rec, sizeof rec);
        }
        for (const char* release : {"0,1", "1,1", "2,1"}) {
            ToolRun r = hapinvoke({"/CMUC#0", "AOC_R_CMUC_RESETL_SBC_WRITE", "-m", "WRITE", "-P", release});
            ASSERT_EQ(r.code, 0) << r.out;
        }
        std::vector<sp::sysobj::Component*> rnrs;
        sp::sysobj::TreePath("/SYSTEM#0/ROUTER#0").getComponent()->getComponent(COMPO_RNR, rnrs);
        ASSERT_EQ(rnrs.size(), 1u);
        rnr_ = rnrs[0];
        routerUp();
    }

    // The chassis starts cold: router 0 powered on, started and its ten
    // ports brought up by the entries its tables and the link-up job run,
    // through hapinvoke. The record carries the link control's start bit
    // and running frame-error counters, as the shipped generation data.
    void routerUp()
    {
        std::vector<unsigned char> rec(9216, 0);
        const uint64_t linkControl = 0x101, counters = 0x20000000Full;
        std::memcpy(&rec[896 + 8 * 2], &linkControl, 8);
        std::memcpy(&rec[896 + 8 * 15], &counters, 8);
        rnr_->setProperty(PROP_CURRENT_HARD_INFO, rec.data(), static_cast<unsigned>(rec.size()));
        for (const icctest::BringUpEntry& e : icctest::routerBringUpEntries()) {
            std::vector<std::string> args{kRouterUnits, e.hap};
            if (!e.para.empty())
                args.insert(args.end(), {"-P", hexList(e.para)});
            ToolRun r = hapinvoke(args);
            ASSERT_EQ(r.code, 0) << e.hap << "\n" << r.out;
        }
        // The ports train a few scaled milliseconds later (bounded wait).
        std::string shown;
        ASSERT_TRUE(sp::test::e2e::waitFor("router 0's ten ports up", [&] {
            shown = vchassis({"rnrpower", "0", "show"}).out;
            size_t up = 0;
            for (size_t at = 0; (at = shown.find(" up\n", at)) != std::string::npos; ++at)
                ++up;
            return up == 10;
        }, sp::test::e2e::hangBound(), std::chrono::milliseconds(1))) << shown;
    }

    // The router's control word (td_opsr[86]) in the RNR unit's record.
    void control(uint64_t word)
    {
        std::vector<unsigned char> rec(9216, 0);
        std::memcpy(&rec[896 + 8 * 86], &word, 8);
        rnr_->setProperty(PROP_CURRENT_HARD_INFO, rec.data(), static_cast<unsigned>(rec.size()));
    }

    // A HAP with DATA in a file (written back when it succeeds).
    ToolRun hap(const char* units, const char* name, const std::vector<unsigned>& para, std::vector<unsigned>& data)
    {
        const std::string file = root_.path("/tmp/rnr-data.bin");
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(4 * data.size()));
        }
        char size[16];
        snprintf(size, sizeof size, "%zx", 4 * data.size());
        ToolRun r = hapinvoke({units, name, "-P", hexList(para), "-d", file, size});
        std::ifstream in(file, std::ios::binary);
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(4 * data.size()));
        return r;
    }

    sp::sysobj::Component* rnr_ = nullptr;
};

TEST_F(RnrE2E, RouterErrorEntriesThroughHapinvoke)
{
    // ---- error-status read: the module of port 9 (module 1) failing ----
    {
        struct Case {
            const char* naks;
            const char* code;
            bool laterPortsRead;   // CEI completes the run, UE ends it at once
        } cases[] = {{"3", "0x04020001", true}, {"7", "0x04020000", false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            ASSERT_EQ(vchassis({"router", "0", "error", "9", "router", "c"}).code, 0);
            ASSERT_EQ(vchassis({"aoc", "0", "1", "nak", c.naks}).code, 0);
            ToolRun r = hapinvoke({kStatusUnits, "CPUICC_E_RNR_ERAS_READ", "-P", "220", "-D",
                                   hexList(std::vector<unsigned>(11, 0xEEEEEEEE))});
            ASSERT_EQ(vchassis({"aoc", "0", "1", "nak", "0"}).code, 0);
            EXPECT_NE(r.code, 0) << r.out;
            EXPECT_TRUE(has(r.out, "Error code : " + std::string(c.code))) << r.out;
            EXPECT_TRUE(has(r.out, "Error Unit    : /CMU#0/AOC#1")) << r.out;
            const std::vector<unsigned> d = outData(r.out);
            ASSERT_EQ(d.size(), 11u) << r.out;
            EXPECT_EQ(d[9] == 0x10u, c.laterPortsRead) << r.out;
            r = hapinvoke({"/NODE#0", "CPUICC_E_RNR_ERAS_RESET", "-P", "200", "-D", "0,0,0,0,0,0,0,0,0,ffffffff,0"});
            ASSERT_EQ(r.code, 0) << r.out;
        }
    }

    // ---- wait check: the code names the port's logical number and kind ----
    {
        // Router 0's ports: own ids 1-10, far ids the same.
        unsigned char router[512] = {};
        for (int p = 0; p < 10; ++p)
            router[16 + 16 * p + 8] = static_cast<unsigned char>(((p + 1) << 4) | (p + 1));
        sp::sysobj::TreePath("/SYSTEM#0/ROUTER#0").getComponent()->setProperty(PROP_CURRENT_HARD_INFO, router,
                                                                                sizeof router);
        ASSERT_EQ(vchassis({"router", "0", "event", "2", "beacon-ok"}).code, 0);
        ASSERT_EQ(vchassis({"router", "0", "event", "7", "beacon-ok"}).code, 0);
        struct Case {
            unsigned ports;
            const char* code;
            unsigned word5, word7;
        } cases[] = {
            {0x008, "ICC_RI3_L_WCER", 0x00000300, 0},
            {0x004, "ICC_RI5_L_WCEI", 0x00000200, 0},
            {0x020, "ICC_RA6_R_WCER", 0x00010000, 5u << 24},
            {0x080, "ICC_RA8_R_WCEI", 0x00000000, 7u << 24},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            std::vector<unsigned> d(2056, 0xEEEEEEEE);
            ToolRun r = hap(kRouterUnits, "CPUICC_E_RNR_WAIT_CHK", {c.ports}, d);
            ASSERT_EQ(r.code, 0) << r.out;
            char code[17] = {};
            for (int i = 0; i < 16; ++i)
                code[i] = static_cast<char>(d[static_cast<size_t>(i / 4)] >> (24 - 8 * (i % 4)));
            EXPECT_STREQ(code, c.code);
            EXPECT_EQ(d[5], c.word5);
            EXPECT_EQ(d[7], c.word7);
        }
        ASSERT_EQ(vchassis({"router", "0", "event", "2", "beacon-clear"}).code, 0);
        ASSERT_EQ(vchassis({"router", "0", "event", "7", "beacon-clear"}).code, 0);
    }

    // ---- history read of port 3 from its stream pointers (A 5, B 0) ----
    {
        ASSERT_EQ(vchassis({"icc", "0", "csr", "0x09300288", "0x50000"}).code, 0);
        std::vector<unsigned> d(5124, 0xEEEEEEEE);
        ToolRun r = hap("/NODE#0", "CPUICC_E_RNR_HISTORY_READ", {3}, d);
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 4), (std::vector<unsigned>{0x5010, 3, 1, 5}));
        EXPECT_EQ(d[4], 5u);
        EXPECT_EQ(d[4 + 1018], 1023u);
        EXPECT_EQ(d[4 + 1019], 0u);
    }

    // ---- configuration read: its 468-byte record only ----
    {
        std::vector<unsigned> d(16385, 0xEEEEEEEE);
        ToolRun r = hap("/NODE#0", "CPUICC_E_RNR_CONFIG_READ", {0}, d);
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(d[0], 468u);
        EXPECT_EQ(d[3], 5u);
        EXPECT_NE(d[116], 0xEEEEEEEEu);
        EXPECT_TRUE(std::all_of(d.begin() + 117, d.end(), [](unsigned w) { return w == 0xEEEEEEEE; }));
    }

    // ---- regular extraction of port 3 at each level ----
    {
        ASSERT_EQ(vchassis({"icc", "0", "csr", "0x09300300", "0x1111"}).code, 0);   // capture
        ASSERT_EQ(vchassis({"icc", "0", "csr", "0x06003000", "0x2222"}).code, 0);   // router register
        ASSERT_EQ(vchassis({"icc", "0", "csr", "0x07000040", "0x3333"}).code, 0);   // Rilo
        ASSERT_EQ(vchassis({"icc", "0", "csr", "0x09300100", "0x4444"}).code, 0);   // ICC
        ASSERT_EQ(vchassis({"icc", "0", "run", "icc"}).code, 0);
        struct Case {
            unsigned level;
            bool rilo, icc, mld, serdes, interrupts;
        } cases[] = {
            {0x00, false, false, false, false, false}, {0x01, true, false, true, false, false},
            {0x02, false, true, true, false, false},   {0x10, false, false, false, true, false},
            {0x20, false, false, false, false, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.level);
            control(static_cast<uint64_t>(c.level) << 8);
            std::vector<unsigned> d(10240, 0xEEEEEEEE);
            ToolRun r = hap("/NODE#0", "CPUICC_E_RNR_REGULAR_EXTRACTION", {0x8}, d);
            ASSERT_EQ(r.code, 0) << r.out;
            const std::vector<unsigned> b(d.begin() + 3072, d.begin() + 4096);
            EXPECT_EQ(b[1], 0x1111u);
            EXPECT_EQ(b[23], 0x2222u);
            EXPECT_EQ(any(b, 84, 88), c.rilo);
            EXPECT_EQ(any(b, 88, 596), c.icc);
            // The lane registers (SBus) read as 0 on this chassis: only
            // their absence shows.
            if (!c.mld) {
                EXPECT_FALSE(any(b, 596, 768));
            }
            if (!c.serdes) {
                EXPECT_FALSE(any(b, 768, 798));
            }
            EXPECT_EQ(any(b, 798, 874), c.interrupts);
            EXPECT_FALSE(any(b, 874, 1024));
            EXPECT_FALSE(any(d, 0, 3072));
            EXPECT_FALSE(any(d, 4096, d.size()));
        }
        control(0);
    }

    // ---- capture read: blocks in the order router, captures, status, dumps ----
    {
        struct Case {
            const char* what;
            std::vector<std::pair<unsigned, unsigned>> para;   // (index, word)
            std::vector<unsigned> ids;
        };
        std::vector<std::pair<unsigned, unsigned>> every;
        for (unsigned i = 1; i <= 11; ++i)
            every.emplace_back(i, ~0u);
        const Case cases[] = {
            {"nothing named", {}, {}},
            {"ports 0 and 2 group A", {{1, 0x2}, {3, 0x2}}, {0xA0, 0xA2, 0xC0, 0xC2}},
            {"router, port 4 everything, port 2 status",
             {{11, 0x80000000}, {5, 0x8010}, {3, 0x8000}},
             {0x90, 0xA4, 0xB2, 0xB4, 0xC2, 0xC4}},
            {"every kind of every port", every,
             {0x90, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4,
              0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<unsigned> para(12, 0), d(63488, 0xEEEEEEEE);
            for (const auto& [i, w] : c.para)
                para[i] = w;
            ToolRun r = hap(kRouterUnits, "CPUICC_E_RNR_RC_READ", para, d);
            ASSERT_EQ(r.code, 0) << r.out;
            EXPECT_EQ(blockIds(d), c.ids);
            EXPECT_FALSE(any(d, 2048 * c.ids.size(), d.size()));
        }
    }

    // ---- link train: answers 0 without access (every transfer would NAK) ----
    {
        ASSERT_EQ(vchassis({"icc", "0", "nak", "1000"}).code, 0);
        ToolRun r = hapinvoke({"/NODE#0", "CPUICC_RNR_LINK_TRAIN", "-P", "0"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(has(r.out, "Command completed.")) << r.out;
        r = hapinvoke({"/NODE#0", "CPUICC_E_RNR_ERPAS_READ", "-P", "0", "-D", "0"});
        EXPECT_NE(r.code, 0) << "an entry that reads meets the NAKs: " << r.out;
        ASSERT_EQ(vchassis({"icc", "0", "nak", "0"}).code, 0);
    }
}

} // namespace
