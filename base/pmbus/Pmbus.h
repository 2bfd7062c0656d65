#pragma once
// PMBus transfers with packet error checking (libpmbus of the base
// software), on the service processor's own I2C buses (libi2c).
//
// The packet error code (PEC) is the SMBus CRC-8 (polynomial x^8 + x^2 +
// x + 1, 0x07, initial value 0, no reflection) over every byte of the
// transaction as it goes over the wire, address bytes included: for a
// write [addr<<1|0][bytes...], for a read [addr<<1|0][command][addr<<1|1]
// [data...].
//
// Addresses are 7-bit. Results are negative on failure.

#ifdef __cplusplus
extern "C" {
#endif

// The CRC-8 of len bytes, continuing from crc.
unsigned char smbus_crc8(unsigned char crc, const unsigned char* data, int len);

// Appends the PEC of a write of len bytes to addr7 at buf[len]; the buffer
// must have room for it. Returns len + 1, or -1 for bad arguments.
int Add_PEC(unsigned char addr7, unsigned char* buf, int len);
// Checks a read transaction: command byte *wbuf (wbuf may be null for a
// read without command), then rlen data bytes in rbuf followed by the
// received PEC at rbuf[rlen]. Stores the calculated and the received PEC
// (either pointer may be null). 0 when they agree, -1 when they differ,
// -2 for bad arguments.
int Verify_PEC_outcrc(unsigned char addr7, unsigned char* wbuf, unsigned char* rbuf, int rlen,
                      unsigned char* calculated, unsigned char* received);

// Data bytes of a PMBus command: 0 (send byte), 1 or 2; -2 for a block
// command (a byte count comes first); -1 for a reserved code and the
// extended command 0xFF. Every command of the PMBus command set has its
// size; the manufacturer codes 0xD0-0xFE are words.
int PMBus_CommandLength(unsigned char command);

// Reads a PMBus command from the device at addr7 on the bus named by dev
// ("/dev/i2c-<bus>") with PEC. buf receives the command's data bytes (for
// a block command: the data after the byte count, at most 255 bytes).
// Returns the number of data bytes, or negative: -EINVAL unknown command or
// bad device name, -EBADMSG PEC mismatch, or the bus error.
int PMBus_I2CRead(const char* dev, unsigned char addr7, unsigned char command, unsigned char* buf);
// Writes a PMBus command with its data bytes (from buf; for a block
// command buf[0] is the byte count, at most 32) and the PEC. 0, or negative.
int PMBus_I2CWrite(const char* dev, unsigned char addr7, unsigned char command, unsigned char* buf);
// Writes a PMBus command with exactly len data bytes from buf (0 to 32; for
// a block command the byte count len goes first) and the PEC; nothing past
// buf[len - 1] is read. 0, or negative (-EINVAL for a reserved command, a
// bad length or device name).
int PMBus_I2CWriteLen(const char* dev, unsigned char addr7, unsigned char command, const unsigned char* buf,
                      int len);

#ifdef __cplusplus
}
#endif
