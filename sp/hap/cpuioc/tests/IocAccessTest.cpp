// The register access layer and the PE core BIST, run inside real HAP
// executions (test plug-in) and as the BIST entry.

#include "IocFixture.h"

#include "model/Chassis.h"
#include "modelsysobj/ModelTypes.h"

namespace ioctest {
namespace {

using sp::sim::icc::Pcie;
using sp::sim::icc::SbusRing;
using Access = IocProduct;

TEST_F(Access, CsrReadWriteAndReadModifyWrite)
{
    unsigned d[8] = {0x11223344u, 0x55667788u};
    ASSERT_EQ(call("REG_RW", {0xFF000000u, 0x62000500u, 1}, d).rc, 0);
    std::vector<std::pair<uint8_t, bool>> order;
    for (const auto& a : ioc(4)->accesses())
        order.emplace_back(a.reg, a.read);
    EXPECT_EQ(order, (std::vector<std::pair<uint8_t, bool>>{{0x20, false}, {0x40, false}}));
    EXPECT_EQ(ioc(4)->csr(0x62000500), 0x1122334455667788ull);
    ioc(4)->clearLog();
    unsigned m[8] = {0, 0xAA, 0, 0xFF};
    ASSERT_EQ(call("REG_RMW", {0xFF000000u, 0x62000500u}, m).rc, 0);
    EXPECT_EQ(ioc(4)->csr(0x62000500), 0x11223344556677AAull);
    EXPECT_EQ(writes(4, 0x20).size(), 1u);
    unsigned r[8] = {};
    ASSERT_EQ(call("REG_RW", {0x0F000000u, 0x62000500u, 2}, r).rc, 0);
    EXPECT_EQ(r[0], 0x11223344u);
    EXPECT_EQ(r[1], 0x556677AAu);
    // Operations other than 1 and 2: no mailbox access.
    for (unsigned op : {0u, 3u}) {
        ioc(4)->clearLog();
        const Result bad = call("REG_RW", {0xFF000000u, 0x62000500u, op}, r);
        EXPECT_EQ(bad.code, HAP_ARG_PARA_CEI);
        EXPECT_EQ(bad.detail[0], 0x0FFFFF00u);
        EXPECT_TRUE(ioc(4)->accesses().empty());
    }
}

TEST_F(Access, SbusCommandsOnThePcieRing)
{
    icc(4)->withRing(Pcie, [](SbusRing& x) {
        x.write(0xFD, 0x16, 0xC0000);
        return 0;
    });
    unsigned d[8] = {};
    ASSERT_EQ(call("SBUS_RW", {0xFD16u, 2}, d).rc, 0);
    EXPECT_EQ(d[0], 0xC0000u);
    EXPECT_EQ(writes(4, 0x57).front() >> 32, 0x01FD1622u);
    d[0] = 0x1234;
    ASSERT_EQ(call("SBUS_RW", {0x0509u, 1}, d).rc, 0);
    EXPECT_EQ(icc(4)->withRing(Pcie, [](SbusRing& x) { return x.reg(5, 0x09); }), 0x1234u);
    const Result bad = call("SBUS_RW", {0x0509u, 4}, d);
    EXPECT_EQ(bad.detail[0], 0x0F1FFF03u);
    vchassis({"ioc", "4", "sbus", "stuck"});
    const Result stuck = call("SBUS_RW", {0x0509u, 1}, d);
    EXPECT_EQ(stuck.code, HAP_HW_UNEXP_STATE_UE);
    EXPECT_EQ(stuck.detail[0], 0x0F1FFF01u);
    EXPECT_EQ(stuck.errUnits, std::vector<int>{COMPO_IOC});
}

TEST_F(Access, SerdesInterrupts)
{
    icc(4)->withRing(Pcie, [](SbusRing& x) {
        x.markRunning();
        return 0;
    });
    unsigned d[8] = {};
    // Lane 15: request register 0x6F, answer in the upper half of 0x77.
    ASSERT_EQ(call("SERDES_INT", {15, 0x00070026u, 5}, d).rc, 0);
    EXPECT_EQ(d[0], 7u);
    EXPECT_EQ(writes(4, 0x6F).size(), 1u);
    EXPECT_GE(reads(4, 0x77), 1u);
    // All lanes: lane 2k in the low half of word k.
    ioc(4)->setCfs(true, 4, 0x3AB);
    ASSERT_EQ(call("SERDES_INT", {0, 0x487A, 4}, d).rc, 0);
    EXPECT_EQ(d[2] & 0xFFFFu, 0x3ABu);
    EXPECT_EQ(d[2] >> 16, 0x350u);
    EXPECT_EQ(writes(4, 0x03), (std::vector<uint64_t>{0, 1, 0}));
    struct Case {
        std::vector<unsigned> in;
        uint32_t code, detail;
    } const bad[] = {{{16, 1, 5}, HAP_ARG_PARA_CEI, 0x0F3FFF03u},
                     {{0, 1, 6}, HAP_ARG_PARA_CEI, 0x0F3FFF04u},
                     {{2, 1, 5}, HAP_HW_UNEXP_STATE_UE, 0x0F3FFF01u},
                     {{3, 1, 5}, HAP_HW_UNEXP_STATE_UE, 0x0F3FFF02u},
                     {{0, 1, 4}, HAP_HW_UNEXP_STATE_UE, 0x0F3FFF00u}};
    vchassis({"ioc", "4", "int", "stuck"});
    for (const Case& c : bad) {
        const Result r = call("SERDES_INT", c.in, d);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.detail[0], c.detail);
    }
    // Debug word 40 bit 28: an interrupt that stays busy is accepted.
    setDebugWord(40, 1u << 28);
    EXPECT_EQ(call("SERDES_INT", {2, 1, 5}, d).rc, 0);
}

TEST_F(Access, AddressFormsHistoryAndPolling)
{
    unsigned d[8] = {};
    ASSERT_EQ(call("CSR_ADR", {0x1Fu, 0xC0000008u}, d).rc, 0);
    EXPECT_EQ(d[0], 0x3F800008u);
    ASSERT_EQ(call("HIS_MAP", {34}, d).rc, 0);
    EXPECT_EQ(d[0], 0xFF000000u);
    EXPECT_EQ(d[1], 0x63000300u);
    EXPECT_EQ(call("HIS_MAP", {35}, d).rc, -1);
    unsigned v[8] = {1, 2};
    ASSERT_EQ(call("HIS_SET", {19}, v).rc, 0);
    EXPECT_EQ(ioc(4)->csr(0x63000200), 0x100000002ull);
    EXPECT_EQ(call("HIS_SET", {35}, v).detail[0], 0x0FAFFF00u);
    // Polling stop and restart: one bit per node 0 to 7, nothing for 8 to 15.
    sp::sim::Chassis& c = vc_->model();
    const uint32_t reg = 0x3000000 + 0x110018;
    c.writeReg(reg, 1, 0);
    ASSERT_EQ(call("POLL_STOP", {}, d, 3).rc, 0);
    EXPECT_EQ(c.readReg(reg, 1), 0x08u);
    ASSERT_EQ(call("POLL_STOP", {}, d, 9).rc, 0);
    EXPECT_EQ(c.readReg(reg, 1), 0x08u);
    ASSERT_EQ(call("POLL_RESTART", {}, d, 3).rc, 0);
    EXPECT_EQ(c.readReg(reg, 1), 0u);
    EXPECT_GE(waits(5), 3u);
}

TEST_F(Access, BistRoutineAndEntry)
{
    auto targets = [&]() { return csrWrites(4, 0x62008218); };
    unsigned d[8] = {};
    // No masks: the opening 0:2, then the two closing writes.
    ASSERT_EQ(call("BIST", {0, 0}, d).rc, 0);
    EXPECT_EQ(targets(), (std::vector<uint64_t>{2, 0}));
    EXPECT_EQ(csrWrites(4, 0x62008220), std::vector<uint64_t>{0});
    ioc(4)->clearLog();
    ASSERT_EQ(call("BIST", {0x01, 0x80}, d).rc, 0);
    EXPECT_EQ(targets(), (std::vector<uint64_t>{2, 0x3FF104001ull, 0}));
    // A failing test: the routine's and the entry's codes, g | t << 16.
    vchassis({"ioc", "4", "bist", "fail"});
    Result r = call("BIST", {0x40, 0x200}, d);
    EXPECT_EQ(r.detail[0], 0x0F7EEE00u);
    EXPECT_EQ(r.detail[1], 0x00090006u);
    r = run("CPUIOC_BIST", "", {0x40, 0x200}, d, nodePath(4));
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.detail[0], 0x0FEEEE00u);
    EXPECT_EQ(r.detail[1], 0x00090006u);
    EXPECT_EQ(r.errUnits, std::vector<int>{COMPO_IOC});
    // Busy for ever: the poll gives up after 100 reads.
    vchassis({"ioc", "4", "bist", "busy", "-1"});
    r = call("BIST", {0x1, 0x1}, d);
    EXPECT_EQ(r.detail[0], 0x0F7FFF01u);
    // Result check off (bit 5): every test runs, nothing is reported.
    setDebugWord(40, 0x20);
    EXPECT_EQ(call("BIST", {0x1, 0x1}, d).rc, 0);
    // Skip (bit 4): no access; the entry still checks its node first.
    setDebugWord(40, 0x10);
    ioc(4)->clearLog();
    EXPECT_EQ(run("CPUIOC_BIST", "", {0x7F, 0x3FF}, d, nodePath(4)).rc, 0);
    EXPECT_TRUE(ioc(4)->accesses().empty());
    for (int node : {0, 10}) {
        r = run("CPUIOC_BIST", "", {0x7F, 0x3FF}, d, nodePath(node));
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.detail[0], 0x0FEFFF01u);
        EXPECT_TRUE(ioc(node)->accesses().empty());
    }
}

} // namespace
} // namespace ioctest
