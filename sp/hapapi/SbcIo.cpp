// Single SBC I/O commands: plain SBC I/O, SBC RAM, JTAG scans, SBUS scan-in;
// the error analysis of a failed transfer; the byte swap of read data.

#include "hapapi/HAPAPIImpl.h"

#include "baseutil/sputil.h"
#include "devlayer/DevLayer.h"
#include "hapapi/Internal.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace sp::hce::hapapi {

using namespace detail;

namespace {
// Goes into the request, which is issued once per chunk, so a call with several chunks can take
// several times this long.
constexpr uint32_t kIoTimeoutMs = 3000;
}

// Swaps in place; length is in bytes. Division drops an incomplete last element: length 10 with
// width 4 swaps two words and leaves the last 2 bytes alone. Width 0 means no swap, while an
// unsupported width, 1 included, is logged and leaves the data as it is.
void HAPAPIImpl::lhapi_readswap(int ch, unsigned char* buffer, unsigned int length, unsigned char width)
{
    if (width == 0 || buffer == nullptr)
        return;
    switch (width) {
    case 2:
        sputil_Byteswap16(buffer, static_cast<int>(length / 2));
        break;
    case 4:
        sputil_Byteswap32(buffer, static_cast<int>(length / 4));
        break;
    case 8:
        sputil_Byteswap64(buffer, static_cast<int>(length / 8));
        break;
    default:
        lg().error(ch, 0x18000, 0ul, 0ul, 0ul, 0ul);
        break;
    }
}

// Finds the controller unit to blame for a channel: 0 to 15 are nodes, 16 to 23 are COMPO_CMUC
// boards (18 gives number 2), and any other value, even a negative one, ends at board 0 of
// COMPO_BOBC.
Component* HAPAPIImpl::lhapi_controllerOf(int ch)
{
    try {
        Component* root = Component::getRoot();
        if (root == nullptr)
            return nullptr;
        Component* board;
        int sbcType;
        if (ch >= 0 && ch <= 15) {
            board = root->getComponent(COMPO_NODE, ch & 15);
            sbcType = COMPO_SBC_N;
        } else if (ch >= 16 && ch <= 23) {
            board = root->getComponent(COMPO_CMUC, ch & 7);
            sbcType = COMPO_SBC_C;
        } else {
            board = root->getComponent(COMPO_BOBC, 0);
            sbcType = COMPO_SBC_B;
        }
        if (board == nullptr)
            return nullptr;
        // The controller unit of a board is its first (in this chassis: only)
        // unit of that kind, whatever its number.
        Component* sbc = board->getComponent(sbcType, 0);
        if (sbc == nullptr) {
            UnitList l;
            board->getComponent(sbcType, l);
            sbc = l.empty() ? nullptr : l[0];
        }
        return sbc;
    } catch (...) {
        // A failed lookup must not disturb the error handling that asked for it, so exceptions
        // become a null result like a missing board.
        return nullptr;
    }
}

