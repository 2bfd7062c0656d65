// The router's link recovery end to end, through the engine and the
// product hardware access API on the simulated router of node 0, with the
// optical-module plug-in.

#include "RnrErrFixture.h"

#include "hce/HCEException.h"
#include "platform/Clock.h"

using namespace icctest;

namespace {

uint64_t stepBits(std::initializer_list<unsigned> n)
{
    uint64_t v = 0;
    for (unsigned b : n)
        v |= 1ull << b;
    return v;
}

// Every step of the recovery.
const uint64_t kAllSteps = stepBits({28, 30, 34, 36, 37, 39, 40, 41, 42});

class RnrRecov : public RnrErr {
protected:
    void SetUp() override
    {
        RnrErr::SetUp();
        router_ = sp::sim::router::router(vc_->model(), 0);
        std::vector<sp::sysobj::Component*> rnrs;
        sp::sysobj::TreePath("/SYSTEM#0/ROUTER#0").getComponent()->getComponent(COMPO_RNR, rnrs);
        ASSERT_EQ(rnrs.size(), 1u);
        rnr_ = rnrs[0];
        record_.assign(9216, 0);
        // Equalisation set k: word 3 sends tap 0x10 + k, word 4 is never sent.
        for (int k = 0; k < 5; ++k) {
            txEq(k, 3) = 0x8000 | (0x10u + static_cast<uint32_t>(k));
            txEq(k, 4) = 0x0055;
        }
        txEq(2, 5) = 0xC000 | 0x22;   // bit 14 adds 0x8000
        opsr(7) = 0x200000007ull;
        for (int i = 44; i <= 53; ++i)
            opsr(i) = 0xFFFF000000000000ull | static_cast<uint64_t>(i);
        control(kAllSteps, 0);
        for (int p = 0; p < 10; ++p)
            port_->setCsr(0x09000750 | (p << 20), 0x8000u | static_cast<unsigned>(p));
    }

    uint32_t& txEq(int k, int j) { return *reinterpret_cast<uint32_t*>(&record_[1792 + 128 * k + 4 * j]); }
    uint64_t& opsr(int i) { return *reinterpret_cast<uint64_t*>(&record_[896 + 8 * i]); }
    void control(uint64_t a, uint64_t b)
    {
        opsr(86) = a;
        opsr(93) = b;
        rnr_->setProperty(PROP_CURRENT_HARD_INFO, record_.data(), record_.size());
    }
    Result recover(uint32_t ports)
    {
        sp::platform::clock::clearRequestedWaits();
        router_->clearCommands();
        port_->clearLog();
        return run("CPUICC_E_RNR_LINK_RECOV", "", {ports}, nullptr, kRouterUnits);
    }
    size_t waitsOf(uint64_t ms)
    {
        const auto w = sp::platform::clock::requestedWaitsUs();
        return static_cast<size_t>(std::count(w.begin(), w.end(), ms * 1000));
    }
    std::vector<uint32_t> words(int lane)
    {
        std::vector<uint32_t> out;
        for (const auto& c : router_->commands())
            if (c.lane == lane)
                out.push_back(c.word);
        return out;
    }
    double rate(int lane)
    {
        return router_->with([&](auto&, auto& lanes) { return lanes[static_cast<size_t>(lane)].errorsPerSecond; });
    }
    // A register as the router shows it (its own ones), else as stored.
    uint64_t csr(uint64_t a)
    {
        uint64_t v = 0;
        return router_->csrRead(static_cast<uint32_t>(a), v) ? v : port_->csr(a);
    }
    sp::sim::router::Router* router_ = nullptr;
    sp::sysobj::Component* rnr_ = nullptr;
    std::vector<unsigned char> record_;
};

TEST_F(RnrRecov, AnErrorRateIsRecoveredEndToEnd)
{
    // Port 7 (module 0, "Mellanox") with an error rate, port 2 without one.
    vchassis({"aoc", "0", "0", "ident", "mellanox"});
    vchassis({"router", "0", "lane", "14", "rate", "500"});
    vchassis({"router", "0", "lane", "15", "rate", "500"});
    router_->csrWrite(0x09700178, 3ull << 60);
    // RXIF as the link-up left it (the generation data's first link word).
    const uint64_t rxif2 = csr(0x09200000), rxif7 = csr(0x09700000);
    const Result r = recover(0x84);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1];
    EXPECT_EQ(rate(14), 0.0);
    EXPECT_EQ(rate(15), 0.0);

