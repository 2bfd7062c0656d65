// I2C and PMBus devices: behind the board controllers (single SBC I/O
// accesses, or queued in an open block) and on the service processor's own
// buses (libi2c, libpmbus); and hapi_wait.

#include "hapapi/HAPAPIImpl.h"

#include "baseutil/sputil.h"
#include "common/Ntz.h"
#include "hapapi/Internal.h"
#include "i2c/I2c.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/Clock.h"
#include "pmbus/Pmbus.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace sp::hce::hapapi {
namespace detail {

// {unit kind, kind, bus, 8-bit address}; consecutive rows of a kind give
// device indices 0, 1, 2 ...
const I2cDevBase lhapi_i2cdev_base_info[] = {
    {COMPO_CPU, 0, 0, 0x2C, 0}, {COMPO_CPU, 0, 0, 0x8C, 0},
    {COMPO_MEM, 0, 0, 0x80, 0}, {COMPO_MEM, 0, 0, 0x82, 0}, {COMPO_MEM, 0, 0, 0x84, 0}, {COMPO_MEM, 0, 0, 0x86, 0},
    {COMPO_RNI, 0, 0, 0x28, 0}, {COMPO_RNI, 0, 0, 0x88, 0},
    {COMPO_RNR, 0, 0, 0x28, 0}, {COMPO_RNR, 0, 0, 0x88, 0},
    {COMPO_IOC, 0, 0, 0x2A, 0}, {COMPO_IOC, 0, 0, 0x8A, 0},
    {COMPO_AOC, 1, 0, 0xA0, 0}, {COMPO_AOC, 1, 1, 0xA0, 0}, {COMPO_AOC, 1, 2, 0xA0, 0},
    {COMPO_PCIESW, 0, 2, 0x70, 0},
    {COMPO_GBE, 0, 2, 0x92, 0},
    {COMPO_THRM, 0, 1, 0x98, 0}, {COMPO_THRM, 0, 1, 0xF8, 0},
    {COMPO_GPIO, 0, 1, 0x48, 0}, {COMPO_GPIO, 0, 2, 0x48, 0}, {COMPO_GPIO, 1, 0, 0x48, 0},
    {COMPO_GPIO, 1, 0, 0x4A, 0}, {COMPO_GPIO, 1, 0, 0x4C, 0}, {COMPO_GPIO, 1, 0, 0x4E, 0},
    {COMPO_GPIO, 2, 1, 0x48, 0}, {COMPO_GPIO, 2, 5, 0x48, 0},
    {COMPO_POL, 0, 1, 0x40, 0}, {COMPO_POL, 0, 1, 0x30, 0}, {COMPO_POL, 0, 1, 0x36, 0}, {COMPO_POL, 0, 1, 0x3A, 0},
    {COMPO_POL, 0, 1, 0x50, 0}, {COMPO_POL, 0, 1, 0x56, 0}, {COMPO_POL, 0, 1, 0x5A, 0}, {COMPO_POL, 1, 0, 0x30, 0},
    {COMPO_POL, 1, 0, 0x50, 0}, {COMPO_POL, 1, 0, 0x5A, 0}, {COMPO_POL, 1, 0, 0x56, 0},
    {COMPO_PSW, 0, 2, 0x80, 0},
    {COMPO_ADC, 1, 0, 0x90, 0}, {COMPO_ADC, 1, 0, 0x92, 0}, {COMPO_ADC, 2, 1, 0x90, 0},
    {COMPO_FANC, 2, 5, 0x5E, 0}, {COMPO_FANC, 2, 5, 0x5D, 0}, {COMPO_FANC, 2, 6, 0x5E, 0},
    {COMPO_FANC, 2, 6, 0x5D, 0},
    {COMPO_PSUC, 2, 8, 0x88, 0},
    {COMPO_PSU, 2, 2, 0x78, 0}, {COMPO_PSU, 2, 3, 0x78, 0}, {COMPO_PSU, 2, 4, 0x78, 0},
    {COMPO_FRUROM, 1, 0, 0xA8, 0}, {COMPO_FRUROM, 2, 0, 0xA0, 0}, {COMPO_FRUROM, 2, 2, 0x70, 0},
    {COMPO_FRUROM, 2, 3, 0x70, 0}, {COMPO_FRUROM, 2, 4, 0x70, 0},
    {COMPO_SBCC, 1, 0, 0x88, 0},
    {0xFFFF, 0, 0, 0, 0}};

} // namespace detail

using namespace detail;