// Issues the same command and address once per chunk, moving count bytes each time. The caller's
// buffer must therefore hold chunks * count bytes: with count 16 and 3 chunks, the passes use
// offsets 0, 16 and 32. Success returns the result of the last request. Callers count the call and
// check unit and lock beforehand.
int HAPAPIImpl::lhapi_sbc_ioRW(HCEInfo* info, int ch, Component* unit, bool read, unsigned int cmd,
                               unsigned int addr, unsigned char* buffer, unsigned int count, unsigned int chunks)
{
    if (ch < 0 || ch >= kChannels) {
        // No controller to address (1 << (channel % 32) means nothing here).
        lg().error(ch, 0x1e001, static_cast<unsigned long>(ch), 0ul, 0ul, 0ul);
        return lhapi_set_error_arg_unit_cei(info, unit, chByte(ch));
    }
    // A null buffer is accepted only with count 0, which is how commands without data are sent.
    if (count > 0 && buffer == nullptr) {
        lg().error(ch, 0x1e000, count, 0ul, 0ul, 0ul);
        return lhapi_set_error_arg_data_cei(info, unit, chByte(ch));
    }
    if (chunks == 0)
        chunks = 1;
    mbc_dma_req req{};
    req.pid = processId();
    req.tid = gettidNow();
    req.target.arg.fmt = 7;
    // The target is a bit mask with one bit per channel: channel 3 gives 0x8. The range check
    // above keeps the shift defined.
    req.target.arg.target = 1u << ch;
    req.detail0 = cmd;
    req.detail1 = addr;
    req.length = count;
    req.timeout = kIoTimeoutMs;
    unsigned long request = read ? MBC_IOCTL_DMA_READ : MBC_IOCTL_DMA_WRITE;
    // Counted before the first request, so chunks that fail or are never reached are included.
    lhapi_pa[read ? 2 : 3] += chunks;
    // The driver moves whole 32-bit words: a bounce buffer of the padded size
    // keeps the caller's buffer to exactly the bytes asked for.
    // (The few bytes of a register or I2C access stay on the stack.)
    size_t padded = (static_cast<size_t>(count) + 3) & ~static_cast<size_t>(3);
    unsigned char small[64] = {};
    std::vector<unsigned char> large;
    unsigned char* bounce = small;
    if (padded > sizeof small) {
        large.assign(padded, 0);
        bounce = large.data();
    }
    int rc = 0;
    unsigned int i = 0;
    for (; i < chunks; ++i) {
        unsigned char* chunk = buffer ? buffer + static_cast<size_t>(i) * count : nullptr;
        req.data = count ? bounce : nullptr;
        unsigned long w[4] = {};
        if (!read) {
            // Only count bytes are replaced, and the buffer started out as zeros, so the padding
            // does not carry stray memory to the driver.
            if (count)
                memcpy(bounce, chunk, count);
            // Builds up to four words for the log, passing the bytes that remain: for count 6 the
            // lengths are 4, 2, 0 and 0.
            for (int k = 0; k < 4; ++k)
                w[k] = msbWord(chunk ? chunk + 4 * k : nullptr, count > 4u * k ? count - 4u * k : 0);
            lg().info(ch, 0x1e002, cmd, addr, count, w[0], w[1], w[2], w[3], 0ul);
            rc = sp_dev_ioctl(sbcIoFd(), request, &req);
        } else {
            rc = sp_dev_ioctl(sbcIoFd(), request, &req);
            // The copy happens before the result is looked at, so the caller's buffer is
            // overwritten even when the read failed.
            if (count && chunk)
                memcpy(chunk, bounce, count);
            for (int k = 0; k < 4; ++k)
                w[k] = msbWord(chunk ? chunk + 4 * k : nullptr, count > 4u * k ? count - 4u * k : 0);
            lg().info(ch, 0x1e003, cmd, addr, count, w[0], w[1], w[2], w[3], 0ul);
        }
        // The first failure ends the series; later chunks are not attempted.
        if (rc < 0)
            break;
    }
    if (rc >= 0)
        return rc;
    // Saved because the logging and tracing below may change errno. It is put back before the
    // error record is built, which reads it again.
    int err = errno;
    lg().error(ch, 0x1e004, static_cast<unsigned long>(rc), static_cast<unsigned long>(err), 0ul, 0ul);
    // Only EIO leads to a query of the driver's error record. For other errors the addressed unit
    // is blamed and the detail fields are passed as all ones, meaning not available.
    if (err != EIO) {
        lhapi_traceUnit(ch, unit);
        errno = err;
        return lhapi_set_error_hw_access_ue_sbciosngl(info, unit, chByte(ch), cmd, cmd & 0xFF, addr, count, buffer,
                                                      read ? 1 : 0, 0xff, 0xff, 0xffff, 0xffff);
    }
    unsigned char e[sizeof(mbc_error_info)];
    static_assert(sizeof(mbc_error_info) >= 248, "error record");
    // Unset fields read as all ones when the driver has no error to give.
    memset(e, 0xff, sizeof e);
    // Byte 0 tells the driver which channel's error is wanted. The result of the query is ignored
    // on purpose: if it delivers nothing, the all-ones fill stands for unknown.
    e[0] = static_cast<unsigned char>(ch);
    (void)sp_dev_ioctl(sbcIoFd(), MBC_IOCTL_READ_ERROR, e);
    // The two status words are decoded differently: this one in host byte order, the I2C one with
    // the high byte first, so bytes 0x12 and 0x34 give 0x1234.
    uint16_t status;
    memcpy(&status, e + 2, 2);
    uint16_t i2cStatus = static_cast<uint16_t>((e[8] << 8) | e[9]);
    lg().info(ch, 0x1e005, e[0], 0ul, 0ul, 0ul);
    lg().info(ch, 0x1e006, e[10], 0ul, 0ul, 0ul);
    lg().info(ch, 0x1e007, e[5], 0ul, 0ul, 0ul);
    lg().info(ch, 0x1e008, status, 0ul, 0ul, 0ul);
    // The listed bits get consecutive log codes, from bit 15 at 0x1e009 to bit 0 at 0x1e00e, so
    // the order of the table matters.
    const int bits[] = {15, 14, 13, 2, 1, 0};
    for (int k = 0; k < 6; ++k)
        lg().info(ch, 0x1e009 + k, (status >> bits[k]) & 1u, 0ul, 0ul, 0ul);
    lg().info(ch, 0x1e00f, i2cStatus, 0ul, 0ul, 0ul);
    Component* blamed;
    // The addressed unit is blamed only if bit 0 of byte 10 is clear and status bit 15 is set;
    // otherwise the channel's controller is. An unfilled record has e[10] = 0xff, so it falls to
    // the controller.
    if (!(e[10] & 1) && (status & 0x8000)) {
        lg().info(ch, 0x1e010, 0ul, 0ul, 0ul, 0ul);
        blamed = unit;
    } else {
        lg().info(ch, 0x1e011, 0ul, 0ul, 0ul, 0ul);
        blamed = lhapi_controllerOf(ch);
    }
    lhapi_traceUnit(ch, blamed);
    errno = err;
    return lhapi_set_error_hw_access_ue_sbciosngl(info, blamed, chByte(ch), cmd, cmd & 0xFF, addr, count, buffer,
                                                  read ? 1 : 0, e[10], e[5], status, i2cStatus);
}

