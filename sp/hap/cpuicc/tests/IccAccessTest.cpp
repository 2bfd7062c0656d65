// The entry frame, the local GPIO outputs, the CSR mailbox and the entries
// on the service port, through the engine and HAPAPIImpl.

#include "IccFixture.h"

#include "model/Chassis.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"

namespace {

using namespace icctest;


// CSR_RW request words as PARA pairs (high word first).
std::vector<unsigned> csrReq(std::vector<unsigned long long> words, bool rni = false)
{
    // 64 words, so that PARA[63], whose bit 0 switches automatic return off, exists and is 0.
    std::vector<unsigned> p(64, 0);
    // Words past the ninth are ignored, since the request ends at PARA[17]; words not given stay
    // 0. The address 1 << 40 becomes p[0] = 0x100 and p[1] = 0.
    for (size_t i = 0; i < words.size() && i < 9; ++i) {
        p[2 * i] = static_cast<unsigned>(words[i] >> 32);
        p[2 * i + 1] = static_cast<unsigned>(words[i]);
    }
    // The word just behind the nine pairs: 1 sends the request to the RNI, 0 to the RNR.
    p[18] = rni;
    return p;
}


using IccFrame = IccProduct;

// The suite names in this file are aliases of one fixture, IccProduct. A unit-count error carries
// the number of the failed check in detail 1.
TEST_F(IccFrame, UnitCountAndModeErrorsCarryTheirCheckNumbers)
{
    unsigned d[600] = {};
    // A chassis controller has no CPU: the first check.
    Result r = run("CPUICC_COM_I2C_RW", "READ", {0x0C}, d, "/SYSTEM#0/CMUC#0");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
    EXPECT_EQ(r.detail[1], 1u);
    r = run("CPUICC_COM_CORE_MEM_RST", "", {}, d, "/SYSTEM#0/CMUC#0");
    EXPECT_EQ(r.code, HAP_ARG_UNIT_CEI);
    EXPECT_EQ(r.detail[1], 1u);

    // Cleared so that the empty log afterwards proves that an unknown mode is refused before
    // anything goes over the port.
    port_->clearLog();
    r = run("CPUICC_COM_I2C_RW", "PEEK", {0x0C}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_ARG_MODE_CEI);
    EXPECT_TRUE(port_->transfers().empty());
    r = run("CPUICC_COM_REG_RW", "PEEK", {0, 0x4A, 0x30}, d);
    EXPECT_EQ(r.code, HAP_ARG_MODE_CEI);
    EXPECT_TRUE(port_->transfers().empty());
}

TEST_F(IccFrame, NakMidSequenceEndsWithTheApiRecordOnly)
{
    unsigned d[600] = {};
    d[4] = 0x12345678;
    port_->clearLog();
    // The dump must stop at the failing access: the log ends at ten transfers, and d[123], the
    // place of register 0xFB, keeps the 0 it started with.
    port_->injectNak(1000, 10);
    Result r = run("CPUICC_COM_I2C_RW", "DUMP", {}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, 0u);               // no record of the plug-in's own
    EXPECT_EQ(r.errCode, 0x4040000u);    // the API's: HAPI_HW_ACCESS_UE
    EXPECT_EQ(port_->transfers().size(), 10u);
    EXPECT_EQ(d[123], 0u);   // the dump stopped before the mailbox status
    port_->injectNak(0);
}

TEST_F(IccFrame, EntryThatGoesOnPastAFailureEndsWithItsError)
{
    unsigned d[4] = {};
    // GO_ON first reads at the refused address 1 << 40 and then at 0x4A000030. Detail 1 is 0, the
    // index of the refused request word, and the second read still delivers: a CSR that was not
    // set answers 0xC5 in its top byte and the address without bit 30 below.
    Result r = call("GO_ON", {}, d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, HAP_ARG_PARA_CEI);
    EXPECT_EQ(r.detail[1], 0u);
    // The work after the failure was done.
    EXPECT_EQ(get64(d, 0), 0xC500000000000000ull | 0x0A000030u);
}

using IccGpio = IccProduct;

TEST_F(IccGpio, SignalsSwitchTheirBitOfOutputRegisterThree)
{
    auto gpio = [&]() {
        return std::dynamic_pointer_cast<sp::sim::RegisterFileDevice>(
            vc_->model().controller(0).i2cBus(1).device(0x24));
    };
    // The rows pin the bit of each signal: 0 to bit 2, 1 to bit 7, 2 to bit 4, 3 to bit 3, 4 to
    // bit 5 and 5 to bit 6. Signal 0 is switched on while already on, and signal 2 starts from
    // 0x01 to show that other bits are kept.
    struct Case {
        const char* mode;
        unsigned signal;
        uint8_t before, after;
    } cases[] = {
        {"GPIO_ON", 4, 0x00, 0x20}, {"GPIO_OFF", 1, 0xFF, 0x7F}, {"GPIO_ON", 0, 0x04, 0x04},
        {"GPIO_ON", 3, 0x00, 0x08}, {"GPIO_OFF", 5, 0x40, 0x00}, {"GPIO_ON", 2, 0x01, 0x11},
    };
    for (const Case& c : cases) {
        auto dev = vc_->model().controller(0).i2cBus(1).device(0x24);
        ASSERT_NE(dev, nullptr);
        // The first byte selects register 3 and the second is its starting value. It is set anew
        // for each row, so no row depends on the one before.
        uint8_t set[2] = {0x03, c.before};
        ASSERT_EQ(dev->write(set, 2), sp::sim::I2cResult::Ok);
        unsigned d[4] = {};
        Result r = call(c.mode, {c.signal}, d);
        ASSERT_EQ(r.rc, 0) << c.mode << " " << c.signal << std::hex << " " << r.code << " " << r.errCode << " "
                           << r.detail[1] << " " << r.detail[2];
        uint8_t cmd = 0x03, now = 0;
        ASSERT_EQ(dev->read(&cmd, 1, &now, 1), sp::sim::I2cResult::Ok);
        EXPECT_EQ(now, c.after) << c.mode << " " << c.signal;
    }
    (void)gpio;
}

// Six signals exist, 0 to 5, so 6 is the first one refused; the refused number comes back in
// detail 1.
TEST_F(IccGpio, SignalPastTheTableIsRefusedAndAFailedReadWritesNothing)
{
    auto dev = vc_->model().controller(0).i2cBus(1).device(0x24);
    uint8_t set[2] = {0x03, 0x5A};
    dev->write(set, 2);
    unsigned d[4] = {};
    for (unsigned signal : {6u, 7u, 255u}) {
        Result r = call("GPIO_ON", {signal}, d);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, HAP_ARG_PARA_CEI);
        EXPECT_EQ(r.detail[1], signal);
    }
    // The start value 0x5A has bit 5 clear, so switching signal 4 on would make it 0x7A. Finding
    // 0x5A afterwards proves that nothing was written once the device had refused an access.
    vc_->model().controller(0).i2cBus(1).injectNak(0x24, 1);
    Result r = call("GPIO_ON", {4}, d);
    EXPECT_EQ(r.rc, -1);
    uint8_t cmd = 0x03, now = 0;
    dev->read(&cmd, 1, &now, 1);
    EXPECT_EQ(now, 0x5A);
}

