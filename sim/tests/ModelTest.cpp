// The chassis model on its own: the I2C device framework, registers with
// behaviour, the command engines' registers and the vchassis commands.

#include "VChassis.h"
#include "model/Chassis.h"
#include "model/I2c.h"
#include "testsupport/TempRoot.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <sstream>
#include <cstdlib>
#include <thread>

using namespace sp::sim;

TEST(I2cModel, RegisterFileDevice_ResetValuesAndPointer)
{
    RegisterFileDevice d(256, 1);
    d.setReset(0x10, 0x42);
    uint8_t cmd = 0x10, out[3] = {};
    ASSERT_EQ(d.read(&cmd, 1, out, 2), I2cResult::Ok);
    EXPECT_EQ(out[0], 0x42);
    EXPECT_EQ(out[1], 0x00);
    uint8_t w[] = {0xFF, 0xA1, 0xA2};   // pointer 0xFF, data wraps to 0x00
    ASSERT_EQ(d.write(w, sizeof w), I2cResult::Ok);
    EXPECT_EQ(d.peek(0xFF), 0xA1);
    EXPECT_EQ(d.peek(0x00), 0xA2);
    // A read without command bytes goes on from the pointer.
    ASSERT_EQ(d.read(nullptr, 0, out, 1), I2cResult::Ok);
    EXPECT_EQ(out[0], d.peek(0x01));
    d.reset();
    EXPECT_EQ(d.peek(0xFF), 0x00);
    EXPECT_EQ(d.peek(0x10), 0x42);

    RegisterFileDevice rom(0x2000, 2);
    uint8_t w2[] = {0x12, 0x34, 0x77};
    ASSERT_EQ(rom.write(w2, sizeof w2), I2cResult::Ok);
    EXPECT_EQ(rom.peek(0x1234 % 0x2000), 0x77);
}

TEST(I2cModel, Bus_FaultsAndAbsentDevices)
{
    I2cBus bus;
    auto d = std::make_shared<RegisterFileDevice>(16);
    bus.attach(0x50, d);
    uint8_t b[2] = {0, 1};
    EXPECT_EQ(bus.write(0x51, b, 2), I2cResult::Nak);   // nobody there
    bus.injectNak(0x50, 2);
    EXPECT_EQ(bus.write(0x50, b, 2), I2cResult::Nak);
    EXPECT_EQ(bus.write(0x50, b, 2), I2cResult::Nak);
    EXPECT_EQ(bus.write(0x50, b, 2), I2cResult::Ok);
    bus.injectTimeout(0x50, 1);
    uint8_t out;
    EXPECT_EQ(bus.read(0x50, b, 1, &out, 1), I2cResult::Timeout);
    EXPECT_EQ(bus.read(0x50, b, 1, &out, 1), I2cResult::Ok);
    EXPECT_EQ(bus.addresses(), std::vector<uint8_t>{0x50});
    bus.detach(0x50);
    EXPECT_EQ(bus.device(0x50), nullptr);
}

// Waits (bounded in real time) until the status register of a controller
// shows the bits.
static bool statusBecomes(Chassis& c, int ch, uint32_t bits, uint32_t reg = 0x30)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((c.readReg(MBC_CH_BASE(ch) | reg, 1) & bits) != bits) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