// Collects the I2C history where auto return asks for it, then writes the full error record. The
// result of the history step is ignored so that it cannot hide the transfer error, and errno is
// restored because that step issues requests of its own.
int HAPAPIImpl::lhapi_set_error_hw_access_ue_sbciosngl(HCEInfo* info, Component* unit, unsigned char ch,
                                                       unsigned int cmd, unsigned int cmdLow, unsigned int addr,
                                                       unsigned int count, unsigned char* data,
                                                       unsigned char direction, unsigned char timeout,
                                                       unsigned char factor, unsigned short status,
                                                       unsigned short i2cStatus)
{
    int savedErrno = errno;
    // Without a valid channel this becomes -1, which lhapi_i2chistory_collect refuses before
    // touching a register.
    int region = ch == 0xff ? -1 : ch;
    uint32_t dataWord = msbWord(data, count);
    lg().info(region, 0x30000, addr, dataWord, 0ul, 0ul);
    lhapi_i2chistory_dump_rls_ifautortnmode(info, region);
    errno = savedErrno;
    return lhapi_set_error_all(info, unit, HAPI_HW_ACCESS_UE, ch, 1, 0xffff, cmd, cmdLow, addr, count, dataWord,
                               0xffff, direction, timeout, factor, ~0u, status, i2cStatus, 0xffff, 0xffff, ~0ull);
}

// Common gate of the single commands: count, clear the return value, check unit and lock, then one
// chunk. It makes no data check, because lhapi_sbc_ioRW rejects a null buffer itself when count is
// not 0.
int HAPAPIImpl::lhapi_sbc_ioRW_IF(HCEInfo* info, int ch, Component* unit, bool read, unsigned int cmd,
                                  unsigned int addr, unsigned char* buffer, unsigned int count, int api)
{
    countApi(api);
    if (info)
        info->setAPIRtnValue(0);
    if (lhapi_check_unit(info, ch, api, unit) != 0)
        return -1;
    if (lhapi_check_locked(info, ch, unit, true) != 0)
        return -1;
    return lhapi_sbc_ioRW(info, ch, unit, read, cmd, addr, buffer, count, 1);
}

