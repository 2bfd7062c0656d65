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
    EXPECT_EQ(PMBus_CommandLength(0x8B), 2);
    EXPECT_EQ(PMBus_CommandLength(0x78), 1);
    EXPECT_EQ(PMBus_CommandLength(0x03), 0);
    EXPECT_EQ(PMBus_CommandLength(0x9A), -2);
    EXPECT_EQ(PMBus_CommandLength(0xF7), -1);
    unsigned char b[4];
    EXPECT_LT(PMBus_I2CRead("/dev/i2c-x", 0x3C, 0x8B, b), 0);
    EXPECT_LT(PMBus_I2CRead("/dev/i2c-2", 0x3C, 0xF7, b), 0);
    EXPECT_LT(PMBus_I2CRead("/dev/i2c-2", 0x3C, 0x8B, nullptr), 0);
}