    // Port 7: stopped, enabled, terminated, tuned with set 2, DFE enabled
    // for both receive modes, then completion polled.
    for (int l : {14, 15}) {
        const auto w = words(l);
        SCOPED_TRACE(l);
        ASSERT_GE(w.size(), 8u);
        EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 7),
                  (std::vector<uint32_t>{0x00010005, 0x00010007, 0x002B0001, 0x262200 | 0x12, 0x262000 | 0x8022,
                                         0x000A0001, 0x000A0006}));
        for (size_t i = 7; i < w.size(); ++i)
            EXPECT_EQ(w[i], 0x40270000u);
    }
    // Port 2 needed no restart.
    EXPECT_TRUE(words(4).empty());
    EXPECT_TRUE(words(5).empty());
    // Reopened: RXIF as it was, FCPE started, masks of the generation data,
    // the saved monitor mask, LsmSetting2 bits 60-61 cleared.
    for (int p : {2, 7}) {
        SCOPED_TRACE(p);
        const uint64_t base = 0x09000000ull | (static_cast<uint64_t>(p) << 20);
        EXPECT_EQ(csr(base | 0x000), p == 2 ? rxif2 : rxif7);
        EXPECT_EQ(csr(base | 0x040), 0x200000007ull);
        EXPECT_EQ(csr(base | 0x350), 0xFFFF00000000002Cull);
        EXPECT_EQ(csr(base | 0x398), 0xFFFF000000000035ull);
        EXPECT_EQ(csr(base | 0x750), 0x8000u | static_cast<unsigned>(p));
    }
    EXPECT_EQ(csr(0x09700178) >> 60, 0u);
    // The drain's 1 ms waits, the ready and completion checks' 20 ms ones.
    EXPECT_GE(waitsOf(1), 2u);
    EXPECT_GE(waitsOf(20), 2u);
    EXPECT_LE(waitsOf(20), 32u);
}

TEST_F(RnrRecov, EqualisationSetFollowsTheModulesVendor)
{
    struct Case {
        int module;
        const char* ident;
        int port;
        uint32_t tap;   // tap word of word 3
    } cases[] = {
        {1, "sony", 5, 0x262200 | 0x13},
        {1, "delta", 5, 0x262200 | 0x14},
        {2, "unknown", 1, 0x262200 | 0x11},
        {0, "mellanox", 3, 0x262200 | 0x10},   // electrical port: set 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ident);
        vchassis({"aoc", "0", std::to_string(c.module), "ident", c.ident});
        vchassis({"router", "0", "lane", std::to_string(2 * c.port), "rate", "100"});
        const Result r = recover(1u << c.port);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        const auto w = words(2 * c.port);
        ASSERT_GE(w.size(), 4u);
        EXPECT_EQ(w[3], c.tap);
    }
}

TEST_F(RnrRecov, FailingSerdesEnable)
{
    vchassis({"router", "0", "lane", "14", "rate", "500"});
    vchassis({"router", "0", "serdes", "15", "fail"});
    Result r = recover(0x80);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(r.detail[1] & 0xFF00u, 0x1400u);
    EXPECT_EQ(r.detail[7], 0x80u);
    EXPECT_EQ(r.detail[8], 1u << 15);
    ASSERT_FALSE(r.errUnits.empty());
    EXPECT_EQ(r.errUnits.back(), COMPO_RNR);
    // Ended before the reopening: the port stays stopped and masked.
    EXPECT_EQ(csr(0x09700000) & 0x3000, 0x3000u);
    EXPECT_EQ(csr(0x09700750), ~0ull);

    // With serdes_error_ignore the reopening runs and the exit reports.
    setDebugWord(29, 1u << 31);
    r = recover(0x80);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(r.detail[1] & 0xFF00u, 0x1400u);
    EXPECT_EQ(r.detail[8], 1u << 15);
    EXPECT_EQ(csr(0x09700000) & 0x3000, 0x3000u);   // restored to what the first run left
    EXPECT_EQ(csr(0x09700750), ~0ull);
    EXPECT_EQ(csr(0x09700040), 0x200000007ull);
}

TEST_F(RnrRecov, FailingIdleOffEnableEndsAfterTheReopening)
{
    // The recovery does not act on the answer to the DFE enable for
    // electrical idle off; a lane that refuses it still runs the whole
    // recovery and the reopening, and the entry ends with the routine's
    // error instead of 0.
    vchassis({"router", "0", "lane", "14", "rate", "500"});
    vchassis({"router", "0", "serdes", "15", "eidfail"});
    const Result r = recover(0x80);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE) << std::hex << r.code;
    EXPECT_EQ(r.detail[1], 6u) << "the routine's compare step, no marker of the entry";
    EXPECT_EQ(rate(14), 0.0);
    EXPECT_EQ(csr(0x09700000) & 0x3000, 0u);
    EXPECT_EQ(csr(0x09700040), 0x200000007ull);
    EXPECT_EQ(csr(0x09700750), 0x8007u);
    vchassis({"router", "0", "serdes", "15", "clear"});
    EXPECT_EQ(recover(0x80).rc, 0);
}

TEST_F(RnrRecov, LanesNeverReady)
{
    vchassis({"router", "0", "lane", "14", "rate", "500"});
    vchassis({"router", "0", "serdes", "14", "notready"});
    Result r = recover(0x80);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    const std::vector<uint32_t> d(r.detail.begin(), r.detail.begin() + 9);
    EXPECT_EQ(d, (std::vector<uint32_t>{0, 0x1444, 0, 0, 0, 0x80, 0, 0x80, 16}));
    EXPECT_EQ(waitsOf(20), 16u);

    // rdy_timeout_ignore: on to the reopening.
    setDebugWord(29, 1u << 30);
    r = recover(0x80);
    EXPECT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(csr(0x09700040), 0x200000007ull);
}

