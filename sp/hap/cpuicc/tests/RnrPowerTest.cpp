// Router power-on, start, stop and power-off through the engine and the
// product hardware access API on the simulated router of node 0.

#include "IccFixture.h"

#include "dataload/GenDataLoader.h"

#include "model/Chassis.h"
#include "model/router/RouterModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace icctest;
using sp::sim::router::LinkState;

namespace {

constexpr const char* kPowerUnits = "/SYSTEM#0/ROUTER#0,/SYSTEM#0/NODE#0";
constexpr uint32_t kXb[20] = {0x4A000090, 0x4A000098, 0x4A0000A0, 0x4A0000A8, 0x4A0000B0, 0x4A0000D0, 0x4A000130,
                              0x4A000138, 0x4A000140, 0x4A000148, 0x4A000150, 0x4A000158, 0x4A000160, 0x4A000168,
                              0x4A000170, 0x4A000178, 0x4A0001E0, 0x4A000350, 0x4A000358, 0x4A000360};

class RnrPower : public IccProduct {
protected:
    // The link check runs the optical-module HAPs.
    const char* extraPlugin() const override { return AOC_PLUGIN_PATH; }

    void SetUp() override
    {
        IccProduct::SetUp();
        setDebugWord(2, 1);   // the HAPs' print lines
        router_ = sp::sim::router::router(vc_->model(), 0);
        ASSERT_NE(router_, nullptr);
        std::vector<sp::sysobj::Component*> rnrs;
        sp::sysobj::TreePath("/SYSTEM#0/ROUTER#0").getComponent()->getComponent(COMPO_RNR, rnrs);
        ASSERT_EQ(rnrs.size(), 1u);
        rnr_ = rnrs[0];
        // The router's generation data.
        rec_.assign(9216, 0);
        put32(32, 0x00000001);
        put32(36, 0x00000080);
        for (int k = 0; k < 6; ++k)
            put64(40 + 8 * k, 0x00A0000100010000ull + k);
        put32(88, 0x3);
        put32(92, 0x10);
        put32(96, 0xFFFFFFF0);
        put32(100, 0xFFFF0000);
        for (int k = 0; k < 5; ++k)
            put32(188 + 4 * k, 0x11110000u * (k + 1) + 0x1234);
        for (int k = 0; k < 20; ++k)
            put64(256 + 8 * k, 0xC0DE000000000000ull | (static_cast<uint64_t>(k) << 8));
        // Link registers: td_opsr[i] = 0x7D00 + i; [93] asks for the error
        // mask broadcast (bit 33).
        for (int i = 0; i < 93; ++i)
            put64(896 + 8 * i, 0x7D00u + static_cast<unsigned>(i));
        put64(896 + 8 * 86, 0);
        put64(896 + 8 * 93, 1ull << 33);
        rnr_->setProperty(PROP_CURRENT_HARD_INFO, rec_.data(), rec_.size());
        // The router's port configuration: ids 0x10..0xA0, X1 Y2 Z3 A1 B2 C1.
        unsigned char router[512] = {1, 2, 3, 1, 2, 1};
        for (int p = 0; p < 10; ++p)
            router[16 + 16 * p + 8] = static_cast<unsigned char>(0x10 * (p + 1));
        sp::sysobj::TreePath("/SYSTEM#0/ROUTER#0").getComponent()->setProperty(PROP_CURRENT_HARD_INFO, router,
                                                                                sizeof router);
    }

    void put32(unsigned o, uint32_t v) { std::memcpy(&rec_[o], &v, 4); }
    void put64(unsigned o, uint64_t v) { std::memcpy(&rec_[o], &v, 8); }

    Result hap(const char* name, const char* units = kPowerUnits)
    {
        unsigned data[64] = {};
        sp::platform::clock::clearRequestedWaits();
        return run(name, "", {}, data, units);
    }
    size_t powerWaits(uint64_t ms)
    {
        const auto w = sp::platform::clock::requestedWaitsUs();
        return static_cast<size_t>(std::count(w.begin(), w.end(), ms * 1000));
    }
    uint32_t reg(uint8_t cmd) { return static_cast<uint32_t>(port_->reg(cmd)); }
    std::vector<LinkState> states()
    {
        std::vector<LinkState> out;
        router_->with([&](auto& ports, auto&) {
            for (const auto& p : ports)
                out.push_back(p.state);
            return 0;
        });
        return out;
    }
    static bool allFlagsZero(const std::string& out)
    {
        size_t at = 0, n = 0;
        while ((at = out.find("FLAG:", at)) != std::string::npos) {
            if (out.compare(at + 5, 8, "00000000") != 0 && out.compare(at + 5, 8, "00000001") != 0)
                return false;
            at += 5;
            ++n;
        }
        return n > 0;
    }

    sp::sim::router::Router* router_ = nullptr;
    sp::sysobj::Component* rnr_ = nullptr;
    std::vector<unsigned char> rec_;
};

TEST_F(RnrPower, OffOnStartStopOffLeaveTheRegistersAsStated)
{
    // The chassis starts with the router running; power-off takes it down.
    Result r = hap("CPUICC_T_RNR_POFF");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(reg(0x88), 0u);
    EXPECT_EQ(reg(0x89) & 0x3FF, 0u);
    EXPECT_EQ(reg(0x83) & 0x00C00000, 0u);
    for (LinkState s : states())
        EXPECT_EQ(s, LinkState::Down);

    r = hap("CPUICC_T_RNR_PON");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("cpuicc_t_rnr_pon 03.2 PHASE:00000009 FLAG:00000000) - PLL check-lock"), std::string::npos);
    EXPECT_NE(r.out.find("cpuicc_t_rnr_pon end       PHASE:0000000b FLAG:00000000)"), std::string::npos);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(reg(static_cast<uint8_t>(0x90 + k)), 0x11110000u * (k + 1) + 0x1234) << k;
    EXPECT_EQ(reg(0x9C), 0x3u);
    EXPECT_EQ(reg(0x9D), 0x10u);
    EXPECT_EQ(reg(0x84), 0x80000080u);
    EXPECT_EQ(writes(0xFC).size(), 6u);
    EXPECT_EQ(writes(0xFC).back(), 0x00A0000100010005ull);
    EXPECT_EQ(reg(0x83) & 0x00C00000, 0x00C00000u);   // both released
    EXPECT_EQ(reg(0x88), 0x80000000u);
    EXPECT_EQ(reg(0x89), 0x00800000u);
    // Each lock comes on the second poll: one 1 ms wait each.
    EXPECT_EQ(powerWaits(1), 2u);

