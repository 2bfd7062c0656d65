// The network interface's error registers through the engine and
// HAPAPIImpl on the simulated interconnect controller.

#include "IccFixture.h"

namespace {

using namespace icctest;

using IccRni = IccProduct;

TEST_F(IccRni, ErrorsAreSetReadAndReset)
{
    unsigned d[32] = {};
    // The mask lets every error through but bit 2 (a 1 bit is open, as the
    // on-line opens it): bit 2 alone does not make the RNI pending.
    d[0] = 0xBFFFFFFB;
    ASSERT_EQ(run("CPUICC_E_RNI_ERASM_WRITE", "", {1}, d).rc, 0);
    d[0] = 0x4;
    ASSERT_EQ(run("CPUICC_E_RNI_ERASSET_WRITE", "", {1}, d).rc, 0);
    ASSERT_EQ(run("CPUICC_E_RNI_ERPAS_READ", "", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0u);
    d[0] = 0x80001000;
    ASSERT_EQ(run("CPUICC_E_RNI_ERASSET_WRITE", "", {1}, d).rc, 0);
    for (unsigned i = 0; i < 32; ++i)
        d[i] = 0xEEEEEEEE;
    ASSERT_EQ(run("CPUICC_E_RNI_ERAS_READ", "", {1}, d).rc, 0);
    EXPECT_EQ(d[0], 0x80001004u);
    for (unsigned i = 1; i < 32; ++i)
        EXPECT_EQ(d[i], 0u) << i;
    ASSERT_EQ(run("CPUICC_E_RNI_ERPAS_READ", "", {}, d).rc, 0);
    EXPECT_EQ(d[0], 1u);
    ASSERT_EQ(run("CPUICC_E_RNI_ERASM_READ", "", {1}, d).rc, 0);
    EXPECT_EQ(d[0], 0xBFFFFFFBu);
    EXPECT_EQ(port_->reg(0xFB) & 0x1F0, 0x10u | 0x40u);   // groups 0 and 2

    // Reset what was read: status, summaries and the pending bit go.
    port_->setCsr(0x48300120, 0xDEAD);
    d[0] = 0x80001004;
    ASSERT_EQ(run("CPUICC_E_RNI_ERAS_RESET", "", {1}, d).rc, 0);
    EXPECT_EQ(port_->reg(0xA9), 0u);
    EXPECT_EQ(port_->reg(0xA0), 0u);
    EXPECT_EQ(port_->reg(0xFB) & 0x1F0, 0u);
    EXPECT_EQ(port_->csr(0x48300120), 0u);   // the TCs' error status, by broadcast
    ASSERT_EQ(run("CPUICC_E_RNI_ERPAS_READ", "", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0u);

    // The vchassis raises errors as the hardware would.
    vchassis({"icc", "0", "rnierr", "0x01000000"});
    ASSERT_EQ(run("CPUICC_E_RNI_ERPAS_READ", "", {}, d).rc, 0);
    EXPECT_EQ(d[0], 1u);
}

TEST_F(IccRni, ResetWritesTheWordsOfItsSwitchAndBits)
{
    struct Case {
        unsigned p, d;
        bool tcEras;
        std::vector<uint64_t> eras, reset, erpas;
    } cases[] = {
        {1, 0, true, {}, {0x04000000}, {0x40000000}},
        {0, 0x1, true, {0x1}, {0x10}, {}},
        {0, 0x80000000, true, {0x80000000}, {0x1F0}, {}},
        {0, 0x40000000, true, {0x40000000}, {0}, {}},
        {0, 0x00040000, true, {0x00040000}, {0xF0}, {}},
        {3, 0x40, true, {0x40}, {0x04000020}, {}},
        {2, 0, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        port_->clearLog();
        unsigned d[4] = {c.d};
        Result r = run("CPUICC_E_RNI_ERAS_RESET", "", {c.p}, d);
        ASSERT_EQ(r.rc, 0) << c.p << " " << c.d;
        const auto addr = writes(0xFF);
        EXPECT_EQ(addr.size(), c.tcEras ? 1u : 0u) << c.p << " " << c.d;
        if (c.tcEras && !addr.empty()) {
            // One write to 0x48000120 moved to TC 5, for all six TCs.
            EXPECT_EQ(addr[0], (1ull << 59) | (1ull << 54) | (0x3Full << 44) | 0x08500120u);
        }
        EXPECT_EQ(writes(0xA9), c.eras) << c.p << " " << c.d;
        EXPECT_EQ(writes(0xFB), c.reset) << c.p << " " << std::hex << c.d;
        EXPECT_EQ(writes(0xA0), c.erpas) << c.p << " " << c.d;
    }
}

TEST_F(IccRni, SwitchAndUnitChecks)
{
    // Switch other than 1: no access, DATA untouched.
    for (const char* hap : {"CPUICC_E_RNI_ERAS_READ", "CPUICC_E_RNI_ERASM_READ", "CPUICC_E_RNI_ERASM_WRITE",
                            "CPUICC_E_RNI_ERASSET_WRITE"})
        for (unsigned p : {0u, 2u}) {
            unsigned d[32];
            for (unsigned& w : d)
                w = 0x5A5A5A5A;
            port_->clearLog();
            ASSERT_EQ(run(hap, "", {p}, d).rc, 0) << hap;
            EXPECT_TRUE(port_->transfers().empty()) << hap;
            for (unsigned w : d)
                EXPECT_EQ(w, 0x5A5A5A5Au) << hap;
        }
    // ERPAS is bit 30 only.
    unsigned d[32] = {};
    port_->setReg(0xA0, 0xBFFFFFFF);
    ASSERT_EQ(run("CPUICC_E_RNI_ERPAS_READ", "", {}, d).rc, 0);
    EXPECT_EQ(d[0], 0u);

    struct Case {
        const char* path;
        uint32_t check;
    } cases[] = {{"/SYSTEM#0/CMUC#0", 1}, {"/SYSTEM#0/NODE#0,/SYSTEM#0/NODE#1", 1}};
    for (const Case& c : cases)
        for (const char* hap : {"CPUICC_E_RNI_ERAS_READ", "CPUICC_E_RNI_ERAS_RESET", "CPUICC_E_RNI_ERPAS_READ"}) {
            port_->clearLog();
            Result r = run(hap, "", {1}, d, c.path);
            EXPECT_EQ(r.rc, -1);
            EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI) << hap << " " << c.path;
            EXPECT_EQ(r.detail[1], c.check) << hap << " " << c.path;
            EXPECT_TRUE(port_->transfers().empty());
        }
    // A failed access ends the reset at once: nothing after it is written.
    port_->clearLog();
    port_->injectNak(1000, 4);   // after the broadcast's address and data words, the second word and ERAS
    d[0] = 0x1;
    Result r = run("CPUICC_E_RNI_ERAS_RESET", "", {1}, d);
    port_->injectNak(0);
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(writes(0xFB).empty());
    EXPECT_TRUE(writes(0xA0).empty());
}

} // namespace