TEST_F(RnrRecov, UnfinishedStepsAreNoErrors)
{
    struct Case {
        std::vector<std::string> fault;
        uint64_t steps;
        bool restarted;
    } cases[] = {
        {{"recov", "7", "nodrain"}, kAllSteps & ~stepBits({28}), true},   // the drain runs out
        {{"recov", "7", "noreach"}, kAllSteps, false},                // restart skipped
        {{"serdes", "14", "nocomplete"}, kAllSteps, true},            // DFE never completes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault[0] + " " + c.fault[2]);
        control(c.steps, 0);
        vchassis({"router", "0", "lane", "14", "rate", "500"});
        std::vector<std::string> cmd{"router", "0"};
        cmd.insert(cmd.end(), c.fault.begin(), c.fault.end());
        vchassis(cmd);
        const Result r = recover(0x80);
        EXPECT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1] << " " << r.detail[2] << " " << r.detail[3]
                           << " " << r.detail[4] << " " << r.detail[5] << " " << r.detail[8];
        EXPECT_EQ(!words(14).empty(), c.restarted);
        EXPECT_EQ(csr(0x09700040), 0x200000007ull);   // reopened all the same
        cmd.back() = "clear";
        vchassis(cmd);
    }
    // The drain that never ends: 1 + 16 waits of 1 ms.
    control(kAllSteps, 0);
    vchassis({"router", "0", "recov", "7", "nodrain"});
    ASSERT_EQ(recover(0x80).rc, 0);
    EXPECT_EQ(waitsOf(1), 17u);
}

TEST_F(RnrRecov, NothingSelectedAndUnitChecks)
{
    Result r = recover(0xFFFFFC00);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(port_->transfers().empty());
    r = run("CPUICC_E_RNR_LINK_RECOV", "", {0x80}, nullptr, "/SYSTEM#0/CMUC#0");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
    EXPECT_EQ(r.detail[1], 6u);   // two routers under the CMU controller
    r = run("CPUICC_E_RNR_LINK_RECOV", "", {0x80}, nullptr, kNode);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.detail[1], 6u);
    // The link train answers without access.
    port_->clearLog();
    r = run("CPUICC_RNR_LINK_TRAIN", "", {0}, nullptr, kNode);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(port_->transfers().empty());
    r = run("CPUICC_RNR_LINK_TRAIN", "", {0}, nullptr, "/SYSTEM#0");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.detail[1], 1u);
}

