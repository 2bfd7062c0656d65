// Board-controller internal registers, the chassis controller's JTAG SBus
// buffer, and the I2C history dump.

#include "hapapi/HAPAPIImpl.h"

#include "devlayer/DevLayer.h"
#include "hapapi/Internal.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace sp::hce::hapapi {

using namespace detail;

namespace {

// Gives the base address of the unit's register window. Windows are 2 MiB apart (a shift by 21):
// COMPO_SBC_N number 3 gives 0x600000, and COMPO_SBC_C number 2 gives (2 + 16) << 21 = 0x2400000.
// The masks wrap larger numbers into 0..15 and 0..7, so the two groups cannot overlap.
uint32_t windowOf(Component* unit)
{
    int type = unit->getType();
    unsigned n = static_cast<unsigned>(unit->getNo());
    if (type == COMPO_SBC_N)
        return (n & 15u) << 21;
    if (type == COMPO_SBC_C)
        return ((n & 7u) + 16u) << 21;
    // Any other type shares this one window, which equals 24 << 21, the slot of channel 24.
    return 0x3000000u;
}

// Sends one register request and hands back the driver's result, negative on failure. It neither
// logs nor fills an error record, so callers do both. The data pointer goes into the request
// itself and serves as source or destination, depending on the request code.
int regIoctl(unsigned long req, uint32_t address, unsigned char* data, unsigned short size)
{
    mbc_reg_rw r{};
    r.cabinet = 0;
    r.address = address;
    r.size = size;
    r.data = data;
    return sp_dev_ioctl(sbcIoFd(), req, &r);
}

// One stretch of registers to collect: where it lands in the dump block, where it starts inside a
// channel's window, and its length in bytes.
struct HistRange {
    uint32_t blockOff, regOff, bytes;
};
// The block offsets leave no gaps: 0x30 + 0x1000 = 0x1030, and so on up to 0x2070 + 0x40 = 0x20b0.
// That end is the size of the block in lhapi_i2chistory_collect, so a changed range means
// adjusting the later offsets and that array too.
const HistRange kHist[] = {{0x0000, 0x120000, 0x30}, {0x0030, 0x128000, 0x1000}, {0x1030, 0x140000, 0x30},
                           {0x1060, 0x148000, 0x1000}, {0x2060, 0x18100, 0x10}, {0x2070, 0x18200, 0x40}};
// Offset within a channel's window. It lies inside the first range above (0x120000 to 0x12002f),
// so the dump also holds this byte as it was before the collector clears it.
constexpr uint32_t kHistControl = 0x120020;

} // namespace

// Gate in front of lhapi_sbc_intnlRW. The call is counted and the old return value cleared before
// the checks, so a refused call still counts. The first check that fails ends the call with -1,
// before any register is touched.
int HAPAPIImpl::lhapi_sbc_intnlRW_IF(HCEInfo* info, int ch, Component* unit, bool read, bool andw, bool orw,
                                     unsigned int offset, unsigned char* data, unsigned short size, int api)
{
    countApi(api);
    if (info)
        info->setAPIRtnValue(0);
    if (lhapi_check_unit(info, ch, api, unit) != 0)
        return -1;
    if (lhapi_check_data(info, ch, unit, data) != 0)
        return -1;
    if (lhapi_check_locked(info, ch, unit, false) != 0)
        return -1;
    return lhapi_sbc_intnlRW(info, ch, unit, read, andw, orw, offset, data, size);
}

// Does the access without counting or checking, so the caller must have done both. The flags are
// ranked: read beats andw, andw beats orw, and with all three false it is a plain write. Success
// returns the driver's own non-negative result, not necessarily 0.
int HAPAPIImpl::lhapi_sbc_intnlRW(HCEInfo* info, int ch, Component* unit, bool read, bool andw, bool orw,
                                  unsigned int offset, unsigned char* data, unsigned short size)
{
    uint32_t address;
    try {
        address = windowOf(unit) + offset;
    } catch (...) {
        // An exception while reading the unit's type or number ends here as an error result and
        // does not reach the caller.
        return lhapi_set_error_rsc_db_ue(info, unit, chByte(ch));
    }
    unsigned long req = read ? MBC_IOCTL_SP_BOARD_R : andw ? MBC_IOCTL_SP_BOARD_AW : orw ? MBC_IOCTL_SP_BOARD_OW
                                                                                         : MBC_IOCTL_SP_BOARD_W;
    // Supplies the log with leading data bytes without reading past a short buffer: with size 1
    // the log shows data[0] and three zeros.
    auto first = [&](int i) -> unsigned long { return i < size ? data[i] : 0; };
    int rc;
    // A read is logged after the request, when the buffer has been filled; a write is logged
    // before it, so the trace shows the attempt and the value sent.
    if (read) {
        rc = regIoctl(req, address, data, size);
        lg().info(ch, 0x21005, address, size, first(0), first(1), first(2), first(3), 0ul, 0ul);
    } else {
        lg().info(ch, andw ? 0x21002 : orw ? 0x21003 : 0x21004, address, size, first(0), first(1), first(2), first(3),
                  0ul, 0ul);
        rc = regIoctl(req, address, data, size);
    }
    if (rc < 0) {
        lg().error(ch, 0x21006, req & 0xFF, static_cast<unsigned long>(rc), static_cast<unsigned long>(errno), 0ul);
        lhapi_set_error_hw_access_ue_sbcintnl(info, unit, chByte(ch), read ? 1 : 0);
        return -1;
    }
    return rc;
}