namespace {

// These three overloads cover the element types of the write16, write32 and write64 forms, which
// call them so that each element leaves most significant byte first. On a little-endian host the
// 16-bit value 0x1234 sits in memory as 34 12, and after the swap it goes out as 12 34. The cast
// to a fixed-width type picks the matching sputil_Byteswap; it matters for unsigned long long,
// which can be a different type from uint64_t even at equal size.
inline uint16_t swapElem(unsigned short v) { return sputil_Byteswap(static_cast<uint16_t>(v)); }
inline uint32_t swapElem(unsigned int v) { return sputil_Byteswap(static_cast<uint32_t>(v)); }
inline uint64_t swapElem(unsigned long long v) { return sputil_Byteswap(static_cast<uint64_t>(v)); }

// Device index of a unit of kind `type` and number `n`; -1 when the unit
// number has no device.
int deviceIndex(Component* unit, int type, int n, unsigned char dev, int ch, int& accessCh,
                unsigned long& nothingEvent)
{
    // The defaults for kinds that set nothing else: the device is reached on the execution's own
    // channel, and a missing device is an error. A non-zero nothingEvent changes the second rule:
    // the caller then logs that event and reports success for an index of -1.
    accessCh = ch;
    nothingEvent = 0;
    switch (type) {
    case COMPO_CPU:
    case COMPO_MEM:
    case COMPO_IOC:
    case COMPO_RNI:
    case COMPO_RNR:
        // For these kinds the caller's dev byte is the index itself. The other kinds ignore dev
        // and derive the index from the unit number, so a dev out of range matters only here; the
        // slot check in lhapi_i2cRW_IF catches it.
        return dev;
    case COMPO_FRUROM:
        nothingEvent = 0x19001;
        if (n == 20)
            return 0;
        if (n == 80)
            return 1;
        // Units numbered 90 share one number, so the parent tells them apart: under parent 0 the
        // index is 2, under parent 2 it is 4. Indices 0 and 1 are taken by units 20 and 80.
        // Without a parent the unit counts as having no device.
        if (n == 90) {
            Component* p = unit->getParent();
            return p ? p->getNo() + 2 : -1;
        }
        return -1;
    // Units 0 and 10 share index 0, and 1 and 11 share index 1. The results must follow the order
    // of the COMPO_GPIO rows in lhapi_i2cdev_base_info, so adding or moving a row there means
    // changing this mapping too.
    case COMPO_GPIO:
        nothingEvent = 0x19002;
        switch (n) {
        case 0:
        case 10:
            return 0;
        case 1:
        case 11:
            return 1;
        case 20:
            return 2;
        case 21:
            return 3;
        case 22:
            return 4;
        case 23:
            return 5;
        case 80:
            return 6;
        case 81:
            return 7;
        default:
            return -1;
        }
    // Units 0-6 and 10-16 both map to indices 0-6, for example 13 to 3. Units 21, 22, 25 and 29
    // follow as 7 to 10, which matches the eleven COMPO_POL rows of the base table. Any other
    // number has no device and is passed over quietly.
    case COMPO_POL:
        nothingEvent = 0x19003;
        if (n >= 0 && n <= 6)
            return n;
        if (n >= 10 && n <= 16)
            return n - 10;
        if (n == 21)
            return 7;
        if (n == 22)
            return 8;
        if (n == 25)
            return 9;
        if (n == 29)
            return 10;
        return -1;
    case COMPO_ADC:
        nothingEvent = 0x19005;
        if (n == 20)
            return 0;
        if (n == 21)
            return 1;
        if (n == 80)
            return 2;
        return -1;
    case COMPO_AOC:
        // These devices are reached through channels 16-23, each serving two neighbouring node
        // channels: an execution on channel 4 or 5 uses channel 18. Channel 16 and above is kept,
        // and -1 stays -1 for the caller's range check to refuse.
        if (ch >= 0 && ch < 16)
            accessCh = 16 + ch / 2;
        return n;
    default:
        // The last decimal digit is the index, so units 3, 13 and 23 all give 3. As nothingEvent
        // is still 0, a digit without a device ends in an argument error and not in a quiet
        // success.
        return n % 10;
    }
}

} // namespace