TEST_F(RnrRecov, RegularExtractionFillsTheSectionsOfItsLevel)
{
    // Port 3's registers with values to tell a read from an empty section.
    port_->setCsr(0x09300300, 0x1111);               // capture
    port_->setCsr(0x06003000, 0x2222);               // router register
    port_->setCsr(0x07000040, 0x3333);               // Rilo
    port_->setCsr(0x09300100, 0x4444);               // ICC
    port_->setCsr(0x09301088, 0x1122334455667788ull);
    port_->withRing(sp::sim::icc::Icc, [](auto& ring) {
        ring.write(0x21, 0x00, 0xABCD);                 // SerDes lane 6 register 0
        return 0;
    });
    // The SerDes micro-controllers answer their own interrupts once started.
    vchassis({"icc", "0", "run", "icc"});
    struct Case {
        uint32_t level;
        bool rilo, icc, mld, serdes, interrupts;
    } cases[] = {
        {0x00, false, false, false, false, false}, {0x01, true, false, true, false, false},
        {0x02, false, true, true, false, false},   {0x10, false, false, false, true, false},
        {0x20, false, false, false, false, true},
    };
    auto any = [](const std::vector<unsigned>& d, unsigned from, unsigned to) {
        return std::any_of(d.begin() + from, d.begin() + to, [](unsigned w) { return w != 0; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        control(static_cast<uint64_t>(c.level) << 8, 0);
        std::vector<unsigned> data(10240, 0xEEEEEEEE);
        const Result r = run("CPUICC_E_RNR_REGULAR_EXTRACTION", "", {0x8}, data.data(), kNode);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        const std::vector<unsigned> b(data.begin() + 3072, data.begin() + 4096);
        EXPECT_EQ(b[1], 0x1111u);
        EXPECT_EQ(b[23], 0x2222u);
        EXPECT_EQ(any(b, 84, 88), c.rilo);
        EXPECT_EQ(any(b, 88, 596), c.icc);
        EXPECT_EQ(any(b, 596, 768), c.mld);
        EXPECT_EQ(any(b, 768, 798), c.serdes);
        EXPECT_EQ(any(b, 798, 874), c.interrupts);
        EXPECT_FALSE(any(b, 874, 1024));
        if (c.icc) {
            EXPECT_EQ(b[88 + 2 * 32 + 1], 0x4444u);
            EXPECT_EQ(b[88 + 2 * 246], 0x55667788u);   // exchanged halves
            EXPECT_EQ(b[88 + 2 * 246 + 1], 0x11223344u);
        }
        if (c.serdes) {
            EXPECT_EQ(b[768 + 0], 0xABCDu);
        }
        // the other ports' blocks cleared
        EXPECT_TRUE(std::all_of(data.begin(), data.begin() + 3072, [](unsigned w) { return w == 0; }));
        EXPECT_TRUE(std::all_of(data.begin() + 4096, data.end(), [](unsigned w) { return w == 0; }));
    }
}

TEST_F(RnrRecov, DumpsEndWithTheErrorOfAnInterruptThatNeverCompletes)
{
    // The link-register routine records the unfinished interrupt itself;
    // the dump entries do not test its result, and still end with -1 and
    // its error, never 0. Port 2 dumps the same groups without a fault.
    vchassis({"icc", "0", "run", "icc"});
    vchassis({"router", "0", "lane", "6", "stuck"});   // port 3, lane 0
    control((0x20ull << 16) | (0x20ull << 8) | 0x20, 0);
    struct Case {
        const char* hap;
        const char* units;
        size_t words;
        bool blocks;   // the capture read: PARA[1 + n] names port n's kinds
    } cases[] = {
        {"CPUICC_E_RNR_REGULAR_EXTRACTION", kNode, 10240, false},
        {"CPUICC_E_RNR_WAIT_CHK", kRouterUnits, 2056, false},
        {"CPUICC_E_RNR_RC_READ", kRouterUnits, 63488, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hap);
        for (unsigned port : {2u, 3u}) {
            std::vector<unsigned> para(12, 0), d(c.words, 0);
            if (c.blocks)
                para[1 + port] = 0x10;   // group C: a port dump block
            else
                para[0] = 1u << port;
            const Result r = run(c.hap, "", para, d.data(), c.units);
            if (port == 2) {
                EXPECT_EQ(r.rc, 0) << std::hex << r.code;
                continue;
            }
            EXPECT_EQ(r.rc, -1);
            EXPECT_EQ(r.code, HAP_HW_UNEXP_STATE_UE) << std::hex << r.code;
            EXPECT_EQ(r.detail.at(1), 5u) << "the routine's busy step";
        }
    }
}

TEST_F(RnrRecov, WaitCheckRecordNamesThePortAndKeepsItsDump)
{
    // Router 0's ports: own ids 1-10, far ids the same.
    unsigned char router[512] = {};
    for (int p = 0; p < 10; ++p)
        router[16 + 16 * p + 8] = static_cast<unsigned char>(((p + 1) << 4) | (p + 1));
    sp::sysobj::TreePath("/SYSTEM#0/ROUTER#0").getComponent()->setProperty(PROP_CURRENT_HARD_INFO, router,
                                                                            sizeof router);
    for (int p = 0; p < 10; ++p)
        port_->setCsr(0x09000300 | (p << 20), 0x1100u + static_cast<unsigned>(p));   // capture
    vchassis({"router", "0", "event", "2", "beacon-ok"});                           // status bit 1
    vchassis({"router", "0", "event", "7", "beacon-ok"});
    struct Case {
        const char* what;
        uint32_t ports;
        const char* code;
        uint32_t word5, word7;
        int dumped;   // the port whose dump stays (-1: words 8-1799 untouched)
    };
    // Physical port p has own id p + 1: logical 0, 9, 5, 3, 4, 6, 7, 8, 2, 1.
    const Case cases[] = {
        {"nothing selected", 0, "ICC_RI0_L_WCER", 0x00000000, 0, -1},
        {"electrical port 3", 0x008, "ICC_RI3_L_WCER", 0x00000300, 0, 3},
        {"electrical port 2 reporting link-up", 0x004, "ICC_RI5_L_WCEI", 0x00000200, 0, 2},
        {"port 5 with module 1", 0x020, "ICC_RA6_R_WCER", 0x00010000, 5u << 24, 5},
        {"ports 1 and 5 with modules: no module", 0x022, "ICC_RA6_R_WCER", 0x00000000, 5u << 24, 5},
        {"port 7 with module 0 reporting link-up", 0x080, "ICC_RA8_R_WCEI", 0x00000000, 7u << 24, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned> data(2056, 0xEEEEEEEE);
        const Result r = run("CPUICC_E_RNR_WAIT_CHK", "", {c.ports}, data.data(), kRouterUnits);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        char code[17] = {};
        for (int i = 0; i < 16; ++i)
            code[i] = static_cast<char>(data[static_cast<size_t>(i / 4)] >> (24 - 8 * (i % 4)));
        EXPECT_STREQ(code, c.code);
        EXPECT_EQ(data[4], 0u);
        EXPECT_EQ(data[5], c.word5);
        EXPECT_EQ(data[6], 0u);   // CMU 0, CPU 0
        EXPECT_EQ(data[7], c.word7);
        if (c.dumped < 0) {
            EXPECT_EQ(data[8], 0xEEEEEEEEu);
            EXPECT_EQ(data[1799], 0xEEEEEEEEu);
        } else {
            EXPECT_EQ(data[9], 0x1100u + static_cast<unsigned>(c.dumped));
            // level 0: only the capture and router registers
            EXPECT_TRUE(std::all_of(data.begin() + 92, data.begin() + 1800, [](unsigned w) { return w == 0; }));
        }
        EXPECT_TRUE(std::all_of(data.begin() + 1800, data.end(), [](unsigned w) { return w == 0; }));
    }
    vchassis({"router", "0", "event", "2", "beacon-clear"});
    vchassis({"router", "0", "event", "7", "beacon-clear"});
}

TEST_F(RnrRecov, WaitCheckCarriesTheModulesAlarmsAtItsLevel)
{
    // Level bit 7 (bit 23 of td_opsr[86]): the alarm dump of the port's
    // module in words 1800-1959; an electrical port has none.
    vchassis({"aoc", "0", "1", "userbyte", "128", "0xCD"});   // module 1: dump word 96
    control(0x80ull << 16, 0);
    struct Case {
        uint32_t ports;
        unsigned word96;
    } cases[] = {{0x20, 0xCD}, {0x08, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ports);
        std::vector<unsigned> data(2056, 0xEEEEEEEE);
        const Result r = run("CPUICC_E_RNR_WAIT_CHK", "", {c.ports}, data.data(), kRouterUnits);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(data[1800 + 96] >> 24, c.word96);
        EXPECT_EQ(std::any_of(data.begin() + 1800, data.begin() + 1960, [](unsigned w) { return w != 0; }),
                  c.word96 != 0);
        EXPECT_TRUE(std::all_of(data.begin() + 1960, data.end(), [](unsigned w) { return w == 0; }));
    }
}

// ---- capture read ----

// The identifiers of the blocks in DATA, up to the first empty one.
std::vector<unsigned> blockIds(const std::vector<unsigned>& d)
{
    std::vector<unsigned> ids;
    for (size_t b = 0; b < 31 && d[2048 * b] != 0; ++b)
        ids.push_back(d[2048 * b + 1]);
    return ids;
}

TEST_F(RnrRecov, CaptureReadHandsOutBlocksInItsOrder)
{
    for (unsigned p = 0; p < 10; ++p) {
        for (unsigned k = 0; k < 8; ++k)   // c0-c6 at 0x318.., then 0x320..
            port_->setCsr((0x09000318 + 8 * k) | (p << 20), 0xC000000000ull | (p << 8) | k);
        port_->setCsr(0x09000300 | (p << 20), 0xA0 + p);
    }
    struct Case {
        const char* what;
        std::vector<std::pair<unsigned, unsigned>> para;   // (index, word)
        std::vector<unsigned> ids;
    };
    const Case cases[] = {
        {"nothing named", {}, {}},
        {"router kind of port 0's capture", {{11, 0x00080000}}, {0x90}},
        {"port 0 status kind", {{1, 0x00008000}}, {0xB0, 0xC0}},
        {"ports 0 and 2 group A", {{1, 0x2}, {3, 0x2}}, {0xA0, 0xA2, 0xC0, 0xC2}},
        {"router, port 4 everything, port 2 status",
         {{11, 0x80000000}, {5, 0x8010}, {3, 0x8000}},
         {0x90, 0xA4, 0xB2, 0xB4, 0xC2, 0xC4}},
        {"every kind of every port", {{1, ~0u}, {2, ~0u}, {3, ~0u}, {4, ~0u}, {5, ~0u}, {6, ~0u}, {7, ~0u},
                                      {8, ~0u}, {9, ~0u}, {10, ~0u}, {11, ~0u}},
         {0x90, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4,
          0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned> para(12, 0);
        for (const auto& [i, w] : c.para)
            para[i] = w;
        std::vector<unsigned> d(63488, 0xEEEEEEEE);
        const Result r = run("CPUICC_E_RNR_RC_READ", "", para, d.data(), kRouterUnits);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << r.out;
        EXPECT_EQ(blockIds(d), c.ids);
        // every word beyond the blocks cleared
        EXPECT_TRUE(std::all_of(d.begin() + 2048 * static_cast<long>(c.ids.size()), d.end(),
                                [](unsigned w) { return w == 0; }));
    }

    // The contents of the cases the blocks carry values for.
    std::vector<unsigned> para(12, 0), d(63488, 0);
    para[11] = 0x00080000;   // port 0's router capture
    ASSERT_EQ(run("CPUICC_E_RNR_RC_READ", "", para, d.data(), kRouterUnits).rc, 0);
    EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 4), (std::vector<unsigned>{0x2000, 0x90, 0x5E0, 5}));
    EXPECT_EQ(get64(d.data(), 154), 0xA0u);                      // words 308, 309
    EXPECT_TRUE(std::all_of(d.begin() + 4, d.begin() + 308, [](unsigned w) { return w == 0; }));
    EXPECT_TRUE(std::all_of(d.begin() + 314, d.begin() + 380, [](unsigned w) { return w == 0; }));
    EXPECT_TRUE(std::all_of(d.begin() + 892, d.begin() + 2048, [](unsigned w) { return w == 0; }));

    // The status block carries the port's monitor status (its link events).
    vchassis({"router", "0", "event", "0", "beacon-ok"});
    const uint64_t most = csr(0x09000748);
    ASSERT_NE(most, 0u);
    para.assign(12, 0);
    para[1] = 0x00008000;
    ASSERT_EQ(run("CPUICC_E_RNR_RC_READ", "", para, d.data(), kRouterUnits).rc, 0);
    vchassis({"router", "0", "event", "0", "beacon-clear"});
    EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 4), (std::vector<unsigned>{0x50, 0xB0, 0x40, 5}));
    EXPECT_EQ(get64(d.data(), 6), most);   // words 12, 13
    EXPECT_EQ(d[4] | d[5], 0u);

    para.assign(12, 0);
    para[1] = 0x2;
    para[3] = 0x2;
    ASSERT_EQ(run("CPUICC_E_RNR_RC_READ", "", para, d.data(), kRouterUnits).rc, 0);
    EXPECT_EQ(std::vector<unsigned>(d.begin(), d.begin() + 4), (std::vector<unsigned>{400, 0xA0, 0x180, 5}));
    EXPECT_EQ(get64(d.data(), 46), 0xC000000005ull);   // words 92, 93: port 0's c5
    EXPECT_EQ(get64(d.data(), 47), 0xC000000006ull);   // c6
    EXPECT_EQ(get64(d.data() + 2048, 46), 0xC000000205ull);
    // nothing of the other kinds
    EXPECT_TRUE(std::all_of(d.begin() + 4, d.begin() + 92, [](unsigned w) { return w == 0; }));
}

TEST_F(RnrRecov, CaptureReadDumpTakesTheGroupsOfItsLevelByte)
{
    port_->setCsr(0x06003000, 0x2222);                   // router register 0x0 of port 3
    port_->setCsr(0x06003198, 0x198);                    // the fourth of the last run
    port_->setCsr(0x07000040, 0x3333);                   // Rilo
    port_->setCsr(0x093006C0, 0x6C0);                    // the ICC list's filler slots
    port_->setCsr(0x09301088, 0x1122334455667788ull);
    port_->withRing(sp::sim::icc::Icc, [](auto& ring) {
        ring.write(0x21, 0x00, 0xABCD);   // SerDes lane 6 (port 3 lane 0) register 0
        return 0;
    });
    struct Case {
        uint32_t level;
        bool rilo, icc, mld, serdes;
    } cases[] = {
        {0x00, false, false, false, false}, {0x01, true, false, true, false}, {0x02, false, true, true, false},
        {0x10, false, false, false, true},
    };
    auto any = [](const std::vector<unsigned>& d, unsigned from, unsigned to) {
        return std::any_of(d.begin() + from, d.begin() + to, [](unsigned w) { return w != 0; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // the regular extraction's byte is another one
        control(static_cast<uint64_t>(c.level) | 0xFF00u, 0);
        std::vector<unsigned> para(12, 0), d(63488, 0xEEEEEEEE);
        para[4] = 0x10;   // port 3, group C: its capture block, then its dump block
        const Result r = run("CPUICC_E_RNR_RC_READ", "", para, d.data(), kRouterUnits);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        ASSERT_EQ(blockIds(d), (std::vector<unsigned>{0xA3, 0xC3}));
        const std::vector<unsigned> b(d.begin() + 2048, d.begin() + 4096);
        EXPECT_EQ(std::vector<unsigned>(b.begin(), b.begin() + 4), (std::vector<unsigned>{0x2000, 0xC3, 0, 5}));
        EXPECT_EQ(get64(b.data(), 2), 0x2222u);     // words 4, 5
        EXPECT_EQ(get64(b.data(), 30), 0x198u);     // words 60, 61
        EXPECT_EQ(any(b, 66, 70), c.rilo);
        EXPECT_EQ(any(b, 70, 578), c.icc);
        EXPECT_EQ(any(b, 578, 750), c.mld);
        EXPECT_EQ(any(b, 750, 780), c.serdes);
        EXPECT_FALSE(any(b, 780, 2048));
        if (c.rilo) {
            EXPECT_EQ(get64(b.data(), 33), 0x3333u);
        }
        if (c.icc) {
            EXPECT_EQ(b[562], 0x55667788u);   // exchanged halves
            EXPECT_EQ(b[563], 0x11223344u);
            EXPECT_EQ(get64(b.data(), 35 + 145), 0x6C0u);   // the slots after the 0x300 run
            EXPECT_EQ(get64(b.data(), 35 + 146), 0u);       // 0x6C8
            EXPECT_EQ(get64(b.data(), 35 + 175), 0x6C0u);
        }
        if (c.serdes) {
            EXPECT_EQ(b[750], 0xABCDu);
        }
    }
}

TEST_F(RnrRecov, CaptureReadCarriesTheModulesWordAndAlarms)
{
    // Module 0 (port 7): an error word and a byte its alarm dump shows.
    vchassis({"aoc", "0", "0", "userbyte", "129", "0x40"});   // error class 0x00400000
    vchassis({"aoc", "0", "0", "userbyte", "128", "0xCD"});   // dump word 96
    control(0x80, 0);                                          // alarms only
    std::vector<unsigned> para(12, 0), d(63488, 0);
    para[8] = 0x80000010;    // port 7: group C, a module cause
    para[3] = 0x00000010;    // port 2: group C, no module cause
    const Result r = run("CPUICC_E_RNR_RC_READ", "", para, d.data(), kRouterUnits);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << r.out;
    ASSERT_EQ(blockIds(d), (std::vector<unsigned>{0xA2, 0xA7, 0xC2, 0xC7}));
    const unsigned* cap7 = d.data() + 2048;
    EXPECT_NE(cap7[4], 0u) << "the module's error word";
    EXPECT_EQ(d[4], 0u) << "port 2 names no module cause";
    const unsigned* dump2 = d.data() + 2 * 2048;
    const unsigned* dump7 = d.data() + 3 * 2048;
    EXPECT_EQ(dump7[1792 + 96] >> 24, 0xCDu);
    EXPECT_TRUE(std::all_of(dump2 + 1792, dump2 + 2048, [](unsigned w) { return w == 0; }));
    EXPECT_TRUE(std::all_of(dump7 + 1952, dump7 + 2048, [](unsigned w) { return w == 0; }));
}

TEST_F(RnrRecov, CaptureReadModuleFailures)
{
    struct Case {
        int naks;
        uint32_t code;
        bool complete;   // the run went on to the dump block
    } cases[] = {{3, 0x4020001, true}, {7, 0x4020000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.naks);
        vchassis({"aoc", "0", "1", "nak", std::to_string(c.naks)});
        std::vector<unsigned> para(12, 0), d(63488, 0);
        para[6] = 0x20000004;   // port 5 (module 1): group B with a module cause
        const Result r = run("CPUICC_E_RNR_RC_READ", "", para, d.data(), kRouterUnits);
        vchassis({"aoc", "0", "1", "nak", "0"});
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, c.code) << std::hex << r.code;
        EXPECT_EQ(d[2048 + 1] == 0xC5u, c.complete);
    }
}

TEST_F(RnrRecov, CaptureReadUnitChecks)
{
    std::vector<unsigned> para(12, 0), d(63488, 0xEEEEEEEE);
    para[1] = 0x2;
    Result r = run("CPUICC_E_RNR_RC_READ", "", para, d.data(), kNode);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
    EXPECT_EQ(r.detail.at(1), 9u);
    EXPECT_EQ(d[0], 0xEEEEEEEEu) << "DATA untouched";
    r = run("CPUICC_E_RNR_RC_READ", "", para, d.data(), "/SYSTEM#0/CMUC#0");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.detail.at(1), 6u) << "the controller holds both of its routers";
}

} // namespace