// Variant addressed by channel number, with no unit, no checks and no counting. Channel 24 gives
// 0x3000000, the same window as the fallback in windowOf. With no unit to blame, a failure is
// recorded against the tree root.
int HAPAPIImpl::lhapi_sbc_intnlRW_org(HCEInfo* info, int ch, bool read, unsigned int offset, unsigned char* data,
                                      unsigned short size)
{
    uint32_t address = offset + (static_cast<uint32_t>(ch) << 21);
    int rc = regIoctl(read ? MBC_IOCTL_SP_BOARD_R : MBC_IOCTL_SP_BOARD_W, address, data, size);
    if (rc < 0) {
        lg().error(ch, 0x22001, read, static_cast<unsigned long>(rc), static_cast<unsigned long>(errno), address,
                   size, 0ul, 0ul, 0ul);
        lhapi_set_error_rsc_file_ue(info, treeRoot(), chByte(ch));
    }
    return rc;
}

int HAPAPIImpl::lhapi_set_error_hw_access_ue_sbcintnl(HCEInfo* info, Component* unit, unsigned char ch,
                                                      unsigned char read)
{
    // The byte value 0xff means no channel and is logged as -1.
    lg().info(ch == 0xff ? -1 : ch, 0x32000, 0ul, 0ul, 0ul, 0ul);
    return lhapi_set_error_rough_eio_ctrl(info, unit, HAPI_HW_ACCESS_UE, ch, 3, read);
}

// Generates two overloads per name. The unit form passes size through unchanged whatever T is, so
// it is a byte count: one value through a 32-bit form needs size 4, not 1. The list form acts on
// the first unit only; for an empty list it counts the call itself, because the gate that normally
// counts is never reached.
#define HAPI_SBC_INTNL_OP(name, T, read, andw, orw, api)                                                      \
    int HAPAPIImpl::name(HCEInfo* info, const char*, int, Component* unit, unsigned int offset, T* data,       \
                         unsigned short size)                                                                 \
    {                                                                                                         \
        return lhapi_sbc_intnlRW_IF(info, get_sbc_ch_value(info), unit, read, andw, orw, offset,               \
                                    reinterpret_cast<unsigned char*>(data), size, api);                       \
    }                                                                                                         \
    int HAPAPIImpl::name(HCEInfo* info, const char* file, int line, UnitList& units, unsigned int offset,    \
                         T* data, unsigned short size)                                                        \
    {                                                                                                         \
        if (units.empty()) {                                                                                  \
            countApi(api);                                                                                    \
            return lhapi_check_unit(info, get_sbc_ch_value(info), api, units);                                \
        }                                                                                                     \
        return name(info, file, line, units[0], offset, data, size);                                          \
    }
// The 8, 16 and 32-bit forms of an operation share one API code, so the call counters do not tell
// widths apart.
HAPI_SBC_INTNL_OP(hapi_sbc_intnl_read, unsigned char, true, false, false, SBC_INTNL_RD)
HAPI_SBC_INTNL_OP(hapi_sbc_intnl_read16, unsigned short, true, false, false, SBC_INTNL_RD)
HAPI_SBC_INTNL_OP(hapi_sbc_intnl_read32, unsigned int, true, false, false, SBC_INTNL_RD)
HAPI_SBC_INTNL_OP(hapi_sbc_intnl_write, unsigned char, false, false, false, SBC_INTNL_WR)
HAPI_SBC_INTNL_OP(hapi_sbc_intnl_write16, unsigned short, false, false, false, SBC_INTNL_WR)
HAPI_SBC_INTNL_OP(hapi_sbc_intnl_write32, unsigned int, false, false, false, SBC_INTNL_WR)
HAPI_SBC_INTNL_OP(hapi_sbc_intnl_andwrite, unsigned char, false, true, false, SBC_INTNL_ANDWR)
HAPI_SBC_INTNL_OP(hapi_sbc_intnl_andwrite16, unsigned short, false, true, false, SBC_INTNL_ANDWR)
HAPI_SBC_INTNL_OP(hapi_sbc_intnl_andwrite32, unsigned int, false, true, false, SBC_INTNL_ANDWR)
HAPI_SBC_INTNL_OP(hapi_sbc_intnl_orwrite, unsigned char, false, false, true, SBC_INTNL_ORWR)
HAPI_SBC_INTNL_OP(hapi_sbc_intnl_orwrite16, unsigned short, false, false, true, SBC_INTNL_ORWR)
HAPI_SBC_INTNL_OP(hapi_sbc_intnl_orwrite32, unsigned int, false, false, true, SBC_INTNL_ORWR)
#undef HAPI_SBC_INTNL_OP