// The common path of every I2C read and write in the class. It resolves the unit to a {kind, bus,
// address} slot, then takes one of three ways: it queues the transfer in an open block, makes it
// as a single SBC I/O access, or runs it on a service processor bus. len is the byte length of one
// transfer, count the number of repeated reads, and swap the element width to put in host order (0
// for none). A read needs room for len * count bytes in data.
int HAPAPIImpl::lhapi_i2cRW_IF(HCEInfo* info, int ch, Component* unit, bool read, unsigned char dev,
                               unsigned int cmd, unsigned char cmdLen, unsigned char* data, unsigned char len,
                               unsigned char mode, unsigned short count, unsigned char swap, int api)
{
    // The call is counted before any check, so refused calls count too. The return value has to be
    // cleared before the checks because a failing check sets it to -1.
    countApi(api);
    if (info)
        info->setAPIRtnValue(0);
    if (lhapi_check_unit(info, ch, api, unit) != 0)
        return -1;
    if (lhapi_check_data(info, ch, unit, data) != 0)
        return -1;
    // No channel is demanded here, as a device on a service processor bus does not need one. The
    // branch for devices behind a board controller checks the channel itself, once accessCh is
    // known.
    if (lhapi_check_locked(info, ch, unit, false) != 0)
        return -1;
    int type = 0;
    int accessCh = ch;
    unsigned long nothing = 0;
    int idx = -1;
    int unitNo = 0;
    // Reading the unit's kind, number or parent can throw. The exception is turned into a database
    // error here so that the caller gets -1 like for any other failure.
    try {
        unitKindNumber(info, unit, type, unitNo);
        idx = deviceIndex(unit, type, unitNo, dev, ch, accessCh, nothing);
    } catch (...) {
        return lhapi_set_error_rsc_db_ue(info, unit, chByte(ch));
    }
    // A unit number that has no device by design is no failure: the call returns 0 with nothing
    // accessed, and a read leaves the caller's buffer as it was. A caller that must tell this from
    // real data has to preset the buffer.
    if (idx < 0 && nothing != 0) {
        lg().info(ch, nothing, static_cast<unsigned long>(unitNo), 0ul, 0ul, 0ul);
        return 0;
    }
    // The caller's index (a byte) and the unit number pick one of 21 slots;
    // an index past them, or a slot without a device, addresses nothing real.
    if (idx < 0 || idx >= kDevSlots) {
        lg().error(ch, 0x19006, static_cast<unsigned long>(type), static_cast<unsigned long>(idx), 0ul, 0ul);
        return lhapi_set_error_arg_para_cei(info, unit, chByte(ch));
    }
    // A kind past the end of the table is looked up in row 0. The three bytes of a slot are the
    // kind of access path, the bus and the 8-bit address.
    const uint8_t* d = lhapi_i2cdev_info[type < kDevKinds ? type : 0][idx];
    uint8_t kind = d[0], bus = d[1], addr = d[2];
    // Address 0 marks an empty slot. It is reported as a wrong unit, while an index outside the
    // slots is reported as a wrong parameter.
    if (addr == 0) {
        lg().error(ch, 0x19007, static_cast<unsigned long>(type), static_cast<unsigned long>(idx), 0ul, 0ul);
        return lhapi_set_error_arg_unit_cei(info, unit, chByte(ch));
    }
    // The command travels in one 32-bit word and is unpacked into cbytes, so four bytes is the
    // limit of both.
    if (cmdLen > 4) {
        lg().error(ch, 0x19008, cmdLen, 0ul, 0ul, 0ul);
        return lhapi_set_error_arg_para_cei(info, unit, chByte(ch));
    }
    if (count == 0)
        count = 1;
    // The command is left-aligned in cmd: the first byte sent is the top one. With cmd 0x12340000
    // and cmdLen 2 the bytes are 0x12 and 0x34; a command passed right-aligned as 0x1234 would
    // send two zero bytes.
    unsigned char cbytes[4];
    for (unsigned i = 0; i < cmdLen; ++i)
        cbytes[i] = static_cast<unsigned char>(cmd >> (24 - 8 * i));

    // Kind 2 is a bus of the service processor; the other kinds lie behind a board controller and
    // go through SBC I/O.
    if (kind != 2) {
        // The limit also keeps the queued form within enc, which reserves 16 bytes for write data.
        if (len > 16) {
            lg().error(ch, 0x1900c, 0ul, 0ul, 0ul, 0ul);
            return lhapi_set_error_arg_para_cei(info, unit, chByte(ch));
        }
        // accessCh indexes the per-channel block queues, so it must be in range before they are
        // touched. The error still carries the execution's own channel ch, not accessCh.
        if (accessCh < 0 || accessCh >= kChannels) {
            lg().error(ch, 0x19009, static_cast<unsigned long>(accessCh), 0ul, 0ul, 0ul);
            return lhapi_set_error_arg_unit_cei(info, unit, chByte(ch));
        }
        // The block of the channel the device is reached on.
        if (blockOpen(accessCh)) {
            BlkQueue& q = lhapi_blkaccess_info[accessCh];
            // The second header byte holds the bus in its low three bits, the two mode bits above
            // it and the command length in the top three. Bus 1, mode 1 and cmdLen 2 give 0x01 |
            // 0x08 | 0x40 = 0x49.
            unsigned char b1 = static_cast<unsigned char>(bus | (cmdLen << 5) | ((mode & 3) << 3));
            int rc;
            // A return of 1 from lhapi_set_blkaccess_cmd asks for the command again. It is encoded
            // from scratch on each pass, because whether the short form may be used depends on
            // q.lastHeader as it stands at that moment.
            do {
                unsigned char enc[4 + 4 + 16 + 2];
                unsigned n = 0;
                uint16_t header = static_cast<uint16_t>((b1 << 8) | addr);
                // A command with the same bus, mode, command length and address as the one before
                // it drops those two bytes and sets 0x40 in the first. A 2-byte read starts with
                // 22 49 30 for address 0x30 and, when repeated, with just 62. Direction and data
                // length are not part of the comparison, since the first byte always carries them.
                bool full = header != q.lastHeader;
                unsigned char b0 = static_cast<unsigned char>((read ? 0x20 : 0) | (len & 0x1F));
                if (full) {
                    enc[n++] = b0;
                    enc[n++] = b1;
                    enc[n++] = addr;
                    q.lastHeader = header;
                } else {
                    enc[n++] = static_cast<unsigned char>(0x40 | b0);
                }
                memcpy(enc + n, cbytes, cmdLen);
                n += cmdLen;
                // Write data is part of the queued command. A read has none, and passes its
                // destination and expected length to the queue instead.
                if (!read) {
                    memcpy(enc + n, data, len);
                    n += len;
                }
                // A repeated read ends in two bytes that hold count - 2 in 13 bits. A count of 2
                // gives 80 00, and the loop forms' maximum of 8192 gives 8190, that is 9F FE. A
                // single transfer has no such trailer.
                if (count > 1) {
                    enc[n++] = static_cast<unsigned char>(0x80 | (((count - 2) >> 8) & 0x1F));
                    enc[n++] = static_cast<unsigned char>((count - 2) & 0xFF);
                }
                // The swap width goes along with the destination, because this path returns
                // without touching the data; only the two direct paths below swap it themselves.
                rc = lhapi_set_blkaccess_cmd(info, accessCh, unit, static_cast<unsigned char>(n),
                                             static_cast<unsigned short>(read ? len * count : 0), enc, data, swap,
                                             false);
            } while (rc == 1);
            if (rc < 0)
                return -1;
            // The statistics are updated only once the command was accepted, so neither a failure
            // nor a repeated pass of the loop is counted. The transfers are added by count, the
            // repeat command itself once.
            lhapi_pa[read ? 4 : 5] += count;
            if (count > 1)
                ++lhapi_pa[6];
            return rc;
        }
        if (read) {
            // lhapi_pa_current_single_i2c_wr_cont is the length of the current run of single
            // writes, which a read ends. lhapi_pa[15] keeps the longest run: write, write, read,
            // write leaves it at 2. lhapi_pa[16] likewise keeps the largest repeat count of a
            // single read.
            lhapi_pa_current_single_i2c_wr_cont = 0;
            if (count > lhapi_pa[16])
                lhapi_pa[16] = count;
            ++lhapi_pa[0];
        } else {
            ++lhapi_pa_current_single_i2c_wr_cont;
            if (lhapi_pa_current_single_i2c_wr_cont > lhapi_pa[15])
                lhapi_pa[15] = lhapi_pa_current_single_i2c_wr_cont;
            ++lhapi_pa[1];
        }
        // The access word is, from the top byte down: 0x40 with the mode bits, the address with
        // its lowest bit cleared, the bus and the command length. Mode 1, address 0x30, bus 1 and
        // cmdLen 2 give 0x41300102. The direction is not in the word but is passed separately as
        // read.
        unsigned int word = (static_cast<unsigned int>(0x40 | (mode & 3)) << 24) |
                            (static_cast<unsigned int>(addr & 0xFE) << 16) | (static_cast<unsigned int>(bus) << 8) |
                            cmdLen;
        int rc = lhapi_sbc_ioRW(info, accessCh, unit, read, word, cmd, data, len, count);
        // Only a read that succeeded is swapped, over all repeats at once. A failed one leaves
        // whatever the buffer holds in device order.
        if (rc >= 0 && read)
            lhapi_readswap(ch, data, static_cast<unsigned int>(len) * count, swap);
        return rc;
    }

    // A service processor bus.
    unsigned long rbit = 0;
    // The lowest resource bit of the execution is wanted for the trace record alone. All ones
    // means there is no usable mask, and 0 is traced in that case.
    if (unsigned long long mask = get_rsc_bit(info); mask != ~0ull)
        rbit = static_cast<unsigned long>(ntz_hash64(mask));
    lg().debug(ch, read ? 0x19011 : 0x19013, rbit, static_cast<unsigned long>(type), static_cast<unsigned long>(unitNo),
               static_cast<unsigned long>(idx), kind, bus, addr, dev);
    lg().debug(ch, read ? 0x19012 : 0x19014, cmdLen, cmd, len, mode);
    // This bound sizes the local buffers: a read needs at most 20 + 2 of the 24 bytes of rbuf, and
    // a write exactly fits the 4 + 1 + 20 + 1 bytes of wbuf. Raising it means enlarging both.
    if (len > 20) {
        lg().error(ch, 0x19015, len, 0ul, 0ul, 0ul);
        return lhapi_set_error_arg_para_cei(info, unit, chByte(ch));
    }
    // The trace and the error record pack the same facts differently. For bus 5, address 0x5E,
    // mode 1 and cmdLen 1, header is 0x00055E01 and errHeader is 0x015E0501.
    unsigned int header = (static_cast<unsigned int>(bus) << 16) | (static_cast<unsigned int>(addr) << 8) | mode;
    unsigned int errHeader = (static_cast<unsigned int>(addr) << 16) | (static_cast<unsigned int>(mode) << 24) |
                             (static_cast<unsigned int>(bus) << 8) | cmdLen;
    // The device table holds 8-bit addresses, while the bus functions take the 7-bit form: 0x5E
    // becomes 0x2F.
    unsigned char a7 = static_cast<unsigned char>(addr >> 1);
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c-%u", bus);
    int rc = 0;
    if (read) {
        // Mode 5 is a PMBus command, whose code is the top byte of cmd; cmdLen plays no part in
        // the transfer. It has to be tested before the mode bits are looked at, since 5 also has
        // the PEC bit set.
        if (mode == 5) {
            for (unsigned i = 0; i < count; ++i) {
                ++lhapi_pa[11];
                // The answer goes through a buffer of its own because its length is set by the
                // command and not by the caller. If it is shorter than len, the rest of the
                // caller's slot keeps its old content.
                unsigned char tmp[256] = {};
                rc = PMBus_I2CRead(path, a7, static_cast<unsigned char>(cmd >> 24), tmp);
                // The command's own length fills the caller's transfer slot at most.
                if (rc >= 0)
                    memcpy(data + static_cast<size_t>(i) * len, tmp, static_cast<size_t>(rc) < len ? rc : len);
                lg().info(ch, 0x19016, header, cmd >> 24, static_cast<unsigned long>(rc), len,
                          msbWord(data + static_cast<size_t>(i) * len, len),
                          len > 4 ? msbWord(data + static_cast<size_t>(i) * len + 4, len - 4u) : 0u, 0ul, 0ul);
                if (rc < 0)
                    break;
            }
        } else {
            // Mode bit 0 asks for a trailing PEC byte and bit 1 for a leading byte count. Both are
            // read on top of the data: with len 4 and mode 3 the transfer is 6 bytes, laid out as
            // count, four data bytes, PEC.
            bool pec = mode & 1, bcount = (mode & 2) != 0;
            int rlen = len + (pec ? 1 : 0) + (bcount ? 1 : 0);
            for (unsigned i = 0; i < count; ++i) {
                ++lhapi_pa[11];
                unsigned char rbuf[24] = {};
                rc = i2c_writeread_on_bus(bus, a7, cbytes, rbuf, cmdLen, rlen);
                unsigned char* slot = data + static_cast<size_t>(i) * len;
                // A transfer that failed has no PEC or count to check: it is an
                // access error, not a wrong answer.
                if (rc < 0) {
                    lg().info(ch, 0x1901b, header, cmdLen, cmd, static_cast<unsigned long>(rc), len, 0ul, 0ul, 0ul);
                    break;
                }
                // The device answered, but with a wrong checksum, so this is a diagnosis error and
                // not an access error. The function returns at once: slots filled by earlier
                // repeats stay in the caller's buffer, not yet swapped.
                if (pec) {
                    unsigned char calc = 0, recv = 0;
                    if (Verify_PEC_outcrc(a7, cmdLen ? cbytes : nullptr, rbuf, rlen - 1, &calc, &recv) < 0) {
                        lg().error(ch, 0x19017, calc, recv, 0ul, 0ul);
                        return lhapi_set_error_hw_diag_ue_bmci2c(info, unit, chByte(ch), errHeader, cmdLen, cmd, len,
                                                                 rbuf, 1);
                    }
                    lg().debug(ch, 0x19018, calc, recv, 0ul, 0ul);
                }
                const unsigned char* src = rbuf;
                // The count sent by the device must equal len exactly; a shorter or longer answer
                // is refused before anything is copied to the slot. The count byte itself is
                // skipped and never reaches the caller.
                if (bcount) {
                    if (rbuf[0] != len) {
                        lg().error(ch, 0x19019, static_cast<unsigned long>(rc), rbuf[0], len, 0ul);
                        return lhapi_set_error_hw_diag_ue_bmci2c(info, unit, chByte(ch), errHeader, cmdLen, cmd, len,
                                                                 rbuf, 1);
                    }
                    lg().debug(ch, 0x1901a, rbuf[0], len, 0ul, 0ul);
                    ++src;
                }
                memcpy(slot, src, len);
                lg().info(ch, 0x1901b, header, cmdLen, cmd, static_cast<unsigned long>(rc), len, msbWord(slot, len),
                          len > 4 ? msbWord(slot + 4, len - 4u) : 0u, 0ul);
                if (rc < 0)
                    break;
            }
        }
    } else {
        // A write is one transfer whatever count says; the public write forms pass 1.
        ++lhapi_pa[12];
        if (mode == 5) {
            // The caller's length goes on the wire; the library's own size
            // of the command would read past a shorter caller buffer.
            rc = PMBus_I2CWriteLen(path, a7, static_cast<unsigned char>(cmd >> 24), data, len);
            lg().info(ch, 0x1901c, header, cmd >> 24, static_cast<unsigned long>(rc), len);
        } else {
            // The order on the wire is command, optional byte count, data, optional PEC. The PEC
            // covers the bytes before it and so has to be added last. With cmdLen 1, len 2 and
            // mode 3 the message is 5 bytes: command, 02, two data bytes, PEC.
            unsigned char wbuf[4 + 1 + 20 + 1];
            unsigned n = 0;
            memcpy(wbuf, cbytes, cmdLen);
            n += cmdLen;
            if (mode & 2)
                wbuf[n++] = len;
            memcpy(wbuf + n, data, len);
            n += len;
            if (mode & 1)
                n = static_cast<unsigned>(Add_PEC(a7, wbuf, static_cast<int>(n)));
            rc = i2c_master_write_on_bus(bus, a7, wbuf, static_cast<int>(n));
            lg().info(ch, 0x1901d, header, cmdLen, cmd, static_cast<unsigned long>(rc));
        }
    }
    // Failures of all service processor transfers meet here, after their loops have stopped at the
    // first failing repeat. Wrong answers have already returned above with the diagnosis code.
    if (rc < 0) {
        lg().error(ch, 0x1901e, static_cast<unsigned long>(rc), 0ul, 0ul, 0ul);
        return lhapi_set_error_hw_access_ue_bmci2c(info, unit, chByte(ch), errHeader, cmdLen, cmd, len, data,
                                                   read ? 1 : 0);
    }
    // Swapping waits until every repeat has succeeded, so the whole buffer is converted in one
    // pass and each element exactly once.
    if (read)
        lhapi_readswap(ch, data, static_cast<unsigned int>(len) * count, swap);
    return 0;
}