    r = hap("CPUICC_T_RNR_START");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_TRUE(allFlagsZero(r.out)) << r.out;
    EXPECT_NE(r.out.find("cpuicc_t_rnr_start 12.1 (skip)"), std::string::npos);
    EXPECT_EQ(port_->csr(0x4A000020), 0xA987654321ull);
    EXPECT_EQ(port_->csr(0x4A000038), 0x80000000000443D0ull);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(port_->csr(kXb[k]), 0xC0DE000000000000ull | (static_cast<uint64_t>(k) << 8)) << k;
    EXPECT_EQ(reg(0xA1), 0xFFFFFFF0u);
    EXPECT_EQ(reg(0xA3), 0xFFFF0000u & 0xFFFC210Au);
    EXPECT_EQ(reg(0xA7), 0xFFFC210Au);
    EXPECT_EQ(reg(0xA8), 0xFFFC210Au);
    EXPECT_EQ(reg(0x8C), 0u);
    EXPECT_EQ(writes(0x8C), (std::vector<uint64_t>{0x20000000u, 0}));
    EXPECT_EQ(reg(0x88), 0xA0000000u);
    EXPECT_EQ(reg(0x89), 0x00A00000u);
    // Ports stay down until their links are brought up.
    for (LinkState s : states())
        EXPECT_EQ(s, LinkState::Down);

    r = hap("CPUICC_T_RNR_STOP");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(reg(0xA3), 0u);
    EXPECT_EQ(reg(0xA1), 0u);
    for (uint8_t c = 0xBA; c <= 0xC3; ++c)
        EXPECT_EQ(reg(c), 0u);
    EXPECT_EQ(reg(0x88), 0x80000000u);   // bit 31 and clock bit 23 stay
    EXPECT_EQ(reg(0x89), 0x00800000u);

    r = hap("CPUICC_T_RNR_POFF");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(reg(0x88), 0u);
    EXPECT_EQ(reg(0x89), 0u);
    EXPECT_EQ(reg(0x83) & 0x00C00000, 0u);
}

TEST_F(RnrPower, PllThatNeverLocksFailsAfterSixteenReadsUnlessLockChecksPass)
{
    ASSERT_EQ(hap("CPUICC_T_RNR_POFF").rc, 0);
    vchassis({"rnrpower", "0", "pll", "nolock"});
    const size_t before = reads(0x83);
    Result r = hap("CPUICC_T_RNR_PON");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(r.detail[2], 0x302u);
    EXPECT_EQ(r.detail[3], 0x1u);
    EXPECT_EQ(r.detail[4], 15u);
    EXPECT_EQ(r.detail[5], 0x83000000u);
    EXPECT_EQ(r.detail[9], r.detail[7] | 0x20u);
    EXPECT_EQ(r.detail[7] & 0x00800000u, 0x00800000u);
    EXPECT_EQ(powerWaits(1), 16u);
    // 02.3 and 03.1 read 0x83 twice; the poll sixteen times.
    EXPECT_EQ(reads(0x83) - before, 2u + 16u);
    EXPECT_EQ(r.errUnits, std::vector<int>{COMPO_RNR});

    // Debug word 29 bit 30 lets both lock polls pass.
    setDebugWord(29, 1u << 30);
    r = hap("CPUICC_T_RNR_PON");
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("03.2 PHASE:00000009 FLAG:00000001"), std::string::npos);
    EXPECT_NE(r.out.find("03.4 PHASE:0000000b FLAG:00000001"), std::string::npos);
    EXPECT_EQ(powerWaits(1), 32u);
}

