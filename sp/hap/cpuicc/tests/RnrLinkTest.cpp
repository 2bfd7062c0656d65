// The router link check through the engine and the product hardware access
// API on the simulated router of node 0, with the optical-module plug-in.

#include "IccFixture.h"

#include "model/Chassis.h"
#include "model/env/EnvModel.h"
#include "model/router/RouterModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>

using namespace icctest;
using sp::sim::router::LinkState;

namespace {

constexpr const char* kUnits = "/SYSTEM#0/ROUTER#0,/SYSTEM#0/CMUC#0";
constexpr uint32_t kHapAccessUe = 0x4020000, kHapAccessCei = 0x4020001;

uint64_t bits(std::initializer_list<unsigned> n)
{
    uint64_t v = 0;
    for (unsigned b : n)
        v |= 1ull << b;
    return v;
}

// The callers' reading of a port's DATA word: 2, 1 or 0.
int callerState(uint32_t w)
{
    if (w & 0x2)
        return 2;
    if ((w & 0x30) == 0x30 && (w & 0x3FFC0) != 0xC0)
        return 1;
    return 0;
}

class RnrLink : public IccProduct {
protected:
    const char* extraPlugin() const override { return AOC_PLUGIN_PATH; }

    void SetUp() override
    {
        IccProduct::SetUp();
        router_ = sp::sim::router::router(vc_->model(), 0);
        ASSERT_NE(router_, nullptr);
        std::vector<sp::sysobj::Component*> rnrs;
        sp::sysobj::TreePath("/SYSTEM#0/ROUTER#0").getComponent()->getComponent(COMPO_RNR, rnrs);
        ASSERT_EQ(rnrs.size(), 1u);
        rnr_ = rnrs[0];
        record_.assign(9216, 0);
        for (int k = 0; k < 5; ++k) {
            txEq(k, 24) = 0x40;
            txEq(k, 27) = 0x20;
        }
        // Electrical-port DFE defaults: words 3, 7 and 19 are sent.
        txEq(1, 3) = 0x8000 | 0x4000 | 0x12;
        txEq(1, 7) = 0x8000 | 0x34;
        txEq(1, 8) = 0x0056;
        txEq(1, 19) = 0x8000 | 0x81;
        for (int p = 0; p < 10; ++p)
            std::memcpy(&record_[104 + 4 * p], "\xff\x03\x00\x00", 4);   // port_imr 0x3FF
        opsr(7) = 0x200000007ull;
        for (int i = 44; i <= 53; ++i)
            opsr(i) = 0xFFFFFFFF00000000ull;
        opsr(81) = 0x200000051ull;
        opsr(95) = (100u << 16) | 10u;
        opsr(2) = 0x101;   // the link control of the link-up: its start bit
        // The link-up's frame-error counter control, as shipped: they run.
        opsr(15) = 0x20000000Full;
        control(0, 0);
        // The router's port configuration: port p's far end at C 1, its port
        // p; the link-up writes it as the port's identifier (router 1 << 4 |
        // port in its low bits).
        unsigned char router[512] = {};
        for (int p = 0; p < 10; ++p) {
            router[16 + 16 * p + 5] = 1;
            router[16 + 16 * p + 8] = static_cast<unsigned char>(p << 4 | p);
        }
        sp::sysobj::TreePath("/SYSTEM#0/ROUTER#0").getComponent()->setProperty(PROP_CURRENT_HARD_INFO, router,
                                                                                sizeof router);
        // The chassis starts cold: the router brought up as its tables do.
        routerUp();
    }

    uint32_t& txEq(int k, int j) { return *reinterpret_cast<uint32_t*>(&record_[1792 + 128 * k + 4 * j]); }
    uint64_t& opsr(int i) { return *reinterpret_cast<uint64_t*>(&record_[896 + 8 * i]); }
    void control(uint64_t a, uint64_t b)
    {
        opsr(86) = a;
        opsr(93) = b;
        rnr_->setProperty(PROP_CURRENT_HARD_INFO, record_.data(), record_.size());
    }