using IccMailbox = IccProduct;

TEST_F(IccMailbox, AddressWordsOfReadsAndWrites)
{
    // Register 0xFF takes the address word, 0xFD the data, 0xFE the second words, and 0xFB gives
    // the status. In the address word bit 59 marks a single word, bit 60 a step, bit 57 the
    // completion check; the unit mask starts at bit 44 and bit 54 is the scheme. A mask moves the
    // address to its highest unit: 0x005 gives unit 2, so 0x49000080 becomes 0x09200080, and 0x24
    // gives unit 5, so 0x48000200 becomes 0x08500200.
    struct Case {
        const char* mode;
        std::vector<unsigned long long> req;
        unsigned long long word;   // written to 0xFF
        size_t dataWrites, dataReads, secondWrites, statusReads;
    } cases[] = {
        // one word: single-word bit, one read
        {"CSR_RW:READ", {0x4A000030, 1, 0}, (1ull << 59) | 0x0A000030, 0, 1, 0, 0},
        // 32 words, step 1
        {"CSR_RW:READ", {0x4A000400, 32, 1}, (1ull << 60) | 0x0A000400, 0, 32, 0, 0},
        // four words with a completion check: one second word, one status read at the end
        {"CSR_RW:WRITE", {0x48000100, 4, 1, 1}, (1ull << 60) | (1ull << 57) | 0x08000100, 4, 0, 1, 1},
        // check after every word
        {"CSR_RW:WRITE", {0x48000100, 3, 1, 1, 0, 0, 0, 1, 1}, (1ull << 60) | (1ull << 57) | 0x08000100, 3, 0, 3, 3},
        // TD window, mask 0x005: moved to unit 2
        {"CSR_RW:WRITE", {0x49000080, 1, 0, 0, 0, 0, 0x005}, (1ull << 59) | (0x005ull << 44) | 0x09200080, 1, 0, 0, 0},
        // no known window: unchanged, no mask
        {"CSR_RW:WRITE", {0x4A001000 - 0x1000 + 0x1000, 1, 0, 0, 0, 0, 0x3}, (1ull << 59) | 0x0A001000, 1, 0, 0, 0},
        // TC window over the units of a scheme-1 mask
        {"CSR_RW:WRITE", {0x48000200, 1, 0, 0, 0, 1, 0x24}, (1ull << 59) | (1ull << 54) | (0x24ull << 44) | 0x08500200,
         1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        port_->clearLog();
        unsigned d[256] = {};
        Result r = call(c.mode, csrReq(c.req), d);
        ASSERT_EQ(r.rc, 0) << std::hex << c.word << " " << r.code;
        auto w = writes(0xFF);
        // One address word serves the whole request, even for 32 data words.
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0], c.word) << std::hex << w[0];
        EXPECT_EQ(writes(0xFD).size(), c.dataWrites) << std::hex << c.word;
        EXPECT_EQ(reads(0xFD), c.dataReads) << std::hex << c.word;
        EXPECT_EQ(writes(0xFE).size(), c.secondWrites) << std::hex << c.word;
        EXPECT_EQ(reads(0xFB), c.statusReads) << std::hex << c.word;
    }
}

