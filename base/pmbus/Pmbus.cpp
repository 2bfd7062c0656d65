#include "pmbus/Pmbus.h"

#include "i2c/I2c.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Data bytes of each PMBus command code as the PMBus command set defines
// them (0 send byte, 1 byte, 2 word, -2 block, -1 reserved / extended).
// The manufacturer range (MFR_SPECIFIC_00 to MFR_SPECIFIC_45 at 0xD0-0xFD,
// and 0xFE) has no size in the standard; the devices of this chassis use
// its codes as words (status and history words of the supplies).
constexpr signed char B = -2, R = -1;
constexpr signed char kLength[256] = {
    // 0x00 PAGE, OPERATION, ON_OFF_CONFIG, CLEAR_FAULTS, PHASE, PAGE_PLUS_WRITE,
    // PAGE_PLUS_READ, ZONE_CONFIG, ZONE_ACTIVE, reserved 0x09-0x0F
    1, 1, 1, 0, 1, B, B, 2, 2, R, R, R, R, R, R, R,
    // 0x10 WRITE_PROTECT, STORE/RESTORE_DEFAULT_ALL, STORE/RESTORE_DEFAULT_CODE,
    // STORE/RESTORE_USER_ALL, STORE/RESTORE_USER_CODE, CAPABILITY, QUERY,
    // SMBALERT_MASK, reserved 0x1C-0x1F
    1, 0, 0, 1, 1, 0, 0, 1, 1, 1, B, 2, R, R, R, R,
    // 0x20 VOUT_MODE, VOUT_COMMAND, VOUT_TRIM, VOUT_CAL_OFFSET, VOUT_MAX,
    // VOUT_MARGIN_HIGH/LOW, VOUT_TRANSITION_RATE, VOUT_DROOP, VOUT_SCALE_LOOP,
    // VOUT_SCALE_MONITOR, VOUT_MIN, reserved 0x2C-0x2F
    1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, R, R, R, R,
    // 0x30 COEFFICIENTS, POUT_MAX, MAX_DUTY, FREQUENCY_SWITCH, POWER_MODE,
    // VIN_ON, VIN_OFF, INTERLEAVE, IOUT_CAL_GAIN, IOUT_CAL_OFFSET,
    // FAN_CONFIG_1_2, FAN_COMMAND_1/2, FAN_CONFIG_3_4, FAN_COMMAND_3/4
    B, 2, 2, 2, 1, 2, 2, 2, 2, 2, 1, 2, 2, 1, 2, 2,
    // 0x40 VOUT_OV_FAULT_LIMIT/RESPONSE, VOUT_OV_WARN, VOUT_UV_WARN,
    // VOUT_UV_FAULT_LIMIT/RESPONSE, IOUT_OC_FAULT_LIMIT/RESPONSE,
    // IOUT_OC_LV_FAULT_LIMIT/RESPONSE, IOUT_OC_WARN, IOUT_UC_FAULT_LIMIT/RESPONSE,
    // reserved 0x4D-0x4E, OT_FAULT_LIMIT
    2, 1, 2, 2, 2, 1, 2, 1, 2, 1, 2, 2, 1, R, R, 2,
    // 0x50 OT_FAULT_RESPONSE, OT_WARN, UT_WARN, UT_FAULT_LIMIT/RESPONSE,
    // VIN_OV_FAULT_LIMIT/RESPONSE, VIN_OV_WARN, VIN_UV_WARN,
    // VIN_UV_FAULT_LIMIT/RESPONSE, IIN_OC_FAULT_LIMIT/RESPONSE, IIN_OC_WARN,
    // POWER_GOOD_ON/OFF
    1, 2, 2, 2, 1, 2, 1, 2, 2, 2, 1, 2, 1, 2, 2, 2,
    // 0x60 TON_DELAY, TON_RISE, TON_MAX_FAULT_LIMIT/RESPONSE, TOFF_DELAY,
    // TOFF_FALL, TOFF_MAX_WARN, reserved 0x67, POUT_OP_FAULT_LIMIT/RESPONSE,
    // POUT_OP_WARN, PIN_OP_WARN, reserved 0x6C-0x6F
    2, 2, 2, 1, 2, 2, 2, R, 2, 1, 2, 2, R, R, R, R,
    // 0x70 reserved 0x70-0x77, STATUS_BYTE, STATUS_WORD, STATUS_VOUT, _IOUT,
    // _INPUT, _TEMPERATURE, _CML, _OTHER
    R, R, R, R, R, R, R, R, 1, 2, 1, 1, 1, 1, 1, 1,
    // 0x80 STATUS_MFR_SPECIFIC, STATUS_FANS_1_2, STATUS_FANS_3_4, reserved
    // 0x83-0x85, READ_EIN, READ_EOUT, READ_VIN, READ_IIN, READ_VCAP, READ_VOUT,
    // READ_IOUT, READ_TEMPERATURE_1/2/3
    1, 1, 1, R, R, R, B, B, 2, 2, 2, 2, 2, 2, 2, 2,
    // 0x90 READ_FAN_SPEED_1..4, READ_DUTY_CYCLE, READ_FREQUENCY, READ_POUT,
    // READ_PIN, PMBUS_REVISION, MFR_ID, MFR_MODEL, MFR_REVISION, MFR_LOCATION,
    // MFR_DATE, MFR_SERIAL, APP_PROFILE_SUPPORT
    2, 2, 2, 2, 2, 2, 2, 2, 1, B, B, B, B, B, B, B,
    // 0xA0 MFR_VIN_MIN/MAX, MFR_IIN_MAX, MFR_PIN_MAX, MFR_VOUT_MIN/MAX,
    // MFR_IOUT_MAX, MFR_POUT_MAX, MFR_TAMBIENT_MAX/MIN, MFR_EFFICIENCY_LL/HL,
    // MFR_PIN_ACCURACY, IC_DEVICE_ID, IC_DEVICE_REV, reserved 0xAF
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, B, B, 1, B, B, R,
    // 0xB0 USER_DATA_00..15
    B, B, B, B, B, B, B, B, B, B, B, B, B, B, B, B,
    // 0xC0 MFR_MAX_TEMP_1/2/3, reserved 0xC3-0xCF
    2, 2, 2, R, R, R, R, R, R, R, R, R, R, R, R, R,
    // 0xD0 manufacturer range
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    // 0xE0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    // 0xF0 ..., 0xFE MFR_SPECIFIC_COMMAND_EXT as a word, 0xFF PMBUS_COMMAND_EXT
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, R,
};