    Result check(unsigned* data, std::vector<unsigned> para = {0x3FF, 0})
    {
        sp::platform::clock::clearRequestedWaits();
        return run("CPUICC_E_RNR_LINK_CHECK", "", std::move(para), data, kUnits);
    }
    size_t waitsOf(uint64_t ms)
    {
        const auto w = sp::platform::clock::requestedWaitsUs();
        return static_cast<size_t>(std::count(w.begin(), w.end(), ms * 1000));
    }
    // SerDes words the router's lane received, in order.
    std::vector<uint32_t> words(int lane)
    {
        std::vector<uint32_t> out;
        for (const auto& c : router_->commands())
            if (c.lane == lane)
                out.push_back(c.word);
        return out;
    }
    static bool contains(const std::vector<uint32_t>& v, std::vector<uint32_t> seq)
    {
        return std::search(v.begin(), v.end(), seq.begin(), seq.end()) != v.end();
    }
    template <class F>
    void model(F fn)
    {
        router_->with([&](auto& ports, auto& lanes) {
            fn(ports, lanes);
            return 0;
        });
    }
    uint64_t csr(uint64_t a) { return port_->csr(a); }

    sp::sim::router::Router* router_ = nullptr;
    sp::sysobj::Component* rnr_ = nullptr;
    std::vector<unsigned char> record_;
};

TEST_F(RnrLink, DataWordsCarryThePortStatusAsTheCallersReadIt)
{
    struct Port {
        int port;
        LinkState state;
        bool ok, ng;
        int callerState;
    } ports[] = {
        {0, LinkState::Up, false, false, 1},     {1, LinkState::Down, false, false, 0},
        {2, LinkState::Beacon, true, false, 2},  {3, LinkState::Training, false, false, 0},
        {4, LinkState::Beacon, false, true, 2},
    };
    model([&](auto& p, auto&) {
        for (const Port& c : ports) {
            p[c.port].state = c.state;
            p[c.port].beaconOk = c.ok;
            p[c.port].beaconNg = c.ng;
        }
    });
    setDebugWord(2, 1);
    unsigned data[30] = {};
    // A mode, PARA or not: the same words.
    for (std::vector<unsigned> para : {std::vector<unsigned>{0x3FF, 0}, std::vector<unsigned>{0x12345678, 0}}) {
        std::fill(std::begin(data), std::end(data), 0xDEADBEEF);
        const Result r = check(data, para);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        for (const Port& c : ports) {
            SCOPED_TRACE(c.port);
            EXPECT_EQ(callerState(data[c.port]), c.callerState) << std::hex << data[c.port];
            EXPECT_EQ((data[c.port] >> 2) & 1, c.ng ? 1u : 0u);   // the second sensor
        }
        for (int p = 5; p < 10; ++p)
            EXPECT_EQ(callerState(data[p]), 1) << p;
        // Port 0 up: trained, phase 0x0F0, far end router 1 port 0; its
        // lanes carry data and their MLD/PCS and DLG status show it; iCAL
        // classes comp (01) on both lanes.
        EXPECT_EQ(data[0], 0x30u | (0x0F0u << 6) | (0x10u << 20));
        EXPECT_EQ(data[10], 0x10u);
        EXPECT_EQ(data[20], 0x3u | (3u << 23) | (7u << 25) | (1u << 28) | (1u << 30));
        EXPECT_EQ(data[13] >> 24, 3u);   // own port id
        EXPECT_EQ(data[11] & 0x7FFFFF, 0x11u);
        EXPECT_EQ(data[21] & 0x7FFFFF, 0u);   // down: no lane carries data
        // No control bit: no check, no wait.
        EXPECT_EQ(r.out.find("DFE_Calibration"), std::string::npos);
        EXPECT_NE(r.out.find("NUM 0 MAX 3 00260000 00265b00 000a0001 00000000 00000000"), std::string::npos);
        EXPECT_EQ(waitsOf(5000) + waitsOf(1000), 0u);
    }
}

TEST_F(RnrLink, OneCpuAndOneRouterAreNeeded)
{
    // The CPU count is tested before the router count; without a CPU
    // handed, the CPUs are those of the routers' RNR units.
    struct Case {
        const char* units;
        uint32_t check;   // detail word 1; 0: accepted
    } cases[] = {
        {"/SYSTEM#0/CMUC#0", 1},                                  // two routers: two CPUs
        {"/SYSTEM#0/ROUTER#0,/SYSTEM#0/ROUTER#1", 1},
        {"/SYSTEM#0/NODE#0,/SYSTEM#0/CMUC#0", 6},                 // one CPU, two routers
        {"/SYSTEM#0/NODE#0,/SYSTEM#0/NODE#1,/SYSTEM#0/ROUTER#0", 1},
        {"/SYSTEM#0/NODE#0,/SYSTEM#0/ROUTER#0,/SYSTEM#0/CMUC#0", 0},
        {"/SYSTEM#0/ROUTER#0,/SYSTEM#0/CMUC#0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        unsigned data[30] = {};
        port_->clearLog();
        const Result r = run("CPUICC_E_RNR_LINK_CHECK", "", {0x3FF}, data, c.units);
        if (c.check == 0) {
            EXPECT_EQ(r.rc, 0) << std::hex << r.code;
            continue;
        }
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
        ASSERT_GE(r.detail.size(), 2u);
        EXPECT_EQ(r.detail[1], c.check);
        EXPECT_TRUE(port_->transfers().empty()) << "no register touched";
    }
}

TEST_F(RnrLink, LaneThatNeedsTuningIsFoundRetunedAndReopened)
{
    struct Case {
        bool reversed;
        int serdesLane;
    } cases[] = {{false, 7}, {true, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reversed ? "reversed" : "straight");
        model([&](auto& p, auto& l) {
            p[3].reversed = c.reversed;
            l[c.serdesLane].needsTuning = true;
        });
        router_->clearCommands();
        unsigned tunesBefore = 0;
        model([&](auto&, auto& l) { tunesBefore = l[c.serdesLane].tunes; });
        vchassis({"router", "0", "event", "3", "up"});
        // Link checks, recipe 0, error stop, error masks opened at link-up.
        control(bits({54, 51}), bits({30, 33}));
        setDebugWord(2, 1);
        unsigned data[30] = {};
        const Result r = check(data);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << "\n" << r.out.substr(0, 4000);
        // Pass 0 finds the lane (the partner of the receive side lane on a
        // reversed port), tunes it with the recipe's words, and pass 1 finds
        // the port good and ends the loop.
        const int seen = c.reversed ? c.serdesLane ^ 1 : c.serdesLane;
        EXPECT_NE(r.out.find("BAD " + std::string(seen == 7 ? "00000080" : "00000040")), std::string::npos);
        EXPECT_TRUE(contains(words(c.serdesLane), {0x260000, 0x265B00, 0x0A0001}));
        EXPECT_TRUE(words(c.serdesLane ^ 1).empty() || !contains(words(c.serdesLane ^ 1), {0x265B00}));
        EXPECT_NE(r.out.find("DFE_Calibration 1 time"), std::string::npos);
        EXPECT_NE(r.out.find("BREAK CHECK_EN 000000c0 EID 00000000 BAD 00000000"), std::string::npos);
        EXPECT_EQ(r.out.find("DFE_Calibration 2 time"), std::string::npos);
        model([&](auto&, auto& l) {
            EXPECT_FALSE(l[c.serdesLane].needsTuning);
            EXPECT_EQ(l[c.serdesLane].tunes, tunesBefore + 1);
        });
        // Pass 0: reversal and FCS waits and the two around the tuning;
        // pass 1: reversal and FCS.
        EXPECT_EQ(waitsOf(5000), 6u);
        // Stopped and reopened: FCPE restarted, ERAS cleared, error status
        // register with the port, default masks back, monitor mask open.
        EXPECT_EQ(csr(0x09300040), 0x200000007ull);
        EXPECT_EQ(csr(0x09300368), 0xFFFFFFFF00000000ull);
        EXPECT_EQ(csr(0x09300750) & 0x8000, 0u);
        const auto fb = writes(0xFB);
        ASSERT_FALSE(fb.empty());
        EXPECT_EQ(fb.front() & 0xFFFFFFFF, 0x00080007u);
        // Link-up opening: XB-TD bit 19, IMR of port 3.
        EXPECT_EQ(port_->reg(0x86) & (1u << 19), 1u << 19);
        EXPECT_EQ(port_->reg(0xBD), 0x3FFu);
        model([&](auto& p, auto&) { p[3].reversed = false; });
        port_->clearLog();
    }
}

TEST_F(RnrLink, TuneThatNeverCompletesRunsEveryPass)
{
    struct Case {
        uint64_t a, b;
        int passes;
        size_t waits5000;   // on the clock's record: reversal, FCS and the two around each tune
    } cases[] = {{bits({54, 51}), 0, 3, 12}, {bits({54, 51, 56}), 0, 10, 40}, {bits({54, 51, 56}), bits({59}), 4, 0}};
    for (const Case& c : cases) {
        model([&](auto&, auto& l) {
            l[2].needsTuning = true;
            l[2].tuneNeverCompletes = true;
        });
        vchassis({"router", "0", "event", "1", "up"});
        control(c.a, c.b);
        setDebugWord(2, 1);
        unsigned data[30] = {};
        const Result r = check(data);
        ASSERT_EQ(r.rc, 0);
        EXPECT_NE(r.out.find("DFE_Calibration " + std::to_string(c.passes - 1) + " time"), std::string::npos);
        EXPECT_EQ(r.out.find("DFE_Calibration " + std::to_string(c.passes) + " time"), std::string::npos);
        EXPECT_EQ(r.out.find("BREAK CHECK_EN"), std::string::npos);
        if (c.waits5000) {
            EXPECT_EQ(waitsOf(5000), c.waits5000);
        }
    }
}

TEST_F(RnrLink, PollsAndReadyTriesStopAtTheirLimits)
{
    // Recipe 11 (B44: receiver stop, enable, termination, DFE enable) with
    // the error stop (B30): the stopped port's receivers are checked for
    // ready in at most three tries of 20 ms, and the tune-complete polls
    // end after 64 waits of 1 ms whatever the lane answers.
    struct Case {
        const char* what;
        const char* fault;       // vchassis fault of lane 2 (port 1 lane 0)
        bool readyLimit, pollLimit;
    } cases[] = {
        {"healthy lane", nullptr, false, false},
        {"receivers never ready", "notready", true, false},
        {"tune never completes", "tunestuck", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model([&](auto&, auto& l) { l[2].needsTuning = true; });
        if (c.fault && std::string(c.fault) == "notready")
            vchassis({"router", "0", "serdes", "2", "notready"});
        if (c.fault && std::string(c.fault) == "tunestuck")
            vchassis({"router", "0", "lane", "2", "tunestuck"});
        vchassis({"router", "0", "event", "1", "up"});
        control(bits({54, 51}), bits({44, 30}));
        setDebugWord(2, 1);
        unsigned data[30] = {};
        const Result r = check(data);
        vchassis({"router", "0", "serdes", "2", "clear"});
        vchassis({"router", "0", "lane", "2", "clear"});
        ASSERT_EQ(r.rc, 0) << std::hex << r.code << "\n" << r.out.substr(0, 4000);
        // the ready check ran on the stopped port
        EXPECT_NE(r.out.find("SerDes rx_rdy check  timing 3 loop 0"), std::string::npos);
        EXPECT_EQ(r.out.find("SerDes rx_rdy check  timing 3 loop 2") != std::string::npos, c.readyLimit);
        EXPECT_EQ(r.out.find("SerDes rx_rdy check  timing 3 loop 3"), std::string::npos);
        EXPECT_EQ(r.out.find("1msec-wait loop 63") != std::string::npos, c.pollLimit);
        EXPECT_EQ(r.out.find("1msec-wait loop 64"), std::string::npos);
        auto count = [&](const std::string& text) {
            size_t n = 0;
            for (size_t at = r.out.find(text); at != std::string::npos; at = r.out.find(text, at + 1))
                ++n;
            return n;
        };
        if (c.pollLimit) {
            // the poll after each pass's tune ran to its limit (three
            // passes), each wait on the clock's record
            EXPECT_EQ(count("SerDes DFE Tune Finished\n"), 3u);
            EXPECT_EQ(count("1msec-wait loop 63"), 3u);
            EXPECT_GE(waitsOf(1), 64 * count("1msec-wait loop 63"));
        }
        if (c.readyLimit) {
            EXPECT_EQ(count("timing 3 loop 2"), count("timing 3 loop 0"));
            EXPECT_GE(waitsOf(20), 3 * count("timing 3 loop 0"));
        }
        // A lane whose tune never completes is not healed: the passes run
        // to their limit; the others are (ready bits are only reported).
        const bool healed = r.out.find("DFE_Calibration 2 time") == std::string::npos;
        EXPECT_EQ(healed, !c.pollLimit);
        model([&](auto&, auto& l) { l[2].needsTuning = false; });
        port_->clearLog();
    }
}

TEST_F(RnrLink, MovingFcsCounterAfterLinkUpStartsHardwareRecovery)
{
    vchassis({"router", "0", "lane", "4", "rate", "1000"});
    vchassis({"router", "0", "event", "2", "up"});
    vchassis({"router", "0", "event", "5", "up"});
    control(0, bits({0}));
    setDebugWord(2, 1);
    unsigned data[30] = {};
    const Result r = check(data);
    ASSERT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("REC CHECK_EN  PORT 00000024 BAD 00000010 "), std::string::npos);
    EXPECT_EQ(waitsOf(5000), 1u);   // one wait for all examined ports
    EXPECT_NE(r.out.find("REC port 2 Recovery_rc set"), std::string::npos);
    EXPECT_EQ(r.out.find("REC port 5 Recovery_rc set"), std::string::npos);
    EXPECT_EQ(csr(0x09500338), 0u);
    // The hardware recovery clears the error rate after a while.
    sp::platform::clock::sleepMs(1500);
    model([&](auto& p, auto& l) {
        EXPECT_EQ(p[2].recoveries, 1u);
        EXPECT_EQ(l[4].errorsPerSecond, 0.0);
    });
}

TEST_F(RnrLink, BeaconClearLoadsDefaultsAndRunsIdleDetect)
{
    vchassis({"router", "0", "event", "4", "beacon-clear"});
    control(0, bits({40}));
    unsigned data[30] = {};
    const Result r = check(data);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    for (int l : {8, 9}) {
        SCOPED_TRACE(l);
        const auto w = words(l);
        // Default set, the taps whose word has bit 15 (3 with bit 14, 7, 19),
        // then EID enable and iCAL enable of the idle detect.
        EXPECT_TRUE(contains(w, {0x000AFFFF, 0x262200 | 0x8000 | 0x12, 0x263000 | 0x34, 0x263C00 | 0x8081}));
        EXPECT_TRUE(contains(w, {0x00200020, 0x00200020}) || contains(w, {0x00200020}));
        EXPECT_NE(std::find(w.begin(), w.end(), 0x000A0001u), w.end());
    }
    const auto w6 = words(6);
    EXPECT_EQ(std::find(w6.begin(), w6.end(), 0x000AFFFFu), w6.end());
}

TEST_F(RnrLink, LinkOffPortIsClosed)
{
    port_->setReg(0x86, 0x03FF1234);
    vchassis({"router", "0", "event", "2", "off"});
    control(0, bits({33}));
    unsigned data[30] = {};
    const Result r = check(data);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(port_->reg(0xBC), 0x21u);          // IMR bits 0 and 5
    EXPECT_EQ(port_->reg(0x86), 0x03FB0000u);    // XB-TD bit 18 and bits 0-15 cleared
    EXPECT_EQ(csr(0x09200350), ~0ull);           // error masks
    EXPECT_EQ(csr(0x09200378), 0xFFFFFFFFFFFFFFFFull);
    for (int l : {4, 5})
        EXPECT_TRUE(contains(words(l), {0x00200020, 0x000A0001})) << l;
    EXPECT_EQ(callerState(data[2]), 0);
}

TEST_F(RnrLink, SerdesInterruptThatNeverCompletesFailsTheRunAtItsEnd)
{
    unsigned healthy[30] = {};
    ASSERT_EQ(check(healthy).rc, 0);

    // Lane 0's SerDes interrupts never complete while port 2 goes off: the
    // routine's error does not stop the run.
    port_->setReg(0x86, 0x03FF1234);
    vchassis({"router", "0", "event", "2", "off"});
    vchassis({"router", "0", "lane", "0", "stuck"});
    control(0, bits({33}));
    unsigned data[30] = {};
    const Result r = check(data);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_STATE_UE);
    // The snapshot is complete: DATA holds every port, the lane words
    // included.
    for (int p = 0; p < 10; ++p)
        if (p != 2) {
            EXPECT_EQ(callerState(data[p]), 1) << p;
            EXPECT_EQ(data[20 + p] & 0x0F800000u, healthy[20 + p] & 0x0F800000u) << p;
        }
    // The link-off event read by this run is acted on: the port is closed.
    EXPECT_EQ(port_->reg(0xBC), 0x21u);
    EXPECT_EQ(port_->reg(0x86), 0x03FB0000u);
    EXPECT_EQ(csr(0x09200350), ~0ull);
    EXPECT_EQ(callerState(data[2]), 0);
}

// With the forcing debug bit, a caller's port word can carry a notice in
// bits 14-12: link off forced on port 2 closes it as a real event would.
TEST_F(RnrLink, ForcedNoticeComesFromTheCallersPortWord)
{
    port_->setReg(0x86, 0x03FF1234);
    control(0, bits({33}));
    unsigned data[30] = {};
    ASSERT_EQ(check(data, {0x1004}).rc, 0);   // no forcing without the debug bit
    EXPECT_NE(port_->reg(0xBC), 0x21u);
    setDebugWord(29, 1u << 8);
    const Result r = check(data, {0x1004});
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    EXPECT_EQ(port_->reg(0xBC), 0x21u);
    EXPECT_EQ(port_->reg(0x86), 0x03FB0000u);
}

TEST_F(RnrLink, NoticesRunTheOpticalModuleHaps)
{
    // The CPUs and optical modules of CMU 0 are installed.
    for (const char* cpu : {"/SYSTEM#0/CMU#0/CPU#0", "/SYSTEM#0/CMU#0/CPU#1", "/SYSTEM#0/CMU#0/AOC#0",
                            "/SYSTEM#0/CMU#0/AOC#1", "/SYSTEM#0/CMU#0/AOC#2"}) {
        uint32_t rec[8] = {0x80000000u};
        sp::sysobj::TreePath(cpu).getComponent()->setProperty(PROP_CURRENT_COMMON_INFO, rec, sizeof rec);
    }
    // The modules' power and reset lines released.
    const uint8_t release[3] = {2, 0x22, 0x02};
    sp::sim::env::of(vc_->model())->cmu[0][1]->write(release, 3);
    // Link up on port 7 (module 0) with INT_BEACON_CHK masked: the start
    // notice, then the LED.
    port_->setCsr(0x09700750, 0x8000);
    vchassis({"router", "0", "event", "7", "up"});
    setDebugWord(2, 1);
    unsigned data[30] = {};
    Result r = check(data);
    EXPECT_NE(r.out.find("port 7 linkup exec AOC_E_RT_SBC_START"), std::string::npos);
    EXPECT_NE(r.out.find("port 7 linkup exec AOC_E_CMUC_LED_LIGHT"), std::string::npos);
    EXPECT_NE(r.out.find("port 0 Not Select"), std::string::npos);

    struct Case {
        int naks;
        uint32_t code;
        bool exitTrace;
    } cases[] = {{3, kHapAccessCei, true}, {7, kHapAccessUe, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.naks);
        vchassis({"router", "0", "event", "5", "beacon-ok"});
        vchassis({"aoc", "0", "1", "nak", std::to_string(c.naks)});
        r = check(data);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out.find("port 9 Not Select") != std::string::npos, c.exitTrace);
        if (c.code == kHapAccessCei) {
            // The module of port 5, named by the failed notice and again
            // with the error reported at the end.
            ASSERT_FALSE(r.errUnits.empty());
            EXPECT_EQ(std::count(r.errUnits.begin(), r.errUnits.end(), COMPO_AOC),
                      static_cast<long>(r.errUnits.size()));
        }
        vchassis({"aoc", "0", "1", "nak", "0"});
    }
}

} // namespace