TEST_F(IccMailbox, WritesReachTheirRegistersMaskedAndCopied)
{
    unsigned d[256] = {};
    put64(d, 0, 0x1111);
    put64(d, 1, 0x2222);
    // Step 1 moves the address by 8 bytes per word, so the second value lands at 0x48000018.
    ASSERT_EQ(call("CSR_RW:WRITE", csrReq({0x48000010, 2, 1}), d).rc, 0);
    EXPECT_EQ(port_->csr(0x48000010), 0x1111u);
    EXPECT_EQ(port_->csr(0x48000018), 0x2222u);

    // Masked write: only the mask's bits change.
    port_->setCsr(0x48000020, 0xFFFF0000FFFF0000ull);
    put64(d, 0, 0x00000000AAAAAAAAull);
    // Pair 64 is data word 128, where the second words begin; here they are the write mask.
    // Request word 4 switches masking on, and the upper half of the register keeps 0xFFFF0000
    // because its mask bits are 0.
    put64(d, 64, 0x00000000FFFFFFFFull);
    ASSERT_EQ(call("CSR_RW:WRITE", csrReq({0x48000020, 1, 0, 0, 1}), d).rc, 0);
    EXPECT_EQ(port_->csr(0x48000020), 0xFFFF0000AAAAAAAAull);

    // TD window copy to units 0, 2 and 9.
    put64(d, 0, 0x77);
    // Mask 0x205 has bits 0, 2 and 9 set. Units lie 0x100000 apart, so the value must appear at
    // 0x49000300, 0x49200300 and 0x49900300, and not at unit 1 in between.
    ASSERT_EQ(call("CSR_RW:WRITE", csrReq({0x49000300, 1, 0, 0, 0, 0, 0x205}), d).rc, 0);
    for (uint64_t u : {0u, 2u, 9u})
        EXPECT_EQ(port_->csr(0x49000300 + u * 0x100000), 0x77u) << u;
    EXPECT_EQ(port_->csr(0x49100300), 0u);

    // Read back through the mailbox, 32 words with step 1.
    for (unsigned i = 0; i < 32; ++i)
        port_->setCsr(0x4A000400 + 8 * i, 0x1000 + i);
    // Each address holds a different value, so a repeated, skipped or swapped word would show.
    ASSERT_EQ(call("CSR_RW:READ", csrReq({0x4A000400, 32, 1}), d).rc, 0);
    for (unsigned i = 0; i < 32; ++i)
        EXPECT_EQ(get64(d, i), 0x1000u + i);
}