namespace {

// The lane sections of both dump entries carry what the MLD/PCS and SerDes
// receivers hold: `vchassis icc 0 seed on` gives every register of them a
// value naming its receiver and address.
TEST_F(RnrRecov, DumpsCarryTheLanesRegisters)
{
    vchassis({"icc", "0", "run", "icc"});
    vchassis({"icc", "0", "seed", "on"});
    // Both entries' levels (extraction bits 15-8, capture read bits 7-0):
    // Rilo and MLD lanes, SerDes lanes.
    control((0x11ull << 16) | (0x11ull << 8) | 0x11, 0);
    auto seeded = [](uint8_t rcv, uint8_t da) { return sp::sim::icc::SbusRing::seedValue(rcv, da); };
    auto mldPair = [&](uint8_t rcv, uint8_t da) { return (seeded(rcv, da) << 16) | (seeded(rcv, da + 1) & 0xFFFF); };
    struct Case {
        const char* hap;
        const char* units;
        size_t words;
        bool blocks;
        unsigned lanesAt;   // word of the port's lane section
    } cases[] = {
        {"CPUICC_E_RNR_REGULAR_EXTRACTION", kNode, 10240, false, 3 * 1024 + 596},
        {"CPUICC_E_RNR_RC_READ", kRouterUnits, 63488, true, 2048 + 578},   // after the capture block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hap);
        std::vector<unsigned> para(12, 0), d(c.words, 0);
        if (c.blocks)
            para[1 + 3] = 0x10;   // port 3's dump block
        else
            para[0] = 1u << 3;
        const Result r = run(c.hap, "", para, d.data(), c.units);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        const unsigned* lanes = d.data() + c.lanesAt;
        // Port 3: MLD/PCS receivers 7 and 8, SerDes receivers 0x21 and 0x22.
        EXPECT_EQ(lanes[0], mldPair(7, 0x00));
        EXPECT_EQ(lanes[17], mldPair(7, 0x77));    // the second range
        EXPECT_EQ(lanes[86], mldPair(8, 0x00));    // lane 1
        EXPECT_EQ(lanes[172 + 1], seeded(0x21, 0x01));
        EXPECT_EQ(lanes[172 + 13], seeded(0x21, 0xFD));
        EXPECT_EQ(lanes[172 + 15 + 1], seeded(0x22, 0x01));
    }
    vchassis({"icc", "0", "seed", "off"});
    port_->withRing(sp::sim::icc::Icc, [](auto& ring) {
        EXPECT_EQ(ring.reg(0x21, 0x01), 0u) << "unseeded: unwritten registers read 0";
        return 0;
    });
}

} // namespace