// Records a transfer that did not take place. Kind 4 is the service processor's I2C, and the five
// detail words are the packed header, command length, command, data length and leading data bytes.
// Fields that do not apply to such a bus are filled with ones.
int HAPAPIImpl::lhapi_set_error_hw_access_ue_bmci2c(HCEInfo* info, Component* unit, unsigned char ch,
                                                    unsigned int header, unsigned int cmdLen, unsigned int cmd,
                                                    unsigned int len, unsigned char* data, unsigned char direction)
{
    uint32_t w = msbWord(data, len);
    lg().info(ch, 0x33000, cmd, w, 0ul, 0ul);
    return lhapi_set_error_all(info, unit, HAPI_HW_ACCESS_UE, ch, 4, 0xffff, header, cmdLen, cmd, len, w, 0xffff,
                               direction, 0xff, 0xff, ~0u, 0xffff, 0xffff, 0xffff, 0xffff, ~0ull);
}

// Records a transfer that took place but gave a wrong answer. Only reads are checked that way, so
// the direction is fixed at 1 and the argument is ignored. data is the raw answer, so in a mode
// with a byte count the recorded word begins with that count.
int HAPAPIImpl::lhapi_set_error_hw_diag_ue_bmci2c(HCEInfo* info, Component* unit, unsigned char ch,
                                                  unsigned int header, unsigned int cmdLen, unsigned int cmd,
                                                  unsigned int len, unsigned char* data, unsigned char)
{
    uint32_t w = msbWord(data, len);
    lg().info(ch, 0x34000, cmd, w, 0ul, 0ul);
    return lhapi_set_error_all(info, unit, HAPI_HW_DIAG_UE, ch, 4, 0xffff, header, cmdLen, cmd, len, w, 0xffff, 1,
                               0xff, 0xff, ~0u, 0xffff, 0xffff, 0xffff, 0xffff, ~0ull);
}