TEST_F(IccMailbox, RequestChecksAndFailedWrites)
{
    // The last column is the index of the refused request word, expected in detail 1. Mask 0x3C0
    // has bits 6 to 9 alone and is refused as word 6 with the scheme set, although the number
    // itself is in range.
    struct Case {
        const char* mode;
        std::vector<unsigned long long> req;
        uint32_t code, word;
    } cases[] = {
        {"CSR_RW:READ", {1ull << 40, 1}, HAP_ARG_PARA_CEI, 0},
        {"CSR_RW:READ", {0x4A000000, 1ull << 32}, HAP_ARG_PARA_CEI, 1},
        {"CSR_RW:READ", {0x4A000000, 1, 16}, HAP_ARG_PARA_CEI, 2},
        {"CSR_RW:WRITE", {0x4A000000, 1, 0, 2}, HAP_ARG_PARA_CEI, 3},
        {"CSR_RW:WRITE", {0x4A000000, 1, 0, 0, 2}, HAP_ARG_PARA_CEI, 4},
        {"CSR_RW:WRITE", {0x4A000000, 1, 0, 0, 0, 2}, HAP_ARG_PARA_CEI, 5},
        {"CSR_RW:WRITE", {0x4A000000, 1, 0, 0, 0, 0, 1024}, HAP_ARG_PARA_CEI, 6},
        {"CSR_RW:WRITE", {0x4A000000, 1, 0, 0, 0, 0, 0, 2}, HAP_ARG_PARA_CEI, 7},
        // TC scheme without a TC unit in the mask: no unit to move to
        {"CSR_RW:WRITE", {0x48000000, 1, 0, 0, 0, 1, 0x3C0}, HAP_ARG_PARA_CEI, 6},
        {"CSR_RW:POKE", {0x4A000000, 1}, HAP_ARG_MODE_CEI, 0},
    };
    for (const Case& c : cases) {
        port_->clearLog();
        unsigned d[256] = {};
        Result r = call(c.mode, csrReq(c.req), d);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.code, c.code) << c.mode << " " << c.word;
        EXPECT_EQ(r.detail[1], c.word) << c.mode;
        // A refused request must leave the port untouched; the address word alone would already
        // show up here.
        EXPECT_TRUE(port_->transfers().empty()) << c.word;
    }
    // Flags above 1 are not looked at in a read.
    unsigned d[256] = {};
    EXPECT_EQ(call("CSR_RW:READ", csrReq({0x4A000030, 1, 0, 2}), d).rc, 0);
    // A count of 0 sends the address word, then the API refuses the read.
    port_->clearLog();
    Result r = call("CSR_RW:READ", csrReq({0x4A000030, 0, 0}), d);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(writes(0xFF).size(), 1u);

    // A failed write with the completion check: the failing word's index.
    port_->injectCsrFail(0);
    vchassis({"icc", "0", "csrfail", "1"});
    // Request word 8 asks for the check after each data word, so the failure at index 0 ends the
    // request with one of three words written. The count below holds because the read before it
    // wrote nothing to 0xFD.
    Result w = call("CSR_RW:WRITE", csrReq({0x48000100, 3, 1, 1, 0, 0, 0, 0, 1}), d);
    EXPECT_EQ(w.rc, -1);
    EXPECT_EQ(w.code, HAP_HW_UNEXP_DATA_UE);
    EXPECT_EQ(w.detail[0], 0u);
    EXPECT_EQ(writes(0xFD).size(), 1u);
    // With debug word 28 bit 30 the status is not read.
    port_->setReg(0xFB, 0);
    // The failure is armed again, yet the write returns 0: with this bit set the status register
    // is not read, so the failure goes unnoticed.
    setDebugWord(28, 1u << 30);
    vchassis({"icc", "0", "csrfail", "1"});
    port_->clearLog();
    EXPECT_EQ(call("CSR_RW:WRITE", csrReq({0x48000100, 1, 0, 1}), d).rc, 0);
    EXPECT_EQ(reads(0xFB), 0u);
}