int HAPAPIImpl::hapi_sbc_intnl_read_list(HCEInfo* info, const char*, int, UnitList& units,
                                         const unsigned int* offsets, const unsigned char* sizes,
                                         unsigned int* values, size_t count, size_t& done)
{
    // Set before any return, so a refused call reports 0 reads done. An empty request succeeds
    // here without being counted or checked.
    done = 0;
    if (count == 0)
        return 0;
    const int ch = get_sbc_ch_value(info);
    // The checks each single read makes, made once: nothing changes them
    // between the reads of one call.
    countApi(SBC_INTNL_RD);
    if (info)
        info->setAPIRtnValue(0);
    // The result is -1 whatever the list check returns, since there is no unit to read from.
    if (units.empty()) {
        lhapi_check_unit(info, ch, SBC_INTNL_RD, units);
        return -1;
    }
    Component* unit = units[0];
    if (lhapi_check_unit(info, ch, SBC_INTNL_RD, unit) != 0 ||
        lhapi_check_data(info, ch, unit, reinterpret_cast<unsigned char*>(values)) != 0 ||
        lhapi_check_data(info, ch, unit, const_cast<unsigned char*>(sizes)) != 0 ||
        lhapi_check_locked(info, ch, unit, false) != 0)
        return -1;
    uint32_t window;
    try {
        window = windowOf(unit);
    } catch (...) {
        return lhapi_set_error_rsc_db_ue(info, unit, chByte(ch));
    }
    // Keeps a request together with its landing bytes. The request points into its own element, so
    // the vector is sized up front and must not grow or be copied once the pointers are set.
    struct Read {
        mbc_reg_rw rec{};
        unsigned char bytes[4] = {};
    };
    std::vector<Read> reads(count);
    std::vector<void*> args(count);
    std::vector<int> results(count, 0);
    for (size_t i = 0; i < count; ++i) {
        // Any size other than 1 or 2 is read as 4, so a request never exceeds the four landing
        // bytes.
        const unsigned short size = sizes[i] == 1 || sizes[i] == 2 ? sizes[i] : 4;
        reads[i].rec.cabinet = 0;
        reads[i].rec.address = window + offsets[i];
        reads[i].rec.size = size;
        reads[i].rec.data = reads[i].bytes;
        args[i] = &reads[i].rec;
    }
    int made = sp_dev_ioctl_list(sbcIoFd(), MBC_IOCTL_SP_BOARD_R, args.data(), count, results.data());
    // When the whole list call fails, its errno is stored as the result of the first read, so the
    // loop below reports it like a single failed read.
    if (made < 0) {
        results[0] = -errno;
        made = 1;
    }
    for (size_t i = 0; i < static_cast<size_t>(made); ++i) {
        const Read& r = reads[i];
        // The first read was counted before the checks. If the third of five reads fails, the
        // total is therefore 3, as with separate calls.
        if (i > 0)
            countApi(SBC_INTNL_RD);
        lg().info(ch, 0x21005, r.rec.address, r.rec.size, r.bytes[0], r.bytes[1], r.bytes[2], r.bytes[3], 0ul,
                  0ul);
        // Stops at the first failure. Values before it are already stored, and done holds its
        // index: a failure at index 2 leaves values[0] and values[1] valid.
        if (results[i] < 0) {
            errno = -results[i];
            lg().error(ch, 0x21006, MBC_IOCTL_SP_BOARD_R & 0xFF, static_cast<unsigned long>(-1),
                       static_cast<unsigned long>(errno), 0ul);
            lhapi_set_error_hw_access_ue_sbcintnl(info, unit, chByte(ch), 1);
            done = i;
            return -1;
        }
        // Narrow reads are zero-extended, so the upper bits of the caller's value are cleared.
        // Wider data is taken in host byte order.
        if (r.rec.size == 1) {
            values[i] = r.bytes[0];
        } else if (r.rec.size == 2) {
            unsigned short h;
            memcpy(&h, r.bytes, 2);
            values[i] = h;
        } else {
            memcpy(&values[i], r.bytes, 4);
        }
    }
    done = count;
    return 0;
}