TEST(ChassisModel, RegisterBehaviour)
{
    Chassis c;
    // Plain registers keep what is written; reset values are data.
    c.setResetValue(0x400C4, 4, 0xFFFF0000);
    EXPECT_EQ(c.readReg(MBC_CH_BASE(7) | 0x400C4, 4), 0xFFFF0000u);
    c.writeReg(MBC_CH_BASE(7) | 0x400C4, 4, 0x5);
    EXPECT_EQ(c.readReg(MBC_CH_BASE(7) | 0x400C4, 4), 0x5u);
    // Status registers clear the bits written as 1.
    c.controller(1).plainWrite(0x30, 1, 0xA3);
    c.writeReg(MBC_CH_BASE(1) | 0x30, 1, 0x21);
    EXPECT_EQ(c.readReg(MBC_CH_BASE(1) | 0x30, 1), 0x82u);
    // Factor: latched bits are write-1-to-clear, bit 0 follows the DMA engine.
    c.controller(1).plainWrite(0x32, 1, 0xA3);
    c.raiseFactor(1, 0x0900);
    EXPECT_EQ(c.readReg(MBC_CH_BASE(1) | 0x40100, 4), 0x0901u);
    c.writeReg(MBC_CH_BASE(1) | 0x40100, 4, 0x0101);
    EXPECT_EQ(c.readReg(MBC_CH_BASE(1) | 0x40100, 4), 0x0801u);
    // Reset factors: write 1 to clear; version read-only.
    c.setResetFactor(0xC0);
    c.writeReg(MBC_FPGA_RESET_FACT, 1, 0x40);
    EXPECT_EQ(c.readReg(MBC_FPGA_RESET_FACT, 2), 0x80u);
    c.writeReg(MBC_FPGA_VERSION, 2, 0);
    EXPECT_EQ(c.readReg(MBC_FPGA_VERSION, 2), 0x0102u);
    // The FPGA summary names each controller whose enabled factor is set.
    c.controller(24).plainWrite(0x40180, 4, 0x0800);
    c.raiseFactor(24, 0x0800);
    EXPECT_EQ(c.readReg(MBC_FPGA_INTR, 4) & 0x80000000u, 0x80000000u);
    // The emergency registers of the BoB controller.
    c.writeReg(0x030400C4, 4, 0x3);
    EXPECT_EQ(c.controller(24).plainRead(0x400C4, 4), 0x3u);
}