TEST_F(IccMailbox, BurstReadGroupsEvenlySpacedOffsets)
{
    for (unsigned o : {0x300u, 0x308u, 0x310u, 0x400u})
        port_->setCsr(0x49000000 + o, 0xAB00 + o);
    port_->clearLog();
    unsigned d[256] = {};
    // Arguments are base, stride 8, start index 0, length 5 and the list. 0x300, 0x308 and 0x310
    // lie one stride apart and share one address word with bit 60; 0x400 stands alone and gets bit
    // 59 as well. The final offset 0 causes no third address word.
    ASSERT_EQ(call("TDBURST", {0x49000000, 8, 0, 5, 0x300, 0x308, 0x310, 0x400, 0}, d).rc, 0);
    auto w = writes(0xFF);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], (1ull << 60) | 0x09000300u);
    EXPECT_EQ(w[1], (1ull << 59) | (1ull << 60) | 0x09000400u);
    // Results go by list position, not by group, so 0x400 is found at index 3.
    EXPECT_EQ(get64(d, 0), 0xAB00u + 0x300);
    EXPECT_EQ(get64(d, 2), 0xAB00u + 0x310);
    EXPECT_EQ(get64(d, 3), 0xAB00u + 0x400);
}

using IccEntries = IccProduct;

TEST_F(IccEntries, RegisterEntryReachesCsrAndSbusSides)
{
    // Side 0: a CSR of the network interface.
    unsigned d[8] = {0x01234567, 0x89ABCDEF};
    // PARA[0] chooses the side and PARA[2] the address. A CSR value is two data words with the
    // high one first: 0x01234567, 0x89ABCDEF.
    ASSERT_EQ(run("CPUICC_COM_REG_RW", "WRITE", {0, 0, 0x48000040}, d).rc, 0);
    EXPECT_EQ(port_->csr(0x48000040), 0x0123456789ABCDEFull);
    unsigned r[8] = {};
    ASSERT_EQ(run("CPUICC_COM_REG_RW", "READ", {0, 0, 0x48000040}, r).rc, 0);
    EXPECT_EQ(r[0], 0x01234567u);
    EXPECT_EQ(r[1], 0x89ABCDEFu);

    // Side 1: an SBus register of the router's ring.
    unsigned s[8] = {0xCAFE0001};
    ASSERT_EQ(run("CPUICC_COM_REG_RW", "WRITE", {1, 0x21, 0x30}, s).rc, 0);
    EXPECT_EQ(port_->withRing(sp::sim::icc::Icc, [](sp::sim::icc::SbusRing& ring) { return ring.reg(0x21, 0x30); }),
              0xCAFE0001u);
    port_->withRing(sp::sim::icc::Icc, [](sp::sim::icc::SbusRing& ring) {
        ring.write(0x21, 0xFF, 0x5151);
        return 0;
    });
    // The second word starts at 0x99 to show that a read of a 32-bit SBus register sets it to 0
    // instead of leaving it.
    unsigned t[8] = {0, 0x99};
    ASSERT_EQ(run("CPUICC_COM_REG_RW", "READ", {1, 0x21, 0xFF}, t).rc, 0);
    EXPECT_EQ(t[0], 0x5151u);
    EXPECT_EQ(t[1], 0u);

    // word is the index of the refused parameter, expected in detail 1. 256 does not fit parameter
    // 1, and 1024 is one past a ten-bit mask in parameter 6.
    struct Case {
        const char* mode;
        std::vector<unsigned> para;
        uint32_t word;
    } bad[] = {{"READ", {2, 0, 0}, 0},          {"READ", {0, 256, 0}, 1},      {"WRITE", {0, 0, 0, 2}, 3},
               {"WRITE", {0, 0, 0, 0, 2}, 4},   {"WRITE", {0, 0, 0, 0, 0, 2}, 5}, {"WRITE", {0, 0, 0, 0, 0, 0, 1024}, 6}};
    for (const Case& c : bad) {
        port_->clearLog();
        unsigned x[8] = {};
        Result e = run("CPUICC_COM_REG_RW", c.mode, c.para, x);
        EXPECT_EQ(e.code, HAP_ARG_PARA_CEI) << c.word;
        EXPECT_EQ(e.detail[1], c.word);
        EXPECT_TRUE(port_->transfers().empty());
    }
}