// ---- public forms -------------------------------------------------------------------------

#define HAPI_LIST_FIRST(api, call)                                                                            \
    if (units.empty()) {                                                                                      \
        countApi(api);                                                                                        \
        return lhapi_check_unit(info, get_sbc_ch_value(info), api, units);                                    \
    }                                                                                                         \
    return call;

// file and line are accepted for the common calling form but not used. The bytes are delivered in
// the order the device sent them, as the swap width is 0.
int HAPAPIImpl::hapi_i2c_read(HCEInfo* info, const char*, int, Component* unit, unsigned char dev, unsigned int cmd,
                              unsigned char cmdLen, unsigned char* data, unsigned char len, unsigned char mode)
{
    return lhapi_i2cRW_IF(info, get_sbc_ch_value(info), unit, true, dev, cmd, cmdLen, data, len, mode, 1, 0,
                          I2C_READ);
}
// Only the first unit of the list is accessed; further ones are ignored. An empty list never
// reaches lhapi_i2cRW_IF, so the macro counts the call itself and leaves the refusal to
// lhapi_check_unit. Each call is thus counted once either way.
int HAPAPIImpl::hapi_i2c_read(HCEInfo* info, const char* file, int line, UnitList& units, unsigned char dev,
                              unsigned int cmd, unsigned char cmdLen, unsigned char* data, unsigned char len,
                              unsigned char mode)
{
    HAPI_LIST_FIRST(I2C_READ, hapi_i2c_read(info, file, line, units[0], dev, cmd, cmdLen, data, len, mode))
}
// The bytes go out exactly as they lie in data. The wider write forms below swap their elements
// into a work buffer first and leave the caller's array unchanged.
int HAPAPIImpl::hapi_i2c_write(HCEInfo* info, const char*, int, Component* unit, unsigned char dev,
                               unsigned int cmd, unsigned char cmdLen, unsigned char* data, unsigned char len,
                               unsigned char mode)
{
    return lhapi_i2cRW_IF(info, get_sbc_ch_value(info), unit, false, dev, cmd, cmdLen, data, len, mode, 1, 0,
                          I2C_WRITE);
}
int HAPAPIImpl::hapi_i2c_write(HCEInfo* info, const char* file, int line, UnitList& units, unsigned char dev,
                               unsigned int cmd, unsigned char cmdLen, unsigned char* data, unsigned char len,
                               unsigned char mode)
{
    HAPI_LIST_FIRST(I2C_WRITE, hapi_i2c_write(info, file, line, units[0], dev, cmd, cmdLen, data, len, mode))
}