// A register whose bits read other than written, per HAP and DBGFLAG.
TEST_F(RnrPower, ReadBackMismatchFailsItsStepUnlessItsPassBitIsSet)
{
    struct Case {
        const char* hap;
        uint32_t word29;
        uint8_t cmd;
        uint32_t mask, value;
        int rc;
        uint32_t step, flag, offset, read, written;
    };
    const Case cases[] = {
        // three-bit form: FLAG bit 2
        {"CPUICC_T_RNR_PON", 0, 0x88, 0x1, 0x1, -1, 0x30A, 0x4, 0x88000000, 0x1, 0},
        // DBGFLAG 0x7F: 03.A passes (0x40), 03.C passes on any DBGFLAG
        {"CPUICC_T_RNR_PON", 7, 0x88, 0x1, 0x1, 0, 0, 0, 0, 0, 0},
        // batch form: bit k of the register
        {"CPUICC_T_RNR_PON", 0, 0x92, 0xFF, 0, -1, 0x102, 0x4, 0x92000000, 0x33331200, 0x33331234},
        {"CPUICC_T_RNR_PON", 1, 0x92, 0xFF, 0, 0, 0, 0, 0, 0, 0},
        // four-bit form: FLAG bit 3
        {"CPUICC_T_RNR_STOP", 0, 0x89, 0x00200000, 0x00200000, -1, 0x200, 0x8, 0x89000000, 0x00A00000, 0x00800000},
        {"CPUICC_T_RNR_STOP", 3, 0x89, 0x00200000, 0x00200000, -1, 0x200, 0x8, 0x89000000, 0x00A00000, 0x00800000},
        {"CPUICC_T_RNR_STOP", 3, 0x88, 0x20000000, 0x20000000, 0, 0, 0, 0, 0, 0},
        {"CPUICC_T_RNR_STOP", 0, 0xC1, 0x1, 0x1, -1, 0x102, 0x80, 0xC1000000, 0x1, 0},
        {"CPUICC_T_RNR_STOP", 2, 0xC1, 0x1, 0x1, 0, 0, 0, 0, 0, 0},
        {"CPUICC_T_RNR_POFF", 0, 0x88, 0x1, 0x1, -1, 0x00B, 0x4, 0x88000000, 0x1, 0},
        {"CPUICC_T_RNR_POFF", 5, 0x88, 0x1, 0x1, 0, 0, 0, 0, 0, 0},
        {"CPUICC_T_RNR_POFF", 0, 0x83, 0x00400000, 0x00400000, -1, 0x101, 0x8, 0x83000000, 0, 0},
        // the ERPAS mask is compared under 0xC00FFFFF
        {"CPUICC_T_RNR_START", 0, 0xA1, 0x00100000, 0, 0, 0, 0, 0, 0, 0},
        {"CPUICC_T_RNR_START", 0, 0xA1, 0x1, 0x1, -1, 0x1400, 0x4, 0xA1000000, 0xFFFFFFF1, 0xFFFFFFF0},
        {"CPUICC_T_RNR_START", 1, 0xA1, 0x1, 0x1, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hap) + " word29 " + std::to_string(c.word29) + " cmd " + std::to_string(c.cmd));
        // A powered, stopped router each time.
        vchassis({"rnrpower", "0", "stuck", std::to_string(c.cmd), "0", "0"});
        setDebugWord(29, 0);
        ASSERT_EQ(hap("CPUICC_T_RNR_POFF").rc, 0);
        ASSERT_EQ(hap("CPUICC_T_RNR_PON").rc, 0);
        vchassis({"rnrpower", "0", "stuck", std::to_string(c.cmd), std::to_string(c.mask), std::to_string(c.value)});
        setDebugWord(29, c.word29);
        Result r = hap(c.hap);
        vchassis({"rnrpower", "0", "stuck", std::to_string(c.cmd), "0", "0"});
        EXPECT_EQ(r.rc, c.rc) << r.out;
        if (c.rc == 0)
            continue;
        EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
        EXPECT_EQ(r.detail[2], c.step);
        EXPECT_EQ(r.detail[3], c.flag);
        EXPECT_EQ(r.detail[5], c.offset);
        if (c.cmd != 0x83) {
            EXPECT_EQ(r.detail[7], c.read);
            EXPECT_EQ(r.detail[9], c.written);
        }
        EXPECT_EQ(r.errUnits, std::vector<int>{COMPO_RNR});
    }
}

TEST_F(RnrPower, FailedCrossbarWriteEndsTheListAtItsIndex)
{
    vchassis({"rnrpower", "0", "csrfail", std::to_string(kXb[6]), "-1"});
    Result r = hap("CPUICC_T_RNR_START");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE) << r.out;
    EXPECT_EQ(r.detail[2], 0x1303u) << r.detail[0] << " " << r.detail[1] << " " << r.errCode;
    EXPECT_EQ(r.detail[3], 0xFFFFFFFFu);   // the CSR routine's result
    EXPECT_EQ(r.detail[4], 6u);
    EXPECT_EQ(r.detail[5], 0u);
    EXPECT_EQ(port_->csr(kXb[5]), 0xC0DE000000000500ull);
    EXPECT_NE(port_->csr(kXb[7]), 0xC0DE000000000700ull);   // not written after the failure
    EXPECT_EQ(r.errUnits, std::vector<int>{COMPO_RNR});

    // Go-on mode: every step runs and the start ends well.
    setDebugWord(29, 0x1);
    r = hap("CPUICC_T_RNR_START");
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(reg(0xA3), 0xFFFF0000u & 0xFFFC210Au);

    // Without CSR writes the crossbar is not touched and the start ends well.
    vchassis({"rnrpower", "0", "csrfail", std::to_string(kXb[6]), "0"});
    setDebugWord(29, 0x20);
    port_->setCsr(kXb[0], 0);
    r = hap("CPUICC_T_RNR_START");
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(port_->csr(kXb[0]), 0u);
    EXPECT_NE(r.out.find("cpuicc_t_rnr_start 13.3 FLAG:00000000"), std::string::npos);
}

TEST_F(RnrPower, WrongUnitsAreRefusedBeforeAnyAccess)
{
    struct Case {
        const char* hap;
        const char* units;
        uint32_t check, detail3;
    };
    const Case cases[] = {
        {"CPUICC_T_RNR_PON", "/SYSTEM#0/NODE#0", 6, 0},
        {"CPUICC_T_RNR_PON", "/SYSTEM#0/ROUTER#0,/SYSTEM#0/NODE#0,/SYSTEM#0/NODE#1", 1, 0},
        {"CPUICC_T_RNR_START", "/SYSTEM#0/ROUTER#0,/SYSTEM#0/NODE#0,/SYSTEM#0/NODE#1", 1, 1},
        // A CMU controller alone hands both of its routers: no CPU of its own.
        {"CPUICC_T_RNR_STOP", "/SYSTEM#0/CMUC#0", 1, 0},
        {"CPUICC_T_RNR_POFF", "/SYSTEM#0/CMUC#0", 1, 0},
        {"CPUICC_T_RNR_POFF", "/SYSTEM#0/ROUTER#0,/SYSTEM#0/NODE#0,/SYSTEM#0/NODE#1", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hap) + " " + c.units);
        const size_t before = port_->transfers().size();
        Result r = hap(c.hap, c.units);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
        EXPECT_EQ(r.detail[1], c.check);
        EXPECT_EQ(r.detail[3], c.detail3);
        EXPECT_TRUE(r.errUnits.empty());
        EXPECT_EQ(port_->transfers().size(), before);
    }
}