TEST_F(IccEntries, RawRegisterAccessAndDump)
{
    port_->setReg(0x8C, 0x20000000);
    port_->setReg(0x0C, 0x11110000);
    port_->setReg(0xFD, 0);
    unsigned d[600] = {};
    // 0x0C reaches register 0x8C, while 0x10C reaches register 0x0C: numbers below 0x80 are moved
    // up by 0x80 unless 0x100 is added.
    ASSERT_EQ(run("CPUICC_COM_I2C_RW", "READ", {0x0C}, d).rc, 0);
    EXPECT_EQ(d[0], 0x20000000u);
    ASSERT_EQ(run("CPUICC_COM_I2C_RW", "READ", {0x10C}, d).rc, 0);
    EXPECT_EQ(d[0], 0x11110000u);
    port_->setReg(0x90, 0xF0F0F0F0);
    d[0] = 0x0000FFFF;
    // AWRITE combines with AND: 0xF0F0F0F0 and 0x0000FFFF give 0x0000F0F0, which also comes back
    // in d[0]. OWRITE below uses OR on that result and gives 0x0F00F0F0.
    ASSERT_EQ(run("CPUICC_COM_I2C_RW", "AWRITE", {0x10}, d).rc, 0);
    EXPECT_EQ(port_->reg(0x90), 0x0000F0F0u);
    EXPECT_EQ(d[0], 0x0000F0F0u);
    d[0] = 0x0F000000;
    ASSERT_EQ(run("CPUICC_COM_I2C_RW", "OWRITE", {0x10}, d).rc, 0);
    EXPECT_EQ(port_->reg(0x90), 0x0F00F0F0u);
    // 64-bit registers: high word first.
    d[0] = 0x12345678;
    d[1] = 0x9ABCDEF0;
    ASSERT_EQ(run("CPUICC_COM_I2C_RW", "WRITE", {0xFE}, d).rc, 0);
    d[0] = d[1] = 0;
    ASSERT_EQ(run("CPUICC_COM_I2C_RW", "READ", {0xFE}, d).rc, 0);
    EXPECT_EQ(d[0], 0x12345678u);
    EXPECT_EQ(d[1], 0x9ABCDEF0u);

    // DUMP: 140 words, untouched words as given.
    for (unsigned r = 1; r <= 0x7A; ++r)
        port_->setReg(static_cast<uint8_t>(0x80 + r), 0xA0000000u + r);
    port_->setReg(0x84, 0x00000123);
    port_->setReg(0xFB, 0x0000C000);
    // A fill pattern the registers do not hold, so words the dump leaves alone can be told from
    // words it stores. In the register part, index r belongs to register 0x80 + r.
    for (unsigned i = 0; i < 140; ++i)
        d[i] = 0xEEEEEEEE;
    port_->clearLog();
    ASSERT_EQ(run("CPUICC_COM_I2C_RW", "DUMP", {}, d).rc, 0);
    EXPECT_EQ(d[1], 0xA0000001u);
    EXPECT_EQ(d[13], 0xA000000Du);
    EXPECT_EQ(d[32], 0xA0000020u);
    EXPECT_EQ(d[117], 0xA0000075u);
    EXPECT_EQ(d[122], 0xA000007Au);
    for (unsigned keep : {0u, 14u, 15u, 21u, 22u, 31u, 118u, 121u, 124u, 127u})
        EXPECT_EQ(d[keep], 0xEEEEEEEEu) << keep;
    // The status as written; the mailbox error (bit 15) stays until a 1
    // clears it.
    EXPECT_EQ(d[123], 0xFFFF8000u);
    EXPECT_EQ(port_->reg(0xFB), 0x8000u);   // S AND 0xFFFF0000 written back
    // Six 64-bit values fill words 128 to 139, high word first, hence the six reads of 0xFC. The
    // high half of the first is at 128 and the low half of the last at 139.
    EXPECT_EQ(d[128], 0xD0000000u);                      // the dump window, six words
    EXPECT_EQ(d[139], 5u);
    EXPECT_EQ(port_->reg(0x84), 0x00000123u);            // put back
    EXPECT_EQ(reads(0xFC), 6u);
}