// len is in bytes and not in elements: hapi_i2c_read16 with len 4 fills two elements. The bytes
// are read straight into the caller's array and swapped there, so no second buffer is needed.
#define HAPI_I2C_READ_W(name, T, width)                                                                       \
    int HAPAPIImpl::name(HCEInfo* info, const char*, int, Component* unit, unsigned char dev, unsigned int cmd, \
                         unsigned char cmdLen, T* data, unsigned char len, unsigned char mode)                \
    {                                                                                                         \
        return lhapi_i2cRW_IF(info, get_sbc_ch_value(info), unit, true, dev, cmd, cmdLen,                      \
                              reinterpret_cast<unsigned char*>(data), len, mode, 1, width, I2C_READ);         \
    }                                                                                                         \
    int HAPAPIImpl::name(HCEInfo* info, const char* file, int line, UnitList& units, unsigned char dev,       \
                         unsigned int cmd, unsigned char cmdLen, T* data, unsigned char len, unsigned char mode) \
    {                                                                                                         \
        HAPI_LIST_FIRST(I2C_READ, name(info, file, line, units[0], dev, cmd, cmdLen, data, len, mode))        \
    }
// The third argument is the swap width and must equal the size of the element type; otherwise
// bytes would be exchanged across element borders.
HAPI_I2C_READ_W(hapi_i2c_read16, unsigned short, 2)
HAPI_I2C_READ_W(hapi_i2c_read32, unsigned int, 4)
HAPI_I2C_READ_W(hapi_i2c_read64, unsigned long long, 8)
#undef HAPI_I2C_READ_W