TEST_F(RnrPower, RouterHandedWithItsControllerIsReachedThroughItsOwnRnr)
{
    // As the router tables hand it: no CPU, the router's own RNR.
    struct Step {
        const char* hap;
        uint32_t reset, clock;
    };
    const Step steps[] = {
        {"CPUICC_T_RNR_POFF", 0, 0},
        {"CPUICC_T_RNR_PON", 0x80000000u, 0x00800000u},
        {"CPUICC_T_RNR_START", 0xA0000000u, 0x00A00000u},
        {"CPUICC_T_RNR_STOP", 0x80000000u, 0x00800000u},
        {"CPUICC_T_RNR_POFF", 0, 0},
    };
    sp::sim::icc::IccPort* other = sp::sim::icc::port(vc_->model(), 1);
    ASSERT_NE(other, nullptr);
    const size_t otherBefore = other->transfers().size();
    for (const Step& st : steps) {
        SCOPED_TRACE(st.hap);
        const Result r = hap(st.hap, "/SYSTEM#0/ROUTER#0,/SYSTEM#0/CMUC#0");
        ASSERT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(reg(0x88), st.reset);
        EXPECT_EQ(reg(0x89), st.clock);
    }
    EXPECT_EQ(reg(0xA3), 0u);   // stopped: the router's error mask closed again
    // The controller's other router is not touched.
    EXPECT_EQ(other->transfers().size(), otherBefore);
}

TEST_F(RnrPower, StartWithTwoRoutersUsesTheFirst)
{
    Result r = hap("CPUICC_T_RNR_START", "/SYSTEM#0/ROUTER#0,/SYSTEM#0/ROUTER#1,/SYSTEM#0/NODE#0");
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(port_->csr(0x4A000020), 0xA987654321ull);
}

constexpr const char* kLinkUnits = "/SYSTEM#0/ROUTER#0,/SYSTEM#0/CMUC#0";

uint64_t td(int p, uint32_t r)
{
    return 0x49000000ull | (static_cast<uint64_t>(p) << 20) | r;
}

class RnrLinkUp : public RnrPower {
protected:
    Result linkUp(uint32_t ports, uint32_t steps)
    {
        unsigned data[64] = {};
        return run("CPUICC_T_RNR_LINK_UP", "", {ports, steps}, data, kLinkUnits);
    }
    // Off, on and started: every port down with its clock stopped.
    void started()
    {
        ASSERT_EQ(hap("CPUICC_T_RNR_POFF").rc, 0);
        ASSERT_EQ(hap("CPUICC_T_RNR_PON").rc, 0);
        ASSERT_EQ(hap("CPUICC_T_RNR_START").rc, 0);
    }
    // Waits (bounded) until the model shows every port of `ports` up.
    bool upWithin(uint32_t ports)
    {
        for (int i = 0; i < 2000; ++i) {
            const auto st = states();
            bool all = true;
            for (int p = 0; p < 10; ++p)
                all &= !(ports & (1u << p)) || st[static_cast<size_t>(p)] == LinkState::Up;
            if (all)
                return true;
            sp::platform::clock::sleepMs(1);
        }
        return false;
    }
    size_t csrWritesTo(uint64_t address)
    {
        // The mailbox address word carries the CSR address in its low bits.
        size_t n = 0;
        for (uint64_t w : writes(0xFF))
            n += (w & 0x3FFFFFF8u) == (address & 0x3FFFFFF8u);
        return n;
    }
};

TEST_F(RnrLinkUp, PoweredRouterComesUpAndTheLinkCheckSeesItsPorts)
{
    started();
    Result r = linkUp(0x3FF, 0x700FF);
    ASSERT_EQ(r.rc, 0) << r.out;
    for (int p = 0; p < 10; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(port_->csr(td(p, 0x018)), 0x7D02u);
        EXPECT_EQ(port_->csr(td(p, 0x1058 + 8 * 5)), 0x7D00u + 92);
        EXPECT_EQ(port_->csr(td(p, 0x0C0)) & 1, 1u);
    }
    // Error masks: one broadcast of four words.
    EXPECT_EQ(port_->csr(td(9, 0x380)), ~0ull);
    EXPECT_EQ(port_->csr(td(9, 0x398)), (0x7D00u + 53) | 0xFFFFFCCFFFFFFFFFull);
    // Port identifier: td_opsr[3] with the id's upper nibble in bits 35:32
    // and its far coordinates.
    EXPECT_NE(r.out.find("pa 0000000049000020 data 0000000100007d03"), std::string::npos);
    EXPECT_NE(r.out.find("pa 0000000049900020 data 0000000a00007d03"), std::string::npos);
    // X and Z odd: ports 7 and 1 get the lane reversal.
    EXPECT_NE(r.out.find("LANE REVERSAL result 00000082 set 00000082"), std::string::npos);
    EXPECT_NE(r.out.find("Write REVERSAL LANE 7"), std::string::npos);
    EXPECT_NE(r.out.find("Write REVERSAL LANE 1"), std::string::npos);
    EXPECT_EQ(r.out.find("Write REVERSAL LANE 5"), std::string::npos);
    EXPECT_NE(r.out.find("Onborad Rbist 256/512/1024"), std::string::npos);
    EXPECT_EQ(writes(0xFA).back(), 0x3FFu);
    EXPECT_EQ(writes(0xA0).back(), 0xFFFFFu);
    EXPECT_EQ(reg(0x88), 0xA00003FFu);
    EXPECT_NE(vchassis({"rnrpower", "0", "show"}).find("port-clock 0x3ff"), std::string::npos);
    ASSERT_TRUE(upWithin(0x3FF));

    unsigned data[64] = {};
    r = run("CPUICC_E_RNR_LINK_CHECK", "", {0x3FF, 0}, data, kLinkUnits);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    for (int p = 0; p < 10; ++p) {
        EXPECT_EQ(data[p] & 0x30, 0x30u) << p;
        EXPECT_EQ((data[p] >> 6) & 0xFFF, 0x0F0u) << p;
        // the identifier written shows in the port's status word
        EXPECT_EQ(data[10 + p] & 0x7FFFFF, 0x7D03u) << p;
    }

    // A second link-up leaves the ports that are up alone.
    const size_t before = writes(0xFF).size();
    r = linkUp(0x3FF, 0x700FF);
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("SKIP 000003ff TARTGET 00000000"), std::string::npos);
    EXPECT_EQ(csrWritesTo(td(0, 0x018)), 1u);
    (void)before;

    // A port that went off with its clock running only has its errors cleared.
    vchassis({"router", "0", "event", "3", "off"});
    r = linkUp(0x3FF, 0x700FF);
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("TARTGET 00000008"), std::string::npos);
    EXPECT_EQ(csrWritesTo(td(3, 0x018)), 1u);
    EXPECT_EQ(writes(0xFA).back(), 0x8u);
    EXPECT_EQ(writes(0xA0).back(), 0x2008u);
}