// The DMA and I2C-block bits of the factor and the enable word follow the
// status, mask and enable registers whatever width and offset a write has
// that covers them (the interrupt evaluation keeps copies of them).
TEST(ChassisModel, FactorAndEnableFollowEveryWriteThatCoversTheirRegisters)
{
    struct Write {
        uint32_t off;
        unsigned width;
        uint32_t v;
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
        uint32_t factor;   // bits 0-1 of 0x40100
        bool summary;      // the controller named in the FPGA summary
    };
    const Case cases[] = {
        {"nothing written", {}, 0, false},
        {"DMA status and mask in one word", {{0x30, 4, 0x00010001}}, 1, false},
        {"DMA status without its mask", {{0x30, 1, 0x01}}, 0, false},
        {"DMA mask then status, bytes", {{0x32, 1, 0x01}, {0x30, 1, 0x01}}, 1, false},
        {"I2C status and mask, a word over both", {{0x18000, 4, 0x00010000}, {0x18010, 4, 0x00010000}}, 2, false},
        {"I2C status by a word ending on it", {{0x18012, 1, 0x40}, {0x17FFF, 4, 0x40000000}}, 2, false},
        {"a word ending just before the I2C status", {{0x18012, 1, 0x40}, {0x17FFE, 4, 0x40404040}}, 0, false},
        {"I2C status by a halfword from below", {{0x18012, 1, 0x40}, {0x18001, 2, 0x4000}}, 2, false},
        {"enabled DMA factor", {{0x30, 4, 0x00010001}, {0x40180, 4, 1}}, 1, true},
        {"enable's byte 0 alone", {{0x30, 4, 0x00010001}, {0x40180, 1, 1}}, 1, true},
        {"enable set then cleared", {{0x30, 4, 0x00010001}, {0x40180, 4, 1}, {0x40180, 2, 0}}, 1, false},
        {"enable of another bit", {{0x30, 4, 0x00010001}, {0x40181, 1, 0x01}}, 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chassis c;
        c.writeReg(MBC_FPGA_INTR_MASK, 4, 0xFFFFFFFF);
        for (const Write& w : k.writes)
            c.controller(2).plainWrite(w.off, w.width, w.v);
        EXPECT_EQ(c.readReg(MBC_CH_BASE(2) | 0x40100, 4) & 3u, k.factor);
        EXPECT_EQ((c.readReg(MBC_FPGA_INTR, 4) & (1u << 2)) != 0, k.summary);
    }
}

TEST(ChassisModel, HooksAndIoCommandsExtendTheModel)
{
    Chassis c;
    uint32_t seen = 0;
    RegisterHook h;
    h.read = [](uint32_t off, unsigned) { return off & 0xFFFF; };
    h.write = [&](uint32_t, unsigned, uint32_t v) { seen = v; };
    c.addRegisterHook(MBC_CH_BASE(2) | 0x50000, MBC_CH_BASE(2) | 0x50100, h);
    EXPECT_EQ(c.readReg(MBC_CH_BASE(2) | 0x50010, 4), 0x0010u);
    c.writeReg(MBC_CH_BASE(2) | 0x50020, 4, 77);
    EXPECT_EQ(seen, 77u);

    // A new I/O command: returns its address word as data.
    struct Echo : IoCommand {
        uint16_t read(BoardController&, uint32_t, uint32_t addr, uint8_t* out, size_t n) override
        {
            for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(addr + i);
            return 0;
        }
        uint16_t write(BoardController&, uint32_t, uint32_t, const uint8_t*, size_t) override { return 0x0001; }
    };
    c.registerIoCommand(0x12, std::make_shared<Echo>());
    auto& bc = c.controller(2);
    bc.plainWrite(0x32, 1, 0xA3);
    c.writeReg(MBC_CH_BASE(2) | 0x10, 4, 0x12000000);
    c.writeReg(MBC_CH_BASE(2) | 0x14, 4, 0x40);
    c.writeReg(MBC_CH_BASE(2) | 0x20, 4, 0x80000004);   // read of 4 bytes
    ASSERT_TRUE(statusBecomes(c, 2, 0x01));                // ready to read
    EXPECT_EQ(c.readReg(MBC_CH_BASE(2) | 0x100, 4), 0x43424140u);
    EXPECT_EQ(c.readReg(MBC_CH_BASE(2) | 0x30, 1) & 0x80, 0x80u);   // normal end
    // An unknown command ends abnormally.
    c.writeReg(MBC_CH_BASE(2) | 0x30, 1, 0xFF);
    c.writeReg(MBC_CH_BASE(2) | 0x10, 4, 0x33000000);
    c.writeReg(MBC_CH_BASE(2) | 0x20, 4, 0x80000004);
    ASSERT_TRUE(statusBecomes(c, 2, 0x20));
    EXPECT_EQ(c.readReg(MBC_CH_BASE(2) | 0x38, 2), 0x0002u);
    (void)bc;
}

// A hook whose reads answer its tag.
static RegisterHook tagged(uint32_t tag)
{
    RegisterHook h;
    h.read = [tag](uint32_t, unsigned) { return tag; };
    return h;
}

// Transfers take time on the system clock that follows their length: the
// control write starts them, the timeline ends them.
// Hooks whose ranges overlap or touch: the first one added serves an
// offset, at every bound, also for hooks added after a look-up.
TEST(ChassisModel, FirstHookAddedServesAnOffset)
{
    Chassis c;
    const uint32_t base = MBC_CH_BASE(3) | 0x60000;
    c.controller(3).plainWrite(0x60400, 4, 0x5A5A);
    c.controller(3).plainWrite(0x60420, 4, 0xA5A5);
    c.addRegisterHook(base + 0x100, base + 0x200, tagged(1));
    c.addRegisterHook(base + 0x000, base + 0x300, tagged(2));   // around hook 1
    c.addRegisterHook(base + 0x300, base + 0x310, tagged(3));   // touches hook 2's end
    EXPECT_EQ(c.readReg(base + 0x0FC, 4), 2u);
    const struct {
        uint32_t off;
        uint32_t want;
    } cases[] = {
        {base + 0x000, 2}, {base + 0x0FF, 2}, {base + 0x100, 1}, {base + 0x1FF, 1}, {base + 0x200, 2},
        {base + 0x2FF, 2}, {base + 0x300, 3}, {base + 0x30F, 3}, {base + 0x400, 0x5A5A},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(c.readReg(k.off, 4), k.want) << std::hex << k.off;
    }
    // Added after the look-ups: serves only where no earlier hook does.
    c.addRegisterHook(base + 0x180, base + 0x420, tagged(4));
    EXPECT_EQ(c.readReg(base + 0x180, 4), 1u);
    EXPECT_EQ(c.readReg(base + 0x310, 4), 4u);
    EXPECT_EQ(c.readReg(base + 0x400, 4), 4u);
    EXPECT_EQ(c.readReg(base + 0x420, 4), 0xA5A5u);
}

// Hooks whose ranges start or end inside a 64-byte block, one across the
// end of a block, one past the window: every offset of a hook reaches it,
// and its neighbours in the same block stay plain registers.
TEST(ChassisModel, HookBoundsInsideABlockAndPastTheWindow)
{
    Chassis c;
    const uint32_t base = MBC_CH_BASE(6) | 0x70000;
    for (uint32_t off = 0x70030; off < 0x700D0; off += 4)
        c.controller(6).plainWrite(off, 4, 0xA0B0C0D0u ^ off);
    c.addRegisterHook(base + 0x3E, base + 0x42, tagged(1));     // across the block end at 0x40
    c.addRegisterHook(base + 0xC1, base + 0xC2, tagged(2));     // one byte
    c.addRegisterHook(0x4000010, 0x4000020, tagged(3));         // past the window
    constexpr uint32_t kPlain = 0xFFFFFFFF;   // the register file's own value
    const struct {
        uint32_t off;
        uint32_t want;
    } cases[] = {
        {base + 0x3C, kPlain}, {base + 0x3D, kPlain},   // below the hook
        {base + 0x3E, 1}, {base + 0x3F, 1}, {base + 0x40, 1}, {base + 0x41, 1},
        {base + 0x42, kPlain}, {base + 0x44, kPlain},   // above it
        {base + 0xC0, kPlain}, {base + 0xC1, 2}, {base + 0xC2, kPlain},
        {0x4000010, 3}, {0x400001F, 3}, {0x4000020, 0}, {0x400000F, 0},
    };
    for (const auto& k : cases) {
        const uint32_t want = k.want == kPlain ? c.controller(6).plainRead(k.off & 0x1FFFFF, 4) : k.want;
        if (k.want == kPlain) {
            EXPECT_NE(want, 0u) << std::hex << k.off;   // a value of the file, not an empty page
        }
        EXPECT_EQ(c.readReg(k.off, 4), want) << std::hex << k.off;
    }
}

// The interrupt line rises on each newly enabled, unmasked factor bit,
// whichever way the factor, the enable word or the FPGA mask changed, and
// whichever evaluation comes first after the change (one of a single
// controller leaves the others' changes to the next one).
TEST(ChassisModel, InterruptRisesAfterEveryKindOfInputChange)
{
    using Act = std::function<void(Chassis&)>;
    struct Step {
        Act act;
        uint64_t irqs;   // interrupts raised so far
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const uint32_t ch2 = MBC_CH_BASE(2);
    const Act unmask2 = [](Chassis& c) { c.writeReg(MBC_FPGA_INTR_MASK, 4, 1u << 2); };
    const Act enable2 = [](Chassis& c) { c.controller(2).plainWrite(0x40180, 4, 0x200); };
    const Case cases[] = {
        {"a model latches a factor, then asks for the evaluation",
         {{unmask2, 0}, {enable2, 0}, {[](Chassis& c) { c.controller(2).raiseFactor(0x200); }, 0},
          {[](Chassis& c) { c.evaluateIrq(); }, 1}}},
        {"a pending factor is unmasked in the FPGA",
         {{enable2, 0}, {[](Chassis& c) { c.raiseFactor(2, 0x200); }, 0}, {unmask2, 1}}},
        {"a factor cleared through the window rises again",
         {{unmask2, 0}, {enable2, 0}, {[](Chassis& c) { c.raiseFactor(2, 0x200); }, 1},
          {[ch2](Chassis& c) { c.writeReg(ch2 | 0x40100, 4, 0x200); }, 1},
          {[](Chassis& c) { c.raiseFactor(2, 0x200); }, 2}}},
        {"a set factor without its enable, enabled through the window",
         {{unmask2, 0}, {[](Chassis& c) { c.raiseFactor(2, 0x200); }, 0},
          {[ch2](Chassis& c) { c.writeReg(ch2 | 0x40180, 4, 0x200); }, 1}}},
        {"the DMA status set by a model's plain write",
         {{unmask2, 0},
          {[](Chassis& c) {
               c.controller(2).plainWrite(0x40180, 4, 1);
               c.controller(2).plainWrite(0x32, 1, 0x01);
               c.controller(2).plainWrite(0x30, 1, 0x01);
           },
           0},
          {[](Chassis& c) { c.evaluateIrq(2); }, 1},
          {[](Chassis& c) { c.evaluateIrq(); }, 1}}},
        {"a masked controller's factor raises nothing",
         {{unmask2, 0}, {[](Chassis& c) { c.controller(3).plainWrite(0x40180, 4, 0x200); }, 0},
          {[](Chassis& c) { c.raiseFactor(3, 0x200); }, 0}}},
        {"one controller's evaluation leaves another's change for the next",
         {{[](Chassis& c) { c.writeReg(MBC_FPGA_INTR_MASK, 4, (1u << 2) | (1u << 5)); }, 0},
          {[](Chassis& c) { c.controller(5).plainWrite(0x40180, 4, 0x200); }, 0},
          {[](Chassis& c) { c.controller(5).raiseFactor(0x200); }, 0},
          {[](Chassis& c) { c.evaluateIrq(2); }, 0},
          {[](Chassis& c) { c.evaluateIrq(); }, 1}}},
        {"the BoB controller's factor",
         {{[](Chassis& c) { c.writeReg(MBC_FPGA_INTR_MASK, 4, 1u << 31); }, 0},
          {[](Chassis& c) { c.controller(24).plainWrite(0x40180, 4, 0x0800); }, 0},
          {[](Chassis& c) { c.raiseFactor(24, 0x0800); }, 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chassis c;
        size_t n = 0;
        for (const Step& s : k.steps) {
            s.act(c);
            EXPECT_EQ(c.irqCount(), s.irqs) << "after step " << n;
            ++n;
        }
    }
}

TEST(ChassisModel, TransfersEndAfterATimeThatFollowsTheirLength)
{
    setenv("SP_TIME_SCALE", "1", 1);
    sp::platform::clock::reloadScale();
    Chassis c;
    struct Case {
        uint32_t ctrl;       // read of this many bytes (0: 1 MiB)
        uint64_t atLeastMs;  // 1 ms plus 1 ms per 8 KiB
    } cases[] = {{0x80000004, 1}, {0x80010000, 9}, {0x80000000, 129}};
    for (const Case& k : cases) {
        c.writeReg(MBC_CH_BASE(4) | 0x30, 1, 0xFF);
        c.writeReg(MBC_CH_BASE(4) | 0x10, 4, 0x70000000);
        c.writeReg(MBC_CH_BASE(4) | 0x14, 4, 0);
        const uint64_t start = sp::platform::clock::nowMs();
        c.writeReg(MBC_CH_BASE(4) | 0x20, 4, k.ctrl);
        // Still in flight after the control write (checked on the long one
        // alone: a slow host, such as an emulator, may pass a millisecond
        // between two register accesses).
        if (k.atLeastMs >= 100) {
            EXPECT_EQ(c.readReg(MBC_CH_BASE(4) | 0x30, 1), 0u) << "in flight after the control write";
        }
        ASSERT_TRUE(statusBecomes(c, 4, 0x01));
        EXPECT_GE(sp::platform::clock::nowMs() - start, k.atLeastMs) << std::hex << k.ctrl;
        c.writeReg(MBC_CH_BASE(4) | 0x20, 4, 0x10000000);   // halt
    }
    unsetenv("SP_TIME_SCALE");
    sp::platform::clock::reloadScale();
}

// The I2C block runs its list on the clock: a WAIT command waits its time
// before the accesses after it run.
TEST(ChassisModel, I2cBlockWaitWaitsBeforeTheRestOfTheList)
{
    setenv("SP_TIME_SCALE", "1", 1);
    sp::platform::clock::reloadScale();
    Chassis c;
    auto dev = std::make_shared<RegisterFileDevice>(256);
    // An address no model of the chassis takes (0x20 is a router regulator's).
    c.controller(5).i2cBus(1).attach(0x30, dev);
    // Write 0x11 to register 0, wait 30 ms, write 0x22 to register 1, end.
    const uint8_t list[] = {0x01, 0x21, 0x60, 0x00, 0x11, 0xA0, 30, 0x41, 0x01, 0x22, 0xFF};
    for (size_t i = 0; i < sizeof list; ++i) {
        c.controller(5).plainWrite(0x20000 + static_cast<uint32_t>(i), 1, list[i]);
    }
    const uint64_t start = sp::platform::clock::nowMs();
    c.writeReg(MBC_CH_BASE(5) | 0x18100, 2, 0x8083);
    EXPECT_EQ(dev->peek(0), 0x11);
    EXPECT_EQ(dev->peek(1), 0x00) << "the access after the wait has not run yet";
    EXPECT_EQ(c.readReg(MBC_CH_BASE(5) | 0x18002, 1) & 0xC0, 0u);
    ASSERT_TRUE(statusBecomes(c, 5, 0x80, 0x18002));
    EXPECT_GE(sp::platform::clock::nowMs() - start, 30u);
    EXPECT_EQ(dev->peek(1), 0x22);
    unsetenv("SP_TIME_SCALE");
    sp::platform::clock::reloadScale();
}

TEST(ChassisModel, Commands_TableOfGoodAndBadInput)
{
    Chassis c;
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string text;
    } cases[] = {
        {{"set", "node3", "0x1000", "0x1234"}, true, ""},
        {{"get", "3", "0x1000"}, true, "0x00001234\n"},
        {{"get", "node3", "0x1000", "2"}, true, "0x1234\n"},
        {{"write", "0x2001000", "0xab", "1"}, true, ""},
        {{"read", "0x2001000", "1"}, true, "0xab\n"},
        {{"raise", "cmuc2", "0x800"}, true, "factor 0x00000800\n"},
        {{"clear", "18", "0x800"}, true, "factor 0x00000000\n"},
        {{"ramwrite", "bobc", "0", "0x41", "66"}, true, ""},
        {{"ram", "bobc", "0", "2"}, true, "0x00000000: 41 42\n"},
        {{"fault", "node1", "timeout", "2"}, true, "fault armed on channel 1: timeout\n"},
        {{"fault", "bobc", "regread", "0x1004", "2"}, true, "fault armed on channel 24: regread\n"},
        {{"fault", "bobc", "regread", "0x200000"}, false, ""},
        {{"fault", "bobc", "regread"}, false, ""},
        {{"get", "25", "0"}, false, ""},
        {{"get", "node3", "0x200000"}, false, ""},
        {{"read", "0x1000", "3"}, false, ""},
        {{"raise", "node3"}, false, ""},
        {{"ram", "3", "0", "0x10001"}, false, ""},
        {{"i2c", "3", "8", "list"}, false, ""},
        {{"i2c", "3", "1", "0x50", "regfile", "0"}, false, ""},
        {{"cmuc8"}, false, ""},
        {{}, false, ""},
        // Negative addresses and counts are refused, not wrapped.
        {{"ram", "bobc", "-16", "16"}, false, ""},
        {{"ramwrite", "bobc", "-1", "0x41"}, false, ""},
        {{"set", "node3", "-4", "1"}, false, ""},
        {{"read", "-0x10"}, false, ""},
        {{"fault", "node1", "miss-dma", "-1"}, false, ""},
        {{"i2c", "3", "1", "0x50", "nak", "-1"}, false, ""},
        {{"i2c", "3", "1", "-0x50", "nak", "1"}, false, ""},
        {{"dev", "sp", "2", "0x3c", "nak", "-2", "1"}, false, ""},
        {{"dev", "sp", "2", "0x3c", "pec", "0x8b", "-1"}, false, ""},
        {{"dev", "sp", "2", "0x3c", "count", "0x99", "-1"}, false, ""},
        {{"dev", "sp", "2", "0x3c", "stuck", "0x8b", "-3"}, false, ""},
        {{"dev", "sp", "-2", "0x3c", "nak", "-1", "1"}, false, ""},
        // The power supplies take the faults of every device model.
        {{"dev", "sp", "2", "0x3c", "nak", "-1", "1"}, true, ""},
        {{"dev", "sp", "2", "0x3c", "pec", "0x8b", "1"}, true, ""},
        {{"dev", "sp", "2", "0x3c", "count", "0x99", "1"}, true, ""},
        {{"dev", "sp", "8", "0x44", "count", "-1", "1"}, true, ""},
    };
    for (auto& k : cases) {
        bool ok = !k.ok;
        std::string out = runCommand(c, k.args, ok);
        EXPECT_EQ(ok, k.ok) << (k.args.empty() ? "" : k.args[0]) << ": " << out;
        if (k.ok) {
            EXPECT_EQ(out, k.text);
        }
    }
    EXPECT_EQ(c.controller(1).faults.timeoutNext, 2);
    bool ok = false;
    runCommand(c, {"i2c", "node3", "3", "0x50", "regfile", "256"}, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(runCommand(c, {"i2c", "node3", "3", "list"}, ok), "0x50 regfile\n");
}

// Help is one and complete per topic: a bad command lists every command, a
// bad command of a topic (core or extension) every command of that topic
// and no other, and "help TOPIC" the same.
TEST(ChassisModel, CommandHelpIsCompletePerTopic)
{
    Chassis c;
    bool ok = true;
    const std::string all = runCommand(c, {"bogus"}, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(all.rfind("bad command: bogus", 0), 0u) << all;
    EXPECT_NE(all.find("  wdt-expire "), std::string::npos) << all;
    EXPECT_NE(all.find("  psu show "), std::string::npos) << all;
    EXPECT_NE(all.find("  power show "), std::string::npos) << all;
    struct Case {
        std::vector<std::string> args;
        const char* topic;
    } cases[] = {
        {{"psu", "bogus"}, "psu"},
        {{"power", "bogus"}, "power"},
        {{"show", "node99"}, "show"},
        {{"help", "psu"}, "psu"},
        {{"help", "power"}, "power"},
        {{"giou", "2", "pull"}, "giou"},
        {{"help", "water"}, "water"},
    };
    for (const Case& k : cases) {
        const std::string text = runCommand(c, k.args, ok);
        EXPECT_EQ(ok, k.args[0] == "help") << k.args[0] << " " << k.args[1];
        // Every command line of the answer is one of the topic's, and the
        // answer has them all.
        std::istringstream lines(text);
        std::string line;
        int commands = 0;
        while (std::getline(lines, line)) {
            if (line.find_first_not_of(' ') == 2) {
                EXPECT_EQ(line.compare(2, strlen(k.topic) + 1, std::string(k.topic) + " "), 0) << line;
                ++commands;
            }
        }
        EXPECT_EQ(text.find("wdt-expire"), std::string::npos) << text;
        EXPECT_GT(commands, 0) << text;
        EXPECT_NE(usageOfTopic(commandUsage(), k.topic), "");
        EXPECT_NE(text.find(usageOfTopic(commandUsage(), k.topic)), std::string::npos) << text;
    }
    EXPECT_FALSE((runCommand(c, {"help", "nosuch"}, ok), ok));
}

TEST(ChassisModel, ResetValuesFromATable)
{
    sp::test::TempRoot root;
    root.writeFile("/regs.csv", "# channel,offset,width,value\nall, 0x400C4, 4, 0xFFFF\n3,0x1000,2,0x1234\n");
    Chassis c;
    std::string err;
    ASSERT_TRUE(c.loadResetValues(root.path("/regs.csv"), err)) << err;
    EXPECT_EQ(c.controller(24).plainRead(0x400C4, 4), 0xFFFFu);
    EXPECT_EQ(c.controller(3).plainRead(0x1000, 2), 0x1234u);
    EXPECT_EQ(c.controller(4).plainRead(0x1000, 2), 0u);
    for (const char* bad : {"25,0,4,1\n", "all,0x200000,4,1\n", "all,0,3,1\n", "all,0,4\n", "x,0,4,1\n",
                            "0,0,4,0x100000000\n", "0,0x1FFFFE,4,1\n"}) {
        root.writeFile("/bad.csv", std::string("1,0x2000,4,7\n") + bad);
        Chassis d;
        err.clear();
        EXPECT_FALSE(d.loadResetValues(root.path("/bad.csv"), err)) << bad;
        EXPECT_NE(err.find(":2: bad line"), std::string::npos) << err;
        EXPECT_EQ(d.controller(1).plainRead(0x2000, 4), 0u);   // nothing applied
    }
    EXPECT_FALSE(c.loadResetValues(root.path("/missing.csv"), err));
}

TEST(ChassisModel, WatchdogExpirySetsTheResetFactorWhenEnabled)
{
    Chassis c;
    EXPECT_FALSE(c.expireWatchdog());
    EXPECT_EQ(c.readReg(MBC_FPGA_RESET_FACT, 2), 0u);
    c.writeReg(MBC_FPGA_WDT, 2, 0x0083);
    EXPECT_TRUE(c.expireWatchdog());
    EXPECT_EQ(c.readReg(MBC_FPGA_RESET_FACT, 2), 0x80u);
}

// A device model added from outside the core: an EEPROM on node 5's bus 2
// and a device node, present in every chassis built afterwards.
static sp::sim::ChassisExtensionRegistrar g_testExtension("zz-test-eeprom", [](sp::sim::VChassis& c) {
    auto rom = std::make_shared<RegisterFileDevice>(0x100, 1);
    rom->setReset(0, 0xE5);
    c.model().controller(5).i2cBus(2).attach(0x54, rom);
});

TEST(ChassisExtension, AddsItsDevicesToEveryNewChassis)
{
    sp::test::TempRoot root;
    sp::sim::VChassis c;
    auto dev = c.model().controller(5).i2cBus(2).device(0x54);
    ASSERT_NE(dev, nullptr);
    uint8_t cmd = 0, out = 0;
    ASSERT_EQ(dev->read(&cmd, 1, &out, 1), I2cResult::Ok);
    EXPECT_EQ(out, 0xE5);
}