// Body of the list overloads. It relies on parameters named info, file, line and units being in
// scope. Only the first unit is used. An empty list is counted here because the unit overload,
// which would count it, is not called.
#define HAPI_LIST_FORM(name, api, ...)                                                                        \
    if (units.empty()) {                                                                                      \
        countApi(api);                                                                                        \
        return lhapi_check_unit(info, get_sbc_ch_value(info), api, units);                                    \
    }                                                                                                         \
    return name(info, file, line, units[0], __VA_ARGS__);

int HAPAPIImpl::hapi_sbc_io_read(HCEInfo* info, const char*, int, Component* unit, unsigned int cmd,
                                 unsigned int addr, unsigned char* buffer, unsigned int count)
{
    return lhapi_sbc_ioRW_IF(info, get_sbc_ch_value(info), unit, true, cmd, addr, buffer, count, SBC_IO_READ);
}
int HAPAPIImpl::hapi_sbc_io_read(HCEInfo* info, const char* file, int line, UnitList& units, unsigned int cmd,
                                 unsigned int addr, unsigned char* buffer, unsigned int count)
{
    HAPI_LIST_FORM(hapi_sbc_io_read, SBC_IO_READ, cmd, addr, buffer, count)
}
int HAPAPIImpl::hapi_sbc_io_write(HCEInfo* info, const char*, int, Component* unit, unsigned int cmd,
                                  unsigned int addr, unsigned char* buffer, unsigned int count)
{
    return lhapi_sbc_ioRW_IF(info, get_sbc_ch_value(info), unit, false, cmd, addr, buffer, count, SBC_IO_WRITE);
}
int HAPAPIImpl::hapi_sbc_io_write(HCEInfo* info, const char* file, int line, UnitList& units, unsigned int cmd,
                                  unsigned int addr, unsigned char* buffer, unsigned int count)
{
    HAPI_LIST_FORM(hapi_sbc_io_write, SBC_IO_WRITE, cmd, addr, buffer, count)
}
// RAM access is an ordinary SBC transfer with a fixed command word; the RAM address travels in the
// address field.
int HAPAPIImpl::hapi_sbcram_read(HCEInfo* info, const char*, int, Component* unit, unsigned int addr,
                                 unsigned char* buffer, unsigned int count)
{
    return lhapi_sbc_ioRW_IF(info, get_sbc_ch_value(info), unit, true, 0x70000000u, addr, buffer, count,
                             SBCRAM_READ);
}
int HAPAPIImpl::hapi_sbcram_read(HCEInfo* info, const char* file, int line, UnitList& units, unsigned int addr,
                                 unsigned char* buffer, unsigned int count)
{
    HAPI_LIST_FORM(hapi_sbcram_read, SBCRAM_READ, addr, buffer, count)
}
int HAPAPIImpl::hapi_sbcram_write(HCEInfo* info, const char*, int, Component* unit, unsigned int addr,
                                  unsigned char* buffer, unsigned int count)
{
    return lhapi_sbc_ioRW_IF(info, get_sbc_ch_value(info), unit, false, 0x70000000u, addr, buffer, count,
                             SBCRAM_WRITE);
}
int HAPAPIImpl::hapi_sbcram_write(HCEInfo* info, const char* file, int line, UnitList& units, unsigned int addr,
                                  unsigned char* buffer, unsigned int count)
{
    HAPI_LIST_FORM(hapi_sbcram_write, SBCRAM_WRITE, addr, buffer, count)
}