TEST_F(RnrLinkUp, RouterRecordFromTheShippedDataReachesStartAndLinkUp)
{
    // The router records the loader fills from the shipped data, in place
    // of the fixture's own.
    std::filesystem::create_directories(root_.path("/sp/gendata"));
    std::filesystem::copy(sp::test::sourceDir() + "/data/sp/gendata/ROUTER", root_.path("/sp/gendata/ROUTER"));
    std::vector<unsigned char> zero(512, 0);
    sp::sysobj::Component* router = sp::sysobj::TreePath("/SYSTEM#0/ROUTER#0").getComponent();
    router->setProperty(PROP_CURRENT_HARD_INFO, zero.data(), zero.size());
    sp::dataload::GenDataLoader loader;
    loader.setROUTERHardInfo(router);
    unsigned char rec[512] = {};
    ASSERT_EQ(router->getProperty(PROP_CURRENT_HARD_INFO, rec, sizeof rec), 512u);
    EXPECT_EQ(rec[16 + 8], 0x11);   // port 0's id byte

    started();
    // Port ids 1-10 in the crossbar's identifier register.
    EXPECT_EQ(port_->csr(0x4A000020), 0xA987654321ull);
    Result r = linkUp(0x3FF, 0x700FF);
    ASSERT_EQ(r.rc, 0) << r.out;
    // Router 0's far ends: port 0 router 1 (X 1), port 2 router 2 (Y 1),
    // port 6 router 8 (A 1), port 8 router 3 (X and Y 1).
    for (const char* line :
         {"SELFPORTID 0000000000000001 OTHERPORTID 0000000000000001 PHYSICALNUMBER 00000000",
          "OTHER X:0000000000000001 Y:0000000000000000 Z:0000000000000000 A:0000000000000000",
          "OTHER X:0000000000000000 Y:0000000000000001 Z:0000000000000000 A:0000000000000000",
          "OTHER X:0000000000000000 Y:0000000000000000 Z:0000000000000000 A:0000000000000001",
          "OTHER X:0000000000000001 Y:0000000000000001 Z:0000000000000000 A:0000000000000000"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    // Router 0 lies at the origin: no lane reversal.
    EXPECT_NE(r.out.find("LANE REVERSAL result 00000000"), std::string::npos);
}

TEST_F(RnrLinkUp, FailedCheckOrWriteGivesItsRecord)
{
    struct Case {
        const char* what;
        std::vector<std::string> fault;
        uint32_t detail1, detail2, detail4, detail8;
    };
    const Case cases[] = {
        // a retry counter of port 3 that does not clear
        {"retry", {"rnrpower", "0", "stuck", std::to_string(0xD8 + 3), "1023", "1"}, 0x1304, 1, 1, 0x8},
        // the history bit stays
        {"history", {"rnrpower", "0", "stuck", std::to_string(0x8C), std::to_string(0x40000000), std::to_string(0x40000000)},
         0x1304, 2, 0x40000000, 0x3FF},
        // a step-0 write of row 4 on port 2: reported after all rows
        // (detail 2: the index of the data word the mailbox refused)
        {"row4", {"rnrpower", "0", "csrfail", std::to_string(td(2, 0x090)), "-1"}, 0x1142, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        started();
        vchassis(c.fault);
        Result r = linkUp(0x3FF, 0x700FF);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE);
        EXPECT_EQ(r.detail[1], c.detail1);
        EXPECT_EQ(r.detail[2], c.detail2);
        EXPECT_EQ(r.detail[4], c.detail4);
        EXPECT_EQ(r.detail[8], c.detail8);
        EXPECT_NE(std::find(r.errUnits.begin(), r.errUnits.end(), COMPO_RNR), r.errUnits.end());
        if (std::string(c.what) == "row4") {
            // every row of every port was still written
            EXPECT_EQ(port_->csr(td(9, 0x1058 + 8 * 5)), 0x7D00u + 92);
            EXPECT_EQ(port_->csr(td(3, 0x090)), 0x7D00u + 16);
            vchassis({"rnrpower", "0", "csrfail", std::to_string(td(2, 0x090)), "0"});
        } else {
            vchassis({c.fault[0], c.fault[1], c.fault[2], c.fault[3], "0", "0"});
        }
    }
}

TEST_F(RnrLinkUp, PortsStepsAndReversalAsTheWordsSay)
{
    struct Case {
        uint32_t ports, steps, w30, w31;
        bool access;
        const char* line;
    };
    const Case cases[] = {
        {0, 0x700FF, 0, 0, false, nullptr},
        {0x3FF, 0x100, 0, 0, false, nullptr},
        {0x3FF, 0x1, 0, 0, true, "LANE REVERSAL result 00000082 set 00000082"},
        {0x3FF, 0x1, 1u << 21, 0, true, "LANE REVERSAL result 00000082 set 00000082"},
        // router 0 is even and its bit 1 is clear: ports 5 and 7 lose the reversal
        {0x3FF, 0x1, 0, 1u << 31, true, "LANE REVERSAL result 00000082 set 00000002"},
        {0x3FF, 0x1, 0, 1u << 30, true, "LANE REVERSAL result 00000082 set 00000082"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ports) + " " + std::to_string(c.steps));
        ASSERT_EQ(hap("CPUICC_T_RNR_POFF").rc, 0);
        setDebugWord(30, c.w30);
        setDebugWord(31, c.w31);
        const size_t before = port_->transfers().size();
        Result r = linkUp(c.ports, c.steps);
        EXPECT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(port_->transfers().size() > before, c.access);
        if (c.line) {
            EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        }
    }
}

} // namespace

