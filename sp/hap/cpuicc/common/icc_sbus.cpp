// SBus commands to the SerDes rings of a CPU: through the SBus controller
// registers in the CSR space (over the mailbox), through the TWI slave of
// the unit (I2C device 1), or through a JTAG scan of the ring's SBus
// request register.

#include "hap/cpuicc/common/icc_frame.h"

#include <string>

namespace icc {

namespace {

constexpr uint32_t kSbusCntrl = 0x4A001000, kSbusStatus = 0x4A001008;
constexpr uint8_t kMbData = 0xFD, kMbAddress = 0xFF;
constexpr unsigned char kJtagCode = 34;
constexpr unsigned kRequestBits = 126;

// Mailbox address word: step in 8-byte units, the single-word bit.
uint64_t addressWord(uint32_t csr, unsigned step, bool single)
{
    return (static_cast<uint64_t>(step) << 60) | (single ? 1ull << 59 : 0) | SUB_CPUICC_PAtoCSR_ADR(csr);
}

uint64_t command(uint8_t op, uint8_t rcv, uint8_t da, uint32_t value)
{
    return (static_cast<uint64_t>(op) << 48) | (static_cast<uint64_t>(rcv) << 40) |
           (static_cast<uint64_t>(da) << 32) | value;
}

struct Csr {
    Frame& f;
    Component* unit;
    bool prints;
    bool pollFailed = false;
    uint32_t d0 = 0, d1 = 0;
    uint64_t last = 0;

