// SBus commands by the CSR, TWI and JTAG paths, and the link registers.

#include "IccFixture.h"

#include "model/Chassis.h"

namespace {

using namespace icctest;
using sp::sim::icc::SbusRing;


class IccSbus : public IccProduct {
protected:
    template <class F>
    auto ring(F fn)
    {
        return port_->withRing(sp::sim::icc::Icc, fn);
    }
    void setRing(uint8_t rcv, uint8_t da, uint32_t v)
    {
        ring([&](SbusRing& r) {
            r.write(rcv, da, v);
            return 0;
        });
    }
    uint32_t ringReg(uint8_t rcv, uint8_t da)
    {
        return ring([&](SbusRing& r) { return r.reg(rcv, da); });
    }
    // The command words written to SBUS_CNTRL (data words after an address
    // word for 0x0A001000).
    std::vector<uint64_t> commandWords()
    {
        std::vector<uint64_t> out;
        bool cntrl = false;
        for (const auto& t : port_->transfers()) {
            if (t.read)
                continue;
            uint64_t v = 0;
            for (uint8_t b : t.data)
                v = (v << 8) | b;
            if (t.command == 0xFF)
                cntrl = (v & 0xFFFFFFFFu) == 0x0A001000u;
            else if (t.command == 0xFD && cntrl)
                out.push_back(v);
        }
        return out;
    }
};

TEST_F(IccSbus, CsrPathCommandAndAddressWords)
{
    setRing(0x01, 0xFF, 0xBEEF);
    port_->clearLog();
    unsigned d[8] = {};
    ASSERT_EQ(call("SBUS:READ", {0x01, 0xFF, 0, 0, 1, 0}, d).rc, 0);
    EXPECT_EQ(writes(0xFF), (std::vector<uint64_t>{(1ull << 60) | (1ull << 59) | 0x0A001000u}));
    EXPECT_EQ(commandWords(), (std::vector<uint64_t>{(0x22ull << 48) | (0x01ull << 40) | (0xFFull << 32)}));
    EXPECT_EQ(d[0], 0xBEEFu);
    EXPECT_EQ(reads(0xFD), 2u);   // one unfinished, then the result

    // Three writes to data addresses d, d+1, d+2; one poll at the end.
    port_->clearLog();
    unsigned w[8] = {0x11, 0x22, 0x33};
    ASSERT_EQ(call("SBUS:WRITE", {0x21, 0x40, 1, 1, 3, 0}, w).rc, 0);
    EXPECT_EQ(commandWords(), (std::vector<uint64_t>{(0x21ull << 48) | (0x21ull << 40) | (0x40ull << 32) | 0x11,
                                                     (0x21ull << 48) | (0x21ull << 40) | (0x41ull << 32),
                                                     (0x21ull << 48) | (0x21ull << 40) | (0x42ull << 32)}));
    EXPECT_EQ(writes(0xFF), (std::vector<uint64_t>{0x0A001000u, 0x0A001008u}));
    EXPECT_EQ(ringReg(0x21, 0x40), 0x11u);
    EXPECT_EQ(ringReg(0x21, 0x42), 0u);
    // Every access writes its own word with PARA[5].
    ASSERT_EQ(call("SBUS:WRITE", {0x21, 0x40, 2, 1, 3, 1}, w).rc, 0);
    EXPECT_EQ(ringReg(0x23, 0x40), 0x33u);

    // A read with hardware increment.
    for (uint8_t i = 0; i < 4; ++i)
        setRing(0x05, static_cast<uint8_t>(0x10 + 2 * i), 0x100u + i);
    unsigned r[8] = {};
    ASSERT_EQ(call("SBUS:READ", {0x05, 0x10, 3, 2, 4, 0}, r).rc, 0);
    EXPECT_EQ(r[0], 0x100u);
    EXPECT_EQ(r[3], 0x103u);
}

TEST_F(IccSbus, PollFailuresAreReportedAtTheEnd)
{
    unsigned d[8] = {};
    vchassis({"icc", "0", "sbusfail", "1"});
    Result f = call("SBUS:WRITE", {0x21, 0x40, 0, 0, 1, 0}, d);
    EXPECT_EQ(f.rc, -1);
    EXPECT_EQ(f.code, HAP_HW_UNEXP_STATE_UE);
    EXPECT_EQ(std::vector<uint32_t>(f.detail.begin(), f.detail.begin() + 5),
              (std::vector<uint32_t>{0, 0, 0, 0x21, 0x40}));

    vchassis({"icc", "0", "busy", "-1"});
    port_->clearLog();
    Result b = call("SBUS:READ", {0x21, 0x40, 0, 0, 2, 0}, d);
    EXPECT_EQ(b.rc, -1);
    EXPECT_EQ(b.code, HAP_HW_UNEXP_STATE_UE);
    EXPECT_EQ(b.detail[0], 1u);
    EXPECT_EQ(b.detail[1], 11u);
    EXPECT_EQ(reads(0xFD), 22u);   // both accesses were still made
    // Debug word 28 bit 30: no report.
    setDebugWord(28, 1u << 30);
    EXPECT_EQ(call("SBUS:READ", {0x21, 0x40, 0, 0, 1, 0}, d).rc, 0);

    setDebugWord(28, 0);
    Result m = call("SBUS:PEEK", {0x21, 0x40, 0, 0, 1, 0}, d);
    EXPECT_EQ(m.code, HAP_ARG_MODE_CEI);
}

TEST_F(IccSbus, TwiPathOneAccessOnDeviceOne)
{
    unsigned d[8] = {0xA1B2C3D4};
    ASSERT_EQ(call("SBUS:WRITE_TWI", {0x25, 0x0A, 0, 0, 1, 0}, d).rc, 0);
    EXPECT_EQ(ringReg(0x25, 0x0A), 0xA1B2C3D4u);
    setRing(0x26, 0x31, 0x600DF00D);
    port_->clearLog();
    unsigned r[8] = {};
    ASSERT_EQ(call("SBUS:READ_TWI", {0x26, 0x31, 0, 0, 1, 0}, r).rc, 0);
    EXPECT_EQ(r[0], 0x600DF00Du);
    EXPECT_TRUE(port_->transfers().empty());   // nothing through the service port
}

TEST_F(IccSbus, JtagPathUsesTheRingsRequestRegister)
{
    unsigned d[8] = {0x13572468};
    // Through the interconnect ring's request register (instruction 0x184).
    ASSERT_EQ(call("SBUS:WRITE_JTAG", {0x27, 0x33, 0x184, 0, 1, 0, 1}, d).rc, 0);
    EXPECT_EQ(ringReg(0x27, 0x33), 0x13572468u);
    unsigned r[8] = {};
    ASSERT_EQ(call("SBUS_JTAG:READ", {0x27, 0x33, 0x184}, r).rc, 0);
    EXPECT_EQ(r[0], 0x13572468u);
    // The PLL ring is another register.
    EXPECT_EQ(call("SBUS_JTAG:WRITE", {0xFE, 0x0A, 0x186}, d).rc, 0);
    EXPECT_EQ(port_->withRing(sp::sim::icc::Pll, [](SbusRing& ring) { return ring.reg(0xFE, 0x0A); }), 0x13572468u);

    // An answer that never comes: 11 scan-outs, then the request is cleared.
    vchassis({"icc", "0", "busy", "-1"});
    Result b = call("SBUS_JTAG:READ", {0x27, 0x33, 0x184}, r);
    EXPECT_EQ(b.rc, -1);
    EXPECT_EQ(b.code, HAP_HW_UNEXP_STATE_UE);
    EXPECT_EQ(std::vector<uint32_t>(b.detail.begin(), b.detail.begin() + 5),
              (std::vector<uint32_t>{2, 0x27, 0x33, 0, 0}));
    // A wrong result code: the request register is left cleared all the same.
    vchassis({"icc", "0", "busy", "0"});
    vchassis({"icc", "0", "sbusfail", "1"});
    Result w = call("SBUS_JTAG:WRITE", {0x27, 0x33, 0x184}, d);
    EXPECT_EQ(w.rc, -1);
    EXPECT_EQ(w.code, HAP_HW_UNEXP_STATE_UE);
    EXPECT_EQ(w.detail[3], 1u);
    EXPECT_EQ(w.detail[4], 0u);
    const std::vector<uint8_t> reg = port_->requestScan(sp::sim::icc::Icc, nullptr, false);
    EXPECT_EQ(reg, std::vector<uint8_t>(16, 0));
    Result m = call("SBUS_JTAG:PEEK", {0x27, 0x33, 0x184}, d);
    EXPECT_EQ(m.code, HAP_ARG_MODE_CEI);
}

TEST_F(IccSbus, LinkRegisterWritesWaitForTheSerdes)
{
    ring([](SbusRing& r) {
        r.markRunning();
        r.busyReads = 1;
        return 0;
    });
    // Interrupt register 3: the read-back of 4 is busy once, then answers 5.
    port_->clearLog();
    unsigned d[2] = {0x00120005};
    Result ok = call("LINKREG:WRITE", {0x27, 3, 0, 0, 1, 0, 5, 0}, d);
    ASSERT_EQ(ok.rc, 0) << std::hex << ok.code << " " << ok.detail[1];
    EXPECT_EQ(d[0], 5u);
    EXPECT_EQ(d[1], 0u);

    struct Case {
        unsigned da, expected, options;
        int rc;
        uint32_t code, step;
    } cases[] = {
        {0x20, 0, 0, -1, HAP_HW_UNEXP_DATA_UE, 6},   // no class: always a failed check
        {0x20, 0, 1, 0, 0, 0},                        // unless told not to check
        {3, 7, 0, -1, HAP_HW_UNEXP_DATA_UE, 6},      // the interrupt answers 5, not 7
        {3, 7, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        unsigned w[2] = {0x00120005};
        Result r = call("LINKREG:WRITE", {0x27, c.da, 0, 0, 1, 0, c.expected, c.options}, w);
        EXPECT_EQ(r.rc, c.rc) << c.da << " " << c.options;
        EXPECT_EQ(r.code, c.code);
        if (c.rc) {
            EXPECT_EQ(r.detail[1], c.step);
        }
    }

    // A class-2/8 register that stays busy: 255 reads.
    ring([](SbusRing& r) {
        r.faults(0xFD).stuckBusy = true;
        r.write(0xFD, 0x02, 2);
        r.write(0xFD, 0x07, 1);
        return 0;
    });
    port_->clearLog();
    unsigned b[2] = {};
    Result busy = call("LINKREG:READ", {0xFD, 8, 0, 0, 1, 0, 0, 0}, b);
    EXPECT_EQ(busy.rc, -1);
    EXPECT_EQ(busy.code, HAP_HW_UNEXP_STATE_UE);
    EXPECT_EQ(busy.detail[1], 5u);
    EXPECT_EQ(busy.detail[2], 8u << 16);
    EXPECT_EQ(busy.detail[3], 0x8000u);
    EXPECT_EQ(busy.detail[6], 254u);
    EXPECT_EQ(commandWords().size(), 255u);
    // With option bit 1 the last value is taken.
    EXPECT_EQ(call("LINKREG:READ", {0xFD, 8, 0, 0, 1, 0, 0, 2}, b).rc, 0);
    EXPECT_EQ(b[0], 0x8000u);

    // Debug word 29 bit 9: the same through the CPU's JTAG request
    // register of the ring (instruction 900, 0x184 in 9 bits).
    setDebugWord(29, 1u << 9);
    port_->clearLog();
    unsigned j[2] = {0x00130006};
    ASSERT_EQ(call("LINKREG:WRITE", {0x28, 3, 0, 0, 1, 0, 6, 0}, j).rc, 0);
    EXPECT_EQ(j[0], 6u);
    EXPECT_TRUE(port_->transfers().empty());
    setDebugWord(29, 0);

    Result mode = call("LINKREG:PEEK", {0x27, 3, 0, 0, 1, 0, 5, 0}, d);
    EXPECT_EQ(mode.code, HAP_ARG_MODE_CEI);
    EXPECT_EQ(mode.detail[1], 0x27u);
    EXPECT_EQ(mode.detail[2], 3u);
    Result count = call("LINKREG:READ", {0x27, 3, 0, 0, 3, 0, 0, 0}, d);
    EXPECT_EQ(count.code, HAP_ARG_PARA_CEI);
}

TEST_F(IccSbus, LinkRegisterAccessThatKeepsFailingEndsWithItsRecord)
{
    // Automatic return off (as the link HAPs run it); every access refused.
    std::vector<unsigned> para{0x27, 4, 0, 0, 1, 0, 0, 0};
    para.resize(64, 0);
    para[63] = 1;
    port_->injectNak(100000);
    unsigned d[2] = {0xAAAA, 0xBBBB};
    Result r = call("LINKREG:READ", para, d);
    port_->injectNak(0);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_HW_UNEXP_STATE_UE);
    EXPECT_EQ(r.detail[1], 0x13u);
    EXPECT_EQ(d[0], 0xAAAAu);
}

} // namespace