int lengthOf(unsigned char c)
{
    return kLength[c];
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

namespace {

// Command byte, len data bytes (a block command's count first), PEC.
int writeCommand(int bus, unsigned char addr7, unsigned char command, bool block, const unsigned char* data, int len)
{
    unsigned char wr[1 + 1 + 32 + 1];
    int n = 0;
    wr[n++] = command;
    if (block) {
        wr[n++] = static_cast<unsigned char>(len);
    }
    if (len > 0) {
        memcpy(wr + n, data, static_cast<size_t>(len));
        n += len;
    }
    int total = Add_PEC(addr7, wr, n);
    return i2c_master_write_on_bus(bus, addr7, wr, total);
}

} // namespace

extern "C" int PMBus_I2CWrite(const char* dev, unsigned char addr7, unsigned char command, unsigned char* buf)
{
    int bus = busOf(dev);
    int len = lengthOf(command);
    if (bus < 0 || len == -1 || addr7 > 0x7F || (len != 0 && buf == nullptr)) {
        return -EINVAL;
    }
    if (len == -2) {
        if (buf[0] > 32) {
            return -EINVAL;
        }
        return writeCommand(bus, addr7, command, true, buf + 1, buf[0]);
    }
    return writeCommand(bus, addr7, command, false, buf, len);
}

extern "C" int PMBus_I2CWriteLen(const char* dev, unsigned char addr7, unsigned char command, const unsigned char* buf,
                                 int len)
{
    int bus = busOf(dev);
    int known = lengthOf(command);
    if (bus < 0 || known == -1 || addr7 > 0x7F || len < 0 || len > 32 || (len != 0 && buf == nullptr)) {
        return -EINVAL;
    }
    return writeCommand(bus, addr7, command, known == -2, buf, len);
}