#define HAPI_I2C_WRITE_W(name, T)                                                                             \
    int HAPAPIImpl::name(HCEInfo* info, const char*, int, Component* unit, unsigned char dev, unsigned int cmd, \
                         unsigned char cmdLen, T* data, unsigned char len, unsigned char mode)                \
    {                                                                                                         \
        /* Each element goes out most significant byte first. */                                              \
        std::vector<unsigned char> work((static_cast<size_t>(len) + 7) & ~static_cast<size_t>(7), 0);        \
        if (data != nullptr) {                                                                                \
            size_t elems = work.size() / sizeof(T);                                                           \
            for (size_t i = 0; i < elems && i * sizeof(T) < len; ++i) {                                       \
                T v = static_cast<T>(swapElem(data[i]));                                                               \
                memcpy(work.data() + i * sizeof(T), &v, sizeof(T));                                           \
            }                                                                                                 \
        }                                                                                                     \
        return lhapi_i2cRW_IF(info, get_sbc_ch_value(info), unit, false, dev, cmd, cmdLen,                     \
                              data ? work.data() : nullptr, len, mode, 1, 0, I2C_WRITE);                      \
    }                                                                                                         \
    int HAPAPIImpl::name(HCEInfo* info, const char* file, int line, UnitList& units, unsigned char dev,       \
                         unsigned int cmd, unsigned char cmdLen, T* data, unsigned char len, unsigned char mode) \
    {                                                                                                         \
        HAPI_LIST_FIRST(I2C_WRITE, name(info, file, line, units[0], dev, cmd, cmdLen, data, len, mode))       \
    }
HAPI_I2C_WRITE_W(hapi_i2c_write16, unsigned short)
HAPI_I2C_WRITE_W(hapi_i2c_write32, unsigned int)
HAPI_I2C_WRITE_W(hapi_i2c_write64, unsigned long long)
#undef HAPI_I2C_WRITE_W

