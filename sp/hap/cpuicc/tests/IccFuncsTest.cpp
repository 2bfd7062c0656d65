// The conversion and bit functions, by their worked values.

#include "hap/cpuicc/common/icc_funcs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Packs a request into its 16-byte scan image. Bit n of the image is byte n / 8, mask 0x80 >> (n %
// 8).
Bytes pack(const ijtag_memory_map_t& m)
{
    // Prefilled with 0xEE so that a byte the conversion leaves unwritten shows up in the
    // comparison.
    Bytes out(16, 0xEE);
    SUB_CPUICC_CONV_IJTAG_MEMORY_to_DATA(m, out.data());
    return out;
}

ijtag_memory_map_t request(uint8_t command, uint32_t dataIn)
{
    ijtag_memory_map_t m{};
    m.SBUS_RCV_ADDR = 0x01;
    m.SBUS_DATA_ADDR = 0x02;
    m.SBUS_COMMAND = command;
    m.SBUS_DATA_IN = dataIn;
    m.SBUS_EXECUTE = 1;
    return m;
}

TEST(IccFuncs, RequestImagesPackToTheirWorkedBytes)
{
    // Members go in low bit first. Command 1 sets bit 81 (byte 10, 0x40), while command 2 below
    // sets bit 82 (0x20).
    EXPECT_EQ(pack(request(1, 0x12345678)),
              (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x0F, 0x35, 0x16, 0x24, 0x40, 0x40, 0x20, 0x00, 0x00, 0x00}));
    EXPECT_EQ(pack(request(2, 0)),
              (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x20, 0x40, 0x20, 0x00, 0x00, 0x00}));
}