// ---- JTAG SBus buffer of the chassis controller -------------------------------------

int HAPAPIImpl::lhapi_jtag_sbus_buf_rw(HCEInfo* info, int ch, Component* unit, unsigned int addr,
                                       unsigned char* buffer, unsigned int words, bool read, int api)
{
    countApi(api);
    if (info)
        info->setAPIRtnValue(0);
    if (lhapi_check_unit(info, ch, api, unit) != 0)
        return -1;
    if (lhapi_check_data(info, ch, unit, buffer) != 0)
        return -1;
    // Address and length count 32-bit words in a buffer of 0x10000 words. Subtracting avoids the
    // overflow that addr + words could have: addr 0xFFFF with 2 words fails because 2 > 1.
    if (words == 0 || addr > 0x10000 || words > 0x10000 - addr) {
        lg().error(ch, 0x20000, words, addr, 0ul, 0ul);
        return lhapi_set_error_arg_para_cei(info, unit, chByte(ch));
    }
    if (lhapi_check_locked(info, ch, unit, true) != 0)
        return -1;
    // The buffer belongs to the chassis controller whatever the HAP's channel.
    const int bch = 24;
    unsigned int remaining = words;
    size_t pos = 0;
    while (remaining > 0) {
        // The buffer is seen through a window of 2048 words, so a transfer is cut at page borders.
        // With addr 0x7FE and 4 words, the first pass moves 2 words on page 0 at 0x141FF8, the
        // second 2 words on page 1 at 0x140000, from buffer offset 8.
        unsigned char page = static_cast<unsigned char>(addr >> 11);
        unsigned int chunk = remaining;
        if (chunk > 2048 - (addr & 0x7FF))
            chunk = 2048 - (addr & 0x7FF);
        // The page must be selected before the transfer, as the window address alone does not say
        // which page is meant.
        if (lhapi_sbc_intnlRW_org(info, bch, false, 0x144000, &page, 1) < 0)
            return -1;
        lg().info(ch, read ? 0x20003 : 0x20004, page, addr, chunk, remaining);
        // A chunk is at most 2048 words, so the byte count peaks at 8192 and fits the 16-bit size.
        if (lhapi_sbc_intnlRW_org(info, bch, read, 0x140000 + 4 * (addr & 0x7FF), buffer + pos,
                                  static_cast<unsigned short>(chunk * 4)) < 0)
            return -1;
        addr += chunk;
        pos += static_cast<size_t>(chunk) * 4;
        remaining -= chunk;
    }
    // After a complete transfer page 0 is selected again. If this last write fails, the call
    // returns -1 although the data has been moved.
    unsigned char zero = 0;
    return lhapi_sbc_intnlRW_org(info, bch, false, 0x144000, &zero, 1) < 0 ? -1 : 0;
}

// The length is in words, so the buffer must have room for words * 4 bytes; nothing below can
// check that.
int HAPAPIImpl::hapi_jtag_sbus_buf_read(HCEInfo* info, const char*, int, Component* unit, unsigned int wordAddr,
                                        unsigned char* buffer, unsigned int words)
{
    return lhapi_jtag_sbus_buf_rw(info, get_sbc_ch_value(info), unit, wordAddr, buffer, words, true,
                                  JTAG_SBUS_BUF_RD);
}

int HAPAPIImpl::hapi_jtag_sbus_buf_write(HCEInfo* info, const char*, int, Component* unit, unsigned int wordAddr,
                                         unsigned char* buffer, unsigned int words)
{
    return lhapi_jtag_sbus_buf_rw(info, get_sbc_ch_value(info), unit, wordAddr, buffer, words, false,
                                  JTAG_SBUS_BUF_WR);
}

// ---- I2C history -------------------------------------------------------------------------