namespace {

class RnrLinkDown : public RnrLinkUp {
protected:
    Result linkDown(uint32_t ports, uint32_t steps)
    {
        unsigned data[64] = {};
        return run("CPUICC_T_RNR_LINK_DOWN", "", {ports, steps}, data, "/SYSTEM#0/ROUTER#0");
    }
    void allUp()
    {
        started();
        ASSERT_EQ(linkUp(0x3FF, 0x700FF).rc, 0);
        ASSERT_TRUE(upWithin(0x3FF));
    }
    // The receivers the take-down stopped, in order.
    static std::vector<std::string> stopped(const std::string& out)
    {
        std::vector<std::string> lanes;
        size_t at = 0;
        const std::string key = "ReceiverAddress ";
        while ((at = out.find(key, at)) != std::string::npos) {
            lanes.push_back(out.substr(at + key.size(), 8));
            at += key.size();
        }
        return lanes;
    }
};

TEST_F(RnrLinkDown, PortsGoDownAsTheStepsSayAndComeBackWithLinkUp)
{
    allUp();
    // erasm_tl all ones: the close writes bits 0 and 5 only.
    for (int p = 0; p < 10; ++p)
        put32(104 + 4 * p, 0xFFFFFFFF);
    rnr_->setProperty(PROP_CURRENT_HARD_INFO, rec_.data(), rec_.size());
    const uint32_t before87 = reg(0x87);
    Result r = linkDown(0x3FF, 0xF0007);
    ASSERT_EQ(r.rc, 0) << r.out;
    for (int p = 0; p < 10; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(reg(static_cast<uint8_t>(0xBA + p)), 0x21u);
        EXPECT_EQ(port_->csr(td(p, 0x0C0)) & 3, 0u);
        EXPECT_EQ(port_->csr(td(p, 0x018)), 0x7D02u & 0x11u);
    }
    EXPECT_EQ(reg(0x86) & 0x3FFFFFF, 0u);
    EXPECT_EQ(reg(0x89) & 0x3FF, 0u);
    EXPECT_EQ(reg(0x88) & 0x3FF, 0u);
    EXPECT_EQ(reg(0x87), (before87 & 0x0FF00000u) | 0xA0000000u | 0xFFFFFu);
    EXPECT_EQ(stopped(r.out).size(), 20u);
    for (LinkState s : states())
        EXPECT_EQ(s, LinkState::Down);

    // A second take-down finds every port excluded and touches nothing.
    const size_t writesBefore = writes(0x89).size();
    r = linkDown(0x3FF, 0xF0007);
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("EXCLUDE 000003ff DOWN 00000000"), std::string::npos) << r.out;
    EXPECT_EQ(writes(0x89).size(), writesBefore);
    EXPECT_TRUE(stopped(r.out).empty());

    // Link-up brings them back, and the link check sees them.
    r = linkUp(0x3FF, 0x700FF);
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("SKIP 00000000 TARTGET 000003ff"), std::string::npos);
    ASSERT_TRUE(upWithin(0x3FF));
}

TEST_F(RnrLinkDown, PortSetsAndStepsFromTheWords)
{
    struct Case {
        const char* what;
        uint32_t ports, steps, allPortsFlag, preDown;
        const char* sets;                      // the trace of the sets
        std::vector<std::string> lanes;        // receivers stopped, in order
        uint32_t clock;                        // 0x89 bits 0-9 afterwards
    };
    const Case cases[] = {
        {"port 4 already down is left out", 0x3FF, 0xF0007, 0, 0x10, "EXCLUDE 00000010 DOWN 000003ef CLOSE 000003ef",
         {}, 0x010},
        {"MLD stop of ports 0 and 1", 0x003, 0x80000, 0, 0, "EXCLUDE 00000000 DOWN 00000003 CLOSE 00000003",
         {"00000027", "00000028", "00000025", "00000026"}, 0x3FF},
        {"all-ports mode", 0x001, 0x20004, 1u << 25, 0, "EXCLUDE 00000000 DOWN 000003ff CLOSE 00000001", {}, 0},
        {"no step asked", 0x3FF, 0x100, 0, 0, nullptr, {}, 0x3FF},
        {"no port asked", 0, 0xF0007, 0, 0, nullptr, {}, 0x3FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        allUp();
        if (c.preDown) {
            ASSERT_EQ(linkDown(c.preDown, 0x4).rc, 0);
        }
        setDebugWord(29, c.allPortsFlag);
        Result r = linkDown(c.ports, c.steps);
        setDebugWord(29, 0);
        ASSERT_EQ(r.rc, 0) << r.out;
        if (c.sets) {
            EXPECT_NE(r.out.find(c.sets), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out.find("Status Check"), std::string::npos);
        }
        if (!c.lanes.empty()) {
            EXPECT_EQ(stopped(r.out), c.lanes);
            EXPECT_EQ(reg(0x87) & 0xF00FFFFFu, 0xA000000Fu);
        }
        if (c.sets && (c.steps & 0x20000)) {
            const size_t at = r.out.find("Gated Clock Stop READ ");
            ASSERT_NE(at, std::string::npos);
            const size_t w = r.out.find("WRITE ", at);
            EXPECT_EQ(std::stoul(r.out.substr(w + 6, 8), nullptr, 16) & 0x3FF, c.clock);
        }
        if (std::string(c.what) == "all-ports mode") {
            // The link control of port 0 only; the clocks of all ten.
            EXPECT_NE(r.out.find("Linkdown PORT0"), std::string::npos);
            EXPECT_EQ(r.out.find("Linkdown PORT1 "), std::string::npos);
        }
    }
}

TEST_F(RnrLinkDown, FailedSerdesStopIsReportedAfterEveryLane)
{
    allUp();
    vchassis({"router", "0", "serdes", "5", "fail"});   // port 2, lane 1
    Result r = linkDown(0x3FF, 0xF0007);
    vchassis({"router", "0", "serdes", "5", "clear"});
    EXPECT_EQ(r.rc, -1);
    // The link-register routine's own code: the answer did not match.
    EXPECT_EQ(r.code, HAP_HW_UNEXP_DATA_UE) << std::hex << r.code;
    EXPECT_EQ(r.detail[1], 0x2406u);   // the routine's step 6, marked
    EXPECT_EQ(r.detail[7], 0x3FFu);
    EXPECT_EQ(r.detail[8], 1u << 18);
    EXPECT_EQ(stopped(r.out).size(), 20u);   // the later lanes still stopped
    EXPECT_NE(std::find(r.errUnits.begin(), r.errUnits.end(), COMPO_RNR), r.errUnits.end());

    // Go-on mode: the failure is ignored.
    ASSERT_EQ(linkUp(0x3FF, 0x700FF).rc, 0);
    ASSERT_TRUE(upWithin(0x3FF));
    vchassis({"router", "0", "serdes", "5", "fail"});
    setDebugWord(29, 1u << 31);
    r = linkDown(0x3FF, 0xF0007);
    setDebugWord(29, 0);
    vchassis({"router", "0", "serdes", "5", "clear"});
    EXPECT_EQ(r.rc, 0) << std::hex << r.code;
}

} // namespace