    int point(uint32_t csr, unsigned step, bool single) { return f.write64(unit, kMbAddress, addressWord(csr, step, single)); }
    int send(uint64_t word)
    {
        if (prints)
            f.print(__LINE__, "   Write 0x%016llx to SBUS_CNTRL", static_cast<unsigned long long>(word));
        return f.write64(unit, kMbData, word);
    }
    // Up to 11 reads of the status word, back to back. A failure is kept
    // for the end of the command; the accesses go on.
    int poll(unsigned expected)
    {
        for (unsigned n = 1; n <= 11; ++n) {
            if (f.read64(unit, kMbData, last) < 0)
                return -1;
            if (prints)
                f.print(__LINE__, "   Read  0x%016llx from SBUS_STATUS", static_cast<unsigned long long>(last));
            if ((last >> 59) & 1u) {
                note(0, 0);
                return 0;
            }
            if (!((last >> 60) & 1u) && ((last >> 56) & 7u) == expected)
                return 0;
        }
        note(1, 11);
        return 0;
    }
    void note(uint32_t a, uint32_t b)
    {
        if (pollFailed)
            return;
        pollFailed = true;
        d0 = a;
        d1 = b;
    }
};

void printImage(Frame& f, int line, const char* what, const unsigned char* b)
{
    f.print(line,
            "%s data[0]~[15] : 0x%02x%02x_%02x%02x_%02x%02x_%02x%02x_%02x%02x_%02x%02x_%02x%02x_%02x%02x", what,
            b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

} // namespace

int sbusCmd(const char* name, SbusRoutine jtag, HCEInfo* info, Component* unit, const char* mode,
            const unsigned int* para, unsigned int* data)
{
    const std::string file = std::string(name) + ".cpp";
    Frame f(info, file.c_str());
    f.fetchFlags();
    f.trace(__LINE__, para, 8, data, 4, mode);
    uint8_t rcv = static_cast<uint8_t>(para[0]);
    uint8_t da = static_cast<uint8_t>(para[1]);
    unsigned sel = para[2] & 3u;
    if (sel == 3)
        sel = 1;
    const unsigned step = para[3] & 0xFu;
    const int count = static_cast<int>(para[4]);
    Csr csr{f, unit, f.flagBit(29, 20)};

    switch (f.modeIndex(mode, {"READ", "WRITE", "READ_TWI", "WRITE_TWI", "READ_JTAG", "WRITE_JTAG"})) {
    case 0: {
        const bool softInc = f.flagBit(29, 16);
        const uint64_t inc = softInc ? 0 : (static_cast<uint64_t>(step) << 56) | (static_cast<uint64_t>(sel) << 60);
        if (csr.point(kSbusCntrl, 1, true) < 0 || csr.send(command(0x22, rcv, da, 0) | inc) < 0)
            return -1;
        for (int i = 0; i < count; ++i) {
            if (csr.poll(4) < 0)
                return -1;
            data[i] = static_cast<uint32_t>(csr.last);
            if (softInc && i + 1 < count) {
                if (sel == 2)
                    rcv = static_cast<uint8_t>(rcv + step);
                else if (sel == 1)
                    da = static_cast<uint8_t>(da + step);
                if (csr.point(kSbusCntrl, 0, false) < 0 || csr.send(command(0x22, rcv, da, 0)) < 0 ||
                    csr.point(kSbusStatus, 0, false) < 0)
                    return -1;
            }
        }
        break;
    }
    case 1: {
        const bool eachPoll = f.flagBit(29, 15);
        if (count == 1 ? csr.point(kSbusCntrl, 1, true) < 0 : csr.point(kSbusCntrl, 0, false) < 0)
            return -1;
        for (int i = 0; i < count; ++i) {
            if (eachPoll && i > 0 && count != 1 && csr.point(kSbusCntrl, 0, false) < 0)
                return -1;
            if (csr.send(command(0x21, rcv, da, i == 0 || para[5] ? data[i] : 0)) < 0)
                return -1;
            if (sel == 2)
                rcv = static_cast<uint8_t>(rcv + step);
            else if (sel == 1)
                da = static_cast<uint8_t>(da + step);
            if (eachPoll) {
                if (count != 1 && csr.point(kSbusStatus, 0, false) < 0)
                    return -1;
                if (csr.poll(1) < 0)
                    return -1;
            }
        }
        if (!eachPoll) {
            if (count != 1 && csr.point(kSbusStatus, 0, false) < 0)
                return -1;
            if (csr.poll(1) < 0)
                return -1;
        }
        break;
    }
    case 2: {
        unsigned char req[2] = {da, rcv};
        if (f.api->hapi_i2c_write(info, f.file, __LINE__, unit, 1, 0x02000000u, 1, req, 2, ICC_SP_FLAGS) < 0 ||
            f.failed())
            return -1;
        unsigned int v = 0;
        if (f.api->hapi_i2c_read32(info, f.file, __LINE__, unit, 1, 0, 0, &v, 4, ICC_SP_FLAGS) < 0 || f.failed())
            return -1;
        data[0] = v;
        break;
    }
    case 3: {
        unsigned char req[6] = {da, rcv};
        SUB_CPUICC_PARSE_4BYTE(data[0], req + 2);
        if (f.api->hapi_i2c_write(info, f.file, __LINE__, unit, 1, 0x01000000u, 1, req, 6, ICC_SP_FLAGS) < 0 ||
            f.failed())
            return -1;
        break;
    }
    case 4:
    case 5: {
        const int rc = jtag(info, unit, f.mode(mode, "READ_JTAG") ? "READ" : "WRITE", para, data);
        if (rc != 0 || f.failed())
            return -1;
        break;
    }
    default:
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {}, unit);
    }

    if (csr.pollFailed && !f.flagBit(28, 30))
        return f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE,
                      {csr.d0, csr.d1, static_cast<uint32_t>((csr.last >> 56) & 7u),
                       static_cast<uint32_t>((csr.last >> 40) & 0xFFu), static_cast<uint32_t>((csr.last >> 32) & 0xFFu)},
                      unit);
    f.trace(__LINE__, para, 8, data, 4, mode);
    return 0;
}

int sbusJtagCmd(const char* name, HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                unsigned int* data)
{
    const std::string file = std::string(name) + ".cpp";
    Frame f(info, file.c_str());
    f.trace(__LINE__, para, 12, data, 4, mode);
    f.fetchFlags();
    const bool prints = f.flagBit(30, 1);
    const bool check = !f.flagBit(30, 0) && !f.flagBit(28, 30);

    ijtag_memory_map_t rec{};
    const int m = f.modeIndex(mode, {"READ", "WRITE"});
    if (m < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {}, unit);
    const bool read = m == 0;
    rec.SBUS_RCV_ADDR = static_cast<uint8_t>(para[0]);
    rec.SBUS_DATA_ADDR = static_cast<uint8_t>(para[1]);
    rec.SBUS_COMMAND = read ? 2 : 1;
    if (!read)
        rec.SBUS_DATA_IN = data[0];
    rec.SBUS_EXECUTE = 1;
    const unsigned short ir = SUB_CPUICC_SWAP_IR_FOR_JTAG_SCAN(static_cast<unsigned short>(para[2] & 0x1FFu));

    unsigned char image[16];
    SUB_CPUICC_CONV_IJTAG_MEMORY_to_DATA(rec, image);
    if (prints)
        printImage(f, __LINE__, "Set Sbus Request", image);
    if (f.api->hapi_jtag_scan_in(info, f.file, __LINE__, unit, ir, image, kRequestBits, kJtagCode) < 0 || f.failed())
        return -1;

    ijtag_memory_map_t out{};
    bool valid = false;
    for (int n = 0; n < 11 && !valid; ++n) {
        if (f.api->hapi_jtag_scan_out(info, f.file, __LINE__, unit, ir, image, kRequestBits, kJtagCode) < 0 ||
            f.failed())
            return -1;
        out = SUB_CPUICC_CONV_DATA_to_IJTAG_MEMORY(image);
        if (prints) {
            printImage(f, __LINE__, "Wait SBUS_RCV_DATA_VALID==1", image);
            f.print(__LINE__, "SBUS_RCV_DATA_VALID %d", out.SBUS_RCV_DATA_VALID);
            f.print(__LINE__, "SBUS_RESULT_CODE    0x%x", out.SBUS_RESULT_CODE);
            f.print(__LINE__, "SBUS_DATA_OUT       0x%08x", out.SBUS_DATA_OUT);
        }
        valid = out.SBUS_RCV_DATA_VALID != 0;
    }
    bool failedCheck = false;
    if (check && out.SBUS_RESULT_CODE != (read ? 4u : 1u)) {
        // Recorded now; the request register is still cleared below (an
        // armed request would run again), and this error stands whatever
        // the clearing scan gives.
        f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE,
               {2, rec.SBUS_RCV_ADDR, rec.SBUS_DATA_ADDR, valid ? 1u : 0u, out.SBUS_RESULT_CODE}, unit);
        f.keepError();
        failedCheck = true;
    } else if (read) {
        data[0] = out.SBUS_DATA_OUT;
    }

    ijtag_memory_map_t idle{};
    SUB_CPUICC_CONV_IJTAG_MEMORY_to_DATA(idle, image);
    if (prints)
        printImage(f, __LINE__, "Initialize Sbus Request", image);
    const int rc = f.api->hapi_jtag_scan_in(info, f.file, __LINE__, unit, ir, image, kRequestBits, kJtagCode);
    if (failedCheck) {
        f.restoreError();
        return -1;
    }
    return rc < 0 || f.failed() ? -1 : 0;
}

} // namespace icc