TEST_F(IccEntries, HistoryControlWritesAndVerifies)
{
    // The router's target comes with its node (the node gives the CPU).
    const std::string both = "/SYSTEM#0/NODE#0,/SYSTEM#0/ROUTER#0";
    port_->setReg(0x8C, 0xC0000ABC);
    // The mask allows bit 29 alone, so bit 0 of the data must not reach the register.
    unsigned d[4] = {0x20000001};
    Result r = run("CPUICC_COM_HIS_CTL", "WRITE", {0x20000000}, d, both);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << " " << r.detail[1];
    EXPECT_EQ(port_->reg(0x8C), 0xE0000000u);   // 31, 30 kept, 29 set, 28-0 cleared
    EXPECT_EQ(reads(0x8C), 2u);                  // the read and the verify

    d[0] = 0;
    ASSERT_EQ(run("CPUICC_COM_HIS_CTL", "READ", {}, d, both).rc, 0);
    EXPECT_EQ(d[0], 0xE0000000u);

    // Rows two and four use the same path without a router but end differently: mask 0x10 is
    // refused as a parameter before the missing router is noticed. The last column is the number
    // of the failed check or parameter.
    struct Case {
        const char* path;
        unsigned mask;
        uint32_t code, word;
    } bad[] = {
        {"/SYSTEM#0/NODE#0/CPU#0,/SYSTEM#0/ROUTER#0", 0x80000000, HAP_ARG_UNIT_CEI, 5},   // no node
        {"/SYSTEM#0/NODE#0", 0x20000000, HAP_ARG_UNIT_CEI, 6},                             // no router
        {"/SYSTEM#0/ROUTER#0", 0x20000000, HAP_ARG_UNIT_CEI, 1},                           // no CPU
        {"/SYSTEM#0/NODE#0", 0x00000010, HAP_ARG_PARA_CEI, 0},                             // no history bit
    };
    for (const Case& c : bad) {
        port_->clearLog();
        d[0] = 0xFFFFFFFF;
        Result e = run("CPUICC_COM_HIS_CTL", "WRITE", {c.mask}, d, c.path);
        EXPECT_EQ(e.rc, -1) << c.path;
        EXPECT_EQ(e.code, c.code) << c.path;
        EXPECT_EQ(e.detail[1], c.word) << c.path;
        EXPECT_TRUE(e.errUnits.empty());
        EXPECT_TRUE(port_->transfers().empty()) << c.path;
    }
    port_->clearLog();
    // With mask 0 there is nothing to change, so the entry succeeds without touching the port.
    EXPECT_EQ(run("CPUICC_COM_HIS_CTL", "WRITE", {0}, d, both).rc, 0);
    EXPECT_TRUE(port_->transfers().empty());
}

TEST_F(IccEntries, CoreMemoryResetPulsesAndResetsEverySerdes)
{
    // The register starts at 0x1F0F0F0F. The first write adds bit 31, giving 0x9F0F0F0F, and the
    // second drops bits 31 and 28, giving 0x0F0F0F0F. Both come from a single read, so the order
    // of the two writes is the pulse.
    port_->setReg(0x81, 0x0F0F0F0F | 0x10000000);
    port_->clearLog();
    unsigned d[4] = {};
    ASSERT_EQ(run("CPUICC_COM_CORE_MEM_RST", "", {}, d).rc, 0);
    EXPECT_EQ(reads(0x81), 1u);
    EXPECT_EQ(writes(0x81), (std::vector<uint64_t>{0x9F0F0F0Fu, 0x0F0F0F0Fu}));
    // Exactly one reset per SerDes on the ring: a count of 0 would be one left out, a count of 2
    // one reset twice.
    port_->withRing(sp::sim::icc::Icc, [](sp::sim::icc::SbusRing& ring) {
        for (uint8_t s : ring.serdes())
            EXPECT_EQ(ring.spico(s).resets, 1u) << int(s);
        EXPECT_EQ(ring.reg(0xFF, 9), 0u);
        return 0;
    });
}