int HAPAPIImpl::hapi_jtag_scan_out(HCEInfo* info, const char*, int, Component* unit, unsigned short selector,
                                   unsigned char* output, unsigned int bits, unsigned char code)
{
    int ch = get_sbc_ch_value(info);
    // Handled before the common gate because the copy at the end needs a valid output pointer. As
    // the gate is skipped, the call is counted here.
    if (output == nullptr) {
        countApi(JTAG_SCAN_OUT);
        return lhapi_check_data(info, ch, unit, output);
    }
    // Rounds bits up to bytes, with one byte more in the transfer: 10 bits give n = 2, so 3 bytes
    // and a bit count of 18 are requested. The work buffer is rounded to a multiple of 8 and is
    // never smaller than n + 1: n = 7 gives 8, n = 8 gives 16.
    unsigned int n = (bits + 7) / 8;
    std::vector<unsigned char> work(((n + 8) & ~7u), 0);
    // Packs the code with its top bit set into bits 24 to 31 and the selector into bits 8 to 23:
    // selector 0x0123 with code 0x05 gives 0x85012300.
    unsigned int cmd = (static_cast<unsigned int>(selector) << 8) | (static_cast<unsigned int>(code | 0x80) << 24);
    int rc = lhapi_sbc_ioRW_IF(info, ch, unit, true, cmd, bits + 8, work.data(), n + 1, JTAG_SCAN_OUT);
    // Copies the first n bytes and drops the extra last one. This also happens after an error, so
    // a call refused by the gate fills the output with zeros.
    memcpy(output, work.data(), n);
    return rc;
}
int HAPAPIImpl::hapi_jtag_scan_out(HCEInfo* info, const char* file, int line, UnitList& units,
                                   unsigned short selector, unsigned char* output, unsigned int bits,
                                   unsigned char code)
{
    HAPI_LIST_FORM(hapi_jtag_scan_out, JTAG_SCAN_OUT, selector, output, bits, code)
}

int HAPAPIImpl::hapi_jtag_scan_in(HCEInfo* info, const char*, int, Component* unit, unsigned short selector,
                                  unsigned char* input, unsigned int bits, unsigned char code)
{
    int ch = get_sbc_ch_value(info);
    if (input == nullptr) {
        countApi(JTAG_SCAN_IN);
        return lhapi_check_data(info, ch, unit, input);
    }
    unsigned int n = (bits + 7) / 8;
    std::vector<unsigned char> work(((n + 8) & ~7u), 0);
    // On the way in the extra byte comes first, so the caller's data starts at offset 1, whereas a
    // scan out delivers its data from offset 0. The 8 bits added to the count below cover this
    // byte.
    work[0] = 0x15;
    memcpy(work.data() + 1, input, n);
    unsigned int cmd = (static_cast<unsigned int>(selector) << 8) | (static_cast<unsigned int>(code | 0x80) << 24);
    return lhapi_sbc_ioRW_IF(info, ch, unit, false, cmd, bits + 8, work.data(), n + 1, JTAG_SCAN_IN);
}
int HAPAPIImpl::hapi_jtag_scan_in(HCEInfo* info, const char* file, int line, UnitList& units,
                                  unsigned short selector, unsigned char* input, unsigned int bits,
                                  unsigned char code)
{
    HAPI_LIST_FORM(hapi_jtag_scan_in, JTAG_SCAN_IN, selector, input, bits, code)
}

// Carries no data: all three values are packed into the command and address words, and count 0
// permits the null buffer. It makes the same checks as the common gate, but calls the transfer
// directly.
int HAPAPIImpl::hapi_jtag_sbus_scan_in(HCEInfo* info, const char*, int, Component* unit, unsigned short first,
                                       unsigned short second, unsigned short third)
{
    countApi(JTAG_SBUS_SCANIN);
    int ch = get_sbc_ch_value(info);
    if (info)
        info->setAPIRtnValue(0);
    if (lhapi_check_unit(info, ch, JTAG_SBUS_SCANIN, unit) != 0)
        return -1;
    if (lhapi_check_locked(info, ch, unit, true) != 0)
        return -1;
    // First 0x12 gives command 0xc4001200; second 1 and third 2 give address 0x00010002. The casts
    // come before the shifts because an unsigned short would be promoted to int, and a large
    // second value would shift into its sign bit.
    return lhapi_sbc_ioRW(info, ch, unit, false, 0xc4000000u | (static_cast<unsigned int>(first) << 8),
                          (static_cast<unsigned int>(second) << 16) | third, nullptr, 0, 1);
}
int HAPAPIImpl::hapi_jtag_sbus_scan_in(HCEInfo* info, const char* file, int line, UnitList& units,
                                       unsigned short first, unsigned short second, unsigned short third)
{
    HAPI_LIST_FORM(hapi_jtag_sbus_scan_in, JTAG_SBUS_SCANIN, first, second, third)
}

#undef HAPI_LIST_FORM

} // namespace sp::hce::hapapi
