#include "pmbus/Pmbus.h"

#include "i2c/I2c.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// PMBus command data lengths (bytes); -2 block; 0 send byte.
int lengthOf(unsigned char c)
{
    switch (c) {
    case 0x03:   // CLEAR_FAULTS
    case 0x11:   // STORE_DEFAULT_ALL
    case 0x12:   // RESTORE_DEFAULT_ALL
        return 0;
    case 0x00:   // PAGE
    case 0x01:   // OPERATION
    case 0x02:   // ON_OFF_CONFIG
    case 0x10:   // WRITE_PROTECT
    case 0x19:   // CAPABILITY
    case 0x20:   // VOUT_MODE
    case 0x78:   // STATUS_BYTE
    case 0x7A:   // STATUS_VOUT
    case 0x7B:   // STATUS_IOUT
    case 0x7C:   // STATUS_INPUT
    case 0x7D:   // STATUS_TEMPERATURE
    case 0x7E:   // STATUS_CML
    case 0x7F:   // STATUS_OTHER
    case 0x80:   // STATUS_MFR_SPECIFIC
    case 0x81:   // STATUS_FANS_1_2
    case 0x82:   // STATUS_FANS_3_4
    case 0x98:   // PMBUS_REVISION
        return 1;
    case 0x21:   // VOUT_COMMAND
    case 0x22:   // VOUT_TRIM
    case 0x24:   // VOUT_MAX
    case 0x3B:   // FAN_COMMAND_1
    case 0x40:   // VOUT_OV_FAULT_LIMIT
    case 0x44:   // VOUT_UV_FAULT_LIMIT
    case 0x46:   // IOUT_OC_FAULT_LIMIT
    case 0x4F:   // OT_FAULT_LIMIT
    case 0x51:   // OT_WARN_LIMIT
    case 0x79:   // STATUS_WORD
    case 0x88:   // READ_VIN
    case 0x89:   // READ_IIN
    case 0x8A:   // READ_VCAP
    case 0x8B:   // READ_VOUT
    case 0x8C:   // READ_IOUT
    case 0x8D:   // READ_TEMPERATURE_1
    case 0x8E:   // READ_TEMPERATURE_2
    case 0x8F:   // READ_TEMPERATURE_3
    case 0x90:   // READ_FAN_SPEED_1
    case 0x91:   // READ_FAN_SPEED_2
    case 0x96:   // READ_POUT
    case 0x97:   // READ_PIN
    case 0xA0:   // MFR_VIN_MIN
    case 0xA1:   // MFR_VIN_MAX
    case 0xA7:   // MFR_POUT_MAX
        return 2;
    case 0x86:   // READ_EIN
    case 0x87:   // READ_EOUT
        return -2;
    case 0x99:   // MFR_ID
    case 0x9A:   // MFR_MODEL
    case 0x9B:   // MFR_REVISION
    case 0x9C:   // MFR_LOCATION
    case 0x9D:   // MFR_DATE
    case 0x9E:   // MFR_SERIAL
        return -2;
    default:
        return -1;
    }
}

// "/dev/i2c-<bus>" -> bus; -1 for anything else.
int busOf(const char* dev)
{
    static const char kPrefix[] = "/dev/i2c-";
    if (dev == nullptr || strncmp(dev, kPrefix, sizeof kPrefix - 1) != 0) {
        return -1;
    }
    const char* p = dev + sizeof kPrefix - 1;
    if (*p < '0' || *p > '9') {
        return -1;
    }
    char* end = nullptr;
    long v = strtol(p, &end, 10);
    return (end && *end == '\0' && v >= 0 && v < 1024) ? static_cast<int>(v) : -1;
}

} // namespace

extern "C" unsigned char smbus_crc8(unsigned char crc, const unsigned char* data, int len)
{
    for (int i = 0; i < len; ++i) {
        crc = static_cast<unsigned char>(crc ^ data[i]);
        for (int b = 0; b < 8; ++b) {
            crc = static_cast<unsigned char>((crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1));
        }
    }
    return crc;
}