int HAPAPIImpl::lhapi_i2chistory_collect(HCEInfo* info, int ch)
{
    if (info == nullptr || ch < 0 || ch >= kChannels)
        return -1;
    // The present error record is the starting point, so the history is added to it and its other
    // fields survive. A shorter record is padded with zeros, a longer one cut to the structure
    // size.
    const void* cur = info->error.getAPIError();
    unsigned int curSize = cur ? info->error.getAPIErrorSize() : 0;
    lg().info(ch, 0x1d001, curSize, 0ul, 0ul, 0ul);
    HAPI_API_ERR_T rec;
    memset(&rec, 0, sizeof rec);
    if (curSize > 0)
        memcpy(&rec, cur, curSize < sizeof rec ? curSize : sizeof rec);
    unsigned char block[0x20b0];
    for (const HistRange& r : kHist) {
        if (regIoctl(MBC_IOCTL_SP_BOARD_R, (static_cast<uint32_t>(ch) << 21) + r.regOff, block + r.blockOff,
                     static_cast<unsigned short>(r.bytes)) < 0) {
            lhapi_set_error_hw_access_ue_sbcintnl(info, treeRoot(), chByte(ch), 1);
            return -1;
        }
        // Logs at most the first four 16-byte lines of a range: three for a 0x30-byte range, four
        // for a 0x1000-byte one. The block still receives the full range.
        for (uint32_t line = 0; line < 4 && line * 16 < r.bytes; ++line) {
            uint32_t w[4];
            memcpy(w, block + r.blockOff + line * 16, 16);
            lg().info(ch, 0x1d003, r.blockOff + line * 16, r.blockOff + line * 16 + 15, r.regOff + line * 16,
                      r.regOff + line * 16 + 15, w[0], w[1], w[2], w[3]);
        }
    }
    // Copies as many bytes as the history field holds, so that field must not be larger than the
    // block.
    memcpy(rec.history, block, sizeof rec.history);
    info->error.setAPIError(&rec, static_cast<int>(sizeof rec));
    // The control byte is cleared only after all ranges were read and stored, so a failed range
    // read leaves it untouched. The values before and after go to the log and do not affect the
    // result.
    unsigned char before = 0, zero = 0, after = 0;
    uint32_t ctl = (static_cast<uint32_t>(ch) << 21) + kHistControl;
    if (regIoctl(MBC_IOCTL_SP_BOARD_R, ctl, &before, 1) < 0) {
        lhapi_set_error_hw_access_ue_sbcintnl(info, treeRoot(), chByte(ch), 1);
        return -1;
    }
    if (regIoctl(MBC_IOCTL_SP_BOARD_W, ctl, &zero, 1) < 0) {
        lhapi_set_error_hw_access_ue_sbcintnl(info, treeRoot(), chByte(ch), 0);
        return -1;
    }
    if (regIoctl(MBC_IOCTL_SP_BOARD_R, ctl, &after, 1) < 0) {
        lhapi_set_error_hw_access_ue_sbcintnl(info, treeRoot(), chByte(ch), 1);
        return -1;
    }
    lg().info(ch, 0x1d004, before, after, 0ul, 0ul);
    return 0;
}

// Debug bit 0x20000 turns the dump off. That counts as success, so a return of 0 does not prove
// that a history was collected.
int HAPAPIImpl::lhapi_i2chistory_dump_rls(HCEInfo* info, int ch)
{
    if (debugWord2() & 0x20000) {
        lg().info(ch, 0x1d000, 0ul, 0ul, 0ul, 0ul);
        return 0;
    }
    return lhapi_i2chistory_collect(info, ch);
}

// Entry for the error path of a failed SBC transfer: it does nothing, successfully, unless the
// caller's info has auto return set.
int HAPAPIImpl::lhapi_i2chistory_dump_rls_ifautortnmode(HCEInfo* info, int ch)
{
    if (info == nullptr || info->getAPIAutoRtn() == 0) {
        lg().info(ch, 0x1c000, 0ul, 0ul, 0ul, 0ul);
        return 0;
    }
    return lhapi_i2chistory_dump_rls(info, ch);
}

int HAPAPIImpl::hapi_i2chistory_dump_rls(HCEInfo* info, const char* file, int line)
{
    countApi(I2CHIS_DUMP_RLS);
    int ch = get_sbc_ch_value(info);
    lg().info(ch, 0x9000, file ? file : "(null)");
    lg().info(ch, 0x9001, static_cast<unsigned long>(line), 0ul, 0ul, 0ul);
    if (info)
        info->setAPIRtnValue(0);
    // Channel 24 is refused before the lock check, so that caller gets this error whatever the
    // lock state.
    if (ch == 24) {
        lg().error(ch, 0x9002, 0ul, 0ul, 0ul, 0ul);
        return lhapi_set_error_pgcond_cei(info, treeRoot(), 24);
    }
    if (lhapi_check_locked(info, ch, treeRoot(), true) != 0)
        return -1;
    return lhapi_i2chistory_dump_rls(info, ch);
}

} // namespace sp::hce::hapapi