namespace {

// The optical-module plug-in loaded by the engine or not: without it the
// alarm collection the router entries ask for is an undefined HAP, which
// the engine refuses with an error of its own (no access error).
class RnrAlarmCollect : public RnrRecov, public ::testing::WithParamInterface<bool> {
protected:
    const char* extraPlugin() const override { return GetParam() ? AOC_PLUGIN_PATH : nullptr; }
    bool loaded() const { return GetParam(); }

    void SetUp() override
    {
        RnrRecov::SetUp();
        // Module 1 (port 5) holds an error class and a byte of its alarm dump.
        vchassis({"aoc", "0", "1", "userbyte", "129", "0x40"});
        vchassis({"aoc", "0", "1", "userbyte", "128", "0xCD"});   // dump word 96
        port_->setCsr(0x09000300 | (5 << 20), 0x1105);             // port 5's first capture register
    }
};

bool anyOf(const unsigned* from, const unsigned* to)
{
    return std::any_of(from, to, [](unsigned w) { return w != 0; });
}

TEST_P(RnrAlarmCollect, WaitCheckCompletesItsRecordWhateverTheCollection)
{
    control(0x80ull << 16, 0);   // alarms asked for
    std::vector<unsigned> data(2056, 0xEEEEEEEE);
    const Result r = run("CPUICC_E_RNR_WAIT_CHK", "", {0x20}, data.data(), kRouterUnits);
    // An engine refusal is no access error: the check goes on and succeeds.
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode << r.out;
    EXPECT_EQ(r.code, 0u) << std::hex << r.code;
    // The engine's record of the refusal stands beside the success.
    EXPECT_EQ(r.errCode, loaded() ? 0u : sp::hce::hce::HCE_ERR_HAPNAME) << std::hex << r.errCode;
    // RAS code, positions and the port's dump all there.
    char code[17] = {};
    for (int i = 0; i < 16; ++i)
        code[i] = static_cast<char>(data[static_cast<size_t>(i / 4)] >> (24 - 8 * (i % 4)));
    // Port 5's logical number from its self id in the shipped router
    // record (6).
    EXPECT_STREQ(code, "ICC_RA6_R_WCER");
    EXPECT_EQ(data[4], 0u);
    EXPECT_EQ(data[5], 0x00010000u);   // module 1
    EXPECT_EQ(data[6], 0u);
    EXPECT_EQ(data[7], 5u << 24);
    EXPECT_EQ(data[9], 0x1105u) << "the port's dump, read after the collection";
    EXPECT_FALSE(anyOf(data.data() + 92, data.data() + 1800));
    // The module's alarms only when the collection ran; zeros, never the
    // caller's words, when it was refused.
    EXPECT_EQ(data[1800 + 96] >> 24, loaded() ? 0xCDu : 0u);
    EXPECT_EQ(anyOf(data.data() + 1800, data.data() + 1960), loaded());
    EXPECT_FALSE(anyOf(data.data() + 1960, data.data() + 2056));
}

TEST_P(RnrAlarmCollect, CaptureReadCompletesItsBlocksWhateverTheCollection)
{
    control(0x80, 0);   // alarms asked for
    vchassis({"aoc", "0", "2", "userbyte", "129", "0x40"});
    vchassis({"aoc", "0", "2", "userbyte", "128", "0xCD"});
    std::vector<unsigned> para(12, 0), d(63488, 0xEEEEEEEE);
    para[2] = 0x80000010;   // port 1 (module 2): group C with its module cause
    para[4] = 0x10;         // port 3 after it: group C, no module cause
    for (unsigned p : {1u, 3u})
        port_->setCsr(0x06000000u | (p << 12), 0x2200u + p);
    const Result r = run("CPUICC_E_RNR_RC_READ", "", para, d.data(), kRouterUnits);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.errCode << r.out;
    EXPECT_EQ(r.code, 0u) << std::hex << r.code;
    // The engine's record of the refusal stands beside the success.
    EXPECT_EQ(r.errCode, loaded() ? 0u : sp::hce::hce::HCE_ERR_HAPNAME) << std::hex << r.errCode;
    // Every block handed out and filled, the port after the refusal too.
    ASSERT_EQ(blockIds(d), (std::vector<unsigned>{0xA1, 0xA3, 0xC1, 0xC3}));
    const unsigned* cap1 = d.data();
    const unsigned* dump1 = d.data() + 2 * 2048;
    const unsigned* dump3 = d.data() + 3 * 2048;
    EXPECT_EQ(cap1[4] != 0, loaded()) << "the module's error word only from the module";
    for (unsigned p : {1u, 3u}) {
        const unsigned* b = p == 1 ? dump1 : dump3;
        EXPECT_EQ(b[1], 0xC0u + p);
        EXPECT_EQ(get64(b, 2), 0x2200u + p) << "router register 0x0 of the port";   // words 4, 5
        EXPECT_FALSE(anyOf(b + 1952, b + 2048));
    }
    EXPECT_EQ(dump1[1792 + 96] >> 24, loaded() ? 0xCDu : 0u);
    EXPECT_EQ(anyOf(dump1 + 1792, dump1 + 1952), loaded());
    EXPECT_FALSE(anyOf(dump3 + 1792, dump3 + 1952)) << "port 3 names no module cause";
    EXPECT_TRUE(std::all_of(d.begin() + 4 * 2048, d.end(), [](unsigned w) { return w == 0; }));
}

INSTANTIATE_TEST_SUITE_P(ModulePlugin, RnrAlarmCollect, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Loaded" : "Absent"; });

} // namespace