#define HAPI_I2C_LOOP_W(name, T, width)                                                                       \
    int HAPAPIImpl::name(HCEInfo* info, const char*, int, Component* unit, unsigned char dev, unsigned int cmd, \
                         unsigned char cmdLen, T* data, unsigned char len, unsigned char mode, unsigned int count) \
    {                                                                                                         \
        int ch = get_sbc_ch_value(info);                                                                      \
        unsigned short c = static_cast<unsigned short>(count);                                                \
        if (c == 0 || c > 8192) {                                                                             \
            countApi(I2C_READ_LOOP);                                                                          \
            if (info)                                                                                         \
                info->setAPIRtnValue(0);                                                                      \
            lg().error(ch, 0x17000, c, 0ul, 0ul, 0ul);                                                        \
            return lhapi_set_error_arg_para_cei(info, unit, chByte(ch));                                      \
        }                                                                                                     \
        return lhapi_i2cRW_IF(info, ch, unit, true, dev, cmd, cmdLen, reinterpret_cast<unsigned char*>(data),  \
                              len, mode, c, width, I2C_READ_LOOP);                                            \
    }                                                                                                         \
    int HAPAPIImpl::name(HCEInfo* info, const char* file, int line, UnitList& units, unsigned char dev,       \
                         unsigned int cmd, unsigned char cmdLen, T* data, unsigned char len, unsigned char mode, \
                         unsigned int count)                                                                  \
    {                                                                                                         \
        HAPI_LIST_FIRST(I2C_READ_LOOP, name(info, file, line, units[0], dev, cmd, cmdLen, data, len, mode, count)) \
    }
HAPI_I2C_LOOP_W(hapi_i2c_read_loop, unsigned char, 0)
HAPI_I2C_LOOP_W(hapi_i2c_read_loop16, unsigned short, 2)
HAPI_I2C_LOOP_W(hapi_i2c_read_loop32, unsigned int, 4)
HAPI_I2C_LOOP_W(hapi_i2c_read_loop64, unsigned long long, 8)
#undef HAPI_I2C_LOOP_W
#undef HAPI_LIST_FIRST

// ---- wait -------------------------------------------------------------------------------------

int HAPAPIImpl::hapi_wait(HCEInfo* info, const char*, int, unsigned short ms)
{
    countApi(WAIT);
    int ch = get_sbc_ch_value(info);
    if (info)
        info->setAPIRtnValue(0);
    // The upper limit is 8192 ms, and 0 is refused as well. A wait concerns no particular unit, so
    // its errors are recorded against the root of the unit tree.
    if (ms == 0 || ms > 8192) {
        lg().error(ch, 0x6000, ms, 0x2000ul, 0ul, 0ul);
        return lhapi_set_error_arg_para_cei(info, treeRoot(), chByte(ch));
    }
    // A channel is required even when the wait turns out to be a plain sleep, because it decides
    // whether there is an open block to queue into.
    if (ch < 0 || ch >= kChannels) {
        lg().error(ch, 0x6001, 0ul, 0ul, 0ul, 0ul);
        return lhapi_set_error_arg_unit_cei(info, treeRoot(), chByte(ch));
    }
    if (blockOpen(ch)) {
        // The wait command holds 13 bits of milliseconds (at most 8191): a
        // longer wait is queued as several.
        unsigned left = ms;
        int rc = 0;
        while (left > 0 && rc >= 0) {
            // A wait of 8192 ms becomes two commands: 8191 ms as BF FF and the remaining 1 ms as
            // A0 01. Anything shorter needs just one.
            unsigned part = left > 0x1FFF ? 0x1FFF : left;
            unsigned char cmd[2] = {static_cast<unsigned char>(0xA0 | ((part >> 8) & 0x1F)),
                                    static_cast<unsigned char>(part & 0xFF)};
            // Unlike the I2C path, this call passes true as its last argument and has no branch
            // that encodes the command again on a return of 1. The loop stops only on a negative
            // result or when no time is left.
            rc = lhapi_set_blkaccess_cmd(info, ch, treeRoot(), 2, 0, cmd, nullptr, 0, true);
            left -= part;
        }
        ++lhapi_pa[7];
        lhapi_pa[8] += ms;
        lg().info(ch, 0x6002, static_cast<unsigned long>(rc), 0ul, 0ul, 0ul);
        // In a block the call returns as soon as the wait is queued, without sleeping. The delay
        // then belongs to the block's command sequence, in order with the transfers queued around
        // it.
        return rc < 0 ? -1 : rc;
    }
    // With no block open the calling thread itself sleeps for the full time. These waits have
    // their own pair of counters, number and total milliseconds, apart from those of queued waits.
    ++lhapi_pa[13];
    lhapi_pa[14] += ms;
    lg().info(ch, 0x6003, ms, 0ul, 0ul, 0ul);
    sp::platform::clock::sleepMs(ms);
    lg().debug(ch, 0x6004, 0ul, 0ul, 0ul, 0ul);
    return 0;
}

} // namespace sp::hce::hapapi