extern "C" int Add_PEC(unsigned char addr7, unsigned char* buf, int len)
{
    if (buf == nullptr || len < 0 || addr7 > 0x7F) {
        return -1;
    }
    unsigned char a = static_cast<unsigned char>(addr7 << 1);
    unsigned char crc = smbus_crc8(0, &a, 1);
    buf[len] = smbus_crc8(crc, buf, len);
    return len + 1;
}

extern "C" int Verify_PEC_outcrc(unsigned char addr7, unsigned char* wbuf, unsigned char* rbuf, int rlen,
                                 unsigned char* calculated, unsigned char* received)
{
    if (rbuf == nullptr || rlen < 0 || addr7 > 0x7F) {
        return -2;
    }
    unsigned char crc = 0;
    if (wbuf != nullptr) {
        unsigned char head[2] = {static_cast<unsigned char>(addr7 << 1), wbuf[0]};
        crc = smbus_crc8(crc, head, 2);
    }
    unsigned char ra = static_cast<unsigned char>((addr7 << 1) | 1);
    crc = smbus_crc8(crc, &ra, 1);
    crc = smbus_crc8(crc, rbuf, rlen);
    if (calculated) {
        *calculated = crc;
    }
    if (received) {
        *received = rbuf[rlen];
    }
    return crc == rbuf[rlen] ? 0 : -1;
}

extern "C" int PMBus_CommandLength(unsigned char command)
{
    return lengthOf(command);
}

extern "C" int PMBus_I2CRead(const char* dev, unsigned char addr7, unsigned char command, unsigned char* buf)
{
    int bus = busOf(dev);
    int len = lengthOf(command);
    if (bus < 0 || buf == nullptr || len == -1 || len == 0 || addr7 > 0x7F) {
        return -EINVAL;
    }
    unsigned char rd[258] = {};
    unsigned char cmd = command;
    if (len == -2) {
        // Block read: count byte, up to 255 data bytes, PEC. The device ends
        // the data at its count; what the master clocks after that reads as
        // idle bus (0xFF) and is not looked at.
        int rc = i2c_writeread_on_bus(bus, addr7, &cmd, rd, 1, 34);
        if (rc < 0) {
            return rc;
        }
        int n = rd[0];
        if (n > 32) {
            return -EBADMSG;
        }
        if (Verify_PEC_outcrc(addr7, &cmd, rd, n + 1, nullptr, nullptr) != 0) {
            return -EBADMSG;
        }
        memcpy(buf, rd + 1, static_cast<size_t>(n));
        return n;
    }
    int rc = i2c_writeread_on_bus(bus, addr7, &cmd, rd, 1, len + 1);
    if (rc < 0) {
        return rc;
    }
    if (Verify_PEC_outcrc(addr7, &cmd, rd, len, nullptr, nullptr) != 0) {
        return -EBADMSG;
    }
    memcpy(buf, rd, static_cast<size_t>(len));
    return len;
}

extern "C" int PMBus_I2CWrite(const char* dev, unsigned char addr7, unsigned char command, unsigned char* buf)
{
    int bus = busOf(dev);
    int len = lengthOf(command);
    if (bus < 0 || len == -1 || addr7 > 0x7F || (len != 0 && buf == nullptr)) {
        return -EINVAL;
    }
    if (len == -2) {
        len = buf[0] + 1;   // the count byte and the data
        if (len > 33) {
            return -EINVAL;
        }
    }
    unsigned char wr[40];
    wr[0] = command;
    if (len > 0) {
        memcpy(wr + 1, buf, static_cast<size_t>(len));
    }
    int total = Add_PEC(addr7, wr, len + 1);
    return i2c_master_write_on_bus(bus, addr7, wr, total);
}