TEST(IccFuncs, ScannedOutImageUnpacksToResultFields)
{
    // The first four bytes are 0x89ABCDEF from its low bit up: 0xEF reversed is 0xF7. In 0x30, bit
    // 34 is the top bit of result code 4 and bit 35 is the valid flag.
    Bytes img{0xF7, 0xB3, 0xD5, 0x91, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const ijtag_memory_map_t m = SUB_CPUICC_CONV_DATA_to_IJTAG_MEMORY(img.data());
    EXPECT_EQ(m.SBUS_DATA_OUT, 0x89ABCDEFu);
    EXPECT_EQ(m.SBUS_RESULT_CODE, 4);
    EXPECT_EQ(m.SBUS_RCV_DATA_VALID, 1);
    EXPECT_EQ(m.SBUS_COMMAND, 0);
    EXPECT_EQ(m.SBUS_EXECUTE, 0);
}

TEST(IccFuncs, FlagOfBit125TravelsTwiceAndIsReadOnceFromBit125)
{
    ijtag_memory_map_t m{};
    m.SBUS_B125 = 1;
    const Bytes img = pack(m);
    Bytes want(16, 0);
    want[6] = 0x80;    // bit 48
    want[15] = 0x04;   // bit 125
    EXPECT_EQ(img, want);
    Bytes copy = img;
    EXPECT_EQ(SUB_CPUICC_CONV_DATA_to_IJTAG_MEMORY(copy.data()).SBUS_B125, 1);

    // Bit 48 alone must be ignored: repacking what was read gives an all-zero image, so it has not
    // leaked into a neighbouring member either.
    Bytes only48(16, 0);
    only48[6] = 0x80;
    const ijtag_memory_map_t z = SUB_CPUICC_CONV_DATA_to_IJTAG_MEMORY(only48.data());
    EXPECT_EQ(pack(z), Bytes(16, 0));
}

// Several members are given more bits than the image has room for. They must be cut to their width
// without spilling into their neighbours.
TEST(IccFuncs, PackThenUnpackKeepsEachMemberReducedToItsBits)
{
    ijtag_memory_map_t m{};
    m.SBUS_B109 = 0xFFFF;
    m.SBUS_B108 = 0xFF;
    m.SBUS_DATA_ADDR = 0xA5;
    m.SBUS_RCV_ADDR = 0x5A;
    m.SBUS_COMMAND = 0x81;
    m.SBUS_DATA_IN = 0xDEADBEEF;
    m.SBUS_B47 = 3;
    m.SBUS_EXECUTE = 1;
    m.SBUS_B37 = 0xFF;
    m.SBUS_RESULT_CODE = 0xFF;
    m.SBUS_DATA_OUT = 0x01234567;
    Bytes img = pack(m);
    EXPECT_EQ(img[15] & 0x03, 0);   // bits 126, 127 stay clear
    const ijtag_memory_map_t r = SUB_CPUICC_CONV_DATA_to_IJTAG_MEMORY(img.data());
    EXPECT_EQ(r.SBUS_B109, 0xFFFF);
    EXPECT_EQ(r.SBUS_B108, 1);
    EXPECT_EQ(r.SBUS_DATA_ADDR, 0xA5);
    EXPECT_EQ(r.SBUS_RCV_ADDR, 0x5A);
    EXPECT_EQ(r.SBUS_COMMAND, 0x81);
    EXPECT_EQ(r.SBUS_DATA_IN, 0xDEADBEEFu);
    // 3 is cut to one bit; further down 0xFF is cut to seven bits (0x7F) and to three (7).
    EXPECT_EQ(r.SBUS_B47, 1);
    EXPECT_EQ(r.SBUS_EXECUTE, 1);
    EXPECT_EQ(r.SBUS_B37, 0x7F);
    EXPECT_EQ(r.SBUS_RESULT_CODE, 7);
    EXPECT_EQ(r.SBUS_DATA_OUT, 0x01234567u);
}

TEST(IccFuncs, InstructionsAndBytesInScanOrder)
{
    // The low byte is reversed and bits 8 and 9 change places: 0x185 has low byte 0x85, reversed
    // 0xA1, and bit 8 moves to bit 9, giving 0x2A1.
    struct {
        unsigned short in, out;
    } ir[] = {{0x001, 0x080}, {0x100, 0x200}, {0x1FF, 0x2FF}, {0x0C5, 0x0A3}, {0x185, 0x2A1}, {0x384, 0x321}};
    for (auto c : ir)
        EXPECT_EQ(SUB_CPUICC_SWAP_IR_FOR_JTAG_SCAN(c.in), c.out) << std::hex << c.in;
    // 0x12 is 00010010, reversed 01001000, or 0x48. 0xA5 reads the same both ways.
    struct {
        unsigned char in, out;
    } bytes[] = {{0x01, 0x80}, {0x12, 0x48}, {0xA5, 0xA5}};
    for (auto c : bytes)
        EXPECT_EQ(SUB_CPUICC_SWAP_BIT_IN_BYTE(c.in), c.out);
}

TEST(IccFuncs, AddressesWordPairsAndBits)
{
    // Bits 0 to 2 and everything from bit 30 up are dropped, so 0x49000080 becomes 0x09000080.
    EXPECT_EQ(SUB_CPUICC_PAtoCSR_ADR(0x1C0000007ull), 0u);
    EXPECT_EQ(SUB_CPUICC_PAtoCSR_ADR(0xFFFFFFFFull), 0x3FFFFFF8u);
    EXPECT_EQ(SUB_CPUICC_PAtoCSR_ADR(0x49000080ull), 0x09000080u);

    // The high half goes to the first word, and the way back expects the same order.
    unsigned int w[2] = {};
    SUB_CPUICC_uint64to32(0x0123456789ABCDEFull, w);
    EXPECT_EQ(w[0], 0x01234567u);
    EXPECT_EQ(w[1], 0x89ABCDEFu);
    EXPECT_EQ(SUB_CPUICC_uint32to64(w), 0x0123456789ABCDEFull);

    // Bit numbers of 64 and above answer 0, even with all bits set.
    struct {
        unsigned long long v;
        unsigned char n;
        int bit;
    } bits[] = {{1ull << 63, 63, 1}, {~0ull, 64, 0}, {~0ull, 255, 0}, {0x10, 4, 1}, {0x10, 3, 0}};
    for (auto c : bits)
        EXPECT_EQ(SUB_CPUICC_ICC_BIT_CHK(c.v, c.n), c.bit) << int(c.n);

    // Element i receives bit i, so 0x80000005 sets elements 0, 2 and 31. The return value is the
    // array passed in.
    int a[32];
    EXPECT_EQ(SUB_CPUICC_ICC_ARG2ARRAY(0x80000005u, a), a);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 1);
    EXPECT_EQ(a[31], 1);

    // Bytes come out lowest first, the reverse of the word order above.
    unsigned char b[4];
    SUB_CPUICC_PARSE_4BYTE(0x11223344u, b);
    EXPECT_EQ(b[0], 0x44);
    EXPECT_EQ(b[3], 0x11);
    SUB_CPUICC_PARSE_2BYTE(0xA1B2, b);
    EXPECT_EQ(b[0], 0xB2);
    EXPECT_EQ(b[1], 0xA1);
}

TEST(IccFuncs, TrafficControllerNumberAndFirmwareInfo)
{
    HAP_ERR_T err{};
    // A marker in an unrelated detail word: a refusal fills in the code and the first words but
    // must leave this one alone.
    err.detail[5] = 0x77;
    EXPECT_EQ(SUB_CPUICC_IS_INVALID_TC_NO(5, &err), 0);
    EXPECT_EQ(err.code, 0u);
    // 5 is the last number accepted; the refused 6 is reported in detail[1].
    EXPECT_EQ(SUB_CPUICC_IS_INVALID_TC_NO(6, &err), 1);
    EXPECT_EQ(err.code, 0x1020002u);
    EXPECT_EQ(err.detail[0], 0u);
    EXPECT_EQ(err.detail[1], 6u);
    EXPECT_EQ(err.detail[5], 0x77u);

    unsigned int dir[4] = {0, 0x01000A20u, 0x10450019u, 0};
    // Byte offsets 4, 5 and 7 all fall in directory word 1, so they give the same entry: that word
    // holds pointer and length, the next one build and revision.
    for (int offset : {4, 5, 7}) {
        const fw_setup_info_t s = SUB_CPUICC_GET_FW_INFO(dir, offset);
        EXPECT_EQ(s.fw_ptr, 0x0100) << offset;
        EXPECT_EQ(s.fw_len, 0x0A20);
        EXPECT_EQ(s.build_id, 0x1045);
        EXPECT_EQ(s.revision_id, 0x0019);
    }
}

} // namespace