namespace {

class RnrTd : public RnrLinkDown {
protected:
    // The router brought up from cold as its tables and the link-up job
    // bring it up: every port up.
    void SetUp() override
    {
        RnrLinkDown::SetUp();
        allUp();
        port_->clearLog();
    }
    Result fer(const char* mode, uint32_t para, unsigned* data)
    {
        return run("CPUICC_COM_TD_FER_CTL", mode, {para}, data, "/SYSTEM#0/ROUTER#0");
    }
    Result loop(uint32_t ctl, int waits, unsigned type, unsigned* data)
    {
        data[0] = type;
        sp::platform::clock::clearRequestedWaits();
        return run("CPUICC_COM_TD_LOOPBACK", "WRITE", {ctl, static_cast<unsigned>(waits)}, data,
                   "/SYSTEM#0/ROUTER#0");
    }
    static uint64_t at(const unsigned* d, int p, int pair) { return get64(d, static_cast<size_t>(4 * p + pair)); }
};

TEST_F(RnrTd, FrameErrorCountersStartStopAndClear)
{
    vchassis({"router", "0", "lane", "6", "rate", "50000"});   // port 3, lane 0
    sp::platform::clock::sleepMs(5);
    unsigned d[88] = {};
    std::fill(std::begin(d), std::end(d), 0xEEEEEEEEu);
    Result r = fer("GET", 0x0000FFFF, d);   // bits 10-15 select nothing
    ASSERT_EQ(r.rc, 0) << r.out;
    for (int p = 0; p < 10; ++p) {
        SCOPED_TRACE(p);
        EXPECT_GT(at(d, p, 0), 0u);   // receive counters of a port that is up
        EXPECT_GT(at(d, p, 1), 0u);
        EXPECT_EQ(at(d, p, 2) > 0, p == 3);   // FCS counters of the lane with errors
        EXPECT_EQ(at(d, p, 3), 0u);
    }
    EXPECT_EQ(d[80], 0xEEEEEEEEu);   // words 80-87 are never written

    // Stopped counters stand still; started ones restart from zero. The
    // counters run 500 s of the chassis' clock first (half a second of real
    // time): a count since the restart, read two requests later, stays far
    // below the stopped one also on a loaded machine, and one that went on
    // from it instead of from zero would not.
    sp::platform::clock::sleepMs(500000);
    ASSERT_EQ(fer("STOP", 0x1 | (1u << 24), d).rc, 0);
    unsigned a[88] = {}, b[88] = {};
    ASSERT_EQ(fer("GET", 0x1, a).rc, 0);
    sp::platform::clock::sleepMs(5);
    ASSERT_EQ(fer("GET", 0x1, b).rc, 0);
    EXPECT_EQ(at(a, 0, 0), at(b, 0, 0));
    EXPECT_EQ(at(b, 1, 0), 0u);   // outside the mask: zero words
    ASSERT_EQ(fer("START", 0x1, d).rc, 0);
    sp::platform::clock::sleepMs(5);
    ASSERT_EQ(fer("GET", 0x1, b).rc, 0);
    EXPECT_GT(at(b, 0, 0), 0u);
    EXPECT_LT(at(b, 0, 0), at(a, 0, 0));

    // Selectors: 1 and 3 give counter C twice; 2 the second pair.
    for (uint32_t sel : {1u, 2u, 3u}) {
        SCOPED_TRACE(sel);
        unsigned c[88] = {};
        ASSERT_EQ(fer("GET", 0x4 | (sel << 16), c).rc, 0);
        EXPECT_GT(at(c, 2, 0), 0u);
        if (sel != 2) {
            EXPECT_EQ(at(c, 2, 0), at(c, 2, 1));
        }
    }

    // GETCLR: the values read, then the counters restart.
    unsigned before[88] = {}, after[88] = {};
    sp::platform::clock::sleepMs(20);
    ASSERT_EQ(fer("GETCLR", 0x3FF, before).rc, 0);
    ASSERT_EQ(fer("GET", 0x3FF, after).rc, 0);
    EXPECT_LT(at(after, 5, 0), at(before, 5, 0));

    // No port: no access, zero words; an unknown mode names the RNR.
    const size_t n = port_->transfers().size();
    std::fill(std::begin(d), std::end(d), 0xEEEEEEEEu);
    ASSERT_EQ(fer("GET", 0, d).rc, 0);
    EXPECT_EQ(port_->transfers().size(), n);
    EXPECT_EQ(std::count(d, d + 80, 0u), 80);
    r = fer("RESET", 0x3FF, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_ARG_MODE_CEI);
    EXPECT_NE(std::find(r.errUnits.begin(), r.errUnits.end(), COMPO_RNR), r.errUnits.end());
    vchassis({"router", "0", "lane", "6", "clear"});
}

TEST_F(RnrTd, LoopbackOfTheWorkedExampleBringsAPortUpOnItsOwn)
{
    // The running router, port 0 taken down first: the loopback brings it
    // up without its far end.
    ASSERT_EQ(linkDown(0x1, 0x60004).rc, 0);
    const uint32_t a3 = reg(0xA3), imr = reg(0xBA);
    unsigned d[64] = {};
    Result r = loop(0x90000001, 10, 0, d);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << r.out;
    // Six waits of ten 1 ms waits: after the masks, the type write, steps
    // 3.2 and 3.6, and the two bit-31 pair writes.
    EXPECT_EQ(powerWaits(1), 60u);
    EXPECT_EQ(writes(0xA3), (std::vector<uint64_t>{a3 & 0xE007FFFFu, a3}));
    EXPECT_EQ(writes(0xBA), (std::vector<uint64_t>{0, imr}));
    EXPECT_EQ(port_->csr(td(0, 0x1008)), 0x10007ull << 32);
    EXPECT_EQ(port_->csr(td(0, 0x1010)), 0x10007ull << 32);
    EXPECT_EQ(csrWritesTo(td(0, 0x1008)), 3u);
    EXPECT_EQ(csrWritesTo(td(1, 0x1008)), 0u);
    EXPECT_EQ(get64(d, 0) & 0x30, 0x30u);   // port 0 up in loopback
    for (int p = 1; p < 10; ++p)
        EXPECT_EQ(get64(d, static_cast<size_t>(p)) & 0x30, 0x30u) << p;
}

TEST_F(RnrTd, LoopbackStepsFromTheControlWord)
{
    struct Case {
        const char* what;
        uint32_t ctl;
        int waits;
        unsigned type;
        size_t oneMsWaits, pairWrites;
    };
    const Case cases[] = {
        {"type 7, mask only: waits and reads", 0x001, 3, 7, 6, 0},
        {"no wait", 0x001, 0, 0, 0, 1},
        {"negative wait", 0x001, -4, 1, 0, 1},
        {"type 5 with bits 23, 25, 26", 0x06800001, 1, 5, 7, 5},
        {"type 2: the lanes, bits 23-26 ignored", 0x06800001, 2, 2, 4, 0},
        {"bit 22 without 31 does nothing", 0x00400001, 1, 1, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t pairs = csrWritesTo(td(0, 0x1008));
        unsigned d[64] = {};
        sp::platform::clock::clearRequestedWaits();
        Result r = loop(c.ctl, c.waits, c.type, d);
        ASSERT_EQ(r.rc, 0) << std::hex << r.code;
        EXPECT_EQ(powerWaits(1), c.oneMsWaits);
        EXPECT_EQ(csrWritesTo(td(0, 0x1008)) - pairs, c.pairWrites);
    }
    unsigned d[64] = {};
    Result r = run("CPUICC_COM_TD_LOOPBACK", "READ", {1, 0}, d, "/SYSTEM#0/ROUTER#0");
    EXPECT_EQ(r.code, HAP_ARG_MODE_CEI);
    EXPECT_TRUE(r.errUnits.empty());
}

TEST_F(RnrTd, LoopbackGoesOnPastAFailedLaneWriteAndPutsTheMasksBack)
{
    // The first lane write's SBus command fails: the SerDes routine records
    // its error, the sequence goes on (the other lane, the bit-31 pair
    // writes), the IMR and 0xA3 are put back and the status registers read;
    // then the entry fails with the routine's error.
    const uint32_t a3 = reg(0xA3), imr = reg(0xBA);
    vchassis({"icc", "0", "sbusfail", "1"});
    unsigned d[64] = {};
    Result r = loop(0x90000001, 1, 2, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_STATE_UE);
    EXPECT_EQ(writes(0xBA), (std::vector<uint64_t>{0, imr}));
    EXPECT_EQ(writes(0xA3), (std::vector<uint64_t>{a3 & 0xE007FFFFu, a3}));
    EXPECT_EQ(reg(0xBA), imr);
    EXPECT_EQ(reg(0xA3), a3);
    EXPECT_EQ(csrWritesTo(td(0, 0x1008)), 2u);
    EXPECT_EQ(powerWaits(1), 4u);
    EXPECT_NE(get64(d, 0), 0u);   // the status registers are read at the end

    // An I2C transfer that is not acknowledged is an API failure: that one
    // still ends the entry at once.
    vchassis({"icc", "0", "nak", "1"});
    r = loop(0x90000001, 1, 2, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_NE(r.code, HAP_HW_UNEXP_STATE_UE);
}

TEST_F(RnrTd, TwoUnitsHandedAreRefusedBeforeAnyAccess)
{
    for (const char* hap : {"CPUICC_T_RNR_LINK_DOWN", "CPUICC_COM_TD_FER_CTL", "CPUICC_COM_TD_LOOPBACK"}) {
        SCOPED_TRACE(hap);
        const size_t before = port_->transfers().size();
        unsigned d[96] = {};
        const Result r = run(hap, "WRITE", {0x3FF, 0xF0007}, d, kPowerUnits);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
        EXPECT_EQ(r.detail[1], 6u);
        EXPECT_EQ(port_->transfers().size(), before);
    }
}

} // namespace
