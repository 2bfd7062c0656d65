// The SMBus CRC-8 and the PEC helpers against known values.

#include "pmbus/Pmbus.h"

#include <gtest/gtest.h>

TEST(Pmbus, Crc8MatchesTheSmbusCheckValue)
{
    // CRC-8 (poly 0x07, init 0) of "123456789" is 0xF4.
    const unsigned char s[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(smbus_crc8(0, s, 9), 0xF4);
    EXPECT_EQ(smbus_crc8(0, s, 0), 0x00);
}

TEST(Pmbus, AddPecCoversTheAddressByte)
{
    // Write of OPERATION (0x01) = 0x80 to 0x3C: bytes 0x78 0x01 0x80.
    unsigned char buf[4] = {0x01, 0x80};
    EXPECT_EQ(Add_PEC(0x3C, buf, 2), 3);
    const unsigned char wire[] = {0x78, 0x01, 0x80};
    EXPECT_EQ(buf[2], smbus_crc8(0, wire, 3));
    EXPECT_EQ(Add_PEC(0x3C, nullptr, 2), -1);
}

TEST(Pmbus, VerifyPecOfAReadTransaction)
{
    unsigned char cmd = 0x8B;
    const unsigned char wire[] = {0x78, 0x8B, 0x79, 0x34, 0x12};
    unsigned char rd[3] = {0x34, 0x12, smbus_crc8(0, wire, 5)};
    unsigned char calc = 0, recv = 0;
    EXPECT_EQ(Verify_PEC_outcrc(0x3C, &cmd, rd, 2, &calc, &recv), 0);
    EXPECT_EQ(calc, recv);
    rd[2] ^= 0x01;
    EXPECT_EQ(Verify_PEC_outcrc(0x3C, &cmd, rd, 2, &calc, &recv), -1);
    EXPECT_NE(calc, recv);
    EXPECT_EQ(Verify_PEC_outcrc(0x3C, &cmd, nullptr, 2, &calc, &recv), -2);
}

TEST(Pmbus, CommandLengthsAndRefusals)
{
    struct Case {
        unsigned char cmd;
        int len;
    } cases[] = {
        {0x8B, 2}, {0x78, 1}, {0x03, 0}, {0x9A, -2},
        // Every command of the set has its size, the voltage settings and
        // limits included.
        {0x04, 1}, {0x13, 1}, {0x1B, 2}, {0x23, 2}, {0x25, 2}, {0x27, 2}, {0x2A, 2}, {0x2B, 2}, {0x30, -2},
        {0x34, 1}, {0x35, 2}, {0x39, 2}, {0x3F, 2}, {0x41, 1}, {0x6B, 2}, {0x86, -2}, {0x95, 2}, {0xAC, 1},
        {0xB5, -2}, {0xC2, 2},
        // The manufacturer range is read and written as words.
        {0xD0, 2}, {0xF7, 2}, {0xFC, 2}, {0xFD, 2}, {0xFE, 2},
        // Reserved codes and the extended command.
        {0x09, -1}, {0x1C, -1}, {0x2C, -1}, {0x4D, -1}, {0x67, -1}, {0x70, -1}, {0x83, -1}, {0xAF, -1},
        {0xC3, -1}, {0xFF, -1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(PMBus_CommandLength(k.cmd), k.len) << std::hex << int(k.cmd);
    unsigned char b[4];
    EXPECT_LT(PMBus_I2CRead("/dev/i2c-x", 0x3C, 0x8B, b), 0);
    EXPECT_LT(PMBus_I2CRead("/dev/i2c-2", 0x3C, 0x09, b), 0);
    EXPECT_LT(PMBus_I2CRead("/dev/i2c-2", 0x3C, 0x8B, nullptr), 0);
    EXPECT_LT(PMBus_I2CWriteLen("/dev/i2c-2", 0x3C, 0x23, b, 33), 0);
    EXPECT_LT(PMBus_I2CWriteLen("/dev/i2c-2", 0x3C, 0x23, b, -1), 0);
    EXPECT_LT(PMBus_I2CWriteLen("/dev/i2c-2", 0x3C, 0xFF, b, 2), 0);
    EXPECT_LT(PMBus_I2CWriteLen("/dev/i2c-2", 0x3C, 0x23, nullptr, 2), 0);
}