TEST_F(IccEntries, CrossbarHistoryAndRouterMonitorRead)
{
    port_->setCsr(0x4A000050, 0x1111222233334444ull);
    port_->setCsr(0x4A000360, 0x5555666677778888ull);
    unsigned d[512] = {};
    ASSERT_EQ(call("XB_RT_RD", {}, d).rc, 0);
    // The CSR at 0x4A000050 lands in words 2 and 3 and the one at 0x4A000360 in words 138 and 139,
    // high half first.
    EXPECT_EQ(d[2], 0x11112222u);
    EXPECT_EQ(d[3], 0x33334444u);
    EXPECT_EQ(d[138], 0x55556666u);
    EXPECT_EQ(d[139], 0x77778888u);
    // Entry 3: the low half of the first history, both halves of the others.
    EXPECT_EQ(d[58 + 15], 0xC0DE0003u);
    // A history entry takes five words from word 58 on: one for the first history and two for each
    // of the other two. Entry 3 therefore starts at 58 + 3 x 5 = 73.
    EXPECT_EQ(d[58 + 16], 0x00A50103u);
    EXPECT_EQ(d[58 + 17], 0xC0DE0013u);
    EXPECT_EQ(d[58 + 18], 0x00A50203u);
    EXPECT_EQ(d[58 + 19], 0xC0DE0023u);
    EXPECT_EQ(d[436], 0xC5000000u);
    EXPECT_EQ(d[437], 0x0A000880u);

    port_->setReg(0x8C, 0x40000001);
    port_->clearLog();
    ASSERT_EQ(call("XB_RELEASE", {}, d).rc, 0);
    // Bit 29 is set for the release and taken away again; bits 30 and 0 stay as they were.
    EXPECT_EQ(writes(0x8C), (std::vector<uint64_t>{0x60000001u, 0x40000001u}));
    EXPECT_EQ(writes(0xFD).size(), 3u + 48u);
    // d still holds 0xC0DE0003 from the first read, so the 0 expected next shows that the history
    // was really read again and is empty.
    ASSERT_EQ(call("XB_RT_RD", {}, d).rc, 0);
    EXPECT_EQ(d[58 + 15], 0u);
}

} // namespace

namespace {

using namespace icctest;
using IccPortMasks = IccProduct;

TEST_F(IccPortMasks, OpticalModulesAndLaneReversal)
{
    using namespace sp::sysobj;
    // Optical modules 0 and 2 installed (status bit 31); module 1 is not.
    for (int n : {0, 1, 2}) {
        // The first status word alone matters here; module 1 gets 0 in bit 31 and so counts as not
        // installed.
        uint32_t common[8] = {n == 1 ? 0u : 0x80000000u};
        Component* aoc = TreePath("/SYSTEM#0/CMU#0/AOC#" + std::to_string(n)).getComponent();
        ASSERT_NE(aoc, nullptr);
        aoc->setProperty(PROP_CURRENT_COMMON_INFO, common, sizeof common);
    }
    // Filled with ones, so that a routine that stored no mask would be noticed. 0x82 means bits 1
    // and 7: the bit numbers are not the module numbers 0 and 2.
    unsigned d[4] = {0xFFFFFFFF};
    ASSERT_EQ(call("AOC_CHK", {}, d, "/SYSTEM#0/CMUC#0").rc, 0);
    EXPECT_EQ(d[0], 0x82u);
    // Not exactly one CMU controller (the system holds eight): no mask.
    d[0] = 0xFFFFFFFF;
    ASSERT_EQ(call("AOC_CHK", {}, d, "/SYSTEM#0").rc, 0);
    EXPECT_EQ(d[0], 0u);

    // The low bit of each byte decides, as 4, 2 and 0xFF show: y adds bit 5 when it is odd, and x
    // and z bring bits 1 and 7. So 3, 4, 1 gives 0x82, 1, 1, 1 gives 0xA2, and 2, 0xFF, 2 gives
    // 0x20.
    struct Case {
        uint8_t x, y, z;
        uint32_t mask;
    } cases[] = {{3, 4, 1, 0x82}, {0, 0, 0, 0}, {1, 1, 1, 0xA2}, {2, 0xFF, 2, 0x20}};
    for (const Case& c : cases) {
        uint8_t hard[512] = {c.x, c.y, c.z};
        TreePath("/SYSTEM#0/ROUTER#0").getComponent()->setProperty(PROP_CURRENT_HARD_INFO, hard, sizeof hard);
        d[0] = 0xFFFFFFFF;
        ASSERT_EQ(call("LANEREV_CHK", {}, d, "/SYSTEM#0/ROUTER#0").rc, 0);
        EXPECT_EQ(d[0], c.mask) << int(c.x) << " " << int(c.y) << " " << int(c.z);
    }
}

} // namespace
