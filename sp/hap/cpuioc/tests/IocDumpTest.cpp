// Register access and dump entries, the mailbox register access and the
// SMMU read-out on the simulated I/O controller.

#include "IocFixture.h"

#include "model/icc/IccModel.h"

namespace ioctest {
namespace {

using Dumps = IocProduct;

// Covers both register widths. An 8-byte register fills two words per count, high half first, and
// a 4-byte register one word, so the low address 0x62008000 reads differently once the high
// address word is 1.
TEST_F(Dumps, RegisterAccessChoosesItsWidthFromTheBlock)
{
    ioc(4)->setCsr(0x62008000, 0x1111111122222222ull);
    ioc(4)->setCsr(0x62008008, 0x3333333344444444ull);
    ioc(4)->setCsr(0x162008000, 0x5555555566666666ull);
    std::vector<unsigned> d(8, 0);
    ASSERT_EQ(run("CPUIOC_REG_ACCESS", "read", {0, 0x62008000u, 2}, d.data(), nodePath(4)).rc, 0);
    EXPECT_EQ(d, (std::vector<unsigned>{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u, 0, 0, 0, 0}));
    d.assign(8, 0);
    ASSERT_EQ(run("CPUIOC_REG_ACCESS", "READ", {1, 0x62008000u, 2}, d.data(), nodePath(4)).rc, 0);
    // Count 2 means two 4-byte registers here: the low half at offset 0, then the upper half at
    // offset 4.
    EXPECT_EQ(d, (std::vector<unsigned>{0x66666666u, 0x55555555u, 0, 0, 0, 0, 0, 0}));
    // 4-byte registers: address bit 2 picks the upper half.
    ioc(5)->setCsr(0x30000080, 0xAAAAAAAABBBBBBBBull);
    ASSERT_EQ(run("CPUIOC_REG_ACCESS", "read", {0, 0x30000084u, 1}, d.data(), nodePath(5)).rc, 0);
    EXPECT_EQ(d[0], 0xAAAAAAAAu);
    uint64_t lastAddress = 0;
    for (uint64_t a : writes(5, 0x20))
        lastAddress = a;
    // The loop leaves the last address sent. Its top byte is 0xF0 for this upper-half access,
    // where the 8-byte accesses of the SMMU dump carry 0xFF.
    EXPECT_EQ(lastAddress, 0xF000000030000084ull);

    unsigned w[4] = {0x12345678u, 0x9ABCDEF0u};
    ASSERT_EQ(run("CPUIOC_REG_ACCESS", "write", {0, 0x30000100u, 2}, w, nodePath(5)).rc, 0);
    // Two 4-byte writes fill the low half first; the 8-byte register below takes the same w[0] as
    // its high half.
    EXPECT_EQ(ioc(5)->csr(0x30000100), 0x9ABCDEF012345678ull);
    ASSERT_EQ(run("CPUIOC_REG_ACCESS", "WRITE", {0, 0x2EF00010u, 1}, w, nodePath(5)).rc, 0);
    EXPECT_EQ(ioc(5)->csr(0x2EF00010), 0x123456789ABCDEF0ull);
    // The largest count passes the input check (12499 does not: see the
    // location codes); a wrong mode then stops it before any access.
    ioc(4)->clearLog();
    // `d` has room for 8 words, so the call has to stop at the mode check.
    const Result r = run("CPUIOC_REG_ACCESS", "Read", {0, 0x62008000u, 12498}, d.data(), nodePath(4));
    EXPECT_EQ(r.detail[0], 0x022FFF03u);
    EXPECT_TRUE(ioc(4)->accesses().empty());
}

TEST_F(Dumps, RegisterDumpSizesAndConfigurationWindows)
{
    // A `lastAddress` of 0 marks the configuration windows, which return data without addresses. A
    // table dump spends four words per register, address high and low, then data high and low: 107
    // registers make the 428 words of selector 2.
    struct Case {
        unsigned selector;
        size_t words;
        uint32_t lastAddress;   // of a table dump
    } cases[] = {{2, 428, 0x63000300u}, {8, 192, 0x680060C8u}, {16, 172, 0x2EF02110u}, {1, 1024, 0}, {4, 1024, 0}};
    ioc(5)->setCsr(0x63000300, 0x0102030405060708ull);
    ioc(5)->setCsr(0x30020008, 0xAAAA0000BBBB0000ull);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        std::vector<unsigned> d(1100, 0xEEEEEEEEu);
        ASSERT_EQ(run("CPUIOC_REG_DUMP", "", {c.selector}, d.data(), nodePath(5)).rc, 0);
        // The fill value pins the length: the last word is overwritten, the one behind it is not.
        EXPECT_NE(d[c.words - 1], 0xEEEEEEEEu);
        EXPECT_EQ(d[c.words], 0xEEEEEEEEu);
        if (c.lastAddress) {
            EXPECT_EQ(d[c.words - 4], 0xFF000000u);
            EXPECT_EQ(d[c.words - 3], c.lastAddress);
        }
        if (c.selector == 2) {
            EXPECT_EQ(d[c.words - 2], 0x01020304u);
            EXPECT_EQ(d[c.words - 1], 0x05060708u);
        }
        if (c.selector == 1) {
            // Offset 8 is words 2 and 3, low half first, the reverse of the table dumps.
            EXPECT_EQ(d[2], 0xBBBB0000u);
            EXPECT_EQ(d[3], 0xAAAA0000u);
        }
    }
    // The root port's link word of an I/O node's controller.
    std::vector<unsigned> d(1024, 0);
    ASSERT_EQ(run("CPUIOC_REG_DUMP", "", {4}, d.data(), nodePath(4)).rc, 0);
    EXPECT_EQ(d[0x80 / 4], 0x01030000u);
}

TEST_F(Dumps, ConfigurationDumpOfAnIoNodeCarriesTheRootPortsIds)
{
    // The I/O nodes' root ports (the PCIe switch behind them) show their
    // configuration header: IDs (vendor 0x5350, device 0x3010) and class
    // code (PCI-to-PCI bridge); a node without one reads 0.
    struct Case {
        int node;
        uint32_t ids, classWord;
    } cases[] = {{2, 0x30105350u, 0x06040001u}, {4, 0x30105350u, 0x06040001u}, {10, 0x30105350u, 0x06040001u},
                 {5, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // A non-zero fill, so that the zeros expected of node 5 must have been written by the
        // dump.
        std::vector<unsigned> d(1024, 0xEEEEEEEEu);
        ASSERT_EQ(run("CPUIOC_REG_DUMP", "", {4}, d.data(), nodePath(c.node)).rc, 0);
        EXPECT_EQ(d[0], c.ids);
        EXPECT_EQ(d[8 / 4], c.classWord);
    }
}

TEST_F(Dumps, SbusDumpsWithAndWithoutTheShortForm)
{
    // Extracts receiver and register from each SBus command: an upper half of 0x01FD1622 gives
    // 0xFD16.
    auto receivers = [&]() {
        std::vector<unsigned> r;
        for (uint64_t w : writes(4, 0x57))
            r.push_back(static_cast<unsigned>(w >> 40) & 0xFFFFu);
        return r;
    };
    struct Case {
        uint32_t w1;
        size_t rcvWords;
    } cases[] = {{0, 45}, {1, 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w1);
        setDebugWord(1, c.w1);
        ioc(4)->clearLog();
        std::vector<unsigned> d(100, 0xEEEEEEEEu);
        ASSERT_EQ(run("CPUIOC_SBUS_RCV_DUMP", "", {0x0001}, d.data(), nodePath(4)).rc, 0);
        EXPECT_NE(d[c.rcvWords - 1], 0xEEEEEEEEu);
        EXPECT_EQ(d[c.rcvWords], 0xEEEEEEEEu);
        const auto r = receivers();
        ASSERT_EQ(r.size(), c.rcvWords);
        EXPECT_EQ(r.front(), 0x0200u);   // PCS of lane 0, register 0x00
        // Both forms end a lane with 11 words of receiver 0x01, register 0x00 and the ten of
        // SUB_CPUIOC_SDS_AD, so the nine words that the short form saves come out of the PCS part.
        EXPECT_EQ(r[c.rcvWords - 11], 0x0100u);
        EXPECT_EQ(r.back(), 0x01FFu);
        ioc(4)->clearLog();
        ASSERT_EQ(run("CPUIOC_SBUS_SNP_DUMP", "", {}, d.data(), nodePath(4)).rc, 0);
        const auto s = receivers();
        // In the short form the entry still returns 0 but sends no SBus command.
        if (c.w1) {
            EXPECT_TRUE(s.empty());
        } else {
            ASSERT_EQ(s.size(), 34u);
            EXPECT_EQ(s.front(), 0xFD00u);
            EXPECT_EQ(s.back(), 0xFDFFu);
        }
    }
    // Two lanes, lane after lane.
    setDebugWord(1, 0);
    ioc(4)->clearLog();
    std::vector<unsigned> d(100, 0);
    ASSERT_EQ(run("CPUIOC_SBUS_RCV_DUMP", "", {0x8001}, d.data(), nodePath(4)).rc, 0);
    const auto r = receivers();
    ASSERT_EQ(r.size(), 90u);
    // Lane 15 uses receiver 0x20 for its PCS and 0x1F for its SerDes; lane 0 uses 0x02 and 0x01,
    // so lane n has 2n + 2 and 2n + 1.
    EXPECT_EQ(r[45], 0x2000u);
    EXPECT_EQ(r[89], 0x1FFFu);
}

TEST_F(Dumps, MailboxRegisterWidths)
{
    // The width changes between 0x1F and 0x20: one data word below that border, two above it.
    struct Case {
        unsigned reg;
        unsigned bytes;
        bool echoes;   // 0x78-0x7F read the SerDes core status
    } cases[] = {{0x00, 4, true}, {0x1F, 4, true}, {0x20, 8, true}, {0x5F, 8, true}, {0x7F, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg);
        ioc(4)->clearLog();
        unsigned w[2] = {0x11223344u, 0x55667788u};
        ASSERT_EQ(run("CPUIOC_I2C_RW", "write", {c.reg}, w, nodePath(4)).rc, 0);
        unsigned r[2] = {};
        ASSERT_EQ(run("CPUIOC_I2C_RW", "read", {c.reg}, r, nodePath(4)).rc, 0);
        const auto a = ioc(4)->accesses();
        // One access for the write call and one for the read call, with no extra read-back.
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[0].bytes, c.bytes);
        EXPECT_EQ(a[1].bytes, c.bytes);
        EXPECT_EQ(a[0].reg, c.reg);
        if (c.echoes) {
            EXPECT_EQ(r[0], 0x11223344u);
            EXPECT_EQ(r[1], c.bytes == 8 ? 0x55667788u : 0u);
        }
    }
}

// The 25 memories hold 1576 entries of 64 bits, which makes 3152 words and 0xC4F the last index
// written.
TEST_F(Dumps, SmmuDumpReadsEveryMemoryLowWordFirst)
{
    std::vector<unsigned> d(3200, 0xEEEEEEEEu);
    ASSERT_EQ(run("CPUIOC_SMMU_CACHE_DUMP", "read", {}, d.data(), nodePath(4)).rc, 0);
    const uint64_t first = sp::sim::icc::IccPort::smmuWord(15, 0xC0000000u, 0);
    EXPECT_EQ(d[0], static_cast<uint32_t>(first));
    EXPECT_EQ(d[1], static_cast<uint32_t>(first >> 32));
    const uint64_t last = sp::sim::icc::IccPort::smmuWord(15, 0xC0CC0000u, 255);
    EXPECT_EQ(d[0xC4E], static_cast<uint32_t>(last));
    EXPECT_EQ(d[0xC4F], static_cast<uint32_t>(last >> 32));
    const uint64_t tlbData = sp::sim::icc::IccPort::smmuWord(15, 0xC0910000u, 31);
    EXPECT_EQ(d[0x64E], static_cast<uint32_t>(tlbData));
    EXPECT_EQ(d[3152], 0xEEEEEEEEu);
    EXPECT_EQ(csrWrites(4, 0x2EF02100).size(), 25u);
    size_t dataAddress = 0;
    // The data register's address goes out once per memory; the 1576 reads then fetch one entry
    // each without a new address in between.
    for (uint64_t a : writes(4, 0x20))
        dataAddress += a == 0xFF0000002EF02108ull;
    EXPECT_EQ(dataAddress, 25u);
    EXPECT_EQ(reads(4, 0x40), 1576u);
}

} // namespace
} // namespace ioctest
