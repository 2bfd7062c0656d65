// SBC RAM through the SBC RAM HAPs of the engine, on the simulated chassis.
#include "OemFixture.h"

#include <string.h>

namespace oem_test {
namespace {

using SbcRamAccess = OemFixture;

// 0x3FD bytes end three short of a word boundary. On the 0xEE background, bytes 0x3FD to 0x3FF
// must turn 0, while 0x400 to 0x403 must still be 0xEE, which shows that the write stopped at the
// padded word.
TEST_F(SbcRamAccess, WriteOfAPartialWordPadsWithZerosFromACopy)
{
    putRam(3, 0x10000, std::vector<uint8_t>(0x800, 0xEE));
    // The caller's buffer is exactly 0x3FD bytes: the HAP must never see
    // the three bytes after it.
    std::vector<uint8_t> data(0x3FD);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    CMDRegAccess a(3);
    ASSERT_EQ(a.accessSBCRAM(3, "WRITE", 0x10000, 0x3FD, reinterpret_cast<unsigned*>(data.data())), 0);
    const auto back = ram(3, 0x10000, 0x404);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 0x3FD, back.begin() + 0x400), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 0x400, back.end()), std::vector<uint8_t>(4, 0xEE));
}

// Six bytes are a word and a half. RAM holds 7 and 8 right behind them, so a copy of whole words
// would show in out[6] and out[7] in place of 0xAB.
TEST_F(SbcRamAccess, ReadFillsExactlyTheRequestedBytes)
{
    putRam(5, 0x20000, {1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<uint8_t> out(12, 0xAB);
    CMDRegAccess a(5);
    ASSERT_EQ(a.accessSBCRAM(5, "READ", 0x20000, 6, reinterpret_cast<unsigned*>(out.data())), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}));
}

TEST_F(SbcRamAccess, BadArgumentsAreRefusedBeforeAnyAccess)
{
    struct Case {
        int node;
        const char* mode;
        uint32_t size;
        bool data;
    };
    std::vector<uint32_t> buf(16, 0);
    CMDRegAccess a(0);
    // Refusals return 9. The size is one byte over 16 MiB, and the mode has to match exactly:
    // lower case or a trailing space is refused.
    for (const Case& c : {Case{17, "READ", 4, true}, Case{-1, "READ", 4, true}, Case{15, "READ", 0x1000001, true},
                          Case{3, "read", 4, true}, Case{3, "WRITE ", 4, true}, Case{3, "READ", 4, false}})
        EXPECT_EQ(a.accessSBCRAM(c.node, c.mode, 0, c.size, c.data ? buf.data() : nullptr), 9)
            << c.node << " " << c.mode << " " << c.size;
    EXPECT_EQ(a.accessSBCRAM(3, nullptr, 0, 4, buf.data()), 9);
}

TEST_F(SbcRamAccess, AFailedTransferFailsAndHandsBackNothing)
{
    putRam(2, 0x30000, std::vector<uint8_t>(64, 0x5A));
    failRam(2, 1);
    std::vector<uint8_t> out(64, 0x11);
    CMDRegAccess a(2);
    EXPECT_EQ(a.accessSBCRAM(2, "READ", 0x30000, 64, reinterpret_cast<unsigned*>(out.data())), 12);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0x11));
    // The first armed failure was used up by the read, so the write needs its own. The final count
    // of 0 disarms before RAM is compared.
    failRam(2, 1);
    EXPECT_EQ(a.accessSBCRAM(2, "WRITE", 0x30000, 64, reinterpret_cast<unsigned*>(out.data())), 12);
    failRam(2, 0);
    EXPECT_EQ(ram(2, 0x30000, 64), std::vector<uint8_t>(64, 0x5A));
}

// The result is 0 on a match and 16 otherwise. An empty range sums to the start value 0xAAAAAAAA
// itself.
TEST_F(SbcRamAccess, ChecksumSumsLittleEndianWords)
{
    CMDRegAccess a(0);
    const uint8_t one[4] = {1, 0, 0, 0};
    EXPECT_EQ(a.TxBufCheckSum(0xAAAAAAABu, one, one + 4), 0);
    EXPECT_EQ(a.TxBufCheckSum(0xAAAAAAAAu, one, one), 0);
    // 0xFFFFFFFF + 2 is 1 modulo 2^32, so both words give 0xAAAAAAAB; the first word alone gives
    // 0xAAAAAAA9 and does not match.
    const uint8_t two[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(a.TxBufCheckSum(0xAAAAAAABu, two, two + 8), 0); // wraps modulo 2^32
    EXPECT_EQ(a.TxBufCheckSum(0xAAAAAAABu, two, two + 4), 16);
}

} // namespace
} // namespace oem_test
